// pngstrip: the window that joins PNG files into one strip.
#include <QApplication>

#include <cstdio>

#include "app/window/application.h"
#include "app/window/form_main.h"
#include "app/window/window_texts.h"

int main(int argc, char* argv[]) {
    if (!window::DisplayNamed(argc, argv)) {
        std::fputs(window_text::NoDisplay, stderr);
        return 1;
    }
    window::CatchFailedStart();
    QApplication app(argc, argv);
    window::SetUpApplication(app);
    TformMain formMain;
    formMain.show();
    return app.exec();
}
