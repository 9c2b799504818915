// The row-by-row writer: a stream's file through the one PNG writer, header and rows.
#include "codec/png_writer.h"

#include <stdexcept>

#include "codec/encode/png_file_writer.h"
#include "codec/format/pixel_format.h"
#include "codec/format/simd.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

constexpr uint8_t AllFilters = 0x1F;

// A small write would choose from the whole image, which rows do not give: the
// nearest a stream of rows comes is every filter at level 9.
WriteOptions StreamedOptions(const WriteOptions& options) {
    WriteOptions streamed = options;
    if (options.small) {
        if (options.filters == 0) streamed.filters = AllFilters;
        streamed.level = 9;
        streamed.fast = false;
        streamed.small = false;
    }
    return streamed;
}

}  // namespace

PngRowWriter::PngRowWriter(TStream& stream, const ImageInfo& info, const WriteOptions& options) : info_(info) {
    if (info.interlaced || options.interlace.value_or(false))
        throw EPNGUnknownInterlace(pnglang::EPNGUnknownInterlaceText);
    // Without a palette to write, a palette image would be no PNG.
    if (info.colorType == ctPalette) throw EPngInvalidIHDR(pnglang::EPNGInvalidIHDRText);
    writer_ = std::make_unique<PngFileWriter>(stream, info, StreamedOptions(options));
    writer_->Begin({});
}

PngRowWriter::~PngRowWriter() = default;

size_t PngRowWriter::RowBytes() const { return writer_->RowBytes(); }
uint32_t PngRowWriter::RowsWritten() const { return writer_->RowsWritten(); }
uint8_t* PngRowWriter::Row() { return writer_->Row(); }

void PngRowWriter::WriteBgrRow(const uint8_t* bgr) {
    if (info_.colorType != ctRgb || info_.bitDepth != 8)
        throw std::invalid_argument("rows of blue, green and red are written as 8-bit RGB");
    uint8_t* rgb = writer_->Row();
    const int64_t width = info_.width;
    for (int64_t x = SwapOuterBytesByFives(bgr, rgb, width); x < width; ++x) {
        rgb[3 * x] = bgr[3 * x + 2];
        rgb[3 * x + 1] = bgr[3 * x + 1];
        rgb[3 * x + 2] = bgr[3 * x];
    }
    WriteRow();
}

void PngRowWriter::WriteRow() { writer_->WriteRow(); }

void PngRowWriter::Finish() { writer_->Finish({}); }

}  // namespace pngcodec
