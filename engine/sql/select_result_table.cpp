#include "engine/sql/select_result_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/core/blob_file.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/index_file.h"
#include "engine/core/index_page.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index/index_keys.h"
#include "engine/cursor/maintenance/cursor_work_table.h"
#include "engine/cursor/table_structure.h"
#include "engine/lib/field_types.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"
#include "engine/sql/sql_nodes.h"

namespace tavrix {

namespace {

TFieldDefinition ResultField(int16_t number, const TSelectColumn& column) {
  uint16_t size = 0;
  if (column.Type == FLD_STRING) size = uint16_t(std::clamp(column.Size - 1, 1, 512));
  if (column.Type == FLD_BYTES || column.Type == FLD_VARBYTES) size = uint16_t(std::clamp(column.Size, 1, 512));
  TFieldDefinition field = TFieldDefinition::Make(number, column.DisplayName, column.Type, column.SubType, size,
                                                  column.Type == FLD_DECIMAL ? column.Scale : 0);
  field.SetHiddenMark(column.Hidden);
  return field;
}

// The primary index keys the rows by the ORDER BY columns (without one by the GROUP BY
// columns, or by the first table's primary key as far as it is selected) and then by RecordID,
// so keys are unique and rows of equal keys keep the order they were added in. Descending as
// a whole only when every column is; without case only for a written NOCASE.
void SetPrimaryIndex(const TSelectResult& result, TIndexDescriptor& index) {
  const bool ordered = !result.Order.empty();
  const auto& columns = ordered ? result.Order : result.DefaultOrder;
  if (columns.empty()) return;
  index = TIndexDescriptor{};
  bool all_descending = true;
  int32_t n = 0;
  for (const auto& [column, descending] : columns) {
    // A primary key of the first table as wide as an index leaves no room for RecordID: the
    // rows come in their order all the same, so its last fields can go.
    if (n == kMaxKeyFieldCount - 1) break;
    index.SetFieldNumber(n, int16_t(column + 1));
    index.SetFieldDescending(n, descending);
    all_descending = all_descending && descending;
    ++n;
  }
  index.SetFieldNumber(n++, kRecordIDFieldNumber);
  index.SetKeyFieldCount(uint8_t(n));
  index.SetDescending(ordered && all_descending);
  index.SetCaseInsensitive(ordered && result.OrderNoCase);
  index.SetUnique(true);
  index.SetCompression(icFull);
}

// "GroupBy" finds a grouped result's row by its GROUP BY values; "Distinct" a DISTINCT
// result's row by its RecordHash.
void AddSecondaryIndexes(const TSelectResult& result, TTableStructure& structure) {
  if (!result.GroupBy.empty()) {
    TIndexDescriptor& index = structure.Indexes[size_t(++structure.SecondaryCount)];
    index = TIndexDescriptor{};
    index.SetName("GroupBy");
    for (size_t n = 0; n < result.GroupBy.size(); ++n) index.SetFieldNumber(int32_t(n), int16_t(result.GroupBy[n] + 1));
    index.SetKeyFieldCount(uint8_t(result.GroupBy.size()));
    index.SetCompression(icFull);
  }
  if (result.Distinct) {
    TIndexDescriptor& index = structure.Indexes[size_t(++structure.SecondaryCount)];
    index = TIndexDescriptor{};
    index.SetName("Distinct");
    index.SetFieldNumber(0, kRecordHashFieldNumber);
    index.SetKeyFieldCount(1);
    index.SetCompression(icDuplicateByte);
  }
}

const TFieldDefinition* FieldOf(const TTableStructure& structure, int16_t number) {
  for (const TFieldDefinition& field : structure.Fields)
    if (field.Number() == number) return &field;
  return nullptr;
}

// The smallest index page that holds three keys of the longest index. An index whose keys no
// page holds is left out: the rows are added in their order all the same, and a primary index
// falls back to RecordID.
void FitIndexPages(TTableStructure& structure) {
  const auto lookup = [&](int16_t number) { return FieldOf(structure, number); };
  const auto fits = [](int32_t length, int32_t page) {
    return length <= std::min<int32_t>(kMaxKeySize, (page - int32_t(kPageHeaderSize)) / 3);
  };
  int32_t longest = 0;
  for (int32_t slot = structure.SecondaryCount; slot >= 0; --slot) {
    TIndexDescriptor& index = structure.Indexes[size_t(slot)];
    if (index.KeyFieldCount() == 0) continue;
    const int32_t length = TIndexDescription::KeyLengthFor(index, lookup);
    if (fits(length, kMaxIndexPageSize)) {
      longest = std::max(longest, length);
      continue;
    }
    for (int32_t later = slot; later > 0 && later < structure.SecondaryCount; ++later)
      structure.Indexes[size_t(later)] = structure.Indexes[size_t(later + 1)];
    if (slot > 0) structure.Indexes[size_t(structure.SecondaryCount--)] = TIndexDescriptor{};
    if (slot == 0) index = TIndexDescriptor{};
  }
  for (const int32_t page : {4096, 8192, kMaxIndexPageSize}) {
    structure.IndexPageSize = uint32_t(page);
    if (fits(longest, page)) break;
  }
}

// Whether the result's bytes fit the table caches' budget: each row at its fields' stored size
// and a record's overhead, an entry of each index at its key's length, and each BLOB in the
// whole blocks it takes. A temporary result this small is made in the in-memory database, with
// no files to name, create, write and delete; a larger one's rows are held by its table alone.
bool RowsWithinBudget(const TDataEngine& engine, const TTableStructure& structure, const TSelectResult& result) {
  constexpr int64_t kRowOverhead = 64;
  const int64_t budget = int64_t(std::max(engine.MaxTableDataBufferSize, 0)) +
                         std::max(engine.MaxTableIndexBufferSize, 0) + std::max(engine.MaxTableBlobBufferSize, 0);
  const auto lookup = [&](int16_t number) { return FieldOf(structure, number); };
  int64_t fixed = kRowOverhead;
  for (int32_t slot = 0; slot <= structure.SecondaryCount; ++slot)
    if (structure.Indexes[size_t(slot)].KeyFieldCount() > 0)
      fixed += TIndexDescription::KeyLengthFor(structure.Indexes[size_t(slot)], lookup);
  std::vector<size_t> blobs;
  for (size_t i = 0; i < structure.Fields.size(); ++i) {
    fixed += structure.Fields[i].StorageSize();
    if (structure.Fields[i].Type() == FLD_BLOB) blobs.push_back(i);
  }
  const int64_t block = std::max<int64_t>(structure.BlobBlockSize, kMinBlobBlockSize);
  const int64_t block_data = block - int64_t(kBlockHeaderSize);
  int64_t bytes = 0;
  for (const auto& row : result.Rows) {
    bytes += fixed;
    for (const size_t i : blobs)
      if (i < row.size() && !row[i].Null && !row[i].Bytes.empty())
        bytes += (int64_t(row[i].Bytes.size()) + block_data - 1) / block_data * block;
    if (bytes > budget) return false;
  }
  return true;
}

// A name for a result in the in-memory database, which every session and thread of the process
// shares: each number is handed out once in the process, so two statements at once never take
// the same name between the look and the creation; a table of the name is passed over.
std::string FreeMemoryTableName(TDataDirectory& directory) {
  static std::atomic<uint64_t> next{0};
  for (;;) {
    std::string name = "Q" + std::to_string(next.fetch_add(1, std::memory_order_relaxed));
    if (!directory.TableExists(name, false, true) && !directory.TableExists(name, false, false)) return name;
  }
}

}  // namespace

TDataDirectory* OpenNamedDatabase(TDataSession& session, const std::string& written, std::string& table) {
  std::string database;
  SplitTableName(written, database, table);
  table = RemoveFileExtension(table, session.Engine().TableDataExtension);
  if (database.empty()) return nullptr;
  const std::string path = NormalizePathDelimiters(database);
  std::string bare = path;
  std::erase(bare, kPathDelimiter);
  const bool memory = CompareShortTextNoCase(bare, "Memory") == 0;
  return session.OpenDirectory(memory ? "Memory" : "", memory ? "" : path, false);
}

TLentPassword::TLentPassword(TDataSession& session, const std::string& password) : session_(session) {
  if (password.empty() || session.HasPassword(password)) return;
  session.AddPassword(password);
  password_ = password;
}

TLentPassword::~TLentPassword() {
  if (!password_.empty()) session_.RemovePassword(password_);
}

TResultTable::TResultTable(TDataSession& session, const TSelectResult& result, uint32_t locale, TDataDirectory& own,
                           const std::string& into)
    : session_(session), temporary_(into.empty()) {
  TTableStructure structure;
  structure.LocaleID = locale;
  SetPrimaryIndex(result, structure.Indexes[0]);
  AddSecondaryIndexes(result, structure);
  for (size_t i = 0; i < result.Columns.size(); ++i)
    structure.Fields.push_back(ResultField(int16_t(i + 1), result.Columns[i]));
  FitIndexPages(structure);
  structure.BlobBlockSize = result.BlobBlockSize;
  structure.Encrypted = !result.Password.empty();
  structure.Password = result.Password;
  within_budget_ = RowsWithinBudget(session.Engine(), structure, result);
  // A server's results stay in files: its in-memory databases are its clients', with their rights.
  const bool in_memory = temporary_ && within_budget_ && !structure.Encrypted && !session.Engine().IsServerEngine;
  if (temporary_) {
    directory_ = in_memory ? session.OpenDirectory("Memory", "", false)
                           : session.OpenDirectory("", session.GetPrivateDir(), false);
  } else {
    directory_ = OpenNamedDatabase(session, into, table_name_);
    own_directory_ = directory_ != nullptr;
    if (directory_ == nullptr) directory_ = &own;
  }
  // A name claimed by an empty data file in the private folder, which every process may share:
  // the table is made over it, or the file goes again. Closing the cursor deletes the table's
  // files only once it is open: until then a failure deletes them here.
  bool claimed = false;
  try {
    if (in_memory) {
      table_name_ = FreeMemoryTableName(*directory_);
    } else if (temporary_) {
      claimed = directory_->GetTempTableName(table_name_, true);
      table_name_ = RemoveFileExtension(table_name_, session.Engine().TableDataExtension);
      structure.Overwrite = true;
      structure.NameClaimed = claimed;
    }
    cursor_ = std::make_unique<TDataCursor>(*directory_, temporary_);
    cursor_->SetTableName(table_name_);
    if (temporary_) cursor_->SetDisplayName("query (" + table_name_ + ")");
    cursor_->ResultTable = temporary_;
    cursor_->Exclusive = true;
    cursor_->NoTriggers = true;
    {
      // The session holds the password for the creation and the opening only, unless it held it.
      // The table takes the password without its outer blanks.
      const TLentPassword lent(session, TrimBlanks(result.Password));
      cursor_->CreateTable(structure);
      cursor_->Open();
      claimed = false;
    }
    // Opening names the result table as every field's origin: each column's own source
    // instead, none for a computed one.
    std::vector<TFieldDefinition> fields;
    for (int32_t n = 1; n <= cursor_->GetFieldCount(); ++n) {
      TFieldDefinition field = cursor_->GetFieldDef(n);
      field.SetOrigin(result.Columns[size_t(n - 1)].Origin);
      field.SetOriginDatabase(result.Columns[size_t(n - 1)].OriginDatabase);
      fields.push_back(field);
    }
    cursor_->InstallFieldDefinitions(fields);
    // A temporary table nobody else sees: its index keys are noted while the rows go in and
    // each index built once from its sorted keys; the keys are unique by RecordID, and the
    // cursor finds its place once, after the last row (on a failure the table is dropped).
    // Where the cursor walks by slot the visible set follows each row as before.
    const bool bulk = temporary_ && !cursor_->IsNaturalOrder() && !result.Rows.empty();
    if (bulk) cursor_->DeferIndexKeys();
    std::vector<uint8_t> record(cursor_->GetRecordSize());
    std::vector<uint8_t> value;
    for (const auto& row : result.Rows) {
      cursor_->InitNewRecord(record);
      for (size_t i = 0; i < row.size(); ++i) {
        const TFieldDefinition& field = cursor_->GetFieldDef(int32_t(i + 1));
        if (row[i].Null) continue;
        if (field.Type() == FLD_BLOB) {
          // Memo texts come with their closing zero.
          size_t size = row[i].Bytes.size();
          if (field.Subtype() == SUB_MEMO && size > 0 && row[i].Bytes[size - 1] == 0) --size;
          cursor_->OpenBlob(int32_t(i + 1), record, false, false, false, kBlobReadWrite);
          cursor_->PutBlob(int32_t(i + 1), record, false, uint32_t(size), row[i].Bytes.data(), 0);
          continue;
        }
        value.assign(std::max<size_t>(field.StorageSize(), row[i].Bytes.size()) + 1, 0);
        std::memcpy(value.data(), row[i].Bytes.data(), row[i].Bytes.size());
        cursor_->SetFieldData(int32_t(i + 1), record, false, false, value.data());
      }
      cursor_->AppendRecord(record, !bulk, false, false, bulk);
      cursor_->FreeRecordBlobs(record);
    }
    if (bulk) {
      cursor_->BuildDeferredIndexes();
      cursor_->RecalcRange();
      cursor_->ResyncPosition();
    }
  } catch (...) {
    cursor_.reset();
    if (claimed) DiscardMadeTableFiles(*directory_, table_name_, true);
    if (own_directory_) session.CloseDirectory(directory_);
    throw;
  }
}

TResultTable::~TResultTable() {
  cursor_.reset();
  if (own_directory_) session_.CloseDirectory(directory_);
}

}  // namespace tavrix
