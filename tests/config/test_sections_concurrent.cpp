// Readers and writers keep no state: several threads parse and build at once (the link thread
// that delivers replies and the application's own threads) and each gets its own result.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "text_check_support.h"

using namespace sections_test;

namespace {

// Eight threads fill their own alarm and user records with values taken from the thread id, then
// build and parse both forty times through the exported API. The atomic mismatch counter is the
// only object the threads share, so state kept inside the library between calls would show up as
// one thread's values in another's comparison.
TEST(SectionsConcurrent, ParallelRoundTripsKeepTheirOwnRecords) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) {
        threads.emplace_back([id, &mismatches] {
            auto alarm = NewZeroed<DEV_ALARM_CFG>();
            // The modulo keeps the count between 1 and the maximum; threads may end up with equal
            // counts, but Day and the two names still differ.
            alarm->InputAlarm.channelCount = 1 + id % DEV_MAX_ALARM_CHANNELS;
            alarm->MotionDetectAlarm.EnableTimeList.dayCount = 1;
            alarm->MotionDetectAlarm.EnableTimeList.Workday[0].Day = id;
            Set(alarm->VideoGate.AudioPlayAction.FileName, ("tone" + std::to_string(id) + ".wav").c_str());
            DEV_USER_CFG users{};
            users.count = 1;
            Set(users.accounts[0].userName, ("user" + std::to_string(id)).c_str());
            auto back = NewZeroed<DEV_ALARM_CFG>();
            for (int round = 0; round < kRounds; ++round) {
                OwnedText a(NetSdk_BuildAlarmConfig(alarm.get()));
                OwnedText u(NetSdk_BuildUserConfig(&users));
                DEV_USER_CFG usersBack{};
                if (NetSdk_ParseAlarmConfig(back.get(), a.get()) != 0 || !SameBytes(*back, *alarm) ||
                    NetSdk_ParseUserConfig(&usersBack, u.get()) != 0 || !SameBytes(usersBack, users)) {
                    // The conditions short-circuit, so a round adds at most one.
                    ++mismatches;
                }
            }
        });
    }
    // The lambdas hold a reference to mismatches, so the threads must end before it is read or
    // destroyed.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
