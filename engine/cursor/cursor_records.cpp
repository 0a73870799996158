// TDataCursor: appending, modifying, cancelling and deleting records.
//
// Every write runs under the table's write lock and a record lock on its slot. Everything
// that can refuse the record (triggers before, constraints, duplicate keys, a record changed
// by someone else) is checked before the first change. From the first change on, each step
// is noted in a TWriteUndo; a failure after that point (an index that cannot take the key, a
// file that cannot grow or be written) undoes the noted steps in the table's caches, so the
// table, its indexes and its counters are as they were when the trigger-error hook is asked,
// and a retry starts from a clean table. The after-triggers run once the record is written;
// a retry asked for their error runs the trigger again, never the write.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

// Room for any key; only the current index's key size is ever written or read.
using TKeyScratch = std::array<uint8_t, kKeyBufferSize>;

}  // namespace

// The changes one write made to the table's caches, and their way back.
class TDataCursor::TWriteUndo {
 public:
  // A write runs on an open table: its counters are read from the table itself.
  explicit TWriteUndo(TDataCursor& cursor)
      : cursor_(cursor),
        record_count_(cursor.table_->GetRecordCount()),
        next_record_id_(cursor.table_->GetNextRecordID()),
        last_auto_inc_(cursor.table_->GetLastAutoInc()),
        next_slot_(uint32_t(cursor.table_->GetRecordSlotCount()) + 1),
        discards_(cursor.table_->GetDiscardCounter()) {
    const uint32_t first_free = cursor.table_->GetFirstFreeSlot();
    first_free_stored_ = first_free == next_slot_ ? 0 : first_free;
    keys_ = std::move(cursor.spare_undo_steps_);
    keys_.Steps.clear();
    keys_.Bytes.clear();
    keys_.SlotImage.clear();
    keys_.Steps.reserve(size_t(cursor.GetIndexCount()) + 1);
    cursor_.text_undo_ = this;
  }
  ~TWriteUndo() {
    if (cursor_.text_undo_ == this) cursor_.text_undo_ = nullptr;
    // A record's many words would keep their room for good: only an ordinary write's is kept.
    if (keys_.Bytes.capacity() <= kKeptBytes && cursor_.spare_undo_steps_.Steps.capacity() == 0)
      cursor_.spare_undo_steps_ = std::move(keys_);
  }
  TWriteUndo(const TWriteUndo&) = delete;
  TWriteUndo& operator=(const TWriteUndo&) = delete;

  // The slot's bytes before the write changes them, noted once; a slot new at the end of the
  // file has none that Undo puts back.
  void SlotTaken(const TRecord& record) {
    slot_ = uint32_t(record.Number());
    if (slot_ >= next_slot_ || !keys_.SlotImage.empty()) return;
    const auto bytes = record.Data();
    keys_.SlotImage.assign(bytes.begin(), bytes.end());
  }
  void KeyInserted(uint8_t index, const uint8_t* key) { Note(index, kInserted, 0, key, nullptr); }
  void KeyDeleted(uint8_t index, const uint8_t* key, uint32_t slot) { Note(index, kDeleted, slot, key, nullptr); }
  void KeyReplaced(uint8_t index, const uint8_t* old_key, const uint8_t* new_key, uint32_t slot) {
    Note(index, kReplaced, slot, new_key, old_key);
  }
  void Finish() {
    done_ = true;
    cursor_.EndBlobWrites(true);
  }
  bool Done() const { return done_; }
  // A write-back that failed dropped the caches (and put back what it had written): they hold
  // the table as it was before the write, and the noted steps have nothing left to undo.
  bool CachesDropped() const { return cursor_.table_->GetDiscardCounter() != discards_; }
  void Forget() {
    cursor_.blob_undo_.reset();
    cursor_.EndBlobWrites(false);
    keys_.Steps.clear();
  }

  // Undoes the noted steps, last first. A slot that was new at the end of the file cannot be
  // given back: it goes on the free chain.
  void Undo() {
    cursor_.EndBlobWrites(false);
    const uint8_t index = cursor_.GetCurrentIndex();
    for (auto step = keys_.Steps.rbegin(); step != keys_.Steps.rend(); ++step) {
      cursor_.SelectIndex(step->Index);
      TIndexTree& tree = cursor_.IndexTree();
      const uint8_t* key = keys_.Bytes.data() + step->Key;
      if (step->Kind == kInserted)
        tree.DeleteKey(key);
      else if (step->Kind == kDeleted)
        tree.InsertKey(key, step->Slot);
      else
        tree.ReplaceKey(key, keys_.Bytes.data() + step->OldKey, step->Slot);
    }
    keys_.Steps.clear();
    cursor_.SelectIndex(index);
    cursor_.SetTableRecordCount(record_count_);
    cursor_.SetNextRecordID(next_record_id_);
    cursor_.SetLastAutoInc(last_auto_inc_);
    if (slot_ == 0) return;
    TPinnedRecord record;
    if (!cursor_.ReadRecordBuffer(slot_, kReadNoDirection, false, record.Out(), false)) cursor_.RaiseIndexCorrupt();
    if (slot_ >= next_slot_) {
      cursor_.SetFirstFreeSlot(first_free_stored_);
      cursor_.FreeRecordSlot(*record);
    } else {
      record->SetData(keys_.SlotImage.data());
      cursor_.SetFirstFreeSlot(first_free_stored_);
    }
  }

 private:
  enum TKind : uint8_t { kInserted, kDeleted, kReplaced };
  static constexpr size_t kKeptBytes = 64 * 1024;
  // The keys are the current index's: its key size.
  void Note(uint8_t index, TKind kind, uint32_t slot, const uint8_t* key, const uint8_t* old_key) {
    const uint16_t length = cursor_.GetKeySize();
    const auto take = [&](const uint8_t* bytes) {
      const auto at = uint32_t(keys_.Bytes.size());
      keys_.Bytes.insert(keys_.Bytes.end(), bytes, bytes + length);
      return at;
    };
    const uint32_t at = take(key);
    const uint32_t old_at = old_key != nullptr ? take(old_key) : 0;
    keys_.Steps.push_back({index, kind, slot, at, old_at});
  }

  TDataCursor& cursor_;
  uint32_t record_count_;
  uint32_t next_record_id_;
  uint32_t last_auto_inc_;
  uint32_t next_slot_;
  uint32_t discards_;
  uint32_t first_free_stored_ = 0;
  uint32_t slot_ = 0;
  TUndoKeySteps keys_;
  bool done_ = false;
};

// ---- helpers ----

void TDataCursor::ClearOldRecord() {
  std::span<uint8_t> old = OldRecord();
  std::fill(old.begin(), old.end(), uint8_t(0));
}

void TDataCursor::RunTrigger(TTriggerKind kind, uint8_t* record, uint8_t* other, int32_t slot) {
  if (NoTriggers) return;
  Engine().DoTrigger(TTriggerCall{kind, &GetSession(), record, other, slot, this, &directory_});
}

TTriggerErrorAction TDataCursor::AskTriggerError(TTriggerErrorKind kind, const std::exception_ptr& error,
                                                 uint8_t* record, int32_t slot) {
  TTriggerErrorAction action = TTriggerErrorAction::Fail;
  if (!NoTriggers)
    Engine().DoTriggerError(TTriggerErrorCall{kind, &GetSession(), error, record, slot, this, &directory_}, action);
  return action;
}

bool TDataCursor::HashesEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) const {
  return std::equal(a.begin() + record_slot::kRecordHash, a.begin() + record_slot::kFields,
                    b.begin() + record_slot::kRecordHash);
}

void TDataCursor::CheckUniqueKeys(std::span<const uint8_t> record, std::span<const uint8_t> old_record,
                                  TIndexSet* same_keys) {
  TKeyScratch key;
  TKeyScratch old_key;
  const int32_t count = GetIndexCount();
  // Taken once: the loop's index selections and look-ups leave the descriptors as they are.
  const TWriteKeyBytes& keys = WriteKeyBytes();
  for (int32_t i = 0; i <= count; ++i) {
    if (!keys.Unique.test(size_t(i))) continue;
    if (!old_record.empty() && keys.SameKeyBytes(size_t(i), record, old_record)) {
      if (same_keys != nullptr) same_keys->set(size_t(i));
      continue;
    }
    SelectIndex(uint8_t(i));
    BuildKey(record, key.data());
    if (!old_record.empty()) {
      BuildKey(old_record, old_key.data());
      if (CompareKeys(key.data(), old_key.data(), GetKeySize()) == 0) continue;
    }
    if (IndexTree().KeyExists(key.data())) IndexTree().RaiseDuplicateKey();
  }
}

void TDataCursor::CheckNewRecordKeys(std::span<const uint8_t> record, bool check_unique, uint8_t planned,
                                     TInsertPlan& plan) {
  TKeyScratch key;
  const int32_t count = GetIndexCount();
  // The planned index's descent comes last, so that its pages stay pinned through no other
  // index's reads; a duplicate is still reported for the first unique index that has one.
  int32_t duplicate = -1;
  for (int32_t i = 0; i <= count && duplicate < 0; ++i) {
    if (i == planned || !check_unique || !IsIndexUnique(uint8_t(i))) continue;
    SelectIndex(uint8_t(i));
    BuildKey(record, key.data());
    if (!IndexTree().KeyExists(key.data())) continue;
    if (i < planned) IndexTree().RaiseDuplicateKey();
    duplicate = i;
  }
  if (planned <= count) {
    SelectIndex(planned);
    BuildKey(record, key.data());
    if (IndexTree().PlanInsert(key.data(), plan) && check_unique && IsIndexUnique(planned)) {
      plan.Drop();
      IndexTree().RaiseDuplicateKey();
    }
  }
  if (duplicate >= 0) {
    plan.Drop();
    SelectIndex(uint8_t(duplicate));
    IndexTree().RaiseDuplicateKey();
  }
}

bool TDataCursor::TakeAppendedPosition(TEntryPlace place, uint32_t ordinal, uint32_t slot) {
  // ResyncByKey's seek finds the key's own entry there, and with neither a range nor a
  // visible set the record is visible where it stands.
  if (place.Page == 0 || IsNaturalOrder() || range_set_ || bitmap_positioning_ || pending_filter_ != nullptr)
    return false;
  TPage* page = nullptr;
  TPageHold hold{page};
  if (!ReadIndexPage(place.Page, page) || !page->IsLeaf() || place.Entry < 1 || place.Entry > page->GetKeyCount() ||
      page->GetEntryRef(place.Entry) != slot)
    return false;
  TakePositionUncopied(*page, place.Entry, ordinal);
  bof_ = eof_ = false;
  ReadCurrentRecord(kReadNoDirection);
  return true;
}

void TDataCursor::NoteTextKeyChange(const uint8_t* key, uint32_t slot, bool inserted) {
  if (text_undo_ == nullptr) return;
  if (inserted)
    text_undo_->KeyInserted(uint8_t(kFullTextIndexNumber), key);
  else
    text_undo_->KeyDeleted(uint8_t(kFullTextIndexNumber), key, slot);
}

void TDataCursor::UndoWrite(TWriteUndo& undo) {
  try {
    if (undo.CachesDropped())
      undo.Forget();
    else
      undo.Undo();
  } catch (...) {
    // What a write-back begun for the write put in the files goes back from the journal, and
    // the caches are dropped: the table is as it was before the write.
    if (table_) table_->DropChange();
    SaveChangeCounters();
    return;
  }
  try {
    FlushBuffers(false, false, true, true, false);
    ReadCurrentRecord(0);
  } catch (...) {
    // The undone state stays in the caches and goes out with the next write.
  }
}

namespace {

// Runs a write with the trigger-error hook's answers: raise again, end quietly, or retry.
// `attempt` answers false when the hook ended it quietly.
template <typename TAttempt, typename TAsk>
bool WithErrorHook(TAttempt attempt, TAsk ask) {
  for (;;) {
    try {
      attempt();
      return true;
    } catch (...) {
      const TTriggerErrorAction action = ask(std::current_exception());
      if (action == TTriggerErrorAction::Abort) return false;
      if (action != TTriggerErrorAction::Retry) throw;
    }
  }
}

}  // namespace

// ---- append ----

void TDataCursor::AppendRecord(std::span<uint8_t> record, bool reposition, bool keep_link, bool keep_auto_increment,
                               bool skip_duplicate_check, bool hash) {
  CheckWritable();
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  const auto ask = [&](const std::exception_ptr& error) {
    return AskTriggerError(TTriggerErrorKind::Insert, error, record.data(), -1);
  };
  const bool written = WithErrorHook(
      [&] { AppendOnce(record, reposition, keep_link, keep_auto_increment, skip_duplicate_check, hash); }, ask);
  if (!written) return;
  const int32_t slot = int32_t(current_slot_);
  WithErrorHook(
      [&] {
        RunTrigger(TTriggerKind::AfterInsert, OldRecord().data(), GetRecordBuffer().data(), slot);
        ClearOldRecord();
      },
      ask);
}

bool TDataCursor::AppendOnce(std::span<uint8_t> record, bool reposition, bool keep_link, bool keep_auto_increment,
                             bool skip_duplicate_check, bool hash) {
  ClearOldRecord();
  RunTrigger(TTriggerKind::BeforeInsert, OldRecord().data(), record.data(), -1);
  WriteLockForRecord();
  uint32_t locked_slot = 0;
  const uint8_t index = GetCurrentIndex();
  std::optional<TWriteUndo> undo;
  uint32_t slot = 0;
  // Where the key went in the current index, when its insert followed a plan.
  TEntryPlace appended_place;
  uint32_t appended_ordinal = 0;
  try {
    slot = GetFirstFreeSlot();
    LockRecord(slot);
    locked_slot = slot;

    std::span<uint8_t> work = WorkRecord();
    std::fill(work.begin(), work.end(), uint8_t(0));
    std::memcpy(work.data(), record.data(), std::min(work.size(), record.size()));
    if (!keep_link) SetRecordHeaderNumber(work, 0);
    SetRecordStatus(work, kSlotInUse);
    if (has_auto_increment_ && !keep_auto_increment) AssignAutoIncrement(work, false);
    if (has_constraints_) CheckConstraints(work);
    AssignRecordID(work, false);
    if (hash) SetRecordHash(work, ComputeRecordHash(work));
    // One descent serves the current index's insert and the position after it (else the first
    // unique index's check and insert).
    uint8_t planned = kNaturalOrderIndex;
    if (!deferred_keys_ && index <= GetIndexCount()) {
      planned = index;
    } else if (!deferred_keys_ && !skip_duplicate_check) {
      for (int32_t i = GetIndexCount(); i >= 0; --i)
        if (IsIndexUnique(uint8_t(i))) planned = uint8_t(i);
    }
    TInsertPlan plan(index_pages_);
    CheckNewRecordKeys(work, !skip_duplicate_check, planned, plan);

    // From here on every change is noted for the way back.
    undo.emplace(*this);
    if (slot <= GetRecordSlotCount()) {
      // A freed slot, noted before the allocation writes over its link in the free chain.
      TPinnedRecord freed;
      if (!ReadRecordBuffer(slot, kReadNoDirection, false, freed.Out(), false)) RaiseIndexCorrupt();
      undo->SlotTaken(*freed);
    }
    TPinnedRecord buffer;
    if (!AllocateRecordSlot(buffer.Out())) RaiseIndexCorrupt();
    undo->SlotTaken(*buffer);
    buffer->SetData(work.data());
    buffer->SetStatus(kSlotInUse);
    std::span<uint8_t> stored = buffer->Data();
    IncRecordCount();
    if (has_auto_increment_) AssignAutoIncrement(stored, true);
    AssignRecordID(stored, true);
    if (deferred_keys_) {
      NoteDeferredKeys(stored, slot);
    } else {
      TKeyScratch key;
      const int32_t count = GetIndexCount();
      for (int32_t i = 0; i <= count; ++i) {
        SelectIndex(uint8_t(i));
        BuildKey(stored, key.data());
        if (i == planned) {
          const uint32_t ordinal = plan.Ordinal();
          if (IndexTree().InsertKey(key.data(), slot, plan) && i == index) {
            appended_place = IndexTree().LastInsertPlace();
            appended_ordinal = ordinal;
          }
        } else {
          IndexTree().InsertKey(key.data(), slot);
        }
        undo->KeyInserted(uint8_t(i), key.data());
      }
      AddTextIndexEntriesForNew(stored, slot);
    }
    bool blob_written = false;
    if (GetBlobFieldCount() != 0) blob_written = SaveRecordBlobs(stored, false);
    std::span<uint8_t> current = GetRecordBuffer();
    std::fill(current.begin(), current.end(), uint8_t(0));
    std::memcpy(current.data(), stored.data(), std::min(current.size(), stored.size()));
    buffer.Release();
    FlushBuffers(false, false, true, true, blob_written);
    undo->Finish();
    current_slot_ = slot;
    bof_ = eof_ = false;
    SetRecordHeaderNumber(record, slot);
    ComputeFieldDefaults(current);
    SelectIndex(index);
    if (reposition) {
      NotifyRecordChanged(slot, GetRecordBuffer(), GetRecordBuffer());
      if (!TakeAppendedPosition(appended_place, appended_ordinal, slot)) ResyncPosition();
    }
  } catch (...) {
    if (undo && !undo->Done()) UndoWrite(*undo);
    SelectIndex(index);
    if (locked_slot != 0) UnlockRecord(locked_slot);
    WriteUnlockForRecord();
    ReadUnlockTable();
    ClearOldRecord();
    throw;
  }
  UnlockRecord(locked_slot);
  WriteUnlockForRecord();
  ReadUnlockTable();
  return true;
}

// The record of the slot a write began on, as the files hold it now under the write lock.
// A lock that found the table changed resynchronised the cursor and may have moved it off
// that slot (to a record its filters show): it is put back there until the write's own
// reposition step.
void TDataCursor::ReadSlotForWrite(uint32_t slot) {
  if (slot == 0) RaiseError(TAVRIX_NOCURRREC);
  if (current_slot_ != slot) {
    current_slot_ = slot;
    bof_ = eof_ = false;
  }
  ReadCurrentRecord(kReadNoDirection);
}

// The edit's read was made under the record lock and, outside a transaction, the table's read
// lock; the write lock since re-read the headers if another process wrote (inside a
// transaction nobody else can). Equal counters then mean no write by anyone (this process's
// other cursors and triggers included) and no rollback since, and a current record equal to
// the edit's copy means nothing moved the cursor or wrote into its record meanwhile. Computed
// fields are worked out again by a read.
bool TDataCursor::EditReadStillCurrent(uint32_t slot) {
  const uint32_t read = std::exchange(edit_read_slot_, 0);
  if (read == 0 || read != slot || current_slot_ != slot || bof_ || eof_ || !table_ || has_computed_fields_ ||
      pending_filter_ != nullptr || TableCounters() != edit_read_counters_)
    return false;
  const std::span<const uint8_t> current = WorkingRecord(0);
  const std::span<const uint8_t> old = OldRecord();
  return current.size() == old.size() && std::memcmp(current.data(), old.data(), current.size()) == 0;
}

// ---- modify ----

void TDataCursor::ModifyRecord(std::span<uint8_t> record, bool unlock, bool skip_duplicate_check, bool reposition) {
  CheckWritable();
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  const int32_t slot = int32_t(current_slot_);
  const auto ask = [&](const std::exception_ptr& error) {
    return AskTriggerError(TTriggerErrorKind::Update, error, record.data(), slot);
  };
  // The triggers' BLOBs of the old record are closed on every way out; after an error the old
  // record itself stays for a retry.
  const auto close_old_blobs = [&] {
    if (!NoTriggers && GetBlobFieldCount() != 0) CloseRecordBlobs(OldRecord());
  };
  bool written = false;
  try {
    written = WithErrorHook([&] { ModifyOnce(record, unlock, skip_duplicate_check, reposition); }, ask);
    if (written) {
      WithErrorHook([&] { RunTrigger(TTriggerKind::AfterUpdate, OldRecord().data(), WorkRecord().data(), slot); },
                    ask);
    }
  } catch (...) {
    close_old_blobs();
    throw;
  }
  close_old_blobs();
  if (written) ClearOldRecord();
}

bool TDataCursor::ModifyOnce(std::span<uint8_t> record, bool unlock, bool skip_duplicate_check, bool reposition) {
  const uint32_t slot = current_slot_;
  RunTrigger(TTriggerKind::BeforeUpdate, OldRecord().data(), record.data(), int32_t(slot));
  WriteLockForRecord();
  const bool optimistic = GetSession().LockProtocol() == lpOptimistic;
  bool optimistic_lock = false;
  const uint8_t index = GetCurrentIndex();
  std::optional<TWriteUndo> undo;
  const auto release = [&] {
    SelectIndex(index);
    if (optimistic_lock) UnlockRecord(slot);
    WriteUnlockForRecord();
    ReadUnlockTable();
  };
  try {
    if (!EditReadStillCurrent(slot)) ReadSlotForWrite(slot);
    std::span<uint8_t> current = GetRecordBuffer();
    if (optimistic && !Exclusive) {
      if (!HashesEqual(OldRecord(), current) || GetRecordStatus(current) == kSlotFree)
        RaiseError(TAVRIX_KEYORRECDELETED);
      LockRecord(slot);
      optimistic_lock = !Exclusive && !read_only_files_;
    } else if (GetRecordStatus(current) == kSlotFree) {
      RaiseError(TAVRIX_KEYORRECDELETED);
    }

    std::span<uint8_t> work = WorkRecord();
    std::fill(work.begin(), work.end(), uint8_t(0));
    std::memcpy(work.data(), record.data(), std::min(work.size(), record.size()));
    SetRecordStatus(work, kSlotInUse);
    if (has_constraints_) CheckConstraints(work);
    if (!KeepRecordIDs) SetRecordID(work, GetRecordID(current));
    if (!CopyCursor) SetRecordHash(work, ComputeRecordHash(work));
    // The unique indexes whose key bytes the check found unchanged need no second comparison.
    TIndexSet same_keys;
    if (!skip_duplicate_check) CheckUniqueKeys(work, current, &same_keys);

    undo.emplace(*this);
    TPinnedRecord buffer;
    if (!ReadRecordBuffer(slot, kReadNoDirection, false, buffer.Out(), false)) RaiseIndexCorrupt();
    undo->SlotTaken(*buffer);
    buffer->SetData(work.data());
    buffer->SetStatus(kSlotInUse);
    std::span<uint8_t> stored = buffer->Data();
    AssignRecordID(stored, true);
    bool index_changed = false;
    TKeyScratch old_key;
    TKeyScratch new_key;
    const int32_t count = GetIndexCount();
    // The stored record holds the bytes of `work` the check compared when the sizes agree.
    if (stored.size() != work.size()) same_keys.reset();
    const TWriteKeyBytes& keys = WriteKeyBytes();
    for (int32_t i = 0; i <= count; ++i) {
      if (same_keys.test(size_t(i)) || keys.SameKeyBytes(size_t(i), current, stored)) continue;
      SelectIndex(uint8_t(i));
      BuildKey(current, old_key.data());
      BuildKey(stored, new_key.data());
      if (std::memcmp(old_key.data(), new_key.data(), GetKeySize()) == 0) continue;
      IndexTree().ReplaceKey(old_key.data(), new_key.data(), slot);
      undo->KeyReplaced(uint8_t(i), old_key.data(), new_key.data(), slot);
      index_changed = true;
    }
    if (UpdateTextIndexEntries(stored, current, slot)) index_changed = true;
    bool blob_written = false;
    if (GetBlobFieldCount() != 0) blob_written = SaveRecordBlobs(stored, false);
    std::fill(current.begin(), current.end(), uint8_t(0));
    std::memcpy(current.data(), stored.data(), std::min(current.size(), stored.size()));
    std::memcpy(work.data(), current.data(), current.size());
    buffer.Release();
    FlushBuffers(false, false, true, index_changed, blob_written);
    undo->Finish();
    ComputeFieldDefaults(current);
    if (unlock && !optimistic && HoldsRecordLock(slot)) UnlockRecord(slot);
    SelectIndex(index);
    if (reposition) {
      NotifyRecordChanged(slot, GetRecordBuffer(), OldRecord());
      ResyncPosition();
    }
  } catch (...) {
    if (undo && !undo->Done()) UndoWrite(*undo);
    release();
    throw;
  }
  release();
  return true;
}

// ---- delete ----

void TDataCursor::DeleteRecord(std::span<const uint8_t> record, bool reposition) {
  CheckWritable();
  if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
  const int32_t slot = int32_t(current_slot_);
  std::vector<uint8_t> copy(record.begin(), record.end());
  const auto ask = [&](const std::exception_ptr& error) {
    return AskTriggerError(TTriggerErrorKind::Delete, error, copy.data(), slot);
  };
  bool written = false;
  try {
    // This cursor's own edit of the record holds its lock already.
    const std::span<const uint8_t> old = OldRecord();
    const bool own_edit = slot != 0 && GetRecordStatus(old) == kSlotInUse && GetRecordHeaderNumber(old) == uint32_t(slot);
    written = WithErrorHook([&] { DeleteOnce(record, reposition, own_edit); }, ask);
    if (written) {
      std::span<uint8_t> work = WorkRecord();
      WithErrorHook(
          [&] {
            std::fill(work.begin(), work.end(), uint8_t(0));
            SetRecordHeaderNumber(work, uint32_t(slot));
            RunTrigger(TTriggerKind::AfterDelete, OldRecord().data(), work.data(), slot);
          },
          ask);
    }
  } catch (...) {
    if (!NoTriggers && GetBlobFieldCount() != 0) CloseRecordBlobs(OldRecord(), true);
    ClearOldRecord();
    throw;
  }
  if (!NoTriggers && GetBlobFieldCount() != 0) CloseRecordBlobs(OldRecord(), true);
  ClearOldRecord();
}

bool TDataCursor::DeleteOnce(std::span<const uint8_t> record, bool reposition, bool own_edit) {
  const uint32_t slot = current_slot_;
  std::span<uint8_t> old = OldRecord();
  std::memcpy(old.data(), GetRecordBuffer().data(), old.size());
  RunTrigger(TTriggerKind::BeforeDelete, old.data(), GetRecordBuffer().data(), int32_t(slot));
  WriteLockForRecord();
  const uint8_t index = GetCurrentIndex();
  bool locked = false;
  std::optional<TWriteUndo> undo;
  const auto release = [&] {
    SelectIndex(index);
    if (locked) UnlockRecord(slot);
    WriteUnlockForRecord();
    ReadUnlockTable();
  };
  try {
    ReadSlotForWrite(slot);
    std::span<uint8_t> current = GetRecordBuffer();
    if (GetRecordStatus(current) == kSlotFree || (!Exclusive && !HashesEqual(record, current)))
      RaiseError(TAVRIX_KEYORRECDELETED);
    // An edit of this record by this cursor holds its lock already; the delete ends that edit,
    // so the lock is released at the end either way.
    if (!own_edit || !HoldsRecordLock(slot)) LockRecord(slot);
    locked = !Exclusive && !read_only_files_;

    undo.emplace(*this);
    TPinnedRecord buffer;
    if (!ReadRecordBuffer(slot, kReadNoDirection, false, buffer.Out(), false)) RaiseIndexCorrupt();
    undo->SlotTaken(*buffer);
    std::span<uint8_t> stored = buffer->Data();
    TKeyScratch key;
    const int32_t count = GetIndexCount();
    for (int32_t i = 0; i <= count; ++i) {
      SelectIndex(uint8_t(i));
      BuildKey(current, key.data());
      IndexTree().DeleteKey(key.data());
      undo->KeyDeleted(uint8_t(i), key.data(), slot);
    }
    DecRecordCount();
    bool blob_written = false;
    if (GetBlobFieldCount() != 0) {
      // The emptied BLOBs, open in the stored record, carry the words to delete.
      EmptyRecordBlobs(stored);
      DeleteTextIndexEntries(stored, slot);
      blob_written = SaveRecordBlobs(stored, true);
    } else {
      DeleteTextIndexEntries(current, slot);
    }
    FreeRecordSlot(*buffer);
    std::fill(current.begin(), current.end(), uint8_t(0));
    std::memcpy(current.data(), stored.data(), std::min(current.size(), stored.size()));
    buffer.Release();
    FlushBuffers(false, false, true, true, blob_written);
    undo->Finish();
    SelectIndex(index);
    if (reposition) {
      NotifyRecordDeleted(slot, record);
      ResyncPosition();
    }
  } catch (...) {
    if (undo && !undo->Done()) UndoWrite(*undo);
    release();
    throw;
  }
  release();
  return true;
}

// ---- cancel ----

void TDataCursor::CancelRecord() {
  edit_read_slot_ = 0;
  if (GetSession().LockProtocol() == lpPessimistic && current_slot_ != 0 && HoldsRecordLock(current_slot_))
    UnlockRecord(current_slot_);
  if (GetBlobFieldCount() != 0) FreeEditedBlobs();
  ClearOldRecord();
}

// ---- index builds ----

void TDataCursor::DeleteRecordExceptIndex(TRecord& record, uint8_t except) {
  TIndexSet indexes;
  if (except < kIndexSlotCount) indexes.set(except);
  DeleteRecordExceptIndexes(record, indexes);
}

void TDataCursor::DeleteRecordExceptIndexes(TRecord& record, const TIndexSet& except) {
  const uint8_t index = GetCurrentIndex();
  std::span<uint8_t> stored = record.Data();
  TKeyScratch key;
  const int32_t count = GetIndexCount();
  try {
    for (int32_t i = 0; i <= count; ++i) {
      if (except.test(size_t(i))) continue;
      SelectIndex(uint8_t(i));
      BuildKey(stored, key.data());
      IndexTree().DeleteKey(key.data());
    }
    RemoveRecordContent(record, !except.test(kFullTextIndexNumber));
    DecRecordCount();
  } catch (...) {
    SelectIndex(index);
    throw;
  }
  SelectIndex(index);
}

void TDataCursor::RemoveRecordContent(TRecord& record, bool text_words) {
  std::span<uint8_t> stored = record.Data();
  if (GetBlobFieldCount() != 0) {
    // Without its words to remove, a record may go with a BLOB that cannot be read (the
    // reason it is dropped); the BLOB's blocks are then left unfreed.
    EmptyRecordBlobs(stored, !text_words);
    if (text_words) DeleteTextIndexEntries(stored, uint32_t(record.Number()));
    SaveRecordBlobs(stored, true);
    EndBlobWrites(true);
  } else if (text_words) {
    DeleteTextIndexEntries(stored, uint32_t(record.Number()));
  }
  FreeRecordSlot(record);
}

}  // namespace tavrix
