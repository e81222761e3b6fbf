// HandleMap: increasing ids, shared references, and objects destroyed by their last holder,
// never inside the map.
#include <gtest/gtest.h>

#include <memory>

#include "core/handle_map.h"

namespace {

TEST(HandleMap, IdsIncreaseAndTakenObjectsOutliveTheMap) {
    HandleMap<int> map;
    const long a = map.Add(std::make_shared<int>(1));
    const long b = map.Add(std::make_shared<int>(2));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    auto held = map.Find(a);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*held, 1);

    // Taken out: the map forgets it, the holder keeps a live object.
    auto taken = map.Take(a);
    EXPECT_EQ(taken, held);
    EXPECT_EQ(map.Find(a), nullptr);
    EXPECT_EQ(map.Take(a), nullptr);
    EXPECT_EQ(*held, 1);
    // A new object never gets an old handle back.
    EXPECT_EQ(map.Add(std::make_shared<int>(3)), 3);
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(map.Find(-1), nullptr);

    EXPECT_EQ(map.Snapshot().size(), 2u);
    auto all = map.TakeAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(*all[0], 2);
    EXPECT_EQ(*all[1], 3);
    EXPECT_EQ(map.Size(), 0u);
}

}  // namespace
