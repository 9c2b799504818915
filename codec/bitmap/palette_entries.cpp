// The colour and alpha behind each index of an indexed store.
#include "codec/bitmap/palette_entries.h"
#include "codec/bitmap/store_layout.h"

#include <algorithm>

#include "codec/format/pixel_format.h"
#include "codec/pngimage.h"

namespace pngcodec {

// Flattens the header's colour table into blue, green, red triples and pairs each with an alpha.
// The palette chunk supplies only the entry count; the colours come from bmiColors, which must
// therefore be filled beforehand.
void FillEntryTable(const TPNGObject& image, const TChunkIHDR& header, TEntryTable& table) {
    const TChunktRNS* trns = nullptr;
    if (FormatOf(header).IsPalette) {
        const auto* plte = static_cast<const TChunkPLTE*>(image.ChunkList.FirstOfClass(TChunkPLTE::Class));
        table.Count = plte ? std::clamp(plte->EntryCount, 0, 256) : 0;
        trns = static_cast<const TChunktRNS*>(image.ChunkList.FirstOfClass(TChunktRNS::Class));
    } else {
        // trns stays null on this path, which makes the entries opaque; a 4-bit store gives 1 << 4
        // = 16 of them.
        table.Count = 1 << header.DibInfo.bmiHeader.biBitCount;
    }
    for (int32_t i = 0; i < table.Count; ++i) {
        const TRGBQuad& c = header.DibInfo.bmiColors[i];
        table.Bgr[i][0] = c.rgbBlue;
        table.Bgr[i][1] = c.rgbGreen;
        table.Bgr[i][2] = c.rgbRed;
        table.Alpha[i] = trns ? trns->TransparencyData[i] : 255;
    }
}

}  // namespace pngcodec
