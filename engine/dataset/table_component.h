// TTavrixTable: the dataset component over one table of a database. It names the table,
// opens it shared or exclusive, read-only when asked or when its files cannot be written,
// chooses its index by name or by key fields, reads the index definitions from the engine,
// and follows a master dataset through a range on the current index's first key fields.
// One thread at a time.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/dataset/base/data_source.h"
#include "engine/dataset/db_dataset.h"
#include "engine/dataset/table_definitions.h"
#include "engine/dataset/tavrix_defs.h"

namespace tavrix {

class TRemoteCursor;

class TTavrixTable : public TTavrixDBDataSet {
 public:
  explicit TTavrixTable(TComponent* owner = nullptr);
  ~TTavrixTable() override;

  const std::string& TableName() const { return table_name_; }
  // Cut to 255 characters, '/' stored as '\'; a name with a directory moves the directory
  // to DatabaseName. The dataset must be closed for a change.
  void SetTableName(std::string_view name);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool on);
  // Also true after opening a table whose files cannot be written.
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on);

  // One selection, by name or by key fields (";" list); the other reads empty.
  std::string IndexName() const { return by_fields_ ? std::string() : index_text_; }
  void SetIndexName(std::string_view name) { SelectIndex(name, false); }
  std::string IndexFieldNames() const { return by_fields_ ? index_text_ : std::string(); }
  // An empty list selects the primary index; fields no index starts with: "No index for
  // fields '%s'" and the index in force stays.
  void SetIndexFieldNames(std::string_view fields) { SelectIndex(fields, !fields.empty()); }

  TDataSource* MasterSource() const { return master_link_.DataSource(); }
  // "Circular data links are not allowed" for a source whose dataset is linked to this table.
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return master_link_.FieldNames(); }
  void SetMasterFields(std::string_view fields) { master_link_.SetFieldNames(fields); }
  TDataSource* DataSource() const override { return MasterSource(); }
  // What field-link tools offer: the master fields, and the key fields of the index chosen
  // by name ("Index '%s' not found"), else by fields (matched exactly), else the primary.
  void GetDetailLinkFields(std::vector<std::string>& master, std::vector<std::string>& detail);

  // Read from the engine when out of date (under the index-definitions reason).
  TTavrixIndexDefs& IndexDefs() { return index_defs_; }
  // Copy the given list (an edit: StoreDefs turns on).
  void SetIndexDefs(const TTavrixIndexDefs& defs) { index_defs_.AssignItems(defs); }
  void SetTableFieldDefs(const TTavrixFieldDefs& defs) { table_field_defs_.AssignItems(defs); }
  void UpdateIndexDefs() override;
  // The table's own field definitions with the engine's attributes (default, minimum,
  // maximum, description, character case, compression); UpdateFieldDefs reads them, from a
  // cursor of its own while the table is closed. The dataset's plain list is FieldDefs().
  TTavrixFieldDefs& TableFieldDefs() { return table_field_defs_; }
  // Whether the definitions are kept with the component's stored form; editing either list
  // turns it on (reading them from the engine does not).
  bool StoreDefs() const { return store_defs_; }
  void SetStoreDefs(bool on) { store_defs_ = on; }
  // The engine version the component reports; writing it does nothing.
  static std::string EngineVersion() { return "4.24 Build 1"; }
  void SetEngineVersion(std::string_view) {}

  // ---- table operations (table_operations.cpp) ----
  // The operations' events are the dataset's (OnCopyProgress, OnAlterProgress, OnDataLost, ...).
  // The transfers run on the open cursor, else on a shared cursor of their own.
  uint32_t ImportTable(const std::string& file_name, const TTextTransferOptions& options = {}) override;
  uint32_t ExportTable(const std::string& file_name, const TTextTransferOptions& options = {}) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // Creates the closed table from TableFieldDefs (numbered 1 to n here) and IndexDefs.
  void CreateTable(const TTableCreateOptions& options = {});
  // Deletes the closed table's files.
  void DeleteTable();
  // Empties the table: an open one through its cursor (pending edits posted first), a closed
  // one through an exclusive cursor of its own.
  void EmptyTable();
  // True while open; false without a table name or when the database has no such table.
  bool Exists();

  // Gives the closed table the structure of TableFieldDefs and IndexDefs: a definition with
  // FieldNo 0 is a new field numbered above the largest; the others keep their data by number.
  // `no_backup` deletes the old files of a rebuild instead of keeping them as backups.
  void AlterTable(const TTableCreateOptions& options = {}, bool no_backup = false);
  // Copies what the table shows (open: its range and filters) with its indexes into
  // `database` (name or folder; empty: this one) as `table_name`.
  void CopyTable(std::string_view database, std::string_view table_name);
  // Rewrites the closed table in the order of `index_name` (empty: the primary index).
  void OptimizeTable(std::string_view index_name = {}, bool no_backup = false);
  // The closed table's files checked; true when sound.
  bool VerifyTable();
  // The closed table's files mended (every index rebuilt when `force_rebuild`); true when no
  // error was found.
  bool RepairTable(bool force_rebuild = false);
  // Values of the table's data header, open or closed (a closed table is not opened).
  int64_t GetLastAutoIncValue();
  int32_t GetIndexPageSize();
  int32_t GetBlobBlockSize();
  int32_t GetLocaleID();
  uint16_t GetUserMajorVersion();
  uint16_t GetUserMinorVersion();
  bool GetEncrypted();
  std::string GetPassword();
  std::string GetDescription();

  // ---- provider support ----
  std::string PSGetTableName() const { return table_name_; }
  // A non-empty text names the table.
  void PSSetCommandText(std::string_view text) {
    if (!text.empty()) SetTableName(text);
  }
  TTavrixIndexDefs& PSGetIndexDefs() {
    UpdateIndexDefs();
    return index_defs_;
  }
  // The index chosen by name or fields, else the first primary, else the first unique one,
  // each only when all its fields are the dataset's; nullptr for none.
  const TIndexDef* PSGetDefaultOrder();
  // The fields of the first unique index all of whose fields are the dataset's ("" none).
  std::string PSGetKeyFields();
  // A parameter of a provider request: a named one goes to that field, an unnamed one to
  // the key field at its position.
  struct TPSParam {
    std::string Name;
    TVariant Value;
  };
  // With parameters: opens and restricts the table to the key they give (start and end),
  // on its first record; without: drops the range of an open table.
  void PSSetParams(const std::vector<TPSParam>& params);

  // The master link is put aside and back with filter and range.
  void SaveFilterAndRange() override;
  bool RestoreFilterAndRange() override;

 protected:
  std::unique_ptr<TDatasetCursor> CreateEngineCursor() override;
  void ReapplyIndex() override;
  // Another table, database or session: both definition lists are read again.
  void PropertyChanged() override { index_defs_.SetUpdated(false); }
  bool GetCanModify() const override { return TTavrixDBDataSet::GetCanModify() && !read_only_; }
  void DoOnNewRecord() override;
  void InternalInitFieldDefs() override;
  void ClearFieldDefs() override;
  void AddFieldDefFromEngine(int field_no, const TEngineFieldAttributes& attributes) override;

 private:
  // The index name a selection stands for ("" the primary).
  std::string ResolveIndex(const std::string& text, bool by_fields);
  // Reads the index definitions through `cursor`, or a cursor of its own when it is nullptr.
  void UpdateIndexDefs(TDatasetCursor* cursor);
  // A cursor on the table, local or on the server as the database is; open.
  std::unique_ptr<TDatasetCursor> OpenTableCursor(bool exclusive, bool read_only);
  // The local cursor of the open table for an operation only local tables offer (11308).
  TDataCursor& LocalCursor(std::string_view operation);
  // The data header of the open table, else of the closed one, and the password that opens it.
  std::array<uint8_t, 512> ReadDataHeader(std::string* password = nullptr);
  // Runs `operation` on the open cursor, else on a shared cursor of its own opened for it; on a
  // remote database `remote` on the server's cursor of the table.
  void OnOpenOrOwnCursor(const std::function<void(TDataCursor&)>& operation,
                         const std::function<void(const TServerTable&)>& remote);
  // Runs `operation` on an exclusive cursor of its own, left closed, on the closed table; on a
  // remote database `remote` on a closed cursor of the server's database (none: 11308).
  void OnClosedTable(const std::function<void(TDataCursor&)>& operation,
                     const std::function<void(TRemoteCursor&)>& remote);
  // Whether the database is one of a server.
  bool OnServer();
  // Runs `operation` on the open table's server cursor, else on one of its own opened on the
  // table (exclusive when asked) and closed again.
  void OnServerTable(bool exclusive, const std::function<void(TRemoteCursor&)>& operation);
  void SelectIndex(std::string_view text, bool by_fields);
  bool MasterLinked() const { return master_link_.Active() && !master_link_.Fields().empty(); }
  // Sets and applies the range of the master's current values; true when it changed.
  bool ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();

  std::string table_name_;
  bool exclusive_ = false;
  bool read_only_ = false;
  std::string index_text_;
  bool by_fields_ = false;
  TTavrixIndexDefs index_defs_;
  TTavrixFieldDefs table_field_defs_;
  bool store_defs_ = false;
  // Set while the lists are read from the engine or cleared.
  bool defs_from_engine_ = false;
  TMasterDataLink master_link_;
  TDataSource* saved_master_source_ = nullptr;
  std::string saved_master_fields_;
};

}  // namespace tavrix
