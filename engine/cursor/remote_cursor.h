// The client side of a table on a database server: a database opened through a remote
// connection (TRemoteDatabase) and a cursor (TRemoteCursor) that lives on the server and
// mirrors itself here. Each operation is one request; positioned requests carry the client's
// position (its key, BOF and EOF), and their replies the server cursor's whole state, so no
// extra exchange is needed after a move. Record blocks travel through the cursor's block
// cache. Call-backs the server sends in the middle of a request (a callback filter's record
// test, progress, log, lost data) are served here and answered where the server waits.
//
// Records and keys have the server cursor's layout: build them with the field definitions
// the open brought (TDataCursor::ReadFieldValue and the like).
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/field_definition.h"
#include "engine/core/index_descriptor.h"
#include "engine/core/remote_message.h"

namespace tavrix {

class TRemoteConnection;
struct TDelimitedTextParams;

// What the server tells about a table when the first cursor of a database opens it.
struct TRemoteTableDescription {
  bool ReadOnly = false;
  bool ReadOnlyFiles = false;
  std::array<uint8_t, 512> DataHeader{};
  std::string Password;
  std::vector<TFieldDefinition> Fields;
  std::array<uint8_t, 512> IndexHeader{};
  std::vector<TIndexDescriptor> Indexes;  // 0..n, then the full-text index's
  std::array<uint8_t, 512> BlobHeader{};
  uint16_t RecordSize() const;
};

class TRemoteDatabase {
 public:
  // Request 60; raises the server's refusal.
  TRemoteDatabase(TRemoteConnection& connection, const std::string& name, bool keep_tables_open = false);
  // Request 70; a broken connection does not stop it.
  ~TRemoteDatabase();
  TRemoteDatabase(const TRemoteDatabase&) = delete;
  TRemoteDatabase& operator=(const TRemoteDatabase&) = delete;

  TRemoteConnection& Connection() const { return connection_; }
  uint32_t Handle() const { return handle_; }
  bool ReadOnly() const { return read_only_; }
  const std::string& Name() const { return name_; }
  std::vector<std::string> GetTableNames();
  // The description a cursor of this database brought last for the table; null when none.
  std::shared_ptr<const TRemoteTableDescription> Description(const std::string& table) const;
  void KeepDescription(const std::string& table, std::shared_ptr<const TRemoteTableDescription> description);

 private:
  TRemoteConnection& connection_;
  std::string name_;
  uint32_t handle_ = 0;
  bool read_only_ = false;
  std::map<std::string, std::shared_ptr<const TRemoteTableDescription>> descriptions_;
};

// The server cursor's state after a positioned request.
struct TRemoteCursorState {
  int32_t RecordNumber = 0;
  int32_t Slot = 0;
  int32_t RecordCount = 0;
  int32_t SlotCount = 0;
  int32_t LastAutoInc = 0;
  double LastUpdated = 0;
  int32_t TableRecordCount = 0;
  std::vector<uint8_t> Key;
  bool Bof = true;
  bool Eof = true;
};

// Serves one progress, log or lost-data call-back (kinds 2 to 6) that came while a request
// runs: reads its items, calls `progress`, `query_progress` (a query's percent and abort flag;
// without it the percent goes to `progress` and the flag back as sent), `step_progress` (a
// step's name and percent; without it the percent goes to `progress`), `log` or `data_lost`,
// and answers where the server waits. Returns the status of what the server sends next; `kind`
// becomes the next call-back's kind.
// A loss the server asks about (kind 6): the cause (a TDataLossCause), what would be lost,
// whether to go on (the server's proposal in, the answer out) and whether to stop asking.
// Without a callback the answer is to stop.
using TDataLostCallback =
    std::function<void(uint8_t cause, const std::string& context, bool& continue_work, bool& stop_asking)>;
using TStepProgressCallback = std::function<void(const std::string& step, int32_t percent)>;
using TQueryProgressCallback = std::function<void(int32_t percent, bool& abort)>;
uint16_t ServeWorkCallback(TRemoteConnection& connection, int16_t& kind,
                           const std::function<void(int32_t percent)>& progress,
                           const std::function<void(const std::string& text)>& log,
                           const TDataLostCallback& data_lost = {}, const TStepProgressCallback& step_progress = {},
                           const TQueryProgressCallback& query_progress = {});

// A record that failed while the server loads a table stream in mode 2, as its call-back
// tells it: the record being loaded, the table's record it was to change (for a change or a
// delete), its slot (0 for an append), the change kind (0 append, 1 modify, 2 delete),
// whether it was tried again already, and the error (code 11285 with the server's error's
// texts: the error's own code does not travel).
struct TRemoteRecordError {
  std::vector<uint8_t> WorkRecord;
  std::vector<uint8_t> RecordCopy;
  uint32_t Slot = 0;
  uint8_t ChangeKind = 0;
  bool RepeatedTry = false;
  std::exception_ptr Error;
};
// The action for the server: 0 the load fails with the error, 1 it stops quietly, 2 the record
// is tried again, any other value passes the record over. A callback that raises answers 0.
using TRecordErrorCallback = std::function<uint8_t(const TRemoteRecordError& failure)>;

class TRemoteCursor {
 public:
  // A callback filter's record test: true lets the record through.
  using TRecordTest = std::function<bool(std::span<const uint8_t> record, uint32_t slot)>;
  using TTextCallback = std::function<void(const std::string& text)>;
  using TPercentCallback = std::function<void(int32_t percent)>;

  // Request 140 on the database.
  explicit TRemoteCursor(TRemoteDatabase& database);
  // The open cursor of a statement's result, from the reply that describes it: its handle, its
  // table's description, its state and its current index. The server frees it with its
  // statement, so this object neither closes nor frees it.
  TRemoteCursor(TRemoteDatabase& database, TRemoteMessage& reply);
  // Close and free; a broken connection does not stop either.
  ~TRemoteCursor();
  TRemoteCursor(const TRemoteCursor&) = delete;
  TRemoteCursor& operator=(const TRemoteCursor&) = delete;

  // ---- open and close ----
  void Open(const std::string& table, bool exclusive = false, bool read_only = false);
  void Close();
  bool IsOpen() const { return open_; }
  const TRemoteTableDescription& Description() const { return *description_; }
  std::span<const TFieldDefinition> FieldDefinitions() const { return description_->Fields; }
  uint16_t GetRecordSize() const { return record_size_; }
  uint16_t GetKeySize() const { return uint16_t(state_.Key.size()); }
  uint8_t GetCurrentIndex() const { return current_index_; }
  const TRemoteCursorState& State() const { return state_; }
  // Whether the last request brought the server cursor's state: after one that did not (or
  // failed), the server cursor may have moved on from the state held here.
  bool StateCurrent() const { return state_current_; }
  // Whether no other request went over the connection since the state came: the table's own
  // record count is the server's, which another cursor's request may have changed.
  bool StateLatestOnConnection() const;
  std::vector<uint8_t> NewRecordBuffer() const { return std::vector<uint8_t>(record_size_, 0); }

  // ---- position ----
  void SetIndexName(const std::string& name);
  // The index with that number (0..index count) or, with 255, the natural order of the slots.
  void SwitchToIndex(uint8_t number);
  void SetToBegin();
  void SetToEnd();
  void SetToRecNo(uint32_t number);
  void SetToCursor(TRemoteCursor& other);
  void Refresh();
  bool SetToBookmark(std::span<const uint8_t> bookmark, bool keep_edges = false);

  // ---- records (results: 0, 8705, 8706, 8708, 8709 ...) ----
  uint16_t GetCurRecord(std::span<uint8_t> record, bool lock = false);
  // A copy of the current record for a new one; its BLOBs become new BLOBs open on the server,
  // whose contents come back in `blobs` (in the order they were opened) when given.
  uint16_t CloneCurRecord(std::span<uint8_t> record, std::vector<std::vector<uint8_t>>* blobs = nullptr);
  uint16_t GetNextRecord(std::span<uint8_t> record);
  uint16_t GetPriorRecord(std::span<uint8_t> record);
  // Up to `count` records forward in one exchange; each (result, record) in order, the last
  // one carrying the nonzero result when the table ended first. `slots`, when given, receives
  // each record's slot, and `states` the cursor's state after each record.
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> GetNextRecords(
      int32_t count, std::vector<int32_t>* slots = nullptr, std::vector<TRemoteCursorState>* states = nullptr);
  // Puts the client's position back on a record such a read passed: the next positioned
  // request carries it.
  void ReturnTo(const TRemoteCursorState& state) { state_ = state; }
  void AppendRecord(std::span<uint8_t> record, bool make_current = true);
  void ModifyRecord(std::span<uint8_t> record, bool unlock = true, bool reposition = true);
  void DeleteRecord(std::span<const uint8_t> record, bool reposition = true);
  void CancelRecord();
  void UnlockRecord(uint32_t slot);

  // ---- record blocks: the reply stays in the block cache ----
  // Codes 1290 first, 1270 next, 1280 prior, 1300 last; the result and the records read.
  uint16_t ReadRecordBlock(uint16_t code, int32_t count);
  uint16_t ReadAbsoluteRecordBlock(int32_t record_number, int32_t count);
  int32_t BlockCount() const { return block_count_; }
  std::span<const uint8_t> BlockRecord(int32_t i) const;
  std::span<const uint8_t> BlockKey(int32_t i) const;
  // Appends one record from packed values (per field the has-value byte and the stored value;
  // a BLOB field 9 bytes: has-value, length, the index of its content in `blobs`); the count
  // added (0 when refused: the status is in `record`'s entry header), the record as stored and
  // its bookmark.
  int32_t AddRecordBlock(std::span<const uint8_t> values, const std::vector<std::vector<uint8_t>>& blobs,
                         std::span<uint8_t> record, std::vector<uint8_t>& bookmark);
  // The record at `bookmark` changed to the packed values; the count changed.
  int32_t UpdateRecordBlock(std::span<const uint8_t> values, const std::vector<std::vector<uint8_t>>& blobs,
                            std::span<uint8_t> record, std::vector<uint8_t>& bookmark);
  // Deletes the records at the block's bookmarks; the count deleted.
  int32_t DeleteRecordBlock(std::span<const uint8_t> records, std::span<const uint8_t> keys, int32_t count);

  // ---- search, ranges, locks ----
  bool FindKey(std::span<const uint8_t> key, int32_t field_count, bool nearest, uint16_t partial_length,
               std::span<uint8_t> out = {});
  // `fields`: table field numbers (at most 128).
  bool Locate(std::span<const uint16_t> fields, std::span<uint8_t> out, uint16_t partial_length,
              bool case_insensitive, std::span<const uint8_t> search);
  // An empty key leaves that end open.
  void SetRange(std::span<const uint8_t> start, int32_t start_fields, std::span<const uint8_t> end,
                int32_t end_fields);
  void ResetRange();
  void LockTable();
  void UnlockTable();
  bool LockSemaphore(int32_t number);
  bool UnlockSemaphore(int32_t number);

  // The table's full-text parameters: stop words, space and include characters.
  void GetTextIndexParams(std::vector<std::string>& stop_words, std::string& spaces, std::string& includes);

  // ---- filters: the handles the server gives ----
  // The record test runs here whenever the server tests a record against the filter.
  uint32_t AddCallbackFilter(TRecordTest test, bool narrow = false, bool estimate = false);
  // An expression tree stream (WriteExpressionTree); the handle, and its optimisation grade.
  // `no_partial`: a text ending in '*' is compared whole, not as a prefix.
  uint32_t AddExpressionFilter(std::span<const uint8_t> stream, uint8_t& grade, bool narrow = false,
                               bool case_insensitive = false, bool no_partial = false);
  void DropFilter(uint32_t filter);
  void ActivateFilter(uint32_t filter);
  void DeactivateFilter(uint32_t filter);

  // ---- BLOBs: an open field of `record` refers to the server's buffer ----
  // Opens (mode 1 read, 2 read and write) and answers the size; the content when asked.
  int32_t OpenBlob(int32_t field, std::span<uint8_t> record, uint8_t mode, std::vector<uint8_t>* content = nullptr);
  void FreeBlob(int32_t field, std::span<uint8_t> record);
  void FreeAllBlobs(bool all);
  std::vector<uint8_t> GetBlob(int32_t field, std::span<const uint8_t> record, uint32_t offset, int32_t count);
  void PutBlob(int32_t field, std::span<uint8_t> record, uint32_t offset, std::span<const uint8_t> bytes);
  void TruncateBlob(int32_t field, std::span<uint8_t> record, int32_t size);
  int32_t GetBlobSize(int32_t field, std::span<const uint8_t> record);

  // ---- table transfers (remote_table_transfer.cpp) ----
  // The records this cursor sees into a new table `table` of the server's database
  // `database` (empty: this cursor's), with the indexes when asked (550).
  void CopyTable(const std::string& table, const std::string& database, bool copy_indexes);
  // Delimited text in a file of the server, named in its database folder or transfer folder;
  // the number of records is not reported (560, 570).
  void ImportTable(const TDelimitedTextParams& params);
  void ExportTable(const TDelimitedTextParams& params);
  // Table streams: the stream travels in the request or the reply (580, 590). In mode 2 the
  // record-error callback, when set, decides about each record that fails.
  void LoadFromStream(std::span<const uint8_t> stream, uint8_t mode);
  std::vector<uint8_t> SaveToStream(uint8_t mode);
  void SetRecordErrorCallback(TRecordErrorCallback callback) { record_error_ = std::move(callback); }

  void SetProgressCallback(TPercentCallback callback) { progress_ = std::move(callback); }
  // A verify's, repair's or upgrade's steps; without one their percents go to the progress callback.
  void SetStepProgressCallback(TStepProgressCallback callback) { step_progress_ = std::move(callback); }
  void SetLogCallback(TTextCallback callback) { log_ = std::move(callback); }
  // Without one, the server's questions about lost data are answered no.
  void SetDataLostCallback(TDataLostCallback callback) { data_lost_ = std::move(callback); }
  uint32_t Handle() const { return handle_; }

 private:
  // Table and index operations go through this cursor's exchange.
  friend class TRemoteTableOperations;
  using TWriter = std::function<void(TRemoteMessage&)>;
  using TReader = std::function<void(TRemoteMessage&)>;
  // One exchange: the handle, the position when `positioned`, the items `write` puts; the
  // call-backs served; the reply's error raised; `read` reads the items.
  void Call(uint16_t code, bool positioned, const TWriter& write, const TReader& read);
  uint16_t ServeCallback(int16_t& kind);
  // 560 or 570 with the delimited-text parameters.
  void TextTransfer(uint16_t code, const TDelimitedTextParams& params);
  // Kind 8: reads the failing record and the error, asks the record-error callback, answers.
  uint16_t ServeRecordError(int16_t& kind);
  void WritePosition(TRemoteMessage& request) const;
  void ReadState(TRemoteMessage& reply);
  void ReadRecord(TRemoteMessage& reply, std::span<uint8_t> record);
  // A search's reply: found or not, the state, and the record when one was asked for.
  bool ReadFoundReply(TRemoteMessage& reply, std::span<uint8_t> out);
  void ReadDescription(TRemoteMessage& reply);
  void Free() noexcept;
  int32_t ChangeRecordBlock(uint16_t code, std::span<const uint8_t> values,
                            const std::vector<std::vector<uint8_t>>& blobs, std::span<uint8_t> record,
                            std::vector<uint8_t>& bookmark);

  TRemoteDatabase& database_;
  TRemoteConnection& connection_;
  uint32_t handle_ = 0;
  bool open_ = false;
  bool owned_ = true;
  std::string table_;
  std::shared_ptr<const TRemoteTableDescription> description_;
  uint16_t record_size_ = 0;
  uint8_t current_index_ = 0;
  TRemoteCursorState state_;
  bool state_current_ = false;
  // The connection's request count when the state came.
  uint64_t state_requests_ = 0;
  // The filters with a record test, by handle; the server asks the first of them.
  std::vector<std::pair<uint32_t, TRecordTest>> record_tests_;
  TPercentCallback progress_;
  TStepProgressCallback step_progress_;
  TTextCallback log_;
  TDataLostCallback data_lost_;
  TRecordErrorCallback record_error_;
  // The block cache: the last block reply's records and keys.
  std::vector<uint8_t> block_records_;
  std::vector<uint8_t> block_keys_;
  int32_t block_count_ = 0;
};

}  // namespace tavrix
