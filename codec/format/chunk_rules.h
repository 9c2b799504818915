// Which chunk a reader reads, passes over, checks or refuses in which place: one table
// per reader's policy, consulted by the chunk walk (chunk_walk.h). Private to the codec.
#pragma once

#include <array>
#include <cstdint>

#include "codec/png_types.h"

namespace pngcodec {

// What the walk makes of a chunk type. A critical type is unknown when the reader has
// no class for it; a reader without classes knows the format's four.
enum class ChunkKind : uint8_t { Header, Palette, ImageData, End, Chromaticity, Other, UnknownCritical, Count };

// Where a chunk stands: first in the file, before the image data, or after it.
enum class ChunkStand : uint8_t { First, BeforeImageData, AfterImageData, Count };

// What a reader does with a chunk where it stands.
enum class ChunkAction : uint8_t {
    NotFirst,   // refused: the first chunk must be the header (EPNGIHDRNotFirst)
    Header,     // read whole: the image's header
    Keep,       // read whole, its CRC checked, and kept
    Drop,       // read whole, its CRC checked, then dropped: it changes nothing there
    Skip,       // passed over unread and unchecked
    ImageData,  // the image data begins; its chunks are read through the walk
    End,        // read whole; nothing after it is read
    Unknown,    // refused unread: a critical chunk the reader cannot decode
    BadHeader,  // read whole, then refused: a second header (EPngInvalidIHDR)
};

// What a CRC that does not match does to an ancillary chunk; a critical chunk always
// fails.
enum class AncillaryCrc : uint8_t { Fails, PassedOver };

struct ChunkRules {
    using Row = std::array<ChunkAction, static_cast<size_t>(ChunkStand::Count)>;
    std::array<Row, static_cast<size_t>(ChunkKind::Count)> Actions;
    AncillaryCrc BrokenAncillary;
    // A CRC failure's reason names the chunk and the byte where it starts.
    bool NamesCrcFailures;
    // Chunks passed over are sought past (as the bitmap image's load does), or read
    // and dropped, so that a pipe works too.
    bool SeeksPastSkipped;

    ChunkAction For(ChunkKind kind, ChunkStand stand) const {
        return Actions[static_cast<size_t>(kind)][static_cast<size_t>(stand)];
    }

    // The bitmap image's load (TPNGObject::LoadFromStream, and the rows it draws a
    // band at a time): only the first chunk's place is tested, a second header and a
    // palette after the image data are read as any chunk, cHRM is passed over unread
    // wherever it stands, and every CRC read is checked.
    static const ChunkRules Bitmap;
    // The image as stored (Image, ImageReader): a second header is refused before the
    // image data and dropped after it, as is a palette after it; cHRM is kept; an
    // ancillary chunk whose CRC does not match is passed over and reported, as libpng
    // does by default.
    static const ChunkRules Library;
    // The same, but an ancillary chunk's CRC that does not match fails too.
    static const ChunkRules StrictLibrary;
};

// The kind of a type for a reader that knows the critical types known says it knows
// (nullptr: the format's four).
using KnownCriticalType = bool (*)(const TChunkType& type);
ChunkKind KindOfChunk(const TChunkType& type, KnownCriticalType known);

// Bit 5 of the first type byte clear: a chunk a reader must understand. A first byte
// of 0 counts as ancillary.
inline bool IsCriticalType(const TChunkType& type) { return (type[0] & 0x20) == 0 && type[0] != 0; }

}  // namespace pngcodec
