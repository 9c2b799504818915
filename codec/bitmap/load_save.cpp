// The load and save loops.
#include <cstring>

#include "codec/bitmap/row_encoders.h"
#include "codec/bitmap/small_object_save.h"
#include "codec/format/layout.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

bool IsType(const TChunkType& type, const char* text) {
    return std::memcmp(type.data(), text, 4) == 0;
}

}  // namespace

void TPNGObject::LoadFromStream(TStream& stream) {
    RemoveAllChunks();
    try {
        uint8_t signature[8];
        if (!ReadExactly(stream, signature, 8) ||
            std::memcmp(signature, PngSignature.data(), 8) != 0)
            RaiseError<EPNGInvalidFileHeader>(pnglang::EPNGInvalidFileHeaderText);

        bool hasImageData = false;
        int32_t n = 0;
        ChunkList.Resize(10);
        for (;;) {
            ++n;
            if (ChunkList.Count() < n) ChunkList.Resize(ChunkList.Count() + 10);

            uint8_t lengthBytes[4];
            TChunkType type;
            if (!ReadExactly(stream, lengthBytes, 4) || !ReadExactly(stream, type.data(), 4)) {
                ChunkList.Resize(n - 1);
                RaiseError<EPngUnexpectedEnd>(pnglang::EPNGUnexpectedEndText);
            }
            uint32_t length = ReadBigEndian32(lengthBytes);

            if (n == 1 && !IsType(type, "IHDR")) {
                ChunkList.Resize(0);
                RaiseError<EPNGIHDRNotFirst>(pnglang::EPNGIHDRNotFirstText);
            }
            // Lengths above 2^31 - 1 are not PNG; treat them as data that cannot be
            // read, before they can move the stream anywhere.
            if (length > MaxChunkLength) {
                ChunkList.Resize(n - 1);
                RaiseError<EPngInvalidCRC>(pnglang::EPngInvalidCRCText);
            }
            if (IsType(type, "cHRM") || (hasImageData && IsType(type, "IDAT"))) {
                if (LoadObserver) LoadObserver->ChunkLoaded(type, length, nullptr);
                --n;
                stream.Seek(int64_t{length} + 4);
                continue;
            }
            if (IsType(type, "IDAT")) hasImageData = true;

            TChunk* chunk = CreateChunkByType(this, type);
            ChunkList.PutItemAt(n - 1, chunk);

            if (&chunk->ClassType() == &TChunk::Class && (type[0] & 0x20) == 0 && type[0] != 0) {
                ChunkList.Resize(n);
                RaiseError<EPNGUnknownCriticalChunk>(pnglang::EPNGUnknownCriticalChunkText);
            }

            bool ok;
            try {
                ok = chunk->ReadFrom(stream, type, static_cast<int32_t>(length));
                // The image data reader reports each IDAT chunk it reads.
                if (LoadObserver && !dynamic_cast<TChunkIDAT*>(chunk))
                    LoadObserver->ChunkLoaded(type, length, chunk);
            } catch (...) {
                ChunkList.Resize(n);
                throw;
            }
            if (headerOnly_) {
                ChunkList.Resize(n);
                return;
            }
            if (!ok || IsType(type, "IEND")) break;
        }
        ChunkList.Resize(n);
        if (!hasImageData) RaiseError<EPNGNoImageData>(pnglang::EPNGNoImageDataText);
    } catch (const std::bad_alloc&) {
        // Keep only the chunks that were placed.
        int32_t placed = 0;
        while (placed < ChunkList.Count() && ChunkList.ChunkAt(placed)) ++placed;
        ChunkList.Resize(placed);
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
}

std::array<uint32_t, 2> TPNGObject::LoadHeaderFromStream(TStream& stream) {
    struct HeaderOnly {
        explicit HeaderOnly(bool& flag) : flag_(flag) { flag_ = true; }
        ~HeaderOnly() { flag_ = false; }
        bool& flag_;
    } scope(headerOnly_);
    LoadFromStream(stream);
    // The first chunk of any load that gets this far is the header.
    const TChunkIHDR& header = *Header();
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
        for (int32_t i = 0; i < ChunkList.Count(); ++i) ChunkList.ChunkAt(i)->WriteTo(stream);
    } catch (const std::bad_alloc&) {
        RaiseError<EPNGOutMemory>(pnglang::EPNGOutMemoryText);
    }
}

}  // namespace pngcodec
