// What pngstrip is asked for on its command line: a file manager's "Open with" passes
// the selected files, a folder opens that folder.
#pragma once

#include <QString>
#include <QStringList>

class TformMain;
class TFormDialogs;

namespace window {

struct StartRequest {
    enum class Action { Start, Version, Help, Usage };
    Action action = Action::Start;
    QString problem;       // for Usage
    QString folder;        // where to start; empty keeps the working folder
    QStringList selected;  // names in folder to select
    QStringList missing;   // paths given that do not exist, as given
};

// The --help text; every option in it has its place in the manual page.
extern const char* const StartHelp;

// Version or Help when argv asks for --version or --help (the first of them wins),
// which must answer before Qt looks for a display; Start otherwise.
StartRequest::Action TextRequested(int argc, char** argv);

// Reads the arguments after the program name that Qt left over. FILE... starts in the
// folder of the first file with those of the files that lie in it; FOLDER starts there.
// The first path that exists counts as the first; paths that do not exist are listed
// as missing.
StartRequest ReadStartArguments(const QStringList& arguments);

// Shows the request's folder and selection in the window; a request without a folder,
// or with one that does not exist, leaves the window in the working folder. Missing
// paths are then named in one error box, captioned as the window's other boxes.
void ApplyStartRequest(TformMain& form, const StartRequest& request, TFormDialogs& dialogs);

// The error box's text for paths that do not exist, one line each.
QString MissingPathsText(const QStringList& missing);

}  // namespace window
