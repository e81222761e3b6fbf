/*
 * Start-up registers the sleep and application-state observers first, then creates, loads, centres
 * and shows the main window, which this object owns. A bus signal or a Qt state change is passed
 * on to the small note methods, and these only write log lines. State changes are judged against
 * the last state seen, kept in lastState_.
 */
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
    // A guarded pointer to the window that mainWindow_ owns; it turns null by itself when the
    // window is destroyed.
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
                SLOT(PrepareForSleep(bool)));
}

void AppDelegate::PrepareForSleep(bool start) {
    if (start)
        receiveSleepNote();
    else
        receiveWakeNote();
}

void AppDelegate::receiveSleepNote() { AppLog("receiveSleepNote: %s", "PrepareForSleep(true)"); }
void AppDelegate::receiveWakeNote() { AppLog("receiveWakeNote: %s", "PrepareForSleep(false)"); }
void AppDelegate::applicationDidBecomeActive() { AppLog("BecomeActive"); }
void AppDelegate::applicationDidResignActive() { AppLog("ResignActive"); }
void AppDelegate::applicationDidHide() { AppLog("DidHide"); }
void AppDelegate::applicationDidUnhide() { AppLog("DidUnhide"); }

// One change can give two notes: Active to Hidden logs ResignActive and then DidHide, Hidden to
// Active logs BecomeActive and then DidUnhide. A repeated state is dropped, and so is a first
// report of Inactive, the value lastState_ starts with.
void AppDelegate::applicationStateChanged(Qt::ApplicationState state) {
    if (state == lastState_) return;
    if (state == Qt::ApplicationActive) applicationDidBecomeActive();
    if (lastState_ == Qt::ApplicationActive) applicationDidResignActive();
    if (state == Qt::ApplicationHidden) applicationDidHide();
    if (lastState_ == Qt::ApplicationHidden) applicationDidUnhide();
    lastState_ = state;
}
