/*
 * Validates the picture and target, then converts and resizes in one libswscale pass, keeping the
 * context for the next call.
 */
#include "player/nv12_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

Nv12Scaler::~Nv12Scaler() { sws_freeContext(sws_); }

bool Nv12Scaler::Scale(const Nv12Picture& p, int dstWidth, int dstHeight, uint8_t* dst, int dstStride) {
    if (p.y == nullptr || p.uv == nullptr || p.width <= 0 || p.height <= 0 || dst == nullptr ||
        dstWidth <= 0 || dstHeight <= 0 || dstStride < 4 * dstWidth)
        return false;
    // Reuses the context while sizes and formats match, otherwise frees it and makes another; sws_
    // must therefore take the result, even a null one.
    sws_ = sws_getCachedContext(sws_, p.width, p.height, AV_PIX_FMT_NV12, dstWidth, dstHeight,
                                AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (sws_ == nullptr) return false;
    const uint8_t* src[4] = {p.y, p.uv, nullptr, nullptr};
    const int srcStride[4] = {p.yStride, p.uvStride, 0, 0};
    uint8_t* out[4] = {dst, nullptr, nullptr, nullptr};
    const int outStride[4] = {dstStride, 0, 0, 0};
    return sws_scale(sws_, src, srcStride, 0, p.height, out, outStride) > 0;
}
