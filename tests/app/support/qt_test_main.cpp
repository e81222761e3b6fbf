// main() of the front end's test programs: the Qt application lives on the main thread, which
// is the GUI thread the main queue posts to; tests pump its events while they wait.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char** argv) {
    // CTest sets the offscreen platform for the tests; listing the tests (test discovery) runs
    // without that environment and must not need a display either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and folders of a test never touch the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName("netsdk-tests");
    QCoreApplication::setApplicationName("netsdk-tool-tests");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
