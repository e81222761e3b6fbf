// Time to refuse (or read) deeply nested peer XML: the header reader on a link frame nested
// 1,000 to 50,000 levels deep, and the bare structure scan. Refusal is linear in the size.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/xml_limits.h"
#include "core/xml_reply.h"

namespace {

std::string DeepFrame(int depth) {
    std::string s =
        "<XML_ZELKOR><MESSAGE_HEADER Msg_type=\"SYSTEM_CONTROL_MESSAGE\" Msg_code=\"1020\" Msg_flag=\"0\"/>"
        "<MESSAGE_BODY>";
    for (int i = 0; i < depth; ++i) s += "<a>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s + "</MESSAGE_BODY></XML_ZELKOR>";
}

void BM_HeaderOfDeepFrame(benchmark::State& state) {
    const std::string frame = DeepFrame(int(state.range(0)));
    std::vector<char> text(frame.size() + 21);
    char type[256], code[256], flag[256];
    for (auto _ : state) {
        std::copy(frame.begin(), frame.end(), text.begin());
        text[frame.size()] = '\0';
        benchmark::DoNotOptimize(ParseMessageHeader(text.data(), text.size(), type, code, flag));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_HeaderOfDeepFrame)->Arg(1000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_StructureScan(benchmark::State& state) {
    const std::string frame = DeepFrame(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(netsdk::WithinXmlLimits(frame.c_str(), netsdk::kEnvelopeXmlLimits));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}
BENCHMARK(BM_StructureScan)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
