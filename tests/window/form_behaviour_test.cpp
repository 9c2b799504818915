// The window's handlers and controls, with the boxes answered by a script.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/join/join_command.h"
#include "codec/pnglang.h"
#include "support/byte_compare.h"
#include "support/libpng_oracle.h"
#include "window_fixtures.h"

using namespace pngcodec;

using namespace windowtest;

namespace {

// Drives a real TformMain with clicks and keys, then checks its lists, its controls and the files
// left on disk. Folder holds the images, FakeDialogs gives the scripted answers and records the
// questions, prompts and errors, and FormOn opens the form on that folder with those dialogs. A
// click on buttonVai runs the whole join before it returns, so checks can follow at once; what
// must be seen during the run is caught by timers, an event filter or the duringSave hook. Two
// counts matter throughout: the rows selected now, and form.SelectedCount, which survives a
// re-read of the list.
const QString kConfirmText = QString::fromUtf8(join::text::ConfirmText);

// Two 10 x 20 images, red and green, and a third that is never selected.
void WriteThree(const Folder& folder) {
    // Written out of order, so that the order A, b, c the tests expect comes from the list and not
    // from the order of creation.
    folder.WritePng("b.png", 10, 20, 0x00FF00);
    folder.WritePng("A.png", 10, 20, 0xFF0000);
    folder.WritePng("c.png", 10, 20, 0x0000FF);
}

// Noise compresses slowly: a strip of two takes a noticeable time to save.
void WriteNoise(const Folder& folder, const QString& name, uint32_t width, uint32_t height, uint32_t seed) {
    testpng::Bytes raw;
    // A row is one filter byte 0 and three samples a pixel: 1200 pixels take 1200 * 3 + 1 = 3601
    // bytes, and 800 such rows 2,880,800.
    raw.reserve(size_t{height} * (width * 3 + 1));
    // Different seeds give different noise, and the same seed gives the same file in every run.
    // Unsigned arithmetic wraps by definition, so the products below may exceed 32 bits.
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (uint32_t k = 0; k < width * 3; ++k) {
            state = state * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after a few
            // steps, the lowest after two, and a pattern would compress well.
            raw.push_back(static_cast<uint8_t>(state >> 24));
        }
    }
    // Depth 8 with colour type 2 is plain RGB, which is what the three bytes a pixel above supply.
    folder.WriteBytes(name, testpng::SimplePng(width, height, 8, 2, raw));
}

// Counts the rows highlighted at this moment. After a re-read this gives 0 while
// form.SelectedCount may still say 2, so tests check both.
int SelectedRows(const TFileListBox& files) { return static_cast<int>(files.selectedItems().size()); }

}  // namespace

TEST(WindowFiles, ListsPngFilesIgnoringCaseWithoutHiddenOnes) {
    Folder folder;
    for (const char* name : {"b.png", "A.PNG", "c.Png", ".hidden.png", "d.txt", "e.png.bak"})
        folder.WritePng(name, 1, 1, 0);
    // A folder whose name ends in .png must show among the folders and not among the files. Zeta
    // comes before alfa in byte order, so finding it last shows that the folder list ignores case.
    folder.MakeFolder("f.png");
    folder.MakeFolder(".git");
    folder.MakeFolder("Zeta");
    folder.MakeFolder("alfa");
    // Declared before FormOn because the form is handed a pointer to it: locals are destroyed in
    // reverse order, so the dialogs outlive the form.
    FakeDialogs dialogs;
    FormOn on(folder.Path(), &dialogs);

    EXPECT_EQ(Names(*on.form.Files), (QStringList{"A.PNG", "b.png", "c.Png"}));
    EXPECT_EQ(on.form.Files->Item(0), "A.PNG");
    EXPECT_EQ(on.form.Files->Directory(), QFile::encodeName(folder.Path()).toStdString());
    // Three files give the indexes 0 to 2. The first one past the end and a negative one must both
    // throw, not answer false.
    EXPECT_THROW(on.form.Files->Selected(3), EListError);
    EXPECT_THROW(on.form.Files->Selected(-1), EListError);

    // The folder list: the path down to this folder, then its visible sub-folders.
    QStringList rows;
    for (int i = 0; i < on.form.Directories->count(); ++i) rows << on.form.Directories->item(i)->text();
    // The rows above depend on where the test folder lies, so only the last four and the first are
    // fixed: this folder and its three visible sub-folders at the end, the root at the top.
    const QStringList tail = rows.mid(rows.size() - 4);
    EXPECT_EQ(tail, (QStringList{QFileInfo(folder.Path()).fileName(), "alfa", "f.png", "Zeta"}));
    EXPECT_EQ(rows.first(), "/");
}

TEST(WindowSelection, ButtonFollowsTheUsersSelection) {
    Folder folder;
    WriteThree(folder);
    FakeDialogs dialogs;
    FormOn on(folder.Path(), &dialogs);
    TformMain& form = on.form;

    ClickFile(form, "A.png");
    EXPECT_EQ(form.SelectedCount, 1);
    EXPECT_FALSE(form.buttonVai->isEnabled());
    // Control toggles one row and leaves the others. The count goes 1, 2, 1, and the button
    // follows it across the threshold of two in both directions.
    ClickFile(form, "b.png", Qt::ControlModifier);
    EXPECT_EQ(form.SelectedCount, 2);
    EXPECT_TRUE(form.buttonVai->isEnabled());
    ClickFile(form, "b.png", Qt::ControlModifier);
    EXPECT_EQ(form.SelectedCount, 1);
    EXPECT_FALSE(form.buttonVai->isEnabled());

    ClickFile(form, "c.png", Qt::ShiftModifier);  // a range from A.png
    EXPECT_EQ(form.SelectedCount, 3);
    // A plain click drops the range of three and leaves one row; Shift and Down then extend it to
    // two, with no mouse involved.
    ClickFile(form, "A.png");
    QTest::keyClick(form.Files, Qt::Key_Down, Qt::ShiftModifier);  // keys count too
    EXPECT_EQ(form.SelectedCount, 2);
    EXPECT_TRUE(form.buttonVai->isEnabled());

    // A re-read clears the selection without the click handler.
    form.Files->Refresh();
    // The handler did not run, so the stored count and the button keep their values although no
    // row is selected. Later tests build on this state.
    EXPECT_EQ(SelectedRows(*form.Files), 0);
    EXPECT_EQ(form.SelectedCount, 2);
    EXPECT_TRUE(form.buttonVai->isEnabled());
}

TEST(WindowFolders, NewFolderShowsWithNothingSelectedAndTheButtonKeepsItsState) {
    Folder folder;
    WriteThree(folder);
    folder.MakeFolder("sub");
    folder.WritePng("sub/x.png", 2, 2, 0);
    FakeDialogs dialogs;
    FormOn on(folder.Path(), &dialogs);
    TformMain& form = on.form;
    ClickFile(form, "A.png");
    ClickFile(form, "b.png", Qt::ControlModifier);
    ASSERT_TRUE(form.buttonVai->isEnabled());

    // The selection of two is made first so that entering the folder has something to clear: the
    // rows go, the stored count stays at 2.
    DoubleClickFolder(form, "sub");
    EXPECT_EQ(form.Files->DirectoryPath(), QDir(folder.Path()).filePath("sub"));
    EXPECT_EQ(Names(*form.Files), QStringList{"x.png"});
    EXPECT_EQ(SelectedRows(*form.Files), 0);
    EXPECT_EQ(form.SelectedCount, 2);
    EXPECT_TRUE(form.buttonVai->isEnabled());

    // Enter on the parent's row goes up, and does not also press the join button.
    const int parentRow = form.Directories->currentRow() - 1;
    // The list runs from the root down to the current folder, so the row just above the current
    // one is its parent.
    form.Directories->setCurrentRow(parentRow);
    form.Directories->setFocus();
    QTest::keyClick(form.Directories, Qt::Key_Return);
    EXPECT_EQ(form.Files->DirectoryPath(), folder.Path());
    EXPECT_EQ(Names(*form.Files), (QStringList{"A.png", "b.png", "c.png"}));
    // The join button is enabled here and Enter would press it as the default button, so an empty
    // list of questions shows that the folder list kept the key to itself.
    EXPECT_TRUE(dialogs.confirms.empty());

    // Choosing a drive moves the folder list to its root.
    emit form.DriveComboBox1->textActivated("/");
    // Both lists must move: the folder list goes to the root and the file list follows it.
    EXPECT_EQ(form.Directories->Directory(), "/");
    EXPECT_EQ(form.Files->DirectoryPath(), "/");
    EXPECT_TRUE(form.buttonVai->isEnabled());
}

TEST(WindowKeys, EscapeCloses) {
    FakeDialogs dialogs;
    Folder folder;
    FormOn on(folder.Path(), &dialogs);
    // The key goes to the file list, not to the form, so this also shows that the list lets Escape
    // through.
    QTest::keyClick(on.form.Files, Qt::Key_Escape);
    EXPECT_FALSE(on.form.isVisible());
}

TEST(WindowKeys, EnterStartsTheJoinOnlyWhenTheButtonIsEnabled) {
    Folder folder;
    WriteThree(folder);
    FakeDialogs dialogs;
    // Answering no stops the join at the question. The test can then count questions without a
    // strip being made, and the prompt must not open.
    dialogs.confirmAnswer = false;
    FormOn on(folder.Path(), &dialogs);
    TformMain& form = on.form;

    ClickFile(form, "A.png");
    QTest::keyClick(form.Files, Qt::Key_Return);
    EXPECT_TRUE(dialogs.confirms.empty());

    ClickFile(form, "b.png", Qt::ControlModifier);
    QTest::keyClick(form.Files, Qt::Key_Return);
    // ASSERT and not EXPECT, because the next lines index the first entry.
    ASSERT_EQ(dialogs.confirms.size(), 1u);
    EXPECT_EQ(dialogs.confirms[0].text, kConfirmText);
    EXPECT_EQ(dialogs.confirms[0].caption, QString::fromUtf8(join::text::ConfirmCaption));
    EXPECT_TRUE(dialogs.prompts.empty());
    EXPECT_TRUE(form.isVisible());
}

TEST(WindowJoin, CodecErrorShownInTheApplicationBoxAndTheWindowStaysOpen) {
    Folder folder;
    // The first source is sound and the second is not. The list goes by name alone, so it offers
    // both, and the fault appears only once the join reads b.png.
    folder.WritePng("a.png", 10, 20, 0xFF0000);
    folder.WriteBytes("b.png", testpng::Text("not a PNG at all"));
    FakeDialogs dialogs;
    dialogs.saveAnswer = QString("strip.png");
    FormOn on(folder.Path(), &dialogs);
    TformMain& form = on.form;
    ClickFile(form, "a.png");
    ClickFile(form, "b.png", Qt::ControlModifier);

    form.buttonVai->click();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].caption, "Fitrel BMP");
    // The codec's text passes through DefaultErrorText, which may add a full stop, so the bare
    // constant need not equal what is shown.
    EXPECT_EQ(dialogs.errors[0].text, DefaultErrorText(pnglang::EPNGInvalidFileHeaderText));
    EXPECT_TRUE(dialogs.prompts.empty());
    EXPECT_FALSE(folder.Exists("strip.png"));
    // The box that deletes the sources is ticked at start-up, yet both must remain: they may go
    // only after a strip was saved.
    EXPECT_TRUE(folder.Exists("a.png") && folder.Exists("b.png"));
    EXPECT_TRUE(form.isVisible());
    // A failed run must give back all that it held: the flag, the button and the folder list. The
    // selection stays too, so the user can try again.
    EXPECT_FALSE(form.Joining());
    EXPECT_TRUE(form.buttonVai->isEnabled());
    EXPECT_TRUE(form.Directories->isEnabled());
    EXPECT_EQ(SelectedRows(*form.Files), 2);
}

TEST(WindowJoin, StripSavedAsPngtoolSavesItThenSourcesDeleted) {
    Folder folder;
    WriteThree(folder);
    FakeDialogs dialogs;
    dialogs.saveAnswer = QString("faixa");  // the prompt adds ".png"
    FormOn on(folder.Path(), &dialogs);
    TformMain& form = on.form;
    // Unticked so that the sources survive this first join: pngtool reads the same two files
    // below, and the second join needs them again.
    form.checkExcluir->setChecked(false);
    ClickFile(form, "A.png");
    ClickFile(form, "b.png", Qt::ControlModifier);

    form.buttonVai->click();
    ASSERT_EQ(dialogs.prompts.size(), 1u);
    EXPECT_EQ(dialogs.prompts[0].directory, folder.Path());
    EXPECT_EQ(dialogs.prompts[0].prefilled, "");
    EXPECT_TRUE(dialogs.errors.empty());
    ASSERT_TRUE(folder.Exists("faixa.png"));
    const testpng::Bytes strip = testpng::ReadFile(QFile::encodeName(folder.File("faixa.png")).toStdString());

    // A.png (red) left of b.png (green): the list's order, not the files' case.
    testpng::LibpngImage decoded;
    std::string error;
    // Decoded by libpng and not by our codec, so a fault shared by its writer and reader cannot
    // hide.
    ASSERT_TRUE(testpng::DecodeWithLibpng(strip, decoded, error)) << error;
    ASSERT_EQ(decoded.width, 20u);
    ASSERT_EQ(decoded.height, 20u);
    EXPECT_EQ(decoded.colorType, 2);
    auto pixel = [&](int x, int y) {
        // Four bytes a pixel in rows of 20: pixel (10, 0) starts at byte 40 and pixel (19, 19) at
        // (19 * 20 + 19) * 4 = 1596.
        const uint8_t* p = &decoded.rgba[(size_t(y) * 20 + x) * 4];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    };
    // A.png fills columns 0 to 9 and b.png columns 10 to 19. The points checked are opposite
    // corners of each half, so a shift by one column or a missing row would show.
    EXPECT_EQ(pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(pixel(9, 19), 0xFF0000u);
    EXPECT_EQ(pixel(10, 0), 0x00FF00u);
    EXPECT_EQ(pixel(19, 19), 0x00FF00u);

#ifdef PNGTOOL_PATH
    QProcess tool;
    // The reference is named ref.out and not .png, so that it stays out of the file list compared
    // further down.
    tool.start(PNGTOOL_PATH, {"join", "--quiet", "-o", folder.File("ref.out"), folder.File("A.png"),
                              folder.File("b.png")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_BYTES_EQ(testpng::ReadFile(QFile::encodeName(folder.File("ref.out")).toStdString()), strip);
#else
    // Recorded as a failure without ending the test, so the checks below still run.
    ADD_FAILURE() << "pngtool is not built: cannot compare with its join";
#endif

    // Sources kept; the list re-read without selection; the button as it was.
    EXPECT_TRUE(folder.Exists("A.png") && folder.Exists("b.png"));
    EXPECT_EQ(Names(*form.Files), (QStringList{"A.png", "b.png", "c.png", "faixa.png"}));
    EXPECT_EQ(SelectedRows(*form.Files), 0);
    EXPECT_EQ(form.SelectedCount, 2);
    EXPECT_TRUE(form.buttonVai->isEnabled());

    // Pressed again with nothing selected: the list's error, shown as it stands.
    form.buttonVai->click();
    // The list now holds four files, so the valid indexes are 0 to 3 and 4 is the first one past
    // the end. The text gains no full stop, since ')' sorts before '.'.
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].text, "List index out of bounds (4)");
    EXPECT_EQ(dialogs.errors[0].caption, "Fitrel BMP");

    // The next prompt starts in the join's folder with the last name filled in; with
    // the box ticked the sources go after the save.
    form.checkExcluir->setChecked(true);
    // Selected afresh, because the re-read after the first join left no row selected.
    ClickFile(form, "A.png");
    ClickFile(form, "b.png", Qt::ControlModifier);
    dialogs.saveAnswer = QString("faixa.png");
    form.buttonVai->click();
    ASSERT_EQ(dialogs.prompts.size(), 2u);
    EXPECT_EQ(dialogs.prompts[1].directory, folder.Path());
    EXPECT_EQ(dialogs.prompts[1].prefilled, "faixa.png");
    EXPECT_FALSE(folder.Exists("A.png") || folder.Exists("b.png"));
    EXPECT_EQ(Names(*form.Files), (QStringList{"c.png", "faixa.png"}));
}

// The sources go to the user's trash (the test's own, see window_test_main), where a
// file manager can bring them back: each under files/ with its .trashinfo naming where
// it was.
TEST(WindowJoin, DeletedSourcesGoToTheTrashWithTheirInfo) {
    Folder folder;
    WriteThree(folder);
    FakeDialogs dialogs;
    dialogs.saveAnswer = QString("faixa.png");
    FormOn on(folder.Path(), &dialogs);
    TformMain& form = on.form;
    // The test relies on the state at start-up and does not tick the box itself; unticked, nothing
    // would reach the trash.
    ASSERT_TRUE(form.checkExcluir->isChecked());
    ClickFile(form, "A.png");
    ClickFile(form, "b.png", Qt::ControlModifier);
    form.buttonVai->click();
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(Names(*form.Files), (QStringList{"c.png", "faixa.png"}));

    const QDir trash(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Trash");
    for (const QString& name : {QString("A.png"), QString("b.png")}) {
        SCOPED_TRACE(name.toStdString());
        // Earlier tests may have trashed a file of that name: this one's info names its folder.
        const QByteArray original = "Path=" + QUrl::toPercentEncoding(folder.File(name), "/") + "\n";
        QString found;
        // The trash may rename a file whose name is already taken, so the entry is found by the
        // path written in it and not by its file name.
        const QStringList infos = QDir(trash.filePath("info")).entryList({"*.trashinfo"}, QDir::Files);
        for (const QString& info : infos) {
            QFile file(trash.filePath("info/" + info));
            // The line break that ends the path belongs to the match: without it, a longer path
            // beginning with the same characters would match too.
            if (file.open(QIODevice::ReadOnly) && file.readAll().startsWith("[Trash Info]\n" + original))
                found = info;
        }
        ASSERT_FALSE(found.isEmpty()) << "no .trashinfo for " << folder.File(name).toStdString();
        // sizeof counts the closing null, so 11 - 1 = 10 characters are cut: "A.png.trashinfo"
        // becomes "A.png", the name under files/.
        const QString kept = trash.filePath("files/" + found.chopped(int(sizeof(".trashinfo")) - 1));
        testpng::LibpngImage decoded;
        std::string error;
        ASSERT_TRUE(testpng::DecodeWithLibpng(testpng::ReadFile(QFile::encodeName(kept).toStdString()), decoded, error))
            << error;
        // Decoding the kept file shows that the image itself was moved and not only recorded.
        EXPECT_EQ(decoded.width, 10u);
    }
}

TEST(WindowJoin, CancelledPromptWritesNothingAndKeepsTheSelection) {
    Folder folder;
    WriteThree(folder);
    FakeDialogs dialogs;  // no answer: the prompt is cancelled
    FormOn on(folder.Path(), &dialogs);
    ClickFile(on.form, "A.png");
    ClickFile(on.form, "c.png", Qt::ControlModifier);
    on.form.buttonVai->click();
    EXPECT_EQ(dialogs.prompts.size(), 1u);
    EXPECT_EQ(Names(*on.form.Files), (QStringList{"A.png", "b.png", "c.png"}));
    // Unlike a finished join, a cancelled one does not re-read the list, so both rows are still
    // selected. The sources stay although the box is ticked from the start.
    EXPECT_EQ(SelectedRows(*on.form.Files), 2);
    EXPECT_TRUE(folder.Exists("A.png") && folder.Exists("c.png"));
}

TEST(WindowJoin, NoReentryWhileTheEventPumpRuns) {
    Folder folder;
    WriteThree(folder);
    FakeDialogs dialogs;
    FormOn on(folder.Path(), &dialogs);
    TformMain& form = on.form;
    ClickFile(form, "A.png");
    ClickFile(form, "b.png", Qt::ControlModifier);

    // The checks in the lambda count for nothing if it is not called, so this flag proves after
    // the click that it was.
    bool ran = false;
    // Runs in the join's event pump, after the second image was placed.
    QTimer::singleShot(0, &form, [&] {
        ran = true;
        EXPECT_TRUE(form.Joining());
        EXPECT_FALSE(form.buttonVai->isEnabled());
        EXPECT_FALSE(form.buttonTchau->isEnabled());
        EXPECT_FALSE(form.Directories->isEnabled());
        EXPECT_FALSE(form.DriveComboBox1->isEnabled());
        form.buttonVaiClick();  // ignored
        form.close();           // refused while the run holds the window
        EXPECT_TRUE(form.isVisible());
    });
    form.buttonVai->click();
    EXPECT_TRUE(ran);
    // One question and one prompt belong to the outer run; a second of either would mean that the
    // nested call had started a join of its own.
    EXPECT_EQ(dialogs.confirms.size(), 1u);
    EXPECT_EQ(dialogs.prompts.size(), 1u);
    EXPECT_FALSE(form.Joining());
    EXPECT_TRUE(form.buttonTchau->isEnabled());
    EXPECT_TRUE(form.Directories->isEnabled());
}

TEST(WindowJoin, ProgressShowsDuringALongJoinAndIsGoneBeforeThePrompt) {
    Folder folder;
    WriteThree(folder);
    FakeDialogs dialogs;
    FormOn on(folder.Path(), &dialogs);
    TformMain& form = on.form;
    form.SetProgressDelay(0);  // every join counts as long
    ClickFile(form, "A.png");
    ClickFile(form, "c.png", Qt::ShiftModifier);

    int shown = 0;
    // The progress dialog is created inside the join, out of the test's reach, so a filter on the
    // whole application watches for it being shown. Returning false lets the events pass on
    // unchanged.
    struct ShowCounter : QObject {
        int& count;
        explicit ShowCounter(int& c) : count(c) {}
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(object)) ++count;
            return false;
        }
    } counter(shown);
    qApp->installEventFilter(&counter);
    // Starts as true so that the test fails if the prompt is not reached; only the hook can clear
    // it, after which a visible progress dialog sets it again.
    bool progressDuringPrompt = true;
    dialogs.duringSave = [&] {
        progressDuringPrompt = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QProgressDialog*>(widget) && widget->isVisible()) progressDuringPrompt = true;
    };
    form.buttonVai->click();
    qApp->removeEventFilter(&counter);
    EXPECT_GE(shown, 1);
    EXPECT_FALSE(progressDuringPrompt);
    EXPECT_EQ(form.geometry().size(), QSize(kClientWidth, kClientHeight));
}

TEST(WindowJoin, WindowKeepsHandlingEventsWhileTheStripIsSaved) {
    Folder folder;
    // Two images of noise make a strip of 2400 x 800 pixels, 5,760,000 bytes of samples that
    // barely compress, so the save lasts long enough for the timer to fire.
    WriteNoise(folder, "a.png", 1200, 800, 1);
    WriteNoise(folder, "b.png", 1200, 800, 2);
    FakeDialogs dialogs;
    dialogs.saveAnswer = QStringLiteral("strip.png");
    FormOn on(folder.Path(), &dialogs);
    TformMain& form = on.form;
    form.SetProgressDelay(0);
    form.checkExcluir->setChecked(true);
    ClickFile(form, "a.png");
    ClickFile(form, "b.png", Qt::ControlModifier);

    int ticksWhileSaving = 0;
    bool savingLabelShown = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &form, [&] {
        // Ticks also arrive while the images are read and placed; only those during the save count
        // here.
        if (!form.Saving()) return;
        ++ticksWhileSaving;
        EXPECT_TRUE(form.Joining());
        EXPECT_FALSE(form.Files->isEnabled());  // the run reads the selection afterwards
        EXPECT_FALSE(form.checkExcluir->isEnabled());
        EXPECT_FALSE(form.buttonTchau->isEnabled());
        form.close();  // refused until the save ends
        EXPECT_TRUE(form.isVisible());
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(widget))
                savingLabelShown |= progress->labelText() == QString::fromUtf8("Gravando a imagem...");
    });
    // An interval of 0 fires each time events are handled. It must start before the click, which
    // returns only when the join is over.
    ticker.start(0);
    form.buttonVai->click();
    ticker.stop();

    // The number of ticks depends on the machine, so only zero is wrong: it would mean that the
    // save had blocked the window.
    EXPECT_GT(ticksWhileSaving, 0);
    EXPECT_TRUE(savingLabelShown);
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_FALSE(form.Saving());
    EXPECT_TRUE(form.Files->isEnabled());
    EXPECT_TRUE(form.checkExcluir->isEnabled());
    EXPECT_EQ(Names(*form.Files), QStringList{QStringLiteral("strip.png")});  // checked, then sources deleted
    testpng::LibpngImage strip;
    std::string error;
    ASSERT_TRUE(testpng::DecodeWithLibpng(testpng::ReadFile(folder.File("strip.png").toStdString()), strip, error)) << error;
    // The two widths add up: 1200 + 1200.
    EXPECT_EQ(strip.width, 2400u);
}
