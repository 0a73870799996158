// TDataCursor::OptimizeTable: the table written again through a work table, record by record
// in the order of one index, so that its data file holds no free slots and its records lie in
// index order; then the work table takes the table's place.
//
// Taking the place goes through renames only, and the data file of a table is always moved
// out first and in last (TDataTable::RenameFiles), so the table's name carries either the old
// table whole or the new one whole, or no table while the old one lies whole under backup
// names. Without backups the old files go to backup names of a free work name and are deleted
// only once the new table is in place.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/cursor/index/index_tree.h"
#include "engine/cursor/maintenance/cursor_optimize.h"
#include "engine/cursor/maintenance/cursor_work_table.h"
#include "engine/cursor/maintenance/transfer_support.h"
#include "engine/lib/field_types.h"
#include "engine/lib/path_utils.h"

namespace tavrix {

namespace {

TTableSwapHook* swap_hook = nullptr;
bool leaf_hints = true;
bool bulk_indexes = true;
bool chain_copies = true;

void ReachedStep(TTableSwapStep step) {
  if (swap_hook != nullptr) swap_hook(step);
}

// The table's backup files `backup_name`.dbk/.ibk/.bbk renamed back to `table_name`'s own
// extensions, the data file last.
void ReturnFromBackup(TDataDirectory& directory, const std::string& backup_name, const std::string& table_name) {
  TDataEngine& engine = directory.Engine();
  const std::string from = directory.GetPath() + RemoveFileExtension(backup_name, engine.TableDataExtension);
  const std::string to = directory.GetPath() + RemoveFileExtension(table_name, engine.TableDataExtension);
  for (const auto& [backup, own] : {std::pair{&engine.TableIndexBackupExtension, &engine.TableIndexExtension},
                                    std::pair{&engine.TableBlobBackupExtension, &engine.TableBlobExtension},
                                    std::pair{&engine.TableDataBackupExtension, &engine.TableDataExtension}}) {
    if (!engine.FileExists(from + *backup, directory.IsInMemory())) continue;
    engine.RenameFile(from + *backup, directory.IsInMemory(), to + *own);
  }
}

void DeleteBackupFiles(TDataDirectory& directory, const std::string& backup_name) {
  TDataEngine& engine = directory.Engine();
  const std::string base = directory.GetPath() + RemoveFileExtension(backup_name, engine.TableDataExtension);
  for (const std::string* extension :
       {&engine.TableDataBackupExtension, &engine.TableIndexBackupExtension, &engine.TableBlobBackupExtension}) {
    if (engine.FileExists(base + *extension, directory.IsInMemory())) engine.DeleteFile(base + *extension, directory.IsInMemory());
  }
}

}  // namespace

void SetTableSwapHook(TTableSwapHook* hook) { swap_hook = hook; }

bool SetOptimizeLeafHints(bool on) { return std::exchange(leaf_hints, on); }

bool SetOptimizeChainCopies(bool on) { return std::exchange(chain_copies, on); }

bool SetOptimizeBulkIndexes(bool on) { return std::exchange(bulk_indexes, on); }

bool OptimizeBulkIndexes() { return bulk_indexes; }

TRecordCopier::TRecordCopier(TDataCursor& source, const std::vector<int32_t>& fields, TDataCursor& target,
                             bool copy_chains)
    : source_(source),
      target_(target),
      copy_chains_(copy_chains),
      locale_id_(target.GetLocaleID()),
      value_(size_t(std::max(source.GetRecordSize(), target.GetRecordSize())) + 16) {
  // The Bytes step that the next field may lengthen: the last one, when only its fields' own
  // steps came after it.
  constexpr size_t kNoRun = SIZE_MAX;
  size_t run = kNoRun;
  for (size_t i = 0; i < fields.size(); ++i) {
    TStep step;
    step.SourceField = fields[i];
    step.TargetField = int32_t(i + 1);
    const TFieldDefinition& stored = source.GetFieldDef(step.SourceField);
    const TFieldDefinition& def = target.GetFieldDef(step.TargetField);
    step.From = stored.Offset();
    step.To = def.Offset();
    step.Def = &def;
    // A computed target field is evaluated again after each stored write: each field as it goes.
    const bool same = stored.Type() == def.Type() && stored.StorageSize() == def.StorageSize() &&
                      stored.Number() >= 0 && def.Number() >= 0 && !def.Computed() && !target.HasComputedFields();
    if (!same || def.Type() == FLD_BLOB) {
      step.Kind = same ? TStepKind::Blob : TStepKind::General;
      run = kNoRun;
    } else {
      const auto size = uint16_t(def.StorageSize());
      if (run != kNoRun && steps_[run].From + steps_[run].Length == step.From &&
          steps_[run].To + steps_[run].Length == step.To) {
        steps_[run].Length = uint16_t(steps_[run].Length + 1 + size);
      } else {
        run = steps_.size();
        steps_.push_back(TStep{TStepKind::Bytes, step.From, step.To, uint16_t(1 + size)});
      }
      step.Kind = def.Type() == FLD_STRING || def.Type() == FLD_BOOLEAN ? TStepKind::Stored : TStepKind::Plain;
      step.Length = size;
    }
    steps_.push_back(step);
  }
}

void TRecordCopier::CopyGeneral(const TStep& step, std::span<const uint8_t> from, std::span<uint8_t> to) {
  bool is_null = false;
  // A target field longer than the source's reads zeros past the source's bytes: SetFieldData
  // reads no more than the target's storage size (the byte after it is cleared too).
  std::fill_n(value_.begin(), std::min(value_.size(), size_t(step.Def->StorageSize()) + 1), uint8_t(0));
  source_.GetFieldData(step.SourceField, from, is_null, value_.data());
  if (is_null) {
    target_.SetFieldData(step.TargetField, to, true, false, nullptr);
  } else if (source_.GetFieldDef(step.SourceField).Type() != FLD_BLOB) {
    target_.SetFieldData(step.TargetField, to, false, false, value_.data());
  } else {
    CopyBlob(step, from, to);
  }
}

void TRecordCopier::CopyBlob(const TStep& step, std::span<const uint8_t> from, std::span<uint8_t> to) {
  if (copy_chains_ && target_.CopyStoredBlob(source_, step.SourceField, from, step.TargetField, to)) return;
  // An open BLOB belongs to the record it was opened on: a copy of the source's, kept until freed.
  if (!scratch_set_) {
    scratch_.assign(from.begin(), from.end());
    scratch_set_ = true;
  }
  target_.WriteBlobContent(step.TargetField, to, false, source_.ReadBlobContent(step.SourceField, scratch_, false));
}

void TRecordCopier::Copy(std::span<const uint8_t> from, std::span<uint8_t> to) {
  scratch_set_ = false;
  try {
    for (const TStep& step : steps_) {
      switch (step.Kind) {
        case TStepKind::Bytes:
          std::memcpy(to.data() + step.To, from.data() + step.From, step.Length);
          break;
        case TStepKind::Plain:
          // A value's has-value byte is 1; a NULL holds zeros.
          if (from[step.From] == 0)
            std::memset(to.data() + step.To, 0, size_t(step.Length) + 1);
          else
            to[step.To] = 1;
          break;
        case TStepKind::Stored:
          TDataCursor::StoreFieldValue(*step.Def, to, from[step.From] == 0,
                                       from[step.From] == 0 ? nullptr : from.data() + step.From + 1, locale_id_);
          break;
        case TStepKind::Blob:
          if (from[step.From] == 0)
            TDataCursor::StoreFieldValue(*step.Def, to, true, nullptr, locale_id_);
          else
            CopyBlob(step, from, to);
          break;
        case TStepKind::General:
          CopyGeneral(step, from, to);
          break;
      }
    }
  } catch (...) {
    source_.FreeAllBlobs(true);
    throw;
  }
  source_.FreeAllBlobs(true);
  TDataCursor::SetRecordID(to, TDataCursor::GetRecordID(from));
  TDataCursor::SetRecordHash(to, TDataCursor::GetRecordHash(from));
}

uint32_t TDataCursor::OptimizeTable(std::string_view index_name, bool no_backup) {
  CommitPendingTransaction();
  CheckTableClosed();
  CheckExclusive();
  CheckWritable();
  Open();
  std::unique_ptr<TDataCursor> work;
  uint32_t written = 0;
  TPercentProgress progress(*this);
  std::string work_name;
  try {
    SetIndexName(index_name);
    TTableStructure structure = WorkTableStructure(*this);
    work = CreateWorkTable(*this, directory_, structure);
    work_name = work->GetTableName();

    std::vector<int32_t> fields(GetFieldCount());
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = int32_t(i + 1);
    std::vector<uint8_t> record(work->GetRecordSize());
    std::vector<uint8_t> source(GetRecordSize());
    const uint32_t total = GetTableRecordCount();
    SetToBegin();
    // Nothing but these appends touches the work table until it is closed: its indexes are
    // built from their sorted keys once every record is in, and need no more cache than the
    // settings give. Its data and BLOB files only grow at their ends and are never read back
    // meanwhile: the settings' room holds what the next write-back writes in one piece.
    if (bulk_indexes) {
      work->DeferIndexKeys();
      for (TBufferedFile* file : {static_cast<TBufferedFile*>(&work->Table()->IndexFile()),
                                  static_cast<TBufferedFile*>(&work->Table()->DataFile()),
                                  static_cast<TBufferedFile*>(&work->Table()->BlobFile())}) {
        file->SetMinBufferCount(0);
        file->TrimBufferList();
      }
    }
    work->IndexTree().SetLeafHints(leaf_hints);
    TRecordCopier copier(*this, fields, *work, chain_copies);
    while (GetNextRecord(source) == 0) {
      work->InitNewRecord(record);
      copier.Copy(source, record);
      // Deferred keys are in no index yet: the build finds a unique key met twice.
      work->AppendRecord(record, false, false, true, bulk_indexes, false);
      work->FreeRecordBlobs(record);
      work->DropCopiedBlobs();
      ++written;
      progress.Report(written, total);
    }
    work->IndexTree().SetLeafHints(false);
    work->BuildDeferredIndexes();
    CarryTableCounters(*this, *work);
    work->FlushOSBuffers();
    work->Close();
    work.reset();
    // Close clears the callbacks; the last report still belongs to this operation.
    const THook<TCursorProgressRoutine> report = progress_;
    Close();
    progress_ = report;
  } catch (...) {
    work.reset();
    Close();
    if (!work_name.empty()) DiscardTableFiles(directory_, work_name);
    throw;
  }
  ReachedStep(TTableSwapStep::WorkTableWritten);

  // The old files step aside under backup names, the work table moves in, and only then are
  // the old files deleted when no backup is wanted.
  // A passing name is held by its claimed index file until the backups under it are gone: a
  // backup rename deletes older backups of its name.
  bool aside_claimed = false;
  const std::string aside = no_backup ? FreeWorkTableName(directory_, &aside_claimed, true) : table_name_;
  const auto release_aside = [&] {
    if (aside_claimed) Engine().DeleteFile(directory_.GetPath() + aside + Engine().TableIndexExtension, false);
  };
  try {
    directory_.RenameTableFiles(table_name_, directory_, true, aside);
  } catch (...) {
    DiscardTableFiles(directory_, work_name);
    release_aside();
    throw;
  }
  ReachedStep(TTableSwapStep::SourceSetAside);
  try {
    TDataCursor moving(directory_);
    moving.SetTableName(work_name);
    moving.MoveTableFiles(directory_, table_name_);
  } catch (...) {
    try {
      ReturnFromBackup(directory_, aside, table_name_);
      DiscardTableFiles(directory_, work_name);
    } catch (...) {
    }
    release_aside();
    throw;
  }
  ReachedStep(TTableSwapStep::WorkTableInPlace);
  if (no_backup) {
    DeleteBackupFiles(directory_, aside);
    release_aside();
  }
  progress.Finish();
  return written;
}

}  // namespace tavrix
