// Image::Write: the stored rows encoded again, every chunk in its place.
#include <new>

#include "codec/encode/pending_file.h"
#include "codec/encode/png_file_writer.h"
#include "codec/format/chunk_layout.h"
#include "codec/format/image_checks.h"
#include "codec/image.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// The file in memory, grown as it is written.
class VectorStream : public TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    void Write(const void* buffer, int64_t count) override {
        // A count of zero or less adds nothing; a negative one would otherwise form a range that
        // ends before it begins.
        if (count <= 0) return;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        bytes_.insert(bytes_.end(), bytes, bytes + count);
    }
    // The position asked for is ignored and the end reported, as every write appends.
    int64_t Seek(int64_t) override { return static_cast<int64_t>(bytes_.size()); }
    int64_t Position() const override { return static_cast<int64_t>(bytes_.size()); }
    // Moves the bytes out without a copy, so it is called last.
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

void Image::Write(TStream& stream, const WriteOptions& options) const {
    // Rows are fetched through StoredRow as the writer asks for them. The image passes itself
    // along only when it is animated, and nullptr otherwise.
    WholeImage whole{info_,
                     {palette_, transparency_, transparencyAfter_, chunks_, paletteAsRead_, transparencyAsRead_},
                     [this](uint32_t y) { return StoredRow(y); }, imageData_.get(), Animated() ? this : nullptr};
    WritePng(stream, whole, options);
}

std::vector<uint8_t> Image::Write(const WriteOptions& options) const {
    VectorStream stream;
    // Growing the vector can fail at any write; callers get that as the codec's own exception.
    try {
        Write(stream, options);
    } catch (const std::bad_alloc&) {
        throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    }
    return stream.Take();
}

void Image::Write(const std::string& path, const WriteOptions& options) const {
    // Refused before the file is made.
    CheckWriteOptions(options);
    CheckImageChunks(info_, {palette_, transparency_, transparencyAfter_, chunks_, paletteAsRead_, transparencyAsRead_});
    PendingFile file(path);
    try {
        // Commit is reached only if the whole write succeeded. A failure in either gets the path
        // added and travels on as the same exception.
        Write(file.Stream(), options);
        file.Commit();
    } catch (Exception& error) {
        file.NameThePath(error);
        throw;
    }
}

}  // namespace pngcodec
