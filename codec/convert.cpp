// Bitmap conversion (placeholder until it lands).
#include "codec/pngimage.h"

void TPNGObject::AssignFromBitmapHandle(gdi::HBITMAP, bool, gdi::COLORREF) { RemoveAllChunks(); }
void TPNGObject::AssignToBitmap(TBitmap&) {}
void FillHeaderFromBitmap(TChunkIHDR&, gdi::HBITMAP, const gdi::TBitmapRecord&) {}
