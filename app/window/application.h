// Start-up of the window tool: what the application object gets before the window.
#pragma once

#include <QFont>
#include <QIcon>

class QApplication;

namespace window {

// Arial at 13 pixels; fontconfig gives its metric twin Liberation Sans on Linux.
QFont WindowFont();

// Whether a display can be expected: a platform given explicitly (QT_QPA_PLATFORM or
// -platform), or an X11 or Wayland display named in the environment.
bool DisplayNamed(int argc, char** argv);

// Until SetUpApplication, a failure of Qt to open the display ends the program with a
// plain message that points to the command line instead of an abort.
void CatchFailedStart();

// The icon installed with the program (hicolor theme, "pngstrip"); null when it is
// not installed.
QIcon InstalledIcon();
// The same icon as the program carries it (a resource of the same drawing): never null.
QIcon BuiltInIcon();
// The installed icon where there is one, else the built-in one.
QIcon WindowIcon();

// Title, desktop entry, window icon, the font for every window and box, and Qt's own texts in
// Portuguese when the translation is installed.
void SetUpApplication(QApplication& app);

}  // namespace window
