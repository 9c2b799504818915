// Text and time chunks (placeholders until they land).
#include "codec/pngimage.h"

// Reading and copying these three chunk types goes straight to the TChunk base, and writing goes
// to WriteRaw, so no code here interprets or changes a chunk's fields; whatever the base read is
// what gets handed on.
void TChunktEXt::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }
bool TChunktEXt::ReadFrom(TStream& s, const TChunkType& t, int32_t n) { return TChunk::ReadFrom(s, t, n); }
bool TChunktEXt::WriteTo(TStream& s) { return WriteRaw(s); }
bool TChunkzTXt::ReadFrom(TStream& s, const TChunkType& t, int32_t n) { return TChunk::ReadFrom(s, t, n); }
bool TChunkzTXt::WriteTo(TStream& s) { return WriteRaw(s); }
void TChunktIME::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }
bool TChunktIME::ReadFrom(TStream& s, const TChunkType& t, int32_t n) { return TChunk::ReadFrom(s, t, n); }
bool TChunktIME::WriteTo(TStream& s) { return WriteRaw(s); }
