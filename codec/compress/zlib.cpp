// The door's zlib side: the inflater and deflater on zlib, and the result words.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "codec/compress/pngzlib.h"

namespace pngcodec {

const char* const ZlibResultTexts[9] = {
    "incompatible version (-6)", "buffer error (-5)", "insufficient memory (-4)",
    "data error (-3)",           "stream error (-2)", "file error (-1)",
    "(0)",                       "stream end (1)",    "need dictionary (2)",
};

const char* ZlibResultText(int result) {
    if (result < -6 || result > 2) return "";
    return ZlibResultTexts[result + 6];
}

namespace {

// zlib's own codes are the door's numbering; a code from a newer zlib counts as a
// stream error.
ZResult FromZlib(int result) {
    return result >= Z_VERSION_ERROR && result <= Z_NEED_DICT ? static_cast<ZResult>(result)
                                                              : ZResult::StreamError;
}

// zlib counts in uInt: a larger room is offered a piece at a time by the caller's loop.
uInt Clamp(size_t count) { return static_cast<uInt>(std::min<size_t>(count, UINT_MAX)); }

class ZlibInflater final : public TInflater {
public:
    ZlibInflater(bool checkTrailer, ZResult& setUp) : checkTrailer_(checkTrailer) { setUp = Start(); }
    ~ZlibInflater() override {
        if (ready_) inflateEnd(&z_);
    }

    ZResult Reset() override {
        mayHoldOutput_ = false;
        if (!ready_) return Start();
        z_.next_in = nullptr;
        z_.avail_in = 0;
        return FromZlib(inflateReset(&z_));
    }
    void Feed(const uint8_t* input, size_t count) override {
        z_.next_in = const_cast<Bytef*>(input);
        z_.avail_in = Clamp(count);
    }
    size_t InputLeft() const override { return z_.avail_in; }
    // zlib may have taken all its input and still owe output: a long match, or bits it
    // holds. Asking for more input then would read the next chunk before its time.
    bool NeedsInput() const override { return z_.avail_in == 0 && !mayHoldOutput_; }
    ZResult Drain(uint8_t* output, size_t room, size_t& produced) override {
        produced = 0;
        if (!ready_) return ZResult::StreamError;
        const bool holding = mayHoldOutput_;
        z_.next_out = output;
        z_.avail_out = Clamp(room);
        const uInt before = z_.avail_out;
        const int result = inflate(&z_, Z_NO_FLUSH);
        produced = before - z_.avail_out;
        mayHoldOutput_ = z_.avail_out == 0 && result == Z_OK;
        // Held output asked for and none left: not a failure, the input is what is missing.
        if (holding && result == Z_BUF_ERROR && produced == 0) return ZResult::Ok;
        return FromZlib(result);
    }
    const char* Message() const override { return z_.msg; }

private:
    ZResult Start() {
        std::memset(&z_, 0, sizeof z_);
        const int result = inflateInit(&z_);
        ready_ = result == Z_OK;
        if (ready_ && !checkTrailer_) inflateValidate(&z_, 0);
        return FromZlib(result);
    }

    z_stream z_{};
    bool ready_ = false;
    // The last step filled its room: zlib may owe output for the next.
    bool mayHoldOutput_ = false;
    bool checkTrailer_;
};

class ZlibDeflater final : public TDeflater {
public:
    ZlibDeflater(uint8_t level, ZResult& setUp) : level_(level) { setUp = Start(); }
    ~ZlibDeflater() override {
        if (ready_) deflateEnd(&z_);
    }

    ZResult Reset() override {
        if (!ready_) return Start();
        z_.next_in = nullptr;
        z_.avail_in = 0;
        return FromZlib(deflateReset(&z_));
    }
    void Feed(const uint8_t* input, size_t count) override {
        z_.next_in = const_cast<Bytef*>(input);
        z_.avail_in = Clamp(count);
    }
    size_t InputLeft() const override { return z_.avail_in; }
    ZResult Drain(uint8_t* output, size_t room, size_t& produced) override {
        return Step(Z_NO_FLUSH, output, room, produced);
    }
    ZResult Finish(uint8_t* output, size_t room, size_t& produced) override {
        return Step(Z_FINISH, output, room, produced);
    }
    // The bound that holds for any settings, so that it can be asked before the
    // first byte and the answer never depends on the level.
    uint64_t Bound(uint64_t count) const override {
        return deflateBound(Z_NULL, static_cast<uLong>(count));
    }
    const char* Message() const override { return z_.msg; }

private:
    ZResult Start() {
        std::memset(&z_, 0, sizeof z_);
        const int result = deflateInit(&z_, level_);
        ready_ = result == Z_OK;
        return FromZlib(result);
    }
    ZResult Step(int flush, uint8_t* output, size_t room, size_t& produced) {
        produced = 0;
        if (!ready_) return ZResult::StreamError;
        z_.next_out = output;
        z_.avail_out = Clamp(room);
        const uInt before = z_.avail_out;
        const int result = deflate(&z_, flush);
        produced = before - z_.avail_out;
        return FromZlib(result);
    }

    z_stream z_{};
    bool ready_ = false;
    int level_;
};

}  // namespace

InflateLibrary BuildInflateLibrary() {
#ifdef PNG_INFLATE_ZLIB
    return InflateLibrary::Zlib;
#else
    return InflateLibrary::Isal;
#endif
}

std::unique_ptr<TInflater> NewInflater(ZResult& setUp, bool checkTrailer, InflateLibrary library) {
    if (library == InflateLibrary::Isal) return NewIsalInflater(setUp, checkTrailer);
    return std::make_unique<ZlibInflater>(checkTrailer, setUp);
}

std::unique_ptr<TDeflater> NewDeflater(uint8_t level, ZResult& setUp) {
    return std::make_unique<ZlibDeflater>(level, setUp);
}

uint32_t CombineAdler32(uint32_t a, uint32_t b, uint64_t lengthOfB) {
    return static_cast<uint32_t>(adler32_combine64(a, b, static_cast<z_off64_t>(lengthOfB)));
}

uint32_t CombineCrc32(uint32_t a, uint32_t b, uint64_t lengthOfB) {
    return static_cast<uint32_t>(crc32_combine64(a, b, static_cast<z_off64_t>(lengthOfB)));
}

}  // namespace pngcodec
