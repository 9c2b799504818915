// The names a program uses for a PNG's parts: chunk types, the signature and the row
// filters.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pngcodec {

inline constexpr std::array<uint8_t, 8> PngSignature = {137, 80, 78, 71, 13, 10, 26, 10};

// Four bytes, compared byte for byte.
using TChunkType = std::array<uint8_t, 4>;
TChunkType MakeChunkType(const char* fourLetters);
std::string ChunkTypeText(const TChunkType& type);  // up to the first zero byte

// Filter types, and their bits in a set of filters to choose from.
enum TFilterType : uint8_t { pfNone = 0, pfSub = 1, pfUp = 2, pfAverage = 3, pfPaeth = 4 };
constexpr uint8_t FilterBit(TFilterType t) { return static_cast<uint8_t>(1u << t); }

// The payload of every IDAT chunk written but the last is never below this.
inline constexpr uint32_t MinIdatChunkLimit = 65535;

}  // namespace pngcodec
