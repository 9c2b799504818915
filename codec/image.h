// A PNG image as its file stores it: every sample at its own depth, the palette, the
// transparency and every other chunk, read into memory (Image), row by row
// (ImageReader) or from bytes as they arrive (PushReader), and written back with only
// the encoding re-chosen; made by a program (Image::Create, Image::FromPixels) and
// written whole, to memory or row by row (ImageWriter).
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

// A tEXt, zTXt or iTXt chunk, decoded. keyword and text are UTF-8 (tEXt and zTXt hold
// Latin-1, converted); language (an RFC 5646 tag) and translatedKeyword come from iTXt.
struct Text {
    std::string keyword, text, language, translatedKeyword;
    bool compressed = false;  // zTXt, or an iTXt with its text deflated
};

// An embedded ICC profile (iCCP), inflated.
struct IccProfile {
    std::string name;  // UTF-8 of 1 to 79 Latin-1 characters (iCCP holds Latin-1)
    std::vector<uint8_t> profile;
};

// Coding-independent code points (cICP, ITU-T H.273): primaries 1 is BT.709, 9 BT.2020,
// 12 Display P3; transfer 13 is sRGB, 16 PQ, 18 HLG; matrix 0 (RGB) in PNG.
struct Cicp {
    uint8_t primaries = 0, transfer = 0, matrix = 0;
    bool fullRange = true;
};

// Content light level (cLLI), in cd/m2: the brightest pixel and the brightest frame
// average; 0 for unknown.
struct ContentLight {
    double maxCll = 0, maxFall = 0;
};

// CIE 1931 x, y of a white point and the red, green and blue primaries (cHRM).
struct Chromaticities {
    double whiteX = 0, whiteY = 0, redX = 0, redY = 0, greenX = 0, greenY = 0, blueX = 0, blueY = 0;
};

// The display a picture was mastered on (mDCV): its primaries and white point (x, y),
// and its luminance range in cd/m2.
struct MasteringDisplay {
    Chromaticities primaries;
    double maxLuminance = 0, minLuminance = 0;
};

// What the colour chunks say. Each value is there only when its chunk is; written, a
// value is rounded to the nearest the chunk can hold (gamma 0.45455 is stored as 45455,
// chromaticities in units of 0.00001, and of 0.00002 in mDCV, luminances in units of
// 0.0001 cd/m2).
struct ColorInfo {
    std::optional<double> gamma;                 // gAMA: 0.45455 for a stored 45455
    std::optional<Chromaticities> chromaticities;  // cHRM
    std::optional<uint8_t> srgbIntent;           // sRGB: 0 perceptual, 1 relative colorimetric,
                                                 // 2 saturation, 3 absolute colorimetric
    std::optional<IccProfile> icc;               // iCCP
    std::optional<Cicp> cicp;                    // cICP
    std::optional<MasteringDisplay> masteringDisplay;  // mDCV
    std::optional<ContentLight> contentLight;    // cLLI
    // sBIT: significant bits of each channel the colour type has (gray; red, green,
    // blue for colour and palette images; then alpha), one byte each.
    std::optional<std::vector<uint8_t>> significantBits;
};

// The text of a tEXt, zTXt or iTXt chunk; none for another chunk. A payload without
// its separators gives what it holds (a keyword alone); a compressed text that does not
// inflate (or would pass 64 MiB) reads as empty; bytes that are not UTF-8 in an iTXt
// read as U+FFFD.
std::optional<Text> TextOf(const Chunk& chunk);
// What the colour chunks among chunks say; the first of each kind counts, and a chunk
// whose data has the wrong size (or an iCCP whose profile does not inflate) says nothing.
ColorInfo ColorOf(std::span<const Chunk> chunks);

// What Write re-chooses; everything else stays as read. A value outside the allowed
// ones is refused (EPngError, naming the field) before anything is written.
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

struct FrameControl;
struct Frame;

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
    // Reads (and checks) the rows not yet read and the chunks up to the end (frames
    // not yet taken are passed over unchecked).
    void Finish();
    // The chunks passed over so far, in file order (see ReadOptions), and where a
    // lenient NextFrame found the animation broken.
    const std::vector<ReadWarning>& Warnings() const;

    // ---- Animation, a frame at a time ------------------------------------------
    // Known once constructed, from the chunks before the image data: the file is
    // animated (it has animation chunks there), the frames its acTL names (0 without
    // one), its plays (0: forever), and whether the image data is the first frame,
    // its control then FirstFrameControl() and its rows those NextRow gives.
    bool Animated() const;
    uint32_t FrameCount() const;
    uint32_t Plays() const;
    bool DefaultImageIsFirstFrame() const;
    const FrameControl& FirstFrameControl() const;
    // After the rows (rows not read are passed over): the next frame stored after the
    // image data, in file order, as Image::Read's Frames() has it in AsStored; nullopt
    // after the last one, after Finish, or for a file that is not animated (whose
    // later animation chunks stay among Chunks()). Only the frame handed out is held,
    // each within the read's pixel limit; the animation chunks it came from are not
    // kept. Every rule Image::Read checks is checked as the frames come, so a fault is
    // found where it stands (a frame is out once the next fcTL or the end is read): a
    // strict read raises as Image::Read does, after the frames before the fault; a
    // lenient one hands out no more frames and says why in Warnings(). Faults of the
    // file itself (a cut file, a critical chunk's CRC) raise either way, as Finish.
    std::optional<Frame> NextFrame();

private:
    friend class Image;
    friend struct AnimationAccess;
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
    // For a whole read's warning of a dropped animation: the first animation chunk kept
    // among Chunks() and where it starts; false when none was.
    bool FirstAnimationChunk(std::array<char, 4>& type, uint64_t& offset) const;

    struct State;
    std::unique_ptr<State> state_;
};

class Image {
public:
    // The whole image in format, with every chunk. Raises as ImageReader does, and
    // EPNGSizeExceeds when the rows would not fit the pixel store limit (or
    // options.maxPixelBytes).
    //
    // Memory: the rows are held once, in format. Only where format loses what Write
    // needs to write the file's own samples back are the rows as stored kept beside
    // them: 16-bit samples read as Rgb8 or Rgba8, alpha dropped by Rgb8 (gray with
    // alpha, RGBA, palette images with tRNS), and palette indices read as any of the
    // three. An interlaced file is de-interlaced as stored first, so its read holds both
    // until the rows are converted. A read from a path streams the file through a
    // buffer of 64 KiB; of the file, only its image data (the zlib stream, which a small
    // write keeps when it finds nothing smaller) is kept beside the rows, and only while
    // it is no larger than the rows could need.
    static Image Read(const std::string& path, SampleFormat f = SampleFormat::Rgba8, const ReadOptions& o = {});
    static Image Read(std::span<const uint8_t> file, SampleFormat f = SampleFormat::Rgba8, const ReadOptions& o = {});
    static Image Read(TStream& stream, SampleFormat format = SampleFormat::Rgba8, const ReadOptions& options = {});

    // A new image of any colour type and bit depth PNG has, its rows AsStored and zero.
    // A palette image needs its palette (SetPalette) before it is written. Raises
    // EPngInvalidIHDR (the reason names the field) for a header PNG does not have, and
    // EPNGSizeExceeds above the pixel store limit.
    static Image Create(const ImageInfo& info);
    // An image of colour type 2 (Rgb8) or 6 (Rgba8, Rgba16) holding a copy of the
    // caller's pixels: height rows of stride bytes (0: rows back to back), Rgba16 in
    // uint16_t in host byte order. The image is held in format. Raises EPngError for
    // another format or pixels too few for the size and stride.
    static Image FromPixels(uint32_t width, uint32_t height, SampleFormat format, std::span<const uint8_t> pixels,
                            size_t stride = 0);

    const ImageInfo& Info() const { return info_; }
    SampleFormat Format() const { return format_; }
    uint32_t Width() const { return info_.width; }
    uint32_t Height() const { return info_.height; }
    size_t RowBytes() const { return rowBytes_; }
    std::span<const uint8_t> Row(uint32_t y) const;  // top-down; empty past the last row
    // Row y to change, in Format(); empty past the last row. Written back in the file's
    // colour type and bit depth: a colour made gray by luminance, samples rounded to the
    // depth, alpha dropped where the type has none, a palette image's pixel to the
    // nearest palette entry (with its tRNS alpha). Copies share their rows until one of
    // them asks for a row to change.
    std::span<uint8_t> MutableRow(uint32_t y);

    const std::vector<uint8_t>& Palette() const { return palette_; }
    const std::vector<uint8_t>& Transparency() const { return transparency_; }
    const std::vector<Chunk>& Chunks() const { return chunks_; }
    // PLTE data, 3 bytes (red, green, blue) an entry: 1 to 2^depth entries for a palette
    // image, up to 256 (a suggested palette) or none for colour images, none for gray.
    // Rows already held in another format are not converted again. Checked on Write;
    // a palette and tRNS as read are written back as the file had them.
    void SetPalette(std::vector<uint8_t> plte);
    // tRNS data as the colour type wants it: an alpha a palette entry (at most one an
    // entry), one 16-bit big-endian gray sample (2 bytes) or red, green and blue samples
    // (6 bytes); none for types with alpha. Empty removes it. Checked on Write.
    void SetTransparency(std::vector<uint8_t> trns);
    // Every other chunk, in file order. A chunk's place says where it is written; one
    // added stays before the image data unless its place says otherwise. Checked on
    // Write: a type of four ASCII letters, ancillary (its first letter lowercase), not
    // one the writer writes itself (IHDR, PLTE, tRNS, IDAT, IEND).
    std::vector<Chunk>& MutableChunks() { return chunks_; }
    // What a lenient read passed over, in file order (see ReadOptions), and a broken
    // animation it dropped: at its first animation chunk, the reason starting
    // "animation dropped at chunk".
    const std::vector<ReadWarning>& Warnings() const { return warnings_; }

    // The tEXt, zTXt and iTXt chunks decoded, in file order (see TextOf).
    std::vector<Text> Texts() const;
    // Adds a text chunk before the image data, after the chunks already there: tEXt for
    // a text that Latin-1 holds with no language or translated keyword, zTXt for such a
    // text compressed, iTXt otherwise. Raises EPngError for a keyword of other than 1 to
    // 79 Latin-1 letters, digits, punctuation and single inner spaces, a text or keyword
    // that is not UTF-8, or a zero byte in the text.
    void AddText(const Text& text);

    // What the colour chunks say (see ColorOf).
    ColorInfo Color() const;
    // Replaces every gAMA, cHRM, sRGB, iCCP, cICP, mDCV, cLLI and sBIT chunk by those
    // color holds, placed before the palette. Raises EPngError for a value that its
    // chunk cannot hold (negative, too large, an ICC name of other than 1 to 79
    // Latin-1 bytes, sBIT of another count than the colour type's channels or outside
    // 1 to the bit depth).
    void SetColor(const ColorInfo& color);

    // Writes the image: its colour type, bit depth, palette, tRNS and every chunk in its
    // place, whatever the format it is held in; only what options names is re-chosen.
    // Everything is checked before the first byte is written (EPngError naming the
    // field). The path is replaced only when the whole file was written.
    void Write(const std::string& path, const WriteOptions& options = {}) const;
    void Write(TStream& stream, const WriteOptions& options = {}) const;
    // The file in memory.
    std::vector<uint8_t> Write(const WriteOptions& options = {}) const;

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
    // Row y as stored: the row held, or the row in format converted (into a buffer of
    // the calling thread's, valid until its next call).
    const uint8_t* StoredRow(uint32_t y) const;

    ImageInfo info_{};
    SampleFormat format_ = SampleFormat::Rgba8;
    size_t rowBytes_ = 0;
    size_t storedRowBytes_ = 0;
    // Memory taken from the system as rows are written: a header that claims more rows
    // than the file holds costs only what was decoded. Shared between copies until one
    // changes a row.
    std::shared_ptr<uint8_t> pixels_;
    // The rows as stored, kept only where format_ loses what Write needs; a row changed
    // through MutableRow is written from pixels_ instead (changed_).
    std::shared_ptr<uint8_t> stored_;
    std::vector<bool> changed_;
    std::vector<uint8_t> palette_;
    std::vector<uint8_t> transparency_;
    std::vector<Chunk> chunks_;
    // tRNS follows this many of the chunks placed before the image data.
    size_t transparencyAfter_ = 0;
    // The animation: frames in display order, how often they play, and whether frames_[0]
    // is the IDAT image (sharing its rows).
    std::vector<Frame> frames_;
    uint32_t plays_ = 0;
    bool defaultIsFirstFrame_ = false;
    std::string droppedAnimation_;  // why an animation read was dropped; "" when none was
    // The image data of the file read, its zlib stream as it was: the small save keeps
    // it when it finds nothing smaller. Empty for none.
    std::shared_ptr<const std::vector<uint8_t>> imageData_;
    // Written back as the file had them, unchecked, until the program sets them.
    bool paletteAsRead_ = false;
    bool transparencyAsRead_ = false;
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

// Writes a PNG row by row, for images that should never be whole in memory: the
// header, palette, transparency, colour, texts and chunks as on Image, then each row as
// stored (SampleFormat::AsStored), top-down. The same image and options give the same
// bytes as Image::Write. Rows of an interlaced image, and of a small write, are held
// until Finish (bounded by the pixel store limit); other rows are filtered and deflated
// as they come. The file is written beside the path under a temporary name and
// replaces it only at Finish; an ImageWriter destroyed before, or one that failed,
// leaves the path as it was.
class ImageWriter {
public:
    // Checks the header and options (EPngInvalidIHDR, EPngError) and creates the
    // temporary file (EFCreateError with the reason).
    ImageWriter(const std::string& path, const ImageInfo& info, const WriteOptions& options = {});
    ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Before the first row, as on Image (EPngError after it).
    void SetPalette(std::vector<uint8_t> plte);
    void SetTransparency(std::vector<uint8_t> trns);
    void SetColor(const ColorInfo& color);
    void AddText(const Text& text);
    void AddChunk(const Chunk& chunk);

    size_t RowBytes() const;
    // The next row as stored, RowBytes() bytes; the first one checks what was set
    // before it as Image::Write does. EPngError past the last row.
    void WriteRow(std::span<const uint8_t> row);
    uint32_t RowsWritten() const;
    // After the last row: writes the rest and replaces the path. EPngError when rows
    // are missing.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads a PNG from bytes as they arrive: ImageReader's own walk, fed instead of pulling.
// Any split of the input, down to single bytes, gives the same header, chunks, rows and
// errors as ImageReader over the whole file: Feed each piece and take the rows NextRow
// has; at the end EndInput, take the rest, and Finish. The walk runs on a thread of its
// own while it waits for bytes, never at the same time as the caller's calls. Rows come
// a block of rows (about 128 KiB) at a time, once the compressed bytes of the whole
// block are in. The bytes fed are copied and let go once read, but for the image data
// and what follows it, which are held until the end as a file could be read again: a
// read through ISA-L that fails is done again through zlib from the first IDAT.
class PushReader {
public:
    explicit PushReader(const ReadOptions& options = {});
    ~PushReader();
    PushReader(const PushReader&) = delete;
    PushReader& operator=(const PushReader&) = delete;

    // More of the file. Raises the file's fault once the walk reaches it (a row or a
    // frame not yet taken holds the walk back); EPngError after EndInput or Finish.
    void Feed(std::span<const uint8_t> bytes);
    // The header and the chunks before the image data are in.
    bool HeaderReady() const;
    const ImageInfo& Info() const;                     // EPNGHeaderNotPresent before HeaderReady
    const std::vector<uint8_t>& Palette() const;
    const std::vector<uint8_t>& Transparency() const;
    // The ancillary chunks read so far (those after the image data once Done).
    const std::vector<Chunk>& Chunks() const;
    size_t RowBytes() const;
    // The next row as stored once its data is in (for an interlaced file, once the
    // last pass is in), top-down; valid until the next call. Nothing yet: nullopt.
    // Raises the file's fault when the rows cannot be read.
    std::optional<std::span<const uint8_t>> NextRow();
    // As on ImageReader, once HeaderReady.
    bool Animated() const;
    uint32_t FrameCount() const;
    uint32_t Plays() const;
    bool DefaultImageIsFirstFrame() const;
    const FrameControl& FirstFrameControl() const;
    // As ImageReader's NextFrame, once the frame's data and the next fcTL (or the end)
    // are in: the rows not yet taken are passed over (an animated file's walk waits
    // after its rows until NextFrame or Finish, holding what is fed); nullopt before
    // the header, while nothing is in yet and after the last frame (Done tells them
    // apart). Raises as NextRow does, and as ImageReader's NextFrame; a lenient read
    // that meets a broken animation just hands out no more frames.
    std::optional<Frame> NextFrame();
    // The end chunk was read.
    bool Done() const;
    // The input has ended: NextRow gives the rows that the bytes that came still make,
    // then raises what the file lacks, as ImageReader's NextRow does on a cut file.
    void EndInput();
    // The input has ended: reads what is left (rows not taken are passed over, as by
    // ImageReader::Finish) and raises unless the file was whole.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pngcodec
