#include "engine/core/record_lock_owners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace tavrix {
namespace {

// Every slot of `held` found with its owner, a few others not found, and each owner's slots.
void ExpectSame(const TRecordLockOwners& owners, const std::map<int32_t, const void*>& held,
                const std::vector<const void*>& all_owners, const std::vector<int32_t>& absent) {
  ASSERT_EQ(owners.Count(), held.size());
  for (const auto& [slot, owner] : held) {
    const void* found = nullptr;
    ASSERT_TRUE(owners.Find(slot, found)) << slot;
    ASSERT_EQ(found, owner) << slot;
  }
  for (int32_t slot : absent) {
    const void* found = nullptr;
    if (!held.contains(slot)) ASSERT_FALSE(owners.Find(slot, found)) << slot;
  }
  for (const void* owner : all_owners) {
    std::vector<int32_t> slots = owners.SlotsOf(owner), expected;
    for (const auto& [slot, holder] : held)
      if (holder == owner) expected.push_back(slot);
    std::sort(slots.begin(), slots.end());
    ASSERT_EQ(slots, expected);
  }
}

// Slots that share one home cell among the 16 of a small set, the last one: their run wraps
// around to the first cells, and a remove from its middle must move the later ones back.
TEST(RecordLockOwnersTest, ARunSharingOneHomeWrapsAroundAndClosesUpOnRemove) {
  std::vector<int32_t> same_home;
  for (int32_t slot = 1; same_home.size() < 7; ++slot)
    if ((uint32_t(slot) * 0x9E3779B9u) >> 28 == 15) same_home.push_back(slot);
  const int a = 0, b = 0;
  const std::vector<const void*> all_owners{&a, &b};
  for (size_t removed = 0; removed < same_home.size(); ++removed) {
    SCOPED_TRACE(removed);
    TRecordLockOwners owners;
    std::map<int32_t, const void*> held;
    for (size_t i = 0; i < same_home.size(); ++i) {
      owners.Add(same_home[i], all_owners[i % 2]);
      held[same_home[i]] = all_owners[i % 2];
    }
    ExpectSame(owners, held, all_owners, {1, 2, 3});
    ASSERT_TRUE(owners.Remove(same_home[removed]));
    EXPECT_FALSE(owners.Remove(same_home[removed]));
    held.erase(same_home[removed]);
    ExpectSame(owners, held, all_owners, same_home);
  }
}

// Slots spread at random over the whole range collide as they come: added, removed in another
// order and added again, through growth and the return to the smallest size, each keeps its
// owner. Slot 0 and negative slots are never held.
TEST(RecordLockOwnersTest, ManyRandomSlotsKeepTheirOwnersThroughGrowthAndRemoves) {
  std::mt19937 random(29);
  std::uniform_int_distribution<int32_t> any_slot(1, INT32_MAX);
  const int a = 0, b = 0, c = 0;
  const std::vector<const void*> all_owners{&a, &b, &c};
  TRecordLockOwners owners;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::map<int32_t, const void*> held;
    while (held.size() < 20000) {
      const int32_t slot = any_slot(random);
      if (held.contains(slot)) continue;
      held[slot] = all_owners[slot % 3];
      owners.Add(slot, held[slot]);
    }
    std::vector<int32_t> order, absent;
    for (const auto& entry : held) order.push_back(entry.first);
    for (int i = 0; i < 1000; ++i) absent.push_back(any_slot(random));
    ExpectSame(owners, held, all_owners, absent);
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < order.size(); ++i) {
      ASSERT_TRUE(owners.Remove(order[i]));
      held.erase(order[i]);
      if (i % 2500 == 0) ExpectSame(owners, held, all_owners, {order.begin(), order.begin() + i + 1});
    }
    ExpectSame(owners, held, all_owners, order);
  }
  const void* found = nullptr;
  for (int32_t slot : {0, -1}) {
    EXPECT_FALSE(owners.Find(slot, found));
    EXPECT_FALSE(owners.Remove(slot));
  }
}

}  // namespace
}  // namespace tavrix
