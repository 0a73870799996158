// The owners of the record locks a table holds in this process: each locked slot (> 0) maps to
// the opaque owner that took it (a cursor). An open-addressed hash table with linear probing,
// kept at most half full (16 cells when few), whose deletes shift the cells after them back, so
// that a statement holding thousands of locks adds, finds and removes each in constant time.
// One table is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrix {

class TRecordLockOwners {
 public:
  TRecordLockOwners() = default;
  TRecordLockOwners(const TRecordLockOwners&) = delete;
  TRecordLockOwners& operator=(const TRecordLockOwners&) = delete;

  // The owner of `slot`'s lock; false when no owner holds it. Inline: a record write asks it
  // a few times.
  bool Find(int32_t slot, const void*& owner) const {
    if (slot <= 0 || count_ == 0) return false;
    const size_t mask = cells_.size() - 1;
    for (size_t at = Home(slot);; at = (at + 1) & mask) {
      const TCell& cell = cells_[at];
      if (cell.Slot == slot) {
        owner = cell.Owner;
        return true;
      }
      if (cell.Slot == 0) return false;
    }
  }
  // `slot` (> 0) must not be held already.
  void Add(int32_t slot, const void* owner);
  // False when `slot` was not held. The last one gone, the set goes back to its smallest size.
  bool Remove(int32_t slot);
  size_t Count() const { return count_; }
  // The slots `owner` holds, in no particular order.
  std::vector<int32_t> SlotsOf(const void* owner) const;
  // Empties the set and goes back to the smallest size.
  void Clear();

 private:
  struct TCell {
    int32_t Slot = 0;  // 0: empty
    const void* Owner = nullptr;
  };
  static constexpr size_t kFewCells = 16;
  // Multiplied by the golden ratio's fraction: consecutive slots land far apart.
  size_t Home(int32_t slot) const { return size_t((uint32_t(slot) * 0x9E3779B9u) >> shift_); }
  // Into the first empty cell from its home on.
  void Place(const TCell& cell);
  void Grow();

  std::vector<TCell> cells_ = std::vector<TCell>(kFewCells);
  // 32 - log2 of the number of cells: a slot's home is the top bits of its product.
  int shift_ = 28;
  size_t count_ = 0;
};

}  // namespace tavrix
