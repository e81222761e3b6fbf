// One libFuzzer program; NETSDK_FUZZ_ENTRY names its entry function (see entries.h).
#include "fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    netsdk::fuzz::NETSDK_FUZZ_ENTRY(data, size);
    return 0;
}
