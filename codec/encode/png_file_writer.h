// The codec's one writer of PNG files: signature, header, the chunks in their places and
// the image data, for Image::Write, ImageWriter and PngRowWriter alike, so that the same
// image and options give the same bytes whichever of them writes it. Private to the
// codec.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codec/encode/small_save.h"
#include "codec/format/chunk_layout.h"
#include "codec/image.h"
#include "platform/streams.h"

namespace pngcodec {

class IdatWriter;

class PngFileWriter {
public:
    // header as the file gets it (interlaced: Adam7). Checks the header and the options
    // (CheckHeader, CheckWriteOptions) and makes the encoder; writes nothing. With
    // options.small the image data comes compressed (WriteImageData).
    PngFileWriter(TStream& stream, const ImageInfo& header, const WriteOptions& options);
    ~PngFileWriter();
    PngFileWriter(const PngFileWriter&) = delete;
    PngFileWriter& operator=(const PngFileWriter&) = delete;

    size_t RowBytes() const { return rowBytes_; }
    // The signature, the header and the chunks before the image data.
    void Begin(const ChunkLayout& layout);
    // Not interlaced: each row as stored, top-down, put at Row() and filtered and
    // deflated at once. Bits past the last pixel are written as zero. EPngError past
    // the last row.
    uint8_t* Row();
    void WriteRow();
    uint32_t RowsWritten() const { return rowsWritten_; }
    // Every row from rows, by Adam7 passes when interlaced.
    void WriteRows(const StoredRowSource& rows);
    // The image data as one zlib stream made elsewhere, cut into IDAT chunks.
    void WriteImageData(const std::vector<uint8_t>& zlibStream);
    // The end of the image data; EPngError when rows are missing. What follows it (an
    // animation's frames) may be written to the stream then.
    void EndImageData();
    // The chunks after the image data and the end chunk (ending the image data first).
    void Finish(const ChunkLayout& layout);

private:
    void MaskPadding(uint8_t* row) const;

    TStream& stream_;
    ImageInfo header_;
    uint32_t idatLimit_;
    size_t rowBytes_ = 0;
    uint32_t rowsWritten_ = 0;
    bool dataEnded_ = false;
    bool compressedData_ = false;
    std::unique_ptr<IdatWriter> idat_;
};

// What a whole write takes: the header, the chunks, the rows as stored; the file's own
// image data as read (a small write keeps it when it finds nothing smaller); and for an
// animated image the image itself, whose frames are written around the image data.
struct WholeImage {
    const ImageInfo& info;
    ImageChunks chunks;
    StoredRowSource rows;
    const std::vector<uint8_t>* ownImageData = nullptr;
    const Image* animation = nullptr;
};

// A whole image written: the options' small search or the rows, the chunks laid out
// by their places (see LayOutChunks: PLTE after those placed before it, tRNS after
// transparencyAfter of those placed before the image data), an animation's acTL after
// the header, the fcTL of a first frame that is the image right before the image data
// and the other frames after it. A chunk that is not safe to copy and unknown to the
// codec is left out when the header or palette written are not the image's; the small
// file's sBIT fits its format. Everything is checked before the first byte is written.
void WritePng(TStream& stream, const WholeImage& image, const WriteOptions& options);

}  // namespace pngcodec
