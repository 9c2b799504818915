// Whole blocks through the door at once: the compressed text chunks.
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/compress/pngzlib.h"

namespace pngcodec {

namespace {

// A malloc'ed output block that grows geometrically; the caller takes it over.
struct OutputBlock {
    // References to the caller's own pointer and count: each append shows there at once, so a
    // failed call leaves the bytes made so far with the caller, who still has to free them.
    uint8_t*& data;
    int32_t& size;
    // Starts at 0 whatever data holds, so data must be null and size 0 when the block is made.
    size_t capacity = 0;

    bool Append(const uint8_t* bytes, size_t count) {
        if (count == 0) return true;
        size_t needed = static_cast<size_t>(size) + count;
        if (needed > static_cast<size_t>(INT32_MAX)) return false;
        if (needed > capacity) {
            // A first append of 65536 bytes lifts 256 to 65536; the next one doubles that to
            // 131072.
            size_t grown = capacity < 256 ? 256 : capacity * 2;
            if (grown < needed) grown = needed;
            // The cap still covers needed, which was checked against the same limit above.
            if (grown > static_cast<size_t>(INT32_MAX)) grown = INT32_MAX;
            auto* p = static_cast<uint8_t*>(std::realloc(data, grown));
            // A failed realloc keeps the old block, and data still points to it, so the caller can
            // free it after the exception.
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

std::string MessageOr(const char* message, const char* fallback) {
    return message ? message : fallback;
}

}  // namespace

bool InflateBytes(const uint8_t* input, int32_t inputSize, uint8_t*& output,
                  int32_t& outputSize, std::string& errorText, int64_t maxOutput) {
    outputSize = 0;
    errorText.clear();
    // The caller's block may hold anything; its content is replaced.
    std::free(output);
    // realloc must start from null here, not from the freed block.
    output = nullptr;
    OutputBlock block{output, outputSize};

    // Text is inflated by zlib whatever inflates image data: its error texts are zlib's.
    ZResult r;
    const auto inflater = NewInflater(r, true, InflateLibrary::Zlib);
    if (r != ZResult::Ok) {
        errorText = MessageOr(inflater->Message(), "");
        return false;
    }
    inflater->Feed(input, inputSize > 0 ? static_cast<size_t>(inputSize) : 0);
    uint8_t collect[CollectSize];
    do {
        size_t produced = 0;
        // A cut stream ends the loop too: with no input left and nothing to give, the step comes
        // to BufferError, which is negative.
        r = inflater->Drain(collect, CollectSize, produced);
        if (r == ZResult::NeedDictionary) {
            // zlib would answer this again on every call without consuming input.
            errorText = MessageOr(inflater->Message(), "need dictionary");
            return false;
        }
        if (static_cast<int>(r) < 0) {
            errorText = MessageOr(inflater->Message(), "");
            return false;
        }
        // Checked before the append: with maxOutput 100000, a first 65536 bytes are kept and a
        // second full step (131072) fails.
        if (static_cast<int64_t>(outputSize) + static_cast<int64_t>(produced) > maxOutput ||
            !block.Append(collect, produced)) {
            errorText = "output too large";
            return false;
        }
    } while (r != ZResult::StreamEnd);
    return true;
}

bool DeflateBytes(const uint8_t* input, int32_t inputSize, uint8_t level, uint8_t*& output,
                  int32_t& outputSize, std::string& errorText) {
    outputSize = 0;
    errorText.clear();
    std::free(output);
    output = nullptr;
    OutputBlock block{output, outputSize};

    ZResult r;
    const auto deflater = NewDeflater(level, r);
    if (r != ZResult::Ok) {
        // A level zlib refuses may come without a message, hence the fallback text.
        errorText = MessageOr(deflater->Message(), ZlibResultText(ZResult::StreamError));
        return false;
    }
    deflater->Feed(input, inputSize > 0 ? static_cast<size_t>(inputSize) : 0);
    uint8_t collect[CollectSize];
    do {
        size_t produced = 0;
        // All input is already fed, so every step may finish; Ok only means that collect was too
        // small for the rest.
        r = deflater->Finish(collect, CollectSize, produced);
        if (static_cast<int>(r) < 0) {
            errorText = MessageOr(deflater->Message(), "");
            return false;
        }
        if (!block.Append(collect, produced)) {
            errorText = "output too large";
            return false;
        }
    } while (r != ZResult::StreamEnd);
    return true;
}

}  // namespace pngcodec
