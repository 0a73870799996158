// TIndexKeyPass: one pass over every live record that inserts its keys into indexes being
// built (index builds and structure changes), and the records those indexes cannot take.
//
// The indexes being built must be empty when the pass begins. For each record the keys of the
// unique ones are tested first, then every key goes in. A record refused with a duplicate key
// or any other failure goes to the cursor's data-lost callback; its answer "continue" notes the
// record for removal, "stop" ends the pass. Records are only noted while keys go in: until
// RemoveNoted the pass has changed nothing but the index file, so a caller that stops or fails
// can put the index file back from its copy and leave the data and BLOB files untouched.
//
// The cursor must be open, exclusive and writable, and outlive the object.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace tavrix {

// Reads a slot for a pass over the whole table. An exclusive cursor's reads are never
// refused; a second refusal is damage.
void ReadSlotForPass(TDataCursor& cursor, uint32_t slot, TPinnedRecord& record);

class TIndexKeyPass {
 public:
  // `indexes`: the indexes being built (the full-text index among them takes the record's
  // words). `drop_duplicates`: a record with a duplicate key is noted for removal unasked.
  TIndexKeyPass(TDataCursor& cursor, TIndexSet indexes, bool drop_duplicates = false);

  // True when every live record went in or was noted for removal; false when the pass was
  // stopped. Errors outside a record's keys (reading a slot, the progress callback) pass.
  bool Run();
  // Deletes the noted records, in slot order, from every index that holds their keys.
  void RemoveNoted();
  bool RemovesRecords() const { return !removals_.empty(); }
  // The error that stopped the pass because no callback was there to agree to the loss.
  const std::exception_ptr& UnansweredError() const { return unanswered_; }
  // The RecordID of the record that error concerns.
  uint32_t UnansweredRecordID() const { return unanswered_record_id_; }

 private:
  struct TRemoval {
    uint32_t Slot;
    TIndexSet Holding;  // indexes of the pass that took the record's key before it failed
  };
  void AddKeys(std::span<const uint8_t> record, uint32_t slot, TIndexSet& inserted);
  // Called inside the handler of the record's error.
  void RecordFailed(uint32_t slot, uint32_t record_id, const TIndexSet& inserted);

  TDataCursor& cursor_;
  TIndexSet indexes_;
  bool drop_duplicates_;
  bool continue_ = true;
  bool stop_asking_ = false;
  std::vector<TRemoval> removals_;
  std::exception_ptr unanswered_;
  uint32_t unanswered_record_id_ = 0;
};

}  // namespace tavrix
