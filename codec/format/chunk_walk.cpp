// The chunk walk and the readers' rules.
#include "codec/format/chunk_walk.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/format/chunk_io.h"
#include "codec/format/layout.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

using A = ChunkAction;

// Rows in ChunkKind order, columns in ChunkStand order (first, before the image data,
// after it). Whatever the table says, a first chunk that is not IHDR is NotFirst.
constexpr ChunkRules::Row Place(A first, A before, A after) { return {first, before, after}; }

// Compares exactly four bytes, since a chunk type has no terminator.
bool SameType(const TChunkType& type, const char* text) { return std::memcmp(type.data(), text, 4) == 0; }

std::array<char, 4> TypeChars(const TChunkType& type) {
    return {static_cast<char>(type[0]), static_cast<char>(type[1]), static_cast<char>(type[2]),
            static_cast<char>(type[3])};
}

}  // namespace

// The rows are indexed by ChunkKind, so a new kind needs a row at the same position here and in
// Library. The values after the table are BrokenAncillary, NamesCrcFailures and SeeksPastSkipped,
// in that order.
const ChunkRules ChunkRules::Bitmap = {
    {{
        Place(A::Header, A::Keep, A::Keep),              // IHDR
        Place(A::NotFirst, A::Keep, A::Keep),            // PLTE
        Place(A::NotFirst, A::ImageData, A::Skip),       // IDAT
        Place(A::NotFirst, A::End, A::End),              // IEND
        Place(A::NotFirst, A::Skip, A::Skip),            // cHRM
        Place(A::NotFirst, A::Keep, A::Keep),            // any other
        Place(A::Unknown, A::Unknown, A::Unknown),       // a critical chunk without a class
    }},
    AncillaryCrc::Fails,
    false,
    true,
};

const ChunkRules ChunkRules::Library = {
    {{
        Place(A::Header, A::BadHeader, A::Drop),         // IHDR
        Place(A::NotFirst, A::Keep, A::Drop),            // PLTE
        Place(A::NotFirst, A::ImageData, A::Skip),       // IDAT
        Place(A::NotFirst, A::End, A::End),              // IEND
        Place(A::NotFirst, A::Keep, A::Keep),            // cHRM
        Place(A::NotFirst, A::Keep, A::Keep),            // any other
        Place(A::Unknown, A::Unknown, A::Unknown),       // an unknown critical chunk
    }},
    AncillaryCrc::PassedOver,
    true,
    false,
};

// The table is copied from Library, so an action changed there changes here too; only the
// treatment of a broken ancillary CRC differs.
const ChunkRules ChunkRules::StrictLibrary = {
    ChunkRules::Library.Actions,
    AncillaryCrc::Fails,
    true,
    false,
};

ChunkKind KindOfChunk(const TChunkType& type, KnownCriticalType known) {
    const bool formats = SameType(type, "IHDR") || SameType(type, "PLTE") || SameType(type, "IDAT") || SameType(type, "IEND");
    // This test comes before the names: when known rejects PLTE, for instance, PLTE becomes
    // UnknownCritical and not Palette.
    if (IsCriticalType(type) && !(known ? known(type) : formats)) return ChunkKind::UnknownCritical;
    if (SameType(type, "IHDR")) return ChunkKind::Header;
    if (SameType(type, "PLTE")) return ChunkKind::Palette;
    if (SameType(type, "IDAT")) return ChunkKind::ImageData;
    if (SameType(type, "IEND")) return ChunkKind::End;
    if (SameType(type, "cHRM")) return ChunkKind::Chromaticity;
    return ChunkKind::Other;
}

bool ChunkHead::IsType(const char* fourLetters) const { return SameType(Type, fourLetters); }

ChunkWalk::ChunkWalk(TStream& stream, const ChunkRules& rules, KnownCriticalType known)
    : stream_(stream), rules_(rules), known_(known) {}

// Starts a walk in the middle of a file whose first IDAT framing the caller has already read. The
// stream must stand on the first data byte, because the chunk's offset is taken as 8 bytes back.
// The state is the one NextChunk would leave, so BeginImageData can follow.
ChunkWalk ChunkWalk::AtImageData(TStream& stream, const ChunkRules& rules, const TChunkType& type, int32_t length) {
    ChunkWalk walk(stream, rules);
    walk.stage_ = Stage::Body;
    walk.stand_ = ChunkStand::BeforeImageData;
    walk.head_.Type = type;
    walk.head_.Length = static_cast<uint32_t>(std::max<int32_t>(length, 0));
    walk.head_.Offset = stream.Position() - 8;
    walk.head_.Kind = ChunkKind::ImageData;
    walk.head_.Action = ChunkAction::ImageData;
    return walk;
}

// How many bytes the next step is after, by stage. A body of 13 bytes gives 17 with its CRC; the
// sum is in 64 bits so that a large length cannot wrap.
int64_t ChunkWalk::BytesWanted() const {
    switch (stage_) {
        case Stage::Signature:
        case Stage::Head:
            return 8;
        case Stage::Body:
            return int64_t{head_.Length} + 4;  // read, or passed over
        case Stage::ImageData:
            return chunkLeft_ > 0 ? chunkLeft_ : 12;  // the CRC and the next framing
        case Stage::Ended:
            break;
    }
    return 0;
}

void ChunkWalk::ReadSignature() {
    uint8_t signature[8];
    // A stream too short for a signature and one with the wrong bytes raise the same error, and
    // both end the walk.
    if (!ReadExactly(stream_, signature, 8) || std::memcmp(signature, PngSignature.data(), 8) != 0) {
        stage_ = Stage::Ended;
        throw EPNGInvalidFileHeader(pnglang::EPNGInvalidFileHeaderText);
    }
    stage_ = Stage::Head;
}

// Reads a chunk's length and type and decides its action, leaving the stream on the first data
// byte. The caller then has to deal with the body, by ReadBody, BodyRead, SkipBody or
// BeginImageData, before asking for another chunk. Each failure here sets the stage to Ended
// before it throws.
const ChunkHead& ChunkWalk::NextChunk() {
    head_ = {};
    head_.Offset = stream_.Position();
    uint8_t bytes[8];
    if (!ReadExactly(stream_, bytes, 8)) {
        stage_ = Stage::Ended;
        throw EPngUnexpectedEnd(pnglang::EPNGUnexpectedEndText);
    }
    head_.Length = ReadBigEndian32(bytes);
    std::memcpy(head_.Type.data(), bytes + 4, 4);
    head_.Kind = KindOfChunk(head_.Type, known_);
    // IHDR is tested by its type and not by its kind, so a first IHDR that known rejects still
    // goes to the table and comes out as Unknown.
    head_.Action = stand_ == ChunkStand::First && !head_.IsType("IHDR") ? ChunkAction::NotFirst
                                                                         : rules_.For(head_.Kind, stand_);
    stage_ = Stage::Body;
    // Refused before the length is looked at, so a file that starts with another chunk gets this
    // error even if its length is impossible too. Unknown and BadHeader are returned in Action for
    // the caller to act on.
    if (head_.Action == ChunkAction::NotFirst) Refuse();
    // Lengths above 2^31 - 1 are not PNG: data that cannot be read, refused before
    // they can move the stream anywhere.
    if (head_.Length > MaxChunkLength) {
        stage_ = Stage::Ended;
        EPngInvalidCRC error(pnglang::EPngInvalidCRCText);
        if (rules_.NamesCrcFailures)
            error.SetReason(pnglang::LengthBeyondPngReason(head_.Type.data(), head_.Offset, head_.Length));
        throw error;
    }
    return head_;
}

void ChunkWalk::CrcMismatch(const TChunkType& type, int64_t offset) const {
    EPngInvalidCRC error(pnglang::EPngInvalidCRCText);
    if (rules_.NamesCrcFailures) error.SetReason(pnglang::CrcMismatchReason(type.data(), offset));
    throw error;
}

// Common end of a body that was read. The first body moves the stand on to before the image data;
// the step to after it is made in EndImageData.
void ChunkWalk::AfterBody() {
    if (stand_ == ChunkStand::First) stand_ = ChunkStand::BeforeImageData;
    stage_ = head_.Action == ChunkAction::End ? Stage::Ended : Stage::Head;
}

bool ChunkWalk::ReadBody(std::vector<uint8_t>& data, size_t spare) {
    bool matches;
    try {
        // The cast keeps the value, because NextChunk has refused lengths above 2^31 - 1.
        matches = ReadChunkBytes(stream_, head_.Type, static_cast<int32_t>(head_.Length), data, spare);
    } catch (...) {
        // The stream now stands somewhere inside the chunk, where no framing can be read, so the
        // walk cannot go on.
        stage_ = Stage::Ended;
        throw;
    }
    if (!matches) {
        if (IsCriticalType(head_.Type) || rules_.BrokenAncillary == AncillaryCrc::Fails) {
            stage_ = Stage::Ended;
            CrcMismatch(head_.Type, head_.Offset);
        }
        // Here data still holds the chunk's bytes; the false result is what tells the caller not
        // to use them. The stream stands after the CRC, ready for the next chunk.
        warnings_.push_back({TypeChars(head_.Type), static_cast<uint64_t>(head_.Offset),
                             pnglang::CrcMismatchReason(head_.Type.data(), head_.Offset)});
        stage_ = Stage::Head;  // only an ancillary chunk gets here: never the header or the end
        return false;
    }
    AfterBody();
    return true;
}

// Reads nothing: it only moves the state on, for a body and CRC the stream has already passed.
void ChunkWalk::BodyRead() { AfterBody(); }

void ChunkWalk::SkipBody(const DataSink& data) {
    const int64_t bytes = int64_t{head_.Length} + 4;
    // A sink needs the bytes themselves, so its presence forces reading even where the rules allow
    // seeking.
    if (rules_.SeeksPastSkipped && !data) {
        stream_.Seek(bytes);
    } else {
        uint8_t skipped[4096];
        for (int64_t left = bytes; left > 0;) {
            const int64_t got = stream_.Read(skipped, std::min<int64_t>(left, sizeof skipped));
            // With 5000 data bytes, left starts at 5004: the first read of 4096 is passed on
            // whole, the second brings 908 of which 904 are passed on, 5000 in all. Once left is 4
            // or less, only CRC bytes remain.
            if (got <= 0) break;
            // The last four bytes are the CRC.
            if (data && left > 4) data(skipped, std::min(got, left - 4));
            left -= got;
        }
    }
    // The stand needs no change: a first chunk is IHDR or refused, and no table skips IHDR there.
    // If the data ran out above, the next NextChunk raises the error.
    stage_ = Stage::Head;
}

// Throws in every case; an action other than the two tested counts as an unknown critical chunk.
void ChunkWalk::Refuse() {
    const ChunkAction action = head_.Action;
    stage_ = Stage::Ended;
    if (action == ChunkAction::NotFirst) throw EPNGIHDRNotFirst(pnglang::EPNGIHDRNotFirstText);
    if (action == ChunkAction::BadHeader) throw EPngInvalidIHDR(pnglang::EPNGInvalidIHDRText);
    throw EPNGUnknownCriticalChunk(pnglang::EPNGUnknownCriticalChunkText);
}

// Passes once BeginImageData has run, whether or not the image data was read to its end.
void ChunkWalk::Finish() const {
    if (!sawImageData_) throw EPNGNoImageData(pnglang::EPNGNoImageDataText);
}

// ---------------------------------------------------------------------------------
// The image data run

void ChunkWalk::StartImageDataChunk(const TChunkType& type, uint32_t length, int64_t offset) {
    head_.Type = type;
    head_.Length = length;
    head_.Offset = offset;
    head_.Kind = ChunkKind::ImageData;
    // The CRC begins with the type and takes in the data as it is read; the length is no part of
    // it.
    crc_ = Crc32(0, type.data(), 4);
    chunkLeft_ = length;
}

// Call with the stream on the first data byte of the chunk NextChunk returned. The head and
// position are kept so that RewindImageData can start the run again.
void ChunkWalk::BeginImageData() {
    sawImageData_ = true;
    firstImageData_ = head_;
    dataStart_ = stream_.Position();
    StartImageDataChunk(head_.Type, head_.Length, head_.Offset);
    chunksChecked_ = 0;
    stage_ = Stage::ImageData;
}

bool ChunkWalk::RewindImageData() {
    // Seek moves relative to the current position and returns the new one. If the stream does not
    // land on the start, the walk's own state is left unchanged.
    if (stream_.Seek(dataStart_ - stream_.Position()) != dataStart_) return false;
    head_ = firstImageData_;
    StartImageDataChunk(head_.Type, head_.Length, head_.Offset);
    // chunksReported_ is deliberately not reset, as it tells CheckImageDataCrc what the observer
    // has already heard.
    chunksChecked_ = 0;
    stage_ = Stage::ImageData;
    return true;
}

// May return less than count: asked for 1000 with 300 left in the chunk, it gives at most 300, and
// the next call enters the following IDAT. Returns 0 when the stream has no more, and throws when
// a chunk's CRC is wrong or no further IDAT follows.
int64_t ChunkWalk::ReadImageData(uint8_t* buffer, int64_t count) {
    // An empty chunk, or one used up: on to the next. Data is never read across a
    // chunk's end, so its CRC is complete here.
    while (chunkLeft_ == 0) EnterNextImageDataChunk();
    const int64_t got = stream_.Read(buffer, std::min(count, chunkLeft_));
    if (got <= 0) return 0;
    chunkLeft_ -= got;
    crc_ = Crc32(crc_, buffer, static_cast<size_t>(got));
    return got;
}

// Needs chunkLeft_ at 0, with the stream on the stored CRC and crc_ covering the type and all
// data.
void ChunkWalk::CheckImageDataCrc() {
    uint8_t stored[4];
    if (!ReadExactly(stream_, stored, 4)) {
        EPngInvalidCRC cut(pnglang::EPngInvalidCRCText);
        cut.SetReason(pnglang::FileEndsInChunkReason(head_.Type.data(), stream_.Position()));
        throw cut;
    }
    if (ReadBigEndian32(stored) != crc_) CrcMismatch(head_.Type, head_.Offset);
    // A reading again reports only the chunks the first one did not reach.
    if (++chunksChecked_ <= chunksReported_) return;
    // If the first reading checked 3 chunks, the counter runs 1, 2, 3 after a rewind without a
    // report, and the fourth is the next one reported.
    chunksReported_ = chunksChecked_;
    if (ImageDataObserver) ImageDataObserver->ChunkLoaded(head_.Type, head_.Length, nullptr);
}

void ChunkWalk::EnterNextImageDataChunk() {
    // The stream stands on the current chunk's CRC, which must be read before the next framing can
    // be.
    CheckImageDataCrc();
    const int64_t offset = stream_.Position();
    uint8_t bytes[8];
    // The caller still wants data here, so the end of the stream and a chunk of another type are
    // the same failure: the image is incomplete.
    if (!ReadExactly(stream_, bytes, 8) || std::memcmp(bytes + 4, "IDAT", 4) != 0)
        throw EPNGMissingMultipleIDAT(pnglang::EPNGMissingMultipleIDATText);
    TChunkType type;
    std::memcpy(type.data(), bytes + 4, 4);
    const uint32_t length = ReadBigEndian32(bytes);
    // Not a PNG length: data that cannot be read, as between chunks.
    if (length > MaxChunkLength) {
        EPngInvalidCRC error(pnglang::EPngInvalidCRCText);
        if (rules_.NamesCrcFailures) error.SetReason(pnglang::LengthBeyondPngReason(type.data(), offset, length));
        throw error;
    }
    StartImageDataChunk(type, length, offset);
}

// Ends the run and opens the way back to NextChunk. Only the current chunk is finished; IDATs
// after it are met by NextChunk in the stand after the image data, where the tables skip them.
void ChunkWalk::EndImageData(const DataSink& rest) {
    // The image may be complete before the current chunk's data is: the rest goes into
    // the CRC, so that the check reads the chunk's own CRC and the stream stands after it.
    if (chunkLeft_ > 0) {
        constexpr int64_t Block = 65535;
        // chunkLeft_ only shrinks, so a buffer sized for the first read holds all later ones.
        const auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(std::min(Block, chunkLeft_)));
        while (chunkLeft_ > 0) {
            const int64_t got = stream_.Read(buffer.get(), std::min(Block, chunkLeft_));
            if (got <= 0) break;  // the CRC read fails next
            chunkLeft_ -= got;
            crc_ = Crc32(crc_, buffer.get(), static_cast<size_t>(got));
            if (rest) rest(buffer.get(), got);
        }
    }
    CheckImageDataCrc();
    stage_ = Stage::Head;
    stand_ = ChunkStand::AfterImageData;
}

// Looks ahead from the current chunk, whose body must still be unread, and then goes back. Only
// framings are read, no CRC is checked, and the walk's state does not change. The list takes in
// IEND, or a type whose length is impossible, before it stops.
std::vector<TChunkType> ChunkWalk::TypesAhead() const {
    std::vector<TChunkType> types;
    const int64_t here = stream_.Position();
    stream_.Seek(int64_t{head_.Length} + 4);
    for (;;) {
        uint8_t bytes[8];
        if (!ReadExactly(stream_, bytes, 8)) break;
        TChunkType type;
        std::memcpy(type.data(), bytes + 4, 4);
        types.push_back(type);
        const uint32_t length = ReadBigEndian32(bytes);
        if (SameType(type, "IEND") || length > MaxChunkLength) break;
        stream_.Seek(int64_t{length} + 4);
    }
    // When the stream cannot return to its place, the list is emptied, so an empty result can mean
    // either this or that nothing followed.
    if (stream_.Seek(here - stream_.Position()) != here) types.clear();
    return types;
}

}  // namespace pngcodec
