// Loads a PNG from memory twice, its image data inflated once by zlib and once by
// ISA-L. What must hold: the same outcome, that is the same exception class and text,
// or the same header, pixel store, alpha plane and colour table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "codec/pngimage.h"

using namespace pngcodec;

namespace {

constexpr int64_t StoreLimit = int64_t{64} << 20;

struct Outcome {
    std::string failure;  // exception class and text; empty when the load succeeded
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> store, alpha, colors;
};

Outcome Load(const uint8_t* data, size_t size, InflateLibrary library) {
    Outcome outcome;
    TPNGObject image;
    image.Inflater = library;
    TMemoryStream in(data, static_cast<int64_t>(size));
    try {
        image.LoadFromStream(in);
    } catch (const Exception& e) {
        outcome.failure = std::string(typeid(e).name()) + ": " + e.what();
        return outcome;
    }
    const TChunkIHDR* header = image.Header();
    outcome.width = header->Width;
    outcome.height = header->Height;
    outcome.store.assign(header->PixelBits,
                         header->PixelBits + int64_t{header->RowStride} * header->Height);
    if (header->AlphaPlane)
        outcome.alpha.assign(header->AlphaPlane,
                             header->AlphaPlane + int64_t{header->Width} * header->Height);
    if (header->HasColorTable) {
        const auto* table = reinterpret_cast<const uint8_t*>(header->DibInfo.bmiColors);
        outcome.colors.assign(table, table + sizeof header->DibInfo.bmiColors);
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TPNGObject::SetPixelStoreLimit(StoreLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Outcome zlib = Load(data, size, InflateLibrary::Zlib);
    const Outcome isal = Load(data, size, InflateLibrary::Isal);
    if (zlib.failure != isal.failure) {
        std::fprintf(stderr, "zlib: %s\nisal: %s\n", zlib.failure.c_str(), isal.failure.c_str());
        std::abort();
    }
    if (zlib.width != isal.width || zlib.height != isal.height || zlib.store != isal.store ||
        zlib.alpha != isal.alpha || zlib.colors != isal.colors) {
        std::fprintf(stderr, "the inflaters loaded different images\n");
        std::abort();
    }
    return 0;
}
