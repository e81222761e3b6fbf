/*
 * Carries pictures from the decoder thread to the screen through three images that change places
 * instead of being copied: the scaler fills spare_, a swap under the mutex makes it pending_, and
 * painting swaps that into current_. A picture that cannot be used on arrival is acknowledged to
 * the decoder at once, a waiting one when it is taken.
 */
#include "app/live/play_cell.h"

#include <QPainter>
#include <QPointer>

#include "app/platform/main_queue.h"

namespace {
const QColor kCellBackground(64, 64, 64);  // dark grey
}

PlayCell::PlayCell(int index, QWidget* parent) : QWidget(parent), index_(index) {
    // paintEvent covers the whole rect with the picture or the background, so Qt need not erase it
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);  // the video area hit-tests the cells
    hide();
}

PlayCell::~PlayCell() = default;

void PlayCell::setFocused(bool focused) {
    if (focused_ == focused) return;
    focused_ = focused;
    update();
}

void PlayCell::setPictureVisible(bool visible) {
    // The flag changes before the slot is emptied, so pictures arriving from then on are turned
    // away in ReceivePicture.
    pictureVisible_.store(visible);
    if (!visible) {
        TakePending();  // lets a waiting decoder go on
        current_ = QImage();
    }
    update();
}

void PlayCell::setDecoder(std::shared_ptr<VideoDecoder> decoder) {
    std::lock_guard<std::mutex> g(mu_);
    decoder_ = std::move(decoder);
}

std::shared_ptr<VideoDecoder> PlayCell::decoder() const {
    std::lock_guard<std::mutex> g(mu_);
    return decoder_;
}

void PlayCell::ReleaseDecoder() {
    std::shared_ptr<VideoDecoder> d = decoder();
    if (d) d->PictureTaken();
}

void PlayCell::ReceivePicture(const Nv12Picture& picture) {
    received_.fetch_add(1);
    const int w = targetWidth_.load(), h = targetHeight_.load();
    if (!pictureVisible_.load() || w <= 0 || h <= 0) {
        // Nothing on screen to wait for.
        ReleaseDecoder();
        return;
    }
    // The swaps can hand back an image of an earlier cell size.
    if (spare_.width() != w || spare_.height() != h) spare_ = QImage(w, h, QImage::Format_RGB32);
    if (!scaler_.Scale(picture, w, h, spare_.bits(), int(spare_.bytesPerLine()))) {
        ReleaseDecoder();
        return;
    }
    {
        std::lock_guard<std::mutex> g(mu_);
        std::swap(pending_, spare_);
        hasPending_ = true;
    }
    // One repaint is queued at a time. The flag is cleared before update(), so a later picture
    // posts again, and the QPointer covers a cell destroyed in the meantime.
    if (!repaintPosted_.exchange(true)) {
        QPointer<PlayCell> self(this);
        mainq::Post([self] {
            if (!self) return;
            self->repaintPosted_.store(false);
            self->update();
        });
    }
}

void PlayCell::TakePending() {
    bool took = false;
    {
        std::lock_guard<std::mutex> g(mu_);
        if (hasPending_) {
            std::swap(current_, pending_);
            hasPending_ = false;
            took = true;
        }
    }
    // This waits until the lock is gone, because ReleaseDecoder locks mu_ itself and std::mutex is
    // not recursive.
    if (took) {
        shown_.fetch_add(1);
        ReleaseDecoder();
    }
}

void PlayCell::paintEvent(QPaintEvent*) {
    if (pictureVisible_.load()) TakePending();
    QPainter p(this);
    const QRect r = rect();
    if (pictureVisible_.load() && !current_.isNull()) {
        if (current_.size() == r.size()) {
            p.drawImage(r.topLeft(), current_);
        } else {
            p.drawImage(r, current_);  // resized since: scaled once more until the next picture
        }
    } else {
        p.fillRect(r, kCellBackground);
    }
    if (focused_) {
        p.setPen(QPen(Qt::red, 1));
        // A 1-pixel outline reaches one pixel past the rect's size, hence the smaller rect.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void PlayCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    targetWidth_.store(width());
    targetHeight_.store(height());
}
