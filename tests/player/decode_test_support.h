// Fixtures of the decoder tests: access units of small H.264 and H.265 streams made by ffmpeg
// (split at their access unit delimiters), NV12 picture hashes, and a delegate that records.
#pragma once

#include <openssl/evp.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "player/nv12_picture.h"
#include "tests/media/rtsp_test_support.h"

namespace decode_test {

struct AccessUnit {
    std::vector<uint8_t> bytes;
    int key = 0;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Splits an Annex-B stream at its access unit delimiters; key = the unit holds an IDR/IRAP slice.
inline std::vector<AccessUnit> SplitAtDelimiters(const std::vector<uint8_t>& d, bool h265) {
    std::vector<size_t> starts;
    std::vector<int> keys;
    for (size_t i = 0; i + 3 < d.size(); ++i) {
        if (!(d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)) continue;
        const int type = h265 ? (d[i + 3] >> 1) & 0x3f : d[i + 3] & 0x1f;
        if (type == (h265 ? 35 : 9)) {
            starts.push_back(i > 0 && d[i - 1] == 0 ? i - 1 : i);
            keys.push_back(0);
        } else if (!keys.empty() && (h265 ? (type >= 16 && type <= 21) : type == 5)) {
            keys.back() = 1;
        }
        i += 2;
    }
    std::vector<AccessUnit> units;
    for (size_t u = 0; u < starts.size(); ++u) {
        const size_t to = u + 1 < starts.size() ? starts[u + 1] : d.size();
        units.push_back({std::vector<uint8_t>(d.begin() + long(starts[u]), d.begin() + long(to)), keys[u]});
    }
    return units;
}

// Access units of the small test streams (made once per program): 50 H.264 pictures of 160x120
// with a key picture every 10, 50 H.265 pictures of 176x144, no reordering.
struct Streams {
    rtsp_test::TempDir dir;
    std::vector<AccessUnit> h264, h265;
    static Streams& Get() {
        static Streams s;
        return s;
    }

  private:
    Streams() {
        h264 = Make("160x120", "libx264 -g 10 -bf 0 -x264-params scenecut=0:aud=1 -f h264", false);
        h265 = Make(
            "176x144",
            "libx265 -x265-params log-level=error:keyint=10:min-keyint=10:scenecut=0:bframes=0:aud=1 -f hevc",
            true);
    }
    std::vector<AccessUnit> Make(const std::string& size, const std::string& codec, bool h265) {
        const std::string file = dir.file(h265 ? "a.hevc" : "a.h264");
        const std::string cmd = "ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc=size=" + size +
                                ":rate=25 -t 2 -pix_fmt yuv420p -c:v " + codec + " '" + file + "'";
        if (system(cmd.c_str()) != 0) return {};
        return SplitAtDelimiters(ReadFile(file), h265);
    }
};

// MD5 of a picture packed as ffmpeg's rawvideo NV12 (rows of width bytes), as hex.
inline std::string Nv12Md5(const Nv12Picture& p) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    for (int r = 0; r < p.height; ++r) EVP_DigestUpdate(ctx, p.y + size_t(r) * p.yStride, size_t(p.width));
    const int cw = (p.width + 1) / 2 * 2;
    for (int r = 0; r < (p.height + 1) / 2; ++r)
        EVP_DigestUpdate(ctx, p.uv + size_t(r) * p.uvStride, size_t(cw));
    unsigned char md[16];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < len; ++i) {
        s += hex[md[i] >> 4];
        s += hex[md[i] & 15];
    }
    return s;
}

// ffmpeg's NV12 picture hashes of a file (framemd5), in display order.
inline std::vector<std::string> Nv12Hashes(const std::string& file) {
    std::vector<std::string> hashes;
    for (const auto& l : rtsp_test::Lines(rtsp_test::RunCommand(
             "ffmpeg -nostdin -loglevel error -i '" + file +
             "' -map 0:v -fps_mode passthrough -pix_fmt nv12 -f framemd5 - 2>/dev/null"))) {
        if (l.empty() || l[0] == '#') continue;
        hashes.push_back(l.substr(l.find_first_not_of(" ", l.rfind(',') + 1)));
    }
    return hashes;
}

struct Received {
    long wndIndex;
    int width, height;
    std::string md5;
};

// Records every picture; optionally holds the decoder thread inside the call until released,
// and calls back so the test can acknowledge pictures.
class RecordingDelegate : public IVideoPictureDelegate {
  public:
    std::function<void()> onPicture;  // called after recording (e.g. PictureTaken)
    void ReceivePicture(long wndIndex, const Nv12Picture& p) override {
        {
            std::unique_lock<std::mutex> l(mu_);
            got_.push_back({wndIndex, p.width, p.height, Nv12Md5(p)});
            cv_.notify_all();
            cv_.wait(l, [&] { return !hold_; });
        }
        if (onPicture) onPicture();
    }
    void Hold(bool h) {
        std::lock_guard<std::mutex> g(mu_);
        hold_ = h;
        cv_.notify_all();
    }
    bool WaitCount(size_t n, int ms) {
        std::unique_lock<std::mutex> l(mu_);
        return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return got_.size() >= n; });
    }
    std::vector<Received> Got() {
        std::lock_guard<std::mutex> g(mu_);
        return got_;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Received> got_;
    bool hold_ = false;
};

}  // namespace decode_test
