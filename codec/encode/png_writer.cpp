// The row-by-row writer: header, rows through the IDAT writer, end chunk.
#include "codec/png_writer.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "codec/encode/idat_writer.h"
#include "codec/format/chunk_io.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/format/simd.h"
#include "codec/format/stored_rows.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

constexpr uint32_t MaxPngLength = 0x7FFFFFFFu;
constexpr uint8_t AllFilters = 0x1F;

// A small write would choose from the whole image, which rows do not give: the
// nearest a stream of rows comes is every filter at level 9.
IdatWriterSettings SettingsFor(const ImageInfo& info, const WriteOptions& options, int64_t rowBytes) {
    IdatWriterSettings settings = IdatSettingsFor(options, info, rowBytes, false);
    if (options.small) {
        if (options.filters == 0) settings.filterSet = AllFilters;
        settings.level = 9;
        settings.fast = false;
    }
    return settings;
}

void WriteNamedChunk(TStream& stream, const char* type, const uint8_t* data, uint32_t size) {
    WriteChunk(stream, reinterpret_cast<const uint8_t*>(type), data, size);
}

}  // namespace

PngRowWriter::PngRowWriter(TStream& stream, const ImageInfo& info, const WriteOptions& options)
    : stream_(stream), info_(info) {
    if (info.interlaced || options.interlace.value_or(false))
        throw EPNGUnknownInterlace(pnglang::EPNGUnknownInterlaceText);
    if (!IsSupportedFormat(info.colorType, info.bitDepth) || info.width == 0 || info.height == 0 ||
        info.width > MaxPngLength || info.height > MaxPngLength)
        throw EPngInvalidIHDR(pnglang::EPNGInvalidIHDRText);
    // The row buffers and their counts are 32-bit.
    const int64_t rowBytes = StoredRowBytes(info, info.width);
    if (rowBytes >= INT32_MAX) throw EPngInvalidIHDR(pnglang::EPNGInvalidIHDRText);
    if (options.level < 0 || options.level > 9)
        throw EPNGZLIBError(std::string(pnglang::EPNGZLIBCompressErrorText) + ZlibResultText(ZResult::StreamError));
    rowBytes_ = static_cast<size_t>(rowBytes);
    try {
        idat_ = std::make_unique<IdatWriter>(stream, SettingsFor(info, options, rowBytes));
    } catch (const std::bad_alloc&) {
        throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    }
    stream.Write(PngSignature.data(), 8);
    uint8_t header[13] = {};
    WriteBigEndian32(header, info.width);
    WriteBigEndian32(header + 4, info.height);
    header[8] = info.bitDepth;
    header[9] = info.colorType;
    WriteNamedChunk(stream, "IHDR", header, sizeof header);
}

PngRowWriter::~PngRowWriter() = default;

uint8_t* PngRowWriter::Row() { return idat_->Row(); }

void PngRowWriter::WriteBgrRow(const uint8_t* bgr) {
    if (info_.colorType != ctRgb || info_.bitDepth != 8)
        throw std::invalid_argument("rows of blue, green and red are written as 8-bit RGB");
    uint8_t* rgb = idat_->Row();
    const int64_t width = info_.width;
    for (int64_t x = SwapOuterBytesByFives(bgr, rgb, width); x < width; ++x) {
        rgb[3 * x] = bgr[3 * x + 2];
        rgb[3 * x + 1] = bgr[3 * x + 1];
        rgb[3 * x + 2] = bgr[3 * x];
    }
    WriteRow();
}

void PngRowWriter::WriteRow() {
    if (rowsWritten_ >= info_.height) throw EPngError(pnglang::EPNGNoMoreRowsText);
    // Bits past the last pixel of a packed row are written as zero.
    const int64_t usedBits = int64_t{info_.width} * BitsPerPixel(info_);
    if (usedBits % 8 != 0) idat_->Row()[rowBytes_ - 1] &= static_cast<uint8_t>(0xFF00u >> (usedBits % 8));
    idat_->WriteRow(static_cast<int32_t>(rowBytes_));
    ++rowsWritten_;
}

void PngRowWriter::Finish() {
    if (rowsWritten_ != info_.height) throw EPngError(pnglang::EPNGRowsMissingText);
    idat_->Finish();
    WriteNamedChunk(stream_, "IEND", nullptr, 0);
    stream_.Flush();
}

}  // namespace pngcodec
