// TTavrixDataSet: delimited text import and export, table streams, the update object and the
// provider answers.
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/engine_messages.h"
#include "engine/cursor/data_cursor.h"
#include "engine/dataset/cursor_dataset.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

constexpr int kMaxTransferFields = 1024;

// Runs `work` as one transaction over the cursor's table unless the caller's transaction runs
// (or the database cannot be written): a failure then rolls back what the work appended.
void AllOrNothing(TDataCursor& cursor, const std::function<void()>& work) {
  TDataDirectory& directory = cursor.Directory();
  if (directory.TransactionActive() || directory.ReadOnly() || cursor.ReadOnly) {
    work();
    return;
  }
  directory.StartTransaction(false, {cursor.GetTableName()});
  try {
    work();
  } catch (...) {
    try {
      directory.Rollback();
    } catch (...) {
      // The work's own error is the one to report.
    }
    throw;
  }
  directory.Commit(false, true);
}

// The fields of a transfer in column order: all of them without a list; none for an import
// whose file names them. Export insists on every listed name (9985) before a file is made.
std::vector<TFieldDefinition> TransferFields(const TDataCursor& cursor, const TTextTransferOptions& options,
                                             bool exporting) {
  std::vector<TFieldDefinition> fields;
  if (options.Headers && !exporting) return fields;
  if (options.Fields == nullptr) {
    const auto all = cursor.FieldDefinitions();
    return {all.begin(), all.end()};
  }
  if (options.Fields->Count() > kMaxTransferFields) DatabaseError("Too many fields to transfer (at most 1024)");
  for (int i = 0; i < options.Fields->Count(); ++i) {
    const std::string& name = (*options.Fields)[i];
    if (exporting) {
      fields.push_back(cursor.FieldByName(name));
    } else {
      const TFieldDefinition* field = cursor.FindFieldDef(name);
      fields.push_back(field != nullptr ? *field : TFieldDefinition());
    }
  }
  return fields;
}

TDelimitedTextParams TextParams(const TDataCursor& cursor, const std::string& file_name,
                                const TTextTransferOptions& options, bool exporting) {
  TDelimitedTextParams params;
  params.FileName = file_name;
  params.Delimiter = options.Delimiter;
  params.Fields = TransferFields(cursor, options, exporting);
  params.DateFormat = options.DateFormat.substr(0, 255);
  params.TimeFormat = options.TimeFormat.substr(0, 255);
  params.DecimalChar = options.DecSeparator;
  params.FieldNamesLine = options.Headers;
  return params;
}

}  // namespace

void RaiseWithImportLine(const ETavrixEngineError& error) {
  // The error names the line of the file it met (the engine keeps it beside the text).
  TEngineErrorContext context = error.Context();
  if (error.ErrorCode() != TAVRIX_IMPORTERROR || context.ErrorLine <= 0) throw;
  const std::string note = " (line " + std::to_string(context.ErrorLine) + ")";
  // Engine messages are cut to a longest length: the note goes in whole, the value's text
  // gives way.
  TEngineErrorContext frame = context;
  frame.ErrorMessage.clear();
  const size_t used = FormatErrorMessage(error.ErrorCode(), frame).size() + note.size();
  if (used + context.ErrorMessage.size() > kMaxErrorMessageLength)
    context.ErrorMessage.resize(used < kMaxErrorMessageLength ? kMaxErrorMessageLength - used : 0);
  context.ErrorMessage += note;
  RaiseEngineError(error.ErrorCode(), context);
}

uint32_t TTavrixDataSet::ImportFromFile(TDataCursor& cursor, const std::string& file_name,
                                        const TTextTransferOptions& options) {
  if (Active()) CheckBrowseMode();
  const TDelimitedTextParams params = TextParams(cursor, file_name, options, false);
  uint32_t count = 0;
  try {
    TCursorEvents events(*this, cursor);
    events.Progress(OnImportProgress);
    AllOrNothing(cursor, [&] { count = cursor.ImportTable(params); });
  } catch (const ETavrixEngineError& error) {
    ReturnToCursor(true);
    RaiseWithImportLine(error);
  } catch (...) {
    ReturnToCursor(true);
    throw;
  }
  ReturnToCursor(true);
  return count;
}

uint32_t TTavrixDataSet::ExportToFile(TDataCursor& cursor, const std::string& file_name,
                                      const TTextTransferOptions& options) {
  if (Active()) CheckBrowseMode();
  const TDelimitedTextParams params = TextParams(cursor, file_name, options, true);
  uint32_t count = 0;
  try {
    TCursorEvents events(*this, cursor);
    events.Progress(OnExportProgress);
    count = cursor.ExportTable(params);
  } catch (...) {
    ReturnToCursor(false);
    throw;
  }
  ReturnToCursor(false);
  return count;
}

void TTavrixDataSet::LoadCursorFromStream(TDataCursor& cursor, TStream& stream, uint8_t mode) {
  if (Active()) CheckBrowseMode();
  try {
    TCursorEvents events(*this, cursor);
    events.Progress(OnLoadFromStreamProgress);
    std::vector<uint8_t> block(static_cast<size_t>(stream.Size()));
    stream.SetPosition(0);
    stream.ReadBuffer(block.data(), block.size());
    AllOrNothing(cursor, [&] { cursor.LoadFromStream(block, mode); });
  } catch (...) {
    ReturnToCursor(true);
    throw;
  }
  ReturnToCursor(true);
}

void TTavrixDataSet::SaveCursorToStream(TDataCursor& cursor, TStream& stream, uint8_t mode) {
  if (Active()) CheckBrowseMode();
  try {
    TCursorEvents events(*this, cursor);
    events.Progress(OnSaveToStreamProgress);
    const std::vector<uint8_t> block = cursor.SaveToStream(mode);
    stream.SetSize(0);
    stream.SetPosition(0);
    stream.WriteBuffer(block.data(), block.size());
  } catch (...) {
    ReturnToCursor(false);
    throw;
  }
  ReturnToCursor(false);
}

void TTavrixDataSet::ReturnToCursor(bool resync) {
  if (!Active()) return;
  try {
    CursorPosChanged();
    UpdateCursorPos();
    if (resync) Resync(0);
  } catch (...) {
    // The view is read again at the next move; the transfer's own outcome stands.
  }
}

uint32_t TTavrixDataSet::ImportTable(const std::string& file_name, const TTextTransferOptions& options) {
  CheckActive();
  return ImportFromFile(DataCursor()->RequireLocal("An import"), file_name, options);
}

uint32_t TTavrixDataSet::ExportTable(const std::string& file_name, const TTextTransferOptions& options) {
  CheckActive();
  return ExportToFile(DataCursor()->RequireLocal("An export"), file_name, options);
}

void TTavrixDataSet::LoadFromStream(TStream& stream) {
  CheckActive();
  LoadCursorFromStream(DataCursor()->RequireLocal("Loading a table stream"), stream);
}

void TTavrixDataSet::SaveToStream(TStream& stream) {
  CheckActive();
  SaveCursorToStream(DataCursor()->RequireLocal("Saving a table stream"), stream);
}

// ---- update support ----

void TTavrixDataSet::SetUpdateObject(TTavrixDataSetUpdateObject* object) {
  if (object == update_object_) return;
  if (update_object_ != nullptr && update_object_->GetDataSet() == this) update_object_->SetDataSet(nullptr);
  if (update_object_ != nullptr) RemoveFreeNotification(update_object_);
  update_object_ = object;
  if (object == nullptr) return;
  FreeNotification(object);
  if (TDataSet* other = object->GetDataSet(); other != nullptr && other != this)
    if (auto* served = dynamic_cast<TTavrixDataSet*>(other)) served->SetUpdateObject(nullptr);
  object->SetDataSet(this);
}

void TTavrixDataSet::Notification(TComponent* component, TOperation operation) {
  TTavrixBaseDataSet::Notification(component, operation);
  if (operation == TOperation::opRemove && component == update_object_) update_object_ = nullptr;
}

void TTavrixDataSet::PSReset() {
  if (DataCursor() != nullptr) DataCursor()->Refresh();
}

bool TTavrixDataSet::PSUpdateRecord(TUpdateKind kind, TDataSet& delta) {
  if (!OnUpdateRecord) return false;
  TUpdateAction action = TUpdateAction::uaFail;
  OnUpdateRecord(delta, kind, action);
  return action == TUpdateAction::uaApplied;
}

EUpdateError TTavrixDataSet::PSGetUpdateException(const std::exception& error, const EUpdateError* previous) {
  const int32_t previous_code = previous != nullptr ? previous->ErrorCode() : 0;
  if (const auto* engine = dynamic_cast<const ETavrixEngineError*>(&error))
    return EUpdateError(engine->what(), engine->ErrorCode(), previous_code, std::make_exception_ptr(*engine));
  if (const auto* update = dynamic_cast<const EUpdateError*>(&error)) return *update;
  return EUpdateError(error.what(), 0, previous_code, nullptr);
}

}  // namespace tavrix
