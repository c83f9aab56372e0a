/*
 * Checks AssetMap, a keyed map whose iteration follows first-insertion order. Replacing a value
 * keeps its slot, emplace leaves an existing value alone, and item(i) reaches the i-th entry in
 * that order. A helper turns iteration into a list of names, so a whole order is compared in one
 * check. The cases cover lookup misses, clear, keys that differ only in high bits, reserve after
 * inserts, moving, and a batch insert that must match inserting one key after another.
 */
#include "mirrel/app/asset_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirrel::app {
namespace {

struct Named {
    std::string name;
};

// Collects the names in iteration order, so one equality check compares the whole arrival order.
std::vector<std::string> names_in_order(const AssetMap<Named>& map) {
    std::vector<std::string> out;
    for (const auto& [key, asset] : map) out.push_back(asset.name);
    return out;
}

TEST(AssetMap, ReplacedAssetsKeepTheirPlaceInArrivalOrder) {
    AssetMap<Named> map;
    EXPECT_TRUE(map.insert_or_assign(30, {"c"}).second);
    EXPECT_TRUE(map.insert_or_assign(10, {"a"}).second);
    EXPECT_TRUE(map.insert_or_assign(20, {"b"}).second);
    // Key 30 came first, so "c2" replaces "c" in slot 0; second is false because no entry was
    // added.
    EXPECT_FALSE(map.insert_or_assign(30, {"c2"}).second);
    // emplace keeps the stored "a" and reports that nothing was inserted.
    EXPECT_FALSE(map.emplace(10, {"not taken"}).second);
    EXPECT_EQ(names_in_order(map), (std::vector<std::string>{"c2", "a", "b"}));
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(20).name, "b");
    EXPECT_EQ(map.find(10)->second.name, "a");
    EXPECT_EQ(map.find(99), map.end());
    EXPECT_FALSE(map.contains(99));
    EXPECT_THROW((void)map.at(99), std::out_of_range);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(10), map.end());
}

TEST(AssetMap, ManyKeysAcrossBlocksAndTableGrowth) {
    AssetMap<Named> map;
    // Keys that differ only in their high bits, and the same keys again: every one is found.
    constexpr std::uint64_t kCount = 5000;
    // Shifting by 40 leaves the low 40 bits zero, so these keys differ only in their high bits.
    for (std::uint64_t i = 0; i < kCount; ++i) map.insert_or_assign(i << 40, {std::to_string(i)});
    map.reserve(3 * kCount);
    // The even keys are replaced after reserve has grown the table; they must keep their first
    // positions, which item(i) checks below.
    for (std::uint64_t i = 0; i < kCount; i += 2) map.insert_or_assign(i << 40, {"again " + std::to_string(i)});
    // Setting bit 0 makes 5000 further distinct keys, so the size reaches 10000.
    for (std::uint64_t i = 0; i < kCount; ++i) map.insert_or_assign((i << 40) | 1, {"odd"});
    ASSERT_EQ(map.size(), 2 * kCount);
    for (std::uint64_t i = 0; i < kCount; ++i) {
        // Odd i were never replaced and read just the number; even i read "again i".
        EXPECT_EQ(map.at(i << 40).name, (i % 2 ? "" : "again ") + std::to_string(i));
        // For i below 5000, item(i) is the i-th inserted key, so neither replacement nor growth
        // reorders entries.
        EXPECT_EQ(map.item(static_cast<std::size_t>(i)).first, i << 40);
    }
    AssetMap<Named> moved = std::move(map);
    EXPECT_EQ(moved.size(), 2 * kCount);
    EXPECT_EQ(moved.at(std::uint64_t{7} << 40).name, "7");
}

TEST(AssetMap, BatchInsertionIsInsertingOneAfterTheOther) {
    // Keys repeat within the batch and with what is there: the later one wins, in the place of
    // the first.
    const std::vector<std::uint64_t> before = {5, 6, 7};
    const std::vector<std::uint64_t> batch = {7, 1, 5, 1, 9, 1, 7};
    AssetMap<Named> one_by_one;
    AssetMap<Named> batched;
    for (const std::uint64_t key : before) {
        one_by_one.insert_or_assign(key, {"old " + std::to_string(key)});
        batched.insert_or_assign(key, {"old " + std::to_string(key)});
    }
    for (std::size_t i = 0; i < batch.size(); ++i) one_by_one.insert_or_assign(batch[i], {std::to_string(i)});
    std::vector<int> made(batch.size(), 0);
    // Takes a count, a key getter and a value maker per index; the made counts below show the
    // maker runs only for the last occurrence of each key.
    batched.insert_or_assign_all(
        batch.size(), [&](std::size_t i) { return batch[i]; },
        [&](std::size_t i) {
            ++made[i];
            return Named{std::to_string(i)};
        });
    EXPECT_EQ(names_in_order(batched), names_in_order(one_by_one));
    // Trace: 5, 6 and 7 keep slots 0 to 2, 1 and then 9 follow by first appearance; the last
    // writers are index 2 for key 5, 6 for 7, 5 for 1 and 4 for 9.
    EXPECT_EQ(names_in_order(batched), (std::vector<std::string>{"2", "old 6", "6", "5", "4"}));
    // Only the assets that stay are made.
    EXPECT_EQ(made, (std::vector<int>{0, 0, 1, 0, 1, 1, 1}));
    for (const std::uint64_t key : {1, 5, 6, 7, 9}) EXPECT_EQ(batched.at(key).name, one_by_one.at(key).name);
    batched.insert_or_assign(2, {"after"});
    // Key 2 is new, so it lands after the five entries, at position 5.
    EXPECT_EQ(batched.item(5).second.name, "after");
}

}  // namespace
}  // namespace mirrel::app
