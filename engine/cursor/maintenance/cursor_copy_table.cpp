// TDataCursor::CopyTable: the records a cursor sees written into a new table, in the same or
// another database, with or without the indexes.
#include "engine/core/data_session.h"
#include "engine/cursor/maintenance/cursor_optimize.h"
#include "engine/cursor/maintenance/cursor_work_table.h"
#include "engine/cursor/maintenance/transfer_support.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// Checked against the target directory only when the session works with database names; a target
// given as a path or as "Memory" skips this check.
constexpr int32_t kCreateRight = 4;

// Strips every trailing slash of either kind, so "data//" becomes "data" and the caller can append
// exactly one.
std::string WithoutTrailingDelimiters(std::string text) {
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

// The copied fields renumbered 1, 2, ...; `positions` receives each one's cursor position.
std::vector<TFieldDefinition> CopiedFields(const TDataCursor& cursor, std::vector<int32_t>& positions,
                                           std::vector<int16_t>& new_numbers) {
  std::vector<TFieldDefinition> fields;
  const auto all = cursor.FieldDefinitions();
  // Indexed by cursor position from 1, with 0 meaning not copied. With three fields and the second
  // hidden, `positions` ends as {1, 3} and `new_numbers` as {0, 1, 0, 2}.
  new_numbers.assign(all.size() + 1, 0);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].HiddenMark()) continue;
    TFieldDefinition copy = all[i];
    // The copy stores the result as an ordinary value, so the expression goes too; CopyTable
    // evaluates it on the source record beforehand.
    copy.SetComputed(false);
    copy.Expression = nullptr;
    copy.SetNumber(int16_t(fields.size() + 1));
    new_numbers[i + 1] = copy.Number();
    positions.push_back(int32_t(i + 1));
    fields.push_back(copy);
  }
  return fields;
}

// The index's definition with its key fields renumbered; false when a key field is none of
// the copied fields (pseudo-fields are kept).
bool CopiedIndex(const TDataCursor& cursor, const TIndexDescriptor& index, const std::vector<int16_t>& new_numbers,
                 TIndexDescriptor& copy) {
  // The caller passes the same descriptor for one index after another, so nothing of the previous
  // one may remain.
  copy = TIndexDescriptor{};
  copy.AssignDefinition(index);
  for (int32_t k = 0; k < index.KeyFieldCount(); ++k) {
    const int16_t number = index.FieldNumber(k);
    if (number < 0) continue;
    // A key holds a field's Number(), which need not be its cursor position, so the way goes from
    // number to position to new number. If fields 5, 7 and 9 are at positions 1 to 3 and 7 is
    // hidden, a key on 9 finds position 3 and becomes 2.
    int32_t position = 0;
    const auto all = cursor.FieldDefinitions();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].Number() == number) position = int32_t(i + 1);
    if (position == 0 || new_numbers[size_t(position)] == 0) return false;
    copy.SetFieldNumber(k, new_numbers[size_t(position)]);
  }
  return true;
}

}  // namespace

void TDataCursor::CopyTable(const std::string& database, const std::string& table_name, bool copy_indexes) {
  CommitPendingTransaction();
  // Noted before locking: a read lock the caller already held must outlast this call, on success
  // and on failure.
  const bool lock_taken = !read_locked_;
  ReadLockTable();
  TDataSession& session = GetSession();
  TDataDirectory* target = &directory_;
  bool opened = false;
  std::unique_ptr<TDataCursor> copy;
  std::string created;
  try {
    const std::string name = WithoutTrailingDelimiters(TrimBlanks(database));
    if (session.UsesDatabaseNames()) {
      if (!name.empty()) {
        std::string folder;
        if (!session.ResolveDatabaseDirectory(name, folder)) directory_.RaiseDatabaseError(TAVRIX_OSEACCES, table_name);
        target = session.OpenDirectory(name, folder, false);
        // Only a directory opened here is closed again at the end; with an empty name the target
        // is the cursor's own directory, which stays open.
        opened = true;
        uint32_t rights = 0;
        if (session.GetDatabaseRights(name, rights)) target->Rights = rights;
        session.CheckDatabaseRight(target, kCreateRight);
      }
    } else if (!name.empty()) {
      const bool memory = CompareShortTextNoCase(name, "Memory") == 0;
      target = session.OpenDirectory(memory ? "Memory" : "", memory ? "" : name + "/", false);
      opened = true;
    }
    // Copying a table onto itself would destroy what it reads.
    if (target->GetPath() == directory_.GetPath() &&
        CompareShortTextNoCase(TableNameFromPath(table_name, Engine().TableDataExtension), table_name_) == 0) {
      RaiseError(TAVRIX_OSEACCES);
    }

    TTableStructure s = WorkTableStructure(*this);
    std::vector<int32_t> positions;
    std::vector<int16_t> new_numbers;
    s.Fields = CopiedFields(*this, positions, new_numbers);
    // The structure arrives with the source's definitions, whose keys still use the old field
    // numbers; without `copy_indexes` the copy gets none of them.
    s.Indexes = {};
    s.SecondaryCount = 0;
    if (copy_indexes) {
      TIndexDescriptor index;
      if (CopiedIndex(*this, GetIndexDefinition(0), new_numbers, index)) s.Indexes[0] = index;
      // An index that loses a key field is left out without a gap: if 2 of 1, 2 and 3 is dropped,
      // 3 goes to slot 2 and SecondaryCount ends at 2.
      for (int32_t i = 1; i <= GetIndexCount(); ++i) {
        if (CopiedIndex(*this, GetIndexDefinition(uint8_t(i)), new_numbers, index))
          s.Indexes[size_t(++s.SecondaryCount)] = index;
      }
      if (CopiedIndex(*this, GetIndexDefinition(kFullTextIndexNumber), new_numbers, index))
        s.Indexes[kFullTextIndexNumber] = index;
    }
    created = TableNameFromPath(table_name, Engine().TableDataExtension);
    // If this throws, `copy` stays null and the handler below deletes no files under the name.
    copy = CreateWorkTable(*this, *target, s, created);

    TPercentProgress progress(*this);
    const uint32_t total = GetRecordCount();
    uint32_t visited = 0;
    std::vector<uint8_t> record(copy->GetRecordSize());
    std::vector<uint8_t> source;
    TRecordCopier copier(*this, positions, *copy);
    SetToBegin();
    // Under the read lock held since the start: no read preparation of its own per record.
    for (PositionFirst();; MoveBy(1)) {
      ReadCurrentRecord(kReadForward);
      SkipInvisible(1);
      if (AtEnd()) break;
      const auto current = std::as_const(*this).GetRecordBuffer();
      // A buffer of its own, so that evaluating computed fields does not write into the cursor's
      // current record.
      source.assign(current.begin(), current.end());
      if (HasComputedFields()) ComputeFieldDefaults(source);
      copy->InitNewRecord(record);
      copier.Copy(source, record);
      copy->AppendRecord(record, false, false, true, false, false);
      // Only after the append, which still needs the BLOBs opened on the record; the copier has
      // already freed the source's.
      copy->FreeRecordBlobs(record);
      progress.Report(++visited, total);
    }
    progress.Finish();
    CarryTableCounters(*this, *copy);
    // Closed explicitly while `copy` is still set, so an error in closing also discards the new
    // table.
    copy->Close();
    copy.reset();
  } catch (...) {
    // A copy cut short is no copy.
    const bool made = copy != nullptr;
    // The cursor has the table open exclusively and must go before its files are deleted.
    copy.reset();
    if (made) DiscardTableFiles(*target, created);
    if (opened) session.CloseDirectory(target);
    if (lock_taken) ReadUnlockTable();
    throw;
  }
  if (opened) session.CloseDirectory(target);
  if (lock_taken) ReadUnlockTable();
}

}  // namespace tavrix
