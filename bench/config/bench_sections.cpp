// Parses and builds per second of the front end's busiest sections: video Encode and
// LANConfig, each read from a whole device reply and written from a filled record.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <netsdk/netsdk_config_api.h>

#include "config/section_io.h"

namespace {

// Measures parsing and building of two config sections. EncodeRecord and LanRecord fill the source
// records; the build benchmarks write them to text directly, while the parse benchmarks first turn
// them into text with the matching builder, copy that through Built and wrap it here in a reply
// envelope. Parsing therefore runs on what the builder really writes, and the envelope is part of
// the measured input. All of this preparation happens before the timed loops.
std::string Reply(const char* code, const std::string& body) {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<XML_ZELKOR><MESSAGE_HEADER "
               "Msg_type=\"SYSTEM_CONFIG_GET_MESSAGE\" Msg_code=\"") +
           code + "\" Msg_flag=\"0\"/><MESSAGE_BODY>" + body + "</MESSAGE_BODY></XML_ZELKOR>";
}

DEV_VIDEO_ENCODE_CFG EncodeRecord() {
    DEV_VIDEO_ENCODE_CFG e{};
    // One name per stream: the loop indexes this array up to DEV_VIDEO_ENCODE_STREAMS, so raising
    // that count above three needs more names here.
    const char* res[] = {"1920x1080", "640x360", "320x180"};
    for (int i = 0; i < DEV_VIDEO_ENCODE_STREAMS; ++i) {
        DEV_VIDEO_STREAM_ENCODE_CFG& s = e.encodeCfg[i];
        s.enable = 1;
        s.streamID = i;
        netsdk::config::CopyText(s.resolution.name, res[i]);
        netsdk::config::CopyText(s.encodeFormat.name, "H.265");
        netsdk::config::CopyText(s.bitRateControl.name, "VBR");
        // Halves with each stream: 4096, 2048, 1024.
        s.bitRate = 4096 >> i;
        s.frameRate = 25;
        s.lbrConfig = DEV_LBR_CFG{0, 1, 0, 0, 2, 0};
    }
    e.encode_mode = 4;
    e.noice_level = 6;
    return e;
}

DEV_LAN_CFG LanRecord() {
    DEV_LAN_CFG l{};
    netsdk::config::CopyText(l.MACAddress, "00:11:22:33:44:55");
    l.dhcpEnable = 0;
    l.onvifAllnetEnable = 1;
    netsdk::config::CopyText(l.IPAddress, "192.168.1.10");
    netsdk::config::CopyText(l.netMask, "255.255.255.0");
    netsdk::config::CopyText(l.gateWay, "192.168.1.1");
    netsdk::config::CopyText(l.DNS1, "192.168.1.1");
    netsdk::config::CopyText(l.DNS2, "8.8.8.8");
    return l;
}

// Takes over a text from one of the NetSdk_Build functions: copies it into a string, then frees
// it, so the caller must not use the pointer again. The text must not be null, as the string is
// constructed from it.
std::string Built(char* text) {
    std::string s = text;
    NetSdk_FreeXmlText(text);
    return s;
}

void BM_ParseVideoEncode(benchmark::State& state) {
    const DEV_VIDEO_ENCODE_CFG src = EncodeRecord();
    const std::string reply = Reply("503", Built(NetSdk_BuildVideoEncode(&src)));
    // The reader prints one line per stream to standard output; send it to /dev/null
    // while the loop runs (the printing stays part of the measured cost).
    std::fflush(stdout);
    // Keeps a second descriptor for the real standard output, since the dup2 below replaces the
    // original; it is needed to restore it after the loop. The flush above comes first so that
    // text already buffered still reaches the real output.
    const int saved = dup(STDOUT_FILENO);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    for (auto _ : state) {
        // A fresh zeroed record for each parse, so nothing carries over from the last one;
        // clearing it is part of the time.
        DEV_VIDEO_ENCODE_CFG r{};
        benchmark::DoNotOptimize(NetSdk_ParseVideoEncode(&r, reply.c_str()));
        benchmark::DoNotOptimize(r);
    }
    // Flushed while descriptor 1 still points at /dev/null; after the restore, lines left in the
    // buffer would land in the benchmark's report.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(devnull);
    state.SetItemsProcessed(state.iterations());
    // Counts the whole reply, envelope included, not just the section.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_ParseVideoEncode);

void BM_BuildVideoEncode(benchmark::State& state) {
    const DEV_VIDEO_ENCODE_CFG src = EncodeRecord();
    for (auto _ : state) {
        char* text = NetSdk_BuildVideoEncode(&src);
        benchmark::DoNotOptimize(text);
        // Must stay in the loop, or each iteration would leak one text; the build figures thus
        // include the release.
        NetSdk_FreeXmlText(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildVideoEncode);

void BM_ParseLANConfig(benchmark::State& state) {
    const DEV_LAN_CFG src = LanRecord();
    // Same path as the video parse, but without redirecting standard output.
    const std::string reply = Reply("305", Built(NetSdk_BuildLANConfig(&src)));
    for (auto _ : state) {
        DEV_LAN_CFG r{};
        benchmark::DoNotOptimize(NetSdk_ParseLANConfig(&r, reply.c_str()));
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_ParseLANConfig);

void BM_BuildLANConfig(benchmark::State& state) {
    const DEV_LAN_CFG src = LanRecord();
    for (auto _ : state) {
        char* text = NetSdk_BuildLANConfig(&src);
        benchmark::DoNotOptimize(text);
        NetSdk_FreeXmlText(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildLANConfig);

}  // namespace

BENCHMARK_MAIN();
