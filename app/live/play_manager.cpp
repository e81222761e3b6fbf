#include "app/live/play_manager.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QtDebug>
#include <cstring>

#include "app/live/ffmpeg_debug_log.h"
#include "app/live/play_grid.h"
#include "app/platform/string_table.h"
#include "ui_play_manager.h"

namespace {
// Localisation keys of the window.
constexpr const char* kStopPlayKey = "停止播放";
constexpr const char* kOpenAudioKey = "打开声音";
constexpr const char* kCloseAudioKey = "关闭声音";
constexpr const char* kWindowTitleKey = "实时预览";
constexpr const char* kContextMenuTitle = "Contextual Menu";
constexpr int kStartItem = 2;  // 3 x 3
}  // namespace

PlayManager::PlayManager(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::PlayManager>()) {
    ui_->setupUi(this);
    setWindowTitle(Loc(kWindowTitleKey));
    ui_->openAudioButton->setText(Loc(kOpenAudioKey));
    ui_->closeAudioButton->setText(Loc(kCloseAudioKey));
    isShow_ = true;
    QWidget* area = ui_->cusview;
    area->setAutoFillBackground(true);
    QPalette pal = area->palette();
    pal.setColor(QPalette::Window, Qt::black);
    area->setPalette(pal);
    area->installEventFilter(this);
    RouteFfmpegWarningsToDebugLog();
    for (int i = 0; i < kCellCount; ++i) {
        cells_[size_t(i)] = new PlayCell(i, area);
        auto decoder = std::make_shared<VideoDecoder>();
        decoder->SetWndIndex(i);
        decoder->setDelegate(this);
        videoDecoder_[size_t(i)] = decoder;
        cells_[size_t(i)]->setDecoder(decoder);
    }
    nOpenAudioWndIdx_ = -1;
    audioDecoder_ = std::make_shared<AudioDecoder>();
    connect(ui_->style1, qOverload<int>(&QComboBox::activated), this, [this](int item) { style(item); });
    connect(ui_->openAudioButton, &QPushButton::clicked, this, [this] { OpenAudio(); });
    connect(ui_->closeAudioButton, &QPushButton::clicked, this, [this] { closeAudio(); });
    ui_->style1->setCurrentIndex(kStartItem);
    nSelWndIndex_ = 0;
    CreatePlayWnd(kStartItem + 1);
    nFullScreenWndIdx_ = -1;
}

PlayManager::~PlayManager() {
    // WindowWillClose clears isShow_, so a window that was closed earlier does not run it again
    // here.
    if (isShow_) WindowWillClose();
    // No decoder thread may reach this object or its cells any more.
    for (int i = 0; i < kCellCount; ++i) {
        if (videoDecoder_[size_t(i)]) videoDecoder_[size_t(i)]->CloseDecoder();
        cells_[size_t(i)]->setDecoder(nullptr);
    }
}

PlayCell* PlayManager::cell(int index) const {
    return index >= 0 && index < kCellCount ? cells_[size_t(index)] : nullptr;
}

QWidget* PlayManager::videoArea() const { return ui_->cusview; }

int PlayManager::GridSizeFromPopup() const { return ui_->style1->currentIndex() + 1; }

void PlayManager::CreatePlayWnd(long n) {
    if (n < 1) n = 1;
    if (n * n > kCellCount) n = 8;
    nFullScreenWndIdx_ = -1;
    nCurWndNum_ = n * n;
    const double w = double(ui_->cusview->width()), h = double(ui_->cusview->height());
    // A smaller grid ends playback in the cells that drop out: going from 3 x 3 to 2 x 2 clears
    // cells 4 to 8.
    for (int i = int(nCurWndNum_); i < kCellCount; ++i) {
        if (wndDevice_[size_t(i)]) ClearCell(i);
        cells_[size_t(i)]->hide();
    }
    // A selection outside the new grid returns to cell 0 before the loop below hands out the
    // border.
    if (nSelWndIndex_ >= nCurWndNum_) nSelWndIndex_ = 0;
    for (int i = 0; i < nCurWndNum_; ++i) {
        PlayCell* c = cells_[size_t(i)];
        // Frames are fractional and toRect rounds them: in an area 100 wide with n = 2, column 1
        // starts at 50.25 and is placed at 50.
        c->setGeometry(ToWidgetRect(GridCellFrame(i, int(n), w, h), h).toRect());
        c->show();
        c->setFocused(i == nSelWndIndex_);
    }
}

void PlayManager::SetFullScreen(long index) {
    // While a cell is full screen a second request is ignored; CreatePlayWnd has to reset the
    // index to -1 first.
    if (nFullScreenWndIdx_ != -1 || index < 0 || index >= nCurWndNum_) return;
    nFullScreenWndIdx_ = int(index);
    // Just the layout changes here. Hidden cells keep their devices and decoders, so going back to
    // the same grid shows them again.
    for (int i = 0; i < kCellCount; ++i) {
        PlayCell* c = cells_[size_t(i)];
        if (i == index) {
            c->setGeometry(ui_->cusview->rect());
            c->show();
        } else {
            c->setGeometry(QRect());
            c->hide();
        }
    }
}

void PlayManager::SetWndFocus(int index) {
    // The area takes keyboard focus even when the index is refused below, as with the -1 that
    // SetDeviceFocus passes for an unknown device.
    ui_->cusview->setFocus();
    if (index < 0 || index >= nCurWndNum_ || index == nSelWndIndex_) return;
    if (nSelWndIndex_ >= 0 && nSelWndIndex_ < kCellCount) cells_[size_t(nSelWndIndex_)]->setFocused(false);
    cells_[size_t(index)]->setFocused(true);
    qInfo("SetViewFocus %d", index);
    nSelWndIndex_ = index;
}

void PlayManager::SetDeviceFocus(const std::shared_ptr<DeviceBase>& device) {
    int found = -1;
    // Testing device in the condition makes a null pointer match nothing; otherwise it would equal
    // the first empty cell.
    for (int i = 0; i < kCellCount && device; ++i) {
        if (wndDevice_[size_t(i)] == device) {
            found = i;
            break;
        }
    }
    SetWndFocus(found);
}

int PlayManager::GetNextPlayWndIndex() const {
    // A free selected cell is preferred, then the lowest free cell of the current grid; -1 means
    // that the grid is full.
    if (nSelWndIndex_ >= 0 && nSelWndIndex_ < kCellCount && !wndDevice_[size_t(nSelWndIndex_)])
        return nSelWndIndex_;
    for (int i = 0; i < nCurWndNum_; ++i)
        if (!wndDevice_[size_t(i)]) return i;
    return -1;
}

std::shared_ptr<VideoDecoder> PlayManager::GetDecoderWithIndex(long index) const {
    if (index < 0 || index >= nCurWndNum_) return nullptr;
    return videoDecoder_[size_t(index)];
}

void PlayManager::SetPlayWndDevice(int index, std::shared_ptr<DeviceBase> device) {
    if (index < 0 || index >= nCurWndNum_) return;
    // This is read before the move below, which leaves device empty.
    const bool show = device != nullptr;
    wndDevice_[size_t(index)] = std::move(device);
    cells_[size_t(index)]->setPictureVisible(show);
    if (show) SetWndFocus(index);
}

std::shared_ptr<DeviceBase> PlayManager::GetPlanWndDevice(int index) const {
    // The bound is the full cell count, so cells outside the current grid can be asked too, unlike
    // in GetDecoderWithIndex.
    if (index < 0 || index >= kCellCount) return nullptr;
    return wndDevice_[size_t(index)];
}

void PlayManager::ClearCell(int index) {
    // The slot is emptied before StopRealPlay, so code running during that call finds the cell
    // free, while the local pointer keeps the device alive.
    std::shared_ptr<DeviceBase> device = std::move(wndDevice_[size_t(index)]);
    wndDevice_[size_t(index)].reset();
    if (device) device->StopRealPlay();
    cells_[size_t(index)]->setPictureVisible(false);
    // The audio decoder is closed but not dropped, so OpenAudio can set it up again for another
    // cell.
    if (index == nOpenAudioWndIdx_) {
        if (audioDecoder_) audioDecoder_->CloseDecoder();
        nOpenAudioWndIdx_ = -1;
    }
}

void PlayManager::style(int itemIndex) {
    // This keeps the box in step when style() is called directly; GridSizeFromPopup reads the grid
    // size back from it.
    ui_->style1->setCurrentIndex(itemIndex);
    CreatePlayWnd(itemIndex + 1);
}

void PlayManager::stopRealPlay() {
    const int i = nSelWndIndex_;
    if (i < 0 || i >= kCellCount) return;
    // The cell keeps its (closed) decoder and its hidden picture area, so the next stream
    // started in it shows.
    ClearCell(i);
    if (videoDecoder_[size_t(i)]) videoDecoder_[size_t(i)]->CloseDecoder();
}

void PlayManager::OpenAudio() {
    const int sel = nSelWndIndex_;
    if (sel < 0 || sel >= kCellCount || !audioDecoder_) return;
    std::shared_ptr<DeviceBase> device = wndDevice_[size_t(sel)];
    if (!device) return;
    const STREAM_AV_PARAM param = device->GetDeviceStreamParam();
    // Returning here leaves everything as it was, so sound already open in another cell goes on.
    if (param.bHaveAudio != 1) return;
    // The sound moves: the device that held the shared decoder lets go of it.
    if (nOpenAudioWndIdx_ >= 0 && nOpenAudioWndIdx_ < kCellCount) {
        const std::shared_ptr<DeviceBase>& old = wndDevice_[size_t(nOpenAudioWndIdx_)];
        if (old && old != device) old->setAudioDecoder(nullptr);
    }
    device->setAudioDecoder(audioDecoder_);
    // The codec name may fill its field without a terminator; the extra zeroed byte ends the
    // string.
    char codec[sizeof param.audioParam.codec + 1] = {};
    std::memcpy(codec, param.audioParam.codec, sizeof param.audioParam.codec);
    if (audioDecoder_->SetupDecoder(codec, param.audioParam.samplerate, param.audioParam.bitspersample,
                                    param.audioParam.channels) == 0)
        nOpenAudioWndIdx_ = sel;
}

void PlayManager::closeAudio() {
    // With a cell selected other than the one that has the sound, nothing happens.
    if (nSelWndIndex_ != nOpenAudioWndIdx_ || nOpenAudioWndIdx_ < 0) return;
    if (audioDecoder_) audioDecoder_->CloseDecoder();
    nOpenAudioWndIdx_ = -1;
}

int PlayManager::HitTest(const QPoint& p) const {
    for (int i = 0; i < kCellCount; ++i) {
        const PlayCell* c = cells_[size_t(i)];
        // In full screen the other cells are hidden, which leaves the enlarged one as the single
        // possible hit.
        if (!c->isHidden() && c->geometry().contains(p)) return i;
    }
    return -1;
}

void PlayManager::mouseDown(const QPoint& areaPoint, int clicks) {
    const int i = HitTest(areaPoint);
    if (i < 0) return;
    qInfo("clickView %d", i);
    // Qt sends a plain press before the double click, so the cell is focused by the first and
    // enlarged by the second.
    if (clicks == 1)
        clickImageView(i);
    else if (clicks == 2)
        dbClickImageView(i);
}

void PlayManager::clickImageView(int index) { SetWndFocus(index); }

void PlayManager::dbClickImageView(int index) {
    qInfo("DBClick view %ld", long(index));
    if (nFullScreenWndIdx_ == -1) {
        SetFullScreen(index);
    } else {
        // The layout resets nFullScreenWndIdx_, so the next double click enlarges a cell again.
        CreatePlayWnd(GridSizeFromPopup());
    }
}

void PlayManager::fullButtonApplication() {
    // Cell frames depend on the area's size and are computed anew; a resize therefore also leaves
    // full screen.
    CreatePlayWnd(GridSizeFromPopup());
    qInfo("PlayWindow Did Resize");
}

QMenu* PlayManager::rightMouseUp(const QPoint& areaPoint) {
    const int i = HitTest(areaPoint);
    if (i < 0) return nullptr;
    SetWndFocus(i);
    // An empty cell has taken the focus by now but gets no menu, as it has no stream to stop.
    if (!wndDevice_[size_t(i)]) return nullptr;
    // The menu is built once and reused. Its action stops the selected cell, which is why
    // SetWndFocus comes first.
    if (contextMenu_ == nullptr) {
        contextMenu_ = new QMenu(QString::fromUtf8(kContextMenuTitle), this);
        contextMenu_->addAction(Loc(kStopPlayKey), this, [this] { stopRealPlay(); });
    }
    return contextMenu_;
}

void PlayManager::SetAllPaused(bool pause) {
    for (const auto& d : videoDecoder_)
        if (d) d->setIsPause(pause);
}

void PlayManager::windowDidMinSize() {
    qInfo("PlayWindow Did MinSize");
    SetAllPaused(true);
}

void PlayManager::DidBecomeMain() {
    qInfo("didTest%s", qPrintable(windowTitle()));
    SetAllPaused(false);
}

void PlayManager::ReceivePicture(long wndIndex, const Nv12Picture& picture) {
    // The index is the one given to the decoder by SetWndIndex. No lock is taken here, as the cell
    // guards its own slot.
    if (wndIndex >= 0 && wndIndex < kCellCount) cells_[size_t(wndIndex)]->ReceivePicture(picture);
}

bool PlayManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->cusview) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* m = static_cast<QMouseEvent*>(event);
                // The position is relative to the area, the cells' parent, so it compares directly
                // with their geometry in HitTest.
                if (m->button() == Qt::LeftButton) mouseDown(m->position().toPoint(), 1);
                return true;
            }
            case QEvent::MouseButtonDblClick: {
                auto* m = static_cast<QMouseEvent*>(event);
                if (m->button() == Qt::LeftButton) mouseDown(m->position().toPoint(), 2);
                return true;
            }
            case QEvent::MouseButtonRelease: {
                auto* m = static_cast<QMouseEvent*>(event);
                if (m->button() == Qt::RightButton) {
                    if (QMenu* menu = rightMouseUp(m->position().toPoint()))
                        menu->popup(m->globalPosition().toPoint());
                }
                return true;
            }
            case QEvent::Resize:
                // Unlike the mouse events, a resize is passed on after the new layout.
                fullButtonApplication();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlayManager::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        // A change that does not end minimised, such as restoring or maximising, resumes the
        // decoders.
        if (isMinimized()) {
            windowDidMinSize();
        } else {
            DidBecomeMain();
        }
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        DidBecomeMain();
    }
    QWidget::changeEvent(event);
}

void PlayManager::closeEvent(QCloseEvent* event) {
    WindowWillClose();
    event->accept();
}

void PlayManager::WindowWillClose() {
    for (int i = 0; i < kCellCount; ++i) {
        std::shared_ptr<DeviceBase> device = std::move(wndDevice_[size_t(i)]);
        wndDevice_[size_t(i)].reset();
        if (device) device->StopRealPlay();
        // This has to precede setDecoder(nullptr): it acknowledges a waiting picture, which needs
        // the cell's decoder pointer.
        cells_[size_t(i)]->setPictureVisible(false);
        if (videoDecoder_[size_t(i)]) {
            videoDecoder_[size_t(i)]->CloseDecoder();
            // The cell is a co-owner, so its pointer has to go as well before the decoder can be
            // destroyed.
            cells_[size_t(i)]->setDecoder(nullptr);
            videoDecoder_[size_t(i)].reset();
        }
    }
    if (nOpenAudioWndIdx_ >= 0 && audioDecoder_) {
        audioDecoder_->CloseDecoder();
        // From here on audioDecoder_ may be null, and OpenAudio then returns early.
        audioDecoder_.reset();
        nOpenAudioWndIdx_ = -1;
    }
    isShow_ = false;
}
