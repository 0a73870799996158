// Table and index operations on a database server, through a remote cursor. Whole-table
// operations (create, alter, data header, repair, upgrade, delete, rename, optimise) name
// their table and need a cursor that is not open; the others work on the cursor's open table
// (exclusive where the engine needs it) and bring its state back. The cursor's progress and
// log callbacks receive what the server relays while a request runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/index_descriptor.h"
#include "engine/cursor/table_structure.h"

namespace tavrix {

class TRemoteCursor;
class TRemoteDatabase;

// Whether the database has a table of that name (request 450).
bool RemoteTableExists(TRemoteDatabase& database, const std::string& table);

class TRemoteTableOperations {
 public:
  explicit TRemoteTableOperations(TRemoteCursor& cursor) : cursor_(cursor) {}

  // ---- on the open table ----
  void FlushBuffers(bool write_when_exclusive, bool trim, bool touch_data, bool touch_index, bool touch_blob);
  void FlushOSBuffers();
  int64_t TableSize();
  void EmptyTable();
  void AddIndex(const TIndexDescriptor& descriptor, bool primary, bool progress = false);
  // The empty name deletes the primary index.
  void DeleteIndex(const std::string& name);
  void DeleteAllIndexes();

  // ---- on a named table the cursor does not hold ----
  // The 512-byte data header, and the session's password that fits it (empty when none).
  std::array<uint8_t, 512> GetDataHeader(const std::string& table, std::string* password = nullptr);
  // `s.Overwrite` replaces a table of that name; else 13060 when one exists.
  void CreateTable(const std::string& table, const TTableStructure& s, bool temporary = false);
  // With `ask_data_lost` the server asks before data is lost (and the answer is no);
  // without, the first loss stops the change with its error.
  void AlterTable(const std::string& table, const TTableStructure& s, bool no_backup, bool progress = false,
                  bool ask_data_lost = false);
  // True when the table was sound. `steps`: the server reports each step's progress.
  bool RepairTable(const std::string& table, bool verify_only, bool force_rebuild, bool log, bool steps = false);
  void UpgradeTable(const std::string& table, bool progress, bool log);
  void DeleteTable(const std::string& table);
  void RenameTable(const std::string& table, const std::string& new_name);
  void OptimizeTable(const std::string& table, const std::string& index, bool no_backup, bool progress = false);

 private:
  TRemoteCursor& cursor_;
};

}  // namespace tavrix
