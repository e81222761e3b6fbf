// Devices for the live-view tests: a device object for a serial and an RTSP address/port.
#pragma once

#include <QImage>
#include <cstdio>
#include <memory>
#include <string>

#include "app/model/device_base.h"

namespace livetest {

inline std::shared_ptr<DeviceBase> MakeDevice(const char* sn, int videoPort = 554,
                                              const char* ip = "127.0.0.1") {
    IPC_ENTRY_QE e{};
    std::snprintf(e.ipc_sn, sizeof e.ipc_sn, "%s", sn);
    std::snprintf(e.lanCfg.IPAddress, sizeof e.lanCfg.IPAddress, "%s", ip);
    e.streamCfg.videoPort = videoPort;
    return DeviceBase::initWithDevcieInfo(&e);
}

// A live test source for GStreamer's RTSP server: SMPTE colour bars of width x height at 25 fps
// in H.264 (one key picture a second), with a 440 Hz tone in PCMA.
inline std::string LiveBarsLaunch(int width, int height) {
    return "videotestsrc is-live=true pattern=smpte ! video/x-raw,width=" + std::to_string(width) +
           ",height=" + std::to_string(height) +
           ",framerate=25/1 ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 bframes=0 "
           "threads=1 "
           "! rtph264pay name=pay0 pt=96 config-interval=-1 "
           "audiotestsrc is-live=true freq=440 samplesperbuffer=160 ! audio/x-raw,rate=8000,channels=1 ! "
           "alawenc ! rtppcmapay "
           "name=pay1";
}

// True when the picture in rect shows the seven SMPTE bars in their order along its upper part:
// grey-white, yellow, cyan, green, magenta, red, blue (each colour channel clearly high or low).
inline bool ShowsSmpteBars(const QImage& image, const QRect& rect, std::string* why) {
    static const int kBars[7][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                    {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    for (int bar = 0; bar < 7; ++bar) {
        for (double fy : {0.2, 0.4, 0.6}) {
            const int x = rect.x() + int((bar + 0.5) * rect.width() / 7.0);
            const int y = rect.y() + int(fy * rect.height());
            const QColor c = image.pixelColor(x, y);
            const int rgb[3] = {c.red(), c.green(), c.blue()};
            for (int k = 0; k < 3; ++k) {
                const bool high = rgb[k] > 130, low = rgb[k] < 70;
                if ((kBars[bar][k] == 1 && !high) || (kBars[bar][k] == 0 && !low)) {
                    if (why != nullptr)
                        *why = "bar " + std::to_string(bar) + " at " + std::to_string(x) + "," +
                               std::to_string(y) + " is " + std::to_string(rgb[0]) + "/" +
                               std::to_string(rgb[1]) + "/" + std::to_string(rgb[2]);
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace livetest
