#pragma once
// The live-view window: 64 cells, each with its own video decoder, of which N x N are shown
// (N from the grid pop-up, 3 x 3 at start); one shared audio decoder plays the sound of one
// chosen cell. The main window asks it for a free cell and that cell's decoder; the device
// object starts the stream and feeds the decoder; decoded pictures come back through
// ReceivePicture on the decoder threads and reach the screen through each cell's picture slot.
#include <QMenu>
#include <QWidget>
#include <array>
#include <memory>

#include "app/live/play_cell.h"
#include "app/model/device_base.h"
#include "player/audio_decoder.h"
#include "player/video_decoder.h"

namespace Ui {
class PlayManager;
}

class PlayManager : public QWidget, public IVideoPictureDelegate {
    Q_OBJECT
  public:
    static constexpr int kCellCount = 64;

    explicit PlayManager(QWidget* parent = nullptr);
    ~PlayManager() override;

    // ---- Called by the main window ----
    // The selected cell when it shows no device, else the first shown cell without one, else -1.
    int GetNextPlayWndIndex() const;
    // The decoder of a shown cell; null outside 0 to nCurWndNum - 1.
    std::shared_ptr<VideoDecoder> GetDecoderWithIndex(long index) const;
    void SetPlayWndDevice(int index, std::shared_ptr<DeviceBase> device);
    std::shared_ptr<DeviceBase> GetPlanWndDevice(int index) const;
    // Focuses the first cell that shows the device.
    void SetDeviceFocus(const std::shared_ptr<DeviceBase>& device);
    int nSelWndIndex() const { return nSelWndIndex_; }
    bool isShow() const { return isShow_; }

    // ---- State, for the window's tests and the benchmark ----
    long nCurWndNum() const { return nCurWndNum_; }
    int nFullScreenWndIdx() const { return nFullScreenWndIdx_; }
    int nOpenAudioWndIdx() const { return nOpenAudioWndIdx_; }
    std::shared_ptr<AudioDecoder> audioDecoder() const { return audioDecoder_; }
    PlayCell* cell(int index) const;
    QWidget* videoArea() const;

    // ---- Actions ----
    // Grid size from the pop-up (item index + 1 = N).
    void style(int itemIndex);
    // Stops the selected cell's stream.
    void stopRealPlay();
    void OpenAudio();
    void closeAudio();
    // A click (clicks = 1) or double click (2) at a point of the video area.
    void mouseDown(const QPoint& areaPoint, int clicks);
    // The window was resized: the grid is laid out again.
    void fullButtonApplication();
    // A right click at a point of the video area: focuses the cell under it and, when it shows a
    // device, gives the context menu for it (null otherwise). The caller pops it up.
    QMenu* rightMouseUp(const QPoint& areaPoint);
    void windowDidMinSize();
    void DidBecomeMain();

    // ---- Layout ----
    void CreatePlayWnd(long n);
    void SetFullScreen(long index);
    void SetWndFocus(int index);
    // A single click on a cell focuses it; a double click shows it alone or the grid again.
    void clickImageView(int index);
    void dbClickImageView(int index);

    // Decoder threads: a picture of cell wndIndex.
    void ReceivePicture(long wndIndex, const Nv12Picture& picture) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    int HitTest(const QPoint& areaPoint) const;
    int GridSizeFromPopup() const;
    void ClearCell(int index);  // stops the cell's device and hides its picture
    void SetAllPaused(bool pause);
    void WindowWillClose();

    std::unique_ptr<Ui::PlayManager> ui_;
    long nCurWndNum_ = 0;
    std::array<std::shared_ptr<DeviceBase>, kCellCount> wndDevice_;
    std::array<std::shared_ptr<VideoDecoder>, kCellCount> videoDecoder_;
    std::array<PlayCell*, kCellCount> cells_{};
    int nFullScreenWndIdx_ = -1;
    int nOpenAudioWndIdx_ = -1;
    std::shared_ptr<AudioDecoder> audioDecoder_;
    bool isShow_ = false;
    int nSelWndIndex_ = 0;
    QMenu* contextMenu_ = nullptr;
};
