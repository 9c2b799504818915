// Ctrl+C on the file list: the first selected image goes to the desktop clipboard.
#pragma once

#include <QImage>

#include "platform/gdi.h"

class TFileListBox;

// The bitmap's pixels as an opaque image, colour tables applied. Raises std::bad_alloc
// when the image cannot be had, and EInvalidGraphic for a bitmap without pixels.
QImage ImageOfBitmap(const pngcodec::gdi::TGdiBitmap& bitmap);

// Loads the first selected file and puts it on the clipboard as a bitmap, its
// transparent parts drawn over white. Does nothing when no file is selected; load
// errors propagate to the caller.
void CopyFirstSelectedToClipboard(const TFileListBox& files);
