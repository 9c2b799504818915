// Image data encoding (placeholder until the encoder lands).
#include "codec/pngimage.h"

bool TChunkIDAT::WriteTo(TStream& stream) { return WriteRaw(stream); }
