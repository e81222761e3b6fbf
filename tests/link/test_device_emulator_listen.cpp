// The device emulator listens on anything but 127.0.0.1 only inside a tools/netns lab: outside
// one it must refuse, whether it is started through its command line or its engine is driven
// directly. 127.0.0.2 is a loopback address too, so nothing here can reach a network even
// where a listener were opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/netns/netns_lab.h"

namespace {

const std::string kTools = std::string(NETSDK_SOURCE_DIR) + "/tools";

// The engine without its command line: on refusal setup raises before any device listens
// (exit 3); a listener that was opened ends it with 0.
const char* const kEngineScript = R"(
import sys, types
sys.path.insert(0, sys.argv[1])
from devemu import emulator
options = types.SimpleNamespace(port=None, devices=1, port_file=None, log=None, lifetime=1.0,
                                watch_parent=False, listen=sys.argv[2])
emu = emulator.Emulator(options, {})
try:
    emu.setup()
except Exception as e:
    print("refused:", e)
    sys.exit(3 if not emu.devices else 4)
sys.exit(0)
)";

TEST(DeviceEmulatorListen, AnotherAddressThanLoopbackIsRefusedOutsideALab) {
    if (!netns::InInitialNamespace()) GTEST_SKIP() << "runs only outside a lab";
    struct Case {
        const char* name;
        std::vector<std::string> argv;
    } cases[] = {
        {"command line",
         {"/usr/bin/python3", kTools + "/device_emulator.py", "--lifetime", "1", "--listen", "127.0.0.2"}},
        {"engine", {"/usr/bin/python3", "-c", kEngineScript, kTools, "127.0.0.2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(netns::RunProgram(c.argv), 3);
    }
    // The default address still starts.
    EXPECT_EQ(netns::RunProgram({"/usr/bin/python3", "-c", kEngineScript, kTools, "127.0.0.1"}), 0);
}

}  // namespace
