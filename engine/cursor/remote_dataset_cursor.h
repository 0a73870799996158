// The dataset's view of a table on a database server: a remote cursor opened on the server's
// database of a remote session's directory. Records, keys and bookmarks have the server
// cursor's layout; keys for ranges are built here from the index definition the open brought,
// and bookmarks compare here the way the server orders them.
//
// Record counts are those the server cursor's state brought with the last request; they are
// asked for again only when a request may have left that state behind. New records take the fields'
// defaults here, as a local cursor gives them; computed fields are the server's, computed when
// a record is written.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/dataset_cursor.h"
#include "engine/cursor/index/index_keys.h"
#include "engine/cursor/remote_cursor.h"

namespace tavrix {

class TDataDirectory;
class TRemoteCursor;
class TRemoteDatabase;
class TRemoteStatement;

// The server's database of `directory` (a database of a remote session), shared with the
// tables of that database open on the same connection.
std::shared_ptr<TRemoteDatabase> SharedRemoteDatabase(TDataDirectory& directory);

class TRemoteDatasetCursor final : public TDatasetCursor {
 public:
  // Opens `table` of `directory`, a database of a remote session on its server.
  TRemoteDatasetCursor(TDataDirectory& directory, const std::string& table, bool exclusive, bool read_only);
  // The live result of `statement`, run on `database`; both go with this object, and the
  // result's cursor with the statement.
  TRemoteDatasetCursor(std::unique_ptr<TRemoteDatabase> database, std::unique_ptr<TRemoteStatement> statement,
                       const std::string& name);
  ~TRemoteDatasetCursor() override;

  TRemoteCursor& Remote() { return *cursor_; }
  void Close() override;
  bool ReadOnly() const override { return read_only_; }
  bool Exclusive() const override { return exclusive_; }
  uint16_t GetRecordSize() const override;
  uint16_t GetKeySize() const override { return index_.GetKeySize(); }
  uint16_t GetFieldCount() const override;
  bool FieldsByNumber() const override { return false; }
  const TFieldDefinition& GetFieldDefAt(int32_t position) const override;
  const TFieldDefinition& GetFieldDef(int32_t n) const override { return GetFieldDefAt(n); }
  const TFieldDefinition* GetSourceFieldDef(std::string_view name) const override;
  bool HasComputedFields() const override;
  void GetFieldData(int32_t n, std::span<const uint8_t> record, bool& is_null, uint8_t* value) const override;
  void SetFieldData(int32_t n, std::span<uint8_t> record, bool is_null, const uint8_t* value) override;
  const TIndexDescription& CurrentIndex() const override { return index_; }
  int32_t GetIndexCount() const override;
  const TIndexDescriptor& GetIndexDefinition(uint8_t index) const override;
  int32_t FindIndexNumber(std::string_view name) const override;
  void SetIndexName(std::string_view name) override;
  void SetToBegin() override;
  void SetToEnd() override;
  void SetToRecNo(uint32_t number) override;
  void Refresh() override;
  std::vector<uint8_t> GetBookmark() const override;
  bool SetToBookmark(const uint8_t* bookmark) override;
  int CompareBookmarks(const uint8_t* a, const uint8_t* b) const override;
  uint32_t GetRecordNumber() const override;
  uint32_t GetRecordCount() const override;
  uint32_t GetTableRecordCount() const override;
  bool RoughPositions() const override;
  uint16_t GetCurRecord(std::span<uint8_t> record, bool lock) override;
  uint16_t GetNextRecord(std::span<uint8_t> record) override;
  uint16_t GetPriorRecord(std::span<uint8_t> record) override;
  uint16_t CloneCurRecord(std::span<uint8_t> record) override;
  void InitNewRecord(std::span<uint8_t> record) override;
  void AppendRecord(std::span<uint8_t> record) override;
  void ModifyRecord(std::span<uint8_t> record) override;
  void DeleteRecord(std::span<const uint8_t> record) override;
  void CancelRecord() override;
  void FreeRecordBlobs(std::span<uint8_t> record) override;
  void CloseRecordBlobs(std::span<uint8_t> record) override;
  void CheckResult(uint16_t code, const std::string& message) const override;
  int32_t OpenBlob(int32_t field, std::span<uint8_t> record, uint8_t mode) override;
  void FreeBlob(int32_t field, std::span<uint8_t> record) override;
  uint32_t GetBlob(int32_t field, std::span<const uint8_t> record, uint32_t count, uint8_t* destination,
                   uint32_t offset) override;
  void PutBlob(int32_t field, std::span<uint8_t> record, uint32_t count, const uint8_t* source,
               uint32_t offset) override;
  void TruncateBlob(int32_t field, std::span<uint8_t> record, uint32_t size) override;
  int32_t GetBlobSize(int32_t field, std::span<const uint8_t> record) override;
  void SetRange(const uint8_t* start, int32_t start_fields, const uint8_t* end, int32_t end_fields) override;
  void ResetRange() override;
  bool RangeSet() const override { return range_set_; }
  bool Locate(std::span<const uint16_t> fields, uint16_t partial_length, bool case_insensitive,
              std::span<const uint8_t> search) override;
  TFilterHandle AddExpressionFilter(const std::string& text, bool case_insensitive, bool no_partial) override;
  TFilterHandle AddCallbackFilter(void* owner, TRecordTest* test) override;
  void DropFilter(TFilterHandle filter) override;
  void ActivateFilter(TFilterHandle filter) override;
  void DeactivateFilter(TFilterHandle filter) override;
  double GetLastActivationTime() const override { return 0; }
  // The server writes an exclusive table's buffers outside a transaction, and asks the system
  // for its files on disk.
  void FlushBuffers() override;
  void EmptyTable() override;
  void SetReadSize(int32_t count) override { read_size_ = count > 0 ? count : 1; }
  int32_t ReadSize() const override { return read_size_; }

 private:
  // The steps of both opens once the cursor is there.
  void OpenOverCursor(bool read_only);
  // The index the server cursor orders by, described here for keys and bookmarks.
  void LoadIndex(uint8_t number);
  // Drops the server's hold on the BLOBs open in `record` (a stored reference is left).
  void FreeOpenBlobs(std::span<uint8_t> record);
  std::vector<uint8_t> KeyOf(const uint8_t* record) const;
  // The server cursor for a request: records read ahead are dropped first, since the request
  // may move or change what they show.
  TRemoteCursor& Server() const;
  // The has-value byte, block and revision of a BLOB field in `record`.
  std::span<uint8_t> BlobReference(int32_t field, std::span<uint8_t> record) const;

  // The database of a table (nullptr for a statement's result).
  TDataDirectory* directory_ = nullptr;
  std::string database_name_;
  std::string table_;
  // Shared by the tables of one database of one connection: the server describes a table to
  // the first cursor of a database only.
  std::shared_ptr<TRemoteDatabase> database_;
  std::unique_ptr<TRemoteStatement> statement_;
  std::unique_ptr<TRemoteCursor> own_cursor_;
  // The table's cursor (own_cursor_) or the statement's result.
  TRemoteCursor* cursor_ = nullptr;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool range_set_ = false;
  uint32_t locale_id_ = 0;
  TIndexDescription index_;
  int32_t read_size_ = 1;
  // Records a forward read brought beyond the one asked for, with the state after each.
  struct TReadAhead {
    uint16_t Result = 0;
    std::vector<uint8_t> Record;
    TRemoteCursorState State;
  };
  mutable std::deque<TReadAhead> ahead_;
  // The BLOBs opened through this object by the server's handle: how often, and the
  // reference the record held before.
  struct TOpenBlob {
    int32_t Count = 0;
    std::array<uint8_t, 9> Stored{};
  };
  std::map<int32_t, TOpenBlob> open_blobs_;
  // The filters active on the server cursor.
  std::set<TFilterHandle> active_filters_;
};

}  // namespace tavrix
