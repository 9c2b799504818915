// Image data decoding: inflate the IDAT chunks straight from the stream, reverse the
// row filters and hand each row to the row decoder of the image's format.
#include <algorithm>
#include <cstring>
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

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool ReadExactly(TStream& stream, uint8_t* bytes, int64_t count) {
    return stream.Read(bytes, count) == count;
}

// ---------------------------------------------------------------------------------
// One read of the image data: from the first IDAT chunk's data to the CRC of the chunk
// in which the image ends. Owns the inflate state and the two row buffers for exactly
// that long, also when an exception leaves.

class ImageDataReader {
public:
    ImageDataReader(TPNGObject& owner, TStream& stream) : owner_(owner), stream_(stream) {}
    void Run(const TChunkType& type, int32_t size);

private:
    int32_t ReadImageBytes(uint8_t* buffer, int32_t count);
    void EnterNextChunk();
    void ReadRestOfChunk();
    void CheckStoredCrc();
    void UnfilterRow();
    void DecodeNonInterlaced();
    void DecodeAdam7();

    uint8_t* StoreRow(int64_t y) const {
        return header_->PixelBits + int64_t{header_->RowStride} * (int64_t{height_} - 1 - y);
    }
    uint8_t* AlphaRow(int64_t y) const {
        return header_->AlphaPlane ? header_->AlphaPlane + int64_t{width_} * y : nullptr;
    }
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

    std::unique_ptr<uint8_t[]> rowMemory_;
    uint8_t* rowBuffers_[2] = {nullptr, nullptr};  // filter byte + RowLength bytes each
    int activeRow_ = 1;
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

    // Zero-filled, so the first row sees an all-zero previous row in buffer 0.
    const size_t rowBytes = static_cast<size_t>(rowLength_) + 1;
    rowMemory_.reset(new uint8_t[2 * rowBytes]());
    rowBuffers_[0] = rowMemory_.get();
    rowBuffers_[1] = rowMemory_.get() + rowBytes;
    activeRow_ = 1;

    if (owner_.InterlaceSetting == 0) DecodeNonInterlaced();
    else if (owner_.InterlaceSetting == 1) DecodeAdam7();

    ReadRestOfChunk();
    CheckStoredCrc();
}

// Fills buffer with count inflated bytes, crossing into following IDAT chunks; fewer
// only when the stream ends.
int32_t ImageDataReader::ReadImageBytes(uint8_t* buffer, int32_t count) {
    z_stream& z = zlib_.ZState;
    z.next_out = buffer;
    z.avail_out = static_cast<uInt>(count);
    while (z.avail_out > 0) {
        if (z.avail_in == 0) {
            // An empty chunk, or one used up: on to the next. Input is never read
            // across a chunk's end, so its CRC is complete here.
            if (chunkLeft_ == 0) {
                EnterNextChunk();
                continue;
            }
            const int64_t want = std::min<int64_t>(InflateBufferSize, chunkLeft_);
            const int64_t got = stream_.Read(zlib_.WorkBuffer, want);
            if (got <= 0) break;
            chunkLeft_ -= got;
            crc_ = UpdateCrc(crc_, zlib_.WorkBuffer, got);
            z.next_in = zlib_.WorkBuffer;
            z.avail_in = static_cast<uInt>(got);
        }
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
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
}

void ImageDataReader::UnfilterRow() {
    uint8_t* row = rowBuffers_[activeRow_];
    const uint8_t filter = row[0];
    // Unknown filter types leave the row as it is.
    if (filter > 4) return;
    kernels_->ByType[filter](row + 1, rowBuffers_[1 - activeRow_] + 1, rowLength_);
}

void ImageDataReader::DecodeNonInterlaced() {
    const RowDecoder decode = decoders_->Full;
    for (uint32_t y = 0; y < height_; ++y) {
        uint8_t* row = rowBuffers_[activeRow_];
        // A short row (the stream ended) is still decoded; its tail keeps old bytes.
        if (ReadImageBytes(row, rowLength_ + 1) == 0) return;
        UnfilterRow();
        decode(context_, row + 1, StoreRow(y), AlphaRow(y));
        activeRow_ = 1 - activeRow_;
    }
}

void ImageDataReader::DecodeAdam7() {
    const Adam7RowDecoder decode = decoders_->Adam7;
    for (int pass = 0; pass < 7; ++pass) {
        const int64_t step = Adam7ColumnStep[pass];
        const int64_t passWidth = (int64_t{width_} - Adam7ColumnStart[pass] + step - 1) / step;
        rowLength_ = PackedRowBytes(static_cast<int32_t>(std::max<int64_t>(passWidth, 0)),
                                    header_->ColorType, header_->BitDepth);
        std::memset(rowBuffers_[1 - activeRow_], 0, static_cast<size_t>(rowLength_) + 1);
        if (rowLength_ == 0) continue;  // no column of this pass in the image
        for (int64_t y = Adam7RowStart[pass]; y < height_; y += Adam7RowStep[pass]) {
            uint8_t* row = rowBuffers_[activeRow_];
            if (ReadImageBytes(row, rowLength_ + 1) == 0) break;
            UnfilterRow();
            decode(context_, pass, row + 1, StoreRow(y), AlphaRow(y));
            activeRow_ = 1 - activeRow_;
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
