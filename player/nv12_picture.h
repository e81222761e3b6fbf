#pragma once
// A decoded picture in NV12 layout (a luma plane and one plane of interleaved Cb/Cr at half
// height, each with its own row length), as the video decoder hands it to its delegate, and the delegate
// interface.
#include <cstdint>

struct Nv12Picture {
    int width = 0;
    int height = 0;
    int yStride = 0;              // bytes per row of the luma plane
    int uvStride = 0;             // bytes per row of the chroma plane
    const uint8_t* y = nullptr;   // height rows
    const uint8_t* uv = nullptr;  // (height + 1) / 2 rows, Cb then Cr per pixel pair
};

// Receives the decoder's pictures on its decoder thread. The picture is valid only during the
// call: a delegate copies or converts it and returns without waiting for the GUI thread.
class IVideoPictureDelegate {
  public:
    virtual ~IVideoPictureDelegate() = default;
    virtual void ReceivePicture(long wndIndex, const Nv12Picture& picture) = 0;
};
