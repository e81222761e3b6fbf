/*
 * Hands closures to the thread that owns the QCoreApplication object, through invokeMethod.
 * Without an application object, or with an empty task, the call returns and nothing runs.
 */
#include "app/platform/main_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace mainq {

void Post(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !task) return;
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

void PostAfter(int ms, std::function<void()> task) {
    if (!task) return;
    // The timer is made on the GUI thread, whose event loop fires it.
    Post([ms, task = std::move(task)]() mutable {
        // The delay counts from when the GUI thread reaches this lambda, so a busy event loop adds
        // to ms.
        QTimer::singleShot(ms < 0 ? 0 : ms, QCoreApplication::instance(), std::move(task));
    });
}

void RunSync(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !task) return;
    // A blocking queued call to the caller's own thread would deadlock, hence the direct call.
    if (IsMainThread()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(task), Qt::BlockingQueuedConnection);
}

bool IsMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace mainq
