// The load and save loops.
#include <new>

#include "codec/bitmap/chunk_load.h"
#include "codec/bitmap/row_encoders.h"
#include "codec/bitmap/small_object_save.h"
#include "codec/format/layout.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

namespace pngcodec {

// Loads an image chunk by chunk and saves it back in list order. Step takes a chunk head from the
// walk, places a new chunk object in the image's list and lets it read its body. It pauses at
// image data, so the caller can read it whole with ReadImageData or, as DrawnRows does, row by row
// from the walk. Finish ends a full load. During a load the list may hold empty slots past the n_
// chunks placed so far.
TChunkLoad::TChunkLoad(TPNGObject& image, TStream& stream)
    : image_(image), walk_(stream, ChunkRules::Bitmap, &HasChunkClass) {
    walk_.ImageDataObserver = image.LoadObserver;
    image_.loadWalk_ = &walk_;
}

// The walk is a member and dies with this object, so the image must not keep pointing at it.
TChunkLoad::~TChunkLoad() { image_.loadWalk_ = nullptr; }

// Turns an allocation failure into the codec's own error; other exceptions pass through unchanged.
template <class F>
auto TChunkLoad::Guarded(F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // Keep only the chunks that were placed.
        TPNGList& list = image_.ChunkList;
        // Spare slots are null, so the first null marks the end of the placed chunks.
        int32_t placed = 0;
        while (placed < list.Count() && list.ChunkAt(placed)) ++placed;
        list.Resize(placed);
        image_.RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
}

TChunkLoad::TStep TChunkLoad::Step() {
    return Guarded([this] { return Next(); });
}

TChunkLoad::TStep TChunkLoad::Next() {
    TPNGList& list = image_.ChunkList;
    if (walk_.CurrentStage() == ChunkWalk::Stage::Signature) {
        walk_.ReadSignature();
        list.Resize(10);
    }
    ++n_;
    // Slots are added ten at a time: the eleventh chunk grows the list to 20.
    if (list.Count() < n_) list.Resize(list.Count() + 10);
    const ChunkHead* head;
    try {
        head = &walk_.NextChunk();
    } catch (...) {
        // No chunk was made for this number yet, so its slot is dropped too.
        list.Resize(n_ - 1);
        throw;
    }
    if (head->Action == ChunkAction::Skip) {
        if (image_.LoadObserver) image_.LoadObserver->ChunkLoaded(head->Type, head->Length, nullptr);
        // A skipped chunk gives its number back, and the next chunk takes the same slot.
        --n_;
        walk_.SkipBody();
        return TStep::Chunk;
    }

    TChunk* chunk = CreateChunkByType(&image_, head->Type);
    list.PutItemAt(n_ - 1, chunk);
    if (head->Action == ChunkAction::Unknown) {
        list.Resize(n_);  // the new, unread chunk stays in the list
        walk_.Refuse();
    }
    if (head->Action == ChunkAction::ImageData) {
        imageData_ = chunk;
        // The body is still unread here; the caller must consume it before the next Step.
        return TStep::ImageData;
    }
    bool ok;
    try {
        ok = chunk->ReadFrom(walk_.Stream(), head->Type, static_cast<int32_t>(head->Length));
        walk_.BodyRead();
        if (image_.LoadObserver) image_.LoadObserver->ChunkLoaded(head->Type, head->Length, chunk);
    } catch (...) {
        list.Resize(n_);  // the failing chunk stays in the list
        throw;
    }
    if (image_.headerOnly_) {
        list.Resize(n_);
        return TStep::Ended;
    }
    // A chunk whose ReadFrom returns false ends the load just as the end chunk does.
    return !ok || head->Action == ChunkAction::End ? TStep::Ended : TStep::Chunk;
}

// Valid only after Step has returned ImageData, which sets imageData_ and leaves the walk at that
// chunk's head.
void TChunkLoad::ReadImageData() {
    Guarded([this] {
        const ChunkHead& head = walk_.Current();
        try {
            // The image data reader reports each IDAT chunk it reads.
            imageData_->ReadFrom(walk_.Stream(), head.Type, static_cast<int32_t>(head.Length));
        } catch (...) {
            image_.ChunkList.Resize(n_);
            throw;
        }
    });
}

void TChunkLoad::Finish() {
    // Cuts the spare slots: after 12 chunks the list shrinks from 20 to 12.
    image_.ChunkList.Resize(n_);
    walk_.Finish();
}

void TPNGObject::LoadFromStream(TStream& stream) {
    RemoveAllChunks();
    TChunkLoad load(*this, stream);
    for (;;) {
        const TChunkLoad::TStep step = load.Step();
        if (step == TChunkLoad::TStep::ImageData) load.ReadImageData();
        if (step == TChunkLoad::TStep::Ended) break;
    }
    if (!headerOnly_) load.Finish();
}

std::array<uint32_t, 2> TPNGObject::LoadHeaderFromStream(TStream& stream) {
    struct HeaderOnly {
        // The destructor resets the flag even when the load throws; left set, it would make later
        // loads stop at the header.
        explicit HeaderOnly(bool& flag) : flag_(flag) { flag_ = true; }
        ~HeaderOnly() { flag_ = false; }
        bool& flag_;
    } scope(headerOnly_);
    LoadFromStream(stream);
    // The first chunk of any load that gets this far is the header.
    const TChunkIHDR& header = *Header();
    // Copied out first, because removing the chunks takes the header with them.
    const std::array<uint32_t, 2> size = {header.Width, header.Height};
    RemoveAllChunks();
    return size;
}

void TPNGObject::SaveToStream(TStream& stream) {
    // A write the encoder would refuse leaves the stream untouched.
    CheckImageBeforeSave(*this);
    if (SmallFile) {
        SaveSmallest(*this, stream);
        return;
    }
    try {
        stream.Write(PngSignature.data(), 8);
        // The header is chunk 0, so its change of 2-bit depth to 4 is made before the image data
        // is encoded.
        for (int32_t i = 0; i < ChunkList.Count(); ++i) ChunkList.ChunkAt(i)->WriteTo(stream);
    } catch (const std::bad_alloc&) {
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
}

}  // namespace pngcodec
