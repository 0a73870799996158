// TDataCursor: the engine's handle on one table of a database. It names its table, opens it
// through its database (which shares one TDataTable per table among the cursors of the
// database), keeps private copies of the field definitions, notices changes made by others
// through the three header change counters (or the table's read lock when the session asks
// for strict change detection), keeps the table's full-text parameters, reports long
// operations through its callbacks, and creates, deletes and renames tables.
//
// A cursor registers with its database; the database frees cursors still registered when it
// is freed, so a cursor must not outlive its database. The open flags are set between
// SetTableName and Open. One thread at a time.
//
// The class's methods live beside the topic they serve: this folder holds the cursor itself
// (storage access, records, BLOBs, navigation, bookmarks, locks), index/ the keys and the
// B+-tree, filter/ filters, find and locate, text/ the full-text index, maintenance/ verify,
// repair, upgrade, alter, streams, import and export, optimize and copy. Each heading below
// names the files of its group.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/core/blob_buffer.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/md5.h"
#include "engine/cursor/blob_write_undo.h"
#include "engine/cursor/cursor_storage.h"
#include "engine/cursor/filter/cursor_filter.h"
#include "engine/cursor/index/cursor_index_pages.h"
#include "engine/cursor/index/index_keys.h"
#include "engine/cursor/index/index_tree.h"
#include "engine/cursor/index/key_ranges.h"
#include "engine/cursor/record_hash.h"
#include "engine/cursor/table_errors.h"
#include "engine/cursor/table_structure.h"
#include "engine/cursor/text/text_words.h"
#include "engine/expr/expr_tokens.h"
#include "engine/expr/expr_tree.h"
#include "engine/lib/bit_sets.h"
#include "engine/lib/locale_list.h"
#include "engine/lib/locale_string_list.h"
#include "engine/lib/records_bitmap.h"
#include "engine/os/safe_object.h"

namespace tavrix {

class TDataSession;
class TQuickComparison;

inline constexpr int32_t kMaxCursorTableName = 60;
// No index has it: the first index selection after Open always loads a descriptor.
inline constexpr uint8_t kNoIndexSelected = 128;

// The indexes of a table, by number 0..31.
using TIndexSet = std::bitset<kIndexSlotCount>;

// Open modes of a BLOB field.
inline constexpr uint8_t kBlobRead = 1;
inline constexpr uint8_t kBlobReadWrite = 2;
inline constexpr uint8_t kBlobTriggerRead = 3;

enum TDataLossCause : uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4
};

// Callbacks, each called with its owner first and only when set.
using TStepProgressRoutine = void(void* owner, const std::string& step, int32_t percent);
using TCursorLogRoutine = void(void* owner, const std::string& text);
using TCursorProgressRoutine = void(void* owner, int32_t percent);
using TDataLostRoutine = void(void* owner, TDataLossCause cause, const std::string& context, bool& continue_work,
                              bool& stop_asking);
// A record that failed while a table stream loads: `action` 0 raise, 1 stop quietly, 2 retry,
// any other value passes the record over.
using TServerRecordRoutine = void(void* owner, uint32_t slot, uint16_t record_size, uint8_t& action,
                                  uint8_t repeated_try, uint8_t change_kind, const std::exception_ptr& error,
                                  uint8_t* record_copy, uint8_t* work_record);

// What ImportTable and ExportTable transfer: the fields in line order (an entry without a
// name is a column read and dropped), the delimiter and the text forms of values.
struct TDelimitedTextParams {
  std::string FileName;
  char Delimiter = ',';
  std::vector<TFieldDefinition> Fields;  // at most 1024
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:nn:ss.zzz";
  char DecimalChar = '.';
  // Import: the first line names the fields (and replaces Fields); export: it is written.
  bool FieldNamesLine = false;
};

// One entry a record should have in the full-text index.
struct TTextWord {
  uint16_t FieldId = 0;
  std::string Word;
  std::vector<uint8_t> Key;  // kTextKeySize bytes
};

class TDataCursor : public TSafeObject, public TDirectoryCursor, public TCursorStorage {
 public:
  // Registers with `directory`, which must outlive the cursor (or free it).
  explicit TDataCursor(TDataDirectory& directory, bool result_cursor = false);
  // Closes and unregisters.
  ~TDataCursor() override;

  // ---- names and context ----
  // 10031 while open. Keeps the file name part without the data extension, at most 60
  // characters.
  void SetTableName(std::string_view text);
  const std::string& GetTableName() const { return table_name_; }
  void SetDisplayName(std::string_view text);
  // The display name, or the table name when there is none.
  const std::string& GetDisplayName() const { return display_name_.empty() ? table_name_ : display_name_; }
  TDataDirectory& Directory() const { return directory_; }
  TDataSession& GetSession() const;
  TDataEngine& Engine() const;
  // The database text of this cursor's errors.
  std::string GetDatabaseDirectory() const { return directory_.GetNameOrPath(); }
  bool IsRemote() const { return false; }
  bool IsNaturalOrder() const { return GetCurrentIndex() == kNaturalOrderIndex; }
  // The table and database every error of this cursor names.
  TTableErrors Errors() const { return TTableErrors(Engine(), GetDisplayName(), GetDatabaseDirectory()); }
  [[noreturn]] void RaiseError(uint16_t code) const { Errors().Raise(code); }

  // ---- open flags ----
  bool Exclusive = false;
  bool ReadOnly = false;
  bool InStatement = false;
  bool CommitAllowed = false;
  bool ResultTable = false;
  bool PrivateOpen = false;
  bool VerifyOpen = false;
  bool FieldsByNumber = false;
  bool KeepRecordIDs = false;
  bool NoTriggers = false;
  // Set while an UPDATE runs over the cursor: ResyncIfChanged does nothing.
  bool HoldResync = false;
  bool IsOpen() const { return open_; }
  // One of the table's files carries the read-only attribute.
  bool ReadOnlyFiles() const { return read_only_files_; }

  // ---- life ----
  // Opens the table; nothing when open. A failure leaves the cursor closed with nothing held.
  void Open(bool already_opened_by_server = false);
  // Nothing when closed. Writes pending full-text parameters, releases the table, clears the
  // step-progress, log, progress and data-lost callbacks.
  void Close(bool close_temporary_unwritten = true);
  // Takes and releases the read lock, which resynchronises when the table changed.
  void Refresh();
  // After bulk changes through this cursor.
  void Resync();
  TDataTable* Table() const { return table_; }

  // ---- table description copied at Open ----
  uint32_t GetLocaleID() const;
  const TSortOrder& GetSortOrder() const { return sort_order_; }
  uint16_t GetFieldCount() const { return uint16_t(fields_.size()); }
  uint16_t GetRecordSize() const { return record_size_; }
  // The private copies, field 1 first.
  std::span<const TFieldDefinition> FieldDefinitions() const { return fields_; }
  bool HasAutoIncrement() const { return has_auto_increment_; }
  bool HasConstraints() const { return has_constraints_; }
  bool HasDefaults() const { return has_defaults_; }
  bool HasComputedFields() const { return has_computed_fields_; }
  void CopyTableFieldDefinitions();
  void FreeFieldDefinitions();
  // Replaces the copies by checked copies of `fields` (a query result's); computed fields are
  // placed after the stored record.
  void InstallFieldDefinitions(std::span<const TFieldDefinition> fields);
  // Fills each field's origin (table.field, number, database) on a result cursor.
  void SetFieldOrigins();
  // The table's record count as the data header has it.
  uint32_t GetTableRecordCount() const;
  uint32_t GetRangeLastOrdinal() const { return range_last_; }
  uint32_t GetRecordSlotCount() const;
  uint32_t GetIndexPageCountOfTable() const;
  uint32_t GetBlobBlockCount() const;

  // ---- change detection ----
  void SaveChangeCounters();
  // False for an exclusive cursor or one on read-only files.
  bool TableChanged() const;
  void ResyncIfChanged();
  // Before every read: the read lock (strict change detection) or ResyncIfChanged; the
  // caller ends with ReadUnlockTable.
  void PrepareRead();
  // Takes the table's read lock (once; ReadUnlockTable releases it) unless exclusive or on
  // read-only files; resynchronises when the headers moved. True when they moved.
  bool ReadLockTable();
  void ReadUnlockTable();
  // The cursor counts among the holders of the table's read byte (once; ReadUnlockTable ends it).
  void NoteReadLocked();
  bool ReadLocked() const { return read_locked_; }

  // ---- full-text parameters ----
  // Loading reads the table's index file: 9217 on a closed cursor.
  void GetTextIndexParams();
  void LoadTextIndexParams();
  // Replaces the parameters (no list: an empty one); they are written at Close.
  void SetTextIndexParams(const TLocaleStringList* stop_words, const TCharSet& space_chars,
                          const TCharSet& include_chars);
  void SaveTextIndexParams();
  const TLocaleStringList& GetStopWords();
  TCharSet GetSpaceChars();
  TCharSet GetIncludeChars();
  bool TextIndexParamsChanged() const { return text_params_changed_; }

  // ---- callbacks ----
  void SetStepProgressCallback(void* owner, TStepProgressRoutine* routine) { step_progress_ = {owner, routine}; }
  void SetLogCallback(void* owner, TCursorLogRoutine* routine) { log_ = {owner, routine}; }
  void SetProgressCallback(void* owner, TCursorProgressRoutine* routine) { progress_ = {owner, routine}; }
  void SetDataLostCallback(void* owner, TDataLostRoutine* routine) { data_lost_ = {owner, routine}; }
  void SetServerCallback(void* owner, TServerRecordRoutine* routine) { server_record_ = {owner, routine}; }
  void DoStepProgress(const std::string& step, int32_t percent);
  void DoLog(const std::string& text);
  void DoProgress(int32_t percent);
  // Without a data-lost callback `continue_work` becomes false and the answer is false: the
  // caller stops and reports what would have been lost, as only the callback may agree to it.
  // `record_id` names the record concerned (0: none) while the callback runs.
  bool DoDataLost(TDataLossCause cause, const std::string& context, bool& continue_work, bool& stop_asking,
                  uint32_t record_id = 0);
  // Inside the data-lost callback: the RecordID of the record that would lose data (0 when the
  // loss concerns no one record).
  uint32_t DataLostRecordID() const { return data_lost_record_id_; }
  void DoServerCallback(uint32_t slot, uint8_t* work_record, uint8_t& action, uint8_t repeated_try,
                        uint8_t change_kind, const std::exception_ptr& error, uint8_t* record_copy);
  void SetCallbackOwner(void* owner) override;
  // Percent between progress events: 100 div the session's steps (100 without steps).
  uint16_t GetProgressStep() const;

  // ---- guards and table maintenance ----
  void CheckExclusive() const;
  void CheckWritable() const;
  void CheckTableClosed() const;
  // Commits the database's active transaction, unless an SQL statement runs this cursor
  // without leave to commit.
  void CommitPendingTransaction();
  // Checks and completes `structure`, then creates the table's files; the cursor is closed
  // afterwards (also on failure).
  void CreateTable(TTableStructure& structure);
  // The named table, which no one may have open.
  void DeleteTable();
  void RenameTable(const std::string& new_name);

  // ---- data headers and upgrade of old tables (data_header_access.cpp, maintenance/table_upgrade.cpp) ----
  // The table's 512-byte data header, open or closed, and its password: on an open cursor the
  // session's password that fits the header (empty when none); on a closed one as
  // ReadClosedTableHeader reads it (a header built from an older version's).
  void GetDataHeader(std::array<uint8_t, kTableHeaderSize>& header, std::string& password) const;
  // Has the open table fill the data header of a table being written.
  void InitDataHeader(uint32_t locale, uint16_t user_major, uint32_t last_auto_inc, uint32_t blob_block_size,
                      uint32_t index_page_size, std::string_view description, const std::string& password,
                      bool encrypted, uint16_t user_minor);
  // Converts the named closed table of versions 0 to 5 into the current version; the old
  // files stay under the upgrade extensions. The cursor must be exclusive and writable.
  void UpgradeTable(bool send_progress, bool send_log);
  // An old default, minimum or maximum text in its current form, read in the process-wide
  // formats. A float or decimal text that is no number raises the conversion error.
  static std::string ConvertDefaultValue(const std::string& text, uint8_t field_type);

  // ==== verify and repair (maintenance/table_repair.cpp, maintenance/repair_blob_chain.cpp) ====
  // Walks the named closed table (opened here with VerifyOpen) and checks that its files
  // agree: headers, every slot's RecordID, hash and BLOB references, every index key and
  // index tree, and the header counters. Verifying writes nothing; repairing mends what it
  // finds and rebuilds every index when one is wrong (`force_rebuild`: always). Logs through
  // the log callback, reports steps through the step-progress callback; true when sound.
  // `upgrading` (the upgrade's last step) stamps BLOB chains with their record's revision.
  bool RepairTable(bool verify_only, bool upgrading, bool send_progress, bool send_log, bool force_rebuild);
  // Checks the chain from `first_block` of the BLOB with `revision` in slot `slot`; repair
  // cuts it where it goes wrong (`first_block` may become 0). True when sound.
  bool RepairBlobFile(bool verify_only, uint32_t& first_block, bool upgrading, uint32_t record_id, uint32_t slot,
                      uint32_t revision);
  // The three file headers checked (and repaired) by the table; their lines go to the log.
  void VerifyFileHeaders(bool verify_only, bool& data_ok, bool& index_ok, bool& blob_ok);
  // The index file emptied, its descriptors kept and its cached pages dropped.
  void EmptyIndexFile();
  // The run's state lives in TTableRepair (maintenance/table_repair.h).
  friend class TTableRepair;

  // ---- indexes built after the appends (index/index_bulk_build.cpp) ----
  // While deferred, appends note every index key and full-text word of a new record instead of
  // inserting it; BuildDeferredIndexes then builds each index, empty until then, from its
  // sorted keys, and appends insert again. Only for a table nobody else sees while it is filled
  // (a work table). A unique index that meets a key twice raises 9729. The build goes through
  // the index cache the settings give (a work cache room set on the index file ends).
  void DeferIndexKeys();
  void BuildDeferredIndexes();
  // Keys noted since DeferIndexKeys forgotten; appends insert again.
  void DropDeferredIndexKeys();
  // While deferred, the words going into the full-text index through InsertWordKey (a pass
  // building an empty full-text index) are noted as well: how many are noted, and the
  // notes after the first `count` forgotten (a record that failed half-way).
  size_t DeferredWordCount() const;
  void ForgetDeferredWords(size_t count);

  // ---- index selection and keys (index/cursor_index_wiring.cpp) ----
  // Makes `index` (0 primary, 1..30 secondary, 31 full text, 255 natural order) current and
  // loads its description; nothing when it is current already. Does not reposition.
  void SelectIndex(uint8_t index);
  // Copies the current index's descriptor from the table and resolves its key fields.
  void LoadIndexDescriptor();
  const TIndexDescription& CurrentIndex() const { return index_description_; }
  // The B+-tree of the current index (not in natural order).
  TIndexTree& IndexTree() { return index_tree_; }
  // The pages of the current index, as the tree reads them.
  TIndexPageAccess& IndexPages() { return index_pages_; }
  // 4 in natural order, else the current index's key length.
  uint16_t GetKeySize() const { return index_description_.GetKeySize(); }
  // The record's key in the current index; `key` holds GetKeySize() bytes.
  void BuildKey(std::span<const uint8_t> record, uint8_t* key) const { index_description_.BuildKey(record, key); }
  int CompareKeys(const uint8_t* a, const uint8_t* b, int32_t length) const {
    return index_description_.CompareKeys(a, b, length);
  }
  static int CompareSlots(int32_t a, int32_t b) { return TIndexDescription::CompareSlots(a, b); }
  // Secondary indexes of the table.
  int32_t GetIndexCount() const;
  bool IsDefaultPrimaryIndex() const;
  bool IsIndexUnique(uint8_t index) const;
  const TIndexDescriptor& GetIndexDefinition(uint8_t index) const;

  // ==== index management (index/cursor_index_management.cpp, index/cursor_index_build.cpp,
  // index/cursor_index_backup.cpp) ====
  // Makes the named index current (names compared trimmed and without case; the empty name is
  // the primary index) and stands on the same record again. Nothing when it is current
  // already; 10022 when no index has the name, the current index unchanged.
  void SetIndexName(std::string_view name);
  // The number 0..index count of the index with that name, compared as SetIndexName does;
  // -1 when none has it.
  int32_t FindIndexNumber(std::string_view name) const;
  // Makes index `number` current and stands on the same record again; the range is cleared.
  void SwitchToIndex(uint8_t number);
  void SetIndexCount(uint8_t count);
  // Whether an index 0..index count has the name (without case).
  bool IndexExists(std::string_view name) const;
  // Writes `definition` into descriptor slot `number`, emptying that index (its pages are the
  // caller's to free); the cursor's copy follows when `number` is current.
  void DefineIndex(uint8_t number, const TIndexDescriptor& definition);
  // Changes only the name, key fields and their descending flags of slot `number`.
  void UpdateIndexDefinition(uint8_t number, const TIndexDescriptor& definition);
  // Add an index and build its keys over every record, reporting progress. Need an exclusive,
  // writable cursor (10253, 11013); the definition is checked (10026, 10023, 12292, 9487,
  // 10010, 10022, 10027, 9993) before anything changes. A record whose key the new index
  // cannot take is reported through the data-lost callback: its answer "continue" removes the
  // record, "stop" ends the build. `drop_duplicates` removes every later record with a
  // duplicate key without asking. Removals happen only once every key is in: a build that
  // stops or fails leaves the data, index and BLOB files as they were (the index file comes
  // back from its backup). Without a callback a build that meets such a record stops and
  // raises that record's error. The cursor ends before the first record of the index that was
  // current.
  void AddPrimaryIndex(const TIndexDescriptor& descriptor, bool drop_duplicates, bool server_progress = false);
  void AddSecondaryIndex(const TIndexDescriptor& descriptor, bool drop_duplicates, bool server_progress = false);
  // Deletes the named index (the primary becomes the RecordID index again, its keys rebuilt);
  // 10022 when no index has the name. The cursor ends on the primary index, before the first
  // record.
  void DeleteIndex(std::string_view name);
  // Deletes every index but the full-text index: index 0 becomes the RecordID index.
  void DeleteAllIndexes();
  // Frees index `number`'s pages and removes its definition: a secondary index with `remove`
  // leaves the list (the later ones move down), without it only empties; a user-defined
  // primary becomes the RecordID index, whose keys `rebuild_primary` builds again. Index
  // selection: the previous index again when it still exists, else the primary.
  void FreeIndexPages(uint8_t number, bool rebuild_primary, bool remove);
  // Returns the page and every page below it (current index) to the free list.
  void FreePageTree(uint32_t page);
  // Recounts the records and inserts every live record into index 0, which must be empty.
  // Leaves the cursor in natural order.
  void RebuildPrimaryKeys();
  // After the index file was made anew at Open: the RecordID primary index over every record
  // and the default full-text descriptor, written out.
  void RecreateDefaultIndexes();
  // A copy of the table's index file in `directory` while an index is built, and its way back:
  // unless `keep`, the index file is restored from it (the cached pages and headers dropped);
  // then the copy is deleted (`delete_backup`) or moved into the table's own folder.
  void BackupIndexFile(TDataDirectory& directory);
  void RestoreIndexBackup(TDataDirectory& directory, bool keep, bool delete_backup);

  // ==== whole-table maintenance: optimize, copy, empty and the table's files
  // (maintenance/cursor_optimize.cpp, maintenance/cursor_copy_table.cpp,
  // maintenance/cursor_empty_table.cpp, cursor_table_files.cpp; work tables:
  // maintenance/cursor_work_table.h) ====
  // Writes the table again, record by record in the order of the named index (empty: the
  // primary), into a work table in the same database that then takes its place: the data file
  // holds no free slots and its records lie in index order. The old files stay as backups
  // (".dbk", ".ibk", ".bbk", replacing older ones) unless `no_backup`; they are deleted only
  // once the new table is in place. Needs a closed, exclusive, writable cursor (10031, 10253,
  // 11013) and leaves it closed. Answers the number of records written.
  uint32_t OptimizeTable(std::string_view index_name, bool no_backup);
  // Writes the records the cursor sees (its index, range and filters) into a new table
  // `table_name` of `database` (a database name or folder; empty: the cursor's own), with the
  // same RecordIDs and RecordHashes; with `copy_indexes` the indexes and full-text descriptor
  // go along, else the new table's primary index is on RecordID. Holds the table's read lock
  // throughout and leaves the cursor past its last record. An existing table of that name is
  // replaced.
  void CopyTable(const std::string& database, const std::string& table_name, bool copy_indexes);
  // Removes every record by resetting the table's three files; the full-text parameters are
  // kept. Needs an exclusive, writable cursor; leaves it open before the first record.
  void EmptyTable();
  // Renames the closed table's files to the backup extensions in its own database, deleting
  // older backups of that name first. The data file goes first, so the table is gone from its
  // name at once.
  void RenameFilesToBackup();
  // Renames the closed table's files into `destination` under `new_name`, never over an
  // existing file; between two file systems each file is copied, synced and then deleted. The
  // data file goes last, so the table appears under its new name only whole. A failure moves
  // back what was moved. `name_claimed`: the caller holds `new_name` by an empty data file in
  // `destination` (FreeWorkTableName), the one file the move may replace.
  void MoveTableFiles(TDataDirectory& destination, const std::string& new_name, bool name_claimed = false);

  // ==== altering a table's structure (maintenance/cursor_alter.cpp, maintenance/table_alter*.cpp) ====
  // Gives the named closed table the structure `s`, doing as little as the change needs: a full
  // rebuild into new files (every record converted) when the file options or any field's data
  // change, an index rebuild in place when only indexes or full-text parameters change, else
  // only the definitions and the data header rewritten. A field keeps its data when its number
  // is an existing field's. In `s`, LastAutoInc kNoLastAutoInc, no stop-word list and empty
  // character sets keep the table's. Records that cannot be carried over go to the data-lost
  // callback; without one the first of them stops the run with an error. A stopped run leaves
  // the table's files as they were. Needs an exclusive, writable cursor; `no_backup` deletes
  // the old files of a full rebuild instead of keeping them under the backup extensions.
  void AlterTable(const TTableStructure& s, bool no_backup);
  // The new definition needs the field's data rewritten (names and descriptions do not count).
  static bool FieldDefinitionChanged(const TFieldDefinition& old_field, const TFieldDefinition& new_field);
  // The index must be rebuilt; old key fields are the open table's by position, new ones
  // `new_fields`' by number (9985 when a number names none).
  bool IndexDefinitionChanged(const TIndexDescriptor& old_index, const TIndexDescriptor& new_index,
                              std::span<const TFieldDefinition> new_fields) const;
  // After a full rebuild (on the work cursor): fields numbered 1..n by position and every
  // index's key fields given as those positions.
  void RenumberFieldsByPosition();
  void MapIndexFieldNumbersToPositions(TIndexDescriptor& descriptor) const;

  // ---- fields of record buffers (cursor_fields.cpp) ----
  // Field n of the cursor (by number with FieldsByNumber, else by position); 9985 when none.
  const TFieldDefinition& GetFieldDef(int32_t n) const;
  // The table's field n by the same rule (-1 RecordID, -2 RecordHash); nullptr when none.
  const TFieldDefinition* GetTableFieldDef(int32_t n) const;
  // `value` (nullptr: not wanted) receives the stored bytes: 4 for a BLOB field, 4 or 16 for
  // the pseudo-fields, else the storage size, copied whether the field is null or not.
  static void ReadFieldValue(const TFieldDefinition& field, std::span<const uint8_t> record, bool& is_null,
                             uint8_t* value);
  void GetFieldData(int32_t n, std::span<const uint8_t> record, bool& is_null, uint8_t* value) const;
  // Where GetFieldData finds field n as a flag byte and `length` bytes copied as they are;
  // false for a BLOB, a pseudo-field or a number not known.
  bool FieldBytesAt(int32_t n, uint16_t& offset, uint16_t& length) const;
  // Moves whenever the field definitions are loaded, replaced or placed again.
  const uint32_t& FieldLayoutStamp() const { return field_layout_stamp_; }
  void GetTableFieldData(int32_t n, std::span<const uint8_t> record, bool& is_null, uint8_t* value) const;
  // Writes `value` (nullptr: null) into the record. Strings lose trailing spaces (but
  // FixedChar), take the field's character case and are null when empty. Computed fields are
  // written only with `force`; pseudo-fields never. Computed fields are evaluated again after
  // a stored field changed.
  void WriteFieldValue(const TFieldDefinition& field, std::span<uint8_t> record, bool is_null, bool force,
                       const uint8_t* value);
  // The stored bytes of that write alone (a pseudo-field is left), with the character case
  // taken under `locale_id`.
  static void StoreFieldValue(const TFieldDefinition& field, std::span<uint8_t> record, bool is_null,
                              const uint8_t* value, uint32_t locale_id);
  void SetFieldData(int32_t n, std::span<uint8_t> record, bool is_null, bool force, const uint8_t* value);
  void SetTableFieldData(int32_t n, std::span<uint8_t> record, bool is_null, const uint8_t* value);
  uint16_t GetTableFieldCount() const;
  // 0 when the table has no BLOB file.
  uint16_t GetBlobFieldCount() const;
  void SetTableRecordCount(uint32_t count);
  void IncRecordCount();
  void DecRecordCount();
  bool IsInTransaction() const;

  // ---- computed fields (cursor_computed_fields.cpp) ----
  // Evaluates every computed field with an expression into the record; nothing while a
  // computation runs.
  void ComputeFieldDefaults(std::span<uint8_t> record);
  // The column values a computed field's expression reads: the table field the column names.
  // While a computation runs the column is left as it is (no recursion). Always true.
  bool ReadFieldForCompute(std::span<const uint8_t> record, TExpToken& column);

  // ---- new records (cursor_new_records.cpp) ----
  // A zeroed record with the table fields' default values (CURRENT_DATE, CURRENT_TIME,
  // CURRENT_TIMESTAMP, CURRENT_GUID in any case); a default that does not convert raises
  // the conversion error.
  void InitNewRecord(std::span<uint8_t> record);
  // The stored value of the field's default (a string's bytes with their terminating zero);
  // false when the field has none to apply.
  static bool DefaultFieldValue(const TFieldDefinition& field, std::vector<uint8_t>& value);
  // The first required field that is null (9732), value below its minimum (9730) or above its
  // maximum (9731), in field order.
  void CheckConstraints(std::span<const uint8_t> record) const;
  // False when `value` is below a minimum bound or above a maximum bound of that type.
  bool CompareConstraintValue(const std::string& bound, bool minimum, const TFieldDefinition& field,
                              const uint8_t* value) const;
  // ---- auto-increment values and RecordIDs (cursor_sequences.cpp) ----
  // keep: the table's counter rises to the fields' values; else null AUTOINC fields get the
  // counter + 1, or past the wrap at 2147483647 the next value no record holds.
  void AssignAutoIncrement(std::span<uint8_t> record, bool keep);
  // keep: the RecordID counter rises to the record's; else (unless KeepRecordIDs) the record
  // gets the counter + 1, or past the wrap the next RecordID no record holds.
  void AssignRecordID(std::span<uint8_t> record, bool keep);
  // MD5 over the record's field bytes; BLOB and hidden fields count as zeros when the table
  // has BLOB fields or the cursor runs inside a statement.
  TMD5Digest ComputeRecordHash(std::span<const uint8_t> record);

  // ---- writing records (cursor_records.cpp) ----
  // Each runs the triggers, takes the write lock and the record lock, checks everything that
  // can refuse the record before the first change, keeps every index in step and writes the
  // table. A failure after the first change undoes what was changed, so the table, its
  // indexes and counters are as they were; the trigger-error hook may then retry or abort.
  // `record`: cursor record size bytes; its link bytes receive the new record's slot.
  void AppendRecord(std::span<uint8_t> record, bool reposition = true, bool keep_link = false,
                    bool keep_auto_increment = false, bool skip_duplicate_check = false, bool hash = true);
  // Writes `record` over the current record, whose edit began with GetCurRecord(lock).
  void ModifyRecord(std::span<uint8_t> record, bool unlock = true, bool skip_duplicate_check = false,
                    bool reposition = true);
  // Deletes the current record; `record` is the caller's copy of it.
  void DeleteRecord(std::span<const uint8_t> record, bool reposition = true);
  // Ends an edit without writing.
  void CancelRecord();
  // Takes the record out of the table but for index `except` (index builds).
  void DeleteRecordExceptIndex(TRecord& record, uint8_t except);
  // The same but for every index in `except` (those that never took the record's key).
  void DeleteRecordExceptIndexes(TRecord& record, const TIndexSet& except);
  // Empties the record's BLOBs, removes its full-text words (unless not `text_words`) and frees
  // its slot; its keys and the record count are the caller's.
  void RemoveRecordContent(TRecord& record, bool text_words = true);

  // ---- BLOB access (cursor_blobs.cpp, cursor_blob_chain.cpp, cursor_record_upkeep.cpp) ----
  // A BLOB field of a record buffer holds its first block number, or, while it is open
  // through this cursor, the negated handle of its TBlobBuffer; reads and writes work on the
  // buffer in memory and reach the BLOB file when the record is posted. `field` is a cursor
  // field number, or a table field number with `table_field`. Open modes: 1 read, 2 read and
  // write, 3 read for triggers; writes to a BLOB not open in mode 2 are ignored.
  // Opens the field (or counts one more reference to its open buffer) and answers its size.
  int32_t OpenBlob(int32_t field, std::span<uint8_t> record, bool local_only, bool internal, bool table_field,
                   uint8_t mode);
  // Puts the table's own BLOB reference of `field` into a `record` that names a BLOB: that of
  // the stored record of the record's slot when it has the record's RecordID, none otherwise. A
  // field naming none stays empty; one open in this cursor is left as it is. For record buffers
  // from outside, whose references could name any blocks.
  void TakeStoredBlobReference(int32_t field, std::span<uint8_t> record, bool table_field);
  // Drops one reference; the last one frees the buffer and puts the block number back.
  void FreeBlob(int32_t field, std::span<uint8_t> record, bool internal, bool table_field);
  // Copies up to `count` bytes from `offset` out; answers the count copied.
  uint32_t GetBlob(int32_t field, std::span<const uint8_t> record, bool table_field, uint32_t count,
                   uint8_t* destination, uint32_t offset);
  // Copies `count` bytes in at `offset`, growing the BLOB when they pass its end.
  void PutBlob(int32_t field, std::span<uint8_t> record, bool table_field, uint32_t count, const uint8_t* source,
               uint32_t offset);
  void TruncateBlob(int32_t field, std::span<uint8_t> record, bool table_field, uint32_t size);
  // The whole content of the field's BLOB, read through an internal open that is dropped again.
  std::vector<uint8_t> ReadBlobContent(int32_t field, std::span<uint8_t> record, bool table_field);
  // Opens the field's BLOB for writing and makes `content` its whole content.
  void WriteBlobContent(int32_t field, std::span<uint8_t> record, bool table_field,
                        std::span<const uint8_t> content);
  int32_t GetBlobSize(int32_t field, std::span<const uint8_t> record, bool table_field);
  // The open buffer whose negated handle `value` is, with its place in the open list; 10030
  // when there is none.
  TBlobBuffer& CheckBlobHandle(int32_t value, int32_t& position);
  // The place of `buffer` in the open list, or -1.
  bool FindOpenBlob(const TBlobBuffer* buffer, int32_t& position) const;
  int32_t GetOpenBlobCount() const { return int32_t(open_blobs_.size()); }
  // The open BLOB at `position` of the open list (0 .. GetOpenBlobCount() - 1).
  const TBlobBuffer& OpenBlobAt(int32_t position) const { return *open_blobs_.at(size_t(position)).Buffer; }
  // Loads the buffer's content from its chain; `mismatch` when the chain no longer carries
  // the buffer's revision (rewritten by someone else).
  void ReadBlobBlocks(TBlobBuffer& buffer, bool& mismatch);
  // Stores the content as the buffer's chain, reusing its blocks and freeing the surplus.
  void WriteBlobBlocks(TBlobBuffer& buffer);
  // Stores `content` (as stored: compressed when its field compresses) as a new chain of
  // blocks carrying `revision`; `first_block` is its first block as soon as it is taken.
  void WriteNewBlobChain(std::span<const uint8_t> content, uint32_t revision, int32_t& first_block);
  // Copies the stored bytes of `source`'s BLOB field `source_field` of its record `from`
  // chain to chain, without opening it, as this cursor's field `field` of the new record
  // `to`: the next append writes them as a new chain (with the revision and blocks a write of
  // the content through an open BLOB takes) and a full-text index notes their words. False,
  // with nothing changed, when the field is null, open, compressed otherwise here, or its
  // chain is not plainly linked; the caller copies the content through opens then. Errors of
  // a damaged chain are those of the open. The copies are kept until DropCopiedBlobs.
  bool CopyStoredBlob(TDataCursor& source, int32_t source_field, std::span<const uint8_t> from, int32_t field,
                      std::span<uint8_t> to);
  void DropCopiedBlobs() { copied_blobs_.clear(); }
  // Returns the chain of an emptied BLOB to the free list.
  void FreeBlobBlocks(TBlobBuffer& buffer);
  // Frees the chain from `block` on; `expected` blocks are the read-ahead hint.
  void FreeBlobChain(TBlobBuffer& buffer, uint32_t block, uint32_t expected);
  // New revisions for the record's modified BLOBs (not those of mode 3), also in its fields.
  void AssignBlobRevisions(std::span<uint8_t> record, bool table_field);
  // Writes the record's modified BLOBs (not those of mode 3); true when any was written.
  bool SaveModifiedBlobs(std::span<const uint8_t> record, bool table_field);
  // The record's fields of open BLOBs (not of mode 3) get their block numbers.
  void StoreBlobHandles(std::span<uint8_t> record, bool table_field);
  // Frees every open BLOB (`all`), or only the internal ones, without counting references.
  void FreeAllBlobs(bool all, bool no_request = false);
  // Closes the record's open BLOBs that are unchanged or internal.
  void FreeRecordBlobs(std::span<uint8_t> record);
  // Drops one reference of every open BLOB the record refers to.
  void CloseRecordBlobs(std::span<uint8_t> record, bool table_field = false);
  // Opens every BLOB field of the record in mode 3 (the triggers' view).
  void OpenAllBlobs(std::span<uint8_t> record, bool table_field);
  // Opens every BLOB field of the table for writing and truncates it to 0. With
  // `keep_unreadable`, a BLOB whose chain cannot be read (8963, read error) is left as it is,
  // its blocks unfreed, rather than failing the call.
  void EmptyRecordBlobs(std::span<uint8_t> record, bool keep_unreadable = false);

  // ==== full-text word index and text search (text/cursor_text_index.cpp, text/cursor_text_search.cpp) ====
  // Index 31 holds one key per distinct word (not a stop word) of each indexed text or memo
  // field of each record (text/text_words.h). Field identifiers are field numbers.
  // Splits `text` with the table's parameters into a sorted list of distinct words, each with
  // its count; in search mode '*' is part of a word.
  void ExtractWords(const std::string& table_name, const std::string& field_name, bool search_mode,
                    TLocaleStringList& words, std::string_view text);
  // The words one field value contributes: the text filter hook, then the split.
  void MakeFieldWordList(const std::string& field_name, std::string_view text, TLocaleStringList& words);
  bool IsStopWord(std::string_view word);
  // Each answers whether it changed the index. `slot` is the record's. Deleting skips words
  // that have no entry; replacing deletes only the words the new text lost and inserts only
  // those it gained (all of them when the RecordID changes), and raises 8965 when a word to
  // delete has no entry.
  bool AddFieldWords(uint16_t field_id, const std::string& field_name, uint32_t slot, uint32_t record_id,
                     std::string_view text);
  bool DeleteFieldWords(uint16_t field_id, const std::string& field_name, uint32_t slot, uint32_t record_id,
                        std::string_view text);
  bool ReplaceFieldWords(uint16_t field_id, const std::string& field_name, uint32_t slot, uint32_t old_record_id,
                         uint32_t new_record_id, std::string_view old_text, std::string_view new_text);
  // Every word has its entry with that slot.
  bool VerifyFieldWords(uint16_t field_id, const std::string& field_name, uint32_t slot, uint32_t record_id,
                        std::string_view text);
  // Repair and alter: the words of every indexed field of the stored record at `slot` (memos
  // are read from the BLOB file) added, or checked (false at the first field that misses one).
  void AddTextIndexEntries(std::span<uint8_t> record, uint32_t slot);
  // Whether AddTextIndexEntries takes any field's words.
  bool TextIndexTakesWords() const { return !TextIndexFields(false).empty(); }
  bool VerifyTextIndexEntries(std::span<uint8_t> record, uint32_t slot);
  // The entries the stored record should have in the full-text index, field by field in
  // index order, each with its key (the index entry's reference is the record's slot).
  std::vector<TTextWord> ListRecordTextWords(std::span<uint8_t> record);
  // The field number is among the full-text index's fields.
  bool IsTextIndexedField(int32_t field_number) const;
  // TEXTSEARCH: every search word (stop words aside) is a word of the field's text.
  bool TextSearch(const std::string& field_name, std::string_view field_text, std::string_view search_text);
  // TEXTOCCURS: how often the distinct search words occur in the field's text.
  int32_t TextOccurs(const std::string& field_name, std::string_view field_text, std::string_view search_text);
  // The same for an expression's column of this table.
  bool TextSearchColumn(const TExpToken& column, std::string_view column_text, std::string_view words);
  int32_t TextOccursColumn(const TExpToken& column, std::string_view column_text, std::string_view words);
  // `bitmap` (sized by the caller) holds the slots of the records whose field `field_id` holds
  // every search word, answered from the index; none when every search word is a stop word.
  void EvaluateTextCondition(TRecordsBitmap& bitmap, uint16_t field_id, std::string_view search_text,
                             const std::string& field_name);
  // A filter node TEXTSEARCH(constant IN indexed column) = TRUE answered from the index (in an
  // AND context within the slots already in `bitmap`); false, nothing done, for other nodes.
  bool EvaluateTextSearchNode(TRecordsBitmap& bitmap, TExpToken* node, uint8_t context);
  // The indexed field of a filter node that EvaluateTextSearchNode answers from the index, else nullptr.
  const TFieldDefinition* IndexedTextSearchField(const TExpToken* node) const;
  // An expression's BLOB column: the whole content (a memo zero-terminated), NULL when empty.
  void ReadBlobIntoToken(const TFieldDefinition& field, std::span<const uint8_t> record, TExpToken& column);
  // Key inserts and deletes of the full-text index made by this cursor.
  struct TTextIndexCounts {
    uint64_t Inserts = 0;
    uint64_t Deletes = 0;
  };
  const TTextIndexCounts& GetTextIndexCounts() const { return text_index_counts_; }

  // ---- the current record as record operations use it (cursor_record_position.cpp) ----
  // The current record (header and fields), cursor record size bytes.
  std::span<uint8_t> GetRecordBuffer();
  // Copies the current record into `record` (code 0), or answers 8709 (no records), 8705
  // (before the first), 8706 (after the last) with `record` cleared. With `lock` an edit
  // begins: the old record is kept and, pessimistically, the record locked (8708 when it
  // changed since `record` was read).
  uint16_t GetCurRecord(std::span<uint8_t> record, bool lock);

  // ==== positioning, navigation and read-ahead (cursor_navigation.cpp, cursor_read_ahead.cpp) ====
  // Record numbers count from 1 in index order (0 in natural order); the count is the
  // visible records (natural order) or the range's. Both flags set: no records.
  uint32_t GetRecordNumber() const;
  // The current record's slot; 0 when none.
  uint32_t GetCurrentSlot() const {
    if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
    return current_slot_;
  }
  uint32_t GetRecordCount() const;
  // The key of the current entry of the current page copy; nullptr without one.
  const uint8_t* GetCurrentKey() const;
  bool AtBeginning() const {
    if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
    return bof_;
  }
  bool AtEnd() const {
    if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
    return eof_;
  }
  // Reads the current slot into the current record buffer: 0 no read-ahead, 1 forward, 2
  // backward. Without a current slot the buffer is cleared.
  void ReadCurrentRecord(uint8_t mode);
  // ReadCurrentRecord(kReadForward) for a walk that copies each record out and does not come
  // back to it: a record the kept read-ahead block holds is copied from there, and the cache
  // makes no buffer of it.
  void ReadCurrentRecordOnce();
  // ReadCurrentRecordOnce, then SkipInvisible(1): the record stood on copied into `record`, or
  // false at the end. In natural order a visible record of the kept block goes from there
  // straight into `record`, the current record buffer left behind unless `also_current` (the
  // caller's last read before it lets the cursor go).
  bool ReadVisibleOnceInto(std::vector<uint8_t>& record, bool also_current);
  // Makes `slot` current and reads it, live or free, in any order (a slot outside the table
  // clears the buffer).
  void ReadRecordBySlot(uint32_t slot);
  // Makes `slot` current with `record`, its copy read earlier (a walk's), as its record: nothing
  // is read; an edit that follows reads the slot again under the record lock and refuses it if
  // it changed since the copy.
  void PlaceAtSlot(uint32_t slot, std::span<const uint8_t> record);
  // Under the read preparation: on the first visible record with the beginning flag set.
  void SetToBegin();
  // On the last visible record with the end flag set.
  void SetToEnd();
  // True when the cursor now stands on record number n (never in natural order).
  bool SetToRecNo(uint32_t n);
  void MoveBy(int32_t n);
  void MoveToRecNo(uint32_t n);
  // Natural order only: the slot, clamped to the table's slots, then the nearest live one.
  void GotoSlot(uint32_t slot);
  void PositionFirst();
  // On the first visible record, flagged as before it (both flags when there is none).
  void PositionBeforeFirst();
  void PositionLast();
  void SetEmptyPosition();
  // Finds the current record again after changes (by slot or by key), reads it and skips
  // records that are no longer visible.
  void ResyncPosition();
  void ResyncBySlot();
  void ResyncByKey();
  // 0/1: forward first, 2: backward first. A record that fails the visibility test leaves
  // the visible set.
  void SkipInvisible(uint8_t mode);
  void RecalcRangeAndFilters();
  // After this cursor appended, modified or deleted the record at `slot`.
  void NotifyRecordChanged(uint32_t slot, std::span<const uint8_t> record, std::span<const uint8_t> old_record);
  void NotifyRecordDeleted(uint32_t slot, std::span<const uint8_t> record);
  // Nothing for 0; else raises `code` naming the table and database, with `message`.
  void CheckResult(uint16_t code, const std::string& message) const;
  // Key of the range bounds and the record range (shared with find and ranges).
  bool RangeSet() const { return range_set_; }
  void SetRangeStartKey(const uint8_t* key);
  void SetRangeEndKey(const uint8_t* key);
  void MarkRangeSet() { range_set_ = true; }
  void ClearRange();
  void RecalcRange();
  uint32_t GetRangeFirstOrdinal() const { return range_first_; }
  // Positions on `key` of the current index; true on an entry equal to it. With `nearest`
  // a missing key takes the next entry; `keep_edges` keeps a cursor before the first (after
  // the last) record there when its key is still the first (last). Reads no record.
  bool SeekKey(const uint8_t* key, bool nearest, bool keep_edges);
  // While one lives, the cursor's forward record reads go along the data file as far as its
  // cache allows (a pass over the slots in file order), whatever the current index.
  class TSlotPassReads {
   public:
    explicit TSlotPassReads(TDataCursor& cursor) : flag_(cursor.scanning_slots_), saved_(flag_) { flag_ = true; }
    TSlotPassReads(const TSlotPassReads&) = delete;
    TSlotPassReads& operator=(const TSlotPassReads&) = delete;
    ~TSlotPassReads() { flag_ = saved_; }

   private:
    bool& flag_;
    bool saved_;
  };
  // Read-ahead answers for the tables' caches.
  int32_t CollectReadAhead(int32_t count, uint8_t direction);
  int32_t CollectSlotReadAhead(int32_t count, uint8_t direction) const;
  uint32_t BlobReadAheadCount(uint32_t count) const;
  uint32_t BlobBlocksNeeded(uint64_t bytes) const;
  int32_t ReadAheadRequests() const { return read_ahead_requests_; }
  int32_t ReadAheadTotal() const { return read_ahead_total_; }

  // ==== find, locate and ranges (filter/cursor_find.cpp, filter/cursor_locate.cpp, index/cursor_ranges.cpp) ====
  // A search key cut after `field_count` key fields and, with `partial_length` > 0, the first
  // bytes of the next text field, matches every key that equals it over that part. On a
  // non-unique index a count of 0 means every field (the RecordID suffix is never compared).
  // Texts that merely begin alike under the collation may be spread over several runs of the
  // key order (an expanding or ignored character, a case difference): the finds still answer
  // the first match in key order.
  //
  // On an exact hit of the whole key: that entry becomes current (both flags clear). False,
  // also for an empty index, otherwise; reads no record.
  bool PositionOnKey(const uint8_t* key, bool& retry);
  // True when the index holds the key over its length (less the RecordID suffix on a
  // non-unique index); that entry becomes current.
  bool FindExactKey(const uint8_t* key);
  // `key_or_record`: a key of the current index (`key_given`) or a record to build it from;
  // nullptr answers false. Exact: true on a match, which becomes current; on a miss the
  // cursor stays where it was. `nearest`: the first match, else the first record after the
  // search key (the last record with the end flag set when there is none); true on a match.
  // The current record is copied into `out` when given.
  bool FindKey(bool key_given, const uint8_t* key_or_record, int32_t field_count, bool nearest,
               uint16_t partial_length, std::span<uint8_t> out = {});
  // The record's whole key; when found the record is read and copied into `out`.
  bool FindExactRecord(std::span<const uint8_t> record, std::span<uint8_t> out);
  // On the first record not below the record's key over `field_count` fields (0: all); true
  // when that record's key is not above it there.
  bool FindNearest(std::span<const uint8_t> record, int32_t field_count);
  // The current record's key equals `key` over its first `length` bytes.
  bool CurrentRecordMatchesKey(const uint8_t* key, int32_t length);

  // The first record whose fields equal the search record's over `fields` (table field
  // numbers); with `partial_length` the last field is a text compared over that many
  // characters; `case_insensitive` compares texts without case. Uses an index whose leading
  // fields are exactly these (FindIndexForFields), else scans in the current order. Found: on
  // that record (copied into `out` when given); not found: the cursor stays where it was.
  bool Locate(std::span<const uint16_t> fields, std::span<uint8_t> out, uint16_t partial_length,
              bool case_insensitive, std::span<const uint8_t> search);
  bool LocateByIndex(uint8_t index, std::span<const uint8_t> record, std::span<uint8_t> out,
                     uint16_t partial_length, bool nearest, int32_t field_count);
  bool LocateByScan(std::span<const uint16_t> fields, std::span<uint8_t> out, uint16_t partial_length,
                    bool case_insensitive, std::span<const uint8_t> search);
  // The first index (0, 1, ...) whose leading fields are `fields` in that order; with text
  // among them its case-insensitive option must equal `case_insensitive`.
  bool FindIndexForFields(std::span<const uint16_t> fields, uint8_t& index, bool check_descending,
                          bool case_insensitive);
  bool IndexMatchesFields(const TIndexDescriptor& wanted, const TIndexDescriptor& index, bool check_descending,
                          bool allow_longer) const;

  // Restricts the cursor to the keys between the two bounds of the current index, each a key
  // (`key_given`) or a record cut after its field count (0 on a non-unique index: every
  // field); the start sorts before and the end after every key sharing its compared part. A
  // missing bound (nullptr) leaves that end open. Repositions on the current record or the nearest one.
  void SetRange(bool key_given, const uint8_t* start, int32_t start_field_count, const uint8_t* end,
                int32_t end_field_count);
  void ResetRange();
  const uint8_t* GetRangeStartKey() const { return range_start_key_.data(); }
  const uint8_t* GetRangeEndKey() const { return range_end_key_.data(); }

  // ==== record reads with result codes and record blocks (cursor_record_reads.cpp,
  // cursor_record_blocks.cpp) ====
  // Codes: 0, 8705 before the first, 8706 after the last, 8709 no current record; a buffer
  // that receives no record is cleared. Errors of reading are raised. The block fills run
  // inside the caller's read preparation; the other operations prepare their own.
  // A copy of the current record for a new one: AUTOINC fields null, the rest copied; each
  // BLOB with a value becomes a new BLOB of `out`, open for writing (posting `out` stores it,
  // CancelRecord drops it).
  uint16_t CloneCurRecord(std::span<uint8_t> out);
  uint16_t GetNextRecord(std::span<uint8_t> out);
  uint16_t GetPriorRecord(std::span<uint8_t> out);
  // Record arrays hold `count` records of GetRecordSize() bytes, bookmark arrays `count`
  // bookmarks of GetKeySize() bytes; entries are 1-based in the counts.
  uint16_t FillRecordBlockForward(int32_t first, int32_t& last, uint8_t* bookmarks, uint8_t* records);
  uint16_t FillRecordBlockBackward(int32_t& count, uint8_t* records, bool compact, uint8_t* bookmarks);
  uint16_t ReadFirstRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks);
  uint16_t ReadNextRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks);
  uint16_t ReadPriorRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks);
  uint16_t ReadLastRecordBlock(int32_t& count, uint8_t* records, uint8_t* bookmarks);
  uint16_t ReadAbsoluteRecordBlock(int32_t record_number, int32_t& count, uint8_t* records, uint8_t* bookmarks);
  uint16_t ReadBookmarkRecordBlock(int32_t offset, const uint8_t* bookmark, uint8_t* records, uint8_t* bookmarks,
                                   int32_t& count, bool restore);
  // Per-entry status in each record's header: byte 0 the status (0 exists, 1 not in the
  // table, 2 failed) and bytes 1-4 the error code (little-endian).
  void RefreshRecordBlock(int32_t count, uint8_t* records, uint8_t* bookmarks);
  // `values`: per field, the has-value byte and the stored value; a BLOB field takes 9 bytes
  // (has-value, u32 length, u32 content reference): the reference is the index of the content
  // in `blobs`, of which the first `length` bytes become the BLOB (a reference outside `blobs`
  // or a shorter content fails the entry with 10030). A BLOB without a value is emptied.
  void AddRecordBlock(int32_t& count, const uint8_t* values, uint8_t* bookmark, std::span<uint8_t> record,
                      std::span<const std::span<const uint8_t>> blobs = {});
  void UpdateRecordBlock(int32_t& count, const uint8_t* values, uint8_t* bookmark, std::span<uint8_t> record,
                         std::span<const std::span<const uint8_t>> blobs = {});
  void DeleteRecordBlock(int32_t count, int32_t& deleted, const uint8_t* bookmarks, uint8_t* records);

  // ==== bookmarks, lookups, locks and flushing (cursor_bookmarks.cpp, cursor_lookups.cpp,
  // cursor_locks.cpp) ====
  // The current record's key in the current index (its key size), or its slot (4 bytes,
  // little-endian) in natural order; zeros without a current record.
  std::vector<uint8_t> GetBookmark() const;
  // The same into `dest`, cut or padded with zeros to its size.
  void CopyBookmark(std::span<uint8_t> dest) const;
  std::vector<uint8_t> ClearBookmark() const;
  int CompareBookmarks(const uint8_t* a, const uint8_t* b) const;
  // True when positioned on the bookmark itself (always with `keep_edges`); otherwise on the
  // next visible record.
  bool SetToBookmark(const uint8_t* bookmark, bool keep_edges, bool no_prepare = false);
  // Server side: puts the cursor where the client's cursor stands, once per request.
  void SyncToClientPosition(const uint8_t* bookmark, bool bof, bool eof);
  bool PositionSynchronised = true;
  // On the record current in `other` (same table); 8710 when it is not found.
  void SetToCursor(TDataCursor& other);
  // The current record as last read (header and fields).
  std::span<const uint8_t> GetRecordBuffer() const {
    if (pending_filter_ != nullptr) SettleVisibleSetUnlocked();
    return record_buffers_[0]->Data();
  }

  const TFieldDefinition& FindFieldDefByNumber(int32_t number) const;
  const TFieldDefinition& GetFieldDefAt(int32_t position) const;
  const TFieldDefinition* FindTableFieldDefByNumber(int32_t number) const;
  const TFieldDefinition* GetTableFieldDefAt(int32_t position) const;
  const TFieldDefinition& FieldByName(std::string_view name) const;
  bool FieldExists(std::string_view name) const;
  const TFieldDefinition* GetSourceFieldDef(std::string_view name) const;
  const TFieldDefinition* FindFieldDef(std::string_view name) const;
  int32_t GetFieldNumber(std::string_view name) const;
  void SetFieldDefinition(int32_t position, const TFieldDefinition& definition);

  void FlushBuffers(bool write_when_exclusive, bool trim, bool touch_data, bool touch_index, bool touch_blob);
  void FlushOSBuffers();
  void DiscardTableBuffers(bool trim, bool reread_headers, bool reread_descriptors);

  // Each does nothing on an exclusive cursor or one on read-only files. A record lock taken
  // without strict change detection leaves the table read lock held (ReadLocked) for the
  // caller to release with ReadUnlockTable once it has read the record again.
  void LockRecord(uint32_t slot = 0);
  void UnlockRecord(uint32_t slot, bool local_only = false);
  // UnlockRecord on an error path, keeping that error: a failing unlock is not reported.
  void UnlockRecordAfterFailure(uint32_t slot);
  // The table's record locks are shared by the process's cursors: true when this cursor took
  // the lock of `slot` and holds it still.
  bool HoldsRecordLock(uint32_t slot) const;
  void LockTable();
  void UnlockTable();
  void WriteLockTable();
  void WriteUnlockTable();
  // The write lock of one record write (append, modify, delete), released by
  // WriteUnlockForRecord.
  void WriteLockForRecord();
  void WriteUnlockForRecord();
  // The read lock and whether the headers moved, without resynchronising.
  bool ReadLockTableOnly();
  // 1..1024; false when refused or out of range, also on exclusive cursors.
  bool LockSemaphore(int32_t number);
  bool UnlockSemaphore(int32_t number);

  // 0 for a closed cursor.
  uint64_t GetTableSize() const;
  uint64_t GetDataFileSize() const;
  uint64_t GetIndexFileSize() const;
  uint64_t GetBlobFileSize() const;

  // ==== delimited text and table streams (maintenance/cursor_import_export.cpp, maintenance/table_stream.cpp) ====
  // Appends the lines of a delimited text file (CR LF line ends), one record per line; the
  // number of records appended. Records appended before an error stay in the table.
  uint32_t ImportTable(const TDelimitedTextParams& params);
  // Writes the records the cursor sees, one line per record (the existing file is replaced);
  // the number of records written, a field-names line not counted.
  uint32_t ExportTable(const TDelimitedTextParams& params);
  // The table's records with a description of its fields, in the stream layout of
  // maintenance/table_stream.h; `mode` 0 values, 1 with record headers, 2 every slot.
  std::vector<uint8_t> SaveToStream(uint8_t mode);
  // Adds the records of a stream saved with the same `mode`, fields matched by name. Every
  // length in the block is checked against the block before it is used.
  void LoadFromStream(std::span<const uint8_t> block, uint8_t mode);

  // ---- header values that also work on a closed cursor ----
  std::string GetDescription() const;
  // A date-time (days since 1899-12-30).
  double GetLastUpdated() const;
  bool IsEncrypted() const;
  // The password that opened the table (open), or the session's password that fits the
  // closed table's header; empty when the table is not encrypted.
  std::string GetTablePassword() const;

  // ==== filters and the visible-record set (filter/cursor_filters.cpp, filter/cursor_filter_eval.cpp,
  // filter/cursor_filter_optimizer.cpp, filter/visible_records.cpp) ====
  // Up to kMaxFilters filters, kept in evaluation order: those without the narrow flag first
  // (in the order they were added), then the narrow ones, which are evaluated only on the
  // records the active filters ahead of them let through. Navigation visits only the records
  // in the range and in every active filter's bitmap (the visible set). Changes by others
  // rebuild the whole set when change detection notices them; this cursor's own changes
  // re-test the one record.
  static constexpr int32_t kMaxFilters = 64;
  // An expression filter from `text` (parsed, verified and prepared; 10051 with the line and
  // column on a fault), or over `tree` (owned when `owns_tree`), or a callback filter over
  // `routine`; 9482 for a 65th filter, 10051 without any of them. Inactive until activated.
  TFilter* AddFilter(void* owner, const std::string* text, TExpToken* tree, bool owns_tree, TFilterRoutine* routine,
                     bool narrow, bool estimate, bool case_insensitive, bool no_partial);
  // nullptr: every filter. A filter not of this cursor raises 10050 (after the state is
  // recomputed). Each rebuilds what it changed and repositions.
  void DropFilter(TFilter* filter, bool no_request = false);
  void ActivateFilter(TFilter* filter);
  void DeactivateFilter(TFilter* filter);
  // Recomputes the filter's outer references with `fetcher` and rebuilds its bitmap.
  void ReevaluateFilter(TFilter* filter, uint32_t locale_id, TExpValueFetcher* fetcher);
  // Flags only.
  void ActivateAllFilters();
  void DeactivateAllFilters();
  void DropAllFilters();
  bool HasActiveCallbackFilter() const;
  int32_t GetFilterCount() const { return int32_t(filters_.size()); }
  TFilter* GetFilter(int32_t i) const { return filters_[size_t(i)].get(); }
  // Seconds the last ActivateFilter spent building bitmaps.
  double GetLastActivationTime() const { return last_activation_time_; }
  // The parsed text, with this table's error context.
  TExpTreePtr ParseFilterExpression(const std::string& text);
  // A parsed filter (from text or from a peer's tree stream) verified against the table's
  // fields, its columns bound by name, and prepared as AddFilter prepares a filter text.
  TExpTreePtr PrepareFilter(TExpTreePtr parsed, bool case_insensitive, bool no_partial);
  // Types the tree against the table's fields; 10051 unless it is boolean.
  void VerifyFilterExpression(TExpToken* tree);
  // Binds a column token to the table's field of that name; false when there is none.
  bool ResolveFilterField(TExpToken& token);
  // A comparison naming a column only on its right side is written the other way round.
  static void PrepareFilterComparisons(TExpToken* tree);

  // Record-by-record evaluation. `context` OP_AND: only the slots set in `bitmap` are
  // tested; otherwise every slot. Releases the read lock every TableMaxReadLockCount
  // records when the scan took it itself.
  void ScanIntoBitmap(TRecordsBitmap& bitmap, TExpToken* tree, TFilterRoutine* routine, void* owner,
                      uint8_t context);
  // The record passes the routine or the tree (`quick` when given: the tree's comparison made
  // once); a failing record's bit is cleared.
  bool TestRecord(std::span<const uint8_t> record, uint32_t slot, TFilterRoutine* routine, void* owner,
                  TExpToken* tree, TRecordsBitmap& bitmap, const TQuickComparison* quick = nullptr);
  // Clears the bits of free slots.
  void RemoveDeletedFromBitmap(TRecordsBitmap& bitmap);
  // The value fetcher of filter expressions: the table field the column names, from `record`.
  bool ReadFieldForExpression(std::span<const uint8_t> record, TExpToken& column);
  // The field's value, size and NULL flag into the token (texts zero-terminated).
  static void ReadFieldIntoToken(const TFieldDefinition& field, std::span<const uint8_t> record, TExpToken& column);
  // Fills or narrows `bitmap` with the slots whose records make `node` true.
  void EvaluateNode(TRecordsBitmap& bitmap, TExpToken* node, uint8_t context);

  // Filter optimisation over index ranges (filter/cursor_filter_optimizer.cpp,
  // filter/cursor_filter_ranges.cpp, index/key_ranges.h). A node's grade: 0 tested record by record, 1
  // partly answered from index ranges, 2 wholly. With `estimate` the nodes also get record
  // and byte costs, by which AND chains are reordered cheapest first. Both restore the
  // current index. Off: every node is graded 0 (new filters are tested record by record).
  bool FilterOptimization = true;
  uint8_t AnalyzeFilterExpression(TExpToken* node, bool estimate);
  bool RestructureAndChain(TExpToken* node, bool estimate);
  static uint8_t AndOptimizeLevel(uint8_t a, uint8_t b);
  static uint8_t OrOptimizeLevel(uint8_t a, uint8_t b);
  // Makes current the first index (primary, then secondary) whose first key field is the
  // field; a text field needs the index's case option to match unless `any_case`.
  bool SelectIndexForField(uint16_t field, bool case_insensitive, bool any_case);
  // Index entries a comparison of the current index's first key field selects.
  int32_t EstimateIndexedComparison(uint8_t op, const TExpToken& column, int32_t prefix_length,
                                    const TExpToken* value);
  // The range of a comparison against `value` (absent or NULL: the NULL rules) on the
  // current index's first key field; `null_inclusive` keeps NULL keys in < and > ranges.
  TKeyRange ComparisonRange(uint8_t op, const TFieldDefinition& field, bool null_inclusive, const TExpToken* value,
                            int32_t prefix_length);
  // ComparisonRange of a filter condition: empty for what nothing matches (> and < NULL on a
  // field that is not text, < NULL on text).
  TKeyRange ConditionRange(uint8_t op, const TFieldDefinition& field, const TExpToken* value, int32_t prefix_length);
  // The range of BETWEEN `low_value` AND `high_value` on the current index's first key field.
  TKeyRange BetweenRange(const TFieldDefinition& field, const TExpToken* low_value, const TExpToken* high_value);
  // The one range of one index whose entries make a fully graded node true: a comparison or
  // prefix comparison other than <>, a BETWEEN, or an AND of such nodes on one index. That
  // index is left current; false for any other node.
  bool SingleIndexRange(TExpToken* node, uint8_t& index, TKeyRange& range);
  // Answers the node from its single range (one walk of the index); false when it has none.
  bool EvaluateSingleRange(TRecordsBitmap& bitmap, TExpToken* node, uint8_t context);
  // A graded comparison, prefix comparison, IN or BETWEEN node answered from its index.
  void EvaluateIndexedNode(TRecordsBitmap& bitmap, TExpToken* node, uint8_t context);
  // Index entries between two keys, both inclusive; 0 when low sorts after high.
  uint32_t CountKeysBetween(const uint8_t* low, const uint8_t* high);
  uint32_t CountKeysBetween(const TKeyRange& range);
  // `bitmap` holds exactly the slots of the current index's entries between the two keys
  // (inclusive); empty when low sorts after high.
  void RangeToBitmap(const uint8_t* low, const uint8_t* high, TRecordsBitmap& bitmap);
  void RangeToBitmap(const TKeyRange& range, TRecordsBitmap& bitmap);
  // The current index's entries in the range, counted by the walk RangeToBitmap makes.
  uint32_t CountRangeByWalk(const TKeyRange& range);
  // One run of a range walk: leaf entries first..last, inside the range's bounds (its test
  // not yet applied).
  using TRangeRun = std::function<void(const TPage& leaf, int32_t first, int32_t last)>;
  // Walks the range's leaves under the read lock; `restart` begins each attempt (a refused
  // read walks again from the root).
  void WalkRange(const TKeyRange& range, const std::function<void()>& restart, const TRangeRun& run);
  // The ordinals of the first key not below `low` and the last not above `high` (0: none);
  // false when a page read was refused.
  bool TryKeyOrdinals(const uint8_t* low, const uint8_t* high, uint32_t& first_ordinal, uint32_t& last_ordinal);

  // The visible-record set.
  void BuildFilterBitmap(TFilter& filter);
  void RebuildFilterBitmaps();
  void RebuildRangeBitmap();
  // Sorted keys of the visible records in the current index, built only when at most
  // TableFilterIndexThreshhold percent of the slots are visible, no range is set and the
  // cursor is in index order.
  void BuildFilteredKeyList();
  void ClearFilteredKeyList();
  // True with the entry's position when the key is listed; else false with the position it
  // would be inserted at (0-based).
  bool SearchFilteredKeyList(const uint8_t* key, int32_t& position) const;
  int32_t GetFilteredKeyCount() const { return int32_t(key_list_.size()); }
  const uint8_t* GetFilteredKey(int32_t i) const { return key_list_[size_t(i)].data(); }
  uint32_t GetVisibleCount() const { return visible_count_; }
  bool BitmapPositioning() const { return bitmap_positioning_; }
  // Upkeep after this cursor changed or deleted a record.
  void UpdateFilterOnModify(uint32_t slot, std::span<const uint8_t> record);
  void UpdateKeyListOnModify(uint32_t slot, std::span<const uint8_t> record, std::span<const uint8_t> old_record);
  void UpdateFilterOnDelete(uint32_t slot);
  void RemoveFromKeyList(std::span<const uint8_t> record);
  // The slot passes the range (and, with filters, the filters); natural order: it is live.
  bool RecheckCurrentRecord(uint32_t slot, std::span<const uint8_t> record);
  void UpdateFilterState();
  void RecountVisibleRecords();
  // The filter, the only active one over a natural-order cursor, keeps the records of one index
  // range: `count` is its record count (from the index pages' entry counts, or for a range with
  // a key test or an exclusive bound by a walk along its leaves), and its bitmap and the
  // cursor's position wait for the cursor's next read (SettleVisibleSet).
  bool CountFromIndexRange(TFilter& filter, uint32_t& count);
  // Builds what activating a filter left for later, and takes the position it gives.
  void SettleVisibleSet();
  // The same from a public accessor or move, which may come without read preparation: the
  // table's read lock is released after it unless the caller held it.
  void SettleVisibleSetUnlocked() const;
  // `live` := the slots in use, from the free-slot chain. False (`live` undefined) when the
  // chain does not account for every slot the header counts as not in use, or is long.
  bool MarkLiveSlots(TRecordsBitmap& live);

 protected:
  std::array<uint8_t, kTableHeaderSize> ReadClosedDataHeader() const override;

  // ==== the visible-record set (navigation reads it; filters fill it) ====
  // Positions go through the visible-record bitmap: in natural order, and with active filters.
  bool bitmap_positioning_ = false;
  // Bit n: slot n may be visible. Its count is the slot count when it was built.
  TRecordsBitmap visible_;
  uint32_t visible_count_ = 0;
  // Activated with its count from the index: its bitmap is not built yet, nor the position.
  TFilter* pending_filter_ = nullptr;
  // Whether the cursor has records to stand on.
  bool HasVisibleRecords() const;
  std::vector<std::unique_ptr<TFilter>> filters_;
  void ChangeFilterActivation(TFilter* filter, bool active);
  // Reads each slot set in the bitmap (in slot order) and hands it to `visit`; `candidates`
  // sizes the read-lock releases. A record of the kept read-ahead block is handed from there,
  // unstamped (see StampReadAheadCopy); any other from its cache buffer, stamped when asked.
  void VisitBitmapSlots(TRecordsBitmap& bitmap, int32_t candidates, bool stamp,
                        const std::function<void(int32_t, std::span<const uint8_t>)>& visit);
  TRecordsBitmap range_bitmap_;
  std::vector<std::vector<uint8_t>> key_list_;
  uint8_t key_list_index_ = kNaturalOrderIndex;
  // The list entry the cursor last stood on (key-list mode).
  int32_t key_list_position_ = 0;
  double last_activation_time_ = 0;

 private:
  void AttachTable(TDataTable& table);
  void ReleaseTable(bool close_temporary_unwritten);
  void CopyReadOnlyFlags();
  void ResetPositionState();
  void PlaceComputedFields();

  TDataDirectory& directory_;
  TDataTable* table_ = nullptr;
  std::string table_name_;
  std::string display_name_;
  bool open_ = false;
  bool read_only_files_ = false;

  uint32_t locale_id_ = 0;
  TSortOrder sort_order_{};
  // What this cursor knows of a counter's wrap (cursor_sequences.cpp).
  struct TSequenceState {
    bool Wrapped = false;  // values are looked up before one is handed out
    bool Checked = false;  // the index over the values was asked once
    uint32_t Seen = 0;     // the last value handed out here
  };
  TSequenceState auto_increment_sequence_;
  TSequenceState record_id_sequence_;
  std::vector<TFieldDefinition> fields_;
  uint32_t field_layout_stamp_ = 0;
  uint16_t record_size_ = 0;         // with the computed fields
  uint16_t stored_record_size_ = 0;  // the table's
  // The record bytes no hashed field covers, for the table's definitions of that stamp and a
  // stored record of that size (ComputeRecordHash); none when a field passes the record.
  std::optional<std::vector<TByteRun>> unhashed_runs_;
  uint64_t unhashed_runs_stamp_ = 0;
  uint16_t unhashed_runs_size_ = 0;
  bool has_auto_increment_ = false;
  bool has_constraints_ = false;
  // The fields CheckConstraints looks at (required, or with a bound), their bounds as texts.
  struct TFieldConstraint {
    int32_t Field = 0;
    bool Required = false;
    std::string Minimum, Maximum;
  };
  std::vector<TFieldConstraint> constraints_;
  bool has_defaults_ = false;
  bool has_computed_fields_ = false;

  // ==== navigation (cursor_navigation.cpp) ====
  // One page walk of the current index; false when a page read was refused.
  bool TryPositionFirst();
  bool TryPositionLast();
  bool TryPositionEdge(bool first);
  bool DescendToEdge(bool first, TPage*& page, uint32_t& ordinal, int32_t& position, bool& empty);
  bool TryMoveBy(int32_t n);
  bool TryMoveToRecNo(uint32_t n);
  bool TrySeekKey(const uint8_t* key, bool nearest, bool& found, bool& taken);
  // The leaf a search for `key` would reach when it is the held leaf or the next one (the next
  // one, out of searches in key order, only while the index cache holds it): `page` read,
  // `ordinal` that of its entry 0; false, nothing held, when it is neither, `refused` too when
  // the page's read was refused, and `uncached` the next leaf's number when it was not tried.
  bool HeldLeafForKey(const uint8_t* key, TPage*& page, uint32_t& ordinal, bool& refused, uint32_t& uncached);
  bool TryRecalcRange();
  void ReadSlotIntoCurrent(uint32_t slot, uint8_t mode, bool once = false);
  // The current record buffer copied into `record`, unless the cursor is past the end.
  bool CopyCurrentUnlessAtEnd(std::vector<uint8_t>& record);
  // Makes `slot` current when it is inside the table: the slot, else 0.
  uint32_t PositionAtSlot(uint32_t slot);
  // PrepareRead, the body, ReadUnlockTable (also when the body fails).
  void UnderReadPreparation(const std::function<void()>& body);
  void PlaceAtEdge(bool begin);
  bool PositionInRange(TPage*& page, uint32_t& ordinal, bool& retry, int32_t& position);
  bool IsEntryVisible(const TPage& page, int32_t position) const;
  bool StepForward(TPage*& page, uint32_t& ordinal, bool& moved, bool& retry, int32_t& position);
  bool StepBackward(TPage*& page, uint32_t& ordinal, bool& moved, bool& retry, int32_t& position);
  // The step that fits the range and the visible set.
  bool StepFitting(bool forward, TPage*& page, uint32_t& ordinal, bool& moved, bool& retry, int32_t& position);
  void TakePosition(const TPage& page, int32_t position, uint32_t ordinal);
  // As TakePosition, but the leaf is not copied yet (an append's: the next append changes the
  // leaf before anything reads the copy): its number and the entry's bytes stand for it.
  void TakePositionUncopied(const TPage& page, int32_t position, uint32_t ordinal);
  // The position's fields both of them set, `epoch` the cache's at the time.
  void NotePosition(const TPage& page, int32_t position, uint32_t ordinal, uint64_t epoch);
  // Makes page_buffer_ the position's leaf when it was taken uncopied: from the cache, while
  // the cache still holds the page as it was then. False when it cannot: then page_buffer_ is
  // not the leaf, and the caller takes the way that does without the copy.
  bool SettleHeldLeaf() const;
  // The number of the position's leaf page (0: none).
  int32_t HeldLeafNumber() const;
  // After a refused page read: the table's state again.
  void RefreshAfterRefusal();

  // ---- steps from the caches alone (cursor_cached_steps.cpp) ----
  // One step forward with the record read, as GetNextRecord's locked step takes it, when the
  // cached pages and records are known to be the files' last commit and the step stays in
  // the current leaf page; false, with nothing changed, when it cannot be taken so. `current`
  // is then the current record.
  bool StepForwardInCache(std::span<uint8_t>& current);
  bool CanStepInCache() const;
  bool NextEntryInPage(uint32_t& entry, uint32_t& ordinal) const;

  // ---- key-list mode (filter/cursor_key_list_navigation.cpp) ----
  // With active filters and a key list built for the current index, positions are entries
  // of that list; each is found in the index for its page, entry and ordinal. The same
  // contracts as the index walks: false when a page read was refused, and also when the
  // index no longer holds a listed key (the list is then built again).
  bool KeyListMode() const;
  bool TryStandOnListEntry(int32_t entry);
  bool TryKeyListEdge(bool first);
  bool TryKeyListMoveBy(int32_t n);
  bool TryKeyListMoveToRecNo(uint32_t n);
  bool TryKeyListSeek(const uint8_t* key, bool nearest, bool& found, bool& taken);
  // The entry a move starts from: the current key's, or, when that key has left the list,
  // the entry before the gap (moving forward) or after it (moving backward).
  int32_t KeyListMoveBase(bool forward) const;
  void ResyncAfterLock(bool changed);
  bool scanning_slots_ = false;
  // The last block of the BLOB chain read last (0: none).
  uint32_t blob_chain_end_ = 0;
  bool range_set_ = false;
  std::vector<uint8_t> range_start_key_;
  std::vector<uint8_t> range_end_key_;
  int32_t read_ahead_requests_ = 0;
  int32_t read_ahead_total_ = 0;

  std::vector<std::unique_ptr<TRecord>> record_buffers_;
  std::unique_ptr<TPage> page_buffer_;
  // The table's CacheEpoch when page_buffer_ was copied, whether it holds a copy, and of
  // which index.
  uint64_t position_epoch_ = 0;
  bool page_copy_held_ = false;
  uint8_t position_index_ = 0;
  // The last key search landed on the leaf it started from or the next one (DISTINCT, a join's
  // keys in order): the next search past the held leaf reads the next leaf, cached or not.
  bool searches_in_order_ = false;
  // A position taken uncopied (TakePositionUncopied): page_buffer_ is not its leaf until
  // SettleHeldLeaf; the leaf's number and the current entry's bytes (key, reference) meanwhile.
  mutable bool leaf_copy_pending_ = false;
  int32_t pending_leaf_ = 0;
  std::array<uint8_t, kKeyBufferSize + 16> pending_entry_{};
  // The record a cached step makes before it is shown.
  std::vector<uint8_t> step_record_;
  // A record of the kept read-ahead block, as the cached step copies it.
  std::vector<uint8_t> step_image_;
  uint32_t current_entry_ = 0;
  uint32_t current_ordinal_ = 0;
  uint32_t range_first_ = 0;
  uint32_t range_last_ = 0;
  bool bof_ = false;
  bool eof_ = false;

  // The table's change counters: any write to its files, by anyone, or a rollback moves one.
  struct TChangeCounters {
    uint32_t Data = 0;
    uint32_t Index = 0;
    uint32_t Blob = 0;
    uint32_t Discard = 0;
    bool operator==(const TChangeCounters&) const = default;
  };
  TChangeCounters TableCounters() const;
  TChangeCounters counters_;
  // The slot a locked edit read last (0: none since) and the table's counters when it did.
  uint32_t edit_read_slot_ = 0;
  TChangeCounters edit_read_counters_;
  bool read_locked_ = false;
  // The running record write left the table's region alone (WriteLockForRecord).
  bool record_write_unlocked_ = false;
  std::unique_ptr<TTableErrors> errors_;

  TLocaleStringList stop_words_;
  // The stop words' collation keys (LocaleEqualityKey), made when first asked for after the
  // parameters were loaded.
  std::unordered_set<std::string> stop_word_keys_;
  bool stop_word_keys_made_ = false;
  // Counts the times the stop words' keys were made (what was learnt of spellings before is stale).
  uint32_t stop_word_keys_round_ = 0;
  void MakeStopWordKeys();
  TCharSet space_chars_;
  TCharSet include_chars_;
  bool text_params_loaded_ = false;
  bool text_params_changed_ = false;

  THook<TStepProgressRoutine> step_progress_;
  THook<TCursorLogRoutine> log_;
  THook<TCursorProgressRoutine> progress_;
  THook<TDataLostRoutine> data_lost_;
  uint32_t data_lost_record_id_ = 0;
  THook<TServerRecordRoutine> server_record_;

  // ---- record operations (cursor_records.cpp and its neighbours) ----
  class TWriteUndo;
  // A write's index steps, noted in one byte store, and the slot's bytes before it: the cursor
  // keeps the last write's storage for the next write, so that a write notes them without
  // allocating.
  struct TUndoKeyStep {
    uint8_t Index;
    uint8_t Kind;
    uint32_t Slot;
    uint32_t Key;     // offset in Bytes
    uint32_t OldKey;  // offset in Bytes (a replaced key)
  };
  struct TUndoKeySteps {
    std::vector<TUndoKeyStep> Steps;
    std::vector<uint8_t> Bytes;
    std::vector<uint8_t> SlotImage;
  };
  TUndoKeySteps spare_undo_steps_;
  // After a write failed past its first change: the changes undone and written out.
  void UndoWrite(TWriteUndo& undo);
  uint16_t ReadCurrentForEdit(std::span<uint8_t> record, bool lock);
  std::span<uint8_t> WorkingRecord(int32_t which);
  std::span<uint8_t> OldRecord() { return WorkingRecord(1); }
  std::span<uint8_t> WorkRecord() { return WorkingRecord(2); }
  std::span<uint8_t> ScratchRecord() { return WorkingRecord(3); }
  void ClearOldRecord();
  void RunTrigger(TTriggerKind kind, uint8_t* record, uint8_t* other, int32_t slot);
  // The trigger-error hook's answer for `error` (fail when there are no triggers).
  TTriggerErrorAction AskTriggerError(TTriggerErrorKind kind, const std::exception_ptr& error, uint8_t* record,
                                      int32_t slot);
  bool AppendOnce(std::span<uint8_t> record, bool reposition, bool keep_link, bool keep_auto_increment,
                  bool skip_duplicate_check, bool hash);
  bool ModifyOnce(std::span<uint8_t> record, bool unlock, bool skip_duplicate_check, bool reposition);
  bool DeleteOnce(std::span<const uint8_t> record, bool reposition, bool own_edit);
  void ReadSlotForWrite(uint32_t slot);
  // True when the current record is still what the locked edit read of `slot`, as the files
  // hold it now: nothing has written the table since. Forgets that read either way.
  bool EditReadStillCurrent(uint32_t slot);
  // `same_keys`, when given, gets the unique indexes whose key bytes `record` and `old_record` share.
  void CheckUniqueKeys(std::span<const uint8_t> record, std::span<const uint8_t> old_record,
                       TIndexSet* same_keys = nullptr);
  // A new record's unique keys checked (with `check_unique`), and the descent to its key in
  // index `planned` (none when it is not one of the table's indexes) kept in `plan` for its
  // insert.
  void CheckNewRecordKeys(std::span<const uint8_t> record, bool check_unique, uint8_t planned, TInsertPlan& plan);
  // After an append whose key went into the current index at `place` with `ordinal`: the
  // position taken from there as ResyncPosition would find it. False (nothing changed) when
  // ranges, filters or the visible set take part, or the leaf no longer holds the record.
  bool TakeAppendedPosition(TEntryPlace place, uint32_t ordinal, uint32_t slot);
  struct TSequenceState;
  // A counter's sequence (an AUTOINC field's number, or -1 for the RecordID): the value after
  // `counter`, and once the cursor knows of a wrap the first one after it that no record
  // holds, looked up in an index whose first key field it is, else in the records. `record`
  // lends the keys their other fields.
  uint32_t NextUnusedSequenceValue(int16_t field, uint32_t counter, std::span<const uint8_t> record,
                                   TSequenceState& state);
  void SequenceKey(int16_t field, uint32_t value, std::vector<uint8_t>& probe, uint8_t* key, bool high);
  // Makes current the first index whose first key field is the sequence; false when none.
  bool SequenceIndexed(int16_t field);
  uint32_t SequenceValueOf(int16_t field, std::span<const uint8_t> record) const;
  bool HashesEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) const;
  // Full-text words and BLOBs of a record written: the calls the full-text index and BLOB
  // access complete. Each answers whether it wrote anything.
  bool AddTextIndexEntriesForNew(std::span<const uint8_t> record, uint32_t slot);
  bool UpdateTextIndexEntries(std::span<uint8_t> record, std::span<const uint8_t> old_record, uint32_t slot);
  bool DeleteTextIndexEntries(std::span<const uint8_t> record, uint32_t slot);
  bool SaveRecordBlobs(std::span<uint8_t> record, bool deleting);
  uint32_t current_slot_ = 0;
  bool computing_ = false;           // a computed field's column is being read
  bool evaluating_computed_ = false;  // ComputeFieldDefaults runs

  // ---- find and locate helpers (filter/cursor_find.cpp, filter/cursor_locate.cpp) ----
  struct TSavedPosition {
    std::vector<uint8_t> Bookmark;
    bool Bof = false;
    bool Eof = false;
  };
  TSavedPosition SavePosition() const;
  void RestorePosition(const TSavedPosition& saved);
  // Seeks a search key cut after `field_count` fields and `partial_length` bytes (padding it);
  // `length` receives the compared length, 0 for the whole key of a unique index.
  bool SeekSearchKey(uint8_t* key, int32_t field_count, uint16_t partial_length, bool nearest, int32_t& length);
  // The first match over `length` within the run of keys whose letters begin like the search
  // key's partial text (key field `text_field`).
  bool SeekLetterPrefix(const uint8_t* key, int32_t text_field, int32_t length, bool nearest);
  // After a find: read the current record, skip invisible records, the last one at the end.
  void ReadFoundRecord();
  // The current record passes the search record's values (scan form of Locate).
  bool RecordMatchesSearch(std::span<const uint8_t> record, std::span<const uint16_t> fields,
                           std::span<const uint8_t> search, uint16_t partial_length, bool case_insensitive);
  // Record blocks: one entry's status and the position on a bookmark.
  void FillBlockEntry(uint8_t* records, uint8_t* bookmarks, int32_t entry, bool clear);
  bool PositionOnBookmark(const uint8_t* bookmark);
  // A block entry: positions on its bookmark, or marks the entry "not present" (8708) and answers false.
  bool PositionOnEntry(const uint8_t* bookmark, std::span<uint8_t> record);
  // `new_record`: the record's BLOB fields hold nothing yet.
  void FillRecordFromValues(std::span<uint8_t> record, const uint8_t* values,
                            std::span<const std::span<const uint8_t>> blobs, bool new_record);

  // ---- BLOB access (cursor_blobs.cpp, cursor_blob_chain.cpp) ----
  struct TOpenBlob {
    int32_t Handle;
    std::unique_ptr<TBlobBuffer> Buffer;
  };
  // The BLOB field `field` names (a table or cursor field); 10753 when it is no BLOB.
  const TFieldDefinition& BlobFieldDef(int32_t field, bool table_field) const;
  // The open buffer the record's field refers to, or nullptr when it holds a block number.
  TBlobBuffer* RecordBlob(const TFieldDefinition& field, std::span<const uint8_t> record, int32_t* position = nullptr);
  // OpenBlob of a field definition, prepared for reading unless `prepare` is off (the caller
  // holds the write lock); a read lock taken on the way is released unless the caller held it.
  // OpenBlobLocked does the work.
  int32_t OpenBlobField(const TFieldDefinition& field, std::span<uint8_t> record, bool internal, uint8_t mode,
                        bool prepare = true);
  int32_t OpenBlobLocked(const TFieldDefinition& field, std::span<uint8_t> record, bool internal, uint8_t mode);
  // The buffer of an open field for get, put, truncate and size; 10030 when not open.
  TBlobBuffer& OpenFieldBlob(int32_t field, std::span<const uint8_t> record, bool table_field);
  void WriteBlobReference(const TFieldDefinition& field, std::span<uint8_t> record, const TBlobBuffer& buffer);
  void FreeOpenBlobAt(int32_t position);
  // One reference less; the last one puts the block number and revision back into the
  // record's field and frees the buffer.
  void DropBlobReference(const TFieldDefinition& field, std::span<uint8_t> record, int32_t position);
  // The BLOB fields of the table (`table_field`) or of the cursor.
  std::vector<const TFieldDefinition*> BlobFields(bool table_field) const;
  // `visit` of each of them in the same order, with no list made (`visit` must leave the
  // field definitions alone).
  template <typename TVisit>
  void ForEachBlobField(bool table_field, TVisit visit) const {
    if (table_field && table_) {
      for (int32_t i = 1; i <= table_->GetFieldCount(); ++i) {
        const TFieldDefinition* field = table_->GetFieldDefAt(i);
        if (field && field->Type() == FLD_BLOB) visit(*field);
      }
    } else {
      for (const TFieldDefinition& field : fields_)
        if (field.Type() == FLD_BLOB && !field.Computed()) visit(field);
    }
  }
  // A pinned block of the chain; false when the cache saw the table changed.
  TBlock* ChainBlock(uint32_t number, uint32_t expected, bool& changed);
  TBlock* NewChainBlock();
  // Ends a record operation's BLOB writes: kept (`keep`) or undone in the caches.
  void EndBlobWrites(bool keep);
  // A cancelled edit: its changed BLOBs are dropped unwritten.
  void FreeEditedBlobs();
  std::vector<TOpenBlob> open_blobs_;
  int32_t last_blob_handle_ = 0;
  // A BLOB copied chain to chain (CopyStoredBlob) for the record the next append writes.
  struct TCopiedBlob {
    uint16_t Offset = 0;
    std::vector<uint8_t> Stored;
    // The content expanded, when the field compresses.
    std::vector<uint8_t> Plain;
    uint32_t Revision = 0;
    int32_t FirstBlock = 0;
  };
  std::vector<TCopiedBlob> copied_blobs_;
  // The copy of the record field at `offset`, or nullptr.
  TCopiedBlob* CopiedBlob(uint16_t offset);
  // How a chain's walk ended: read whole; the cache saw the table changed; a block of
  // another revision; a block not naming the one before it (the walk that checks links).
  enum class TChainRead { Read, Changed, Rewritten, Unlinked };
  // Reads the stored bytes of the chain from `first` carrying `revision` into `data`. A chain
  // met again, damaged or short raises as ReadBlobBlocks does; `linked_back` checks each
  // block's link to the one before instead of remembering the blocks met.
  TChainRead ReadChainBytes(uint32_t first, uint32_t revision, std::vector<uint8_t>& data, bool linked_back);
  std::unique_ptr<TBlobWriteUndo> blob_undo_;
  // The last write's BLOB journal, emptied, for the next write.
  std::unique_ptr<TBlobWriteUndo> spare_blob_undo_;

  // ---- full-text word index (text/cursor_text_index.cpp) ----
  struct TTextIndexField {
    const TFieldDefinition* Field;
    uint16_t Id;
    bool Memo;
  };
  // The index's text and memo fields in descriptor order; `for_new` names them as new
  // records' entries do.
  std::vector<TTextIndexField> TextIndexFields(bool for_new) const;
  // False when the full-text index names no field (TextIndexFields is empty then).
  bool HasTextIndexFields() const;
  // TextIndexFields(false) for a write, kept while the table, its index and field descriptors'
  // stamps and FieldsByNumber stay; the list is made again by the next call after any of them
  // changes.
  struct TWriteTextFields {
    const TDataTable* Table = nullptr;
    uint64_t IndexStamp = 0;
    uint64_t FieldStamp = 0;
    bool ByNumber = false;
    std::vector<TTextIndexField> Fields;
  };
  TWriteTextFields write_text_fields_;
  const std::vector<TTextIndexField>& WriteTextIndexFields();
  static std::optional<std::string> TextFieldValue(const TFieldDefinition& field, std::span<const uint8_t> record);
  // A BLOB field's bytes: its open buffer's, else read through an internal open (`prepare`
  // unless the caller holds the write lock); none when NULL.
  std::optional<std::string> StoredBlobBytes(const TFieldDefinition& field, std::span<uint8_t> record, bool prepare);
  // The record's open buffer of the field that the write stores, or nullptr.
  TBlobBuffer* WrittenRecordBlob(const TFieldDefinition& field, std::span<const uint8_t> record);
  // A field's text in a record being written: a memo's from the buffer the write stores (its
  // content, or `as_opened`), none without one.
  std::optional<std::string> WrittenFieldText(const TTextIndexField& entry, std::span<const uint8_t> record,
                                              bool as_opened);
  // A field's text in a stored record, a memo's read from the BLOB file.
  std::optional<std::string> StoredFieldText(const TTextIndexField& entry, std::span<uint8_t> record);
  void SearchAndFieldWords(const std::string& field_name, std::string_view field_text, std::string_view search_text,
                           TLocaleStringList& search, TLocaleStringList& words);
  // Calls `visit` with the key of each word of a field value (stop words only with
  // `stop_words`) while it answers true; false when a visit stopped the walk. Index 31 is
  // current meanwhile.
  bool VisitWordKeys(uint16_t field_id, const std::string& field_name, uint32_t record_id, std::string_view text,
                     bool stop_words, const std::function<bool(const uint8_t*)>& visit);
  // The same keys in no set order (while keys are deferred).
  bool VisitWordKeysAnyOrder(uint16_t field_id, const std::string& field_name, uint32_t record_id,
                             std::string_view text, bool stop_words, const std::function<bool(const uint8_t*)>& visit);
  void InsertWordKey(const uint8_t* key, uint32_t slot);
  void DeleteWordKey(const uint8_t* key, uint32_t slot);
  // Notes a key change in the running record write's undo (cursor_records.cpp).
  void NoteTextKeyChange(const uint8_t* key, uint32_t slot, bool inserted);
  // After a write was kept: the open buffers it stored are the new content as opened.
  void RefreshTextOriginals();
  TWriteUndo* text_undo_ = nullptr;
  TTextIndexCounts text_index_counts_;

  // Keys noted by appends while index keys are deferred (index/index_bulk_build.cpp).
  struct TDeferredIndexKeys;
  void NoteDeferredKeys(std::span<const uint8_t> record, uint32_t slot);
  void NoteDeferredWord(const uint8_t* key, uint32_t slot);
  // Notes the words of a field value (no stop words) while keys are deferred; the count noted.
  size_t NoteFieldWords(uint16_t field_id, const std::string& field_name, uint32_t record_id, std::string_view text,
                        uint32_t slot);
  void BuildTextIndexFromWords(TDeferredIndexKeys& keys);
  std::shared_ptr<TDeferredIndexKeys> deferred_keys_;

  // ---- current index (index/cursor_index_wiring.cpp) ----
  TIndexDescription index_description_;
  // Index descriptions as LoadIndexDescriptor resolved them, by index number, with the
  // stamp of the table's descriptors they came from; dropped when the table is released.
  struct TLoadedIndex {
    uint64_t Stamp = 0;
    std::unique_ptr<TIndexDescription> Description;
  };
  std::vector<TLoadedIndex> loaded_indexes_;
  // The resolved description of `index` (not natural order) from loaded_indexes_, loaded
  // when missing or stale; the current index stays as it is.
  const TIndexDescription& LoadedIndex(uint8_t index);
  // For a write: the unique indexes and the record bytes of each index's key (0..GetIndexCount()),
  // from the loaded descriptions, kept while the table's descriptors keep their stamp.
  struct TWriteKeyBytes {
    const TDataTable* Table = nullptr;
    uint64_t Stamp = 0;
    size_t Count = 0;
    TIndexSet Unique;
    std::vector<uint32_t> Ends;  // index i's ranges end at Ends[i] in Ranges
    std::vector<TKeyByteRange> Ranges;
    // Whether a and b hold the same bytes for index `index`'s key (see
    // TIndexDescription::SameKeyBytes); `index` is below Count.
    bool SameKeyBytes(size_t index, std::span<const uint8_t> a, std::span<const uint8_t> b) const {
      for (uint32_t i = index == 0 ? 0 : Ends[index - 1]; i < Ends[index]; ++i)
        if (!SameRangeBytes(Ranges[i], a, b)) return false;
      return true;
    }
  };
  TWriteKeyBytes write_key_bytes_;
  const TWriteKeyBytes& WriteKeyBytes();
  TCursorIndexPages index_pages_{*this};
  TIndexTree index_tree_{index_pages_, index_description_};
};

}  // namespace tavrix
