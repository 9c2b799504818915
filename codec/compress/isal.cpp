// The door's ISA-L side: a faster inflater for image data, the fast deflater and the CRC.
// Both answer in zlib's numbering. A broken stream can fail here at another point than
// through zlib (the inflater decodes ahead), which is why the image-data reader retries
// a failed read through zlib.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "codec/compress/pngzlib.h"

namespace pngcodec {

namespace {

// ISA-L's vector code returns with the upper halves of the AVX registers in use. Until
// they are cleared, SSE code after it (zlib's deflate, our unfiltering) runs slower on
// some processors: a save after a load took half as long again. Each call into ISA-L is
// followed by this.
void ClearUpperVectorState() {
#if defined(__x86_64__)
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx) asm volatile("vzeroupper" ::: "memory");
#endif
}

// ISA-L counts in uint32_t: a larger room is offered a piece at a time by the caller's loop.
uint32_t Clamp(size_t count) { return static_cast<uint32_t>(std::min<size_t>(count, UINT32_MAX)); }

// The stream header is read here, not by ISA-L, so that its checks run in zlib's order
// and a preset dictionary is asked for as zlib asks for it.
class IsalInflater final : public TInflater {
public:
    explicit IsalInflater(bool checkTrailer) : checkTrailer_(checkTrailer) { Reset(); }

    ZResult Reset() override {
        isal_inflate_init(&state_);
        // The raw stream; with the trailer checked ISA-L keeps the Adler-32 as it goes.
        state_.crc_flag = checkTrailer_ ? ISAL_ZLIB_NO_HDR_VER : ISAL_DEFLATE;
        input_ = nullptr;
        inputLeft_ = 0;
        phase_ = Phase::Header;
        headerHave_ = 0;
        message_ = nullptr;
        mayHoldOutput_ = false;
        return ZResult::Ok;
    }
    void Feed(const uint8_t* input, size_t count) override {
        input_ = input;
        inputLeft_ = count;
    }
    size_t InputLeft() const override { return inputLeft_; }
    bool NeedsInput() const override { return inputLeft_ == 0 && !mayHoldOutput_; }
    ZResult Drain(uint8_t* output, size_t room, size_t& produced) override;
    const char* Message() const override { return message_; }

private:
    enum class Phase { Header, DictionaryId, Body, End, Broken, NeedsDictionary };

    ZResult ReadHeader(size_t& taken);
    ZResult Inflate(uint8_t* output, size_t room, size_t& produced, size_t& taken);
    ZResult Broken(const char* message) {
        phase_ = Phase::Broken;
        message_ = message;
        return ZResult::DataError;
    }

    inflate_state state_;
    const uint8_t* input_ = nullptr;
    size_t inputLeft_ = 0;
    Phase phase_ = Phase::Header;
    uint8_t header_[2] = {};
    int headerHave_ = 0;  // header bytes, then dictionary id bytes, taken so far
    const char* message_ = nullptr;
    // The last step filled its room: ISA-L may hold decoded bytes for the next.
    bool mayHoldOutput_ = false;
    bool checkTrailer_;
};

ZResult IsalInflater::Drain(uint8_t* output, size_t room, size_t& produced) {
    produced = 0;
    size_t taken = 0;
    const bool holding = mayHoldOutput_;
    ZResult result = ZResult::Ok;
    if (phase_ == Phase::Header || phase_ == Phase::DictionaryId) result = ReadHeader(taken);
    if (result == ZResult::Ok && phase_ == Phase::Body) {
        size_t bodyTaken = 0;
        result = Inflate(output, room, produced, bodyTaken);
        taken += bodyTaken;
    }
    switch (phase_) {
        case Phase::End: return ZResult::StreamEnd;
        case Phase::Broken: return ZResult::DataError;
        case Phase::NeedsDictionary: return ZResult::NeedDictionary;
        default: break;
    }
    if (result != ZResult::Ok) return result;
    // Held output asked for and none left: not a failure, the input is what is missing.
    if (holding && produced == 0) return ZResult::Ok;
    // As zlib: a step that took nothing and made nothing could make no progress.
    return taken == 0 && produced == 0 ? ZResult::BufferError : ZResult::Ok;
}

ZResult IsalInflater::ReadHeader(size_t& taken) {
    while (phase_ == Phase::Header && inputLeft_ > 0 && headerHave_ < 2) {
        header_[headerHave_++] = *input_++;
        --inputLeft_;
        ++taken;
    }
    if (phase_ == Phase::Header) {
        if (headerHave_ < 2) return ZResult::Ok;
        const unsigned cmf = header_[0], flags = header_[1];
        if (((cmf << 8) | flags) % 31 != 0) return Broken("incorrect header check");
        if ((cmf & 0x0F) != 8) return Broken("unknown compression method");
        if ((cmf >> 4) + 8 > 15) return Broken("invalid window size");
        phase_ = flags & 0x20 ? Phase::DictionaryId : Phase::Body;
        headerHave_ = 0;
    }
    if (phase_ == Phase::DictionaryId) {
        // The four bytes of the dictionary's id are taken before it is asked for.
        const size_t step = std::min<size_t>(inputLeft_, 4 - headerHave_);
        input_ += step;
        inputLeft_ -= step;
        taken += step;
        headerHave_ += static_cast<int>(step);
        if (headerHave_ == 4) phase_ = Phase::NeedsDictionary;
    }
    return ZResult::Ok;
}

ZResult IsalInflater::Inflate(uint8_t* output, size_t room, size_t& produced, size_t& taken) {
    state_.next_in = const_cast<uint8_t*>(input_);
    state_.avail_in = Clamp(inputLeft_);
    state_.next_out = output;
    state_.avail_out = Clamp(room);
    const uint32_t inBefore = state_.avail_in, outBefore = state_.avail_out;
    const int result = isal_inflate(&state_);
    ClearUpperVectorState();
    taken = inBefore - state_.avail_in;
    produced = outBefore - state_.avail_out;
    input_ += taken;
    inputLeft_ -= taken;
    mayHoldOutput_ = state_.avail_out == 0 && result == ISAL_DECOMP_OK &&
                     state_.block_state != ISAL_BLOCK_FINISH;
    // ISA-L finds a broken symbol only after decoding ahead of it, so the output of a
    // failing step is not what the stream held up to the fault: none of it counts.
    if (result < 0) produced = 0;
    switch (result) {
        case ISAL_DECOMP_OK: break;
        case ISAL_INVALID_BLOCK: return Broken("invalid block");
        case ISAL_INVALID_SYMBOL: return Broken("invalid symbol");
        case ISAL_INVALID_LOOKBACK: return Broken("invalid distance too far back");
        case ISAL_INCORRECT_CHECKSUM: return Broken("incorrect data check");
        default: return Broken("invalid stream");
    }
    if (state_.block_state == ISAL_BLOCK_FINISH) phase_ = Phase::End;
    return ZResult::Ok;
}

// Fast compression at ISA-L's level 1: its hash tables live in one buffer of the
// size that level asks for.
constexpr uint32_t FastLevel = 1;
constexpr uint32_t FastLevelBufferSize = ISAL_DEF_LVL1_DEFAULT;

class IsalDeflater final : public TDeflater {
public:
    explicit IsalDeflater(ZResult& setUp) {
        levelBuffer_.reset(new (std::nothrow) uint8_t[FastLevelBufferSize]);
        setUp = levelBuffer_ ? Reset() : ZResult::MemoryError;
    }

    ZResult Reset() override {
        if (!levelBuffer_) return ZResult::MemoryError;
        isal_deflate_init(&stream_);
        stream_.level = FastLevel;
        stream_.level_buf = levelBuffer_.get();
        stream_.level_buf_size = FastLevelBufferSize;
        stream_.gzip_flag = IGZIP_ZLIB;
        stream_.flush = NO_FLUSH;
        input_ = nullptr;
        inputLeft_ = 0;
        return ZResult::Ok;
    }
    void Feed(const uint8_t* input, size_t count) override {
        input_ = input;
        inputLeft_ = count;
    }
    size_t InputLeft() const override { return inputLeft_; }
    ZResult Drain(uint8_t* output, size_t room, size_t& produced) override {
        return Step(false, output, room, produced);
    }
    ZResult Finish(uint8_t* output, size_t room, size_t& produced) override {
        return Step(true, output, room, produced);
    }
    // Stored blocks at worst, as for zlib, with room for ISA-L's largest block header
    // and the wrapper.
    uint64_t Bound(uint64_t count) const override {
        return count + (count >> 3) + (count >> 6) + ISAL_DEF_MAX_HDR_SIZE + 16;
    }
    const char* Message() const override { return nullptr; }

private:
    ZResult Step(bool last, uint8_t* output, size_t room, size_t& produced) {
        produced = 0;
        if (!levelBuffer_) return ZResult::StreamError;
        // ISA-L takes the whole input at once only up to 4 GiB; the end of the stream
        // is asked for with the last piece.
        stream_.next_in = const_cast<uint8_t*>(input_);
        stream_.avail_in = Clamp(inputLeft_);
        stream_.end_of_stream = last && inputLeft_ <= UINT32_MAX;
        stream_.next_out = output;
        stream_.avail_out = Clamp(room);
        const uint32_t inBefore = stream_.avail_in, outBefore = stream_.avail_out;
        const int result = isal_deflate(&stream_);
        ClearUpperVectorState();
        const uint32_t taken = inBefore - stream_.avail_in;
        produced = outBefore - stream_.avail_out;
        input_ += taken;
        inputLeft_ -= taken;
        if (result != COMP_OK) return ZResult::StreamError;
        if (stream_.internal_state.state == ZSTATE_END) return ZResult::StreamEnd;
        return taken == 0 && produced == 0 ? ZResult::BufferError : ZResult::Ok;
    }

    isal_zstream stream_{};
    std::unique_ptr<uint8_t[]> levelBuffer_;
    const uint8_t* input_ = nullptr;
    size_t inputLeft_ = 0;
};

}  // namespace

// ISA-L picks its fastest CRC code for this processor when first called; the CRC is
// zlib's, with the same conditioning.
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count) {
    const uint32_t result = crc32_gzip_refl(crc, bytes, count);
    ClearUpperVectorState();
    return result;
}

uint32_t Adler32(uint32_t adler, const uint8_t* bytes, size_t count) {
    const uint32_t result = isal_adler32(adler, bytes, count);
    ClearUpperVectorState();
    return result;
}

std::unique_ptr<TInflater> NewIsalInflater(ZResult& setUp, bool checkTrailer) {
    setUp = ZResult::Ok;
    return std::make_unique<IsalInflater>(checkTrailer);
}

std::unique_ptr<TDeflater> NewFastDeflater(ZResult& setUp) {
    return std::make_unique<IsalDeflater>(setUp);
}

}  // namespace pngcodec
