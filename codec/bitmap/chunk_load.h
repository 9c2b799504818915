// One load of the bitmap image from a stream: the chunk walk with the bitmap image's
// rules, each chunk made by the class registry, placed in the image's chunk list and
// read by its class, one chunk a step. TPNGObject::LoadFromStream runs it whole; drawn
// rows stop at the image data and read the rows themselves. Private to the bitmap image.
#pragma once

#include "codec/format/chunk_walk.h"
#include "codec/pngimage.h"

namespace pngcodec {

class TChunkLoad {
public:
    // The image's content must have been removed (RemoveAllChunks).
    TChunkLoad(TPNGObject& image, TStream& stream);
    ~TChunkLoad();
    TChunkLoad(const TChunkLoad&) = delete;
    TChunkLoad& operator=(const TChunkLoad&) = delete;

    enum class TStep { Chunk, ImageData, Ended };
    // The signature (at the first step) and the next chunk: read and placed (Chunk), or
    // passed over. ImageData: the first image data chunk is placed unread, the walk at
    // its data; ReadImageData reads it through its class. Ended: the end chunk was
    // read (or the header, for a header-only load); Finish follows.
    //
    // Every failure leaves the list holding exactly the chunks placed: those before
    // it, and the chunk whose reading failed or that was refused unread. A memory
    // failure is EPNGOutMemory.
    TStep Step();
    void ReadImageData();
    // The list cut to the chunks placed; EPNGNoImageData when no image data came.
    void Finish();

    ChunkWalk& Walk() { return walk_; }

private:
    template <class F>
    auto Guarded(F&& body) -> decltype(body());
    TStep Next();

    TPNGObject& image_;
    ChunkWalk walk_;
    int32_t n_ = 0;  // list slots taken, the chunk in hand included
    TChunk* imageData_ = nullptr;
};

// Whether the registry has a class for the type.
bool HasChunkClass(const TChunkType& type);

}  // namespace pngcodec
