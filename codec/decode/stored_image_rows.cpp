// Stored rows from the image data: row by row, or de-interlaced whole.
#include "codec/decode/stored_image_rows.h"

#include "codec/format/layout.h"
#include "codec/format/png_format.h"
#include "codec/format/stored_rows.h"
#include "codec/pnglang.h"

namespace pngcodec {

StoredImageRows::StoredImageRows(ChunkWalk& walk, const ImageInfo& info, InflateLibrary library, int64_t limit)
    : info_(info), limit_(limit), rowBytes_(StoredRowBytes(info, info.width)) {
    // The rows held while reading: a block of a few (an interlaced image is checked
    // again when it is de-interlaced as a whole).
    const int64_t held = 6 * (rowBytes_ + 1);
    if (rowBytes_ >= INT32_MAX || held > limit_)
        throw EPNGSizeExceeds(pnglang::ImageTooLargeText(info.width, info.height, held, limit_));
    rows_ = std::make_unique<IdatRows>(walk, static_cast<int32_t>(rowBytes_), info.height, FilterDistance(info));
    rows_->Start(library);
    if (!info.interlaced) rows_->BeginPass(static_cast<int32_t>(rowBytes_), info.height);
}

void StoredImageRows::Capture(std::vector<uint8_t>* into, uint64_t limit) {
    if (into && (rowsOut_ > 0 || passesDecoded_)) return;
    rows_->Capture = into;
    rows_->CaptureLimit = limit;
}

const uint8_t* StoredImageRows::FetchRow() {
    const uint8_t* row = rows_->NextRow();
    if (row) return row;
    // The input ended before the image did; the chunk walk says how.
    rows_->Finish();
    throw EPNGMissingMultipleIDAT(pnglang::EPNGMissingMultipleIDATText);
}

// A failure through ISA-L is retried through zlib from the first row (see IdatRows).
const uint8_t* StoredImageRows::NextRowOfImage() {
    try {
        return FetchRow();
    } catch (...) {
        if (!rows_->RestartWithZlib()) throw;
    }
    rows_->BeginPass(static_cast<int32_t>(rowBytes_), info_.height);
    for (uint32_t y = 0; y < rowsOut_; ++y) FetchRow();
    return FetchRow();
}

void StoredImageRows::DecodePasses(uint8_t* target) {
    auto decode = [&] {
        const int bits = BitsPerPixel(info_);
        for (int pass = 0; pass < 7; ++pass) {
            const int64_t length = StoredRowBytes(info_, Adam7PassWidth(info_.width, pass));
            if (length == 0) continue;  // no column of this pass in the image
            rows_->BeginPass(static_cast<int32_t>(length), Adam7PassHeight(info_.height, pass));
            for (int64_t y = Adam7RowStart[pass]; y < info_.height; y += Adam7RowStep[pass]) {
                const uint8_t* row = FetchRow();
                if (target) ScatterAdam7Row(row, pass, info_.width, bits, target + y * rowBytes_);
            }
        }
        rows_->Finish();
    };
    try {
        decode();
    } catch (...) {
        if (!rows_->RestartWithZlib()) throw;
        decode();
    }
    passesDecoded_ = true;
    finished_ = true;
}

const uint8_t* StoredImageRows::NextRow() {
    const uint8_t* row;
    if (info_.interlaced) {
        if (!passesDecoded_) {
            const int64_t bytes = rowBytes_ * info_.height;
            if (bytes > limit_) throw EPNGSizeExceeds(pnglang::ImageTooLargeText(info_.width, info_.height, bytes, limit_));
            image_ = AllocateRows(bytes, true);
            DecodePasses(image_.get());
        }
        row = image_.get() + int64_t{rowsOut_} * rowBytes_;
    } else {
        row = NextRowOfImage();
    }
    ++rowsOut_;
    return row;
}

void StoredImageRows::Finish() {
    if (finished_) return;
    if (info_.interlaced) {
        if (!passesDecoded_) DecodePasses(nullptr);
        return;
    }
    while (rowsOut_ < info_.height) {
        NextRowOfImage();
        ++rowsOut_;
    }
    try {
        rows_->Finish();
    } catch (...) {
        if (!rows_->RestartWithZlib()) throw;
        rows_->BeginPass(static_cast<int32_t>(rowBytes_), info_.height);
        for (uint32_t y = 0; y < rowsOut_; ++y) FetchRow();
        rows_->Finish();
    }
    finished_ = true;
}

}  // namespace pngcodec
