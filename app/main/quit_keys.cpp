/*
 * Watches the application's key presses for a quit key. While a modal window is open, such a key
 * closes the modal windows one after another and then posts the quit callback. With none open, the
 * key goes on to its normal handling.
 */
#include "app/main/quit_keys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QWidget>

QList<QKeySequence> QuitKeySequences() {
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (keys.isEmpty()) keys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
    return keys;
}

namespace {

bool IsQuitKey(const QKeyEvent& key) {
    const QKeySequence pressed(key.keyCombination());
    for (const QKeySequence& quit : QuitKeySequences())
        if (quit == pressed) return true;
    return false;
}

}  // namespace

QuitKeys::QuitKeys(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {
    qApp->installEventFilter(this);
}

QuitKeys::~QuitKeys() {
    // qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

bool QuitKeys::eventFilter(QObject* watched, QEvent* event) {
    // The type test must come first: the cast is valid only for key events.
    if (event->type() != QEvent::KeyPress || !IsQuitKey(*static_cast<QKeyEvent*>(event)))
        return QObject::eventFilter(watched, event);
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return QObject::eventFilter(watched, event);  // the main window's action has it
    // Innermost first; a window that refuses to close stops the quit.
    while (modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        // Still visible means the close was refused: the key is consumed and no quit is posted.
        if (modal->isVisible()) return true;
        modal = QApplication::activeModalWidget();
    }
    // Posted: the dialogs' modal runs end first.
    QMetaObject::invokeMethod(
        this, [this] { quit_(); }, Qt::QueuedConnection);
    return true;
}
