// netsdk-tool: finds the maker's network video devices on the LAN and sets them up.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/main/app_delegate.h"
#include "app/main/display_check.h"
#include "app/model/descriptor_budget.h"

int main(int argc, char** argv) {
    // Without a display Qt would stop with a platform-plugin error; say what is missing instead.
    if (const char* why = MissingDisplayReason()) {
        std::fprintf(stderr, "netsdk-tool: %s\n", why);
        return 2;
    }
    // Every listed device holds descriptors for its link: take all the room the system gives.
    fdbudget::RaiseSoftLimitToHard();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("netsdk-tool"));
    QApplication::setOrganizationName(QStringLiteral("netsdk"));
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
