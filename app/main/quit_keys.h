// The desktop's quit keys while a modal window (a settings dialog, an alert) is open. Qt gives
// no shortcut of a window that a modal window blocks its keys, so the main window's quit action
// never fires then; this application-wide filter closes the modal windows instead and asks for
// the quit once the key's handling is over.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <functional>

// The desktop's quit keys (Ctrl+Q where the desktop's key scheme names none).
QList<QKeySequence> QuitKeySequences();

class QuitKeys : public QObject {
    Q_OBJECT
  public:
    // Installs itself on the application; `quit` runs on the GUI thread, posted.
    QuitKeys(std::function<void()> quit, QObject* parent);
    ~QuitKeys() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> quit_;
};
