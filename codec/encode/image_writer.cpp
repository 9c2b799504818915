// ImageWriter: a file written row by row through the one PNG writer, beside its path
// until it is whole.
#include <cstring>
#include <new>

#include "codec/encode/pending_file.h"
#include "codec/encode/png_file_writer.h"
#include "codec/format/color_chunks.h"
#include "codec/format/image_checks.h"
#include "codec/format/png_format.h"
#include "codec/format/stored_rows.h"
#include "codec/format/text_chunks.h"
#include "codec/image.h"
#include "codec/pnglang.h"

namespace pngcodec {

// Everything between construction and Finish. Rows take one of two ways, settled in the
// constructor: with writer set they are encoded as they arrive, otherwise they gather in held.
struct ImageWriter::State {
    State(const std::string& p, const ImageInfo& i, const WriteOptions& o) : path(p), info(i), options(o) {}

    // Runs body; a failure names the path, and an allocation that failed is the
    // codec's out-of-resources error.
    template <class F>
    void Guarded(F&& body) {
        // Two nested blocks, because a handler does not catch what another handler of the same try
        // throws. The inner one translates the failed allocation, so that the outer one can name
        // the path on that error too.
        try {
            try {
                body();
            } catch (const std::bad_alloc&) {
                throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
            }
        } catch (Exception& error) {
            // Before the pending file exists, the path is set only if the error does not name a
            // file already.
            if (file) file->NameThePath(error);
            else if (error.File().empty()) error.SetFile(path);
            throw;
        }
    }
    // Palette, transparency and chunks are fixed once a row is in, as Start has then checked them
    // and, when streaming, passed them to the writer.
    void BeforeTheRows() const {
        if (finished) throw EPngError(pnglang::EPNGWriterFinishedText);
        if (rowsWritten > 0) throw EPngError(pnglang::EPNGWriterStartedText);
    }
    void Start();

    std::string path;
    ImageInfo info;
    WriteOptions options;
    size_t rowBytes = 0;
    std::vector<uint8_t> palette, transparency;
    std::vector<Chunk> chunks;
    std::unique_ptr<PendingFile> file;
    // Rows filtered and deflated as they come; or, for Adam7 and the small write,
    // held until Finish.
    std::unique_ptr<PngFileWriter> writer;
    // A single block of rowBytes * height bytes, row y at y * rowBytes; empty while writer is in
    // use.
    std::shared_ptr<uint8_t> held;
    ChunkLayout layout;
    uint32_t rowsWritten = 0;
    bool finished = false;
};

// Runs with the first row and not in the constructor, since the setters may be called in between
// and the chunks can only be checked together once they are complete.
void ImageWriter::State::Start() {
    CheckImageChunks(info, {palette, transparency, 0, chunks});
    if (writer) {
        // Kept in the state because Finish passes the same layout to the writer again.
        layout = LayOutChunks(palette, 0, transparency, 0, chunks);
        writer->Begin(layout);
    } else {
        held = AllocateRows(static_cast<int64_t>(rowBytes) * info.height, false);
    }
}

// The header is checked before the row size is worked out from it, and all refusals come before
// the pending file is made, so a refused image leaves no file behind.
ImageWriter::ImageWriter(const std::string& path, const ImageInfo& info, const WriteOptions& options)
    : state_(std::make_unique<State>(path, info, options)) {
    State& s = *state_;
    s.Guarded([&] {
        CheckHeader(info);
        CheckWriteOptions(options);
        s.rowBytes = static_cast<size_t>(StoredRowBytes(info, info.width));
        ImageInfo header = info;
        // The option wins over info when it is set; info itself stays as given.
        header.interlaced = options.interlace.value_or(info.interlaced);
        if (header.interlaced || options.small) {
            // Only writes that hold every row are measured against the limit. The product is
            // 64-bit: 30000 by 30000 pixels of 4 bytes are 3,600,000,000 bytes, too many for a
            // signed 32-bit number.
            const int64_t bytes = static_cast<int64_t>(s.rowBytes) * info.height, limit = ProcessPixelStoreLimit();
            if (bytes > limit) throw EPNGSizeExceeds(pnglang::ImageTooLargeText(info.width, info.height, bytes, limit));
        }
        s.file = std::make_unique<PendingFile>(path);
        if (!header.interlaced && !options.small) s.writer = std::make_unique<PngFileWriter>(s.file->Stream(), header, options);
    });
}

// Defined here, where State is a complete type, as the pointer to it needs in order to delete it.
ImageWriter::~ImageWriter() = default;

void ImageWriter::SetPalette(std::vector<uint8_t> plte) {
    state_->BeforeTheRows();
    state_->palette = std::move(plte);
}

void ImageWriter::SetTransparency(std::vector<uint8_t> trns) {
    state_->BeforeTheRows();
    state_->transparency = std::move(trns);
}

void ImageWriter::SetColor(const ColorInfo& color) {
    state_->BeforeTheRows();
    ReplaceColorChunks(state_->chunks, MakeColorChunks(color, state_->info));
}

void ImageWriter::AddText(const Text& text) {
    state_->BeforeTheRows();
    state_->chunks.push_back(MakeTextChunk(text));
}

void ImageWriter::AddChunk(const Chunk& chunk) {
    state_->BeforeTheRows();
    state_->chunks.push_back(chunk);
}

size_t ImageWriter::RowBytes() const { return state_->rowBytes; }
uint32_t ImageWriter::RowsWritten() const { return state_->rowsWritten; }

// Takes rows from top to bottom, each exactly RowBytes() long, also for an interlaced file. The
// misuse checks stand outside Guarded, so their errors carry no path.
void ImageWriter::WriteRow(std::span<const uint8_t> row) {
    State& s = *state_;
    if (s.finished) throw EPngError(pnglang::EPNGWriterFinishedText);
    if (s.rowsWritten >= s.info.height) throw EPngError(pnglang::EPNGNoMoreRowsText);
    if (row.size() != s.rowBytes)
        throw EPngError(pnglang::WriteRefusedText("the row", std::to_string(row.size()) + " bytes",
                                                  std::to_string(s.rowBytes) + " bytes, a row as stored"));
    s.Guarded([&] {
        if (s.rowsWritten == 0) s.Start();
        if (s.writer) {
            std::memcpy(s.writer->Row(), row.data(), s.rowBytes);
            s.writer->WriteRow();
        } else {
            // The row number is widened before the multiplication, so the offset is right beyond 4
            // GB.
            std::memcpy(s.held.get() + int64_t{s.rowsWritten} * static_cast<int64_t>(s.rowBytes), row.data(), s.rowBytes);
        }
    });
    // Counted only after the row was taken; a row that threw leaves the count as it was.
    ++s.rowsWritten;
}

// All rows must be in. A streaming writer only has to end the file; otherwise the whole encoding
// happens here, from the held rows.
void ImageWriter::Finish() {
    State& s = *state_;
    if (s.finished) throw EPngError(pnglang::EPNGWriterFinishedText);
    if (s.rowsWritten != s.info.height) throw EPngError(pnglang::EPNGRowsMissingText);
    s.Guarded([&] {
        if (s.writer) {
            s.writer->Finish(s.layout);
        } else {
            const auto rows = [&s](uint32_t y) -> const uint8_t* {
                return s.held.get() + int64_t{y} * static_cast<int64_t>(s.rowBytes);
            };
            // The options go along unchanged, so interlacing and the small write are carried out
            // by WritePng, which reads the rows through the lambda.
            WritePng(s.file->Stream(), {s.info, {s.palette, s.transparency, 0, s.chunks}, rows}, s.options);
            // The rows are no longer needed once encoded, and their memory is given back before
            // the commit.
            s.held.reset();
        }
        s.file->Commit();
    });
    // Reached only when Commit has returned; from then on further rows, settings and a second
    // Finish are refused.
    s.finished = true;
}

}  // namespace pngcodec
