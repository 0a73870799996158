// tvx's side of a database on a server: the login (the user of --user, the password from
// --password-file or TVX_PASSWORD), the database opened by name and, when asked, the table
// named after DIR, with a local in-memory table of the same structure that builds and reads
// its records and keys.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/remote_connection.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TRemoteTable {
 public:
  // Logs in and opens the database; with `open_table` the table named after DIR too.
  explicit TRemoteTable(const TCommandLine& line, bool open_table = true);
  ~TRemoteTable();
  TRemoteTable(const TRemoteTable&) = delete;
  TRemoteTable& operator=(const TRemoteTable&) = delete;

  TRemoteConnection& Connection() { return *connection_; }
  TRemoteCursor& Cursor() { return *cursor_; }
  TRemoteDatabase& Database() { return *database_; }
  TDataCursor& Layout() { return *layout_; }
  // The index of --index in both cursors.
  void SelectIndex(const TCommandLine& line);
  // --filter EXPR: parsed here, sent as a tree that the server checks against the table.
  void ApplyFilter(const TCommandLine& line);
  // A BLOB field's content through the server.
  std::vector<uint8_t> Blob(int32_t number, std::span<const uint8_t> record);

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

// Every record the cursor sees, from its beginning, read in blocks.
void ForEachRemoteRecord(TRemoteCursor& cursor, const std::function<void(const std::vector<uint8_t>& record)>& each);

// True when DIR names a server's database (HOST:PORT/DATABASE).
bool IsRemoteDir(const std::string& dir);

}  // namespace tavrix::tvx
