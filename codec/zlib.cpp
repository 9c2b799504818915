// The glue between the codec and zlib.
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/pngzlib.h"

// Wraps zlib in two ways. Stream records tie a z_stream to a TStream and a work buffer; opening
// one only sets it up and moves no data, and it must be closed before it is opened again, because
// opening wipes the record without freeing. The one-shot functions run a whole block through a 64
// KB stack buffer and gather the pieces in an OutputBlock.
const char* const ZlibResultTexts[9] = {
    "incompatible version (-6)", "buffer error (-5)", "insufficient memory (-4)",
    "data error (-3)",           "stream error (-2)", "file error (-1)",
    "(0)",                       "stream end (1)",    "need dictionary (2)",
};

const char* ZlibResultText(int result) {
    if (result < -6 || result > 2) return "";
    return ZlibResultTexts[result + 6];
}

uint32_t ZlibCrc32(uint32_t crc, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        // zlib counts in uInt, which can be narrower than size_t, so long blocks go in pieces of
        // at most 1 GiB, each continuing from the last sum: 2.5 GiB takes three calls.
        uInt n = count > (1u << 30) ? (1u << 30) : static_cast<uInt>(count);
        crc = static_cast<uint32_t>(crc32(crc, bytes, n));
        bytes += n;
        count -= n;
    }
    return crc;
}

void OpenInflateStream(TStream& stream, ZlibStream& record) {
    // The zeroed allocator fields make zlib use its own malloc-based defaults, and inflateInit
    // reads next_in and avail_in.
    std::memset(&record, 0, sizeof record);
    record.WorkBuffer = new uint8_t[InflateBufferSize];
    record.WorkBufferSize = InflateBufferSize;
    record.Stream = &stream;
    record.InitResult = inflateInit(&record.ZState);
    // Image data stops being read as soon as the rows are complete, so its Adler-32
    // trailer is never checked as a rule; computing the sum would only cost time.
    if (record.InitResult == Z_OK) inflateValidate(&record.ZState, 0);
}

void CloseInflateStream(ZlibStream& record) {
    if (record.InitResult == Z_OK) inflateEnd(&record.ZState);
    // Marks the record closed: a second close skips inflateEnd and deletes a null pointer.
    record.InitResult = Z_STREAM_ERROR;
    delete[] record.WorkBuffer;
    record.WorkBuffer = nullptr;
}

void OpenDeflateStream(TStream& stream, uint8_t level, int32_t bufferSize, ZlibStream& record) {
    std::memset(&record, 0, sizeof record);
    // The memset left 0 here, which is Z_OK. With an error in place first, closing after a failed
    // allocation skips deflateEnd.
    record.InitResult = Z_STREAM_ERROR;
    record.WorkBuffer = new uint8_t[static_cast<size_t>(bufferSize)];
    record.WorkBufferSize = static_cast<uint32_t>(bufferSize);
    record.Stream = &stream;
    record.ZState.next_out = record.WorkBuffer;
    record.ZState.avail_out = static_cast<uInt>(bufferSize);
    record.InitResult = deflateInit(&record.ZState, level);
}

void CloseDeflateStream(ZlibStream& record) {
    if (record.InitResult == Z_OK) deflateEnd(&record.ZState);
    record.InitResult = Z_STREAM_ERROR;
    delete[] record.WorkBuffer;
    record.WorkBuffer = nullptr;
}

namespace {

// A malloc'ed output block that grows geometrically; the caller takes it over.
struct OutputBlock {
    // Both refer to the caller's variables, so these stay current on every way out. Start with
    // null data and size 0 to match the zero capacity.
    uint8_t*& data;
    int32_t& size;
    size_t capacity = 0;

    bool Append(const uint8_t* bytes, size_t count) {
        if (count == 0) return true;
        size_t needed = static_cast<size_t>(size) + count;
        if (needed > static_cast<size_t>(INT32_MAX)) return false;
        if (needed > capacity) {
            // Appending 100 bytes allocates 256; 65536 more need 65636, above the doubled 512, so
            // exactly 65636 is taken.
            size_t grown = capacity < 256 ? 256 : capacity * 2;
            if (grown < needed) grown = needed;
            if (grown > static_cast<size_t>(INT32_MAX)) grown = INT32_MAX;
            // A failed realloc leaves the old block alive, and data still points to it for the
            // caller to free.
            auto* p = static_cast<uint8_t*>(std::realloc(data, grown));
            if (!p) throw std::bad_alloc();
            data = p;
            capacity = grown;
        }
        std::memcpy(data + size, bytes, count);
        size += static_cast<int32_t>(count);
        return true;
    }
};

constexpr size_t CollectSize = 1 << 16;

}  // namespace

bool InflateBytes(const uint8_t* input, int32_t inputSize, uint8_t*& output,
                  int32_t& outputSize, std::string& errorText, int64_t maxOutput) {
    outputSize = 0;
    errorText.clear();
    // The caller's block may hold anything; its content is replaced.
    std::free(output);
    output = nullptr;
    OutputBlock block{output, outputSize};

    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) {
        errorText = z.msg ? z.msg : "";
        return false;
    }
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = inputSize > 0 ? static_cast<uInt>(inputSize) : 0;
    uint8_t collect[CollectSize];
    int r;
    do {
        z.next_out = collect;
        z.avail_out = CollectSize;
        // Input that ends early cannot loop forever: a call without progress returns Z_BUF_ERROR,
        // which is negative.
        r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_NEED_DICT) {
            // zlib would answer this again on every call without consuming input.
            errorText = z.msg ? z.msg : "need dictionary";
            inflateEnd(&z);
            return false;
        }
        if (r < 0) {
            errorText = z.msg ? z.msg : "";
            inflateEnd(&z);
            return false;
        }
        size_t produced = CollectSize - z.avail_out;
        // Tested before appending: with maxOutput 100000, a first full round is kept, the second
        // would make 131072 and fails, leaving outputSize at 65536.
        if (static_cast<int64_t>(outputSize) + static_cast<int64_t>(produced) > maxOutput ||
            !block.Append(collect, produced)) {
            errorText = "output too large";
            inflateEnd(&z);
            return false;
        }
    } while (r != Z_STREAM_END);
    inflateEnd(&z);
    return true;
}

bool DeflateBytes(const uint8_t* input, int32_t inputSize, uint8_t level, uint8_t*& output,
                  int32_t& outputSize, std::string& errorText) {
    outputSize = 0;
    errorText.clear();
    std::free(output);
    output = nullptr;
    OutputBlock block{output, outputSize};

    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit(&z, level) != Z_OK) {
        errorText = z.msg ? z.msg : ZlibResultText(Z_STREAM_ERROR);
        return false;
    }
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = inputSize > 0 ? static_cast<uInt>(inputSize) : 0;
    uint8_t collect[CollectSize];
    int r;
    do {
        z.next_out = collect;
        z.avail_out = CollectSize;
        // All input is present from the start, so every call finishes: Z_OK means the buffer
        // filled and another round is due, Z_STREAM_END that the trailer is out.
        r = deflate(&z, Z_FINISH);
        if (r < 0) {
            errorText = z.msg ? z.msg : "";
            deflateEnd(&z);
            return false;
        }
        if (!block.Append(collect, CollectSize - z.avail_out)) {
            errorText = "output too large";
            deflateEnd(&z);
            return false;
        }
    } while (r != Z_STREAM_END);
    deflateEnd(&z);
    return true;
}
