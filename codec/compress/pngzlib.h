// The codec's only door to compression: an inflater and deflaters behind small
// interfaces, one-shot helpers for short blocks, the words for the results, and the
// CRC. No compression library's header is seen outside the door's implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pngcodec {

// What a step of an inflater or deflater came to, numbered as zlib numbers its
// results (the messages show those numbers); another library maps its own onto these.
enum class ZResult : int {
    VersionError = -6,
    BufferError = -5,  // no progress was possible
    MemoryError = -4,
    DataError = -3,
    StreamError = -2,
    FileError = -1,
    Ok = 0,
    StreamEnd = 1,
    NeedDictionary = 2,
};

// Inflates one zlib stream. Input handed over by Feed is read in place and must stay
// valid until it is taken (InputLeft() == 0) or replaced.
class TInflater {
public:
    virtual ~TInflater() = default;
    // Ready for a new stream, with the input not yet taken dropped.
    virtual ZResult Reset() = 0;
    // Replaces the input not yet taken; Feed(nullptr, 0) drops it.
    virtual void Feed(const uint8_t* input, size_t count) = 0;
    virtual size_t InputLeft() const = 0;
    // Whether nothing more can come out without new input. A library may take input
    // well ahead of the output asked for, so this can be false with no input left.
    virtual bool NeedsInput() const { return InputLeft() == 0; }
    // Inflates fed input into output[0, room) and says how many bytes it wrote there.
    // StreamEnd once the stream is complete; BufferError when nothing could be done.
    virtual ZResult Drain(uint8_t* output, size_t room, size_t& produced) = 0;
    // The library's own words for the last failure; nullptr when it gave none.
    virtual const char* Message() const = 0;
};

// Deflates into one zlib stream. Input is read in place as for TInflater.
class TDeflater {
public:
    virtual ~TDeflater() = default;
    virtual ZResult Reset() = 0;
    virtual void Feed(const uint8_t* input, size_t count) = 0;
    virtual size_t InputLeft() const = 0;
    // Compresses fed input into output[0, room); it may keep some back for later.
    virtual ZResult Drain(uint8_t* output, size_t room, size_t& produced) = 0;
    // Compresses what is left and ends the stream: StreamEnd once all is out, Ok
    // while more room is needed.
    virtual ZResult Finish(uint8_t* output, size_t room, size_t& produced) = 0;
    // The most that count input bytes can become, whatever was fed before.
    virtual uint64_t Bound(uint64_t count) const = 0;
    virtual const char* Message() const = 0;
};

// The libraries that can inflate image data. Both give the same bytes for a sound
// stream. On a broken one they part: ISA-L decodes ahead and may fail where zlib has
// not yet looked, and keeps back the last bytes of a cut stream; the image-data reader
// therefore reads again through zlib after a failure through ISA-L.
enum class InflateLibrary : uint8_t { Zlib, Isal };
// The one this build inflates image data with unless an image asks for the other.
InflateLibrary BuildInflateLibrary();

// NewInflater makes the build's image-data inflater unless told which. The factories
// answer with an object also when its set-up failed (setUp tells);
// such an object refuses every step. Memory for the object itself throws std::bad_alloc.
// Image data is read only as far as the rows need, so its trailing checksum is checked
// only when the inflater reaches it; checkTrailer false spares computing it.
std::unique_ptr<TInflater> NewInflater(ZResult& setUp, bool checkTrailer = true,
                                       InflateLibrary library = BuildInflateLibrary());
std::unique_ptr<TInflater> NewIsalInflater(ZResult& setUp, bool checkTrailer);
// level 0 to 9; any other is refused at set-up.
std::unique_ptr<TDeflater> NewDeflater(uint8_t level, ZResult& setUp);
// ISA-L's fast level: several times quicker than zlib, a few percent larger or smaller.
std::unique_ptr<TDeflater> NewFastDeflater(ZResult& setUp);

// Deflates a whole buffer at once into one zlib stream (libdeflate): its high levels
// search harder than zlib's 9 and give smaller streams, at many times the time. Holds
// its own work memory (a few hundred KB; a few MB at the highest levels), reused by
// every call.
class TWholeDeflater {
public:
    virtual ~TWholeDeflater() = default;
    // Compresses input into output[0, room) and says how many bytes it wrote; 0 when
    // the stream would not fit in room (never when room >= Bound(count)).
    virtual size_t Compress(const uint8_t* input, size_t count, uint8_t* output, size_t room) = 0;
    virtual uint64_t Bound(uint64_t count) const = 0;
};
// Levels 1 to 12 (10 to 12 the strongest); nullptr when the level is outside them or
// the library's memory could not be had.
std::unique_ptr<TWholeDeflater> NewWholeDeflater(int level);
// The whole-buffer deflater's zlib stream of a large buffer, made on up to threads
// threads: the buffer is cut in bands of at least minBand bytes, each deflated alone
// (no match reaches back across a cut, which costs a few bytes a cut) and joined into
// one stream. The bands depend on count and minBand only: the same stream on any
// number of threads. Holds the bands' streams until they are joined. False when the
// library failed; bad_alloc for memory.
bool DeflateWholeOnThreads(const uint8_t* input, size_t count, int level, unsigned threads, size_t minBand,
                           std::vector<uint8_t>& stream);
// Zopfli's zlib stream of a buffer: a few percent smaller than the whole-buffer
// deflater's strongest level, at many times its time (iterations: passes of its
// optimal parse, 1 or more). Made on up to threads threads, in bands of at least
// minBand bytes (and at most half a megabyte), each with the bytes before it as its window
// and its blocks joined bit to bit to the band before: a band costs only its blocks'
// codes. The same stream on any number of threads. Its work memory is some 50 bytes
// for each byte of a band being made, on at most 16 threads at once (some 400 MB in
// all); Zopfli does not survive a failed allocation. False for no input or no
// iteration.
// splitBlocks: Zopfli looks for where new codes pay (all the more time on a small
// input, where they seldom do).
struct ZopfliSettings {
    int iterations = 1;
    bool splitBlocks = true;
};
bool ZopfliDeflateOnThreads(const uint8_t* input, size_t count, const ZopfliSettings& settings, unsigned threads,
                            size_t minBand, std::vector<uint8_t>& stream);

// One-shot inflate of a whole block. output is replaced by a malloc'ed block (the
// caller frees it with free(), whatever the result). On failure returns false with
// the library's message (empty when it sets none); a stream that asks for a preset
// dictionary fails with "need dictionary". The output never grows beyond maxOutput
// bytes: a larger result fails with the text "output too large".
bool InflateBytes(const uint8_t* input, int32_t inputSize, uint8_t*& output,
                  int32_t& outputSize, std::string& errorText,
                  int64_t maxOutput = INT32_MAX);
// One-shot deflate of a whole block into one complete zlib stream.
bool DeflateBytes(const uint8_t* input, int32_t inputSize, uint8_t level, uint8_t*& output,
                  int32_t& outputSize, std::string& errorText);

// The words for the results -6 to 2 ("data error (-3)" ...), indexed by result + 6;
// ZlibResultText gives an empty text outside that range.
extern const char* const ZlibResultTexts[9];
const char* ZlibResultText(int result);
inline const char* ZlibResultText(ZResult result) { return ZlibResultText(static_cast<int>(result)); }

// The PNG CRC-32 in its usual pre- and post-conditioned form.
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count);
// The CRC-32 of a followed by b, from the CRCs of each (each from 0) and b's length.
uint32_t CombineCrc32(uint32_t a, uint32_t b, uint64_t lengthOfB);
// The zlib stream's Adler-32, carried on from adler (1 to start).
uint32_t Adler32(uint32_t adler, const uint8_t* bytes, size_t count);
// The Adler-32 of a followed by b, from the checksums of each and b's length.
uint32_t CombineAdler32(uint32_t a, uint32_t b, uint64_t lengthOfB);

}  // namespace pngcodec
