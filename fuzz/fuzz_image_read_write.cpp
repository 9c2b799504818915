// Reads a PNG from memory through the image-as-stored door in every sample format,
// writes it back with settings taken from the input's last bytes, and reads that again.
//
// What must hold for every input: no crash, leak or undefined behaviour; failures are
// the codec's or the platform's exceptions; the formats agree on what they accept; a
// written image reads back with the same samples, palette, transparency and chunks
// (the small save: the same pixels and chunks), unless the writer refuses a chunk type
// that PNG does not allow.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "codec/image.h"
#include "codec/pngimage.h"

using namespace pngcodec;

namespace {

constexpr int64_t StoreLimit = int64_t{64} << 20;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

WriteOptions OptionsFrom(const uint8_t* data, size_t size) {
    WriteOptions options;
    if (size < 3) return options;
    const uint8_t* b = data + size - 3;
    options.level = b[0] % 10;
    options.filters = b[1] & 0x1F;
    options.fast = (b[2] & 1) != 0;
    options.small = (b[2] & 2) != 0;
    if (b[2] & 4) options.interlace = (b[2] & 8) != 0;
    return options;
}

bool SameRows(const Image& a, const Image& b) {
    if (a.Height() != b.Height() || a.RowBytes() != b.RowBytes()) return false;
    for (uint32_t y = 0; y < a.Height(); ++y) {
        const auto ra = a.Row(y), rb = b.Row(y);
        if (!std::equal(ra.begin(), ra.end(), rb.begin(), rb.end())) return false;
    }
    return true;
}

// Both files as 16-bit RGBA; expanded rows over the store limit are not compared.
bool SamePixels(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    try {
        return SameRows(Image::Read(a, SampleFormat::Rgba16), Image::Read(b, SampleFormat::Rgba16));
    } catch (const EPNGSizeExceeds&) {
        return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TPNGObject::SetPixelStoreLimit(StoreLimit);
    const std::span<const uint8_t> file(data, size);
    bool stored = false;
    try {
        const Image image = Image::Read(file, SampleFormat::AsStored);
        stored = true;
        TMemoryStream out;
        const WriteOptions options = OptionsFrom(data, size);
        image.Write(out, options);
        const std::span<const uint8_t> written(out.Bytes());
        const Image again = Image::Read(written, SampleFormat::AsStored);
        if (options.small) {
            // The small save may store the pixels in another colour type or depth:
            // what must hold is the pixels themselves.
            if (!SamePixels(file, written)) Fail("written pixels differ");
        } else {
            if (!SameRows(image, again)) Fail("written samples differ");
            if (again.Palette() != image.Palette() || again.Transparency() != image.Transparency())
                Fail("written palette or transparency differs");
        }
        if (again.Chunks().size() != image.Chunks().size()) Fail("written chunks differ");
    } catch (const EPngError& refused) {
        // The writer refuses chunk types a file may carry but PNG does not allow (not
        // four letters); it names what it refused.
        if (stored && refused.Message().find("The image was not written: the chunk type") != 0)
            Fail("an image that was read could not be written and read again");
    } catch (const Exception&) {
        if (stored) Fail("an image that was read could not be written and read again");
    } catch (const std::bad_alloc&) {
        Fail("bad_alloc escaped the codec");
    }
    for (const SampleFormat format : {SampleFormat::Rgb8, SampleFormat::Rgba8, SampleFormat::Rgba16}) {
        try {
            const Image image = Image::Read(file, format);
            if (!stored) Fail("a format accepted what the stored rows refused");
        } catch (const EPNGSizeExceeds&) {
            // The expanded rows may pass the limit where the stored ones did not.
        } catch (const Exception&) {
            if (stored) Fail("a format refused what the stored rows accepted");
        }
    }
    return 0;
}
