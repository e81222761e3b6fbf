#pragma once
// Scales an NV12 picture into a 32-bit BGRX image of any size (libswscale), for display. One
// scaler per consumer thread: it keeps its conversion context between pictures.
#include <cstdint>

#include "player/nv12_picture.h"

struct SwsContext;

class Nv12Scaler {
  public:
    Nv12Scaler() = default;
    ~Nv12Scaler();
    Nv12Scaler(const Nv12Scaler&) = delete;
    Nv12Scaler& operator=(const Nv12Scaler&) = delete;

    // dst: dstHeight rows of dstStride bytes (at least 4 x dstWidth). False when nothing could be
    // converted.
    bool Scale(const Nv12Picture& picture, int dstWidth, int dstHeight, uint8_t* dst, int dstStride);

  private:
    SwsContext* sws_ = nullptr;
};
