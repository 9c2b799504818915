// What pngstrip is asked for on its command line: a file manager's "Open with" passes
// the selected files, a folder opens that folder.
#pragma once

#include <QString>
#include <QStringList>

class TformMain;

namespace window {

struct StartRequest {
    enum class Action { Start, Version, Help, Usage };
    Action action = Action::Start;
    QString problem;       // for Usage
    QString folder;        // where to start; empty keeps the working folder
    QStringList selected;  // names in folder to select
};

// The --help text; every option in it has its place in the manual page.
extern const char* const StartHelp;

// Version or Help when argv asks for --version or --help (the first of them wins),
// which must answer before Qt looks for a display; Start otherwise.
StartRequest::Action TextRequested(int argc, char** argv);

// Reads the arguments after the program name that Qt left over. FILE... starts in the
// folder of the first file with those of the files that lie in it; FOLDER starts there.
StartRequest ReadStartArguments(const QStringList& arguments);

// Shows the request's folder and selection in the window; a request without a folder
// leaves the window as it starts.
void ApplyStartRequest(TformMain& form, const StartRequest& request);

}  // namespace window
