// Image data decoding (placeholder until the decoder lands).
#include "codec/pngimage.h"

uint8_t PaethPredictor(uint8_t left, uint8_t above, uint8_t upperLeft) {
    int a = left, b = above, c = upperLeft;
    int pa = b > c ? b - c : c - b;
    int pb = a > c ? a - c : c - a;
    int pc = a + b - 2 * c;
    if (pc < 0) pc = -pc;
    if (pa <= pb && pa <= pc) return left;
    if (pb <= pc) return above;
    return upperLeft;
}

bool TChunkIDAT::ReadFrom(TStream& stream, const TChunkType& type, int32_t size) {
    return TChunk::ReadFrom(stream, type, size);
}
