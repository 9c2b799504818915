/*
 * Turns the command line into a StartRequest and carries it out on the window. TextRequested scans
 * the raw argv for the requests that are answered without a window; ReadStartArguments later sorts
 * what Qt left over into a folder, the names to select in it and the paths that do not exist.
 * ApplyStartRequest opens that folder if FolderToOpen finds something there to show, then names
 * the missing paths in one error box. The request carries all state between these steps.
 */
#include "app/window/start_arguments.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

#include "app/window/form_main.h"
#include "app/window/window_texts.h"

using namespace pngcodec;

namespace window {

const char* const StartHelp =
    "Usage: pngstrip [FILE ... | FOLDER]\n"
    "\n"
    "Opens the window that joins PNG images of one size side by side into one strip.\n"
    "With FILEs it starts in the folder of the first one, with the FILEs of that\n"
    "folder selected; with a FOLDER it starts there; without, in the working folder.\n"
    "\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "  --                  what follows is a file, even when it begins with -\n"
    "\n"
    "Qt's own options (for example -platform offscreen) are accepted as well.\n";

StartRequest::Action TextRequested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // What follows -- is a file, so a file named --help can still be opened.
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--version") == 0) return StartRequest::Action::Version;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return StartRequest::Action::Help;
    }
    return StartRequest::Action::Start;
}

StartRequest ReadStartArguments(const QStringList& arguments) {
    StartRequest request;
    QStringList paths;
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
        } else if (options && argument == QLatin1String("--version")) {
            request.action = StartRequest::Action::Version;
            return request;
        } else if (options && (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
            request.action = StartRequest::Action::Help;
            return request;
        } else if (options && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            // A lone - is one character long, so it does not land here but counts as a path.
            request.action = StartRequest::Action::Usage;
            request.problem = QStringLiteral("unknown option '%1'").arg(argument);
            return request;
        } else if (!argument.isEmpty()) {
            paths << argument;
            if (!QFileInfo::exists(argument)) request.missing << argument;
        }
    }
    if (paths.isEmpty()) return request;

    // The first path that exists decides; when none does, the first one given.
    QString decides = paths.first();
    for (const QString& path : paths) {
        if (QFileInfo::exists(path)) {
            decides = path;
            break;
        }
    }
    const QFileInfo first(decides);
    if (first.isDir()) {
        // A folder that decides ends the reading: files given beside it are not selected.
        request.folder = QDir::cleanPath(first.absoluteFilePath());
        return request;
    }
    request.folder = QDir::cleanPath(first.absolutePath());
    // With a/x.png and b/y.png both present, the folder is a and x.png alone is selected. A file
    // given twice is selected once.
    for (const QString& path : paths) {
        const QFileInfo file(path);
        if (QDir::cleanPath(file.absolutePath()) == request.folder && !request.selected.contains(file.fileName()))
            request.selected << file.fileName();
    }
    return request;
}

QString MissingPathsText(const QStringList& missing) {
    QStringList lines;
    for (const QString& path : missing) {
        // Nothing exists at the path to ask, so a trailing / is the one sign that a folder was
        // meant.
        const char* text = path.endsWith(QLatin1Char('/')) ? window_text::FolderMissing : window_text::FileMissing;
        lines << QString::fromUtf8(text).arg(path);
    }
    return lines.join(QLatin1Char('\n'));
}

namespace {

// A FOLDER that is there, or the folder of a FILE that is there. A folder that is not
// there would open the root; a file that is not there says nothing of where to start.
bool FolderToOpen(const StartRequest& request) {
    if (request.folder.isEmpty() || !QFileInfo(request.folder).isDir()) return false;
    // Without names the folder itself was asked for, and the check above has found it.
    if (request.selected.isEmpty()) return true;
    for (const QString& name : request.selected)
        if (QFileInfo::exists(QDir(request.folder).filePath(name))) return true;
    return false;
}

}  // namespace

void ApplyStartRequest(TformMain& form, const StartRequest& request, TFormDialogs& dialogs) {
    // The folder opens before the box appears, so the files that were found are already selected
    // while the missing ones are named.
    if (FolderToOpen(request)) form.OpenWithSelection(request.folder, request.selected);
    if (!request.missing.isEmpty())
        dialogs.ShowError(&form, MissingPathsText(request.missing), QString::fromUtf8(window_text::ApplicationTitle));
}

}  // namespace window
