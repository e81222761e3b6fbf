// What the main window asks of the live-view window: focus a device's cell, play a device in
// the next free cell (or in the selected one when all are busy), and stop everything at quit.
#include <QGuiApplication>
#include <QScreen>

#include "app/live/play_manager.h"
#include "app/main/device_table_model.h"
#include "app/main/main_window_controller.h"
#include "app/model/device_base.h"

bool MainWindowController::LiveViewShown() const {
    return playManager_ && playManager_->isShow() && playManager_->isVisible();
}

void MainWindowController::LiveViewFocus(const std::shared_ptr<DeviceBase>& device) {
    if (device && LiveViewShown()) playManager_->SetDeviceFocus(device);
}

void MainWindowController::LiveViewPlay(const std::shared_ptr<DeviceBase>& device) {
    if (!device) return;
    if (!LiveViewShown()) {
        // A window closed by the user gave its decoders up: start a fresh one.
        LiveViewRelease();
        playManager_ = new PlayManager(this);
        playManager_->setWindowFlag(Qt::Window);  // its own window, above the main window
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = playManager_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            playManager_->move(frame.topLeft());
        }
        playManager_->show();
        playManager_->raise();
    }
    PlayManager* pm = playManager_;
    int index = pm->GetNextPlayWndIndex();
    if (index < 0) {
        // Every cell busy: the selected cell's stream makes way.
        index = pm->nSelWndIndex();
        if (std::shared_ptr<DeviceBase> old = pm->GetPlanWndDevice(index)) {
            old->StopRealPlay();
            pm->SetPlayWndDevice(index, nullptr);
        }
    }
    if (device->RealPlay(0, pm->GetDecoderWithIndex(index)) == 0)
        pm->SetPlayWndDevice(index, device);
    else if (model_)
        model_->RequestRedraw();  // the row may say why it was refused
}

void MainWindowController::LiveViewHide() {
    if (playManager_) playManager_->hide();
}

void MainWindowController::LiveViewRelease() {
    PlayManager* pm = playManager_;
    if (!pm) return;
    playManager_ = nullptr;
    // Closing stops every stream the window plays and closes its decoders.
    pm->close();
    delete pm;
}
