// A PNG image as its file stores it: every sample at its own depth, the palette, the
// transparency and every other chunk, read into memory (Image) or row by row
// (ImageReader), and written back with only the encoding re-chosen.
//
// Errors are the codec's exception classes (errors.h), all deriving from Exception:
// File() names the file of a failure that concerns one, Reason() gives the system's
// reason where a system call failed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/errors.h"
#include "codec/png_types.h"
#include "platform/streams.h"

namespace pngcodec {

// How Image holds its rows.
//   AsStored: the file's row bytes, unfiltered and de-interlaced: 16-bit samples
//             big-endian, 1-, 2- and 4-bit samples packed, palette indices as indices.
//   Rgb8, Rgba8, Rgba16: gray, palette and tRNS expanded to RGB(A); 8 bits from 16 by
//             the high byte, up to 16 bits by repeating the bits; no alpha composited
//             (Rgb8 drops it), an opaque alpha where the file has none; Rgba16 samples
//             are uint16_t in host byte order.
// No gamma is ever applied; a gAMA chunk is among the chunks.
enum class SampleFormat { AsStored, Rgb8, Rgba8, Rgba16 };

// The file's header.
struct ImageInfo {
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0, colorType = 0;
    bool interlaced = false;
};

// Where an ancillary chunk stood: before the palette (PLTE), between it (or the header,
// without one) and the image data, or after the image data.
enum class ChunkPlace : uint8_t { BeforePalette, BeforeImageData, AfterImageData };

struct Chunk {
    std::array<char, 4> type{};
    std::vector<uint8_t> data;
    ChunkPlace place = ChunkPlace::BeforeImageData;
};

// What Write re-chooses; everything else stays as read.
struct WriteOptions {
    int level = 7;              // deflate level 0 to 9
    bool fast = false;          // the fast deflater instead of level
    // The smallest file found: colour type and bit depth reduced where no pixel changes,
    // filter strategies tried on samples, the strongest deflater; level, fast and
    // filters are then not used. Many times slower than a plain write.
    bool small = false;
    uint8_t filters = 0;        // 0: the encoder's own choice (Sub); else FilterBit()s
    std::optional<bool> interlace;  // unset: as read
    uint32_t idatLimit = 65535;     // largest IDAT chunk; never below 65535
};

// How a read goes. An ancillary chunk whose CRC does not match is passed over and
// reported in Warnings() (as libpng does by default); a critical one fails the read.
// strict: both fail. maxPixelBytes: the most bytes of pixels this read may hold (rows
// held while reading, an interlaced image de-interlaced, Image's rows); above it the read
// fails with EPNGSizeExceeds naming the limit.
struct ReadOptions { bool strict = false; uint64_t maxPixelBytes = 0; };  // 0: the process's limit

// A chunk a lenient read passed over: its type, where it starts in the file and why
// ("crc error in chunk tEXt at byte 4211"). Every CRC failure's reason reads the same.
struct ReadWarning { std::array<char, 4> chunk; uint64_t offset; std::string what; };  // offset: the chunk's start

// Told of each chunk when the reader is done with it, in file order: its type, its
// length and its data (empty for IDAT chunks, whose data goes to the rows). A chunk a
// lenient read passes over is not told; it is in Warnings().
using ChunkListener = std::function<void(const std::array<char, 4>& type, uint32_t length,
                                         std::span<const uint8_t> data)>;

// Reads a PNG row by row: the constructor reads up to the image data, NextRow gives the
// rows top-down, Finish reads to the end. Only the rows the filters need are held, except
// for an interlaced image, which is de-interlaced into memory as a whole (bounded by the
// pixel store limit, TPNGObject::PixelStoreLimit()).
class ImageReader {
public:
    explicit ImageReader(TStream& stream, ChunkListener listener = {});
    ImageReader(TStream& stream, const ReadOptions& options, ChunkListener listener = {});
    ~ImageReader();
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    const ImageInfo& Info() const;
    const std::vector<uint8_t>& Palette() const;       // PLTE data, empty without one
    const std::vector<uint8_t>& Transparency() const;  // tRNS data, empty without one
    // The other ancillary chunks read so far: those before the image data, and after
    // Finish also those after it.
    const std::vector<Chunk>& Chunks() const;
    // Bytes of one row as stored.
    size_t RowBytes() const;
    // The next row as stored (SampleFormat::AsStored), valid until the next call.
    // Raises the file's fault when the rows cannot be read; EPngError past the last row.
    std::span<const uint8_t> NextRow();
    // Reads (and checks) the rows not yet read and the chunks up to the end.
    void Finish();
    // The chunks passed over so far, in file order (see ReadOptions).
    const std::vector<ReadWarning>& Warnings() const;

private:
    friend class Image;
    int64_t PixelLimit() const;
    // For Image: the chunk order (see stored_rows.h), and the de-interlaced image of an
    // interlaced file once a row was read (empty otherwise), given away.
    const std::vector<int32_t>& Order() const;
    std::shared_ptr<uint8_t> TakeImage();
    // Before the first row: the data of the IDAT chunks is kept as it is read. After
    // Finish: that data, the file's zlib stream as it stands (not checked beyond what
    // the rows needed), or nothing when it grew larger than the rows could need.
    void KeepImageData();
    std::vector<uint8_t> TakeImageData();

    struct State;
    std::unique_ptr<State> state_;
};

struct Frame;

class Image {
public:
    // The whole image in format, with every chunk. Raises as ImageReader does, and
    // EPNGSizeExceeds when the rows would not fit the pixel store limit (or
    // options.maxPixelBytes).
    static Image Read(const std::string& path, SampleFormat f = SampleFormat::Rgba8, const ReadOptions& o = {});
    static Image Read(std::span<const uint8_t> file, SampleFormat f = SampleFormat::Rgba8, const ReadOptions& o = {});
    static Image Read(TStream& stream, SampleFormat format = SampleFormat::Rgba8, const ReadOptions& options = {});

    const ImageInfo& Info() const { return info_; }
    SampleFormat Format() const { return format_; }
    uint32_t Width() const { return info_.width; }
    uint32_t Height() const { return info_.height; }
    size_t RowBytes() const { return rowBytes_; }
    std::span<const uint8_t> Row(uint32_t y) const;  // top-down
    const std::vector<uint8_t>& Palette() const { return palette_; }
    const std::vector<uint8_t>& Transparency() const { return transparency_; }
    const std::vector<Chunk>& Chunks() const { return chunks_; }
    // What a lenient read passed over, in file order (see ReadOptions).
    const std::vector<ReadWarning>& Warnings() const { return warnings_; }

    // Writes the image as read: its colour type, bit depth, palette, tRNS and every
    // chunk in its place, whatever the format it is held in; only what options names is
    // re-chosen. The path is replaced only when the whole file was written.
    void Write(const std::string& path, const WriteOptions& options = {}) const;
    void Write(TStream& stream, const WriteOptions& options = {}) const;

    // ---- Animation (APNG) ------------------------------------------------------
    // An image read from an animated file holds its frames; a broken animation (frames
    // out of sequence, outside the canvas, with missing or bad data) is dropped on
    // reading and the image is the file's default image alone, as a browser shows it.
    bool Animated() const;
    uint32_t Plays() const { return plays_; }  // 0: forever
    // Every frame shown, in order. When the IDAT image is the first frame it is Frames()[0] (its
    // rows are the image's own); otherwise the image itself is only the default shown by viewers
    // that do not animate, and Frames() holds the fdAT frames.
    bool DefaultImageIsFirstFrame() const { return defaultIsFirstFrame_; }
    const std::vector<Frame>& Frames() const { return frames_; }
    // Makes the image an animation of frames (none: a still image again). Every frame has
    // the image's colour type and bit depth, its rectangle on the canvas, a dispose of 0 to
    // 2 and a blend of 0 or 1; its palette and transparency, when it has any, are the
    // image's (PNG has one of each). With defaultImageIsFirstFrame, frames[0] covers the
    // canvas and its rows become the image's own. Raises EPngError naming the first frame
    // that breaks a rule; the image is then unchanged.
    void SetAnimation(std::vector<Frame> frames, uint32_t plays, bool defaultImageIsFirstFrame);

private:
    friend struct AnimationAccess;
    Image() = default;
    static Image ReadFrom(ImageReader& reader, SampleFormat format);
    const uint8_t* StoredRow(uint32_t y) const;

    ImageInfo info_{};
    SampleFormat format_ = SampleFormat::Rgba8;
    size_t rowBytes_ = 0;
    size_t storedRowBytes_ = 0;
    // Memory taken from the system as rows are written: a header that claims more rows
    // than the file holds costs only what was decoded.
    std::shared_ptr<uint8_t> pixels_;
    std::shared_ptr<uint8_t> stored_;  // the rows as stored, when format_ is another
    std::vector<uint8_t> palette_;
    std::vector<uint8_t> transparency_;
    std::vector<Chunk> chunks_;
    std::vector<int32_t> order_;  // the file's chunk order (see image_layout.h)
    // The animation: frames in display order, how often they play, and whether frames_[0]
    // is the IDAT image (sharing its rows).
    std::vector<Frame> frames_;
    uint32_t plays_ = 0;
    bool defaultIsFirstFrame_ = false;
    std::string droppedAnimation_;  // why an animation read was dropped; "" when none was
    // The image data of the file read, its zlib stream as it was: the small save keeps
    // it when it finds nothing smaller. Empty for none.
    std::shared_ptr<const std::vector<uint8_t>> imageData_;
    std::vector<ReadWarning> warnings_;
};

// One frame of an animation: where it lies on the canvas, how long it shows, and what
// becomes of its rectangle before the next frame.
struct FrameControl {
    uint32_t width, height, x, y;
    uint16_t delayNum, delayDen;  // seconds delayNum / delayDen; a denominator of 0 means 100
    uint8_t dispose;              // 0 none, 1 background (clear), 2 previous (as before the frame)
    uint8_t blend;                // 0 source (replaces), 1 over (alpha-composited)
};
struct Frame { FrameControl control; Image image; };   // the frame's own rectangle, in the image's format

// Frames()[i] as a player shows it on the whole canvas, dispose and blend applied (Rgba8 or Rgba16,
// from the samples the image holds). A still image is its own frame 0. Raises EPngError for
// another index or format.
Image ComposeFrame(const Image& animation, size_t i, SampleFormat f = SampleFormat::Rgba8);

}  // namespace pngcodec
