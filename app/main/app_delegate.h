// The application delegate: creates and centres the main window, and logs the system's sleep
// and wake notices (the login manager's PrepareForSleep signal, where a system bus exists).
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

class MainWindowController;
class QWidget;

class AppDelegate : public QObject {
    Q_OBJECT
  public:
    AppDelegate();
    ~AppDelegate() override;

    // Start-up: sleep and wake observers, the main window created, loaded and centred.
    void applicationDidFinishLaunching();
    void fileNotifications();

    MainWindowController* mainWindow() const { return mainWindow_.get(); }
    QWidget* window() const { return window_; }

    // Each writes one log line.
    void receiveSleepNote();
    void receiveWakeNote();
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    void applicationDidHide();
    void applicationDidUnhide();

  public slots:
    // The login manager's signal: true before a sleep, false after the wake.
    void PrepareForSleep(bool start);
    // The application's state as Qt reports it, told as the notes above.
    void applicationStateChanged(Qt::ApplicationState state);

  private:
    std::unique_ptr<MainWindowController> mainWindow_;
    QPointer<QWidget> window_;
    Qt::ApplicationState lastState_ = Qt::ApplicationInactive;
};
