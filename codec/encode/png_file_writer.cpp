// Signature, header, chunks and image data, in the one order every writer uses.
#include "codec/encode/png_file_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "codec/encode/apng_write.h"
#include "codec/encode/idat_writer.h"
#include "codec/format/apng.h"
#include "codec/format/chunk_io.h"
#include "codec/format/image_checks.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/format/stored_rows.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

void WriteRef(TStream& stream, const ChunkRef& chunk) {
    WriteChunk(stream, reinterpret_cast<const uint8_t*>(chunk.type.data()), chunk.data->data(),
               static_cast<uint32_t>(chunk.data->size()));
}

}  // namespace

PngFileWriter::PngFileWriter(TStream& stream, const ImageInfo& header, const WriteOptions& options)
    : stream_(stream), header_(header), idatLimit_(options.idatLimit) {
    CheckHeader(header);
    CheckWriteOptions(options);
    rowBytes_ = static_cast<size_t>(StoredRowBytes(header, header.width));
    if (!options.small) {
        try {
            idat_ = std::make_unique<IdatWriter>(
                stream, IdatSettingsFor(options, header, static_cast<int64_t>(rowBytes_), header.interlaced));
        } catch (const std::bad_alloc&) {
            throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
        }
        // Without interlacing the image is one pass of equal rows, begun here so that rows can be
        // put at Row() at once. Adam7 passes differ in row width, so they are left to
        // WriteStoredRows.
        if (!header.interlaced) idat_->BeginPass(static_cast<int32_t>(rowBytes_));
    }
}

PngFileWriter::~PngFileWriter() = default;

void PngFileWriter::Begin(const ChunkLayout& layout) {
    stream_.Write(PngSignature.data(), 8);
    // Bytes 10 and 11, the compression and filter methods, stay zero, the only value PNG defines
    // for them.
    uint8_t header[13] = {};
    WriteBigEndian32(header, header_.width);
    WriteBigEndian32(header + 4, header_.height);
    header[8] = header_.bitDepth;
    header[9] = header_.colorType;
    header[12] = header_.interlaced ? 1 : 0;
    WriteChunk(stream_, reinterpret_cast<const uint8_t*>("IHDR"), header, sizeof header);
    for (const ChunkRef& chunk : layout.beforeImageData) WriteRef(stream_, chunk);
}

// Needs a writer made without options.small, since idat_ is null otherwise.
uint8_t* PngFileWriter::Row() { return idat_->Row(); }

void PngFileWriter::MaskPadding(uint8_t* row) const {
    const int64_t usedBits = int64_t{header_.width} * BitsPerPixel(header_);
    // Keeps the used high bits of the last byte. A row of 10 pixels at 1 bit uses 10 % 8 = 2 bits
    // there: 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0 is the mask.
    if (usedBits % 8 != 0) row[rowBytes_ - 1] &= static_cast<uint8_t>(0xFF00u >> (usedBits % 8));
}

void PngFileWriter::WriteRow() {
    if (rowsWritten_ >= header_.height) throw EPngError(pnglang::EPNGNoMoreRowsText);
    // Masked in the encoder's buffer before filtering, so stray bits after the last pixel cannot
    // change the filtered or compressed bytes.
    MaskPadding(idat_->Row());
    idat_->WriteRow(static_cast<int32_t>(rowBytes_));
    ++rowsWritten_;
}

void PngFileWriter::WriteRows(const StoredRowSource& rows) {
    if (!header_.interlaced) {
        // Starts at rowsWritten_, so rows already written one by one are not repeated. Each row is
        // copied, which leaves the source untouched when WriteRow masks the padding.
        for (uint32_t y = rowsWritten_; y < header_.height; ++y) {
            std::memcpy(idat_->Row(), rows(y), rowBytes_);
            WriteRow();
        }
        return;
    }
    WriteStoredRows(*idat_, header_, true, rows);
    rowsWritten_ = header_.height;
    // Makes EndImageData return at once, so that it does not finish the encoder after the passes.
    dataEnded_ = true;
}

void PngFileWriter::WriteImageData(const std::vector<uint8_t>& zlibStream) {
    static constexpr uint8_t type[4] = {'I', 'D', 'A', 'T'};
    // The clamp holds the step to lengths a chunk may have. With a limit of 8192, a stream of
    // 20000 bytes becomes chunks of 8192, 8192 and 3616 bytes; an empty stream gives no chunk.
    const size_t limit = std::clamp(idatLimit_, MinIdatChunkLimit, MaxChunkLength);
    for (size_t at = 0; at < zlibStream.size(); at += limit)
        WriteChunk(stream_, type, zlibStream.data() + at, static_cast<uint32_t>(std::min(limit, zlibStream.size() - at)));
    compressedData_ = true;
}

void PngFileWriter::EndImageData() {
    // Finish calls this again after WritePng has already done so ahead of an animation's frames;
    // the second call must write nothing.
    if (dataEnded_) return;
    if (idat_) {
        if (rowsWritten_ != header_.height) throw EPngError(pnglang::EPNGRowsMissingText);
        idat_->Finish();
    } else if (!compressedData_) {
        throw EPngError(pnglang::EPNGRowsMissingText);
    }
    dataEnded_ = true;
}

void PngFileWriter::Finish(const ChunkLayout& layout) {
    EndImageData();
    for (const ChunkRef& chunk : layout.afterImageData) WriteRef(stream_, chunk);
    WriteChunk(stream_, reinterpret_cast<const uint8_t*>("IEND"), nullptr, 0);
    stream_.Flush();
}

void WritePng(TStream& stream, const WholeImage& image, const WriteOptions& options) {
    const ImageInfo& info = image.info;
    const ImageChunks& given = image.chunks;
    // The writer's constructor checks the options and header too, but it is made after the small
    // search. Checking here refuses bad input before that work is done.
    CheckWriteOptions(options);
    CheckHeader(info);
    CheckImageChunks(info, given);
    ImageInfo header = info;
    // From here on header is what the file will say, while info still describes the rows as the
    // caller stores them.
    header.interlaced = options.interlace.value_or(info.interlaced);
    try {
        const std::vector<uint8_t>* palette = &given.palette;
        const std::vector<uint8_t>* transparency = &given.transparency;
        size_t paletteAfter = 0, transparencyAfter = given.transparencyAfter;
        // The small file is found before anything is written; its format may differ.
        // An animation's frames all go into that one format.
        SmallImageData small;
        // Filled by the animation search and handed to WriteFrames below, so the frames match the
        // format chosen for the header.
        std::vector<std::vector<uint8_t>> smallFrames;
        if (options.small) {
            small = image.animation
                        ? CompressSmallestAnimation(*image.animation, header.interlaced, smallFrames)
                        : CompressSmallest(info, header.interlaced, image.rows, given.palette, given.transparency,
                                           given.chunks);
            // The file's own image data where nothing smaller was found; an animation's
            // frames were recoded together, so only a still image keeps it.
            if (image.ownImageData && !image.animation)
                KeepOwnImageData(small, info, header.interlaced, given.palette, given.transparency,
                                 *image.ownImageData, given.chunks);
            // A suggested palette stays with a colour image; gray may have none.
            if (info.colorType != ctPalette && (small.colorType == ctRgb || small.colorType == ctRgba))
                small.palette = given.palette;
            header.colorType = small.colorType;
            header.bitDepth = small.bitDepth;
            // A new palette, and the small file's tRNS, go with its image data.
            constexpr size_t last = std::numeric_limits<size_t>::max();
            palette = &small.palette;
            // A palette where the source had none is placed after all chunks that may precede it;
            // last is larger than any count of chunks. A replaced palette keeps position 0.
            paletteAfter = given.palette.empty() ? last : 0;
            transparency = &small.transparency;
            transparencyAfter = last;
        }

        // A chunk that says it is not safe to copy depends on the image as it was: it
        // does not survive another header or palette. The small file's sBIT and bKGD
        // fit its format.
        const bool imageChanged = header.bitDepth != info.bitDepth || header.colorType != info.colorType ||
                                  header.interlaced != info.interlaced || *palette != given.palette;
        const bool newBits = options.small && !small.significantBits.empty();
        const bool newBackground = options.small && !small.background.empty();
        std::vector<Chunk> changed;
        // The chunks are copied only when one may be dropped or altered; otherwise the caller's
        // list is laid out as it is.
        const bool rewrite = imageChanged || newBits || newBackground;
        if (rewrite) {
            for (const Chunk& chunk : given.chunks) {
                // Known chunks stay even when the image changed. An unknown one marked unsafe to
                // copy is dropped only on a change, so a small write that ends up with the same
                // header and palette keeps it.
                if (imageChanged && !IsSafeToCopy(chunk.type) && !IsKnownChunk(chunk.type)) continue;
                changed.push_back(chunk);
                if (newBits && IsChunkType(chunk.type, "sBIT")) changed.back().data = small.significantBits;
                if (newBackground && IsChunkType(chunk.type, "bKGD")) changed.back().data = small.background;
            }
        }
        ChunkLayout layout = LayOutChunks(*palette, paletteAfter, *transparency, transparencyAfter,
                                          rewrite ? changed : given.chunks);
        // An animation's control after the header, and the first frame's right before
        // the image data when the image is that frame.
        std::vector<uint8_t> animationControl, firstFrameControl;
        // The layout stores pointers to the two control vectors, which are therefore declared
        // outside this block and must live until writer.Finish has run.
        if (const Image* animation = image.animation) {
            animationControl = AnimationControlData(static_cast<uint32_t>(animation->Frames().size()), animation->Plays());
            layout.beforeImageData.insert(layout.beforeImageData.begin(), {{'a', 'c', 'T', 'L'}, &animationControl});
            if (animation->DefaultImageIsFirstFrame()) {
                firstFrameControl = FrameControlData(0, animation->Frames().front().control);
                layout.beforeImageData.push_back({{'f', 'c', 'T', 'L'}, &firstFrameControl});
            }
        }

        PngFileWriter writer(stream, header, options);
        writer.Begin(layout);
        if (options.small) writer.WriteImageData(small.stream);
        else writer.WriteRows(image.rows);
        // The frames go straight to the stream, past the writer, so the compressed image data has
        // to be complete before WriteFrames starts.
        writer.EndImageData();
        if (image.animation)
            WriteFrames(stream, *image.animation, options, header.interlaced, options.small ? &smallFrames : nullptr);
        writer.Finish(layout);
    } catch (const std::bad_alloc&) {
        throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    }
}

}  // namespace pngcodec
