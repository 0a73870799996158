// TTableRepair: one run of TDataCursor::RepairTable. It walks the table in four passes (the
// file headers, every record slot, every index tree, the header counters), rebuilding all
// indexes from the records in between when an index was found wrong or a rebuild was asked
// for. In verify mode nothing is written: RecordIDs given to duplicates live in a copy of the
// record only, and the RecordID counter is a private copy.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/field_definition.h"
#include "engine/core/index_descriptor.h"

namespace tavrix {

class TDataCursor;
class TRecord;

class TTableRepair {
 public:
  TTableRepair(TDataCursor& cursor, bool verify_only, bool upgrading, bool force_rebuild);
  TTableRepair(const TTableRepair&) = delete;
  TTableRepair& operator=(const TTableRepair&) = delete;

  // The cursor is closed before and after; true when the table was sound.
  bool Run();

  // Binary search in the RecordIDs met so far: true when present; `position` is the match or
  // the place to insert it.
  bool FindRecordID(uint32_t id, size_t& position) const;

 private:
  // After an index file cut inside its header was made anew: the definitions read from it.
  // `defined`: how many definitions the cut file's header counted (0 when unknown).
  void RestoreSalvagedIndexes(const std::vector<std::pair<int32_t, TIndexDescriptor>>& salvaged, int32_t defined);
  void CheckHeaders();
  void Reopen();
  void CheckTextParams();
  // The slots of the header that the data file holds.
  uint32_t SlotsHeld() const;
  void RecordPass();
  // One slot of the record pass; `id` is the slot's RecordID for the log lines.
  void CheckSlot(uint32_t slot, uint32_t& id);
  void CheckRecordID(std::span<uint8_t> record, uint32_t slot, uint32_t& id);
  void CheckFreeSlotBlobs(std::span<uint8_t> record, uint32_t slot, uint32_t id);
  void CheckRecordBlobs(std::span<uint8_t> record, uint32_t slot, uint32_t id);
  void CheckIndexKeys(std::span<const uint8_t> record, uint32_t slot);
  void IndexPass();
  void RebuildIndexes();
  // One slot's keys into the emptied indexes; a record refused by a unique index is removed.
  void RebuildSlot(uint32_t slot);
  // The slot's record failed its checksum in the record pass.
  bool IsDamaged(uint32_t slot) const;
  // The record whose key a unique index already holds leaves the table, with its BLOBs.
  void RemoveRecord(TRecord& record);
  void CheckCounters();
  void Finding(const std::string& line);
  std::string Fixed(const std::string& text) const;
  std::string PhysicalRecord(uint32_t slot, uint32_t id) const;
  void LogUnexpected(const std::exception& error, const std::string& during, uint32_t slot, uint32_t id);

  TDataCursor& cursor_;
  bool verify_only_;
  bool upgrading_;
  bool force_rebuild_;
  bool sound_ = true;
  bool index_ok_ = true;
  std::vector<uint32_t> ids_;
  std::vector<uint32_t> damaged_;  // slots whose checksum was wrong, ascending
  uint32_t next_id_ = 0;  // verify mode: the private RecordID counter
  uint32_t largest_id_ = 0;
  uint32_t largest_auto_inc_ = 0;
  uint32_t record_count_ = 0;
  uint32_t slots_ = 0;
  std::vector<const TFieldDefinition*> blob_fields_;
  std::vector<const TFieldDefinition*> auto_inc_fields_;
};

// The full-text words of the stored record at `slot` checked against the full-text index, and
// added to it.
bool VerifyRecordTextWords(TDataCursor& cursor, std::span<const uint8_t> record, uint32_t slot);
void AddRecordTextWords(TDataCursor& cursor, std::span<const uint8_t> record, uint32_t slot);

}  // namespace tavrix
