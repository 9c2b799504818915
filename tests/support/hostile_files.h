// Hostile input for the tests: small files of every format written by libpng, a corpus
// of malformed files with the exception class the bitmap image's load gives each, and
// the sweep of a file's variants cut short and corrupted byte by byte.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/png_builder.h"

namespace testpng {

struct NamedFile {
    std::string name;
    Bytes file;
};

// Small images in every format, plain and interlaced (6 x 5 has pixels in all seven
// passes), with palette, transparency, gamma, text and time chunks spread over them,
// written by libpng; plus image data split into one-byte IDAT chunks.
std::vector<NamedFile> GeneratedHostileFixtures();

// Noise that is the same on every run.
Bytes Noise(size_t n, uint32_t seed);
// 1 x 1 gray image data.
Bytes GrayIdat();
// Rows of a 16 x 16 truecolour image, noise that does not compress, so that the
// zlib stream is long enough to split.
Bytes NoisyRows();

struct HostileCase {
    std::string name;
    Bytes file;
    std::string expected;  // exception class name, "" when the file must load
};

// Malformed files, each with the one outcome the bitmap image's load has.
std::vector<HostileCase> HostileCorpus();

// Offsets to try: all of a small file; for a larger one the first 64 bytes (signature
// and header) and then an even spread.
std::vector<size_t> SweepOffsets(size_t size, size_t maxCount);

// Each prefix, each byte inverted, and each data byte with one bit flipped and the
// chunk's CRC made good again (so that the change reaches the chunk's decoder), with
// what was done to it.
void ForEachSweepVariant(const std::string& name, const Bytes& file, size_t maxOffsets,
                         const std::function<void(const Bytes&, const std::string&)>& visit);

}  // namespace testpng
