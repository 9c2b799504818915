// pngstrip FILE... and FOLDER, as a file manager's "Open with" starts it, and the
// answers that need no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTemporaryDir>
#include <QImage>
#include <QProcess>
#include <QPushButton>

#include "app/window/application.h"
#include "app/window/start_arguments.h"
#include "window_fixtures.h"

using namespace pngcodec;

using namespace windowtest;
using window::ReadStartArguments;
using window::StartRequest;

namespace {

// Gives the names in row order, not in the order they were asked for, so an expected list must
// follow the rows: the arguments c.png, A.png come back as A.png, c.png.
QStringList SelectedNames(const TFileListBox& files) {
    QStringList names;
    for (int i = 0; i < files.count(); ++i)
        if (files.item(i)->isSelected()) names << files.item(i)->text();
    return names;
}

}  // namespace

TEST(StartArguments, FilesSelectTheOnesInTheFirstFilesFolder) {
    Folder folder;
    folder.MakeFolder("other");
    const QString here = QDir::cleanPath(folder.Path());
    // The first file sets the folder. other/x.png lies elsewhere and is dropped, ./A.png is
    // cleaned to A.png, and the second b.png adds nothing, which leaves b.png, A.png in argument
    // order. None of these files is on disk, so a missing file still gets its name into the
    // request.
    const StartRequest request = ReadStartArguments(
        {folder.File("b.png"), folder.File("other/x.png"), folder.File("./A.png"), folder.File("b.png")});
    EXPECT_EQ(request.action, StartRequest::Action::Start);
    EXPECT_EQ(request.folder, here);
    EXPECT_EQ(request.selected, (QStringList{"b.png", "A.png"}));

    // A folder given first is opened itself, and b.png, which lies in its parent, is not selected.
    const StartRequest open = ReadStartArguments({folder.File("other"), folder.File("b.png")});
    EXPECT_EQ(open.folder, here + "/other");
    EXPECT_TRUE(open.selected.isEmpty());

    const StartRequest none = ReadStartArguments({});
    EXPECT_EQ(none.action, StartRequest::Action::Start);
    EXPECT_TRUE(none.folder.isEmpty());
}

TEST(StartArguments, OptionsAndTheirEnd) {
    struct Case {
        QStringList arguments;
        StartRequest::Action action;
    };
    // Options count after a file name too, as in a.png --help, until a lone -- ends them: the
    // --version behind it is a file name. A single - is a name as well, not an unknown option.
    const Case cases[] = {
        {{"--version"}, StartRequest::Action::Version},
        {{"a.png", "--help"}, StartRequest::Action::Help},
        {{"-h"}, StartRequest::Action::Help},
        {{"--delete"}, StartRequest::Action::Usage},
        {{"--", "--version"}, StartRequest::Action::Start},
        {{"-"}, StartRequest::Action::Start},
    };
    // The cases share one check, so the joined arguments tell which of them failed.
    for (const Case& c : cases)
        EXPECT_EQ(ReadStartArguments(c.arguments).action, c.action) << c.arguments.join(' ').toStdString();
    EXPECT_TRUE(ReadStartArguments({"--delete"}).problem.contains("--delete"));
    EXPECT_EQ(ReadStartArguments({"--", "-x.png"}).selected, QStringList{"-x.png"});
}

TEST(StartArguments, WindowStartsWithTheFilesSelectedAndTheButtonAsAClickLeavesIt) {
    Folder folder;
    // Real images, because the window lists what is on disk and only a listed row can be selected.
    for (const char* name : {"A.png", "b.png", "c.png"}) folder.WritePng(name, 2, 2, 0xFF0000);
    struct Case {
        QStringList arguments;
        QStringList selected;
        bool enabled;
        QString error;  // the box about missing files, if any
    };
    // Two selected files enable the button, one or none leaves it disabled. In the third case both
    // missing names share one box, a line each in argument order, and b.png is still selected.
    const Case cases[] = {
        {{folder.File("c.png"), folder.File("A.png")}, {"A.png", "c.png"}, true, {}},
        {{folder.File("b.png")}, {"b.png"}, false, {}},
        {{folder.File("b.png"), folder.File("gone.png"), folder.File("notes.txt")}, {"b.png"}, false,
         "O arquivo " + folder.File("gone.png") + " não existe.\nO arquivo " + folder.File("notes.txt") +
             " não existe."},
        {{folder.Path()}, {}, false, {}},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so errors recorded by one are not counted in the next. Declared
        // before the form, which holds on to its address and must be destroyed first.
        FakeDialogs dialogs;
        TformMain form(&dialogs);
        window::ApplyStartRequest(form, ReadStartArguments(c.arguments), dialogs);
        EXPECT_EQ(form.Files->DirectoryPath(), QDir::cleanPath(folder.Path()));
        EXPECT_EQ(SelectedNames(*form.Files), c.selected);
        // The form's own count must agree with the rows marked as selected, not just the rows
        // themselves.
        EXPECT_EQ(form.SelectedCount, c.selected.size());
        EXPECT_EQ(form.buttonVai->isEnabled(), c.enabled);
        // Fatal, because errors[0] is read below and would be out of range on an empty list.
        ASSERT_EQ(dialogs.errors.size(), c.error.isEmpty() ? 0u : 1u);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(dialogs.errors[0].text, c.error);
            EXPECT_EQ(dialogs.errors[0].caption, "Fitrel BMP");
        }
    }
}

TEST(StartArguments, WithoutArgumentsTheWindowStartsInTheWorkingFolder) {
    FakeDialogs dialogs;
    TformMain form(&dialogs);
    window::ApplyStartRequest(form, ReadStartArguments({}), dialogs);
    EXPECT_EQ(form.Files->DirectoryPath(), QDir::currentPath());
    EXPECT_EQ(form.SelectedCount, 0);
    EXPECT_FALSE(form.buttonVai->isEnabled());
    EXPECT_TRUE(dialogs.errors.empty());
}

// A name that does not exist is said in a box and starts nowhere else: not at the root
// for a missing folder, nor in a missing file's folder.
TEST(StartArguments, MissingFilesAreNamedInABoxAndTheWindowStartsInTheWorkingFolder) {
    Folder folder;
    struct Case {
        QStringList arguments;
        QString error;
    };
    // Each message repeats the argument as typed: gone.png stays relative, and /no/such/ keeps its
    // closing slash and is called a folder. In the last case the folder of x.png does exist, yet
    // the window must not open it.
    const Case cases[] = {
        {{"/no/such/folder/a.png"}, "O arquivo /no/such/folder/a.png não existe."},
        {{"gone.png"}, "O arquivo gone.png não existe."},
        {{folder.File("x.png"), "/no/such/"},
         "O arquivo " + folder.File("x.png") + " não existe.\nA pasta /no/such/ não existe."},
    };
    for (const Case& c : cases) {
        FakeDialogs dialogs;
        TformMain form(&dialogs);
        // Reading alone reports nothing: missing names still give the action Start, and the box
        // comes only once the request is applied.
        const StartRequest request = ReadStartArguments(c.arguments);
        EXPECT_EQ(request.action, StartRequest::Action::Start);
        window::ApplyStartRequest(form, request, dialogs);
        EXPECT_EQ(form.Files->DirectoryPath(), QDir::currentPath());
        EXPECT_EQ(form.SelectedCount, 0);
        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_EQ(dialogs.errors[0].text, c.error);
        EXPECT_EQ(dialogs.errors[0].caption, "Fitrel BMP");
    }
}

#ifdef PNG_ICON_DIR
// The theme finds the icon where it is installed (here: the built hicolor folder).
TEST(StartArguments, WindowsHaveTheInstalledIcon) {
    // The search paths belong to the whole process, so they are put back before the first check,
    // where a fatal failure could no longer skip it.
    const QStringList saved = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths({PNG_ICON_DIR});
    // The test program's main has already called this once under the old search paths; it is
    // repeated so that the icon is looked up under the new one.
    window::SetUpApplication(*qApp);
    FakeDialogs dialogs;
    TformMain form(&dialogs);
    const QIcon icon = form.windowIcon();
    QIcon::setThemeSearchPaths(saved);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    const QImage installed(QStringLiteral(PNG_ICON_DIR "/hicolor/48x48/apps/pngstrip.png"));
    const QImage shown = icon.pixmap(48, 48).toImage();
    // Two null images compare equal, so without this a missing file and an empty icon would pass
    // together.
    ASSERT_FALSE(installed.isNull());
    EXPECT_EQ(shown.size(), installed.size());
    // QImage equality also compares the pixel format, so both sides are brought to one.
    // Premultiplying also clears the colour hidden under fully transparent pixels: 0x00FF0000
    // becomes 0.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              installed.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Run from the build, with no icon theme and nothing installed to find, the window
// still has the icon: the program's own copy of the same drawing.
TEST(StartArguments, WindowsHaveTheBuiltInIconWhereNoneIsInstalled) {
    const QStringList saved = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    QTemporaryDir nothing;
    QIcon::setThemeSearchPaths({nothing.path()});
    QIcon::setThemeName(QString());
    // Shows that the theme lookup really finds nothing, so the icon checked later cannot come from
    // there. Not fatal on purpose: returning here would leave the changed theme settings to later
    // tests.
    EXPECT_TRUE(window::InstalledIcon().isNull());
    window::SetUpApplication(*qApp);
    FakeDialogs dialogs;
    TformMain form(&dialogs);
    const QIcon icon = form.windowIcon();
    QIcon::setThemeSearchPaths(saved);
    QIcon::setThemeName(savedTheme);
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 48, 256}) {
        SCOPED_TRACE(size);
        // One arg call fills both places: 16 gives hicolor/16x16/apps/pngstrip.png. Each size is
        // compared with its own drawing, so one image scaled to fit the others would fail.
        const QString name = QStringLiteral(PNG_ICON_DIR "/hicolor/%1x%1/apps/pngstrip.png").arg(size);
        const QImage drawn(name);
        ASSERT_FALSE(drawn.isNull()) << name.toStdString();
        const QImage shown = icon.pixmap(size, size).toImage();
        EXPECT_EQ(shown.size(), drawn.size());
        EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}
#endif

TEST(StartArguments, VersionAndHelpAnswerWithoutADisplay) {
    struct Case {
        QStringList arguments;
        int exitCode;
        // Only the start of the output is compared, so the rest of the version number or help text
        // can change freely.
        const char* said;
    };
    const Case cases[] = {
        {{"--version"}, 0, "pngstrip 0."},
        {{"--help"}, 0, "Usage: pngstrip"},
    };
    for (const Case& c : cases) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too, since a value such as offscreen, inherited from the test run,
        // would let the tool start a window system and hide that it needs one.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
        tool.setProcessEnvironment(environment);
        tool.start(PNGSTRIP_PATH, c.arguments);
        // False on a timeout of 30 seconds or when the tool could not be started; the exit code
        // means something only after it has finished.
        ASSERT_TRUE(tool.waitForFinished(30000));
        EXPECT_EQ(tool.exitCode(), c.exitCode);
        EXPECT_TRUE(QString::fromUtf8(tool.readAllStandardOutput()).startsWith(c.said)) << c.said;
    }
}

TEST(StartArguments, UnknownOptionIsAUsageError) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces any inherited platform, so this run needs no display either.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    tool.setProcessEnvironment(environment);
    tool.start(PNGSTRIP_PATH, {"--bogus"});
    ASSERT_TRUE(tool.waitForFinished(30000));
    // Usage errors have their own exit code, 2, and are told on standard error, whereas the
    // version and help go to standard output with 0.
    EXPECT_EQ(tool.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(tool.readAllStandardError()).contains("unknown option '--bogus'"));
}
