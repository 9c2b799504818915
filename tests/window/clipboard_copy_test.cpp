// Ctrl+C on the file list: the first selected image reaches the clipboard as a bitmap.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTest>

#include <memory>

#include "app/window/clipboard_copy.h"
#include "app/window/window_texts.h"
#include "platform/exceptions.h"
#include "support/libpng_oracle.h"
#include "window_fixtures.h"

using namespace pngcodec;

using namespace windowtest;

namespace {

// 5 x 3, every pixel its own colour.
QRgb PatternAt(int x, int y) { return qRgb(40 * x + 7, 80 * y + 3, 200 - 30 * x - 11 * y); }

// Packs 5 x 3 RGB triples, 45 bytes, row after row without filter bytes, and encodes them as
// colour type 2 at 8 bits. PatternAt stays within a byte over this area: the largest red is 40 * 4
// + 7 = 167 and the smallest blue 200 - 120 - 22 = 58, so no channel wraps and makes two pixels
// alike.
void WritePattern(const Folder& folder, const QString& name) {
    testpng::Bytes raw;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const QRgb c = PatternAt(x, y);
            raw.insert(raw.end(), {uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
        }
    folder.WriteBytes(name, testpng::EncodeWithLibpng(5, 3, 2, 8, raw));
}

// Sends Ctrl+C to the file list of the active window. A failed ASSERT returns from this helper
// alone: the calling test goes on without the key press, and its own checks then run on an
// unchanged clipboard.
void PressCopy(TformMain& form) {
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Files->setFocus();
    QTest::keyClick(form.Files, Qt::Key_C, Qt::ControlModifier);
}

// Gives a null QImage when the clipboard holds no image, so callers check isNull() or the size
// before they read pixels.
QImage ClipboardImage() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime == nullptr || !mime->hasImage()) return {};
    return qvariant_cast<QImage>(mime->imageData());
}

}  // namespace

// Two files are selected, and the clipboard must hold the patterned one. The other has the same 5
// x 3 size, so the size check cannot tell them apart; the pixel loop does.
TEST(WindowClipboard, CopiesTheFirstSelectedImagePixelForPixel) {
    Folder folder;
    WritePattern(folder, "a.png");
    folder.WritePng("b.png", 5, 3, 0x123456);
    FakeDialogs dialogs;
    FormOn on(folder.Path(), &dialogs);
    // Emptied first, so that an image left by an earlier test cannot satisfy the checks.
    QGuiApplication::clipboard()->clear();

    // Selected last, listed first: the list's order decides.
    ClickFile(on.form, "b.png");
    ClickFile(on.form, "a.png", Qt::ControlModifier);
    PressCopy(on.form);

    const QImage image = ClipboardImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(5, 3));
    // qRgb sets alpha to 255, so this comparison also requires the clipboard image to be opaque.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(image.pixel(x, y), PatternAt(x, y)) << x << "," << y;
    EXPECT_TRUE(dialogs.errors.empty());
}

// The pixels have a visible colour under alpha 0. A copy that merely dropped the alpha would show
// that green; the expected result is opaque white.
TEST(WindowClipboard, FullyTransparentImageComesOutWhite) {
    Folder folder;
    testpng::Bytes raw;
    for (int i = 0; i < 4 * 2; ++i) raw.insert(raw.end(), {0x10, 0x80, 0x20, 0x00});
    folder.WriteBytes("clear.png", testpng::EncodeWithLibpng(4, 2, 6, 8, raw));
    FakeDialogs dialogs;
    FormOn on(folder.Path(), &dialogs);
    QGuiApplication::clipboard()->clear();

    ClickFile(on.form, "clear.png");
    PressCopy(on.form);

    const QImage image = ClipboardImage();
    // A null image has size 0 x 0, so this check also stops the test when nothing reached the
    // clipboard.
    ASSERT_EQ(image.size(), QSize(4, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(image.pixel(x, y), qRgb(255, 255, 255));
}

// The text put on the clipboard beforehand acts as a marker: a copy that cleared the clipboard or
// replaced it with an empty image would lose it.
TEST(WindowClipboard, NothingSelectedLeavesTheClipboardAlone) {
    Folder folder;
    folder.WritePng("a.png", 2, 2, 0xFF0000);
    FakeDialogs dialogs;
    FormOn on(folder.Path(), &dialogs);
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));

    PressCopy(on.form);

    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasImage());
    EXPECT_TRUE(dialogs.errors.empty());
}

// The file is listed for its name, although its seven bytes have no PNG signature, so the failure
// comes when the copy reads it. The old clipboard text must outlive that failure.
TEST(WindowClipboard, UnreadableFileShowsTheErrorBoxAndKeepsTheClipboard) {
    Folder folder;
    folder.WriteBytes("bad.png", testpng::Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'});
    FakeDialogs dialogs;
    FormOn on(folder.Path(), &dialogs);
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));

    ClickFile(on.form, "bad.png");
    PressCopy(on.form);

    // Stops here if the count is wrong, since the next lines index errors[0].
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].caption, QString::fromUtf8(window_text::ApplicationTitle));
    EXPECT_FALSE(dialogs.errors[0].text.isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

// Every layout a clipboard bitmap can have, with literal pixel bytes.
TEST(WindowClipboard, BitmapLayoutsBecomeTheSameImage) {
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), gray = qRgb(90, 90, 90);
    struct Case {
        uint16_t bitCount;
        bool topDown;
        std::vector<uint8_t> rows;  // two rows of 4 bytes, in memory order
        QRgb expected[2][3];        // image rows, top first
    };
    // Indexed tables: 1 -> red, 10 -> blue, 200 -> gray, all others black.
    const QRgb k = qRgb(0, 0, 0);
    // In the first case 0b10100000 gives the indices 1, 0, 1, hence red, black, red. With 4 bits
    // the high nibble is the left pixel: 0x1A, 0x00 gives 1, 10, 0, hence red, blue, black. The
    // bottom-up cases hold the image's last row first: 0, 200, 1 becomes the lower row black,
    // gray, red.
    const Case cases[] = {
        {1, true, {0b10100000, 0, 0, 0, 0b01000000, 0, 0, 0}, {{red, k, red}, {k, red, k}}},
        {1, false, {0b01000000, 0, 0, 0, 0b10100000, 0, 0, 0}, {{red, k, red}, {k, red, k}}},
        {4, true, {0x1A, 0x00, 0, 0, 0x01, 0xA0, 0, 0}, {{red, blue, k}, {k, red, blue}}},
        {8, false, {0, 200, 1, 0, 10, 1, 200, 0}, {{blue, red, gray}, {k, gray, red}}},
    };
    for (const Case& c : cases) {
        gdi::TGdiBitmap bitmap;
        bitmap.Width = 3;
        bitmap.Height = 2;
        bitmap.BitCount = c.bitCount;
        bitmap.TopDown = c.topDown;
        bitmap.Stride = 4;
        // Two rows of 4 bytes. Three pixels need at most 3 bytes, so the rest of a row is padding
        // that must not turn into pixels.
        bitmap.Pixels = std::make_shared<TPixelBlock>(8);
        std::copy(c.rows.begin(), c.rows.end(), bitmap.Bits());
        // Table entries are in blue, green, red order too, so {0, 0, 255, 0} is red.
        bitmap.Colors[1] = {0, 0, 255, 0};
        bitmap.Colors[10] = {255, 0, 0, 0};
        bitmap.Colors[200] = {90, 90, 90, 0};
        const QImage image = ImageOfBitmap(bitmap);
        ASSERT_EQ(image.size(), QSize(3, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(image.pixel(x, y), c.expected[y][x])
                    << c.bitCount << " bits, top-down " << c.topDown << ", " << x << "," << y;
    }

    // 24 and 32 bits: blue, green, red; the fourth byte is padding, not alpha.
    for (uint16_t bits : {uint16_t{24}, uint16_t{32}}) {
        const int64_t step = bits / 8;
        gdi::TGdiBitmap bitmap;
        bitmap.Width = 2;
        bitmap.Height = 2;
        bitmap.BitCount = bits;
        // DIB rows are padded to a multiple of 4 bytes: two 24-bit pixels take 6 bytes and are
        // padded to 8, while two 32-bit pixels fill 8 exactly.
        bitmap.Stride = DibRowStride(bits, 2);
        bitmap.Pixels = std::make_shared<TPixelBlock>(static_cast<size_t>(bitmap.Stride * 2));
        // Bottom-up: memory row 0 is the image's last row.
        uint8_t* bottom = bitmap.Bits();
        uint8_t* top = bottom + bitmap.Stride;
        // The bytes 3, 2, 1 must come out as qRgb(1, 2, 3); the distinct values show up a swapped
        // channel order.
        top[0] = 3, top[1] = 2, top[2] = 1;
        top[step] = 30, top[step + 1] = 20, top[step + 2] = 10;
        // Sets just the blue byte of the lower right pixel. The lower left one is left as
        // allocated and expected to be black.
        bottom[step] = 255;
        const QImage image = ImageOfBitmap(bitmap);
        EXPECT_EQ(image.pixel(0, 0), qRgb(1, 2, 3)) << bits;
        EXPECT_EQ(image.pixel(1, 0), qRgb(10, 20, 30)) << bits;
        EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0, 0)) << bits;
        EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 255)) << bits;
    }

    // A stride that runs past the pixel block is refused, not read.
    gdi::TGdiBitmap lying;
    lying.Width = 3;
    lying.Height = 2;
    lying.BitCount = 24;
    lying.Stride = 12;
    // Two rows of 12 bytes need 24 and the block has 16: row 0 fits, row 1 starts at byte 12 and
    // runs over the end. The stride itself is right for three 24-bit pixels, 9 bytes padded to 12,
    // so a check of the stride alone would not catch this.
    lying.Pixels = std::make_shared<TPixelBlock>(16);
    EXPECT_THROW(ImageOfBitmap(lying), EInvalidGraphic);
}
