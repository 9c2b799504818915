// The smallest image data the codec finds for an image: the lossless reductions of its
// colour type and bit depth, the filter strategies tried on samples of its rows, and
// the best of them deflated by the strongest deflater. Private to the codec.
//
// Memory: the filtered rows of the chosen format are held at once (the whole-buffer
// deflater takes them in one piece), with the compressed stream beside them: about the
// reduced image's size plus the file's; an interlaced image also holds its reduced rows.
// Zopfli's work memory comes beside it: some 25 MB a thread, on up to 16 threads.
// Above SmallWholeLimit filtered bytes the stream is deflated in pieces by zlib instead,
// holding one row at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "codec/encode/reductions.h"
#include "codec/image.h"

namespace pngcodec {

inline constexpr int64_t SmallWholeLimit = int64_t{1} << 30;

struct SmallImageData {
    uint8_t colorType = 0;
    uint8_t bitDepth = 0;
    std::vector<uint8_t> palette;       // PLTE data, empty for none
    std::vector<uint8_t> transparency;  // tRNS data, empty for none
    std::vector<uint8_t> stream;        // the zlib stream of the image data
    // The sBIT data for this format, when the image has a sound sBIT chunk (whose
    // data this replaces); empty otherwise (any sBIT is written as it is).
    std::vector<uint8_t> significantBits;
    std::vector<uint8_t> background;  // bKGD data, likewise
};

// Row y of the image as stored (SampleFormat::AsStored, not interlaced).
using StoredRowSource = std::function<const uint8_t*(uint32_t y)>;

// Images written in one format, such as an animation's frames: each with its own size
// and rows, all of the file's colour type and bit depth.
struct SmallSource {
    ImageInfo info;
    StoredRowSource rows;
};
struct SmallImageSet {
    uint8_t colorType = 0;
    uint8_t bitDepth = 0;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> transparency;
    std::vector<std::vector<uint8_t>> streams;  // one zlib stream a source, in order
    std::vector<uint8_t> significantBits;       // as SmallImageData's
    std::vector<uint8_t> background;            // as SmallImageData's
};

// What the formats of an animation must keep so that every common player shows its
// frames as before (ffmpeg and Pillow among them):
struct SmallSetRules {
    // ffmpeg misplaces frames of 1, 2 or 4 bits a sample.
    bool eightBitsAtLeast = false;
    // The canvas shows through where a frame is cleared or leaves it: players show it
    // black in a file without alpha and clear in one with alpha, so the reduced format
    // has alpha exactly when the source has. A palette's cleared canvas is clear in
    // ffmpeg and entry 0 in Pillow: a palette then starts with clear black.
    bool canvasShows = false;
};

// The formats CompressSmallestSet chooses among: each holds every source without loss
// and keeps to the rules; the likely smallest first.
std::vector<ReducedFormat> SetFormats(const std::vector<SmallSource>& sources, const std::vector<uint8_t>& palette,
                                      const std::vector<uint8_t>& transparency, const std::vector<Chunk>& chunks,
                                      const SmallSetRules& rules);

// The one format that holds every source without loss and makes them smallest
// together, within the rules; each source filtered by its own best strategy. Raises as
// CompressSmallest.
SmallImageSet CompressSmallestSet(const std::vector<SmallSource>& sources, bool interlaced,
                                  const std::vector<uint8_t>& palette, const std::vector<uint8_t>& transparency,
                                  const std::vector<Chunk>& chunks, const SmallSetRules& rules = {});

// Raises EPNGZLIBError when compression fails; bad_alloc for memory.
SmallImageData CompressSmallest(const ImageInfo& info, bool interlaced, const StoredRowSource& rows,
                                const std::vector<uint8_t>& palette, const std::vector<uint8_t>& transparency,
                                const std::vector<Chunk>& chunks);

// The image's own image data in place of found, when it is no larger (with the
// palette and tRNS each needs) and is a sound zlib stream of exactly the image's
// filtered rows as stored (info, interlaced as written): what an optimiser keeps when
// it finds nothing smaller. The pixels are those stream holds: the caller's rows were
// read from it.
bool KeepOwnImageData(SmallImageData& found, const ImageInfo& info, bool interlaced,
                      const std::vector<uint8_t>& palette, const std::vector<uint8_t>& transparency,
                      const std::vector<uint8_t>& own, const std::vector<Chunk>& chunks);

}  // namespace pngcodec
