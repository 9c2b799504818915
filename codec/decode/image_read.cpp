// Image::Read: the reader's rows gathered in memory, in the format asked for.
#include <cstring>
#include <new>

#include "codec/format/apng.h"
#include "codec/format/png_format.h"
#include "codec/format/stored_rows.h"
#include "codec/image.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// A file already in memory, read where it lies.
class SpanStream : public TStream {
public:
    // The bytes are not copied, so they must outlive the stream.
    explicit SpanStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t size = static_cast<int64_t>(bytes_.size());
        // Gives 0 at or past the end and for a count that is not positive, and otherwise no more
        // than is left: with 10 bytes, position 8 and count 5, n is 2.
        const int64_t n = position_ >= size || count <= 0 ? 0 : std::min(count, size - position_);
        if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    void Write(const void*, int64_t) override { throw EWriteError(platform_text::StreamWriteError); }
    // The offset counts from the current position. A step back beyond the start stops at 0
    // (position 10, offset -12), while a step past the end is kept, and Read then gives nothing.
    int64_t Seek(int64_t offset) override {
        position_ = offset < -position_ ? 0 : position_ + offset;
        return position_;
    }
    int64_t Position() const override { return position_; }

private:
    std::span<const uint8_t> bytes_;
    int64_t position_ = 0;
};

}  // namespace

// Expects a reader that has given out no rows yet. The size is checked against the limit before
// the pixels are allocated here, then come the rows, then Finish, and only after it what the
// chunks behind the image data add.
Image Image::ReadFrom(ImageReader& reader, SampleFormat format) {
    Image image;
    image.info_ = reader.Info();
    image.format_ = format;
    const ImageInfo& info = image.info_;
    const int64_t storedRow = StoredRowBytes(info, info.width);
    const int64_t row = FormatRowBytes(info, format, info.width);
    // The rows in format, and the rows as stored beside them where format loses what
    // Write needs.
    const bool keepStored = !FormatKeepsStoredRows(info, format);
    int64_t bytes = row * info.height;
    // An interlaced file's whole de-interlaced image sits in the reader while it is converted, so
    // it counts even when it is not kept: row 400, storedRow 300 and height 100 make 40000 + 30000
    // = 70000 bytes.
    if (keepStored || (info.interlaced && format != SampleFormat::AsStored)) bytes += storedRow * info.height;
    const int64_t limit = reader.PixelLimit();
    if (bytes > limit) throw EPNGSizeExceeds(pnglang::ImageTooLargeText(info.width, info.height, bytes, limit));
    image.rowBytes_ = static_cast<size_t>(row);
    image.storedRowBytes_ = static_cast<size_t>(storedRow);
    image.palette_ = reader.Palette();
    image.transparency_ = reader.Transparency();
    image.paletteAsRead_ = image.transparencyAsRead_ = true;

    try {
        // The compressed data is captured as the rows are read, so this has to come before the
        // first NextRow.
        reader.KeepImageData();
        // No second buffer is filled here: a single NextRow has the reader build the whole image,
        // which is then taken over.
        if (format == SampleFormat::AsStored && info.interlaced) {
            // The reader's de-interlaced image is the image.
            reader.NextRow();
            image.pixels_ = reader.TakeImage();
        } else {
            image.pixels_ = AllocateRows(row * info.height, false);
            // An interlaced file's stored rows are the reader's whole image, taken below.
            const bool copyStored = keepStored && !info.interlaced;
            if (copyStored) image.stored_ = AllocateRows(storedRow * info.height, false);
            const RowConverter converter(info, format, image.palette_, image.transparency_);
            for (uint32_t y = 0; y < info.height; ++y) {
                // The span may point into a buffer the reader fills again for the next row, so it
                // is used up within this turn of the loop.
                const std::span<const uint8_t> stored = reader.NextRow();
                uint8_t* out = image.pixels_.get() + int64_t{y} * row;
                if (format == SampleFormat::AsStored) {
                    std::memcpy(out, stored.data(), stored.size());
                    continue;
                }
                converter.Convert(stored.data(), out);
                if (copyStored) std::memcpy(image.stored_.get() + int64_t{y} * storedRow, stored.data(), stored.size());
            }
            // Without a use, the reader's whole image goes with the reader.
            if (keepStored && info.interlaced) image.stored_ = reader.TakeImage();
        }
        // Reads the chunks after the image data, so Chunks, Order and Warnings are taken below it;
        // TakeImageData gives nothing until it has succeeded.
        reader.Finish();
        if (std::vector<uint8_t> data = reader.TakeImageData(); !data.empty())
            image.imageData_ = std::make_shared<const std::vector<uint8_t>>(std::move(data));
    } catch (const std::bad_alloc&) {
        throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    }
    image.chunks_ = reader.Chunks();
    // Where tRNS stood among the chunks before the image data.
    size_t before = 0;
    // Entries below zero are markers, not indexes into chunks_. Chunks ahead of a palette have
    // another place and are not counted: for gAMA, PLTE, hIST, tRNS, pHYs only hIST counts, so
    // transparencyAfter_ is 1.
    for (const int32_t entry : reader.Order()) {
        if (entry == OrderTransparency) image.transparencyAfter_ = before;
        if (entry >= 0 && image.chunks_[static_cast<size_t>(entry)].place == ChunkPlace::BeforeImageData) ++before;
    }
    image.warnings_ = reader.Warnings();
    return image;
}

Image Image::Read(TStream& stream, SampleFormat format, const ReadOptions& options) {
    return AnimationAccess::Read(stream, format, options);
}

Image Image::Read(std::span<const uint8_t> file, SampleFormat format, const ReadOptions& options) {
    SpanStream stream(file);
    return Read(stream, format, options);
}

Image Image::Read(const std::string& path, SampleFormat format, const ReadOptions& options) {
    try {
        TFileStream stream(path, TFileMode::fmOpenRead);
        // The inner try lies within the stream's lifetime because the reason is asked of the
        // stream; the outer one also catches a failure to open the file.
        try {
            return Read(stream, format, options);
        } catch (Exception& error) {
            // The reader says what it found wrong; the file may say why.
            if (error.Reason().empty()) error.SetReason(stream.ReadFailureReason());
            throw;
        }
    } catch (Exception& error) {
        // A file name set deeper down stands, and the bare throw keeps the error's own type.
        if (error.File().empty()) error.SetFile(path);
        throw;
    } catch (const std::bad_alloc&) {
        EPNGOutMemory error(pnglang::EPNGOutMemoryText);
        error.SetFile(path);
        throw error;
    }
}

}  // namespace pngcodec
