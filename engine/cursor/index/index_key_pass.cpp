#include "engine/cursor/index/index_key_pass.h"

#include <optional>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/cursor_optimize.h"
#include "engine/cursor/maintenance/cursor_work_table.h"
#include "engine/cursor/maintenance/transfer_support.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

void ReadSlotForPass(TDataCursor& cursor, uint32_t slot, TPinnedRecord& record) {
  if (!cursor.ReadRecordBuffer(slot, kReadForward, true, record.Out(), true) &&
      !cursor.ReadRecordBuffer(slot, kReadForward, true, record.Out(), true))
    cursor.RaiseIndexCorrupt();
}

TIndexKeyPass::TIndexKeyPass(TDataCursor& cursor, TIndexSet indexes, bool drop_duplicates)
    : cursor_(cursor), indexes_(indexes), drop_duplicates_(drop_duplicates) {}

bool TIndexKeyPass::Run() {
  const uint32_t slots = cursor_.GetRecordSlotCount();
  TPercentProgress progress(cursor_);
  cursor_.SelectIndex(kNaturalOrderIndex);
  // The words of a full-text index are noted and the index built from them sorted once
  // every record is in: inserted one by one they go all over its pages.
  const bool words_later = indexes_.test(kFullTextIndexNumber) && OptimizeBulkIndexes();
  TIndexSet others = indexes_;
  others.reset(kFullTextIndexNumber);
  struct TDropNotes {
    TDataCursor& cursor;
    ~TDropNotes() { cursor.DropDeferredIndexKeys(); }
  } drop_notes{cursor_};
  if (words_later) cursor_.DeferIndexKeys();
  {
    // Keys of the other indexes go in all over them: their pages get a work cache.
    std::optional<TWorkCacheRoom> room;
    if (!words_later || others.any()) room.emplace(*cursor_.Table());
    // A pass no index takes keys from (a full-text index dropped) reads no record.
    if (cursor_.GetTableRecordCount() > 0 && (others.any() || cursor_.TextIndexTakesWords())) {
      const TDataCursor::TSlotPassReads pass_reads(cursor_);
      for (uint32_t slot = 1; slot <= slots; ++slot) {
        TPinnedRecord record;
        ReadSlotForPass(cursor_, slot, record);
        if (record->GetStatus() != kSlotFree) {
          TIndexSet inserted;
          const size_t words = cursor_.DeferredWordCount();
          try {
            AddKeys(record->Data(), slot, inserted);
          } catch (const std::exception&) {
            cursor_.ForgetDeferredWords(words);
            RecordFailed(slot, TDataCursor::GetRecordID(record->Data()), inserted);
          }
          cursor_.SelectIndex(kNaturalOrderIndex);
          if (!continue_) break;
        }
        progress.Report(slot, slots);
      }
    }
  }
  if (words_later && continue_) cursor_.BuildDeferredIndexes();
  progress.Finish();
  return continue_;
}

void TIndexKeyPass::AddKeys(std::span<const uint8_t> record, uint32_t slot, TIndexSet& inserted) {
  std::vector<uint8_t> key(size_t(kKeyBufferSize), 0);
  // Every unique key is tested before the first goes in, so that a refused record is in none.
  for (uint8_t i = 0; i < kFullTextIndexNumber; ++i) {
    if (!indexes_.test(i)) continue;
    cursor_.SelectIndex(i);
    if (!cursor_.CurrentIndex().Unique()) continue;
    cursor_.BuildKey(record, key.data());
    if (cursor_.IndexTree().KeyExists(key.data())) {
      if (drop_duplicates_) {
        removals_.push_back({slot, {}});
        return;
      }
      cursor_.IndexTree().RaiseDuplicateKey();
    }
  }
  for (uint8_t i = 0; i < kFullTextIndexNumber; ++i) {
    if (!indexes_.test(i)) continue;
    cursor_.SelectIndex(i);
    cursor_.BuildKey(record, key.data());
    cursor_.IndexTree().InsertKey(key.data(), slot);
    inserted.set(i);
  }
  if (indexes_.test(kFullTextIndexNumber)) {
    cursor_.SelectIndex(kNaturalOrderIndex);
    std::vector<uint8_t> stored(record.begin(), record.end());
    cursor_.AddTextIndexEntries(stored, slot);
    inserted.set(kFullTextIndexNumber);
  }
}

void TIndexKeyPass::RecordFailed(uint32_t slot, uint32_t record_id, const TIndexSet& inserted) {
  const std::exception_ptr error = std::current_exception();
  bool engine_error = false;
  uint16_t code = 0;
  std::string index_name;
  try {
    throw;
  } catch (const ETavrixEngineError& failure) {
    engine_error = true;
    code = failure.ErrorCode();
    index_name = failure.Context().ErrorIndexName;
  } catch (...) {
  }
  // Once told to stop asking, the last answer holds for engine errors; any other failure
  // is always told.
  if (!stop_asking_ || !engine_error) {
    const bool key_violation = code == TAVRIX_KEYVIOL;
    if (!cursor_.DoDataLost(key_violation ? dlKeyViolation : dlUnknown, key_violation ? index_name : "", continue_,
                            stop_asking_, record_id)) {
      unanswered_ = error;
      unanswered_record_id_ = record_id;
    }
  }
  // A record the new indexes do not hold leaves the table with the others, so that the
  // indexes and the data agree.
  if (continue_) removals_.push_back({slot, inserted});
}

void TIndexKeyPass::RemoveNoted() {
  for (const TRemoval& removal : removals_) {
    TPinnedRecord record;
    ReadSlotForPass(cursor_, removal.Slot, record);
    cursor_.DeleteRecordExceptIndexes(*record, indexes_ & ~removal.Holding);
  }
  removals_.clear();
}

}  // namespace tavrix
