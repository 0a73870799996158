// One filter of a cursor: a boolean expression over the table's fields or a routine the owner
// supplies, and the record bitmap of the slots that pass it (bit n: slot n passes). The cursor
// keeps its filters in evaluation order and intersects the bitmaps of the active ones into
// its visible-record set. A filter belongs to one cursor and is used on that cursor's thread;
// the cursor must outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/cursor/filter/quick_comparison.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_tokens.h"
#include "engine/lib/records_bitmap.h"

namespace tavrix {

class TDataCursor;

// The record test of a callback filter: true lets the record through.
using TFilterRoutine = bool(void* owner, uint16_t record_size, const uint8_t* record, uint32_t slot);

class TFilter {
 public:
  // A callback filter when `routine` is given (no tree), else an expression filter over
  // `tree`, which it frees when `owns_tree`. The tree is graded and reordered here; the
  // filter starts inactive.
  TFilter(TDataCursor& cursor, TFilterRoutine* routine, void* owner, bool estimate, bool narrow, bool owns_tree,
          TExpToken* tree);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  void Activate() { active_ = true; }
  void Deactivate() { active_ = false; }
  bool Active() const { return active_; }
  bool IsCallback() const { return is_callback_; }
  bool Narrow() const { return narrow_; }
  uint8_t Grade() const { return grade_; }
  bool Restructured() const { return restructured_; }
  TExpToken* Tree() const { return tree_; }
  TRecordsBitmap& Bitmap() { return bitmap_; }
  const TRecordsBitmap& Bitmap() const { return bitmap_; }

  // Fills the bitmap; `context` is OP_AND when the bitmap already holds the candidates the
  // result may only narrow, anything else to compute it over the whole table.
  void BuildBitmap(uint8_t context);
  // Grows the bitmap to the table's slots and sets the slot's bit as the record's test
  // answers (also after this cursor changed the record); true when it passes.
  bool ReevaluateRecord(uint32_t slot, std::span<const uint8_t> record);
  bool ReevaluateChangedRecord(uint32_t slot, std::span<const uint8_t> record) {
    return ReevaluateRecord(slot, record);
  }
  void RemoveRecord(uint32_t slot) { bitmap_.ClearBit(int32_t(slot)); }
  // Constants standing for another table's column get that column's current value.
  void ReevaluateOuterReferences(uint32_t locale_id, TExpValueFetcher* fetcher);

 private:
  TDataCursor& cursor_;
  bool owns_tree_ = false;
  TExpToken* tree_ = nullptr;
  void* owner_ = nullptr;
  TFilterRoutine* routine_ = nullptr;
  TRecordsBitmap bitmap_;
  // The tree as a comparison tested on the record's bytes, for the records tested one at a
  // time; made at the first such test after the bitmap is built or an outer reference's value
  // changes.
  std::optional<TQuickComparison> quick_;
  bool quick_made_ = false;
  bool active_ = false;
  bool is_callback_ = false;
  uint8_t grade_ = 0;
  bool narrow_ = false;
  bool restructured_ = false;
};

}  // namespace tavrix
