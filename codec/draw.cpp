// Drawing (placeholder until it lands).
#include "codec/pngimage.h"

void TPNGObject::Draw(TCanvas&, const TRect&) {}
void TPNGObject::DrawWithColorKey(gdi::HDC, TChunkIHDR&, gdi::COLORREF, const TRect&) {}
void TPNGObject::DrawBlended(gdi::HDC, const TRect&) {}
