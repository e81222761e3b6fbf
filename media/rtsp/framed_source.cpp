/*
 * Hands queued frames to a reader, one per request. getNextFrame records the destination and
 * callbacks, enqueueFrame adds data, and whichever comes second leads to the copy in
 * deliverQueued. handleClosure ends reading for good and reports it to the waiting reader.
 * MediaSink keeps the source it plays from, and onSourceClosure detaches it and runs the
 * after-playing function.
 */
#include "media/rtsp/framed_source.h"

#include <cstring>

void FramedSource::getNextFrame(uint8_t* to, unsigned maxSize, afterGettingFunc* afterGetting,
                                void* afterClientData, onCloseFunc* onClose, void* onCloseClientData) {
    to_ = to;
    maxSize_ = maxSize;
    afterGetting_ = afterGetting;
    afterClientData_ = afterClientData;
    onClose_ = onClose;
    onCloseClientData_ = onCloseClientData;
    // A closed source answers with the close callback even if frames are still queued.
    if (closed_) {
        handleClosure();
        return;
    }
    deliverQueued();
}

void FramedSource::stopGettingFrames() {
    afterGetting_ = nullptr;
    onClose_ = nullptr;
    to_ = nullptr;
}

void FramedSource::handleClosure() {
    closed_ = true;
    onCloseFunc* f = onClose_;
    void* d = onCloseClientData_;
    // The callback is copied out first because this call clears it; being cleared, it runs at most
    // once per request.
    stopGettingFrames();
    if (f != nullptr) f(d);
}

void FramedSource::enqueueFrame(const uint8_t* data, size_t size, timeval presentationTime) {
    std::vector<uint8_t> buf;
    if (!spare_.empty()) {
        buf = std::move(spare_.back());
        spare_.pop_back();
    }
    buf.assign(data, data + size);
    enqueueFrame(std::move(buf), presentationTime);
}

void FramedSource::enqueueFrame(std::vector<uint8_t>&& data, timeval presentationTime) {
    if (queue_.size() >= kMaxQueuedFrames) queue_.pop_front();
    queue_.push_back(Frame{std::move(data), presentationTime});
    deliverQueued();
}

void FramedSource::deliverQueued() {
    // The reader usually asks for the next frame from inside its after-getting function;
    // the loop serves that request instead of recursing.
    if (delivering_) return;
    delivering_ = true;
    while (afterGetting_ != nullptr && !queue_.empty()) {
        Frame f = std::move(queue_.front());
        queue_.pop_front();
        const unsigned size = unsigned(f.data.size());
        // A 1500-byte frame read with maxSize_ 1000 passes 1000 and 500 to the callback; the last
        // 500 bytes are lost.
        const unsigned n = size > maxSize_ ? maxSize_ : size;
        if (n > 0) std::memcpy(to_, f.data.data(), n);
        afterGettingFunc* cb = afterGetting_;
        void* cd = afterClientData_;
        // Cleared before the callback so that a request made inside it survives and is served by
        // the next pass.
        afterGetting_ = nullptr;
        if (spare_.size() < 8) spare_.push_back(std::move(f.data));
        cb(cd, n, size - n, f.pt, 0);
    }
    delivering_ = false;
}

bool MediaSink::startPlaying(FramedSource& source, afterPlayingFunc* afterFunc, void* afterClientData) {
    if (fSource != nullptr) return false;  // already playing
    fSource = &source;
    afterFunc_ = afterFunc;
    afterClientData_ = afterClientData;
    return continuePlaying();
}

void MediaSink::stopPlaying() {
    if (fSource != nullptr) fSource->stopGettingFrames();
    fSource = nullptr;
    afterFunc_ = nullptr;
}

void MediaSink::onSourceClosure(void* clientData) {
    auto* sink = static_cast<MediaSink*>(clientData);
    sink->fSource = nullptr;
    afterPlayingFunc* f = sink->afterFunc_;
    void* d = sink->afterClientData_;
    // Cleared before the call, so f may start the sink again without its new state being wiped.
    sink->afterFunc_ = nullptr;
    if (f != nullptr) f(d);
}
