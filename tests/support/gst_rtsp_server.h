// The GStreamer RTSP test server (tools/rtsp_test_server.py) on 127.0.0.1, media fixtures made
// by ffmpeg at test time and an ffmpeg oracle. Nothing of the SDK's own: the flat API's tests
// use it as well as the stream tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace rtsp_test {

inline std::string RunCommand(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

inline std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> v;
    size_t i = 0;
    while (i < s.size()) {
        size_t e = s.find('\n', i);
        if (e == std::string::npos) e = s.size();
        if (e > i) v.push_back(s.substr(i, e - i));
        i = e + 1;
    }
    return v;
}

// A temporary folder removed with everything in it.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/netsdk_rtsp_XXXXXX";
        const char* d = mkdtemp(tmpl);
        path_ = d ? d : "/tmp";
    }
    ~TempDir() {
        if (path_ != "/tmp") RunCommand("rm -rf '" + path_ + "'");
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Small media fixtures (160x120, 25 fps, 2 s), made once per test program.
struct Fixtures {
    TempDir dir;
    std::string h264, h265, pcm8k, aac;
    // Key pictures in five slices; key pictures that are CRA or IDR_N_LP (open GOPs).
    std::string h264Slices, h265Cra;
    static Fixtures& Get() {
        static Fixtures f;
        return f;
    }
    bool ok() const { return !h264.empty() && !h265.empty() && !pcm8k.empty() && !aac.empty(); }
    // Makes the multi-slice and open-GOP fixtures (only the tests that use them pay for them).
    bool MakeSlicesAndOpenGop() {
        if (h264Slices.empty())
            h264Slices =
                Make(kPictures + "-c:v libx264 -g 10 -bf 0 -x264-params scenecut=0:slices=5", "s264.mp4");
        if (h265Cra.empty())
            h265Cra = Make(kPictures +
                               "-c:v libx265 -x265-params log-level=error:keyint=10:min-keyint=10:open-gop=1:"
                               "scenecut=0:bframes=2 -tag:v hvc1",
                           "cra265.mp4");
        return !h264Slices.empty() && !h265Cra.empty();
    }

  private:
    inline static const std::string kPictures =
        "-f lavfi -i testsrc=size=160x120:rate=25 -t 2 -pix_fmt yuv420p ";
    // The file made by ffmpeg with these arguments, or "" when ffmpeg failed.
    std::string Make(const std::string& args, const std::string& name) {
        const std::string path = dir.file(name);
        return system(("ffmpeg -y -nostdin -loglevel error " + args + " '" + path + "'").c_str()) == 0 ? path
                                                                                                       : "";
    }
    Fixtures() {
        h264 = Make(kPictures + "-c:v libx264 -g 10 -bf 0 -x264-params scenecut=0", "v264.mp4");
        // Fixed GOPs with leading pictures, so that the key pictures after the first are IDR_W_RADL.
        h265 = Make(
            kPictures +
                "-c:v libx265 -x265-params log-level=error:keyint=10:min-keyint=10:open-gop=0:scenecut=0:"
                "bframes=2:radl=2 -tag:v hvc1",
            "v265.mp4");
        pcm8k = Make("-f lavfi -i sine=frequency=440:sample_rate=8000 -t 2 -c:a pcm_s16le", "a8k.wav");
        aac = Make("-f lavfi -i sine=frequency=440:sample_rate=16000 -t 2 -c:a aac -ac 1", "a16k.aac");
    }
};

inline std::string LaunchH264Pcma(const Fixtures& f) {
    return "filesrc location=" + f.h264 +
           " ! qtdemux ! h264parse ! rtph264pay config-interval=-1 pt=96 name=pay0 " +
           "filesrc location=" + f.pcm8k + " ! wavparse ! alawenc ! rtppcmapay name=pay1";
}
inline std::string LaunchH265Aac(const Fixtures& f) {
    return "filesrc location=" + f.h265 +
           " ! qtdemux ! h265parse ! rtph265pay config-interval=-1 pt=96 name=pay0 " +
           "filesrc location=" + f.aac + " ! aacparse ! rtpmp4gpay pt=97 name=pay1";
}

// The same kinds of stream with the parameter sets only in the SDP ("sprop-..."): the MP4 keeps
// them out of band, and the payloaders put none in band.
inline std::string LaunchH264SlicesSdpOnlyPcma(const Fixtures& f) {
    return "filesrc location=" + f.h264Slices + " ! qtdemux ! rtph264pay config-interval=0 pt=96 name=pay0 " +
           "filesrc location=" + f.pcm8k + " ! wavparse ! alawenc ! rtppcmapay name=pay1";
}
inline std::string LaunchH265CraSdpOnlyAac(const Fixtures& f) {
    return "filesrc location=" + f.h265Cra + " ! qtdemux ! rtph265pay config-interval=0 pt=96 name=pay0 " +
           "filesrc location=" + f.aac + " ! aacparse ! rtpmp4gpay pt=97 name=pay1";
}

// The GStreamer RTSP server as a child process; stopped by the destructor (and by itself after
// its lifetime, or when this process dies and its standard input closes).
class GstServer {
  public:
    struct Options {
        std::vector<std::pair<std::string, std::string>> mounts;  // path, launch
        std::string auth = "none", user, password;
        int port = 0;
        double lifetime = 60;
        bool shared = false;
        bool multicast = false;
        std::string address = "127.0.0.1";
        std::string netns;  // run inside this network namespace
    };
    GstServer() = default;
    ~GstServer() { Stop(); }

    // The bound port, or 0 when the server did not come up within 10 s.
    int Start(const Options& o) {
        Stop();
        std::vector<std::string> args;
        if (!o.netns.empty()) {
            args = {"/usr/sbin/ip", "netns", "exec", o.netns};
        }
        args.insert(args.end(),
                    {"/usr/bin/python3", std::string(NETSDK_SOURCE_DIR) + "/tools/rtsp_test_server.py",
                     "--port", std::to_string(o.port), "--lifetime", std::to_string(o.lifetime), "--auth",
                     o.auth, "--user", o.user, "--password", o.password, "--address", o.address});
        if (o.shared) args.push_back("--shared");
        if (o.multicast) args.push_back("--multicast");
        for (const auto& [path, launch] : o.mounts) {
            args.push_back("--mount");
            args.push_back(path + "=" + launch);
        }
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return 0;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            setpgid(0, 0);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = read(stdout_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
            const size_t at = got.find("PORT ");
            if (at != std::string::npos && got.find('\n', at) != std::string::npos) {
                port_ = atoi(got.c_str() + at + 5);
                return port_;
            }
        }
        Stop();
        return 0;
    }

    void Stop() {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);
            kill(pid_, SIGTERM);
            for (int i = 0; i < 300; ++i) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                usleep(10000);
            }
            if (pid_ > 0) {
                kill(-pid_, SIGKILL);
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        pid_ = -1;
        if (stdin_ >= 0) close(stdin_);
        if (stdout_ >= 0) close(stdout_);
        stdin_ = stdout_ = -1;
    }
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1;
    int port_ = 0;
};

// Decoded-frame hashes of a file (ffmpeg's framemd5), one per picture in display order.
inline std::vector<std::string> FrameHashes(const std::string& file, const std::string& inputFormat = "") {
    const std::string fmt = inputFormat.empty() ? "" : "-f " + inputFormat + " ";
    const auto lines = Lines(RunCommand("ffmpeg -nostdin -loglevel error " + fmt + "-i '" + file +
                                        "' -map 0:v -fps_mode passthrough -f framemd5 - 2>/dev/null"));
    std::vector<std::string> hashes;
    for (const auto& l : lines) {
        if (l.empty() || l[0] == '#') continue;
        hashes.push_back(l.substr(l.rfind(',') + 1));
    }
    return hashes;
}

// What ffmpeg says while decoding a file (warnings included: "corrupt decoded frame", missing
// references, slice errors); empty when the file decodes clean.
inline std::string DecodeComplaints(const std::string& file, const std::string& inputFormat) {
    return RunCommand("ffmpeg -nostdin -v warning -err_detect +crccheck+bitstream+buffer -f " + inputFormat +
                      " -i '" + file + "' -f null - 2>&1");
}

// Key flags of the video packets of a file, in decode order.
inline std::vector<int> PacketKeyFlags(const std::string& file) {
    std::vector<int> keys;
    for (const auto& l : Lines(RunCommand(
             "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + file + "'")))
        keys.push_back(l.find('K') != std::string::npos ? 1 : 0);
    return keys;
}

inline int PacketCount(const std::string& file, const std::string& stream) {
    return int(Lines(RunCommand("ffprobe -v error -select_streams " + stream +
                                " -show_entries packet=pts -of csv=p=0 '" + file + "'"))
                   .size());
}

}  // namespace rtsp_test
