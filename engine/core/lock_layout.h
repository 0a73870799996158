// The size limits and the byte-range lock layout that every session of the process shares,
// computed in the default form when the engine is made and again when it is activated. Every lock offset lies above the largest table
// file, so locks never cover data.
//
// Lock file (s = table slot 1..4,096), with top T:
//   [A, T)                      the lock file itself, A = T - 65,535
//   byte A - s                  transaction byte of slot s; [A - 4,096, A) all of them
//   [B - s*65,535, B - (s-1)*65,535)  table region of slot s, B = A - 4,096
//   [B - 4,096*65,535, B)       all table regions
// Data file (s = record slot, n = semaphore 1..1,024):
//   byte T - s                  record lock of slot s
//   [S, T), S = T - MaxRecordCount   table lock
//   byte S - n                  semaphore n
#pragma once

#include <cstdint>

namespace tavrix {

struct TLockLayout {
  int64_t MaxTableFileSize = 0;
  int32_t MaxRecordCount = 0;
  int64_t LockFileTop = 0;            // T
  int64_t DataFileTop = 0;            // T as well
  int64_t LockFileRegionLength = 0;   // 65,535
  int64_t TransactionBytes = 0;       // 4,096, one per table slot
  int64_t TableRegionLength = 0;      // 65,535
  int64_t TableRegionsLength = 0;     // 4,096 x 65,535
  int64_t RecordLockSpan = 0;         // MaxRecordCount
  int64_t LockFileRegionBase = 0;     // A
  int64_t TableRegionsBase = 0;       // B
  int64_t SemaphoreBase = 0;          // S
  int32_t SemaphoreLimit = 0;         // 1,024
};

inline constexpr int32_t kTableSlotCount = 4096;

// The limits and layout without (4 GB files, 32-bit lock offsets) or with large-file support.
TLockLayout ComputeLockLayout(bool large_file_support);

}  // namespace tavrix
