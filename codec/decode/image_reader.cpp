// The row-at-a-time reader: the chunk walk with the library's rules around the image
// data, and the rows.
#include <algorithm>
#include <new>

#include "codec/decode/apng_read.h"
#include "codec/decode/stored_image_rows.h"
#include "codec/format/chunk_walk.h"
#include "codec/format/layout.h"
#include "codec/format/png_format.h"
#include "codec/format/stored_rows.h"
#include "codec/image.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

constexpr uint32_t MaxPngLength = 0x7FFFFFFFu;  // widths and heights

std::array<char, 4> TypeChars(const TChunkType& type) {
    return {static_cast<char>(type[0]), static_cast<char>(type[1]), static_cast<char>(type[2]),
            static_cast<char>(type[3])};
}

// Tells the listener of the IDAT chunks the rows have read.
class ImageDataListener : public TChunkLoadObserver {
public:
    explicit ImageDataListener(const ChunkListener& listener) : listener_(listener) {}
    void ChunkLoaded(const TChunkType& type, uint32_t length, const TChunk*) override {
        if (listener_) listener_(TypeChars(type), length, {});
    }

private:
    const ChunkListener& listener_;
};

const ChunkRules& LibraryRules(const ReadOptions& options) {
    return options.strict ? ChunkRules::StrictLibrary : ChunkRules::Library;
}

}  // namespace

struct ImageReader::State {
    State(TStream& stream, const ReadOptions& o, ChunkListener l)
        : walk(stream, LibraryRules(o)), options(o), limit(PixelByteLimit(o)), listener(std::move(l)),
          imageDataListener(listener) {
        walk.ImageDataObserver = &imageDataListener;
    }

    void ReadHeadChunks();
    void ReadHeader();
    void FinishRows() {
        if (rowsFinished) return;
        rows->Finish();
        rowsFinished = true;
    }
    // The next chunk after the image data; false once the end chunk was read. With
    // frames taken, the animation chunks go to the gatherer while it gathers, and are
    // passed over after it.
    bool ReadTailChunk();
    void ReadTailChunks() {
        while (ReadTailChunk()) {}
    }
    // What the chunks before the image data say of an animation.
    void ReadAnimationHead();
    std::optional<Frame> NextFrame();
    std::optional<Frame> TakeFrame();
    // A lenient read's end of the frames: why, where the walk stands.
    void StopFrames(const std::string& why);
    // The data of the chunk in hand; false when the walk passed it over.
    bool ReadBody(std::vector<uint8_t>& data) {
        if (!walk.ReadBody(data)) return false;
        Tell(data);
        return true;
    }
    void Keep(std::vector<uint8_t> data, ChunkPlace place) {
        order.push_back(static_cast<int32_t>(chunks.size()));
        chunks.push_back({TypeChars(walk.Current().Type), std::move(data), place});
        if (!firstAnimationChunk && IsAnimationChunk(chunks.back().type))
            firstAnimationChunk = ReadWarning{chunks.back().type, static_cast<uint64_t>(walk.Current().Offset), {}};
    }
    void Tell(const std::vector<uint8_t>& data) const {
        if (listener) listener(TypeChars(walk.Current().Type), walk.Current().Length, data);
    }

    ChunkWalk walk;
    ReadOptions options;
    int64_t limit;
    ChunkListener listener;
    ImageDataListener imageDataListener;
    ImageInfo info;
    std::vector<uint8_t> palette, transparency;
    std::vector<Chunk> chunks;
    std::vector<int32_t> order;
    std::unique_ptr<StoredImageRows> rows;
    bool finished = false;
    std::vector<uint8_t> rowCopy;  // a row with its padding bits cleared
    // The data of the IDAT chunks, when asked for before the rows are read.
    std::vector<uint8_t> imageData;
    bool rowsFinished = false;
    bool tailEnded = false;
    bool imageDataRun = true;  // the tail has met nothing but image data yet

    // The animation as the chunks before the image data tell it.
    bool animated = false;
    uint32_t frameCount = 0, plays = 0;
    bool defaultIsFirst = false;
    FrameControl firstControl{};
    // Frames taken one at a time: the gatherer while frames are handed out.
    bool framesStarted = false, framesEnded = false;
    std::unique_ptr<FrameGatherer> gatherer;
    std::vector<ReadWarning> warnings;     // where the frames stopped
    std::vector<ReadWarning> allWarnings;  // the walk's and those, as Warnings() gives them
    std::optional<ReadWarning> firstAnimationChunk;  // its type and start, among chunks
};

void ImageReader::State::ReadHeadChunks() {
    walk.ReadSignature();
    for (;;) {
        const ChunkHead& head = walk.NextChunk();
        switch (head.Action) {
            case ChunkAction::Header:
                ReadHeader();
                continue;
            case ChunkAction::ImageData:
                order.push_back(OrderImageData);
                rows = std::make_unique<StoredImageRows>(walk, info, BuildInflateLibrary(), limit);
                return;
            case ChunkAction::Skip:
                Tell({});
                walk.SkipBody();
                continue;
            case ChunkAction::Unknown:
            case ChunkAction::NotFirst:
                walk.Refuse();
            default:
                break;
        }
        std::vector<uint8_t> data;
        if (!ReadBody(data)) continue;
        if (head.Action == ChunkAction::End) walk.Finish();  // no image data
        if (head.Action == ChunkAction::BadHeader) walk.Refuse();
        if (head.Action == ChunkAction::Drop) continue;
        if (head.Kind == ChunkKind::Palette) {
            if (data.size() % 3 != 0 || data.size() / 3 > 256)
                throw EPNGInvalidPalette(pnglang::EPNGInvalidPaletteText);
            // Only the first palette counts.
            if (!palette.empty() || data.empty()) continue;
            palette = std::move(data);
            order.push_back(OrderPalette);
            // What stood before it, stood before the palette.
            for (Chunk& chunk : chunks) chunk.place = ChunkPlace::BeforePalette;
        } else if (head.IsType("tRNS") && transparency.empty() && !data.empty()) {
            if (data.size() > 256) throw EPNGInvalidPalette(pnglang::EPNGInvalidPaletteText);
            transparency = std::move(data);
            order.push_back(OrderTransparency);
        } else {
            Keep(std::move(data), ChunkPlace::BeforeImageData);
        }
    }
}

void ImageReader::State::ReadHeader() {
    std::vector<uint8_t> data;
    walk.ReadBody(data);  // a header's CRC that does not match always fails
    if (data.size() < 13) throw EPngInvalidIHDR(pnglang::EPNGInvalidIHDRText);
    const uint8_t* p = data.data();
    info.width = ReadBigEndian32(p);
    info.height = ReadBigEndian32(p + 4);
    info.bitDepth = p[8];
    info.colorType = p[9];
    info.interlaced = p[12] == 1;
    if (info.width > MaxPngLength || info.height > MaxPngLength)
        throw EPNGSizeExceeds(pnglang::ImageBeyondPngText(info.width, info.height));
    if (p[10] != 0) throw EPNGUnknownCompression(pnglang::EPNGUnknownCompressionText);
    if (p[12] > 1) throw EPNGUnknownInterlace(pnglang::EPNGUnknownInterlaceText);
    if (!IsSupportedFormat(info.colorType, info.bitDepth) || info.width == 0 || info.height == 0)
        throw EPngInvalidIHDR(pnglang::EPNGInvalidIHDRText);
    Tell(data);
}

bool ImageReader::State::ReadTailChunk() {
    const ChunkHead& head = walk.NextChunk();
    if (head.Action == ChunkAction::Skip) {
        // Image data after the image is complete is passed over unchecked. Right after
        // the chunks the rows came from it may still hold the end of the stream, which
        // a kept stream takes.
        Tell({});
        if (imageDataRun && head.Kind == ChunkKind::ImageData && rows->Capturing())
            walk.SkipBody([this](const uint8_t* bytes, int64_t count) { rows->Keep(bytes, count); });
        else
            walk.SkipBody();
        return true;
    }
    imageDataRun = false;
    if (head.Action == ChunkAction::Unknown) walk.Refuse();
    std::vector<uint8_t> data;
    if (!ReadBody(data)) return true;
    if (head.Action == ChunkAction::End) {
        tailEnded = true;
        return false;
    }
    if (head.Action == ChunkAction::Drop) return true;
    const std::array<char, 4> type = TypeChars(head.Type);
    if (framesStarted && IsAnimationChunk(type)) {
        if (gatherer) gatherer->Take({type, std::move(data), ChunkPlace::AfterImageData});
        return true;
    }
    Keep(std::move(data), ChunkPlace::AfterImageData);
    return true;
}

void ImageReader::State::ReadAnimationHead() {
    for (const Chunk& chunk : chunks) {
        if (!IsAnimationChunk(chunk.type)) continue;
        animated = true;
        if (IsChunkType(chunk.type, "acTL") && chunk.data.size() == ActlBytes && frameCount == 0) {
            frameCount = ReadBigEndian32(chunk.data.data());
            plays = ReadBigEndian32(chunk.data.data() + 4);
        }
        FrameHeader header;
        if (IsChunkType(chunk.type, "fcTL") && !defaultIsFirst && ParseFrameControl(chunk.data, header)) {
            defaultIsFirst = true;
            firstControl = header.control;
        }
    }
}

void ImageReader::State::StopFrames(const std::string& why) {
    if (options.strict) throw EPngError(pnglang::EPNGBrokenAnimationText + why);
    const ChunkHead& at = walk.Current();
    warnings.push_back({TypeChars(at.Type), static_cast<uint64_t>(at.Offset),
                        pnglang::AnimationStoppedReason(at.Type.data(), at.Offset, why)});
    framesEnded = true;
    gatherer.reset();
}

// The front frame, complete: checked and decoded.
std::optional<Frame> ImageReader::State::TakeFrame() {
    PendingFrame frame = std::move(gatherer->frames.front());
    gatherer->frames.pop_front();
    const size_t k = gatherer->Begun() - gatherer->frames.size() - 1;
    gatherer->CheckFrame(frame, k);
    const FrameControl& c = frame.header.control;
    try {
        return Frame{c, DecodeFrame(info, SampleFormat::AsStored, palette, transparency, c, frame.stream, options)};
    } catch (Exception& error) {
        if (options.strict) {
            error.SetReason("in frame " + std::to_string(k) + " of the animation");
            throw;
        }
        throw BrokenAnimation{"frame " + std::to_string(k) + ": " + error.Message()};
    }
}

std::optional<Frame> ImageReader::State::NextFrame() {
    if (framesEnded) return std::nullopt;
    try {
        if (!framesStarted) {
            // A file not animated keeps whatever animation chunks follow among its chunks.
            if (!animated) {
                framesEnded = true;
                return std::nullopt;
            }
            framesStarted = true;
            FinishRows();
            gatherer = std::make_unique<FrameGatherer>(info);
            for (const Chunk& chunk : chunks)
                if (IsAnimationChunk(chunk.type)) gatherer->Take(chunk);
            // The image data's own frame: its rows were the image's.
            if (!gatherer->frames.empty() && gatherer->frames.front().isImageData) {
                gatherer->CheckFrame(gatherer->frames.front(), 0);
                gatherer->frames.pop_front();
            }
        }
        for (;;) {
            // A frame is complete once the next has begun, or at the end.
            if (gatherer->frames.size() >= 2) return TakeFrame();
            if (tailEnded) {
                gatherer->CheckEnd();
                if (!gatherer->frames.empty()) return TakeFrame();
                framesEnded = true;
                gatherer.reset();
                return std::nullopt;
            }
            ReadTailChunk();
        }
    } catch (const BrokenAnimation& broken) {
        StopFrames(broken.why);
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------

ImageReader::ImageReader(TStream& stream, ChunkListener listener) : ImageReader(stream, ReadOptions{}, std::move(listener)) {}

ImageReader::ImageReader(TStream& stream, const ReadOptions& options, ChunkListener listener)
    : state_(std::make_unique<State>(stream, options, std::move(listener))) {
    OutOfMemoryAsError([this] {
        state_->ReadHeadChunks();
        state_->ReadAnimationHead();
    });
}

ImageReader::~ImageReader() = default;

const ImageInfo& ImageReader::Info() const { return state_->info; }
const std::vector<uint8_t>& ImageReader::Palette() const { return state_->palette; }
const std::vector<uint8_t>& ImageReader::Transparency() const { return state_->transparency; }
const std::vector<Chunk>& ImageReader::Chunks() const { return state_->chunks; }

bool ImageReader::FirstAnimationChunk(std::array<char, 4>& type, uint64_t& offset) const {
    if (!state_->firstAnimationChunk) return false;
    type = state_->firstAnimationChunk->chunk;
    offset = state_->firstAnimationChunk->offset;
    return true;
}
const std::vector<ReadWarning>& ImageReader::Warnings() const {
    State& s = *state_;
    if (s.warnings.empty()) return s.walk.Warnings();
    // The walk's warnings and where the frames stopped, in file order.
    s.allWarnings = s.walk.Warnings();
    s.allWarnings.insert(s.allWarnings.end(), s.warnings.begin(), s.warnings.end());
    std::stable_sort(s.allWarnings.begin(), s.allWarnings.end(),
                     [](const ReadWarning& a, const ReadWarning& b) { return a.offset < b.offset; });
    return s.allWarnings;
}
size_t ImageReader::RowBytes() const { return static_cast<size_t>(state_->rows->RowBytes()); }

const std::vector<int32_t>& ImageReader::Order() const { return state_->order; }
std::shared_ptr<uint8_t> ImageReader::TakeImage() { return state_->rows->TakeImage(); }

void ImageReader::KeepImageData() {
    State& s = *state_;
    // A stream larger than the rows it holds is never worth keeping.
    const int64_t filtered = int64_t{s.info.height} * (s.rows->RowBytes() + 15);
    s.rows->Capture(&s.imageData, static_cast<uint64_t>(filtered) + 65536);
}

std::vector<uint8_t> ImageReader::TakeImageData() {
    State& s = *state_;
    if (!s.finished || !s.rows->Capturing()) return {};
    s.rows->Capture(nullptr, 0);
    return std::move(s.imageData);
}
int64_t ImageReader::PixelLimit() const { return state_->limit; }

std::span<const uint8_t> ImageReader::NextRow() {
    State& s = *state_;
    if (s.rows->RowsOut() >= s.info.height) throw EPngError(pnglang::EPNGNoMoreRowsText);
    return OutOfMemoryAsError([&s] {
        const uint8_t* row = s.rows->NextRow();
        const int64_t rowBytes = s.rows->RowBytes();
        // Bits past the last pixel read as zero, as in a de-interlaced row; the row
        // itself is the next one's prior and stays as it is.
        const int64_t usedBits = int64_t{s.info.width} * BitsPerPixel(s.info);
        if (!s.info.interlaced && usedBits % 8 != 0) {
            s.rowCopy.assign(row, row + rowBytes);
            s.rowCopy.back() &= static_cast<uint8_t>(0xFF00u >> (usedBits % 8));
            row = s.rowCopy.data();
        }
        return std::span<const uint8_t>(row, static_cast<size_t>(rowBytes));
    });
}

void ImageReader::Finish() {
    State& s = *state_;
    if (s.finished) return;
    OutOfMemoryAsError([&s] {
        s.FinishRows();
        // Frames not taken are passed over; a reader that never took one keeps the
        // animation chunks among the chunks, as Image::Read wants them.
        s.framesEnded = true;
        s.gatherer.reset();
        if (!s.tailEnded) s.ReadTailChunks();
    });
    s.finished = true;
}

bool ImageReader::Animated() const { return state_->animated; }
uint32_t ImageReader::FrameCount() const { return state_->frameCount; }
uint32_t ImageReader::Plays() const { return state_->plays; }
bool ImageReader::DefaultImageIsFirstFrame() const { return state_->defaultIsFirst; }
const FrameControl& ImageReader::FirstFrameControl() const { return state_->firstControl; }

std::optional<Frame> ImageReader::NextFrame() {
    return OutOfMemoryAsError([this] { return state_->NextFrame(); });
}

}  // namespace pngcodec
