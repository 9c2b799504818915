// The text and time chunks and the one-shot zlib helpers.
//
// The first input byte picks the chunk type and the compression level; the rest is
// the payload. What must hold: no crash, leak or undefined behaviour; a chunk read
// and written again reads back to the same fields; what DeflateBytes makes,
// InflateBytes turns back into the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/compress/pngzlib.h"
#include "codec/pngimage.h"

using namespace pngcodec;

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps one input from inflating to more than the fuzzer's memory allows.
constexpr int64_t MaxInflated = int64_t{8} << 20;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void AppendBE32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// CRC and stream position after the payload: what the chunk loop hands a chunk.
Bytes ChunkTail(const TChunkType& type, const uint8_t* payload, size_t size, bool goodCrc) {
    uint32_t crc = ~UpdateCrc(UpdateCrc(0xFFFFFFFFu, type.data(), 4), payload,
                              static_cast<int64_t>(size));
    if (!goodCrc) crc ^= 1;
    Bytes out(payload, payload + size);
    AppendBE32(out, crc);
    return out;
}

struct Inflated {
    uint8_t* data = nullptr;
    int32_t size = 0;
    ~Inflated() { std::free(data); }
};

void RoundTripZlib(const uint8_t* data, size_t size, uint8_t level) {
    int32_t n = static_cast<int32_t>(size);
    std::string error;

    // Arbitrary bytes as a zlib stream: may fail, must stay inside its bound.
    Inflated raw;
    if (InflateBytes(data, n, raw.data, raw.size, error, MaxInflated) && raw.size > MaxInflated)
        Fail("InflateBytes passed its output bound");

    // Arbitrary bytes compressed and back.
    Inflated packed, unpacked;
    if (!DeflateBytes(data, n, level, packed.data, packed.size, error)) {
        if (level <= 9) Fail("DeflateBytes failed at a valid level");
        return;
    }
    if (!InflateBytes(packed.data, packed.size, unpacked.data, unpacked.size, error))
        Fail("InflateBytes refused what DeflateBytes made");
    if (unpacked.size != n || (n > 0 && std::memcmp(unpacked.data, data, size) != 0))
        Fail("deflate and inflate do not round-trip");
}

template <class C>
C* ReadChunk(C& chunk, const TChunkType& type, const Bytes& framed,
             int32_t size) {
    TMemoryStream in(framed.data(), framed.size());
    try {
        chunk.ReadFrom(in, type, size);
    } catch (const Exception&) {
        return nullptr;
    }
    return &chunk;
}

// Reads the payload as a chunk of class C, writes it, reads what was written, and
// hands both chunks to same() to compare.
template <class C, class Same>
void RoundTripChunk(const char* typeName, const uint8_t* payload, size_t size, bool goodCrc,
                    uint8_t level, Same same) {
    TPNGObject owner;
    owner.DeflateLevel = level;
    TChunkType type = MakeChunkType(typeName);
    C first(&owner);
    Bytes framed = ChunkTail(type, payload, size, goodCrc);
    if (!ReadChunk(first, type, framed, static_cast<int32_t>(size))) {
        if (goodCrc) Fail("a chunk with a good CRC was refused");
        return;
    }
    TMemoryStream written;
    try {
        if (!first.WriteTo(written)) return;  // a zTXt whose compression failed
    } catch (const Exception&) {
        return;
    }
    const Bytes& out = written.Bytes();
    if (out.size() < 12) Fail("chunk written without framing");
    uint32_t length = (uint32_t{out[0]} << 24) | (uint32_t{out[1]} << 16) |
                      (uint32_t{out[2]} << 8) | out[3];
    if (length != out.size() - 12) Fail("written length does not match the payload");
    if (std::memcmp(out.data() + 4, type.data(), 4) != 0) Fail("written type changed");
    Bytes rest(out.begin() + 8, out.end());
    C second(&owner);
    if (!ReadChunk(second, type, rest, static_cast<int32_t>(length)))
        Fail("a chunk the codec wrote does not read back");
    if (!same(first, second)) Fail("chunk fields changed through write and read");

    C copy(&owner);
    copy.CopyFrom(first);
    if (!same(first, copy)) Fail("CopyFrom does not copy the fields");
}

bool SameText(const TChunktEXt& a, const TChunktEXt& b) {
    return a.Keyword == b.Keyword && a.Text == b.Text;
}

bool SameTime(const TChunktIME& a, const TChunktIME& b) {
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
           a.Minute == b.Minute && a.Second == b.Second;
}

// The chunk inside a whole image, through the load and save loops.
void ThroughImage(const char* typeName, const uint8_t* payload, size_t size) {
    static const uint8_t ihdr[13] = {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0};
    static const uint8_t idat[] = {0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01};
    auto chunk = [](Bytes& out, const char* name, const uint8_t* p, size_t n) {
        AppendBE32(out, static_cast<uint32_t>(n));
        Bytes tail = ChunkTail(MakeChunkType(name), p, n, true);
        out.insert(out.end(), name, name + 4);
        out.insert(out.end(), tail.begin(), tail.end());
    };
    Bytes png(PngSignature.begin(), PngSignature.end());
    chunk(png, "IHDR", ihdr, sizeof ihdr);
    chunk(png, typeName, payload, size);
    chunk(png, "IDAT", idat, sizeof idat);
    chunk(png, "IEND", nullptr, 0);

    TPNGObject image;
    TMemoryStream in(png.data(), png.size());
    try {
        image.LoadFromStream(in);
    } catch (const Exception&) {
        return;
    }
    TMemoryStream out;
    try {
        image.SaveToStream(out);
    } catch (const Exception&) {
        return;
    }
    TPNGObject again;
    TMemoryStream back(out.Bytes().data(), out.Bytes().size());
    try {
        again.LoadFromStream(back);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fail("an image with a text chunk, saved, does not load again");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    const uint8_t* payload = data + 1;
    const size_t n = size - 1;
    const uint8_t level = (selector >> 3) & 0x0F;  // 10 to 15 make deflate fail
    const bool goodCrc = (selector & 0x80) == 0;

    switch (selector & 0x07) {
        case 0:
        case 1:
            RoundTripZlib(payload, n, level);
            break;
        case 2:
            RoundTripChunk<TChunktEXt>("tEXt", payload, n, goodCrc, level, SameText);
            break;
        case 3:
        case 4:
            RoundTripChunk<TChunkzTXt>("zTXt", payload, n, goodCrc, level, SameText);
            break;
        case 5:
            RoundTripChunk<TChunktIME>("tIME", payload, n, goodCrc, level, SameTime);
            break;
        case 6:
            ThroughImage("tEXt", payload, n);
            break;
        default:
            ThroughImage("zTXt", payload, n);
            break;
    }
    return 0;
}
