#include "engine/server/table_transfer_requests.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/transfer_transaction.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/server/cursor_requests.h"
#include "engine/server/data_server.h"
#include "engine/server/database_rights.h"
#include "engine/server/server_thread.h"
#include "engine/server/statement_relays.h"
#include "engine/server/statement_requests.h"
#include "engine/server/table_request_helpers.h"
#include "engine/server/table_requests.h"
#include "engine/sql/table_names.h"

namespace tavrix {

namespace {

// Most fields a delimited-text request may list, as the engine's transfers take.
constexpr int32_t kMaxTextFields = 1024;
// Longest file name, date or time format a request may carry.
constexpr int32_t kMaxNameText = 1024;

[[noreturn]] void RefuseFile(const std::string& file_name) {
  TEngineErrorContext context;
  context.ErrorTableName = file_name;
  RaiseEngineError(TAVRIX_OSEACCES, context);
}

class TTransferRequests {
 public:
  explicit TTransferRequests(TServerThread& thread) : thread_(thread), cursors_(thread) {}

  void Handle(uint16_t code) {
    const TRecordsCursor found = ReadRecordsCursor(thread_);
    TDataCursor& cursor = found.Cursor;
    if (!cursor.IsOpen()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    // A statement's result is copied as a table by its statement's own request.
    if (code == 550 && found.StatementResult) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    result_ = found.StatementResult;
    switch (code) {
      case 550: CopyTable(cursor); break;
      case 560: case 570: TextTransfer(cursor, found.Files, code == 570); break;
      case 580: LoadFromStream(cursor); break;
      case 590: SaveToStream(cursor); return;
      default: RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    }
    thread_.BeginOkReply();
    cursors_.WriteCursorState(cursor);
    thread_.EncodeReply();
  }

 private:
  TRemoteMessage& Request() { return thread_.Request(); }
  bool ReadFlag() { return Request().ReadByte() != 0; }
  void CheckRight(TDataCursor& cursor, int32_t right) {
    CheckDirectoryRight(cursor.Directory(), right, thread_.GetUserName());
  }

  // 550: the destination database's create right is the engine's to check, through the session.
  void CopyTable(TDataCursor& cursor) {
    CheckRight(cursor, drCreate);
    const std::string table = Request().ReadText();
    CheckClientTableName(table);
    const std::string database = Request().ReadText();
    const bool indexes = ReadFlag();
    const bool progress = ReadFlag();
    TCursorRelays relays(thread_, cursor, progress, false, false);
    cursor.CopyTable(database, table, indexes);
  }

  // The records a result's import or load adds, as one transaction of the result's database
  // (the client cannot name a result's table); a table's client runs its own.
  void AddRecords(TDataCursor& cursor, const std::function<void()>& work) {
    if (result_) {
      RunAsOneTransaction(cursor.Directory(), cursor.GetTableName(), cursor.ReadOnly, work);
    } else {
      work();
    }
  }

  // 560 import, 570 export: the file is the server's, in the database or transfer folder.
  void TextTransfer(TDataCursor& cursor, TDataDirectory& files, bool exporting) {
    if (!exporting) CheckRight(cursor, drInsert);
    cursors_.Synchronise(cursor);
    TDelimitedTextParams params;
    const std::string file_name = Request().ReadText(kMaxNameText);
    params.Delimiter = static_cast<char>(Request().ReadByte());
    const int32_t count = static_cast<uint16_t>(Request().ReadInt16());
    // Counted against what the request carries before anything is set aside for the fields.
    if (count > kMaxTextFields || int64_t(count) * int64_t(kFieldDefinitionSize) > Request().Total())
      RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    params.Fields.resize(size_t(count));
    for (TFieldDefinition& field : params.Fields)
      if (Request().ReadItem(field.Bytes.data(), int32_t(field.Bytes.size())) != int32_t(field.Bytes.size()))
        RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    params.DateFormat = Request().ReadText(kMaxNameText);
    params.TimeFormat = Request().ReadText(kMaxNameText);
    params.DecimalChar = static_cast<char>(Request().ReadByte());
    params.FieldNamesLine = ReadFlag();
    const bool progress = ReadFlag();
    params.FileName = ClientTransferFile(files, file_name, exporting);
    TCursorRelays relays(thread_, cursor, progress, false, false);
    if (exporting)
      cursor.ExportTable(params);
    else
      AddRecords(cursor, [&] { cursor.ImportTable(params); });
  }

  // 580: the stream comes in the request, its size checked against the request first.
  void LoadFromStream(TDataCursor& cursor) {
    CheckRight(cursor, drInsert);
    cursors_.Synchronise(cursor);
    const int32_t size = Request().ReadInt32();
    if (size < 0 || size > Request().Total()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    std::vector<uint8_t> stream(size_t(size), 0);
    if (Request().ReadItem(stream.data(), size) != size) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    const bool versioned = thread_.ClientVersion() >= kStreamModeVersion;
    const uint8_t mode = versioned ? Request().ReadByte() : 0;
    const bool progress = ReadFlag();
    const bool record_errors = versioned && ReadFlag() && mode == 2;
    // Mode 2 also changes and deletes the records its slots name.
    if (mode == 2) {
      CheckRight(cursor, drUpdate);
      CheckRight(cursor, drDelete);
    }
    TCursorRelays relays(thread_, cursor, progress, false, false, false, record_errors);
    AddRecords(cursor, [&] { cursor.LoadFromStream(stream, mode); });
  }

  // 590: the stream goes back in the reply, before the state.
  void SaveToStream(TDataCursor& cursor) {
    cursors_.Synchronise(cursor);
    const uint8_t mode = thread_.ClientVersion() >= kStreamModeVersion ? Request().ReadByte() : 0;
    const bool progress = ReadFlag();
    std::vector<uint8_t> stream;
    {
      TCursorRelays relays(thread_, cursor, progress, false, false);
      stream = cursor.SaveToStream(mode);
    }
    // A reply the client could not take is not sent.
    if (stream.size() > size_t(std::max(thread_.Server().MaxMessageSize() - 4096, 0))) {
      TEngineErrorContext context;
      context.ErrorMessage = "The table stream is too large for one message";
      RaiseEngineError(TAVRIX_SAVESTREAMERROR, context);
    }
    thread_.BeginOkReply();
    thread_.Reply().WriteInt32(static_cast<int32_t>(stream.size()));
    thread_.Reply().WriteItem(stream.data(), static_cast<int32_t>(stream.size()));
    cursors_.WriteCursorState(cursor);
    thread_.EncodeReply();
  }

  TServerThread& thread_;
  TCursorRequests cursors_;
  bool result_ = false;
};

}  // namespace

std::string ClientTransferFile(const TDataDirectory& database, const std::string& file_name, bool written) {
  // A name the file system would cut short is not the name that was checked.
  if (file_name.find('\0') != std::string::npos) RefuseFile(file_name.substr(0, file_name.find('\0')));
  const std::string path = TransferFilePath(database, file_name);
  if (path.empty() || (written && IsDatabaseFileName(database.Engine(), path))) RefuseFile(file_name);
  return path;
}

bool DispatchTableTransferRequest(TServerThread& thread, uint16_t code) {
  if (code != 550 && code != 560 && code != 570 && code != 580 && code != 590) return false;
  RunGuardedRequest(thread, [&] { TTransferRequests(thread).Handle(code); });
  return true;
}

}  // namespace tavrix
