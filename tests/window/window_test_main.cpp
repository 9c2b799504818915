// Runs the window tests inside one QApplication set up as the tool sets up its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "app/window/application.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery) needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    // Qt wants a private runtime folder; QTemporaryDir makes it with mode 0700.
    std::unique_ptr<QTemporaryDir> runtimeDir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        runtimeDir = std::make_unique<QTemporaryDir>();
        setenv("XDG_RUNTIME_DIR", runtimeDir->path().toLocal8Bit().constData(), 1);
    }
    // Sources the window deletes go to the trash: a private one, not the user's.
    QTemporaryDir dataHome;
    setenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    window::SetUpApplication(app);
    return RUN_ALL_TESTS();
}
