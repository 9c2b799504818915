// Life cycle rules of contexts and bitmaps.
#include <gtest/gtest.h>

#include "platform/gdi.h"

using namespace pngcodec;

// Exercises which bitmaps and contexts may be deleted and what a new DIB section looks like. A
// bitmap has to be deselected before it can go, so the first test follows one through create,
// select, restore and delete, and the second compares a section's fields and memory with the
// header it was made from.
TEST(GdiObjects, SelectedAndBuiltInBitmapsAreNotDeleted) {
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(gdi::GetDC(nullptr), 4, 4);
    ASSERT_NE(bitmap, nullptr);
    gdi::HGDIOBJ previous = gdi::SelectObject(dc, bitmap);
    EXPECT_FALSE(gdi::DeleteObject(bitmap));   // still selected
    EXPECT_FALSE(gdi::DeleteObject(previous)); // the context's own bitmap
    // Selecting the context's own bitmap again releases `bitmap`; without this step the next
    // delete would be refused too.
    gdi::SelectObject(dc, previous);
    EXPECT_TRUE(gdi::DeleteObject(bitmap));
    EXPECT_TRUE(gdi::DeleteDC(dc));

    gdi::TDeviceContext embedded;
    EXPECT_FALSE(gdi::DeleteDC(&embedded));
    EXPECT_FALSE(gdi::DeleteDC(gdi::GetDC(nullptr)));
}

TEST(GdiObjects, DibSectionIsZeroFilledWithTheHeaderLayout) {
    TBitmapInfo info{};
    info.bmiHeader = {40, 5, -3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    gdi::HBITMAP bitmap = gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bits, bitmap->Bits());
    EXPECT_TRUE(bitmap->TopDown);
    // Five pixels of 24 bits take 15 bytes, padded to 16, so the three rows fill the 48 bytes
    // checked next.
    EXPECT_EQ(bitmap->Stride, 16);
    for (int i = 0; i < 48; ++i) ASSERT_EQ(static_cast<uint8_t*>(bits)[i], 0);
    gdi::DeleteObject(bitmap);

    info.bmiHeader.biBitCount = 16;  // not a layout we hold
    // `bits` still holds the first section's address here, so the null check below shows that a
    // failed call resets it.
    EXPECT_EQ(gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits), nullptr);
    EXPECT_EQ(bits, nullptr);
}
