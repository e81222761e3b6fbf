#include "app/main/live_view_bridge.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/live/play_manager.h"
#include "app/main/main_window_controller.h"

bool LiveViewShown(MainWindowController* c) {
    PlayManager* pm = c->playManager();
    return pm && pm->isShow() && pm->isVisible();
}

void LiveViewFocus(MainWindowController* c, const std::shared_ptr<DeviceBase>& device) {
    if (device && LiveViewShown(c)) c->playManager()->SetDeviceFocus(device);
}

void LiveViewPlay(MainWindowController* c, const std::shared_ptr<DeviceBase>& device) {
    if (!device) return;
    if (!LiveViewShown(c)) {
        // A window closed by the user gave its decoders up: start a fresh one.
        LiveViewRelease(c);
        auto* pm = new PlayManager(c);
        pm->setWindowFlag(Qt::Window);  // its own window, above the main window
        c->setPlayManager(pm);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = pm->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            pm->move(frame.topLeft());
        }
        pm->show();
        pm->raise();
    }
    PlayManager* pm = c->playManager();
    int index = pm->GetNextPlayWndIndex();
    if (index < 0) {
        // Every cell busy: the selected cell's stream makes way.
        index = pm->nSelWndIndex();
        if (std::shared_ptr<DeviceBase> old = pm->GetPlanWndDevice(index)) {
            old->StopRealPlay();
            pm->SetPlayWndDevice(index, nullptr);
        }
    }
    if (device->RealPlay(0, pm->GetDecoderWithIndex(index)) == 0) pm->SetPlayWndDevice(index, device);
}

void LiveViewRelease(MainWindowController* c) {
    PlayManager* pm = c->playManager();
    if (!pm) return;
    c->setPlayManager(nullptr);
    // Closing stops every stream the window plays and closes its decoders.
    pm->close();
    delete pm;
}
