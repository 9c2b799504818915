// pngstrip: the window that joins PNG files into one strip.
#include <QApplication>

#include <cstdio>

#include "app/window/application.h"
#include "app/window/form_main.h"
#include "app/window/start_arguments.h"
#include "app/window/window_texts.h"

using namespace pngcodec;

namespace {

int PrintText(window::StartRequest::Action action) {
    if (action == window::StartRequest::Action::Version) {
        std::printf("pngstrip %s\n", PNGSTRIP_VERSION);
    } else {
        std::fputs(window::StartHelp, stdout);
    }
    return 0;
}

int UsageError(const QString& problem) {
    std::fprintf(stderr, "pngstrip: %s\nUsage: pngstrip [FILE ... | FOLDER] (pngstrip --help for more)\n",
                 qPrintable(problem));
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    // --version and --help answer without a display.
    const window::StartRequest::Action text = window::TextRequested(argc, argv);
    if (text != window::StartRequest::Action::Start) return PrintText(text);
    if (!window::DisplayNamed(argc, argv)) {
        std::fputs(window_text::NoDisplay, stderr);
        return 1;
    }
    window::CatchFailedStart();
    QApplication app(argc, argv);
    // Qt has taken its own options out of the arguments by now.
    const window::StartRequest request = window::ReadStartArguments(QCoreApplication::arguments().mid(1));
    if (request.action == window::StartRequest::Action::Usage) return UsageError(request.problem);
    window::SetUpApplication(app);
    TQtFormDialogs dialogs;
    TformMain formMain(&dialogs);
    // Shown first, so that a box about the arguments stands over the window.
    formMain.show();
    window::ApplyStartRequest(formMain, request, dialogs);
    return app.exec();
}
