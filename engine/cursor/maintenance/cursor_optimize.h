// Pieces that OptimizeTable and CopyTable share: a record's fields copied into a new record of
// another table (BLOBs whole), and the fault-injection hook of the steps that put a work table
// in a table's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace tavrix {

// Copies `fields` (cursor field numbers of `source`, in order) of a record image into fields
// 1, 2, ... of a record of `target` begun with InitNewRecord: NULL as NULL, a BLOB read whole
// from the source and written into a BLOB opened on the record, any other value as stored
// (SetFieldData's rules); then the RecordID and RecordHash. The source's BLOBs are freed again.
// With `copy_chains` a BLOB is copied chain to chain where it can be
// (TDataCursor::CopyStoredBlob): the caller drops the target's copies after the append.
// The fields' places are worked out once: fields of the same type and size in both tables,
// next to each other in both, are copied as one run of bytes and then given SetFieldData's
// form. The cursors' field definitions must stay as they are while it copies.
class TRecordCopier {
 public:
  TRecordCopier(TDataCursor& source, const std::vector<int32_t>& fields, TDataCursor& target,
                bool copy_chains = false);
  void Copy(std::span<const uint8_t> from, std::span<uint8_t> to);

 private:
  enum class TStepKind : uint8_t { Bytes, Plain, Stored, Blob, General };
  struct TStep {
    TStepKind Kind;
    uint16_t From = 0;  // offset in the source record (Bytes, Plain, Stored, Blob)
    uint16_t To = 0;    // offset in the target record
    uint16_t Length = 0;  // Bytes: the run's bytes; Plain: the value's
    int32_t SourceField = 0;
    int32_t TargetField = 0;
    const TFieldDefinition* Def = nullptr;  // the target's field (Stored, Blob)
  };
  void CopyGeneral(const TStep& step, std::span<const uint8_t> from, std::span<uint8_t> to);
  void CopyBlob(const TStep& step, std::span<const uint8_t> from, std::span<uint8_t> to);

  TDataCursor& source_;
  TDataCursor& target_;
  bool copy_chains_;
  uint32_t locale_id_;
  std::vector<TStep> steps_;
  std::vector<uint8_t> value_;    // a field's value on the general path
  std::vector<uint8_t> scratch_;  // the source record a BLOB is opened on
  bool scratch_set_ = false;
};

// The steps after which a table's replacement by its work table can be interrupted.
enum class TTableSwapStep { WorkTableWritten = 1, SourceSetAside = 2, WorkTableInPlace = 3 };
using TTableSwapHook = void(TTableSwapStep step);
// Process-wide; called after each step when set (tests stop the process there).
void SetTableSwapHook(TTableSwapHook* hook);

// Whether OptimizeTable copies BLOBs chain to chain where it can (on by default) rather than
// through opens; returns the previous value. The files written are the same either way.
bool SetOptimizeChainCopies(bool on);

// Whether OptimizeTable's full-text inserts (without bulk indexes) try the leaf of a word's last key before
// descending from the root (on by default); returns the previous value. The files written are
// the same either way.
bool SetOptimizeLeafHints(bool on);

// Whether OptimizeTable builds the work table's indexes from their sorted keys once every
// record is in (on by default) or by one insert per key as the records arrive; returns the
// previous value. The indexes hold the same keys either way; sorted keys fill their pages.
bool SetOptimizeBulkIndexes(bool on);
// The current value (index builds of a full-text index follow it too).
bool OptimizeBulkIndexes();

// Bytes of full-text entries a sorted build holds while they are noted (2 MiB by default);
// past it they go to sorted runs in an unnamed spill file and are merged from there. Returns
// the previous value.
size_t SetDeferredWordMemory(size_t bytes);
// The same for the keys of the other indexes together.
size_t SetDeferredKeyMemory(size_t bytes);

}  // namespace tavrix
