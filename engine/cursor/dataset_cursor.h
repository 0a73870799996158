// TDatasetCursor: what a dataset asks of the cursor under it, whether the table is in local
// files (TLocalDatasetCursor, over a TDataCursor) or on a database server (a remote cursor).
// Records, keys and bookmarks have the cursor's layout; field numbers are the cursor's
// (by position unless FieldsByNumber). Failures are engine errors; an operation a kind of
// cursor cannot do raises one rather than answer wrongly.
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/field_definition.h"
#include "engine/core/index_descriptor.h"

namespace tavrix {

class TDataCursor;
class TIndexDescription;

// Engine error 11308 saying that `what` is not available on a remote table.
[[noreturn]] void RaiseNotOnRemoteTable(std::string_view what);

class TDatasetCursor {
 public:
  // A filter the cursor made; 0 stands for none.
  using TFilterHandle = uintptr_t;
  // A callback filter's record test: true lets the record through.
  using TRecordTest = bool(void* owner, std::span<const uint8_t> record);

  virtual ~TDatasetCursor() = default;

  // The local cursor beneath, for the operations only local files offer; nullptr otherwise.
  virtual TDataCursor* Local() { return nullptr; }
  // Raises engine error 11308 naming `what` when the cursor is not local.
  TDataCursor& RequireLocal(std::string_view what);
  virtual void Close() = 0;
  virtual bool ReadOnly() const = 0;
  virtual bool Exclusive() const = 0;

  // ---- layout ----
  virtual uint16_t GetRecordSize() const = 0;
  virtual uint16_t GetKeySize() const = 0;
  virtual uint16_t GetFieldCount() const = 0;
  virtual bool FieldsByNumber() const = 0;
  virtual const TFieldDefinition& GetFieldDefAt(int32_t position) const = 0;
  virtual const TFieldDefinition& GetFieldDef(int32_t n) const = 0;
  // The field a column of the cursor comes from (its own field for a table); nullptr when none.
  virtual const TFieldDefinition* GetSourceFieldDef(std::string_view name) const = 0;
  virtual bool HasComputedFields() const = 0;
  virtual void GetFieldData(int32_t n, std::span<const uint8_t> record, bool& is_null, uint8_t* value) const = 0;
  virtual void SetFieldData(int32_t n, std::span<uint8_t> record, bool is_null, const uint8_t* value) = 0;
  // Where field n lies in a record buffer when GetFieldData reads it as a null flag byte at
  // `offset` followed by `length` value bytes copied as they are; false for every other field
  // (BLOBs, the pseudo-fields, a number not known), which GetFieldData must read.
  virtual bool FieldBytesAt(int32_t /*n*/, uint16_t& /*offset*/, uint16_t& /*length*/) const { return false; }
  // A counter that moves whenever FieldBytesAt's answers may change (the field definitions
  // loaded, replaced or placed again), alive as long as the cursor; nullptr when FieldBytesAt
  // never answers.
  virtual const uint32_t* FieldLayoutStamp() const { return nullptr; }

  // ---- indexes ----
  virtual const TIndexDescription& CurrentIndex() const = 0;
  bool IsNaturalOrder() const;
  virtual int32_t GetIndexCount() const = 0;
  virtual const TIndexDescriptor& GetIndexDefinition(uint8_t index) const = 0;
  virtual int32_t FindIndexNumber(std::string_view name) const = 0;
  virtual void SetIndexName(std::string_view name) = 0;

  // ---- position ----
  virtual void SetToBegin() = 0;
  virtual void SetToEnd() = 0;
  virtual void SetToRecNo(uint32_t number) = 0;
  virtual void Refresh() = 0;
  virtual std::vector<uint8_t> GetBookmark() const = 0;
  // The bookmark into `dest`, cut or padded with zeros to its size.
  virtual void CopyBookmark(std::span<uint8_t> dest) const;
  // True when positioned on the bookmark itself, else on the next visible record.
  virtual bool SetToBookmark(const uint8_t* bookmark) = 0;
  // -1, 0 or 1 in the current order (2 as the local cursor may answer for equal).
  virtual int CompareBookmarks(const uint8_t* a, const uint8_t* b) const = 0;
  virtual uint32_t GetRecordNumber() const = 0;
  virtual uint32_t GetRecordCount() const = 0;
  virtual uint32_t GetTableRecordCount() const = 0;
  // Whether the cursor numbers its records only roughly (a bitmap of a filter, or a
  // statement's result in natural order), so that counts may come from the table.
  virtual bool RoughPositions() const = 0;

  // ---- records (results 0, 8705 at the beginning, 8706 at the end, other codes) ----
  virtual uint16_t GetCurRecord(std::span<uint8_t> record, bool lock) = 0;
  virtual uint16_t GetNextRecord(std::span<uint8_t> record) = 0;
  virtual uint16_t GetPriorRecord(std::span<uint8_t> record) = 0;
  virtual uint16_t CloneCurRecord(std::span<uint8_t> record) = 0;
  virtual void InitNewRecord(std::span<uint8_t> record) = 0;
  virtual void AppendRecord(std::span<uint8_t> record) = 0;
  virtual void ModifyRecord(std::span<uint8_t> record) = 0;
  virtual void DeleteRecord(std::span<const uint8_t> record) = 0;
  virtual void CancelRecord() = 0;
  // After a write: the record's BLOBs let go. After an abandoned new record: all of them.
  virtual void FreeRecordBlobs(std::span<uint8_t> record) = 0;
  virtual void CloseRecordBlobs(std::span<uint8_t> record) = 0;
  // Raises the error of a nonzero record result.
  virtual void CheckResult(uint16_t code, const std::string& message) const = 0;

  // ---- BLOBs of a record buffer (modes: 1 read, 2 read and write) ----
  virtual int32_t OpenBlob(int32_t field, std::span<uint8_t> record, uint8_t mode) = 0;
  virtual void FreeBlob(int32_t field, std::span<uint8_t> record) = 0;
  virtual uint32_t GetBlob(int32_t field, std::span<const uint8_t> record, uint32_t count, uint8_t* destination,
                           uint32_t offset) = 0;
  // `source` nullptr writes zeros.
  virtual void PutBlob(int32_t field, std::span<uint8_t> record, uint32_t count, const uint8_t* source,
                       uint32_t offset) = 0;
  virtual void TruncateBlob(int32_t field, std::span<uint8_t> record, uint32_t size) = 0;
  virtual int32_t GetBlobSize(int32_t field, std::span<const uint8_t> record) = 0;

  // ---- ranges and searches: keys given as records of the cursor's layout ----
  // nullptr leaves that end open.
  virtual void SetRange(const uint8_t* start, int32_t start_fields, const uint8_t* end, int32_t end_fields) = 0;
  virtual void ResetRange() = 0;
  virtual bool RangeSet() const = 0;
  virtual bool Locate(std::span<const uint16_t> fields, uint16_t partial_length, bool case_insensitive,
                      std::span<const uint8_t> search) = 0;

  // ---- filters ----
  virtual TFilterHandle AddExpressionFilter(const std::string& text, bool case_insensitive, bool no_partial) = 0;
  virtual TFilterHandle AddCallbackFilter(void* owner, TRecordTest* test) = 0;
  virtual void DropFilter(TFilterHandle filter) = 0;
  virtual void ActivateFilter(TFilterHandle filter) = 0;
  virtual void DeactivateFilter(TFilterHandle filter) = 0;
  // Seconds the last activation spent.
  virtual double GetLastActivationTime() const = 0;

  // Writes what the table holds in memory where that is safe, and asks for it on disk.
  virtual void FlushBuffers() = 0;
  // Deletes every record of the table.
  virtual void EmptyTable() = 0;
  // Records a remote cursor reads ahead at once (no effect on a local one).
  virtual void SetReadSize(int32_t count) { (void)count; }
  virtual int32_t ReadSize() const { return 1; }
};

// The dataset's view of a local cursor: every call goes straight to it.
class TLocalDatasetCursor final : public TDatasetCursor {
 public:
  // `owned` is freed with this object; otherwise the cursor belongs to someone else.
  TLocalDatasetCursor(TDataCursor& cursor, bool owned) : cursor_(cursor), owned_(owned) {}
  explicit TLocalDatasetCursor(std::unique_ptr<TDataCursor> cursor);
  ~TLocalDatasetCursor() override;

  TDataCursor* Local() override { return &cursor_; }
  void Close() override;
  bool ReadOnly() const override;
  bool Exclusive() const override;
  uint16_t GetRecordSize() const override;
  uint16_t GetKeySize() const override;
  uint16_t GetFieldCount() const override;
  bool FieldsByNumber() const override;
  const TFieldDefinition& GetFieldDefAt(int32_t position) const override;
  const TFieldDefinition& GetFieldDef(int32_t n) const override;
  const TFieldDefinition* GetSourceFieldDef(std::string_view name) const override;
  bool HasComputedFields() const override;
  void GetFieldData(int32_t n, std::span<const uint8_t> record, bool& is_null, uint8_t* value) const override;
  void SetFieldData(int32_t n, std::span<uint8_t> record, bool is_null, const uint8_t* value) override;
  bool FieldBytesAt(int32_t n, uint16_t& offset, uint16_t& length) const override;
  const uint32_t* FieldLayoutStamp() const override;
  const TIndexDescription& CurrentIndex() const override;
  int32_t GetIndexCount() const override;
  const TIndexDescriptor& GetIndexDefinition(uint8_t index) const override;
  int32_t FindIndexNumber(std::string_view name) const override;
  void SetIndexName(std::string_view name) override;
  void SetToBegin() override;
  void SetToEnd() override;
  void SetToRecNo(uint32_t number) override;
  void Refresh() override;
  std::vector<uint8_t> GetBookmark() const override;
  void CopyBookmark(std::span<uint8_t> dest) const override;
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
  bool RangeSet() const override;
  bool Locate(std::span<const uint16_t> fields, uint16_t partial_length, bool case_insensitive,
              std::span<const uint8_t> search) override;
  TFilterHandle AddExpressionFilter(const std::string& text, bool case_insensitive, bool no_partial) override;
  TFilterHandle AddCallbackFilter(void* owner, TRecordTest* test) override;
  void DropFilter(TFilterHandle filter) override;
  void ActivateFilter(TFilterHandle filter) override;
  void DeactivateFilter(TFilterHandle filter) override;
  double GetLastActivationTime() const override;
  void FlushBuffers() override;
  void EmptyTable() override;

 private:
  static bool FilterRoutine(void* owner, uint16_t record_size, const uint8_t* record, uint32_t slot);

  TDataCursor& cursor_;
  bool owned_ = false;
  // The callback filters' owners and tests, by filter.
  struct TCallback {
    TFilterHandle Filter = 0;
    void* Owner = nullptr;
    TRecordTest* Test = nullptr;
  };
  std::vector<std::unique_ptr<TCallback>> callbacks_;
};

}  // namespace tavrix
