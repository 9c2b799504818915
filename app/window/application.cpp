#include "app/window/application.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/window/window_texts.h"

namespace window {
namespace {

QtMessageHandler previousHandler = nullptr;

void StartUpMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n%s", qPrintable(message), window_text::DisplayFailed);
        std::_Exit(1);
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

namespace {

constexpr const char* kIconSizes[] = {"16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"};

}  // namespace

QIcon InstalledIcon() {
    // The icon theme finds it under the system's data folders; a program installed
    // under another prefix has it beside itself, in ../share/icons.
    const QString beside = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons"));
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(beside)) QIcon::setThemeSearchPaths(paths << beside);
    const QString name = QStringLiteral("pngstrip");
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    // Without a desktop's icon theme (a bare X server, the offscreen platform) the
    // hicolor files are taken as they are.
    QIcon icon;
    for (const QString& path : QIcon::themeSearchPaths()) {
        for (const char* size : kIconSizes) {
            const QString file = path + QStringLiteral("/hicolor/%1/apps/pngstrip.png").arg(QLatin1String(size));
            if (QFileInfo::exists(file)) icon.addFile(file);
        }
        if (!icon.isNull()) break;
    }
    return icon;
}

QIcon BuiltInIcon() {
    QIcon icon;
    for (const char* size : kIconSizes)
        icon.addFile(QStringLiteral(":/icons/%1/apps/pngstrip.png").arg(QLatin1String(size)));
    return icon;
}

QIcon WindowIcon() {
    const QIcon installed = InstalledIcon();
    return installed.isNull() ? BuiltInIcon() : installed;
}

QFont WindowFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    return font;
}

bool DisplayNamed(int argc, char** argv) {
    if (Named("QT_QPA_PLATFORM") || Named("DISPLAY") || Named("WAYLAND_DISPLAY")) return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
    return false;
}

void CatchFailedStart() { previousHandler = qInstallMessageHandler(StartUpMessages); }

void SetUpApplication(QApplication& app) {
    if (previousHandler != nullptr) {
        qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
    }
    // A strip saved into a named pipe whose reader went away fails with an error box,
    // rather than ending the window.
    ::signal(SIGPIPE, SIG_IGN);
    QApplication::setApplicationName(QString::fromUtf8(window_text::ApplicationTitle));
    QGuiApplication::setDesktopFileName(QStringLiteral("pngstrip"));
    QApplication::setWindowIcon(WindowIcon());
    QApplication::setFont(WindowFont());
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

}  // namespace window
