// TTavrixDataSet: delimited text import and export, table streams, the update object and the
// provider answers.
#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/engine_messages.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/transfer_transaction.h"
#include "engine/dataset/cursor_dataset.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// Moves whole tables between the dataset's cursor and text files or streams, for local and server
// cursors alike, and links the dataset with its update object and provider callbacks. Each
// transfer checks browse mode when the dataset is active, attaches a progress event for the length
// of the work, and calls ReturnToCursor on success and on failure. Imports and loads run through
// AllOrNothing and ask for a resync, since they can change records; exports and saves do neither.
constexpr int kMaxTransferFields = 1024;

void AllOrNothing(TDataCursor& cursor, const std::function<void()>& work) {
  RunAsOneTransaction(cursor.Directory(), cursor.GetTableName(), cursor.ReadOnly, work);
}

// On a server table, the client's transaction over it; without a directory (a statement's
// result, which the server keeps) the server runs the transfer as one transaction itself.
void AllOrNothing(TDataDirectory* directory, const std::string& table, bool read_only,
                  const std::function<void()>& work) {
  // The caller's work runs directly here, with no client transaction around it.
  if (directory == nullptr) {
    work();
    return;
  }
  RunAsOneTransaction(*directory, table, read_only, work);
}

// Reads from the start whatever the stream's current position is, and holds the full content in
// memory at once.
std::vector<uint8_t> WholeStream(TStream& stream) {
  std::vector<uint8_t> block(static_cast<size_t>(stream.Size()));
  stream.SetPosition(0);
  stream.ReadBuffer(block.data(), block.size());
  return block;
}

void ReplaceStream(TStream& stream, const std::vector<uint8_t>& block) {
  // Truncating first leaves no tail of longer old content: a 500-byte stream given a 200-byte
  // block ends up with 200 bytes.
  stream.SetSize(0);
  stream.SetPosition(0);
  stream.WriteBuffer(block.data(), block.size());
}

// A server cursor's fields, looked up by name as a local cursor's are.
class TServerFields {
 public:
  // Only a reference is kept, so the cursor must outlive this object. The method names match those
  // TransferFields calls on a local cursor, which lets one template serve both.
  explicit TServerFields(const TRemoteCursor& cursor) : cursor_(cursor) {}
  std::span<const TFieldDefinition> FieldDefinitions() const { return cursor_.FieldDefinitions(); }
  const TFieldDefinition* FindFieldDef(std::string_view name) const {
    for (const TFieldDefinition& field : cursor_.FieldDefinitions())
      if (CompareShortTextNoCase(field.Name(), name) == 0) return &field;
    return nullptr;
  }
  const TFieldDefinition& FieldByName(std::string_view name) const {
    // Unlike FindFieldDef, which returns null for an unknown name, this raises an error that
    // carries the name.
    if (const TFieldDefinition* field = FindFieldDef(name)) return *field;
    TEngineErrorContext context;
    context.ErrorMessage = std::string(name);
    RaiseEngineError(TAVRIX_OUTOFRANGE, context);
  }

 private:
  const TRemoteCursor& cursor_;
};

// The dataset's progress event on a server cursor while it lives.
class TServerProgress {
 public:
  TServerProgress(TTavrixDataSet& dataset, TRemoteCursor& cursor, const TProgressEvent& event) : cursor_(cursor) {
    // The event is captured by reference and must live as long as this object; the callers pass
    // members of the dataset. Without a handler no callback is installed.
    if (event) cursor.SetProgressCallback([&dataset, &event](int32_t percent) { event(dataset, percent); });
  }
  // Clears the callback on every way out, so the cursor never calls into a finished transfer.
  ~TServerProgress() { cursor_.SetProgressCallback(nullptr); }
  // Copying is barred because a copy's destructor would clear the callback while the original is
  // still in use.
  TServerProgress(const TServerProgress&) = delete;
  TServerProgress& operator=(const TServerProgress&) = delete;

 private:
  TRemoteCursor& cursor_;
};

// The fields of a transfer in column order: all of them without a list; none for an import
// whose file names them. Export insists on every listed name (9985) before a file is made.
template <class TCursor>
std::vector<TFieldDefinition> TransferFields(const TCursor& cursor, const TTextTransferOptions& options,
                                             bool exporting) {
  std::vector<TFieldDefinition> fields;
  if (options.Headers && !exporting) return fields;
  if (options.Fields == nullptr) {
    const auto all = cursor.FieldDefinitions();
    return {all.begin(), all.end()};
  }
  // The limit applies to an explicit list only: 1024 names pass and 1025 raise.
  if (options.Fields->Count() > kMaxTransferFields) DatabaseError("Too many fields to transfer (at most 1024)");
  for (int i = 0; i < options.Fields->Count(); ++i) {
    const std::string& name = (*options.Fields)[i];
    if (exporting) {
      fields.push_back(cursor.FieldByName(name));
    } else {
      const TFieldDefinition* field = cursor.FindFieldDef(name);
      // An unknown name on import leaves an empty definition in its place, so later columns keep
      // their positions. For a list A, B, C with B unknown, the result still has three entries and
      // C stays third.
      fields.push_back(field != nullptr ? *field : TFieldDefinition());
    }
  }
  return fields;
}

template <class TCursor>
TDelimitedTextParams TextParams(const TCursor& cursor, const std::string& file_name,
                                const TTextTransferOptions& options, bool exporting) {
  TDelimitedTextParams params;
  params.FileName = file_name;
  params.Delimiter = options.Delimiter;
  params.Fields = TransferFields(cursor, options, exporting);
  // Each format is cut to at most 255 characters; a shorter one is kept whole.
  params.DateFormat = options.DateFormat.substr(0, 255);
  params.TimeFormat = options.TimeFormat.substr(0, 255);
  params.DecimalChar = options.DecSeparator;
  params.FieldNamesLine = options.Headers;
  return params;
}

}  // namespace

// Must be called from inside a catch handler, because the bare throw rethrows the exception being
// handled. Other errors, and import errors without a positive line number, pass through unchanged.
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
  // The parameters are resolved before any work begins, so a field list that raises does so before
  // the cursor has been used for the transfer.
  const TDelimitedTextParams params = TextParams(cursor, file_name, options, false);
  uint32_t count = 0;
  RunImport([&] {
    // The events object lives inside the work, so it is gone before RunImport returns the dataset
    // to its cursor.
    TCursorEvents events(*this, cursor);
    events.Progress(OnImportProgress);
    AllOrNothing(cursor, [&] { count = cursor.ImportTable(params); });
  });
  return count;
}

// Returns the dataset to its cursor before the error leaves. ReturnToCursor swallows its own
// exceptions, so the import's error is the one the caller gets, with the line added where there is
// one.
void TTavrixDataSet::RunImport(const std::function<void()>& work) {
  try {
    work();
  } catch (const ETavrixEngineError& error) {
    ReturnToCursor(true);
    RaiseWithImportLine(error);
  } catch (...) {
    ReturnToCursor(true);
    throw;
  }
  ReturnToCursor(true);
}

uint32_t TTavrixDataSet::ExportToFile(TDataCursor& cursor, const std::string& file_name,
                                      const TTextTransferOptions& options) {
  if (Active()) CheckBrowseMode();
  // Field names are checked here, ahead of the export call, so an unknown one raises before any
  // output is written.
  const TDelimitedTextParams params = TextParams(cursor, file_name, options, true);
  uint32_t count = 0;
  try {
    TCursorEvents events(*this, cursor);
    events.Progress(OnExportProgress);
    count = cursor.ExportTable(params);
  } catch (...) {
    // An export changes no records, so the position is restored without refilling the buffers.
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
    // The stream is read in full before the transaction starts, so a failing read never reaches
    // the table.
    const std::vector<uint8_t> block = WholeStream(stream);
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
    // The block is complete before ReplaceStream truncates the target, so a failing save leaves
    // the stream's old content in place.
    const std::vector<uint8_t> block = cursor.SaveToStream(mode);
    ReplaceStream(stream, block);
  } catch (...) {
    ReturnToCursor(false);
    throw;
  }
  ReturnToCursor(false);
}

uint32_t TTavrixDataSet::ImportOnServer(const TServerTable& table, const std::string& file_name,
                                        const TTextTransferOptions& options) {
  TRemoteCursor& cursor = table.Cursor;
  if (Active()) CheckBrowseMode();
  // The temporary TServerFields lasts only for this statement, which is enough because the
  // definitions are copied into the parameters.
  const TDelimitedTextParams params = TextParams(TServerFields(cursor), file_name, options, false);
  // Has to be read before the import, as the result is the growth of the table's record count: 100
  // before and 130 after give 30. A lower count afterwards gives 0 instead of wrapping to a huge
  // unsigned number.
  const int32_t before = cursor.State().TableRecordCount;
  RunImport([&] {
    TServerProgress progress(*this, cursor, OnImportProgress);
    AllOrNothing(table.Directory, table.Table, table.ReadOnly, [&] { cursor.ImportTable(params); });
  });
  return uint32_t(std::max(0, cursor.State().TableRecordCount - before));
}

uint32_t TTavrixDataSet::ExportOnServer(const TServerTable& table, const std::string& file_name,
                                        const TTextTransferOptions& options) {
  TRemoteCursor& cursor = table.Cursor;
  if (Active()) CheckBrowseMode();
  const TDelimitedTextParams params = TextParams(TServerFields(cursor), file_name, options, true);
  try {
    TServerProgress progress(*this, cursor, OnExportProgress);
    cursor.ExportTable(params);
  } catch (...) {
    ReturnToCursor(false);
    throw;
  }
  ReturnToCursor(false);
  // The count comes from the cursor's state after the export, not from the export call; a negative
  // value is returned as 0.
  return uint32_t(std::max(0, cursor.State().RecordCount));
}

void TTavrixDataSet::LoadServerStream(const TServerTable& table, TStream& stream) {
  TRemoteCursor& cursor = table.Cursor;
  if (Active()) CheckBrowseMode();
  try {
    TServerProgress progress(*this, cursor, OnLoadFromStreamProgress);
    const std::vector<uint8_t> block = WholeStream(stream);
    // The table is loaded with mode 0, matching the mode SaveServerStream writes with.
    AllOrNothing(table.Directory, table.Table, table.ReadOnly, [&] { cursor.LoadFromStream(block, 0); });
  } catch (...) {
    ReturnToCursor(true);
    throw;
  }
  ReturnToCursor(true);
}

void TTavrixDataSet::SaveServerStream(const TServerTable& table, TStream& stream) {
  TRemoteCursor& cursor = table.Cursor;
  if (Active()) CheckBrowseMode();
  try {
    TServerProgress progress(*this, cursor, OnSaveToStreamProgress);
    // As in the local save, the target stream is not touched until the cursor has delivered the
    // whole block.
    const std::vector<uint8_t> block = cursor.SaveToStream(0);
    ReplaceStream(stream, block);
  } catch (...) {
    ReturnToCursor(false);
    throw;
  }
  ReturnToCursor(false);
}

void TTavrixDataSet::ReturnToCursor(bool resync) {
  if (!Active()) return;
  try {
    // The transfer may have moved the cursor, so the known position is discarded first;
    // UpdateCursorPos then places the cursor for the active record again.
    CursorPosChanged();
    UpdateCursorPos();
    if (resync) Resync(0);
  } catch (...) {
    // The view is read again at the next move; the transfer's own outcome stands.
  }
}

uint32_t TTavrixDataSet::ImportTable(const std::string& file_name, const TTextTransferOptions& options) {
  // Comes first because DataCursor() is dereferenced below without a null test.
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
  // An update object and its dataset point at each other, and one object serves one dataset.
  // Setting the same object again changes nothing, and null only detaches the current one.
  if (object == update_object_) return;
  // The old object's link is cleared only if it still points here, so a link to another dataset is
  // left alone.
  if (update_object_ != nullptr && update_object_->GetDataSet() == this) update_object_->SetDataSet(nullptr);
  if (update_object_ != nullptr) RemoveFreeNotification(update_object_);
  update_object_ = object;
  if (object == nullptr) return;
  FreeNotification(object);
  // A dataset that already uses the object gives it up first. That step sets the object's dataset
  // to null, so the final SetDataSet(this) has to come after it.
  if (TDataSet* other = object->GetDataSet(); other != nullptr && other != this)
    if (auto* served = dynamic_cast<TTavrixDataSet*>(other)) served->SetUpdateObject(nullptr);
  object->SetDataSet(this);
}

void TTavrixDataSet::Notification(TComponent* component, TOperation operation) {
  TTavrixBaseDataSet::Notification(component, operation);
  // The pointer is dropped without calling the object, which is being removed.
  if (operation == TOperation::opRemove && component == update_object_) update_object_ = nullptr;
}

void TTavrixDataSet::PSReset() {
  if (DataCursor() != nullptr) DataCursor()->Refresh();
}

bool TTavrixDataSet::PSUpdateRecord(TUpdateKind kind, TDataSet& delta) {
  if (!OnUpdateRecord) return false;
  // Starts as a failure, so a handler that leaves the action alone makes the method return false.
  // Only uaApplied counts as handled.
  TUpdateAction action = TUpdateAction::uaFail;
  OnUpdateRecord(delta, kind, action);
  return action == TUpdateAction::uaApplied;
}

// Wraps an engine error with its code and a copy of the exception, so the original need not stay
// alive. An EUpdateError is returned as it is, without taking over the previous code; anything
// else gets code 0 and no original exception.
EUpdateError TTavrixDataSet::PSGetUpdateException(const std::exception& error, const EUpdateError* previous) {
  const int32_t previous_code = previous != nullptr ? previous->ErrorCode() : 0;
  if (const auto* engine = dynamic_cast<const ETavrixEngineError*>(&error))
    return EUpdateError(engine->what(), engine->ErrorCode(), previous_code, std::make_exception_ptr(*engine));
  if (const auto* update = dynamic_cast<const EUpdateError*>(&error)) return *update;
  return EUpdateError(error.what(), 0, previous_code, nullptr);
}

}  // namespace tavrix
