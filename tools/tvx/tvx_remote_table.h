// A tvx command's connection to a server's database (DIR written HOST:PORT/DATABASE): the
// login with the user of --user and the password of --password-file or TVX_PASSWORD, the
// database, and, for commands on a table's records, a cursor on the table with a local
// in-memory table of the same structure that builds and reads its records and keys.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "tools/tvx/tvx_command_line.h"

namespace tavrix {
class TDataDirectory;
class TDataSession;
class TRemoteConnection;
}  // namespace tavrix

namespace tavrix::tvx {

// True when DIR names a server's database (HOST:PORT/DATABASE).
bool IsRemoteDir(const std::string& dir);

// Reads the cursor's records from its first on, a block of them a request, handing each to
// `each` as it comes; with `slot_order` the server's cursor walks the slots (as a local walk
// without an index does), else the cursor's current order.
void ForEachRemoteRecord(TRemoteCursor& cursor, const std::function<void(std::span<const uint8_t> record)>& each,
                         bool slot_order = false);

// A BLOB field's content of `record` through the server.
std::vector<uint8_t> RemoteBlob(TRemoteCursor& cursor, int32_t number, std::span<const uint8_t> record);

class TRemoteTable {
 public:
  // Logs in and opens the database; with `open_table` the table named second on the command
  // line too (shared, or alone with `exclusive`).
  explicit TRemoteTable(const TCommandLine& line, bool open_table = true, bool exclusive = false);
  ~TRemoteTable();
  TRemoteTable(const TRemoteTable&) = delete;
  TRemoteTable& operator=(const TRemoteTable&) = delete;

  TRemoteConnection& Connection() { return *connection_; }
  TRemoteDatabase& Database() { return *database_; }
  // The cursor on the table; one created but not opened when no table was opened.
  TRemoteCursor& Cursor() { return *cursor_; }
  TDataCursor& Layout() { return *layout_; }
  // The index of --index in both cursors, within --range LOW HIGH when given.
  void SelectIndex(const TCommandLine& line);
  // --filter EXPR: parsed here, sent as a tree that the server checks against the table.
  void ApplyFilter(const TCommandLine& line);
  std::vector<uint8_t> Blob(int32_t number, std::span<const uint8_t> record) {
    return RemoteBlob(*cursor_, number, record);
  }
  // Stands on the record with that RecordID, its bytes in `record`; 8710 when none has it.
  void GoToRecordID(uint32_t id, std::vector<uint8_t>& record);
  // The record with the layout's BLOBs written into buffers on the server; true when it has
  // any (FreeAllBlobs after the write).
  bool SendBlobs(std::vector<uint8_t>& record);

 private:
  void MakeLayout(const std::string& table);

  TDataEngine engine_;
  std::unique_ptr<TRemoteConnection> connection_;
  std::unique_ptr<TRemoteDatabase> database_;
  std::unique_ptr<TRemoteCursor> cursor_;
  TDataSession* session_ = nullptr;
  TDataDirectory* memory_ = nullptr;
  std::unique_ptr<TDataCursor> layout_;
};

}  // namespace tavrix::tvx
