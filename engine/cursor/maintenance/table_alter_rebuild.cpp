// TTableAlter: the full rebuild. A work table of the new structure takes every record, field
// by field: a field keeps its data when the new structure has a field of its number, converted
// to that field's type and size; what cannot be carried over is a loss. The work table takes
// the table's place only once every record has gone through; a stopped or failed copy deletes
// it and leaves the table's own files untouched.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/cursor/index/index_key_pass.h"
#include "engine/cursor/maintenance/cursor_work_table.h"
#include "engine/cursor/maintenance/table_alter.h"
#include "engine/cursor/maintenance/transfer_support.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_conversion.h"
#include "engine/lib/field_types.h"

namespace tavrix {

namespace {

// A password the session lacks, in force while the work table is written.
class TPasswordInForce {
 public:
  TPasswordInForce(TDataSession& session, const std::string& password) : session_(session) {
    if (password.empty() || session.HasPassword(password)) return;
    session.AddPassword(password);
    password_ = password;
  }
  ~TPasswordInForce() {
    if (!password_.empty()) session_.RemovePassword(password_);
  }
  TPasswordInForce(const TPasswordInForce&) = delete;
  TPasswordInForce& operator=(const TPasswordInForce&) = delete;

 private:
  TDataSession& session_;
  std::string password_;
};

// Room for a stored value in either definition, and for the text a conversion may write.
size_t ConversionBufferSize(const TFieldDefinition& from, const TFieldDefinition& to) {
  return size_t(std::max(from.StorageSize(), to.StorageSize())) + 64;
}

}  // namespace

void TTableAlter::RebuildTable() {
  TPasswordInForce password(cursor_.GetSession(), s_.Encrypted ? s_.Password : std::string());
  TDataDirectory& work_directory = *work_directory_;
  TTableStructure structure = s_;
  structure.Overwrite = true;
  structure.StopWords.emplace();
  for (int i = 0; i < stop_words_.Count(); ++i) structure.StopWords->push_back(stop_words_.Strings(i));
  // Not CreateWorkTable: the work cursor opens by field numbers, which may have gaps until the
  // fields are numbered again, and the header check of an ordinary open would refuse them.
  auto work = std::make_unique<TDataCursor>(work_directory);
  work->SetDisplayName(cursor_.GetDisplayName());
  work->ResultTable = false;
  work->Exclusive = true;
  CreateUnderWorkTableName(*work, structure);

  auto drop_work_table = [&] {
    const std::string name = work->GetTableName();
    TDataDirectory& directory = work->Directory();
    work.reset();
    DiscardTableFiles(directory, name);
  };
  try {
    work->FieldsByNumber = true;
    work->KeepRecordIDs = true;
    work->NoTriggers = true;
    work->Open();
    work->SelectIndex(kNaturalOrderIndex);
    {
      // Nobody sees the work table before it is closed: its indexes take the keys, in the
      // table's order, within a work table's cache room.
      const TWorkCacheRoom room(*work->Table());
      CopyRecords(*work);
    }
    if (continue_) {
      work->RenumberFieldsByPosition();
      if (work->GetLastAutoInc() < s_.LastAutoInc) work->SetLastAutoInc(s_.LastAutoInc);
      work->SetNextRecordID(cursor_.GetNextRecordID());
      work->SetCountersWrapped(cursor_.GetCountersWrapped());
      CarryLostIndexDefinitions(cursor_, *work);
      work->FlushBuffers(true, false, true, true, true);
    }
    work->Close();
    cursor_.Close();
  } catch (...) {
    drop_work_table();
    throw;
  }
  if (!continue_) {
    drop_work_table();
    if (unanswered_ || unanswered_code_ != 0) RaiseUnanswered();
    return;
  }
  // The new files come beside the old ones under a passing name first: a move the file
  // system refuses then leaves the old table where it was.
  TDataDirectory& home = cursor_.Directory();
  std::string staged_name;
  try {
    staged_name = MoveUnderWorkTableName(*work, home);
  } catch (...) {
    drop_work_table();
    throw;
  }
  work = std::make_unique<TDataCursor>(home);
  work->SetTableName(staged_name);
  if (home.IsInMemory() || no_backup_)
    cursor_.DeleteTable();
  else
    cursor_.RenameFilesToBackup();
  work->MoveTableFiles(home, cursor_.GetTableName());
}

void TTableAlter::CopyRecords(TDataCursor& work) {
  const uint32_t slots = cursor_.GetRecordSlotCount();
  TPercentProgress progress(cursor_);
  std::vector<uint8_t> source(cursor_.GetRecordSize());
  std::vector<uint8_t> target(work.GetRecordSize());
  // Every slot in file order, the table held exclusively: records are read a block at a time.
  const TDataCursor::TSlotPassReads pass_reads(cursor_);
  for (uint32_t slot = 1; slot <= slots && continue_; ++slot) {
    {
      TPinnedRecord record;
      ReadSlotForPass(cursor_, slot, record);
      if (record->GetStatus() == kSlotFree) {
        progress.Report(slot, slots);
        continue;
      }
      const auto data = record->Data();
      std::copy(data.begin(), data.begin() + std::min(data.size(), source.size()), source.begin());
    }
    record_id_ = TDataCursor::GetRecordID(source);
    try {
      CopyRecord(work, source, target);
      TDataCursor::SetRecordID(target, TDataCursor::GetRecordID(source));
      if (continue_) AppendCopy(work, target);
    } catch (...) {
      cursor_.FreeAllBlobs(true);
      work.FreeAllBlobs(true);
      throw;
    }
    cursor_.FreeAllBlobs(true);
    work.FreeAllBlobs(true);
    progress.Report(slot, slots);
  }
  if (continue_) progress.Finish();
}

void TTableAlter::CopyRecord(TDataCursor& work, std::span<uint8_t> source, std::span<uint8_t> target) {
  work.InitNewRecord(target);
  const uint16_t count = cursor_.GetTableFieldCount();
  for (uint16_t position = 1; position <= count && continue_; ++position) {
    const TFieldDefinition& old = *cursor_.GetTableFieldDefAt(position);
    const TFieldDefinition* field = work.FindTableFieldDefByNumber(old.Number());
    if (!field) {
      Lost(dlFieldDeletion, old.Name(), TAVRIX_OUTOFRANGE);
      continue;
    }
    const int16_t number = field->Number();
    if (source[old.Offset()] == 0) {
      work.SetTableFieldData(number, target, true, nullptr);
      continue;
    }
    if (old.Type() == FLD_BLOB) {
      if (field->Type() != FLD_BLOB) {
        Lost(dlFieldConversion, old.Name(), TAVRIX_INVALIDFLDTYPE);
        continue;
      }
      work.WriteBlobContent(number, target, true, cursor_.ReadBlobContent(position, source, true));
      continue;
    }
    std::vector<uint8_t> value(ConversionBufferSize(old, *field), 0);
    bool is_null = false;
    TDataCursor::ReadFieldValue(old, source, is_null, value.data());
    if (!ConvertFieldValue(old.Type(), old.StorageSize(), old.Scale(), value, field->Scale(), field->StorageSize(),
                           field->Type())) {
      Lost(dlFieldConversion, old.Name(), TAVRIX_INVALIDFLDTYPE);
      continue;
    }
    work.SetTableFieldData(number, target, false, value.data());
  }
}

void TTableAlter::AppendCopy(TDataCursor& work, std::span<uint8_t> target) {
  try {
    work.AppendRecord(target, false, false, true, false, true);
  } catch (const ETavrixEngineError& error) {
    const uint16_t code = error.ErrorCode();
    if (code == TAVRIX_KEYVIOL)
      Lost(dlKeyViolation, error.Context().ErrorIndexName, 0);
    else if (code == TAVRIX_MINVALERR || code == TAVRIX_MAXVALERR || code == TAVRIX_REQDERR)
      Lost(dlValidityCheckFail, error.Context().ErrorFieldName, 0);
    else
      Lost(dlUnknown, "", 0);
  } catch (const std::exception&) {
    Lost(dlUnknown, "", 0);
  }
}

}  // namespace tavrix
