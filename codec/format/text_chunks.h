// Text chunks (tEXt, zTXt, iTXt) made from a Text and read back into one, and the
// Latin-1 keywords that they and iCCP share. Private to the codec.
#pragma once

#include <string>
#include <vector>

#include "codec/image.h"

namespace pngcodec {

// A compressed text or profile larger than this reads as one that does not inflate: a
// few kilobytes can otherwise claim gigabytes.
inline constexpr int64_t MaxInflatedTextBytes = int64_t{64} << 20;

// Whether the chunk type is tEXt, zTXt or iTXt.
bool IsTextChunk(const std::array<char, 4>& type);

// The chunk that holds text (see Image::AddText for the kind chosen and what is
// refused: EPngError naming the field).
Chunk MakeTextChunk(const Text& text);

// A keyword as PNG allows it (tEXt, zTXt, iTXt, iCCP), UTF-8 in, Latin-1 out; false
// for one that is not what KeywordRule says.
bool KeywordToLatin1(const std::string& utf8, std::string& latin1);
inline constexpr const char* KeywordRule =
    "1 to 79 Latin-1 letters, digits, punctuation and single spaces, none first or last";
// A value shown in a message: quoted, bytes outside printable ASCII as \xHH.
std::string Shown(const std::string& bytes);

std::string Latin1ToUtf8(const uint8_t* bytes, size_t count);
// Invalid UTF-8 sequences become U+FFFD.
std::string CleanUtf8(const uint8_t* bytes, size_t count);

// The zlib stream inflated; false when it does not inflate or passes limit bytes.
bool InflateWhole(const uint8_t* data, size_t count, std::vector<uint8_t>& out);
// Deflated at level 9; bad_alloc for memory, EPNGZLIBError when compression fails.
std::vector<uint8_t> DeflateWhole(const uint8_t* data, size_t count);

}  // namespace pngcodec
