// Loads a PNG from memory, draws it onto a 24-bit canvas the way the join does, and
// saves both the loaded image and the canvas back to memory. The encoding settings
// come from the input's last four bytes, which a reader never sees: it stops at IEND.
//
// What must hold for every input: no crash, leak or undefined behaviour; failures
// are the codec's or the platform's exceptions; what the codec loaded and saved with
// valid settings loads again; a strip written from the canvas loads again and shows
// exactly the canvas's pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/pngimage.h"

using namespace pngcodec;

namespace {

// Small enough that the fuzzer never spends seconds on one image; large enough that
// every format and both interlace methods fit with room to spare.
constexpr int64_t StoreLimit = int64_t{64} << 20;
constexpr int64_t MaxDrawnPixels = int64_t{1} << 20;

struct Settings {
    uint8_t filterSet = FilterBit(pfSub);
    uint8_t deflateLevel = 7;
    uint8_t interlace = 0;
    uint32_t idatChunkLimit = 65535;
};

Settings SettingsFrom(const uint8_t* data, size_t size) {
    Settings s;
    if (size < 4) return s;
    const uint8_t* b = data + size - 4;
    s.filterSet = b[0];                         // every bit pattern, unused bits too
    s.deflateLevel = b[1] & 0x0F;               // 10 to 15 are outside zlib's range
    s.interlace = b[2] & 0x03;                  // 2 and 3 are no interlace method
    s.idatChunkLimit = 65535u + b[3] * 4099u;   // the setter keeps 65535 as the floor
    return s;
}

void Apply(TPNGObject& image, const Settings& s) {
    image.FilterSet = s.filterSet;
    image.DeflateLevel = s.deflateLevel;
    image.InterlaceSetting = s.interlace;
    image.SetIdatChunkLimit(s.idatChunkLimit);
}

bool WritesImageData(const Settings& s) { return s.deflateLevel <= 9 && s.interlace <= 1; }

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Saves; false when the codec or the platform refused with one of its exceptions.
bool SaveTo(TPNGObject& image, TMemoryStream& out) {
    try {
        image.SaveToStream(out);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

void DrawSaveAndReload(TPNGObject& image, const Settings& settings) {
    int64_t w = image.GetWidth(), h = image.GetHeight();
    if (w <= 0 || h <= 0 || w * h > MaxDrawnPixels) return;

    TBitmap canvas;
    canvas.SetPixelFormat(TPixelFormat::pf24bit);
    canvas.SetWidth(static_cast<int32_t>(w));
    canvas.SetHeight(static_cast<int32_t>(h));
    try {
        canvas.Canvas().Draw(0, 0, &image);
    } catch (const Exception&) {
        return;  // for instance a palette index beyond the palette while blending
    }

    // The join's strip: a truecolour image built from the canvas.
    TPNGObject strip;
    strip.Assign(&canvas);
    Apply(strip, settings);
    TMemoryStream written;
    if (!SaveTo(strip, written)) {
        if (WritesImageData(settings)) Fail("strip save raised with valid settings");
        return;
    }
    // A failed load can leave header fields beyond 65535 pixels; a strip that size is
    // written with its true size, which the reader then refuses.
    if (!WritesImageData(settings) || w > 65535 || h > 65535) return;

    TPNGObject reread;
    TMemoryStream in(written.Bytes().data(), written.Bytes().size());
    try {
        reread.LoadFromStream(in);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fail("a strip the codec wrote does not load");
    }
    if (reread.GetWidth() != w || reread.GetHeight() != h) Fail("strip size changed");
    TBitmap again;
    again.SetPixelFormat(TPixelFormat::pf24bit);
    again.SetWidth(static_cast<int32_t>(w));
    again.SetHeight(static_cast<int32_t>(h));
    again.Canvas().Draw(0, 0, &reread);
    for (int32_t y = 0; y < h; ++y)
        if (std::memcmp(canvas.ScanLine(y), again.ScanLine(y), static_cast<size_t>(w) * 3) != 0)
            Fail("strip pixels changed through save and load");
}

// The rest of the image's interface on whatever the load left: a copy, a bitmap made
// from it, and single pixels read and written at the corners and just outside.
void UseTheRest(TPNGObject& image, uint8_t pick) {
    try {
        TPNGObject copy;
        copy.Assign(&image);
        int32_t w = copy.GetWidth(), h = copy.GetHeight();
        const int32_t xs[] = {0, w - 1, -1, w}, ys[] = {0, h - 1, -1, h};
        for (int32_t x : xs)
            for (int32_t y : ys) {
                gdi::COLORREF c = copy.GetPixelColor(x, y);
                copy.SetPixelColor(x, y, static_cast<TColor>(c ^ (pick * 0x010101u)));
            }
        if (copy.HasHeader() && int64_t{w} * h <= MaxDrawnPixels) {
            TBitmap bitmap;
            bitmap.Assign(&copy);
            if (pick & 1) copy.GetPalette();
        }
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TPNGObject::SetPixelStoreLimit(StoreLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Settings settings = SettingsFrom(data, size);
    TPNGObject image;
    TMemoryStream in(data, size);
    bool loaded = true;
    try {
        image.LoadFromStream(in);
    } catch (const Exception&) {
        loaded = false;
    }

    // A failed load leaves the chunks read so far; drawing and saving such an image
    // must stay safe too.
    DrawSaveAndReload(image, settings);
    UseTheRest(image, settings.filterSet);

    Apply(image, settings);
    TMemoryStream written;
    if (SaveTo(image, written) && loaded && WritesImageData(settings)) {
        // What the codec loaded and wrote again must load again.
        TPNGObject reread;
        TMemoryStream back(written.Bytes().data(), written.Bytes().size());
        try {
            reread.LoadFromStream(back);
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            Fail("an image the codec loaded and saved does not load again");
        }
    }
    return 0;
}
