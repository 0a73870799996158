// TRecordLockOwners: linear probing over a power-of-two number of cells, at most half of them
// used, so that a probe ends on an empty cell within a few steps.
#include "engine/core/record_lock_owners.h"

#include <utility>

namespace tavrix {

void TRecordLockOwners::Add(int32_t slot, const void* owner) {
  if ((count_ + 1) * 2 > cells_.size()) Grow();
  Place({slot, owner});
  ++count_;
}

void TRecordLockOwners::Place(const TCell& cell) {
  const size_t mask = cells_.size() - 1;
  size_t at = Home(cell.Slot);
  while (cells_[at].Slot != 0) at = (at + 1) & mask;
  cells_[at] = cell;
}

bool TRecordLockOwners::Remove(int32_t slot) {
  if (slot <= 0 || count_ == 0) return false;
  const size_t mask = cells_.size() - 1;
  size_t hole = Home(slot);
  while (cells_[hole].Slot != slot) {
    if (cells_[hole].Slot == 0) return false;
    hole = (hole + 1) & mask;
  }
  // A later cell of the run moves into the hole when its home does not lie after the hole (in
  // probe order): left where it is, a probe from its home would stop at the hole.
  for (size_t at = (hole + 1) & mask; cells_[at].Slot != 0; at = (at + 1) & mask) {
    const size_t home = Home(cells_[at].Slot);
    if (((at - home) & mask) >= ((at - hole) & mask)) {
      cells_[hole] = cells_[at];
      hole = at;
    }
  }
  cells_[hole] = {};
  if (--count_ == 0 && cells_.size() > kFewCells) Clear();
  return true;
}

std::vector<int32_t> TRecordLockOwners::SlotsOf(const void* owner) const {
  std::vector<int32_t> slots;
  if (count_ == 0) return slots;
  for (const TCell& cell : cells_)
    if (cell.Slot != 0 && cell.Owner == owner) slots.push_back(cell.Slot);
  return slots;
}

void TRecordLockOwners::Clear() {
  cells_ = std::vector<TCell>(kFewCells);
  shift_ = 28;
  count_ = 0;
}

void TRecordLockOwners::Grow() {
  std::vector<TCell> old = std::exchange(cells_, std::vector<TCell>(cells_.size() * 2));
  --shift_;
  for (const TCell& cell : old)
    if (cell.Slot != 0) Place(cell);
}

}  // namespace tavrix
