// The shared listing of local IPv4 interfaces, read inside a lab host that the test fills with
// interfaces of its own (veth pairs under names that are and are not skipped, and more address
// labels than the first request area holds).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "core/local_interfaces.h"
#include "tests/support/output_capture.h"
#include "tools/netns/netns_lab.h"

namespace {

std::string Text(in_addr a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

TEST(LocalInterfaces, SkippedNamesArePrefixes) {
    struct Case {
        const char* name;
        bool skipped;
    };
    const Case cases[] = {
        {"lo", true},        {"lo:1", true},   {"lonely", true},  {"stf0", true},    {"gif1", true},
        {"dummy0", true},    {"vmnet8", true}, {"eth0", false},   {"eth0:1", false}, {"xlo", false},
        {"mydummy0", false}, {"", false},      {"enp3s0", false}, {"vmne", false},
    };
    for (const auto& c : cases) EXPECT_EQ(netsdk::IsSkippedInterfaceName(c.name), c.skipped) << c.name;
}

// Without a descriptor to ask the kernel with, the listing is empty and says nothing on the
// application's error output.
TEST(LocalInterfaces, NoDescriptorLeftListsNothingSilently) {
    netsdk::test::OutputCapture err(STDERR_FILENO);
    ASSERT_TRUE(err.ok());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Every descriptor below the limit is taken: the listing's socket cannot be made.
    const int probe = dup(0);
    ASSERT_GE(probe, 0);
    close(probe);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const auto listed = netsdk::ListLocalInterfaces();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(err.Stop(), "");
}

// Interfaces of lab host 0 by name.
std::map<std::string, netsdk::LocalInterface> ListedByName() {
    std::map<std::string, netsdk::LocalInterface> out;
    for (auto& info : netsdk::ListLocalInterfaces()) out[info.name] = info;
    return out;
}

TEST(LocalInterfaces, ListsWhatTheKernelHasWithoutTheSkippedNames) {
    if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    netns::Lab lab(1);
    ASSERT_TRUE(lab.ok()) << lab.error();
    const std::string ns = lab.Namespace(0);
    // Each pair: two ends of one veth, each with an address of its own subnet.
    struct Pair {
        const char *a, *b;
    };
    const Pair pairs[] = {{"dummy0", "eth1"}, {"vmnet1", "mydummy0"}, {"stf0", "gif0"}, {"lo7", "xlo"}};
    int subnet = 61;
    for (const auto& p : pairs) {
        ASSERT_EQ(
            netns::RunProgram({"ip", "-n", ns, "link", "add", p.a, "type", "veth", "peer", "name", p.b}), 0)
            << p.a;
        for (const char* name : {p.a, p.b}) {
            const std::string cidr = "10.200." + std::to_string(subnet++) + ".1/24";
            ASSERT_EQ(netns::RunProgram({"ip", "-n", ns, "addr", "add", cidr, "brd", "+", "dev", name}), 0)
                << name;
            ASSERT_EQ(netns::RunProgram({"ip", "-n", ns, "link", "set", name, "up"}), 0) << name;
        }
    }
    netns::ScopedNetns in(ns);
    ASSERT_TRUE(in.ok()) << in.error();
    const auto listed = ListedByName();

    struct Expected {
        const char* name;
        const char* address;  // null: not listed
        const char* netmask;
        const char* broadcast;
    };
    const Expected cases[] = {
        {"eth0", "10.200.0.1", "255.255.0.0", "10.200.255.255"},
        {"eth1", "10.200.62.1", "255.255.255.0", "10.200.62.255"},
        {"mydummy0", "10.200.64.1", "255.255.255.0", "10.200.64.255"},
        {"xlo", "10.200.68.1", "255.255.255.0", "10.200.68.255"},
        {"lo", nullptr, nullptr, nullptr},
        {"dummy0", nullptr, nullptr, nullptr},
        {"vmnet1", nullptr, nullptr, nullptr},
        {"stf0", nullptr, nullptr, nullptr},
        {"gif0", nullptr, nullptr, nullptr},
        {"lo7", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto it = listed.find(c.name);
        if (c.address == nullptr) {
            EXPECT_EQ(it, listed.end()) << c.name << " should be skipped";
            continue;
        }
        ASSERT_NE(it, listed.end()) << c.name;
        EXPECT_EQ(Text(it->second.address), c.address) << c.name;
        EXPECT_EQ(Text(it->second.netmask), c.netmask) << c.name;
        EXPECT_EQ(Text(it->second.broadcast), c.broadcast) << c.name;
    }
    EXPECT_EQ(listed.size(), 4u);
}

// 40 address labels need four times the first area: every one is listed, under its label.
TEST(LocalInterfaces, GrowsTheAreaUntilEveryAddressFits) {
    if (auto why = netns::SkipReason(); !why.empty()) GTEST_SKIP() << why;
    netns::Lab lab(1);
    ASSERT_TRUE(lab.ok()) << lab.error();
    std::vector<std::string> labelled;
    for (int i = 1; i <= 40; ++i)
        labelled.push_back("10.200.70." + std::to_string(i) + "/16 label eth0:" + std::to_string(i));
    ASSERT_TRUE(lab.AddAddresses(0, labelled));
    netns::ScopedNetns in(lab.Namespace(0));
    ASSERT_TRUE(in.ok()) << in.error();
    const auto listed = ListedByName();
    EXPECT_EQ(listed.size(), 41u);
    for (int i : {1, 13, 40}) {
        auto it = listed.find("eth0:" + std::to_string(i));
        ASSERT_NE(it, listed.end()) << i;
        EXPECT_EQ(Text(it->second.address), "10.200.70." + std::to_string(i));
        EXPECT_EQ(Text(it->second.netmask), "255.255.0.0");
    }
}

}  // namespace
