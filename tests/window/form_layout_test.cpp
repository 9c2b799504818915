// The window as built: controls, texts, settings, start-up and a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "app/window/form_main.h"
#include "codec/pngimage.h"
#include "codec/pnglang.h"
#include "support/libpng_oracle.h"
#include "window_fixtures.h"

using namespace pngcodec;

using namespace windowtest;

// Checks the window as built and not what its buttons do: places, texts, fonts, tab order, the
// save dialog's settings, error texts and the start without a display. Most tests make a TformMain
// on scripted dialogs and read its properties, some without showing it; the start-up test runs the
// real program as a process of its own. The screenshot tests draw the form into a QImage, turn its
// rows into a TBitmap and save that with our codec, so they exercise the codec too. Pictures go to
// WINDOW_TEST_OUTPUT_DIR.
TEST(WindowLayout, ComponentsInOrderAtTheirPlaces) {
    FakeDialogs dialogs;
    TformMain form(&dialogs);

    const QStringList components = {"Label1",    "Directories", "Files", "checkExcluir",
                                    "buttonVai", "buttonTchau", "DriveComboBox1", "Save"};
    QStringList created;
    // Qt lists children in the order they were made. The form may own other objects, such as
    // layouts, so those are passed over by name.
    for (QObject* child : form.children())
        if (components.contains(child->objectName())) created << child->objectName();
    EXPECT_EQ(created, components);

    struct Place {
        QWidget* widget;
        QRect rect;
    };
    const Place places[] = {
        {form.Label1, {8, 8, 88, 16}},          {form.Directories, {8, 32, 145, 73}},
        {form.Files, {162, 32, 145, 97}},       {form.checkExcluir, {8, 136, 297, 17}},
        {form.buttonVai, {6, 163, 145, 33}},    {form.buttonTchau, {160, 163, 150, 33}},
        {form.DriveComboBox1, {8, 107, 145, 22}},
    };
    for (const Place& place : places) EXPECT_EQ(place.widget->geometry(), place.rect) << place.widget->objectName().toStdString();
    // Opens at its designed size, the least it can have; it may be made larger.
    EXPECT_EQ(form.size(), QSize(kClientWidth, kClientHeight));
    // The minimum equals the designed size, so controls cannot be squeezed; QWIDGETSIZE_MAX is
    // Qt's value for no upper limit.
    EXPECT_EQ(form.minimumSize(), QSize(kClientWidth, kClientHeight));
    EXPECT_EQ(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(form.Directories->sizeHintForRow(0), 16);

    // A folder of its own, so that the file list has rows to measure.
    Folder folder;
    folder.WritePng("a.png", 2, 2, 0x0000FF);
    // Set on the folder list alone: the file list must follow it. With no rows, sizeHintForRow
    // would give -1, hence the ASSERT on the names first.
    form.Directories->SetDirectory(folder.Path());
    ASSERT_EQ(Names(*form.Files), QStringList{"a.png"});
    EXPECT_EQ(form.Files->sizeHintForRow(0), 16);
}

TEST(WindowLayout, TextsAndStartState) {
    FakeDialogs dialogs;
    TformMain form(&dialogs);

    EXPECT_EQ(form.windowTitle(), "Fitrel PNG - The Worst!!");
    // This name is also the caption the tests expect on error boxes, which is why it differs from
    // the window's title.
    EXPECT_EQ(QApplication::applicationName(), "Fitrel BMP");
    EXPECT_EQ(form.Label1->text(), "Bitmaps a unir:");
    EXPECT_EQ(form.checkExcluir->text(), QString::fromUtf8("Excluir arquivos de origem após união"));
    EXPECT_TRUE(form.checkExcluir->isChecked());
    EXPECT_EQ(form.buttonVai->text(), "&Vai Fundo!");
    EXPECT_TRUE(form.buttonVai->isDefault());
    // The default button may still be disabled: nothing is selected yet, and a join needs two
    // files.
    EXPECT_FALSE(form.buttonVai->isEnabled());
    EXPECT_EQ(form.buttonTchau->text(), "&Sai Fora!");
    EXPECT_EQ(form.SelectedCount, 0);

    // Starts in the process's folder; "/" is always among the drives.
    EXPECT_EQ(form.Files->DirectoryPath(), QDir::currentPath());
    EXPECT_EQ(form.Directories->Directory(), QDir::currentPath());
    EXPECT_GE(form.DriveComboBox1->findText("/"), 0);

    // Arial 13 px everywhere, boxes included.
    for (const QFont& font : {form.font(), QApplication::font(), QApplication::font("QMessageBox")}) {
        EXPECT_EQ(font.family(), "Arial");
        EXPECT_EQ(font.pixelSize(), 13);
    }
    // QFont holds what was asked for, QFontInfo what the system really chose. The size is checked
    // in both; the family only as asked for, so a machine that substitutes another font for Arial
    // still passes.
    EXPECT_EQ(QFontInfo(form.font()).pixelSize(), 13);

    // The form makes its save dialog ahead of use, so its settings can be read without opening it;
    // it must still be hidden.
    TSaveDialog& save = *form.Save;
    EXPECT_EQ(save.windowTitle(), "Salvar Bitmap");
    EXPECT_EQ(save.nameFilters(), QStringList{"PNG 24Bit (*.png)"});
    EXPECT_EQ(save.defaultSuffix(), "png");
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save.fileMode(), QFileDialog::AnyFile);
    EXPECT_TRUE(save.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(save.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_FALSE(save.isVisible());
}

TEST(WindowLayout, TabOrder) {
    FakeDialogs dialogs;
    TformMain form(&dialogs);
    form.buttonVai->setEnabled(true);  // a disabled button takes no focus
    form.show();
    form.activateWindow();
    // Focus moves only in an active window. Without this wait focusWidget() could be null and the
    // first key would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Directories->setFocus();
    std::vector<QWidget*> order{QApplication::focusWidget()};
    // Six controls take focus, so six Tabs visit the other five and come back to the first: seven
    // entries, the last equal to the first. The label takes no part.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget*> expected = {form.Directories,  form.Files,          form.checkExcluir,
                                            form.buttonVai,    form.buttonTchau,    form.DriveComboBox1,
                                            form.Directories};
    EXPECT_EQ(order, expected);
}

TEST(WindowLayout, StandardButtonsInPortuguese) {
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The words come from Qt's own translation file, which a system may lack; the test is then
    // skipped, since our code does not supply them.
    if (!QFile::exists(translations + "/qtbase_pt_BR.qm")) GTEST_SKIP() << "qt6-translations-l10n absent";
    QMessageBox box(QMessageBox::Question, "t", "t", QMessageBox::Yes | QMessageBox::No);
    // The '&' that marks the shortcut letter is removed, as its place is up to the translation.
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Sim");
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), QString::fromUtf8("Não"));
}

TEST(WindowErrors, FullStopAppendedAfterCharactersSortingAfterIt) {
    // The rule looks at the last character only: above '.' (46) a full stop is added, otherwise
    // not. So '/' (47) and 'ç' (231) gain one, while '!' (33), ')' (41) and '.' itself do not. An
    // empty text has no last character and stays empty. In the last case the stop inside is left
    // alone and the carriage return goes.
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"abc", "abc."},
        {"abc.", "abc."},
        {"Erro!", "Erro!"},                        // '!' sorts before '.'
        {"List index out of bounds (2)", "List index out of bounds (2)"},
        {"a/", "a/."},                             // '/' sorts right after '.'
        {"pasta ç", "pasta ç."},
        {"", ""},
        {"line one.\r\n second", "line one.\n second."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultErrorText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

TEST(WindowStartUp, WithoutDisplaySaysSoAndPointsToPngtool) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing the two display names is not enough: QT_QPA_PLATFORM could name a platform that
    // needs no display, and the program would then start.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    tool.setProcessEnvironment(environment);
    tool.start(PNGSTRIP_PATH, {});
    ASSERT_TRUE(tool.waitForFinished(30000));
    // Qt aborts by itself when it can load no platform, which would count as a crash. A normal
    // exit with code 1 shows that the program noticed first.
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 1);
    const QString said = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_TRUE(said.contains("no display")) << said.toStdString();
    EXPECT_TRUE(said.contains("pngtool join")) << said.toStdString();
}

namespace {

// The window as drawn, saved with our own codec for a reviewer.
void SaveShot(const QImage& shot, const std::string& name) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetWidth(shot.width());
    bitmap.SetHeight(shot.height());
    for (int y = 0; y < shot.height(); ++y) {
        // Rows are fetched one by one because QImage pads each to a multiple of four bytes. The
        // image must be in Format_RGB888, as the loop below reads three bytes a pixel.
        const uchar* from = shot.constScanLine(y);
        uint8_t* to = bitmap.ScanLine(y);
        for (int x = 0; x < shot.width(); ++x) {  // RGB to the bitmap's BGR
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    TPNGObject png;
    png.Assign(&bitmap);
    png.SaveToFile(std::string(WINDOW_TEST_OUTPUT_DIR) + "/" + name);
    std::printf("window screenshot: %s/%s\n", WINDOW_TEST_OUTPUT_DIR, name.c_str());
}

// Pixels of the lists' background colour inside rect: how much of a list shows.
int64_t ListPixels(const QImage& shot, const QRect& rect, QRgb base) {
    int64_t count = 0;
    // Clipped to the image, since pixel() is not valid outside it; a rectangle wholly outside
    // gives an empty one and a count of 0.
    const QRect inside = rect.intersected(shot.rect());
    // right() and bottom() of a QRect are inclusive, hence <=: top 32 and height 97 end at row
    // 128. The mask drops the alpha byte, so only the colours are compared.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) count += (shot.pixel(x, y) & 0xFFFFFF) == (base & 0xFFFFFF);
    return count;
}

}  // namespace

// Made larger, the window gives the room to its lists; at its designed size every
// control is where it was designed to be. Both sizes are drawn and looked at.
TEST(WindowScreenshot, ListsGrowWithTheWindow) {
    Folder folder;
    // Padded to two digits, f00.png to f29.png, so that the order by name is also the order by
    // number.
    for (int i = 0; i < 30; ++i) folder.WritePng(QString("f%1.png").arg(i, 2, 10, QChar('0')), 2, 2, 0x0000FF);
    FakeDialogs dialogs;
    FormOn on(folder.Path(), &dialogs);
    TformMain& form = on.form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRgb base = form.Files->palette().color(QPalette::Base).rgb();

    struct Shot {
        QSize size;
        QImage image;
        QRect files, folders;
        std::vector<QRect> places;
    };
    const std::vector<QWidget*> controls = {form.Label1,    form.Directories, form.Files,         form.checkExcluir,
                                            form.buttonVai, form.buttonTchau, form.DriveComboBox1};
    std::vector<Shot> shots;
    for (const QSize size : {QSize(kClientWidth, kClientHeight), QSize(900, 650)}) {
        form.resize(size);
        // The new size reaches the controls through events; without handling them here, the places
        // read and the picture drawn could still be the old ones.
        QApplication::processEvents();
        ASSERT_EQ(form.size(), size);
        // RGB888 is the layout SaveShot reads. The places are taken in the same pass, so picture
        // and rectangles belong to one size.
        Shot shot{size, form.grab().toImage().convertToFormat(QImage::Format_RGB888), form.Files->geometry(),
                  form.Directories->geometry(), {}};
        for (QWidget* control : controls) shot.places.push_back(control->geometry());
        SaveShot(shot.image, "pngstrip-window-" + std::to_string(size.width()) + "x" + std::to_string(size.height()) + ".png");
        shots.push_back(shot);
    }
    // Shown at the designed size, the layout keeps every designed place; larger, the
    // controls below the lists move down with the window's bottom edge, the lists and
    // the box widen, and nothing overlaps.
    const std::vector<QRect> designed = {{8, 8, 88, 16},    {8, 32, 145, 73},   {162, 32, 145, 97}, {8, 136, 297, 17},
                                         {6, 163, 145, 33}, {160, 163, 150, 33}, {8, 107, 145, 22}};
    EXPECT_EQ(shots[0].places, designed);
    const Shot& large = shots[1];
    const int dy = 650 - kClientHeight;
    // Each column gains 291 pixels: 145 + 291 = 436, and the right one moves from 162 to 453. The
    // check box spans both, 297 + 582 = 879. The buttons keep their width and only move, and only
    // the two lists take the extra height dy.
    const std::vector<QRect> grown = {{8, 8, 88, 16},         {8, 32, 436, 73 + dy},     {453, 32, 436, 97 + dy},
                                      {8, 136 + dy, 879, 17}, {6, 163 + dy, 145, 33},   {451, 163 + dy, 150, 33},
                                      {8, 107 + dy, 436, 22}};
    EXPECT_EQ(large.places, grown);
    // Starting b after a checks each of the 21 pairs of seven controls once, and no control
    // against itself.
    for (size_t a = 0; a < grown.size(); ++a)
        for (size_t b = a + 1; b < grown.size(); ++b)
            EXPECT_FALSE(grown[a].intersects(grown[b])) << a << " " << b;

    // What the screenshots show: the file list drawn well over half again as large
    // (its area more than 1.5 times the designed one), the folder list too.
    const double filesGrowth = double(ListPixels(large.image, large.files, base)) /
                               double(ListPixels(shots[0].image, shots[0].files, base));
    const double foldersGrowth = double(ListPixels(large.image, large.folders, base)) /
                                 double(ListPixels(shots[0].image, shots[0].folders, base));
    EXPECT_GT(filesGrowth, 1.5);
    EXPECT_GT(foldersGrowth, 1.5);
    std::printf("lists at 900x650: file list %.1fx, folder list %.1fx the designed area drawn\n", filesGrowth,
                foldersGrowth);
    // More of the folder's files are in view.
    EXPECT_GT(large.files.height() / form.Files->sizeHintForRow(0), shots[0].files.height() / 16);
}

// Saves the window as the user would see it, with our own codec, for a reviewer.
TEST(WindowScreenshot, SavedWithOurCodecAndReadBackByLibpng) {
    Folder folder;
    folder.WritePng("azul.png", 4, 4, 0x0000FF);
    folder.WritePng("Branco.png", 4, 4, 0xFFFFFF);
    folder.WritePng("cinza.PNG", 4, 4, 0x808080);
    folder.MakeFolder("fotos");
    FakeDialogs dialogs;
    FormOn on(folder.Path(), &dialogs);
    // The two rows picked have Branco.png between them, so the picture shows a selection with a
    // gap and an enabled join button.
    ClickFile(on.form, "azul.png");
    ClickFile(on.form, "cinza.PNG", Qt::ControlModifier);

    const QImage shot = on.form.grab().toImage().convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(shot.isNull());
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetWidth(shot.width());
    bitmap.SetHeight(shot.height());
    // Within each pixel the outer bytes trade places: for x = 1, byte 3 is taken from 5, 4 from 4
    // and 5 from 3.
    for (int y = 0; y < shot.height(); ++y) {
        const uchar* from = shot.constScanLine(y);
        uint8_t* to = bitmap.ScanLine(y);
        for (int x = 0; x < shot.width(); ++x) {  // RGB to the bitmap's BGR
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    const std::string path = std::string(WINDOW_TEST_OUTPUT_DIR) + "/pngstrip-window.png";
    TPNGObject png;
    png.Assign(&bitmap);
    png.SaveToFile(path);

    testpng::LibpngImage decoded;
    std::string error;
    // Our codec wrote the file; libpng reads it back, so the comparison does not rest on our own
    // reader.
    ASSERT_TRUE(testpng::DecodeWithLibpng(testpng::ReadFile(path), decoded, error)) << error;
    ASSERT_EQ(decoded.width, static_cast<uint32_t>(shot.width()));
    ASSERT_EQ(decoded.height, static_cast<uint32_t>(shot.height()));
    // Differences are summed into one number, so a bad picture gives one failure and not one for
    // each sample. The decoded image has four bytes a pixel and the shot three; c stops before
    // alpha, which the shot lacks.
    size_t differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            for (int c = 0; c < 3; ++c)
                differing += decoded.rgba[(size_t(y) * shot.width() + x) * 4 + c] != shot.constScanLine(y)[3 * x + c];
    EXPECT_EQ(differing, 0u);
    std::printf("window screenshot: %s\n", path.c_str());
}
