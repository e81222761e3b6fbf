// The run-time column: a running time that cannot be true shows as zero.
#include <gtest/gtest.h>

#include <climits>

#include "app/main/time_format.h"

TEST(TimeFormatted, NegativeOrAbsurdTimesShowAsZero) {
    struct {
        int64_t s;
        const char* text;
    } cases[] = {
        {-1, "00:00:00"},
        {INT32_MIN, "00:00:00"},  // was "-24855:-3:-14"
        {INT64_MIN, "00:00:00"},
        {INT64_MAX, "00:00:00"},
        {9999LL * 86400 + 3599, "9999:00:59"},  // the longest time shown
        {10000LL * 86400, "00:00:00"},
        {INT32_MAX, "00:00:00"},  // 68 years
    };
    for (const auto& c : cases) EXPECT_EQ(timeFormatted(c.s), QString(c.text)) << c.s;
}
