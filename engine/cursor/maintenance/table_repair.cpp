#include "engine/cursor/maintenance/table_repair.h"

#include <algorithm>
#include <new>
#include <optional>

#include "engine/core/data_engine.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_file.h"
#include "engine/core/data_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/index_file_salvage.h"
#include "engine/cursor/maintenance/upgrade_steps.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/text_utils.h"
#include "engine/os/os_files.h"

namespace tavrix {

namespace {

constexpr uint32_t kMaxRecordID = 2147483647;
constexpr size_t kMaxLogLine = 255;

using TKeyBuffer = std::vector<uint8_t>;

// An exclusive cursor's reads are never refused; a second refusal is damage.
void ReadSlot(TDataCursor& cursor, uint32_t slot, TPinnedRecord& record) {
  if (!cursor.ReadRecordBuffer(slot, kReadForward, true, record.Out(), true) &&
      !cursor.ReadRecordBuffer(slot, kReadForward, true, record.Out(), true))
    cursor.RaiseIndexCorrupt();
}

// Failures of the memory or the runtime itself end the run; the others are findings.
bool IsOrdinaryError(const std::exception& error) { return dynamic_cast<const std::bad_alloc*>(&error) == nullptr; }

// A BLOB field's has-value byte and first block.
bool BlobHasValue(std::span<const uint8_t> record, const TFieldDefinition& field) {
  return record[field.Offset()] != 0;
}
uint32_t BlobFirstBlock(std::span<const uint8_t> record, const TFieldDefinition& field) {
  return LoadLE32(record.data() + field.Offset() + 1);
}
void SetBlobFirstBlock(std::span<uint8_t> record, const TFieldDefinition& field, uint32_t block) {
  StoreLE32(record.data() + field.Offset() + 1, block);
}
// Null, without blocks or revision.
void ClearBlobField(std::span<uint8_t> record, const TFieldDefinition& field) {
  std::fill_n(record.begin() + field.Offset(), 9, uint8_t(0));
}

}  // namespace

// ---- the cursor's operations ----

bool TDataCursor::RepairTable(bool verify_only, bool upgrading, bool /*send_progress*/, bool /*send_log*/,
                              bool force_rebuild) {
  // The send flags only tell a server whether to relay the callbacks; here they are called.
  CommitPendingTransaction();
  CheckTableClosed();
  // Verify also runs on a shared read-only open (a user who may read the table but not write
  // it cannot open it exclusively); the run then holds the table's read lock, which keeps
  // writers out.
  if (!verify_only || !ReadOnly) CheckExclusive();
  if (!verify_only) CheckWritable();
  return TTableRepair(*this, verify_only, upgrading, force_rebuild).Run();
}

void TDataCursor::VerifyFileHeaders(bool verify_only, bool& data_ok, bool& index_ok, bool& blob_ok) {
  table_->VerifyFileHeaders([this](const std::string& line) { DoLog(line); }, verify_only, data_ok, index_ok,
                            blob_ok);
}

void TDataCursor::EmptyIndexFile() {
  table_->EmptyIndexFile();
  index_description_.Clear();
  SetCurrentIndex(kNoIndexSelected);
}

// ---- the run ----

namespace {

const char* const kIndexFileCut = "Index file is cut short inside its header or index definitions";

}  // namespace

void TTableRepair::RestoreSalvagedIndexes(const std::vector<std::pair<int32_t, TIndexDescriptor>>& salvaged,
                                          int32_t defined) {
  TDataTable& table = *cursor_.Table();
  // An encrypted table's header and definitions were enciphered as whole blocks: what is left
  // of them cannot be read, and taken raw it could make a wrong unique index that drops records.
  const bool enciphered = table.IsEncrypted();
  int32_t restored = 0;
  if (!enciphered) {
    for (const auto& [slot, descriptor] : salvaged) {
      try {
        if (slot == 0) {
          if (descriptor.FieldNumber(0) != kRecordIDFieldNumber) table.DefinePrimaryIndex(descriptor);
        } else {
          table.DefineSecondaryIndex(descriptor);
        }
        ++restored;
      } catch (const ETavrixEngineError&) {
        // A definition the table's fields do not bear is not taken over.
      }
    }
  }
  if (restored > 0) table.MarkFilesChanged(false, true, false);
  // Every index is built again from the records.
  index_ok_ = false;
  sound_ = false;
  std::string kept = "with the RecordID primary index only";
  if (enciphered)
    kept += "; the index definitions of an encrypted table cannot be read from a cut file";
  else if (restored > 0)
    kept = "with " + std::to_string(restored) + " of its " + std::to_string(std::max(defined, restored)) +
           " index definitions";
  cursor_.DoLog(StrLeft(std::string(kIndexFileCut) + ", error fixed: the index file was made anew " + kept, kMaxLogLine));
}

TTableRepair::TTableRepair(TDataCursor& cursor, bool verify_only, bool upgrading, bool force_rebuild)
    : cursor_(cursor), verify_only_(verify_only), upgrading_(upgrading), force_rebuild_(force_rebuild) {}

void TTableRepair::Finding(const std::string& line) {
  sound_ = false;
  cursor_.DoLog(StrLeft(line, kMaxLogLine));
}

std::string TTableRepair::Fixed(const std::string& text) const {
  return verify_only_ ? text : text + ", error fixed";
}

std::string TTableRepair::PhysicalRecord(uint32_t slot, uint32_t id) const {
  return "physical record # " + std::to_string(slot) + " (logical record ID of " + std::to_string(id) + ")";
}

void TTableRepair::LogUnexpected(const std::exception& error, const std::string& during, uint32_t slot,
                                 uint32_t id) {
  Finding("Unexpected error '" + std::string(error.what()) + "' during " + during + " for " +
          PhysicalRecord(slot, id) + ", continuing with " + (verify_only_ ? "verification" : "repair"));
}

bool TTableRepair::FindRecordID(uint32_t id, size_t& position) const {
  const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
  position = size_t(at - ids_.begin());
  return at != ids_.end() && *at == id;
}

bool TTableRepair::Run() {
  const std::string table = cursor_.GetTableName();
  const auto log_moment = [&](const char* what) {
    cursor_.DoLog(StrLeft(std::string(verify_only_ ? "Verification" : "Repair") + " of table " + table + " " + what +
                              " at " + UpgradeMomentText(),
                          kMaxLogLine));
  };
  // An index file cut inside its header cannot be opened; the data file alone can be.
  std::vector<std::pair<int32_t, TIndexDescriptor>> salvaged;
  bool index_file_cut = false;
  int32_t defined = 0;
  cursor_.VerifyOpen = true;
  try {
    try {
      cursor_.Open();
    } catch (const ETavrixEngineError& error) {
      const std::string index_path = IndexFilePathOf(cursor_);
      if (error.ErrorCode() != TAVRIX_HEADERCORRUPT || cursor_.Directory().IsInMemory() ||
          !IndexFileCutInHeader(index_path))
        throw;
      if (verify_only_) {
        log_moment("started");
        Finding(kIndexFileCut);
        log_moment("completed");
        cursor_.VerifyOpen = false;
        return false;
      }
      salvaged = ReadWholeDescriptors(index_path, defined);
      if (!OsDeleteFile(index_path)) throw;
      index_file_cut = true;
      // Makes the index file anew; the run says so itself, so the open's line that the file
      // was missing is held back.
      const THook<TDirectoryLogRoutine> log = cursor_.Directory().LogCallback();
      cursor_.Directory().SetLogCallback(nullptr, nullptr);
      try {
        cursor_.Open();
      } catch (...) {
        cursor_.Directory().SetLogCallback(log.Owner, log.Call);
        throw;
      }
      cursor_.Directory().SetLogCallback(log.Owner, log.Call);
    }
  } catch (...) {
    cursor_.VerifyOpen = false;
    throw;
  }
  try {
    if (!cursor_.Exclusive) cursor_.ReadLockTableOnly();
    cursor_.SelectIndex(kNaturalOrderIndex);
    log_moment("started");
    if (index_file_cut) RestoreSalvagedIndexes(salvaged, defined);
    CheckHeaders();
    // Nothing in the data file tells what the lost definitions were: no run can mend this.
    if (cursor_.Table()->IndexDefinitionsLost())
      Finding("Index definitions of the table were lost with its index file; define its indexes again");
    for (const TFieldDefinition& field : cursor_.FieldDefinitions()) {
      if (field.Type() == FLD_BLOB) blob_fields_.push_back(&field);
      if (field.Type() == FLD_INTEGER && field.Subtype() == SUB_AUTOINC) auto_inc_fields_.push_back(&field);
    }
    slots_ = SlotsHeld();
    ids_.reserve(slots_);
    next_id_ = cursor_.GetNextRecordID();
    RecordPass();
    if (index_ok_) IndexPass();
    if (force_rebuild_ || !index_ok_) {
      if (verify_only_) {
        cursor_.DoLog("Indexes do not match record data and are invalid");
      } else {
        if (!force_rebuild_) cursor_.DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
        RebuildIndexes();
      }
      if (!force_rebuild_) {
        if (!verify_only_) cursor_.DoLog("Invalid indexes fixed");
        sound_ = false;
      }
    }
    CheckCounters();
    log_moment("completed");
    if (!cursor_.Exclusive) cursor_.ReadUnlockTable();
    const auto log = cursor_.log_;
    const auto step_progress = cursor_.step_progress_;
    cursor_.Close();
    // The upgrade goes on logging after its repair step, and removes the callbacks itself.
    if (upgrading_) {
      cursor_.log_ = log;
      cursor_.step_progress_ = step_progress;
    }
  } catch (...) {
    try {
      cursor_.Close();
    } catch (...) {
    }
    cursor_.VerifyOpen = false;
    throw;
  }
  cursor_.VerifyOpen = false;
  return sound_;
}

void TTableRepair::CheckHeaders() {
  TUpgradeSteps steps(cursor_, verify_only_ ? "Verifying headers" : "Repairing headers");
  steps.Start();
  bool data_ok = true, index_ok = true, blob_ok = true;
  cursor_.VerifyFileHeaders(verify_only_, data_ok, index_ok, blob_ok);
  sound_ = data_ok && index_ok && blob_ok;
  // What the header check leaves (a locale that is not installed, a field without a type)
  // would refuse every later open: the run ends with that error rather than call it sound.
  if (sound_ || !verify_only_) cursor_.Table()->ValidateHeaders();
  // The table was opened with the damaged data header (its BLOB file, record layout): the
  // mended one is written and the table opened again before a slot is read.
  if (!verify_only_ && !data_ok) Reopen();
  index_ok_ = index_ok;
  CheckTextParams();
  steps.Finish();
}

void TTableRepair::Reopen() {
  const auto log = cursor_.log_;
  const auto step_progress = cursor_.step_progress_;
  cursor_.Close();
  cursor_.Open();
  cursor_.log_ = log;
  cursor_.step_progress_ = step_progress;
  cursor_.SelectIndex(kNaturalOrderIndex);
}

void TTableRepair::CheckTextParams() {
  try {
    cursor_.LoadTextIndexParams();
    cursor_.text_params_loaded_ = true;
  } catch (const std::exception& error) {
    if (!IsOrdinaryError(error)) throw;
    const std::string line = "Invalid or corrupt text indexing parameters in index";
    cursor_.DoLog(Fixed(line));
    if (verify_only_) return;
    TLocaleStringList stop_words;
    TCharSet space_chars, include_chars;
    TDataEngine::GetTextIndexDefaults(stop_words, space_chars, include_chars);
    stop_words.SetLocale(cursor_.GetLocaleID());
    cursor_.SetTextIndexParams(&stop_words, space_chars, include_chars);
    index_ok_ = false;
  }
}

// ---- the record pass ----

uint32_t TTableRepair::SlotsHeld() const {
  // A header that verify left damaged may claim slots the file does not hold.
  TDataFile& data = cursor_.Table()->DataFile();
  const int32_t record_size = data.GetItemDiskSize();
  const uint64_t size = data.GetFileSize();
  const uint64_t start = data.GetDataStartOffset();
  const uint64_t held = record_size > 0 && size > start ? (size - start) / uint64_t(record_size) : 0;
  return uint32_t(std::min<uint64_t>(cursor_.GetRecordSlotCount(), held));
}

void TTableRepair::RecordPass() {
  TUpgradeSteps steps(cursor_, verify_only_ ? "Verifying record, index, and BLOB data"
                                            : "Repairing record, index, and BLOB data");
  steps.Start();
  // Exclusive, or under the table's read lock held over the whole run: no record changes
  // between a block's read and its use.
  const TDataCursor::TSlotPassReads pass_reads(cursor_);
  for (uint32_t slot = 1; slot <= slots_; ++slot) {
    uint32_t id = 0;
    try {
      CheckSlot(slot, id);
    } catch (const std::exception& error) {
      if (!IsOrdinaryError(error)) throw;
      LogUnexpected(error, verify_only_ ? "verification" : "repair", slot, id);
    }
    cursor_.SelectIndex(kNaturalOrderIndex);
    steps.Report(int32_t(double(slot) / double(slots_) * 100));
  }
  steps.Finish();
}

void TTableRepair::CheckSlot(uint32_t slot, uint32_t& id) {
  TPinnedRecord pinned;
  ReadSlot(cursor_, slot, pinned);
  // The checks work on a copy; repair puts it back when it changed.
  const std::span<uint8_t> stored = pinned->Data();
  std::vector<uint8_t> record(stored.begin(), stored.end());
  id = TCursorStorage::GetRecordID(record);
  CheckRecordID(record, slot, id);

  if (TCursorStorage::GetRecordStatus(record) == kSlotFree) {
    CheckFreeSlotBlobs(record, slot, id);
    if (!verify_only_) {
      if (!std::equal(record.begin(), record.end(), stored.begin())) {
        std::copy(record.begin(), record.end(), stored.begin());
        pinned->SetDirty();
      }
      cursor_.FreeRecordSlot(*pinned);
    }
    return;
  }

  const TMD5Digest hash = cursor_.ComputeRecordHash(record);
  if (hash != TCursorStorage::GetRecordHash(record)) {
    Finding("Checksum for " + PhysicalRecord(slot, id) + " is invalid and the data is most likely corrupted" +
            (verify_only_ ? "" : ", error fixed"));
    if (!verify_only_) TCursorStorage::SetRecordHash(record, hash);
    damaged_.push_back(slot);  // slots come in ascending order
  }
  ++record_count_;
  if (!force_rebuild_ && index_ok_) CheckIndexKeys(record, slot);
  for (const TFieldDefinition* field : auto_inc_fields_) {
    if (record[field->Offset()] == 0) continue;
    const uint32_t value = LoadLE32(record.data() + field->Offset() + 1);
    if (value != 0) largest_auto_inc_ = std::max(largest_auto_inc_, value);
  }
  CheckRecordBlobs(record, slot, id);
  if (!force_rebuild_ && index_ok_) {
    try {
      if (!VerifyRecordTextWords(cursor_, record, slot)) index_ok_ = false;
    } catch (const std::exception& error) {
      if (!IsOrdinaryError(error)) throw;
      index_ok_ = false;
    }
  }
  if (!verify_only_ && !std::equal(record.begin(), record.end(), stored.begin())) {
    std::copy(record.begin(), record.end(), stored.begin());
    pinned->SetDirty();
  }
}

void TTableRepair::CheckRecordID(std::span<uint8_t> record, uint32_t slot, uint32_t& id) {
  size_t position = 0;
  // IDs run from 1 to kMaxRecordID; a larger one is damage like 0.
  if (id == 0 || id > kMaxRecordID || FindRecordID(id, position)) {
    Finding(Fixed("Record ID " + std::to_string(id) + " for physical record # " + std::to_string(slot) +
                  " is invalid"));
    // A new ID may not be one an earlier slot already holds.
    do {
      if (verify_only_) {
        next_id_ = next_id_ >= kMaxRecordID ? 1 : next_id_ + 1;
        id = next_id_;
      } else {
        id = cursor_.AllocateRecordID();
      }
    } while (FindRecordID(id, position));
    TCursorStorage::SetRecordID(record, id);
  }
  if (position >= ids_.size() || ids_[position] != id) ids_.insert(ids_.begin() + std::ptrdiff_t(position), id);
  largest_id_ = std::max(largest_id_, id);
}

void TTableRepair::CheckFreeSlotBlobs(std::span<uint8_t> record, uint32_t slot, uint32_t id) {
  for (const TFieldDefinition* field : blob_fields_) {
    if (BlobFirstBlock(record, *field) == 0) continue;
    Finding(Fixed("Invalid BLOB offset into BLOB file for " + PhysicalRecord(slot, id)));
    if (!verify_only_) ClearBlobField(record, *field);
  }
}

void TTableRepair::CheckRecordBlobs(std::span<uint8_t> record, uint32_t slot, uint32_t id) {
  const uint32_t blocks = cursor_.GetBlobBlockCount();
  for (const TFieldDefinition* field : blob_fields_) {
    uint32_t first = BlobFirstBlock(record, *field);
    if (first == 0) continue;
    if (!BlobHasValue(record, *field)) {
      Finding(Fixed("Invalid BLOB offset into BLOB file for " + PhysicalRecord(slot, id)));
      if (!verify_only_) ClearBlobField(record, *field);
      continue;
    }
    if (first > blocks || int32_t(first) < 0) {
      Finding(Fixed("Invalid BLOB offset into BLOB file for " + PhysicalRecord(slot, id)));
      first = 0;
    } else if (!cursor_.RepairBlobFile(verify_only_, first, upgrading_, id, slot,
                                       TCursorStorage::GetBlobRevision(record, field->Offset()))) {
      sound_ = false;
    }
    if (!verify_only_) SetBlobFirstBlock(record, *field, first);
  }
}

void TTableRepair::CheckIndexKeys(std::span<const uint8_t> record, uint32_t slot) {
  TKeyBuffer key(size_t(kKeyBufferSize), 0);
  const int32_t count = cursor_.GetIndexCount();
  try {
    for (int32_t index = 0; index <= count && index_ok_; ++index) {
      cursor_.SelectIndex(uint8_t(index));
      cursor_.BuildKey(record, key.data());
      if (!cursor_.IndexTree().SearchKey(key.data(), slot)) index_ok_ = false;
    }
  } catch (const std::exception& error) {
    if (!IsOrdinaryError(error)) throw;
    index_ok_ = false;
  }
  cursor_.SelectIndex(kNaturalOrderIndex);
}

// ---- the index pass and the rebuild ----

void TTableRepair::IndexPass() {
  TUpgradeSteps steps(cursor_, verify_only_ ? "Verifying index data" : "Repairing index data");
  steps.Start();
  const int32_t count = cursor_.GetIndexCount();
  for (int32_t index = 0; index <= count && index_ok_; ++index) {
    if (record_count_ > 0) {
      try {
        cursor_.SelectIndex(uint8_t(index));
        const uint32_t root = cursor_.GetIndexRootPage();
        if (root == 0 || !cursor_.IndexTree().VerifyIndexPage(root, nullptr, record_count_)) index_ok_ = false;
      } catch (const std::exception& error) {
        if (!IsOrdinaryError(error)) throw;
        index_ok_ = false;
      }
    }
    if (count > 0) steps.Report(int32_t(double(index) / double(count) * 100));
  }
  cursor_.SelectIndex(kNaturalOrderIndex);
  steps.Finish();
}

void TTableRepair::RebuildIndexes() {
  // The parameters go with the emptied file and are written again at Close.
  const TLocaleStringList stop_words = cursor_.GetStopWords();
  const TCharSet space_chars = cursor_.GetSpaceChars();
  const TCharSet include_chars = cursor_.GetIncludeChars();
  cursor_.EmptyIndexFile();
  cursor_.SetTextIndexParams(&stop_words, space_chars, include_chars);

  TUpgradeSteps steps(cursor_, force_rebuild_ ? "Rebuilding indexes" : "Repairing indexes");
  steps.Start();
  // Records whose checksum was right go in first: when damage turned one record's unique key
  // into another's, the damaged record is the one refused, never the intact one.
  uint32_t done = 0;
  for (const bool damaged : {false, true}) {
    // The sound records go in along the file; the damaged ones, few, are read one by one.
    std::optional<TDataCursor::TSlotPassReads> pass_reads;
    if (!damaged) pass_reads.emplace(cursor_);
    for (uint32_t slot = 1; slot <= slots_; ++slot) {
      if (IsDamaged(slot) != damaged) continue;
      RebuildSlot(slot);
      cursor_.SelectIndex(kNaturalOrderIndex);
      steps.Report(int32_t(double(++done) / double(slots_) * 100));
    }
  }
  steps.Finish();
}

bool TTableRepair::IsDamaged(uint32_t slot) const { return std::binary_search(damaged_.begin(), damaged_.end(), slot); }

void TTableRepair::RebuildSlot(uint32_t slot) {
  TKeyBuffer key(size_t(kKeyBufferSize), 0);
  const int32_t count = cursor_.GetIndexCount();
  uint32_t id = 0;
  try {
    TPinnedRecord record;
    ReadSlot(cursor_, slot, record);
    if (record->GetStatus() == kSlotFree) return;
    id = record->GetRecordID();
    try {
      for (int32_t index = 0; index <= count; ++index) {
        if (!cursor_.IsIndexUnique(uint8_t(index))) continue;
        cursor_.SelectIndex(uint8_t(index));
        cursor_.BuildKey(record->Data(), key.data());
        if (cursor_.IndexTree().KeyExists(key.data())) cursor_.IndexTree().RaiseDuplicateKey();
      }
      for (int32_t index = 0; index <= count; ++index) {
        cursor_.SelectIndex(uint8_t(index));
        cursor_.BuildKey(record->Data(), key.data());
        cursor_.IndexTree().InsertKey(key.data(), slot);
      }
      cursor_.SelectIndex(kNaturalOrderIndex);
      AddRecordTextWords(cursor_, record->Data(), slot);
    } catch (const ETavrixEngineError& error) {
      if (error.ErrorCode() != TAVRIX_KEYVIOL) throw;
      Finding("Error rebuilding index keys for " + PhysicalRecord(slot, id) +
              ", error fixed but physical record deleted");
      cursor_.SelectIndex(kNaturalOrderIndex);
      RemoveRecord(*record);
    }
  } catch (const std::exception& error) {
    if (!IsOrdinaryError(error)) throw;
    LogUnexpected(error, "rebuild of index keys", slot, id);
  }
}

void TTableRepair::RemoveRecord(TRecord& record) {
  cursor_.RemoveRecordContent(record);
  if (record_count_ > 0) --record_count_;
}

// ---- the header counters ----

void TTableRepair::CheckCounters() {
  // A counter that wrapped lies below values in use by design; its mark says so.
  const uint8_t wrapped = cursor_.GetCountersWrapped();
  const uint32_t next_id = verify_only_ ? next_id_ : cursor_.GetNextRecordID();
  if ((next_id < largest_id_ && (wrapped & data_header::kRecordIDWrapped) == 0) || next_id == kMaxRecordID) {
    Finding(Fixed("Invalid next available record ID of " + std::to_string(next_id)));
    if (!verify_only_) cursor_.SetNextRecordID(largest_id_);
  }
  const uint32_t last_auto_inc = cursor_.GetLastAutoInc();
  if ((last_auto_inc < largest_auto_inc_ && (wrapped & data_header::kAutoIncWrapped) == 0) ||
      last_auto_inc == kMaxRecordID) {
    Finding(Fixed("Invalid next available auto-increment value of " + std::to_string(last_auto_inc)));
    if (!verify_only_) cursor_.SetLastAutoInc(largest_auto_inc_);
  }
  const uint32_t count = cursor_.GetTableRecordCount();
  if (count != record_count_) {
    Finding(Fixed("Invalid total record count of " + std::to_string(count)));
    if (!verify_only_) cursor_.SetTableRecordCount(record_count_);
  }
}

// ---- full-text words ----

bool VerifyRecordTextWords(TDataCursor& cursor, std::span<const uint8_t> record, uint32_t slot) {
  std::vector<uint8_t> stored(record.begin(), record.end());
  return cursor.VerifyTextIndexEntries(stored, slot);
}

void AddRecordTextWords(TDataCursor& cursor, std::span<const uint8_t> record, uint32_t slot) {
  std::vector<uint8_t> stored(record.begin(), record.end());
  cursor.AddTextIndexEntries(stored, slot);
}

}  // namespace tavrix
