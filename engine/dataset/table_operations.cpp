// The table component's table operations: create, alter, delete, empty, copy, optimize,
// verify, repair, exists and the data header's values.
#include <algorithm>
#include <memory>

#include "engine/core/data_directory.h"
#include "engine/core/data_file.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/remote_dataset_cursor.h"
#include "engine/cursor/remote_table_operations.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/dataset_events.h"
#include "engine/dataset/table_component.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// A cursor on the held database's directory with the table's name, left closed.
std::unique_ptr<TDataCursor> TableCursor(TTavrixDatabase& database, const std::string& table_name, bool exclusive,
                                         bool read_only) {
  // The engine directory is dereferenced here, so the caller must already hold a TDatabaseUse on
  // the database. The cursor belongs to the caller, who decides whether to open it.
  auto cursor = std::make_unique<TDataCursor>(*database.EngineDirectory());
  cursor->SetTableName(table_name);
  cursor->Exclusive = exclusive;
  cursor->ReadOnly = read_only;
  return cursor;
}

// Opens `cursor`, runs `operation` on it and closes it again, also when the operation fails.
void WithOpenCursor(TDataCursor& cursor, const std::function<void(TDataCursor&)>& operation) {
  // Open stands outside the try, so a failure to open leaves directly without a Close. Once the
  // cursor is open, both ways out of the operation pass through a Close.
  cursor.Open();
  try {
    operation(cursor);
  } catch (...) {
    cursor.Close();
    throw;
  }
  cursor.Close();
}

// Sends the percents the server relays to `event`, when set; whether it is set.
bool ServerProgress(TTavrixDataSet& dataset, TRemoteCursor& server, const TProgressEvent& event) {
  // The result doubles as the flag the callers pass on with their request, telling the server
  // whether to relay progress at all. The lambda keeps references to the dataset and the event, so
  // both must outlive the callback on `server`.
  if (!event) return false;
  server.SetProgressCallback([&dataset, &event](int32_t percent) { event(dataset, percent); });
  return true;
}

// A verify or repair on the server; the steps and log lines it relays go to `steps` and `log`,
// when set.
bool RemoteRepair(TTavrixDataSet& dataset, TRemoteCursor& server, const std::string& table, bool verify_only,
                  bool force_rebuild, const TSteppedProgressEvent& steps, const TLogEvent& log) {
  // Both callbacks are in place before the request goes out, and the same tests are repeated as
  // bool(log) and bool(steps) in the call, so the request matches what is actually being listened
  // for.
  if (steps)
    server.SetStepProgressCallback([&](const std::string& step, int32_t percent) { steps(dataset, step, percent); });
  if (log) server.SetLogCallback([&](const std::string& text) { log(dataset, text); });
  return TRemoteTableOperations(server).RepairTable(table, verify_only, force_rebuild, bool(log), bool(steps));
}

}  // namespace

void TTavrixTable::CreateTable(const TTableCreateOptions& options) {
  // The field definitions are filled in below, so an active dataset is turned away before anything
  // is changed.
  CheckInactive();
  // Definitions the caller has already entered win. The two fallbacks run only when the list is
  // empty, and what they add stays in the list after the call.
  if (TableFieldDefs().Count() == 0) {
    // From the persistent data fields, else from the dataset's own definitions.
    for (int i = 0; i < Fields().Count(); ++i) {
      const TField& field = Fields()[i];
      // Other field kinds, such as calculated or lookup fields, have no column in the table.
      if (field.FieldKind() != TFieldKind::fkData) continue;
      TTavrixFieldDef& def = TableFieldDefs().AddFieldDef();
      def.SetFieldNo(field.FieldNo());
      def.SetName(field.FieldName());
      def.SetDataType(field.DataType());
      // The size must follow the type, because SetDataType resets it to the type's default. A
      // string field of size 50 goes to 20 at SetDataType and back to 50 here.
      def.SetSize(field.Size());
      def.SetRequired(field.Required());
    }
    // Still empty means the dataset has no field of kind fkData, so its general definitions are
    // copied instead.
    if (TableFieldDefs().Count() == 0)
      for (int i = 0; i < FieldDefs().Count(); ++i) TableFieldDefs().AddFieldDef().Assign(FieldDefs()[i]);
  }
  TDatabaseUse use(*this, kUseTableOperation);
  if (table_name_.empty()) Error("Missing table name");
  // Numbers are reassigned as 1, 2, 3 in list order, replacing those copied from the fields. A new
  // table holds no data yet that an old number could refer to.
  for (int i = 0; i < TableFieldDefs().Count(); ++i) TableFieldDefs()[i].SetFieldNo(i + 1);
  // Built before the branch, so a server table and a local one come from the same structure.
  TTableStructure structure = BuildTableStructure(options, TableFieldDefs(), IndexDefs());
  if (OnServer()) {
    auto database = SharedRemoteDatabase(*Database()->EngineDirectory());
    TRemoteCursor closed(*database);
    TRemoteTableOperations(closed).CreateTable(table_name_, structure);
    index_defs_.SetUpdated(false);
    return;
  }
  auto cursor = TableCursor(*Database(), table_name_, true, false);
  cursor->CreateTable(structure);
  // Read back from the engine the next time they are asked for.
  index_defs_.SetUpdated(false);
}

// Changes the table to match TableFieldDefs and IndexDefs. A definition's field number ties it to
// the existing column, and number 0 marks a new field that gets a number here. Local and server
// tables follow the same steps, but the server path reads the current fields through a remote
// cursor.
void TTavrixTable::AlterTable(const TTableCreateOptions& options, bool no_backup) {
  CheckInactive();
  TDatabaseUse use(*this, kUseTableOperation);
  if (table_name_.empty()) Error("Missing table name");
  TTavrixFieldDefs& fields = TableFieldDefs();
  if (OnServer()) {
    auto database = SharedRemoteDatabase(*Database()->EngineDirectory());
    TRemoteCursor server(*database);
    int highest = 0;
    // The open serves only to read the present field numbers. The cursor is closed again before
    // the alter request, which names the table itself.
    server.Open(table_name_, true, false);
    for (const TFieldDefinition& field : server.FieldDefinitions()) highest = std::max<int>(highest, field.Number());
    server.Close();
    // The list may hold numbers above the table's own, so it is scanned as well. With table
    // numbers up to 5 and a list of 1, 2, 0, 0, the new fields become 6 and 7.
    for (int i = 0; i < fields.Count(); ++i) highest = std::max(highest, fields[i].FieldNo());
    for (int i = 0; i < fields.Count(); ++i)
      if (fields[i].FieldNo() == 0) fields[i].SetFieldNo(++highest);
    const TTableStructure structure = BuildTableStructure(options, fields, IndexDefs());
    // Progress and data loss callbacks must be registered before AlterTable, since the server
    // calls back while that request is running.
    const bool progress = ServerProgress(*this, server, OnAlterProgress);
    // The server asks about each loss when the dataset has someone to ask.
    if (OnDataLost)
      server.SetDataLostCallback([&](uint8_t cause, const std::string& context, bool& go_on, bool& stop_asking) {
        OnDataLost(*this, TDataLossCause(cause), context, go_on, stop_asking);
      });
    // The last two arguments tell the server whether it should send progress and whether it should
    // ask about losses. They follow from which events are set.
    TRemoteTableOperations(server).AlterTable(table_name_, structure, no_backup, progress, bool(OnDataLost));
    index_defs_.SetUpdated(false);
    return;
  }
  auto cursor = TableCursor(*Database(), table_name_, true, false);
  // A new field is numbered above the list's numbers and the table's own: a number the list
  // drops still names that field's data, which a new field must not take over.
  int highest = 0;
  // The definitions are read from an open cursor, and WithOpenCursor closes it again before the
  // same cursor object is used for the alter.
  WithOpenCursor(*cursor, [&](TDataCursor& c) {
    for (const TFieldDefinition& field : c.FieldDefinitions()) highest = std::max<int>(highest, field.Number());
  });
  for (int i = 0; i < fields.Count(); ++i) highest = std::max(highest, fields[i].FieldNo());
  for (int i = 0; i < fields.Count(); ++i)
    if (fields[i].FieldNo() == 0) fields[i].SetFieldNo(++highest);
  const TTableStructure structure = BuildTableStructure(options, fields, IndexDefs());
  // `events` is declared after the cursor and so is destroyed before it. It stays in scope until
  // AlterTable has returned.
  TCursorEvents events(*this, *cursor);
  events.Progress(OnAlterProgress);
  events.DataLost(OnDataLost);
  cursor->AlterTable(structure, no_backup);
  index_defs_.SetUpdated(false);
}

bool TTavrixTable::OnServer() {
  TDataDirectory* directory = Database()->EngineDirectory();
  // A null directory counts as local, so callers of this test go on to their local path.
  return directory != nullptr && directory->RemoteOnServer();
}

// Runs `operation` on the server's cursor for this table. An open dataset lends its own cursor,
// which stays open afterwards, and `exclusive` then has no effect. Otherwise a cursor is opened
// for this one call and closed again.
void TTavrixTable::OnServerTable(bool exclusive, const std::function<void(TRemoteCursor&)>& operation) {
  if (DataCursor() != nullptr) {
    auto* remote = dynamic_cast<TRemoteDatasetCursor*>(DataCursor());
    if (remote == nullptr) RaiseNotOnRemoteTable("A table operation");
    operation(remote->Remote());
    return;
  }
  if (table_name_.empty()) Error("Missing table name");
  TRemoteDatasetCursor cursor(*Database()->EngineDirectory(), table_name_, exclusive, read_only_);
  operation(cursor.Remote());
  cursor.Close();
}

// Common frame for operations that need the table closed. Exactly one of the two callbacks runs:
// `operation` with a local exclusive cursor that is not yet opened, or `remote` with a cursor that
// has no table open, which is why the remote callbacks pass the table name themselves.
void TTavrixTable::OnClosedTable(const std::function<void(TDataCursor&)>& operation,
                                 const std::function<void(TRemoteCursor&)>& remote) {
  CheckInactive();
  TDatabaseUse use(*this, kUseTableOperation);
  if (table_name_.empty()) Error("Missing table name");
  if (OnServer()) {
    auto database = SharedRemoteDatabase(*Database()->EngineDirectory());
    TRemoteCursor closed(*database);
    remote(closed);
    return;
  }
  // The cursor is a temporary that lives until this statement ends, so `operation` may use it but
  // must not keep a reference to it.
  operation(*TableCursor(*Database(), table_name_, true, read_only_));
}

// Common frame for transfers that work on an open or a closed table. Server tables go to `remote`,
// an open local table lends its current cursor, and a closed local one gets a shared cursor of its
// own that is closed afterwards.
void TTavrixTable::OnOpenOrOwnCursor(const std::function<void(TDataCursor&)>& operation,
                                     const std::function<void(const TServerTable&)>& remote) {
  TDatabaseUse use(*this, kUseTableOperation);
  if (OnServer()) {
    OnServerTable(false, [&](TRemoteCursor& server) {
      remote(TServerTable{server, Database()->EngineDirectory(), table_name_, read_only_});
    });
    return;
  }
  // The dataset's own cursor is handed over as it stands and is not closed here, because the
  // dataset goes on using it.
  if (DataCursor() != nullptr) {
    operation(LocalCursor("A table transfer"));
    return;
  }
  if (table_name_.empty()) Error("Missing table name");
  WithOpenCursor(*TableCursor(*Database(), table_name_, false, read_only_), operation);
}

// The callbacks return nothing, so the count comes back through a captured local. Just one of them
// runs, and a failure leaves by exception without a count.
uint32_t TTavrixTable::ImportTable(const std::string& file_name, const TTextTransferOptions& options) {
  uint32_t count = 0;
  OnOpenOrOwnCursor([&](TDataCursor& cursor) { count = ImportFromFile(cursor, file_name, options); },
                    [&](const TServerTable& table) { count = ImportOnServer(table, file_name, options); });
  return count;
}

uint32_t TTavrixTable::ExportTable(const std::string& file_name, const TTextTransferOptions& options) {
  uint32_t count = 0;
  OnOpenOrOwnCursor([&](TDataCursor& cursor) { count = ExportToFile(cursor, file_name, options); },
                    [&](const TServerTable& table) { count = ExportOnServer(table, file_name, options); });
  return count;
}

void TTavrixTable::LoadFromStream(TStream& stream) {
  OnOpenOrOwnCursor([&](TDataCursor& cursor) { LoadCursorFromStream(cursor, stream); },
                    [&](const TServerTable& table) { LoadServerStream(table, stream); });
}

void TTavrixTable::SaveToStream(TStream& stream) {
  OnOpenOrOwnCursor([&](TDataCursor& cursor) { SaveCursorToStream(cursor, stream); },
                    [&](const TServerTable& table) { SaveServerStream(table, stream); });
}

void TTavrixTable::DeleteTable() {
  // The local cursor already carries the table name from TableCursor, while the remote request has
  // to be given it.
  OnClosedTable([](TDataCursor& cursor) { cursor.DeleteTable(); },
                [&](TRemoteCursor& server) { TRemoteTableOperations(server).DeleteTable(table_name_); });
}

void TTavrixTable::OptimizeTable(std::string_view index_name, bool no_backup) {
  OnClosedTable([&](TDataCursor& cursor) {
    // Created inside the callback because it needs the cursor, and kept in scope until the
    // optimize is done.
    TCursorEvents events(*this, cursor);
    events.Progress(OnOptimizeProgress);
    cursor.OptimizeTable(index_name, no_backup);
  }, [&](TRemoteCursor& server) {
    const bool progress = ServerProgress(*this, server, OnOptimizeProgress);
    TRemoteTableOperations(server).OptimizeTable(table_name_, std::string(index_name), no_backup, progress);
  });
}

// Verifying is a repair call with its first argument true, locally as well as on the server. The
// result starts as false and is set by whichever callback runs.
bool TTavrixTable::VerifyTable() {
  bool sound = false;
  OnClosedTable([&](TDataCursor& cursor) {
    TCursorEvents events(*this, cursor);
    const bool steps = events.Steps(OnVerifyProgress), log = events.Log(OnVerifyLog);
    // RepairTable below passes false as the first argument and its `force_rebuild` as the last,
    // which is fixed to false here. `steps` and `log` say whether anyone listens.
    sound = cursor.RepairTable(true, false, steps, log, false);
  }, [&](TRemoteCursor& server) {
    sound = RemoteRepair(*this, server, table_name_, true, false, OnVerifyProgress, OnVerifyLog);
  });
  return sound;
}

bool TTavrixTable::RepairTable(bool force_rebuild) {
  bool sound = false;
  OnClosedTable([&](TDataCursor& cursor) {
    TCursorEvents events(*this, cursor);
    const bool steps = events.Steps(OnRepairProgress), log = events.Log(OnRepairLog);
    sound = cursor.RepairTable(false, false, steps, log, force_rebuild);
  }, [&](TRemoteCursor& server) {
    sound = RemoteRepair(*this, server, table_name_, false, force_rebuild, OnRepairProgress, OnRepairLog);
  });
  return sound;
}

void TTavrixTable::CopyTable(std::string_view database, std::string_view table_name) {
  // The views are copied into strings once, and the copies are shared by the lambdas of all the
  // paths below.
  const std::string destination(database), name(table_name);
  // The open table's cursor outlives the copy: its progress callback goes with the copy.
  const auto copy_on_server = [&](TRemoteCursor& server) {
    ServerProgress(*this, server, OnCopyProgress);
    try {
      server.CopyTable(name, destination, true);
    } catch (...) {
      // Cleared on failure too, since the cursor may belong to the open dataset and would
      // otherwise keep a callback made for this copy.
      server.SetProgressCallback(nullptr);
      throw;
    }
    server.SetProgressCallback(nullptr);
  };
  if (Active()) {
    // Comes before the bookmark and the copy, so a dataset in the middle of an edit is not moved
    // away from its record.
    CheckBrowseMode();
    TDatabaseUse use(*this, kUseTableOperation);
    // Taken before the copy moves the cursor. It may be empty or no longer valid afterwards, in
    // which case the view goes to the first record.
    const TBookmark place = GetBookmark();
    if (OnServer()) {
      OnServerTable(false, copy_on_server);
    } else {
      TDataCursor& cursor = LocalCursor("Copying a table");
      TCursorEvents events(*this, cursor);
      events.Progress(OnCopyProgress);
      cursor.CopyTable(destination, name, true);
    }
    // The copy walked the cursor to the end; the view goes back where it was.
    if (!place.empty() && BookmarkValid(place)) {
      GotoBookmark(place);
    } else {
      First();
    }
    return;
  }
  TDatabaseUse use(*this, kUseTableOperation);
  if (table_name_.empty()) Error("Missing table name");
  if (OnServer()) {
    OnServerTable(false, copy_on_server);
    return;
  }
  // A closed table has no view to restore, so this path needs no bookmark. The cursor is opened
  // non-exclusively and closed after the copy.
  WithOpenCursor(*TableCursor(*Database(), table_name_, false, read_only_),
                 [&](TDataCursor& c) {
                   TCursorEvents events(*this, c);
                   events.Progress(OnCopyProgress);
                   c.CopyTable(destination, name, true);
                 });
}

void TTavrixTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    TDatabaseUse use(*this, kUseTableOperation);
    // The call goes through the dataset's cursor, whether local or remote, so no server branch is
    // needed while the table is active.
    DataCursor()->EmptyTable();
    // The buffers still hold records that are now gone. They are dropped before the event, so that
    // listeners do not read them again.
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange);
    return;
  }
  TDatabaseUse use(*this, kUseTableOperation);
  if (table_name_.empty()) Error("Missing table name");
  if (OnServer()) {
    // A closed table is opened exclusively for emptying, here and in the local path below.
    OnServerTable(true, [](TRemoteCursor& server) { TRemoteTableOperations(server).EmptyTable(); });
    return;
  }
  WithOpenCursor(*TableCursor(*Database(), table_name_, true, read_only_), [](TDataCursor& c) { c.EmptyTable(); });
}

bool TTavrixTable::Exists() {
  if (Active()) return true;
  // A missing name means the table does not exist, unlike the other operations, which raise an
  // error for it.
  if (table_name_.empty()) return false;
  TDatabaseUse use(*this, kUseTableOperation);
  TDataDirectory* directory = Database()->EngineDirectory();
  if (directory != nullptr && directory->RemoteOnServer())
    return RemoteTableExists(*SharedRemoteDatabase(*directory), table_name_);
  return directory != nullptr && directory->TableExists(table_name_, false, false);
}

// The header comes from one of three places: the copy kept by an open remote cursor, the open
// local cursor, or a fresh read of the closed table. The returned array is spelled with 512, so
// kTableHeaderSize must stay equal to that.
std::array<uint8_t, 512> TTavrixTable::ReadDataHeader(std::string* password) {
  std::array<uint8_t, kTableHeaderSize> header{};
  std::string found;
  if (DataCursor() != nullptr && DataCursor()->Local() == nullptr) {
    // The header the server sent with the open (the server will not read the header of a
    // table held exclusively); its last autoinc value moves with the records.
    const TRemoteCursor& server = dynamic_cast<TRemoteDatasetCursor&>(*DataCursor()).Remote();
    header = server.Description().DataHeader;
    found = server.Description().Password;
    // Written into the local copy in the header's little-endian form, so GetLastAutoIncValue can
    // read it in the same way for all three sources.
    StoreLE32(header.data() + data_header::kLastAutoInc, uint32_t(server.State().LastAutoInc));
  } else if (DataCursor() != nullptr) {
    LocalCursor("The table header").GetDataHeader(header, found);
  } else {
    TDatabaseUse use(*this, kUseTableOperation);
    if (table_name_.empty()) Error("Missing table name");
    if (OnServer()) {
      auto database = SharedRemoteDatabase(*Database()->EngineDirectory());
      // This cursor is never opened here. The request names the table itself.
      TRemoteCursor closed(*database);
      header = TRemoteTableOperations(closed).GetDataHeader(table_name_, &found);
    } else {
      TableCursor(*Database(), table_name_, false, read_only_)->GetDataHeader(header, found);
    }
  }
  if (password != nullptr) *password = found;
  return header;
}

namespace {

// Reads a little-endian number, starting at its highest byte. The four bytes 00 10 00 00 give 0,
// 0, 16 and then 16 * 256 + 0 = 4096. The caller must keep `offset` plus `bytes` within the
// header.
uint32_t HeaderNumber(const std::array<uint8_t, kTableHeaderSize>& header, uint32_t offset, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | header[offset + uint32_t(i)];
  return value;
}

}  // namespace

// This getter and those below fetch the header anew at each call, so on a closed table every value
// costs a read of its own. Code that needs several values does better with one ReadDataHeader.
int64_t TTavrixTable::GetLastAutoIncValue() { return HeaderNumber(ReadDataHeader(), data_header::kLastAutoInc, 4); }
int32_t TTavrixTable::GetIndexPageSize() {
  return static_cast<int32_t>(HeaderNumber(ReadDataHeader(), data_header::kIndexPageSize, 4));
}
int32_t TTavrixTable::GetBlobBlockSize() {
  return static_cast<int32_t>(HeaderNumber(ReadDataHeader(), data_header::kBlobBlockSize, 4));
}
int32_t TTavrixTable::GetLocaleID() {
  return static_cast<int32_t>(HeaderNumber(ReadDataHeader(), data_header::kLocale, 4));
}
uint16_t TTavrixTable::GetUserMajorVersion() {
  return static_cast<uint16_t>(HeaderNumber(ReadDataHeader(), data_header::kUserMajor, 2));
}
uint16_t TTavrixTable::GetUserMinorVersion() {
  return static_cast<uint16_t>(HeaderNumber(ReadDataHeader(), data_header::kUserMinor, 2));
}
// Only the value 1 counts as encrypted.
bool TTavrixTable::GetEncrypted() { return ReadDataHeader()[data_header::kEncrypted] == 1; }
std::string TTavrixTable::GetPassword() {
  std::string password;
  ReadDataHeader(&password);
  return password;
}
std::string TTavrixTable::GetDescription() {
  const auto header = ReadDataHeader();
  // The description is stored as a length byte followed by its text. The length is capped at 100,
  // so a byte of 12 gives 12 characters and one of 200 gives 100.
  const uint8_t length = std::min<uint8_t>(header[data_header::kDescription], 100);
  return std::string(reinterpret_cast<const char*>(header.data()) + data_header::kDescription + 1, length);
}

}  // namespace tavrix
