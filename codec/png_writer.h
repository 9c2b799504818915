// A PNG file written row by row: the header first, then each row as it comes, filtered
// and deflated at once, so that no more than a few rows are ever held.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/image.h"

namespace pngcodec {

class PngFileWriter;

// Writes a file of header, image data and end chunks onto a stream, through the same
// writer as ImageWriter (which also writes palettes, texts and interlaced images). The
// rows are the file's rows as stored (SampleFormat::AsStored), top-down; interlacing
// needs every row at once and is not written here. Raises the codec's exceptions; the
// stream then holds a part of a file, which the caller discards.
class PngRowWriter {
public:
    // Writes the signature and the header. info.interlaced must be false. EPngInvalidIHDR
    // for a format the codec does not write, a size of 0 or above 2^31 - 1 or rows too
    // long for the encoder, and for a palette image (it has no palette to write);
    // EPngError for options outside their values; options.interlace set to true is
    // EPNGUnknownInterlace. A small write here chooses among every filter at level 9:
    // the whole image, which its search needs, is never here.
    PngRowWriter(TStream& stream, const ImageInfo& info, const WriteOptions& options = {});
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    // Bytes of one row as stored.
    size_t RowBytes() const;
    // Where the next row goes, RowBytes() bytes; valid until WriteRow.
    uint8_t* Row();
    // Encodes the row put at Row(). EPngError past the last row.
    void WriteRow();
    // For 8-bit RGB: copies a row of blue, green and red pixels (a 24-bit bitmap's
    // order) to Row() as red, green and blue, then encodes it as WriteRow does; other
    // formats are std::invalid_argument.
    void WriteBgrRow(const uint8_t* bgr);
    uint32_t RowsWritten() const;
    // After the last row: the end of the image data and the end chunk. EPngError when
    // rows are missing.
    void Finish();

private:
    ImageInfo info_;
    std::unique_ptr<PngFileWriter> writer_;
};

}  // namespace pngcodec
