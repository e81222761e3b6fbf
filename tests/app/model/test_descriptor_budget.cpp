// The descriptor budget of logins over counted sources: how often the open descriptors are
// counted for a burst of logins, and the rule at its edges when one count serves many checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/descriptor_budget.h"
#include "app/model/device_base.h"
#include "tests/app/support/fake_sdk.h"

namespace {

// Sources whose open count, limit and clock the test sets, and which count the counts.
struct Sources {
    int open = 100;
    long limit = 20000;
    int64_t now = 5000;
    int counts = 0;

    fdbudget::Budget::Sources Get() {
        fdbudget::Budget::Sources s;
        s.openDescriptors = [this] { return ++counts, open; };
        s.softLimit = [this] { return limit; };
        s.nowMs = [this] { return now; };
        return s;
    }
};

// Installs a budget as the one the logins ask, for one test.
class UsedBudget {
  public:
    explicit UsedBudget(fdbudget::Budget* budget) : before_(fdbudget::UseBudget(budget)) {}
    ~UsedBudget() { fdbudget::UseBudget(before_); }

  private:
    fdbudget::Budget* before_;
};

std::shared_ptr<DeviceBase> Device(int i) {
    IPC_ENTRY_QE e{};
    std::snprintf(e.ipc_sn, sizeof e.ipc_sn, "SN%04d", i);
    std::snprintf(e.lanCfg.IPAddress, sizeof e.lanCfg.IPAddress, "10.0.%d.%d", i / 250, i % 250 + 1);
    e.streamCfg.ptzPort = 8091;
    return DeviceBase::initWithDevcieInfo(&e);
}

}  // namespace

TEST(DescriptorBudget, ABurstOfLoginsCountsTheOpenDescriptorsOnceWhateverIsOpen) {
    for (int open : {100, 5000}) {
        SCOPED_TRACE("open descriptors " + std::to_string(open));
        apptest::FakeSdk sdk;
        Sources src;
        src.open = open;
        fdbudget::Budget budget(src.Get());
        UsedBudget used(&budget);
        std::vector<std::shared_ptr<DeviceBase>> devices;
        for (int i = 0; i < 64; ++i) devices.push_back(Device(i));
        for (const auto& d : devices) EXPECT_GT(d->Login(), 0);
        EXPECT_EQ(sdk.Count("Login"), devices.size());
        EXPECT_EQ(src.counts, 1);
        // Once the count is old, the next check counts again.
        src.now += fdbudget::kCountServesMs;
        auto late = Device(900);
        EXPECT_GT(late->Login(), 0);
        EXPECT_EQ(src.counts, 2);
    }
}

TEST(DescriptorBudget, OneCountHoldsBackWhatTheGrantedLoginsWillStillOpen) {
    apptest::FakeSdk sdk;
    Sources src;
    src.limit = 1000;
    src.open = 1000 - fdbudget::kReserve - 3 * fdbudget::kPerLogin;
    fdbudget::Budget budget(src.Get());
    UsedBudget used(&budget);
    std::vector<std::shared_ptr<DeviceBase>> devices;
    for (int i = 0; i < 6; ++i) devices.push_back(Device(i));
    // Room for three logins: the fourth is held back although none of the three has opened its
    // descriptors yet (the counter still reports the same number).
    for (int i = 0; i < 6; ++i) EXPECT_EQ(devices[i]->Login() > 0, i < 3) << "login " << i;
    EXPECT_EQ(sdk.Count("Login"), 3u);
    EXPECT_EQ(src.counts, 1);

    // A new count while the three have still not opened theirs (a stream opens its sockets
    // well after its check): what they were granted is still held back.
    src.now += fdbudget::kCountServesMs;
    EXPECT_EQ(devices[3]->Login(), 0);
    EXPECT_EQ(src.counts, 2);

    // The three have opened theirs, and two logins' worth was closed since: the next count
    // finds room for two of the held-back logins.
    src.open += 3 * fdbudget::kPerLogin - 2 * fdbudget::kPerLogin;
    src.now += fdbudget::kCountServesMs;
    for (int i = 3; i < 6; ++i) EXPECT_EQ(devices[i]->Login() > 0, i < 5) << "login " << i;
    EXPECT_EQ(src.counts, 3);

    // The two have opened theirs: no room is left.
    src.open += 2 * fdbudget::kPerLogin;
    src.now += fdbudget::kCountServesMs;
    EXPECT_EQ(devices[5]->Login(), 0);
    EXPECT_EQ(src.counts, 4);
    // A raised soft limit is seen at once, with a new count.
    src.limit += fdbudget::kPerLogin;
    EXPECT_GT(devices[5]->Login(), 0);
    EXPECT_EQ(src.counts, 5);

    // Long after, that login's descriptors are open and counted: its grant is not added again.
    src.open += fdbudget::kPerLogin;
    src.now += 3 * fdbudget::kCountServesMs;
    src.limit += fdbudget::kPerLogin;
    EXPECT_GT(Device(6)->Login(), 0);
    EXPECT_EQ(src.counts, 6);
}

TEST(DescriptorBudget, DescriptorsClosedAreSeenByTheNextCheck) {
    // A stream (and its session) fills the budget; closing it leaves room for another stream at
    // once, as when a cell of a full live-view grid is given to another device.
    struct Case {
        const char* name;
        int closed;  // descriptors the action closes
        std::function<void(DeviceBase&)> close;
    };
    const Case cases[] = {
        {"stream stopped", fdbudget::kPerLiveView, [](DeviceBase& d) { d.StopRealPlay(); }},
        {"logged out", fdbudget::kPerLiveView + fdbudget::kPerLogin, [](DeviceBase& d) { d.Logout(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::FakeSdk sdk;
        Sources src;
        src.limit = 1000;
        src.open = 1000 - fdbudget::kReserve - fdbudget::kPerLiveView;
        fdbudget::Budget budget(src.Get());
        UsedBudget used(&budget);
        auto viewed = Device(1), next = Device(2);
        for (const auto& d : {viewed, next}) {
            d->setLUserID(d == viewed ? 7 : 8);
            d->setBOnline(true);
        }
        ASSERT_EQ(viewed->RealPlay(0, nullptr), 0);
        // Long after, its stream has opened what it was granted, and a fresh count says so.
        src.open += fdbudget::kPerLiveView;
        src.now += 2 * fdbudget::kCountServesMs;
        EXPECT_EQ(next->RealPlay(0, nullptr), -1);
        const int counts = src.counts;

        c.close(*viewed);
        src.open -= c.closed;
        EXPECT_EQ(next->RealPlay(0, nullptr), 0);
        EXPECT_EQ(src.counts, counts + 1);
        EXPECT_EQ(sdk.Count("RealPlay"), 2u);
    }
}

TEST(DescriptorBudget, CountsThatFailOrLimitsThatAreUnknown) {
    struct Case {
        const char* name;
        int open;
        long limit;
        bool allowed;
        int counts;  // after two checks
    };
    const Case cases[] = {
        {"none left to count with", fdbudget::kNoneLeft, 1000, false, 2},
        {"cannot be counted", -1, 1000, true, 2},
        {"no soft limit", 100, -1, true, 0},
        {"at the reserve", 1000 - fdbudget::kReserve - fdbudget::kPerLogin, 1000, true, 1},
        {"one past the reserve", 1000 - fdbudget::kReserve - fdbudget::kPerLogin + 1, 1000, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sources src;
        src.open = c.open;
        src.limit = c.limit;
        fdbudget::Budget budget(src.Get());
        EXPECT_EQ(budget.Allows(fdbudget::kPerLogin), c.allowed);
        // A second check at the same moment: a count that failed is taken again (room that
        // appears is found at once), a good one serves it.
        budget.Allows(0);
        EXPECT_EQ(src.counts, c.counts);
    }
}
