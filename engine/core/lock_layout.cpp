/*
 * Stacks the lock ranges downwards from one top offset, each base subtracting a length from a
 * field set earlier, so the assignments must stay in this order.
 */
#include "engine/core/lock_layout.h"

namespace tavrix {

TLockLayout ComputeLockLayout(bool large_file_support) {
  TLockLayout layout;
  if (large_file_support) {
    layout.MaxTableFileSize = 128'000'000'000;
    layout.MaxRecordCount = 1'000'000'000;
    layout.LockFileTop = INT64_MAX;
  } else {
    layout.MaxTableFileSize = 4'000'000'000;
    layout.MaxRecordCount = 200'000'000;
    layout.LockFileTop = 4'294'967'295;
  }
  layout.DataFileTop = layout.LockFileTop;
  layout.LockFileRegionLength = 65'535;
  layout.TransactionBytes = kTableSlotCount;
  layout.TableRegionLength = 65'535;
  layout.TableRegionsLength = kTableSlotCount * layout.TableRegionLength;
  layout.RecordLockSpan = layout.MaxRecordCount;
  // Without large files A is 4,294,967,295 - 65,535 = 4,294,901,760 and B is 4,294,897,664; the
  // lowest table region then starts at 4,026,466,304, still above the 4,000,000,000-byte file
  // limit.
  layout.LockFileRegionBase = layout.LockFileTop - layout.LockFileRegionLength;
  layout.TableRegionsBase = layout.LockFileRegionBase - layout.TransactionBytes;
  layout.SemaphoreBase = layout.DataFileTop - layout.MaxRecordCount;
  layout.SemaphoreLimit = 1024;
  return layout;
}

}  // namespace tavrix
