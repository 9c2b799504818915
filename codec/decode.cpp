// Image data decoding: inflate the IDAT chunks straight from the stream, reverse the
// row filters and hand each row to the row decoder of the image's format.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "codec/pngzlib.h"
#include "codec/row_decoders.h"

namespace {

// Branch-free: the picks become conditional moves.
inline int Paeth(int a, int b, int c) {
    // pa, pb, pc are |p - a|, |p - b|, |p - c| for p = a + b - c.
    int pa = b - c, pb = a - c, pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    // Ties go to left, then above.
    const int bc = pb <= pc ? b : c;
    return pa <= pb && pa <= pc ? a : bc;
}

}  // namespace

uint8_t PaethPredictor(uint8_t left, uint8_t above, uint8_t upperLeft) {
    return static_cast<uint8_t>(Paeth(left, above, upperLeft));
}

namespace {

// ---------------------------------------------------------------------------------
// Filter kernels, one set per filter distance. row and prior point past the filter
// byte; prior is the previous unfiltered row of the same pass (zeros for the first).
// For D >= 3, n is a whole number of pixels.

using UnfilterKernel = void (*)(uint8_t* row, const uint8_t* prior, int32_t n);

void UnfilterNone(uint8_t*, const uint8_t*, int32_t) {}

void UnfilterUp(uint8_t* row, const uint8_t* prior, int32_t n) {
    for (int32_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
}

// Byte-wise kernels: for one- and two-byte distances, and where there is no SSE2.
template <int D>
void UnfilterSub(uint8_t* row, const uint8_t*, int32_t n) {
    for (int32_t i = D; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - D]);
}

template <int D>
void UnfilterAverage(uint8_t* row, const uint8_t* prior, int32_t n) {
    const int32_t head = std::min<int32_t>(D, n);
    for (int32_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
    // The sum is taken in 9 bits before halving.
    for (int32_t i = head; i < n; ++i)
        row[i] = static_cast<uint8_t>(row[i] + ((prior[i] + row[i - D]) >> 1));
}

template <int D>
void UnfilterPaeth(uint8_t* row, const uint8_t* prior, int32_t n) {
    // With left and upper left 0 the predictor is the above byte.
    const int32_t head = std::min<int32_t>(D, n);
    for (int32_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
    for (int32_t i = head; i < n; ++i)
        row[i] = static_cast<uint8_t>(row[i] + Paeth(row[i - D], prior[i], prior[i - D]));
}

#if defined(__SSE2__) && defined(__x86_64__)
// Pixel-at-a-time kernels for pixels of 3 to 8 bytes: the left pixel stays in a
// register, so the chain from pixel to pixel is a few instructions long. Loads and
// stores take exactly D bytes, never a byte of the next pixel or past the row.
// The pixel is put together in a general register: going through memory in pieces
// would stall the vector load that reads them back.
template <int D>
__m128i LoadPixel(const uint8_t* p) {
    uint64_t v = 0;
    if constexpr (D == 3 || D == 6) {
        uint32_t head = 0;
        uint16_t tail = 0;
        std::memcpy(&head, p, D - 2);
        std::memcpy(&tail, p + D - 2, 2);
        v = head | uint64_t{tail} << (8 * (D - 2));
    } else {
        std::memcpy(&v, p, D);
    }
    return _mm_cvtsi64_si128(static_cast<long long>(v));
}

template <int D>
void StorePixel(uint8_t* p, __m128i v) {
    const uint64_t x = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    std::memcpy(p, &x, D);
}

template <int D>
void UnfilterSubPixels(uint8_t* row, const uint8_t*, int32_t n) {
    __m128i a = _mm_setzero_si128();
    for (int32_t i = 0; i <= n - D; i += D) {
        a = _mm_add_epi8(a, LoadPixel<D>(row + i));
        StorePixel<D>(row + i, a);
    }
}

template <int D>
void UnfilterAveragePixels(uint8_t* row, const uint8_t* prior, int32_t n) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (int32_t i = 0; i <= n - D; i += D) {
        const __m128i b = LoadPixel<D>(prior + i);
        // (a + b) >> 1 in 9 bits: the rounded-up mean less the odd bit.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(mean, LoadPixel<D>(row + i));
        StorePixel<D>(row + i, a);
    }
}

template <int D>
void UnfilterPaethPixels(uint8_t* row, const uint8_t* prior, int32_t n) {
    // Samples in 16-bit lanes, where the differences fit.
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i a = zero, c = zero;
    for (int32_t i = 0; i <= n - D; i += D) {
        const __m128i b = _mm_unpacklo_epi8(LoadPixel<D>(prior + i), zero);
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i sum = _mm_add_epi16(bc, ac);
        const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
        const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
        const __m128i pc = _mm_max_epi16(sum, _mm_sub_epi16(zero, sum));
        const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        // Ties go to left, then above.
        const __m128i takeB = _mm_cmpeq_epi16(least, pb);
        const __m128i takeA = _mm_cmpeq_epi16(least, pa);
        __m128i pick = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
        pick = _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, pick));
        a = _mm_and_si128(_mm_add_epi16(pick, _mm_unpacklo_epi8(LoadPixel<D>(row + i), zero)), low);
        StorePixel<D>(row + i, _mm_packus_epi16(a, a));
        c = b;
    }
}

template <int D>
constexpr UnfilterKernel SubFor() { return D >= 3 ? &UnfilterSubPixels<D> : &UnfilterSub<D>; }
template <int D>
constexpr UnfilterKernel AverageFor() { return D >= 3 ? &UnfilterAveragePixels<D> : &UnfilterAverage<D>; }
template <int D>
constexpr UnfilterKernel PaethFor() { return D >= 3 ? &UnfilterPaethPixels<D> : &UnfilterPaeth<D>; }
#else
template <int D>
constexpr UnfilterKernel SubFor() { return &UnfilterSub<D>; }
template <int D>
constexpr UnfilterKernel AverageFor() { return &UnfilterAverage<D>; }
template <int D>
constexpr UnfilterKernel PaethFor() { return &UnfilterPaeth<D>; }
#endif

struct FilterKernels {
    UnfilterKernel ByType[5];  // None, Sub, Up, Average, Paeth
};

template <int D>
constexpr FilterKernels KernelsFor() {
    return {{&UnfilterNone, SubFor<D>(), &UnfilterUp, AverageFor<D>(), PaethFor<D>()}};
}

constexpr FilterKernels Kernels1 = KernelsFor<1>(), Kernels2 = KernelsFor<2>(),
                        Kernels3 = KernelsFor<3>(), Kernels4 = KernelsFor<4>(),
                        Kernels6 = KernelsFor<6>(), Kernels8 = KernelsFor<8>();

// Filter distances of the PNG formats: 1, 2, 3, 4, 6 or 8 bytes.
const FilterKernels* KernelsForDistance(int32_t distance) {
    switch (distance) {
        case 1: return &Kernels1;
        case 2: return &Kernels2;
        case 3: return &Kernels3;
        case 4: return &Kernels4;
        case 6: return &Kernels6;
        case 8: return &Kernels8;
        default: return nullptr;
    }
}

// Inflated bytes a block of rows aims at: big enough that zlib's calls are few, small
// enough to stay in cache while the rows are unfiltered and converted.
constexpr size_t BlockTargetBytes = 128 * 1024;

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool ReadExactly(TStream& stream, uint8_t* bytes, int64_t count) {
    return stream.Read(bytes, count) == count;
}

// ---------------------------------------------------------------------------------
// One read of the image data: from the first IDAT chunk's data to the CRC of the chunk
// in which the image ends. Owns the inflate state and the row block for exactly that
// long, also when an exception leaves.
//
// Rows are inflated a block of many rows at a time: zlib's fast path then runs nearly
// all the time, where one call per row would hand over to its slow path at the end of
// every row. What a broken file leaves is the same as row by row: the rows completed
// before zlib or the chunk walk failed are decoded, then the failure is raised.

class ImageDataReader {
public:
    ImageDataReader(TPNGObject& owner, TStream& stream) : owner_(owner), stream_(stream) {}
    void Run(const TChunkType& type, int32_t size);

private:
    int32_t ReadImageBytes(uint8_t* buffer, int32_t count);
    void EnterNextChunk();
    void ReadRestOfChunk();
    void CheckStoredCrc();
    void BeginPass(int64_t rows);
    uint8_t* NextRow();
    void FillBlock();
    void UnfilterRow(uint8_t* row) const;
    void DecodeNonInterlaced();
    void DecodeAdam7();

    uint8_t* StoreRow(int64_t y) const {
        return header_->PixelBits + int64_t{header_->RowStride} * (int64_t{height_} - 1 - y);
    }
    uint8_t* AlphaRow(int64_t y) const {
        return header_->AlphaPlane ? header_->AlphaPlane + int64_t{width_} * y : nullptr;
    }
    // Row slot i of the block; slots -2 and -1 hold the two rows before slot 0.
    uint8_t* Slot(int64_t i) const { return blockRows_ + i * slotBytes_; }
    template <class E>
    [[noreturn]] void Fail(const char* message) const {
        owner_.RaiseError<E>(message);
    }
    [[noreturn]] void ZlibFailure(int result) const {
        // zlib could not have its memory: that is the codec's out-of-resources error.
        if (result == Z_MEM_ERROR) owner_.RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
        owner_.RaiseError<EPNGZLIBError>(std::string(pnglang::EPNGZLIBErrorText) +
                                         ZlibResultText(result));
    }

    TPNGObject& owner_;
    TStream& stream_;
    TChunkIHDR* header_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    const RowDecoderPair* decoders_ = nullptr;
    const FilterKernels* kernels_ = nullptr;
    RowDecodeContext context_{};

    ZlibStream zlib_{};
    uint32_t crc_ = 0;         // running CRC of the current chunk, not yet complemented
    int64_t chunkLeft_ = 0;    // data bytes of the current chunk not yet taken from the stream
    uint32_t chunkLength_ = 0;

    // The row block: slots of filter byte + RowLength bytes, back to back, so that
    // each row's previous row is the slot before it.
    std::unique_ptr<uint8_t[]> blockMemory_;
    size_t blockBytes_ = 0;
    uint8_t* blockRows_ = nullptr;   // slot 0
    int64_t slotBytes_ = 0;          // RowLength + 1 of the current pass
    int64_t rowsPerBlock_ = 0;
    int64_t rowsLeft_ = 0;           // rows of the pass not yet inflated
    int64_t filled_ = 0;             // rows in the block, the short one included
    int64_t next_ = 0;               // the next of them to hand out
    int64_t shortRow_ = -1;          // the row cut short by the end of the input
    int64_t shortBytes_ = 0;         // bytes of it that arrived
    bool inputEnded_ = false;
    std::exception_ptr failure_;     // raised once the rows before it are decoded
    int32_t rowLength_ = 0;     // of the current pass
    int32_t filterDistance_ = 0;
};

void ImageDataReader::Run(const TChunkType& type, int32_t size) {
    header_ = owner_.Header();
    width_ = header_->Width;
    height_ = header_->Height;
    decoders_ = FindRowDecoder(header_->ColorType, header_->BitDepth);
    const bool needsAlpha = header_->ColorType == 4 || header_->ColorType == 6;
    if (!decoders_ || !header_->PixelBits || (needsAlpha && !header_->AlphaPlane))
        Fail<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);

    if (header_->HasColorTable) BuildGrayColorTable(*header_, owner_.DecodeGammaTable.data());
    crc_ = UpdateCrc(0xFFFFFFFFu, type.data(), 4);
    owner_.RowAndPixelBytes(rowLength_, filterDistance_);
    kernels_ = KernelsForDistance(filterDistance_);
    if (!kernels_ || rowLength_ <= 0 || rowLength_ == INT32_MAX)
        Fail<EPngInvalidIHDR>(pnglang::EPNGInvalidIHDRText);
    const uint8_t* gamma = owner_.DecodeGammaTable.data();
    bool linear = true;
    for (int i = 0; i < 256; ++i) linear &= gamma[i] == i;
    context_ = {gamma, static_cast<int32_t>(width_), rowLength_, header_->RowStride, linear};

    OpenInflateStream(stream_, zlib_);
    ZlibStreamGuard guard(zlib_, ZlibStreamGuard::Kind::Inflate);
    if (zlib_.InitResult != Z_OK) ZlibFailure(zlib_.InitResult);
    chunkLeft_ = std::max<int32_t>(size, 0);
    chunkLength_ = static_cast<uint32_t>(chunkLeft_);

    // Adam7 pass rows are never longer than the full row. At least four rows a block
    // besides the two carried over, so that carrying them costs little; no more than
    // a small image needs.
    const size_t fullSlot = static_cast<size_t>(rowLength_) + 1;
    const size_t wholeImage = (size_t{height_} + 2) * fullSlot;
    blockBytes_ = std::max(std::min(BlockTargetBytes, wholeImage), 6 * fullSlot);
    blockMemory_.reset(new uint8_t[blockBytes_]());

    if (owner_.InterlaceSetting == 0) DecodeNonInterlaced();
    else if (owner_.InterlaceSetting == 1) DecodeAdam7();

    ReadRestOfChunk();
    CheckStoredCrc();
}

// Fills buffer with count inflated bytes, crossing into following IDAT chunks; fewer
// only when the stream ends. Then zlib still gives what it can make of the input it
// already has, so a cut file shows all that arrived, however the rows are read.
int32_t ImageDataReader::ReadImageBytes(uint8_t* buffer, int32_t count) {
    z_stream& z = zlib_.ZState;
    z.next_out = buffer;
    z.avail_out = static_cast<uInt>(count);
    while (z.avail_out > 0) {
        bool inputEnded = false;
        if (z.avail_in == 0) {
            // An empty chunk, or one used up: on to the next. Input is never read
            // across a chunk's end, so its CRC is complete here.
            if (chunkLeft_ == 0) {
                EnterNextChunk();
                continue;
            }
            const int64_t want = std::min<int64_t>(InflateBufferSize, chunkLeft_);
            const int64_t got = stream_.Read(zlib_.WorkBuffer, want);
            if (got > 0) {
                chunkLeft_ -= got;
                crc_ = UpdateCrc(crc_, zlib_.WorkBuffer, got);
                z.next_in = zlib_.WorkBuffer;
                z.avail_in = static_cast<uInt>(got);
            } else {
                inputEnded = true;
            }
        }
        const uInt roomBefore = z.avail_out;
        const int result = inflate(&z, Z_NO_FLUSH);
        if (inputEnded) {
            // The missing data is the failure; whatever zlib says of the cut stream
            // only ends the read.
            if (result != Z_OK || z.avail_out == roomBefore) break;
        } else if (result == Z_STREAM_END) {
            // Whatever follows the zlib stream is not image data.
            z.avail_in = 0;
        } else if (result < 0 || result == Z_NEED_DICT) {
            // zlib would answer "need dictionary" forever without taking input.
            ZlibFailure(result);
        }
    }
    return count - static_cast<int32_t>(z.avail_out);
}

void ImageDataReader::EnterNextChunk() {
    CheckStoredCrc();
    uint8_t head[8];
    if (!ReadExactly(stream_, head, 8) || std::memcmp(head + 4, "IDAT", 4) != 0)
        Fail<EPNGMissingMultipleIDAT>(pnglang::EPNGMissingMultipleIDATText);
    const uint32_t length = BigEndian32(head);
    // Not a PNG length: data that cannot be read, as the chunk loop treats it.
    if (length > 0x7FFFFFFFu) Fail<EPngInvalidCRC>(pnglang::EPngInvalidCRCText);
    crc_ = UpdateCrc(0xFFFFFFFFu, head + 4, 4);
    chunkLeft_ = length;
    chunkLength_ = length;
}

// The image may be complete before the current chunk's data is: take the rest into the
// CRC so that the check reads the chunk's own CRC and the stream stands after it.
void ImageDataReader::ReadRestOfChunk() {
    while (chunkLeft_ > 0) {
        const int64_t want = std::min<int64_t>(InflateBufferSize, chunkLeft_);
        const int64_t got = stream_.Read(zlib_.WorkBuffer, want);
        if (got <= 0) return;  // the CRC read fails next
        chunkLeft_ -= got;
        crc_ = UpdateCrc(crc_, zlib_.WorkBuffer, got);
    }
}

void ImageDataReader::CheckStoredCrc() {
    uint8_t stored[4];
    if (!ReadExactly(stream_, stored, 4) || BigEndian32(stored) != (crc_ ^ 0xFFFFFFFFu))
        Fail<EPngInvalidCRC>(pnglang::EPngInvalidCRCText);
    if (owner_.LoadObserver)
        owner_.LoadObserver->ChunkLoaded(MakeChunkType("IDAT"), chunkLength_, nullptr);
}

// A pass starts with all-zero rows before its first one.
void ImageDataReader::BeginPass(int64_t rows) {
    slotBytes_ = int64_t{rowLength_} + 1;
    rowsPerBlock_ = static_cast<int64_t>(blockBytes_) / slotBytes_ - 2;
    blockRows_ = blockMemory_.get() + 2 * slotBytes_;
    std::memset(Slot(-2), 0, static_cast<size_t>(2 * slotBytes_));
    rowsLeft_ = rows;
    filled_ = next_ = 0;
    shortRow_ = -1;
}

// The next row of the pass, filter byte first, or nullptr when the input has ended.
// A row cut short by the end of the input is still handed out; its missing tail
// holds the row two before it in the pass (zeros for a pass's first two rows), as a
// pair of alternating row buffers would.
uint8_t* ImageDataReader::NextRow() {
    if (next_ == filled_) FillBlock();
    if (next_ == filled_) {
        if (failure_) std::rethrow_exception(failure_);
        return nullptr;
    }
    uint8_t* row = Slot(next_);
    if (next_ == shortRow_)
        std::memcpy(row + shortBytes_, Slot(next_ - 2) + shortBytes_,
                    static_cast<size_t>(slotBytes_ - shortBytes_));
    ++next_;
    return row;
}

void ImageDataReader::FillBlock() {
    if (failure_ || inputEnded_ || rowsLeft_ == 0) return;
    // The last two rows become the two before slot 0. Copied in this order, a block
    // of one row carries its own previous row along first.
    if (filled_ > 0) {
        std::memmove(Slot(-2), Slot(filled_ - 2), static_cast<size_t>(slotBytes_));
        std::memmove(Slot(-1), Slot(filled_ - 1), static_cast<size_t>(slotBytes_));
    }
    const int64_t want = std::min(rowsPerBlock_, rowsLeft_);
    const int32_t request = static_cast<int32_t>(want * slotBytes_);
    int64_t got = 0;
    try {
        got = ReadImageBytes(Slot(0), request);
    } catch (...) {
        failure_ = std::current_exception();
        got = request - static_cast<int64_t>(zlib_.ZState.avail_out);
    }
    // Bytes after a failure never make a row; a short count without one means the
    // input has ended, and every later read would get nothing.
    filled_ = got / slotBytes_;
    if (!failure_ && got < want * slotBytes_) {
        inputEnded_ = true;
        shortBytes_ = got % slotBytes_;
        if (shortBytes_ > 0) shortRow_ = filled_++;
    }
    next_ = 0;
    rowsLeft_ -= filled_;
}

void ImageDataReader::UnfilterRow(uint8_t* row) const {
    const uint8_t filter = row[0];
    // Unknown filter types leave the row as it is.
    if (filter > 4) return;
    kernels_->ByType[filter](row + 1, row - slotBytes_ + 1, rowLength_);
}

void ImageDataReader::DecodeNonInterlaced() {
    const RowDecoder decode = decoders_->Full;
    BeginPass(height_);
    for (uint32_t y = 0; y < height_; ++y) {
        uint8_t* row = NextRow();
        if (!row) return;
        UnfilterRow(row);
        decode(context_, row + 1, StoreRow(y), AlphaRow(y));
    }
}

void ImageDataReader::DecodeAdam7() {
    const Adam7RowDecoder decode = decoders_->Adam7;
    for (int pass = 0; pass < 7; ++pass) {
        const int64_t step = Adam7ColumnStep[pass];
        const int64_t passWidth = (int64_t{width_} - Adam7ColumnStart[pass] + step - 1) / step;
        rowLength_ = PackedRowBytes(static_cast<int32_t>(std::max<int64_t>(passWidth, 0)),
                                    header_->ColorType, header_->BitDepth);
        if (rowLength_ == 0) continue;  // no column of this pass in the image
        const int64_t start = Adam7RowStart[pass], rowStep = Adam7RowStep[pass];
        BeginPass(height_ > start ? (height_ - start + rowStep - 1) / rowStep : 0);
        for (int64_t y = start; y < height_; y += rowStep) {
            uint8_t* row = NextRow();
            if (!row) break;
            UnfilterRow(row);
            decode(context_, pass, row + 1, StoreRow(y), AlphaRow(y));
        }
    }
}

}  // namespace

bool TChunkIDAT::ReadFrom(TStream& stream, const TChunkType& type, int32_t size) {
    // Image data goes straight into the pixel store; the payload stays empty.
    SetPayloadSize(0);
    try {
        ImageDataReader reader(*Owner, stream);
        reader.Run(type, size);
    } catch (const std::bad_alloc&) {
        Owner->RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
    return true;
}
