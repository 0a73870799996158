/*
 * Steps through the cursor by position, read and skip, testing for the end only after the skip,
 * since the remaining records may all be invisible. PrepareRead stands outside the try, so its own
 * failure triggers no unlock.
 */
#include "engine/cursor/visible_record_walk.h"

#include <utility>

#include "engine/cursor/data_cursor.h"

namespace tavrix {

void ForEachVisibleRecord(TDataCursor& cursor, const std::function<void(std::span<const uint8_t>)>& row) {
  cursor.PrepareRead();
  try {
    for (bool first_row = true;; first_row = false) {
      if (first_row)
        cursor.PositionFirst();
      else
        cursor.MoveBy(1);
      cursor.ReadCurrentRecord(kReadForward);
      cursor.SkipInvisible(1);
      if (cursor.AtEnd()) break;
      row(std::as_const(cursor).GetRecordBuffer());
    }
  } catch (...) {
    cursor.ReadUnlockTable();
    throw;
  }
  cursor.ReadUnlockTable();
}

}  // namespace tavrix
