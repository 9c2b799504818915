// Text and time chunks: fields decoded on reading, the payload rebuilt from them on
// writing. A malformed payload never raises; it leaves fields empty or unchanged.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/compress/pngzlib.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// A compressed text larger than this is treated as data that does not inflate: a
// few kilobytes of zTXt can otherwise claim gigabytes of memory. Real texts (even
// embedded documents of several megabytes) stay far below it.
constexpr int64_t MaxInflatedTextBytes = int64_t{64} << 20;

// Largest payload a chunk can carry.
constexpr int64_t MaxPayloadBytes = 0x7FFFFFFF;

// Bytes before the first zero byte; size when there is none.
int32_t KeywordLength(const uint8_t* payload, int32_t size) {
    const void* zero = std::memchr(payload, 0, static_cast<size_t>(size));
    return zero ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - payload) : size;
}

std::string Bytes(const uint8_t* p, int64_t count) {
    if (count <= 0) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(count));
}

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace

// ---------------------------------------------------------------------------------
// tEXt

void TChunktEXt::CopyFrom(const TChunk& source) {
    const auto* from = dynamic_cast<const TChunktEXt*>(&source);
    if (!from) Owner->RaiseError<EPngError>(pnglang::EPNGCannotAssignChunkText);
    Keyword = from->Keyword;
    Text = from->Text;
}

bool TChunktEXt::ReadFrom(TStream& stream, const TChunkType& type, int32_t size) {
    bool ok = TChunk::ReadFrom(stream, type, size);
    // Two bytes or fewer cannot hold a keyword, a separator and a text.
    if (ok && PayloadSize >= 3) {
        int32_t k = KeywordLength(Payload(), PayloadSize);
        Keyword = Bytes(Payload(), k);
        Text = Bytes(Payload() + k + 1, int64_t{PayloadSize} - k - 1);
    }
    return ok;
}

bool TChunktEXt::WriteTo(TStream& stream) {
    int64_t size = static_cast<int64_t>(Keyword.size()) + 1 + static_cast<int64_t>(Text.size());
    // Fields that no chunk can hold are left out rather than written with a wrong length.
    if (size > MaxPayloadBytes) return false;
    SetPayloadSize(static_cast<int32_t>(size));
    std::memset(Payload(), 0, static_cast<size_t>(size));
    std::memcpy(Payload(), Keyword.data(), Keyword.size());
    std::memcpy(Payload() + Keyword.size() + 1, Text.data(), Text.size());
    return WriteRaw(stream);
}

// ---------------------------------------------------------------------------------
// zTXt

bool TChunkzTXt::ReadFrom(TStream& stream, const TChunkType& type, int32_t size) {
    bool ok = TChunktEXt::ReadFrom(stream, type, size);
    if (ok && PayloadSize >= 4) {
        int32_t k = KeywordLength(Payload(), PayloadSize);
        Keyword = Bytes(Payload(), k);
        Text.clear();
        int64_t methodAt = int64_t{k} + 1;
        if (methodAt < PayloadSize && Payload()[methodAt] == 0) {
            uint8_t* raw = nullptr;
            int32_t rawSize = 0;
            std::string error;
            bool inflated = InflateBytes(Payload() + k + 2, PayloadSize - k - 2, raw, rawSize,
                                         error, MaxInflatedTextBytes);
            std::unique_ptr<uint8_t, FreeDeleter> owned(raw);
            if (inflated) Text = Bytes(raw, rawSize);
        }
    }
    return ok;
}

bool TChunkzTXt::WriteTo(TStream& stream) {
    if (Text.empty()) Text.assign(1, ' ');
    if (Text.size() > static_cast<size_t>(INT32_MAX)) return false;
    uint8_t* packed = nullptr;
    int32_t packedSize = 0;
    std::string error;
    uint8_t level = Owner ? Owner->DeflateLevel : 7;
    bool deflated = DeflateBytes(reinterpret_cast<const uint8_t*>(Text.data()),
                                 static_cast<int32_t>(Text.size()), level, packed, packedSize,
                                 error);
    std::unique_ptr<uint8_t, FreeDeleter> owned(packed);
    if (!deflated) return false;  // the chunk is left out of the output

    int64_t size = static_cast<int64_t>(Keyword.size()) + 2 + packedSize;
    if (size > MaxPayloadBytes) return false;
    SetPayloadSize(static_cast<int32_t>(size));
    std::memset(Payload(), 0, static_cast<size_t>(size));
    std::memcpy(Payload(), Keyword.data(), Keyword.size());
    // Separator and compression method (0, deflate) are the two zero bytes between.
    std::memcpy(Payload() + Keyword.size() + 2, packed, static_cast<size_t>(packedSize));
    return WriteRaw(stream);
}

// ---------------------------------------------------------------------------------
// tIME

void TChunktIME::CopyFrom(const TChunk& source) {
    const auto* from = dynamic_cast<const TChunktIME*>(&source);
    if (!from) Owner->RaiseError<EPngError>(pnglang::EPNGCannotAssignChunkText);
    TChunk::CopyFrom(source);
    Year = from->Year;
    Month = from->Month;
    Day = from->Day;
    Hour = from->Hour;
    Minute = from->Minute;
    Second = from->Second;
}

bool TChunktIME::ReadFrom(TStream& stream, const TChunkType& type, int32_t size) {
    bool ok = TChunk::ReadFrom(stream, type, size);
    if (ok && PayloadSize == 7) {
        const uint8_t* p = Payload();
        Year = static_cast<uint16_t>(p[0] << 8 | p[1]);
        Month = p[2];
        Day = p[3];
        Hour = p[4];
        Minute = p[5];
        Second = p[6];
    }
    return ok;
}

bool TChunktIME::WriteTo(TStream& stream) {
    SetPayloadSize(7);
    uint8_t* p = Payload();
    p[0] = static_cast<uint8_t>(Year >> 8);
    p[1] = static_cast<uint8_t>(Year);
    p[2] = Month;
    p[3] = Day;
    p[4] = Hour;
    p[5] = Minute;
    p[6] = Second;
    return WriteRaw(stream);
}

}  // namespace pngcodec
