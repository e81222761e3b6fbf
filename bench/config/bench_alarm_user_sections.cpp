// Cost of the largest section (AlarmConfig, every schedule and action filled) written and read
// back, and of reading the accounts of a LAN search reply, which happens once per reply.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <netsdk/netsdk_config_api.h>

namespace {

// Times writing and reading a filled DEV_ALARM_CFG, and reading three accounts out of a search
// reply. FullAlarmConfig calls this helper for each schedule, and both alarm benchmarks take its
// record, made before timing starts. The parse benchmark reads text the builder wrote, so the two
// must agree on the format. Span s runs from {s, 0, 0} to {s, 59, 59}: span 2 is {2, 0, 0} to {2,
// 59, 59}.
void FillSchedule(DEV_ENABLE_TIME_LIST& l) {
    l.dayCount = DEV_MAX_WORKDAYS;
    for (DEV_WORKDAY& d : l.Workday) {
        d.spanCount = DEV_MAX_TIME_SPANS;
        for (int s = 0; s < DEV_MAX_TIME_SPANS; ++s) {
            d.TimeSpan[s].StartTime = {s, 0, 0};
            d.TimeSpan[s].EndTime = {s, 59, 59};
        }
    }
}

std::unique_ptr<DEV_ALARM_CFG> FullAlarmConfig() {
    auto r = std::make_unique<DEV_ALARM_CFG>();
    std::memset(r.get(), 0, sizeof *r);
    r->InputAlarm.channelCount = DEV_MAX_ALARM_CHANNELS;
    for (DEV_ALARM_CHANNEL_CFG& c : r->InputAlarm.AlarmChannel) {
        FillSchedule(c.EnableTimeList);
        // 13 is the 12 letters of the name plus the terminating NUL; the file name below is 14
        // characters plus its NUL. Another text needs its own count.
        std::memcpy(c.PTZAction.ActionType, "PositionLoop", 13);
        c.PTZAction.positionCount = DEV_MAX_PTZ_POSITIONS;
        // A bare ampersand isn't allowed in XML, so this name brings a character that needs
        // escaping into every channel.
        std::memcpy(c.AudioPlayAction.FileName, "alarm&tone.wav", 15);
    }
    FillSchedule(r->MotionDetectAlarm.EnableTimeList);
    FillSchedule(r->VideoLostAlarm.EnableTimeList);
    FillSchedule(r->VideoCoverAlarm.EnableTimeList);
    return r;
}

void BM_AlarmConfigBuild(benchmark::State& state) {
    const auto r = FullAlarmConfig();
    size_t bytes = 0;
    for (auto _ : state) {
        char* text = NetSdk_BuildAlarmConfig(r.get());
        bytes = std::strlen(text);
        // Each text is released inside the loop, so the time covers build, strlen and release.
        NetSdk_FreeXmlText(text);
    }
    state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AlarmConfigBuild);

void BM_AlarmConfigParse(benchmark::State& state) {
    const auto r = FullAlarmConfig();
    char* text = NetSdk_BuildAlarmConfig(r.get());
    auto back = std::make_unique<DEV_ALARM_CFG>();
    // The text is built once and the same record is filled again on each pass, so neither building
    // nor allocating the record is timed.
    for (auto _ : state) benchmark::DoNotOptimize(NetSdk_ParseAlarmConfig(back.get(), text));
    NetSdk_FreeXmlText(text);
}
BENCHMARK(BM_AlarmConfigParse);

void BM_UserConfigFromSearchReply(benchmark::State& state) {
    std::string reply =
        "<?xml version=\"1.0\" encoding=\"GB2312\" "
        "?>\n<XML_ZELKOR>\n<MESSAGE_HEADER\nMsg_type=\"SYSTEM_SEARCHIPC_"
        "MESSAGE\"\nMsg_code=\"3\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n<LANConfig "
        "IPAddress=\"192.168.1.10\"/>\n"
        "<UserConfig>\r\n";
    for (int i = 0; i < 3; ++i) {
        reply += "<Account\r\nUsername=\"user" + std::to_string(i) +
                 "\"\r\nPassword=\"pw\"\r\nGroup=\"Administrators\"\r\nStatus=\"1\"\r\n/>\r\n";
    }
    reply += "</UserConfig>\r\n</MESSAGE_BODY>\n</XML_ZELKOR>";
    DEV_USER_CFG users{};
    // The parser gets the whole reply, with LANConfig ahead of the accounts user0 to user2.
    for (auto _ : state) benchmark::DoNotOptimize(NetSdk_ParseUserConfig(&users, reply.c_str()));
}
BENCHMARK(BM_UserConfigFromSearchReply);

}  // namespace

BENCHMARK_MAIN();
