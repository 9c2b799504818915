// Image made and changed by a program: new images, rows to change, the palette,
// transparency, texts and colour.
#include <cstring>
#include <new>

#include "codec/format/color_chunks.h"
#include "codec/format/image_checks.h"
#include "codec/format/pixel_format.h"
#include "codec/format/png_format.h"
#include "codec/format/stored_rows.h"
#include "codec/format/text_chunks.h"
#include "codec/image.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// Rows of bytes each, height of them, checked against the pixel store limit.
std::shared_ptr<uint8_t> NewRows(const ImageInfo& info, int64_t rowBytes, bool zeroed) {
    // Multiplied in 64 bits: 100000 x 100000 pixels of 4 bytes make 40000000000, which would wrap
    // in 32. Testing against the limit first means an oversized image is refused before memory is
    // asked for.
    const int64_t bytes = rowBytes * info.height, limit = ProcessPixelStoreLimit();
    if (bytes > limit) throw EPNGSizeExceeds(pnglang::ImageTooLargeText(info.width, info.height, bytes, limit));
    try {
        return AllocateRows(bytes, zeroed);
    } catch (const std::bad_alloc&) {
        throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    }
}

}  // namespace

// The header is checked before any size is worked out from it. The rows start zeroed, so each
// sample, or palette index, is 0 until the program changes it.
Image Image::Create(const ImageInfo& info) {
    CheckHeader(info);
    Image image;
    image.info_ = info;
    image.format_ = SampleFormat::AsStored;
    image.rowBytes_ = image.storedRowBytes_ = static_cast<size_t>(StoredRowBytes(info, info.width));
    image.pixels_ = NewRows(info, static_cast<int64_t>(image.rowBytes_), true);
    return image;
}

Image Image::FromPixels(uint32_t width, uint32_t height, SampleFormat format, std::span<const uint8_t> pixels,
                        size_t stride) {
    if (format != SampleFormat::Rgb8 && format != SampleFormat::Rgba8 && format != SampleFormat::Rgba16)
        throw EPngError(pnglang::MakeRefusedText("the format", std::to_string(static_cast<int>(format)),
                                           "SampleFormat::Rgb8, Rgba8 or Rgba16"));
    ImageInfo info;
    info.width = width;
    info.height = height;
    info.colorType = format == SampleFormat::Rgb8 ? ctRgb : ctRgba;
    info.bitDepth = format == SampleFormat::Rgba16 ? 16 : 8;
    CheckHeader(info);
    const auto rowBytes = static_cast<size_t>(FormatRowBytes(info, format, width));
    // A stride of 0 stands for rows packed without gaps.
    if (stride == 0) stride = rowBytes;
    if (stride < rowBytes)
        throw EPngError(pnglang::MakeRefusedText("the stride", std::to_string(stride),
                                           "0 or at least a row's " + std::to_string(rowBytes) + " bytes"));
    // In 64 bits: the last row needs only its own bytes.
    const uint64_t needed = uint64_t{stride} * (height - 1) + rowBytes;
    // A 10 x 3 image in Rgb8 with a stride of 32 needs 32 x 2 + 30 = 94 bytes, not 96. The height
    // - 1 in that sum relies on CheckHeader having refused a height of 0.
    if (pixels.size() < needed)
        throw EPngError(pnglang::MakeRefusedText("the pixels", std::to_string(pixels.size()) + " bytes",
                                           "at least " + std::to_string(needed) + " for " + std::to_string(width) + " x " +
                                               std::to_string(height) + " pixels"));
    Image image;
    image.info_ = info;
    image.format_ = format;
    image.rowBytes_ = rowBytes;
    image.storedRowBytes_ = static_cast<size_t>(StoredRowBytes(info, width));
    // Left unzeroed because the loop below fills every row completely. The pixels are copied, so
    // the caller's buffer need not outlive the call.
    image.pixels_ = NewRows(info, static_cast<int64_t>(rowBytes), false);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(image.pixels_.get() + uint64_t{y} * rowBytes, pixels.data() + uint64_t{y} * stride, rowBytes);
    return image;
}

// Gives the row in the format the image is held in, which need not be the stored one; StoredRow
// gives that. Past the last row the span is empty.
std::span<const uint8_t> Image::Row(uint32_t y) const {
    if (y >= info_.height) return {};
    return {pixels_.get() + int64_t{y} * static_cast<int64_t>(rowBytes_), rowBytes_};
}

// Unlike Row, this does not test y, which must be below the height. The row comes from the first
// source that fits: the held pixels, the kept stored rows, or a fresh conversion.
const uint8_t* Image::StoredRow(uint32_t y) const {
    const int64_t at = int64_t{y} * static_cast<int64_t>(rowBytes_);
    // 8-bit RGB held as Rgb8 and 8-bit RGBA as Rgba8 are their stored rows.
    const bool same = format_ == SampleFormat::AsStored ||
                      (info_.bitDepth == 8 && ((format_ == SampleFormat::Rgb8 && info_.colorType == ctRgb) ||
                                               (format_ == SampleFormat::Rgba8 && info_.colorType == ctRgba)));
    if (same && !stored_) return pixels_.get() + at;
    // An empty changed_ means that no row was handed out for writing while stored rows were kept,
    // so all of them still hold.
    if (stored_ && (changed_.empty() || !changed_[y]))
        return stored_.get() + int64_t{y} * static_cast<int64_t>(storedRowBytes_);
    // One buffer per thread, shared by all images: the next call that converts a row on the same
    // thread overwrites it. A caller needing two rows at once has to copy the first.
    thread_local std::vector<uint8_t> scratch;
    scratch.resize(storedRowBytes_);
    StoredRowMaker(info_, format_, palette_, transparency_).Convert(pixels_.get() + at, scratch.data());
    return scratch.data();
}

std::span<uint8_t> Image::MutableRow(uint32_t y) {
    if (y >= info_.height) return {};
    // A copy's rows are its own from the first change on.
    if (pixels_.use_count() > 1) {
        // The whole buffer is copied, not just row y. pixels_ is replaced only after the copy is
        // complete, so when NewRows throws the image still has its old rows.
        const int64_t bytes = static_cast<int64_t>(rowBytes_) * info_.height;
        std::shared_ptr<uint8_t> own = NewRows(info_, static_cast<int64_t>(rowBytes_), false);
        std::memcpy(own.get(), pixels_.get(), static_cast<size_t>(bytes));
        pixels_ = std::move(own);
    }
    if (stored_) {
        // The row is marked when it is handed out, as writes through the span can't be seen.
        // StoredRow then converts it from the pixels again instead of using the kept one.
        if (changed_.empty()) changed_.assign(info_.height, false);
        changed_[y] = true;
    }
    // The file's own image data no longer holds these rows.
    imageData_.reset();
    return {pixels_.get() + int64_t{y} * static_cast<int64_t>(rowBytes_), rowBytes_};
}

// Nothing is checked here. CheckImageChunks skips its palette rules for a palette marked as read,
// so the mark has to go once a program sets its own.
void Image::SetPalette(std::vector<uint8_t> plte) {
    palette_ = std::move(plte);
    paletteAsRead_ = false;
}

void Image::SetTransparency(std::vector<uint8_t> trns) {
    transparency_ = std::move(trns);
    transparencyAsRead_ = false;
}

std::vector<Text> Image::Texts() const {
    std::vector<Text> texts;
    for (const Chunk& chunk : chunks_)
        if (std::optional<Text> text = TextOf(chunk)) texts.push_back(std::move(*text));
    return texts;
}

// Adds without looking for the same keyword, so adding a text twice leaves two chunks.
void Image::AddText(const Text& text) { chunks_.push_back(MakeTextChunk(text)); }

ColorInfo Image::Color() const { return ColorOf(chunks_); }

// The new chunks are made before the old ones are touched: a refused value throws and the image
// keeps its colour.
void Image::SetColor(const ColorInfo& color) { ReplaceColorChunks(chunks_, MakeColorChunks(color, info_)); }

}  // namespace pngcodec
