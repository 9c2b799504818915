// The codec's only door to zlib: stream records for image data, one-shot helpers for
// short blocks, and the words for zlib's result codes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

#include "platform/streams.h"

// One zlib stream state bound to a work buffer and the stream that compressed data
// comes from (inflate) or goes to (deflate).
struct ZlibStream {
    z_stream ZState;
    uint8_t* WorkBuffer;  // inflate: 65535-byte input buffer; deflate: output buffer
    uint32_t WorkBufferSize;
    TStream* Stream;
    int InitResult;  // what inflateInit/deflateInit answered (Z_OK when set up)
};

inline constexpr uint32_t InflateBufferSize = 65535;

// Set-up returns with InitResult telling whether zlib accepted the set-up; the
// record is always safe to close. Buffer allocation failure throws std::bad_alloc.
void OpenInflateStream(TStream& stream, ZlibStream& record);
void CloseInflateStream(ZlibStream& record);
void OpenDeflateStream(TStream& stream, uint8_t level, int32_t bufferSize, ZlibStream& record);
void CloseDeflateStream(ZlibStream& record);

// Closes the record when it goes out of scope, also when an exception passes.
class ZlibStreamGuard {
public:
    enum class Kind { Inflate, Deflate };
    ZlibStreamGuard(ZlibStream& record, Kind kind) : record_(record), kind_(kind) {}
    ~ZlibStreamGuard() {
        if (kind_ == Kind::Inflate) CloseInflateStream(record_);
        else CloseDeflateStream(record_);
    }
    ZlibStreamGuard(const ZlibStreamGuard&) = delete;
    ZlibStreamGuard& operator=(const ZlibStreamGuard&) = delete;

private:
    ZlibStream& record_;
    Kind kind_;
};

// One-shot inflate of a whole block. output is replaced by a malloc'ed block (the
// caller frees it with free(), whatever the result). On failure returns false with
// zlib's message (empty when zlib sets none); a stream that asks for a preset
// dictionary fails with "need dictionary". The output never grows beyond maxOutput
// bytes: a larger result fails with the text "output too large".
bool InflateBytes(const uint8_t* input, int32_t inputSize, uint8_t*& output,
                  int32_t& outputSize, std::string& errorText,
                  int64_t maxOutput = INT32_MAX);
// One-shot deflate of a whole block into one complete zlib stream.
bool DeflateBytes(const uint8_t* input, int32_t inputSize, uint8_t level, uint8_t*& output,
                  int32_t& outputSize, std::string& errorText);

// The words for zlib's result codes -6 to 2 ("data error (-3)" ...), indexed by
// result + 6; ZlibResultText gives an empty text outside that range.
extern const char* const ZlibResultTexts[9];
const char* ZlibResultText(int result);

// zlib's CRC-32 (the PNG CRC) in its usual pre- and post-conditioned form.
uint32_t ZlibCrc32(uint32_t crc, const uint8_t* bytes, size_t count);
