// Palette, transparency and gamma chunks, and the image's transparency queries.
#include <cmath>
#include <cstring>

#include "codec/bitmap/store_layout.h"
#include "codec/format/layout.h"
#include "codec/format/pixel_format.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"

namespace pngcodec {

namespace {

// The stored gamma value of a chunk: its 4-byte payload, else 1.
uint32_t StoredGamma(const TChunk& chunk) {
    return chunk.PayloadSize == 4 ? ReadBigEndian32(chunk.Payload()) : 1;
}

long double GammaPower(long double base, long double exponent) {
    if (exponent == 0) return 1;
    if (base == 0) return 0;
    return std::exp(exponent * std::log(base));
}

// Nearest integer, ties to the even one, whatever the FPU rounding mode.
long double RoundHalfEven(long double x) {
    const long double floor = std::floor(x);
    const long double fraction = x - floor;
    if (fraction > 0.5L) return floor + 1;
    if (fraction < 0.5L) return floor;
    return std::fmod(floor, 2.0L) == 0 ? floor : floor + 1;
}

// The colour of the first fully transparent palette entry; black when there is none.
gdi::COLORREF FirstTransparentEntry(const TPNGObject& image, const TChunktRNS& trns) {
    const auto* palette = static_cast<const TChunkPLTE*>(image.ChunkList.FirstOfClass(TChunkPLTE::Class));
    // Without a palette no entry can show; black, as for no transparent entry.
    if (!palette) return 0;
    const int32_t count = trns.PayloadSize < 256 ? trns.PayloadSize : 256;
    for (int32_t i = 0; i < count; ++i) {
        if (trns.TransparencyData[i] != 0) continue;
        const uint32_t e = palette->PaletteEntry(i);
        return gdi::RGB(static_cast<uint8_t>(e >> 16), static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e));
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------
// PLTE: the colours live in the header's colour table.

bool TChunkPLTE::ReadFrom(TStream& stream, const TChunkType& type, int32_t size) {
    TChunk::ReadFrom(stream, type, size);
    if (PayloadSize % 3 != 0 || PayloadSize / 3 > 256)
        Owner->RaiseError<EPNGInvalidPalette>(pnglang::EPNGInvalidPaletteText);
    EntryCount = PayloadSize / 3;
    TChunkIHDR* header = Owner->Header();
    const uint8_t* gamma = Owner->DecodeGammaTable.data();
    const uint8_t* p = Payload();
    for (int32_t i = 0; i < EntryCount; ++i, p += 3)
        header->DibInfo.bmiColors[i] = {gamma[p[2]], gamma[p[1]], gamma[p[0]], 0};
    return true;
}

bool TChunkPLTE::WriteTo(TStream& stream) {
    const int32_t count = EntryCount < 0 ? 0 : EntryCount > 256 ? 256 : EntryCount;
    const TChunkIHDR* header = Owner->Header();
    const uint8_t* gamma = Owner->EncodeGammaTable.data();
    SetPayloadSize(3 * count);
    uint8_t* p = Payload();
    for (int32_t i = 0; i < count; ++i, p += 3) {
        const TRGBQuad& c = header->DibInfo.bmiColors[i];
        p[0] = gamma[c.rgbRed];
        p[1] = gamma[c.rgbGreen];
        p[2] = gamma[c.rgbBlue];
    }
    return WriteRaw(stream);
}

void TChunkPLTE::CopyFrom(const TChunk& source) {
    const auto* from = dynamic_cast<const TChunkPLTE*>(&source);
    if (!from) Owner->RaiseError<EPngError>(pnglang::EPNGCannotAssignChunkText);
    // The colours travel with the header's colour table.
    EntryCount = from->EntryCount;
}

uint32_t TChunkPLTE::PaletteEntry(int32_t index) const {
    if (index < 0 || index > EntryCount - 1 || index > 255)
        Owner->RaiseError<EPngError>(pnglang::EPNGUnknownPalEntryText);
    const TRGBQuad& c = Owner->Header()->DibInfo.bmiColors[index];
    return uint32_t{c.rgbBlue} | uint32_t{c.rgbGreen} << 8 | uint32_t{c.rgbRed} << 16;
}

// ---------------------------------------------------------------------------------
// gAMA: the value lives in the payload; reading it fills the image's gamma tables.

TChunkgAMA::TChunkgAMA(TPNGObject* owner) : TChunkgAMA(owner, Class) { SetGammaValue(1); }

uint32_t TChunkgAMA::GammaValue() {
    // A payload of another length reads as 1 and from then on holds 1, so that the
    // value asked for and the bytes written agree.
    if (PayloadSize != 4) SetGammaValue(1);
    return ReadBigEndian32(Payload());
}

void TChunkgAMA::SetGammaValue(uint32_t value) {
    if (PayloadSize != 4) SetPayloadSize(4);
    WriteBigEndian32(Payload(), value);
}

void TChunkgAMA::CopyFrom(const TChunk& source) {
    if (!dynamic_cast<const TChunkgAMA*>(&source))
        Owner->RaiseError<EPngError>(pnglang::EPNGCannotAssignChunkText);
    SetGammaValue(StoredGamma(source));
}

bool TChunkgAMA::ReadFrom(TStream& stream, const TChunkType& type, int32_t size) {
    TChunk::ReadFrom(stream, type, size);
    // A malformed gamma chunk is ignored: as the value 1 it would turn the image black.
    if (PayloadSize != 4) return true;
    const uint32_t g = GammaValue();
    if (g == 0) return true;
    // Extended precision throughout, as the tables' exact values depend on it.
    const long double exponent = 1.0L / ((static_cast<long double>(g) / 100000.0L) * 2.2L);
    for (int i = 0; i < 256; ++i) {
        long double v = RoundHalfEven(GammaPower(i / 255.0L, exponent) * 255.0L);
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        const auto level = static_cast<uint8_t>(v);
        Owner->DecodeGammaTable[i] = level;
        Owner->EncodeGammaTable[level] = static_cast<uint8_t>(i);  // the largest i wins
    }
    return true;
}

// ---------------------------------------------------------------------------------
// tRNS

bool TChunktRNS::ReadFrom(TStream& stream, const TChunkType& type, int32_t size) {
    TChunk::ReadFrom(stream, type, size);
    if (PayloadSize > 256) Owner->RaiseError<EPNGInvalidPalette>(pnglang::EPNGInvalidPaletteText);
    TransparencyData.fill(255);
    std::memcpy(TransparencyData.data(), Payload(), static_cast<size_t>(PayloadSize));
    const TChunkIHDR* header = Owner->Header();
    const PixelFormat format = FormatOf(*header);
    if (format.IsPalette) {
        int lower = 0;
        for (int32_t i = 0; i < PayloadSize; ++i) lower += TransparencyData[i] != 255;
        KeyedTransparency = lower == 1;
    } else if (format.KeySamples > 0) {
        // 2-bit gray is stored, and written, as 4-bit levels 5s; its key follows.
        if (format.KeySamples == 1 && header->BitDepth == 2 && PayloadSize >= 2 &&
            TransparencyData[0] == 0 && TransparencyData[1] <= 3)
            TransparencyData[1] = static_cast<uint8_t>(TransparencyData[1] * 5);
        KeyedTransparency = true;
    }
    return true;
}

bool TChunktRNS::WriteTo(TStream& stream) {
    if (PayloadSize <= 256)
        std::memcpy(Payload(), TransparencyData.data(), static_cast<size_t>(PayloadSize));
    // A gray or colour key is written as the samples that the encoder writes for a
    // pixel showing it (16-bit: the stored byte and 0; colours back through the gamma
    // tables), so that the same pixels stay transparent in the file.
    const TChunkIHDR* header = Owner && Owner->HasHeader() ? Owner->Header() : nullptr;
    const int samples = header ? FormatOf(*header).KeySamples : 0;
    const uint8_t depth = header ? header->BitDepth : 0;
    if (samples > 0 && (depth == 8 || depth == 16) && PayloadSize >= 2 * samples) {
        uint8_t* p = Payload();
        for (int k = 0; k < samples; ++k) {
            uint8_t v = depth == 16 ? TransparencyData[2 * k] : TransparencyData[2 * k + 1];
            if (samples == 3) v = Owner->EncodeGammaTable[Owner->DecodeGammaTable[v]];
            p[2 * k] = depth == 16 ? v : 0;
            p[2 * k + 1] = depth == 16 ? 0 : v;
        }
    }
    return WriteRaw(stream);
}

void TChunktRNS::CopyFrom(const TChunk& source) {
    const auto* from = dynamic_cast<const TChunktRNS*>(&source);
    if (!from) Owner->RaiseError<EPngError>(pnglang::EPNGCannotAssignChunkText);
    TransparencyData = from->TransparencyData;
    KeyedTransparency = from->KeyedTransparency;
    TChunk::CopyFrom(source);
}

// The colour that a pixel holding the transparent sample shows: the store keeps the
// high byte of 16-bit samples, gray levels go through the gray ramp, and colours
// through the decoding gamma table.
gdi::COLORREF TChunktRNS::KeyColor() const {
    if (!Owner || !Owner->HasHeader()) return 0;
    const TChunkIHDR* header = Owner->Header();
    const uint8_t* gamma = Owner->DecodeGammaTable.data();
    const uint8_t depth = header->BitDepth;
    // Sample k (big-endian 16-bit) as the byte the store holds for it.
    auto stored = [&](int k) -> uint8_t {
        return depth == 16 ? TransparencyData[2 * k] : TransparencyData[2 * k + 1];
    };
    const PixelFormat format = FormatOf(*header);
    if (format.KeySamples == 1) {
        int level = stored(0);
        if (depth < 8) {
            // 2-bit gray lives in a 4-bit store (see ReadFrom).
            const int bits = WrittenBitDepth(depth);
            const int top = (1 << bits) - 1;
            level = (level & top) * 255 / top;
        }
        const uint8_t v = gamma[level];
        return gdi::RGB(v, v, v);
    }
    if (format.KeySamples == 3) return gdi::RGB(gamma[stored(0)], gamma[stored(1)], gamma[stored(2)]);
    return format.IsPalette ? FirstTransparentEntry(*Owner, *this) : 0;
}

void TChunktRNS::SetKeyColor(gdi::COLORREF color) {
    TransparencyData.fill(0);
    KeyedTransparency = true;
    TChunkIHDR* header = Owner->Header();
    const uint8_t red = gdi::GetRValue(color), green = gdi::GetGValue(color),
                  blue = gdi::GetBValue(color);
    const PixelFormat format = FormatOf(*header);
    if (format.KeySamples == 1) {
        SetPayloadSize(2);
        TransparencyData[1] = red;
    } else if (format.KeySamples == 3) {
        SetPayloadSize(6);
        TransparencyData[1] = red;
        TransparencyData[3] = green;
        TransparencyData[5] = blue;
    } else if (format.IsPalette) {
        // The whole table, whatever the palette's length.
        int index = 0;
        for (int i = 0; i < 256; ++i) {
            const TRGBQuad& c = header->DibInfo.bmiColors[i];
            if (c.rgbBlue == blue && c.rgbGreen == green && c.rgbRed == red) {
                index = i;
                break;
            }
        }
        std::memset(TransparencyData.data(), 255, static_cast<size_t>(index));
        SetPayloadSize(index + 1);
    }
}

// ---------------------------------------------------------------------------------
// The image's transparency queries.

TransparencyKind TPNGObject::TransparencyKind() const {
    const TChunkIHDR* header = Header();
    const auto* trns = static_cast<const TChunktRNS*>(ChunkList.FirstOfClass(TChunktRNS::Class));
    const PixelFormat format = FormatOf(*header);
    if (format.KeySamples > 0) return trns ? BitTransparency : NoTransparency;
    if (format.IsPalette) {
        if (!trns) return NoTransparency;
        return trns->KeyedTransparency ? BitTransparency : PartialTransparency;
    }
    return format.HasAlpha ? PartialTransparency : NoTransparency;
}

bool TPNGObject::GetTransparent() const { return TransparencyKind() != NoTransparency; }

gdi::COLORREF TPNGObject::TransparentKeyColor() const {
    const auto* trns = static_cast<const TChunktRNS*>(ChunkList.FirstOfClass(TChunktRNS::Class));
    return trns ? trns->KeyColor() : 0;
}

}  // namespace pngcodec
