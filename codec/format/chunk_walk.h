// The one walk over a PNG file's chunks that every reader of the codec goes by: the
// signature, each chunk's framing and what the reader's rules (chunk_rules.h) do with
// it, the CRCs, and the image data's chunks as one run of bytes. Private to the codec.
//
// One object per read, with an explicit life cycle:
//
//   Signature --ReadSignature--> Head --NextChunk--> Body
//   Body --ReadBody / BodyRead / SkipBody--> Head (after the end chunk: Ended)
//   Body of the first image data chunk --BeginImageData--> ImageData
//   ImageData --ReadImageData ... EndImageData--> Head
//   Refuse, and a failure of ReadSignature, NextChunk or ReadBody: Ended
//
// Its only input is a stream read forward; it seeks past what it skips where the rules
// say so, and back only to read the image data again (RewindImageData) or after
// looking ahead (TypesAhead). Each step takes a known number of bytes (BytesWanted),
// so a reader fed bytes as they arrive can hold them until a step has what it needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codec/format/chunk_observer.h"
#include "codec/format/chunk_rules.h"
#include "codec/image.h"
#include "platform/streams.h"

namespace pngcodec {

// A chunk's framing as the walk read it, and what the rules do with it.
struct ChunkHead {
    TChunkType Type{};
    uint32_t Length = 0;
    int64_t Offset = 0;  // the stream position of its length field
    ChunkKind Kind = ChunkKind::Other;
    ChunkAction Action = ChunkAction::Keep;
    bool IsType(const char* fourLetters) const;
};

class ChunkWalk {
public:
    enum class Stage : uint8_t { Signature, Head, Body, ImageData, Ended };
    // Told of data bytes a step reads for its own ends (nullptr: nobody).
    using DataSink = std::function<void(const uint8_t* bytes, int64_t count)>;

    // known: the reader's critical types beyond the format's four (nullptr: none).
    ChunkWalk(TStream& stream, const ChunkRules& rules, KnownCriticalType known = nullptr);
    // A walk whose stream stands at the data of an image data chunk whose framing the
    // caller read: Body of that chunk, before the image data.
    static ChunkWalk AtImageData(TStream& stream, const ChunkRules& rules, const TChunkType& type, int32_t length);

    Stage CurrentStage() const { return stage_; }
    const ChunkRules& Rules() const { return rules_; }
    TStream& Stream() { return stream_; }
    // The chunk in hand (Body, ImageData) or the last one.
    const ChunkHead& Current() const { return head_; }
    ChunkStand Stand() const { return stand_; }
    bool SawImageData() const { return sawImageData_; }

    // The bytes the next step takes from the stream: 8 for the signature and a chunk's
    // framing, a chunk's data and CRC (read or passed over); in the image data, the
    // rest of the current chunk, or 12 (its CRC and the next framing) where it is used
    // up; 0 when the walk has ended.
    int64_t BytesWanted() const;

    // Signature -> Head. EPNGInvalidFileHeader when the eight bytes are not PNG's.
    void ReadSignature();
    // Head -> Body: the next chunk's length and type and its action. Raises
    // EPngUnexpectedEnd when the stream ends first, EPNGIHDRNotFirst, and EPngInvalidCRC
    // for a length beyond 2^31 - 1 (which never moves the stream).
    const ChunkHead& NextChunk();

    // Body -> Head (Ended after the end chunk). The data into data (size + spare bytes)
    // and the CRC checked: true when it matches. An ancillary chunk whose CRC does not
    // match is passed over when the rules say so (false, and a warning); otherwise
    // EPngInvalidCRC. A chunk cut short by the end of the stream is EPngInvalidCRC
    // with the place where the file ends, whatever the rules; data then holds what
    // arrived.
    bool ReadBody(std::vector<uint8_t>& data, size_t spare = 0);
    // The caller read the data and CRC from the stream itself (a chunk class).
    void BodyRead();
    // Passes over the data and CRC unchecked: unread, or (rules without seeking, or a
    // sink given) read and dropped, the data told to the sink.
    void SkipBody(const DataSink& data = nullptr);
    // Raises what the rules refuse the chunk in hand with (Unknown, BadHeader,
    // NotFirst); the walk ends.
    [[noreturn]] void Refuse();
    // Ended: EPNGNoImageData when the walk met no image data.
    void Finish() const;

    // Body of the first image data chunk -> ImageData; the stream stands at its data.
    void BeginImageData();
    // Up to count bytes of image data, never across a chunk's end: a chunk used up is
    // left through its CRC (EPngInvalidCRC when it does not match or cannot be read)
    // for the next, which must be an image data chunk (EPNGMissingMultipleIDAT
    // otherwise, EPngInvalidCRC for a length beyond PNG). 0 when the stream has ended.
    int64_t ReadImageData(uint8_t* buffer, int64_t count);
    // ImageData -> Head, after the image data: the rest of the current chunk read into
    // its CRC (and told to rest) and the CRC checked, so that the stream stands after it.
    void EndImageData(const DataSink& rest = nullptr);
    // ImageData: back to the first image data chunk's data, to read it again (another
    // inflater); false when the stream cannot go back.
    bool RewindImageData();
    // Told of each image data chunk whose CRC was checked, once however often the data
    // is read again.
    TChunkLoadObserver* ImageDataObserver = nullptr;

    // Body: the types of the chunks after the one in hand, as far as the stream frames
    // them, up to the end chunk, passing over their data; the stream is left where it
    // stood. Empty when the stream cannot go back (it must be able to seek).
    std::vector<TChunkType> TypesAhead() const;

    // What a lenient read passed over, in file order.
    const std::vector<ReadWarning>& Warnings() const { return warnings_; }

private:
    [[noreturn]] void CrcMismatch(const TChunkType& type, int64_t offset) const;
    void CheckImageDataCrc();
    void EnterNextImageDataChunk();
    void StartImageDataChunk(const TChunkType& type, uint32_t length, int64_t offset);
    void AfterBody();

    TStream& stream_;
    const ChunkRules& rules_;
    KnownCriticalType known_;
    Stage stage_ = Stage::Signature;
    ChunkStand stand_ = ChunkStand::First;
    ChunkHead head_;
    bool sawImageData_ = false;
    std::vector<ReadWarning> warnings_;

    // The image data run.
    ChunkHead firstImageData_;
    int64_t dataStart_ = 0;    // the first chunk's data
    uint32_t crc_ = 0;         // of the current chunk's type and data so far
    int64_t chunkLeft_ = 0;    // data bytes of the current chunk not yet read
    int64_t chunksChecked_ = 0;   // CRCs checked by this reading of the data
    int64_t chunksReported_ = 0;  // of them, told to the observer
};

}  // namespace pngcodec
