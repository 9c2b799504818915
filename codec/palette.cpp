// Palette, transparency and gamma chunks (placeholders until they land).
#include "codec/pngimage.h"
#include "codec/pnglang.h"

// Carries PLTE, gAMA and tRNS chunks as plain payload: copying and reading go straight to TChunk,
// and PLTE and tRNS are written through WriteRaw with their payload as it stands.
void TChunkPLTE::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }
bool TChunkPLTE::ReadFrom(TStream& s, const TChunkType& t, int32_t n) { return TChunk::ReadFrom(s, t, n); }
bool TChunkPLTE::WriteTo(TStream& s) { return WriteRaw(s); }
uint32_t TChunkPLTE::PaletteEntry(int32_t) const { Owner->RaiseError<EPngError>(pnglang::EPNGUnknownPalEntryText); }

// Passing Class down the constructor chain lets TChunk set ChunkType from this class's type name.
TChunkgAMA::TChunkgAMA(TPNGObject* owner) : TChunkgAMA(owner, Class) {}
void TChunkgAMA::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }
bool TChunkgAMA::ReadFrom(TStream& s, const TChunkType& t, int32_t n) { return TChunk::ReadFrom(s, t, n); }
uint32_t TChunkgAMA::GammaValue() { return 1; }
void TChunkgAMA::SetGammaValue(uint32_t) {}

void TChunktRNS::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }
bool TChunktRNS::ReadFrom(TStream& s, const TChunkType& t, int32_t n) { return TChunk::ReadFrom(s, t, n); }
bool TChunktRNS::WriteTo(TStream& s) { return WriteRaw(s); }
gdi::COLORREF TChunktRNS::KeyColor() const { return 0; }
void TChunktRNS::SetKeyColor(gdi::COLORREF) {}

// Header() is called for its check alone: without a header chunk it raises EPNGHeaderNotPresent,
// and so does GetTransparent, which goes through here.
TransparencyKind TPNGObject::TransparencyKind() const { Header(); return NoTransparency; }
bool TPNGObject::GetTransparent() const { return TransparencyKind() != NoTransparency; }
gdi::COLORREF TPNGObject::TransparentKeyColor() const { return 0; }
