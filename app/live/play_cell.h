#pragma once
// One cell of the live view: the picture area of one decoder. Pictures arrive on the decoder
// thread, are scaled to the cell's size there (off the GUI thread) and wait in a one-picture
// slot; the GUI thread paints the newest and tells the decoder it was taken, so a decoder never
// runs more than one picture ahead of the screen.
#include <QImage>
#include <QWidget>
#include <atomic>
#include <memory>
#include <mutex>

#include "player/nv12_scaler.h"
#include "player/video_decoder.h"

class PlayCell : public QWidget {
    Q_OBJECT
  public:
    PlayCell(int index, QWidget* parent);
    ~PlayCell() override;

    int index() const { return index_; }
    // The red focus border (1 pixel wide) of the selected cell.
    void setFocused(bool focused);
    bool focused() const { return focused_; }
    // The picture area: hidden until a device is shown in the cell.
    void setPictureVisible(bool visible);
    bool pictureVisible() const { return pictureVisible_.load(); }
    void setDecoder(std::shared_ptr<VideoDecoder> decoder);
    std::shared_ptr<VideoDecoder> decoder() const;

    // Decoder thread: the next picture.
    void ReceivePicture(const Nv12Picture& picture);

    // Pictures that reached the cell, and pictures it painted.
    uint64_t picturesReceived() const { return received_.load(); }
    uint64_t picturesShown() const { return shown_.load(); }
    // The picture painted last (empty before the first).
    QImage currentPicture() const { return current_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void TakePending();
    void ReleaseDecoder();  // the decoder may go on

    const int index_;
    bool focused_ = false;
    std::atomic<bool> pictureVisible_{false};
    std::atomic<int> targetWidth_{0}, targetHeight_{0};
    std::atomic<bool> repaintPosted_{false};
    std::atomic<uint64_t> received_{0}, shown_{0};
    mutable std::mutex mu_;  // slot and decoder
    std::shared_ptr<VideoDecoder> decoder_;
    QImage pending_;
    bool hasPending_ = false;
    QImage spare_;       // decoder thread: the image being filled
    Nv12Scaler scaler_;  // decoder thread only
    QImage current_;     // GUI thread
};
