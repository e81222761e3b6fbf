#include "app/main/app_delegate.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>

#include "app/main/app_log.h"
#include "app/main/main_window_controller.h"

AppDelegate::AppDelegate() = default;
AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    fileNotifications();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppDelegate::applicationStateChanged);
    mainWindow_ = std::make_unique<MainWindowController>();
    window_ = mainWindow_.get();
    mainWindow_->windowDidLoad();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = mainWindow_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        mainWindow_->move(frame.topLeft());
    }
    mainWindow_->show();
}

void AppDelegate::fileNotifications() {
    // logind announces sleep (true) and wake (false) with one signal; without a system bus
    // (containers, CI) there is nothing to observe.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(receiveSleepNote(bool)));
}

void AppDelegate::receiveSleepNote(bool start) {
    if (start)
        AppLog("receiveSleepNote: %s", "PrepareForSleep(true)");
    else
        AppLog("receiveWakeNote: %s", "PrepareForSleep(false)");
}

void AppDelegate::applicationStateChanged(Qt::ApplicationState state) {
    if (state == lastState_) return;
    if (state == Qt::ApplicationActive) AppLog("BecomeActive");
    if (lastState_ == Qt::ApplicationActive) AppLog("ResignActive");
    if (state == Qt::ApplicationHidden) AppLog("DidHide");
    if (lastState_ == Qt::ApplicationHidden) AppLog("DidUnhide");
    lastState_ = state;
}
