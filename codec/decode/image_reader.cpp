// The row-at-a-time reader: the chunk walk around the image data, and the rows.
#include <algorithm>
#include <cstring>
#include <new>

#include "codec/decode/idat_rows.h"
#include "codec/format/chunk_io.h"
#include "codec/format/layout.h"
#include "codec/format/png_format.h"
#include "codec/format/stored_rows.h"
#include "codec/image.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

constexpr uint32_t MaxPngLength = 0x7FFFFFFFu;  // chunk lengths, widths and heights

bool IsType(const TChunkType& type, const char* text) { return std::memcmp(type.data(), text, 4) == 0; }

bool IsCritical(const TChunkType& type) { return (type[0] & 0x20) == 0 && type[0] != 0; }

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

}  // namespace

struct ImageReader::State {
    State(TStream& s, ChunkListener l) : stream(s), listener(std::move(l)), imageDataListener(listener) {}

    void ReadHeadChunks();
    void ReadHeader(const TChunkType& type, uint32_t length);
    void StartImageData(const TChunkType& type, uint32_t length);
    void ReadTailChunks();
    // length and type of the next chunk; the length checked to be a PNG length.
    void ReadChunkHead(uint32_t& length, TChunkType& type);
    void Keep(const TChunkType& type, std::vector<uint8_t> data, ChunkPlace place);
    void Tell(const TChunkType& type, uint32_t length, const std::vector<uint8_t>& data) const {
        if (listener) listener(TypeChars(type), length, data);
    }

    const uint8_t* FetchRow();
    const uint8_t* NextStoredRow();
    void DecodePasses(uint8_t* image);
    void FinishRows();

    TStream& stream;
    ChunkListener listener;
    ImageDataListener imageDataListener;
    ImageInfo info;
    std::vector<uint8_t> palette, transparency;
    std::vector<Chunk> chunks;
    std::vector<int32_t> order;
    int64_t rowBytes = 0;
    std::unique_ptr<IdatRows> rows;
    uint32_t rowsOut = 0;
    bool rowsFinished = false;
    bool finished = false;
    std::vector<uint8_t> rowCopy;  // a row with its padding bits cleared
    // An interlaced image, de-interlaced whole.
    std::shared_ptr<uint8_t> image;
    bool passesDecoded = false;
    // The data of the IDAT chunks, when asked for before the rows are read.
    std::vector<uint8_t> imageData;
};

void ImageReader::State::ReadChunkHead(uint32_t& length, TChunkType& type) {
    uint8_t head[8];
    if (!ReadExactly(stream, head, 8)) throw EPngUnexpectedEnd(pnglang::EPNGUnexpectedEndText);
    length = ReadBigEndian32(head);
    std::memcpy(type.data(), head + 4, 4);
}

void ImageReader::State::Keep(const TChunkType& type, std::vector<uint8_t> data, ChunkPlace place) {
    order.push_back(static_cast<int32_t>(chunks.size()));
    chunks.push_back({TypeChars(type), std::move(data), place});
}

void ImageReader::State::ReadHeadChunks() {
    uint8_t signature[8];
    if (!ReadExactly(stream, signature, 8) || std::memcmp(signature, PngSignature.data(), 8) != 0)
        throw EPNGInvalidFileHeader(pnglang::EPNGInvalidFileHeaderText);
    for (bool first = true;; first = false) {
        uint32_t length;
        TChunkType type;
        ReadChunkHead(length, type);
        if (first && !IsType(type, "IHDR")) throw EPNGIHDRNotFirst(pnglang::EPNGIHDRNotFirstText);
        // Lengths above 2^31 - 1 are not PNG: data that cannot be read.
        if (length > MaxPngLength) throw EPngInvalidCRC(pnglang::EPngInvalidCRCText);
        if (IsType(type, "IDAT")) {
            StartImageData(type, length);
            return;
        }
        if (IsCritical(type) && !IsType(type, "IHDR") && !IsType(type, "PLTE") && !IsType(type, "IEND"))
            throw EPNGUnknownCriticalChunk(pnglang::EPNGUnknownCriticalChunkText);
        if (first) {
            ReadHeader(type, length);
            continue;
        }
        std::vector<uint8_t> data;
        ReadChunkData(stream, type, static_cast<int32_t>(length), data);
        Tell(type, length, data);
        if (IsType(type, "IEND")) throw EPNGNoImageData(pnglang::EPNGNoImageDataText);
        if (IsType(type, "IHDR")) throw EPngInvalidIHDR(pnglang::EPNGInvalidIHDRText);
        if (IsType(type, "PLTE")) {
            if (data.size() % 3 != 0 || data.size() / 3 > 256)
                throw EPNGInvalidPalette(pnglang::EPNGInvalidPaletteText);
            // Only the first palette counts.
            if (!palette.empty() || data.empty()) continue;
            palette = std::move(data);
            order.push_back(OrderPalette);
            // What stood before it, stood before the palette.
            for (Chunk& chunk : chunks) chunk.place = ChunkPlace::BeforePalette;
        } else if (IsType(type, "tRNS") && transparency.empty() && !data.empty()) {
            if (data.size() > 256) throw EPNGInvalidPalette(pnglang::EPNGInvalidPaletteText);
            transparency = std::move(data);
            order.push_back(OrderTransparency);
        } else {
            Keep(type, std::move(data), ChunkPlace::BeforeImageData);
        }
    }
}

void ImageReader::State::ReadHeader(const TChunkType& type, uint32_t length) {
    std::vector<uint8_t> data;
    ReadChunkData(stream, type, static_cast<int32_t>(length), data);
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
    rowBytes = StoredRowBytes(info, info.width);
    Tell(type, length, data);
}

void ImageReader::State::StartImageData(const TChunkType& type, uint32_t length) {
    order.push_back(OrderImageData);
    const int64_t limit = ProcessPixelStoreLimit();
    // The rows held while reading: a block of a few (an interlaced image is checked
    // again when it is de-interlaced as a whole).
    const int64_t held = 6 * (rowBytes + 1);
    if (rowBytes >= INT32_MAX || held > limit)
        throw EPNGSizeExceeds(pnglang::ImageTooLargeText(info.width, info.height, held, limit));
    rows = std::make_unique<IdatRows>(stream, type, static_cast<int32_t>(length),
                                      static_cast<int32_t>(rowBytes), info.height, FilterDistance(info));
    rows->Observer = &imageDataListener;
    rows->Start(BuildInflateLibrary());
    if (!info.interlaced) rows->BeginPass(static_cast<int32_t>(rowBytes), info.height);
}

const uint8_t* ImageReader::State::FetchRow() {
    const uint8_t* row = rows->NextRow();
    if (row) return row;
    // The input ended before the image did; the chunk walk says how.
    rows->Finish();
    throw EPNGMissingMultipleIDAT(pnglang::EPNGMissingMultipleIDATText);
}

// A failure through ISA-L is retried through zlib from the first row (see IdatRows).
const uint8_t* ImageReader::State::NextStoredRow() {
    try {
        return FetchRow();
    } catch (...) {
        if (!rows->RestartWithZlib()) throw;
    }
    rows->BeginPass(static_cast<int32_t>(rowBytes), info.height);
    for (uint32_t y = 0; y < rowsOut; ++y) FetchRow();
    return FetchRow();
}

void ImageReader::State::DecodePasses(uint8_t* target) {
    auto decode = [&] {
        const int bits = BitsPerPixel(info);
        for (int pass = 0; pass < 7; ++pass) {
            const int64_t length = StoredRowBytes(info, Adam7PassWidth(info.width, pass));
            if (length == 0) continue;  // no column of this pass in the image
            rows->BeginPass(static_cast<int32_t>(length), Adam7PassHeight(info.height, pass));
            for (int64_t y = Adam7RowStart[pass]; y < info.height; y += Adam7RowStep[pass]) {
                const uint8_t* row = FetchRow();
                if (target) ScatterAdam7Row(row, pass, info.width, bits, target + y * rowBytes);
            }
        }
        rows->Finish();
    };
    try {
        decode();
    } catch (...) {
        if (!rows->RestartWithZlib()) throw;
        decode();
    }
    passesDecoded = true;
    rowsFinished = true;
}

void ImageReader::State::FinishRows() {
    if (rowsFinished) return;
    if (info.interlaced) {
        if (!passesDecoded) DecodePasses(nullptr);
        return;
    }
    while (rowsOut < info.height) {
        NextStoredRow();
        ++rowsOut;
    }
    try {
        rows->Finish();
    } catch (...) {
        if (!rows->RestartWithZlib()) throw;
        rows->BeginPass(static_cast<int32_t>(rowBytes), info.height);
        for (uint32_t y = 0; y < rowsOut; ++y) FetchRow();
        rows->Finish();
    }
    rowsFinished = true;
}

void ImageReader::State::ReadTailChunks() {
    bool imageDataRun = true;
    for (;;) {
        uint32_t length;
        TChunkType type;
        ReadChunkHead(length, type);
        if (length > MaxPngLength) throw EPngInvalidCRC(pnglang::EPngInvalidCRCText);
        if (IsType(type, "IDAT")) {
            // Image data after the image is complete is passed over unchecked, read
            // rather than sought past, so that a pipe works too. Right after the
            // chunks the rows came from it may still hold the end of the stream.
            Tell(type, length, {});
            uint8_t skipped[4096];
            for (int64_t left = int64_t{length} + 4; left > 0;) {
                const int64_t got = stream.Read(skipped, std::min<int64_t>(left, sizeof skipped));
                if (got <= 0) break;
                if (imageDataRun) rows->Keep(skipped, std::min<int64_t>(got, left - 4));
                left -= got;
            }
            continue;
        }
        imageDataRun = false;
        if (IsCritical(type) && !IsType(type, "IHDR") && !IsType(type, "PLTE") && !IsType(type, "IEND"))
            throw EPNGUnknownCriticalChunk(pnglang::EPNGUnknownCriticalChunkText);
        std::vector<uint8_t> data;
        ReadChunkData(stream, type, static_cast<int32_t>(length), data);
        Tell(type, length, data);
        if (IsType(type, "IEND")) return;
        // A header or palette after the image data changes nothing.
        if (IsType(type, "IHDR") || IsType(type, "PLTE")) continue;
        Keep(type, std::move(data), ChunkPlace::AfterImageData);
    }
}

// ---------------------------------------------------------------------------------

namespace {
// Allocation failures become the codec's out-of-resources error.
template <class F>
auto OutOfMemoryAsError(F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        throw EPNGOutMemory(pnglang::EPNGOutMemoryText);
    }
}
}  // namespace

ImageReader::ImageReader(TStream& stream, ChunkListener listener)
    : state_(std::make_unique<State>(stream, std::move(listener))) {
    OutOfMemoryAsError([this] { state_->ReadHeadChunks(); });
}

ImageReader::~ImageReader() = default;

const ImageInfo& ImageReader::Info() const { return state_->info; }
const std::vector<uint8_t>& ImageReader::Palette() const { return state_->palette; }
const std::vector<uint8_t>& ImageReader::Transparency() const { return state_->transparency; }
const std::vector<Chunk>& ImageReader::Chunks() const { return state_->chunks; }
size_t ImageReader::RowBytes() const { return static_cast<size_t>(state_->rowBytes); }

const std::vector<int32_t>& ImageReader::Order() const { return state_->order; }

void ImageReader::KeepImageData() {
    State& s = *state_;
    if (s.rowsOut > 0 || s.passesDecoded) return;
    s.rows->Capture = &s.imageData;
    // A stream larger than the rows it holds is never worth keeping.
    const int64_t filtered = int64_t{s.info.height} * (s.rowBytes + 15);
    s.rows->CaptureLimit = static_cast<uint64_t>(filtered) + 65536;
}

std::vector<uint8_t> ImageReader::TakeImageData() {
    State& s = *state_;
    if (!s.finished || !s.rows->Capture) return {};
    s.rows->Capture = nullptr;
    return std::move(s.imageData);
}
std::shared_ptr<uint8_t> ImageReader::TakeImage() { return std::move(state_->image); }

std::span<const uint8_t> ImageReader::NextRow() {
    State& s = *state_;
    if (s.rowsOut >= s.info.height) throw EPngError(pnglang::EPNGNoMoreRowsText);
    return OutOfMemoryAsError([&s] {
        const uint8_t* row;
        if (s.info.interlaced) {
            if (!s.passesDecoded) {
                const int64_t bytes = s.rowBytes * s.info.height, limit = ProcessPixelStoreLimit();
                if (bytes > limit)
                    throw EPNGSizeExceeds(pnglang::ImageTooLargeText(s.info.width, s.info.height, bytes, limit));
                s.image = AllocateRows(s.rowBytes * s.info.height, true);
                s.DecodePasses(s.image.get());
            }
            row = s.image.get() + int64_t{s.rowsOut} * s.rowBytes;
        } else {
            row = s.NextStoredRow();
            // Bits past the last pixel read as zero, as in a de-interlaced row; the
            // row itself is the next one's prior and stays as it is.
            const int64_t usedBits = int64_t{s.info.width} * BitsPerPixel(s.info);
            if (usedBits % 8 != 0) {
                s.rowCopy.assign(row, row + s.rowBytes);
                s.rowCopy.back() &= static_cast<uint8_t>(0xFF00u >> (usedBits % 8));
                row = s.rowCopy.data();
            }
        }
        ++s.rowsOut;
        return std::span<const uint8_t>(row, static_cast<size_t>(s.rowBytes));
    });
}

void ImageReader::Finish() {
    State& s = *state_;
    if (s.finished) return;
    OutOfMemoryAsError([&s] {
        s.FinishRows();
        s.ReadTailChunks();
    });
    s.finished = true;
}

}  // namespace pngcodec
