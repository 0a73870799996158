// TDataCursor: the guards of table maintenance, and creating, deleting and renaming tables.
#include "engine/core/data_engine.h"
#include "engine/cursor/closed_table_header.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

// A blank name would make files named by their extension alone.
void RefuseBlankName(const std::string& name, const TTableErrors& errors) {
  if (TrimBlanks(name).empty()) errors.Raise(TAVRIX_OSEACCES);
}

}  // namespace

void TDataCursor::CheckExclusive() const {
  if (!Exclusive) RaiseError(TAVRIX_NEEDEXCLACCESS);
}

void TDataCursor::CheckWritable() const {
  if (ReadOnly) RaiseError(TAVRIX_OSEACCES);
}

void TDataCursor::CheckTableClosed() const {
  if (open_) RaiseError(TAVRIX_TABLEOPEN);
}

void TDataCursor::CommitPendingTransaction() {
  // A temporary table (a query's result, a client's scratch table) is no change to the
  // database: made or dropped, it leaves the transaction open.
  if (ResultTable || (InStatement && !CommitAllowed)) return;
  directory_.CommitActiveTransaction();
}

void TDataCursor::CreateTable(TTableStructure& s) {
  CommitPendingTransaction();
  // The cursor would lose the table it holds.
  CheckTableClosed();
  CheckExclusive();
  CheckWritable();
  RefuseBlankName(table_name_, Errors());
  s.IndexPageSize = RoundUpToEight(s.IndexPageSize);
  s.BlobBlockSize = RoundUpToEight(s.BlobBlockSize);
  const TTableErrors errors = Errors();
  CheckTableStructure(errors, s.LocaleID, s.Encrypted, s.Password, s.IndexPageSize, s.BlobBlockSize, s.Fields,
                      s.SecondaryCount, s.Indexes, false);
  if (!s.Overwrite && directory_.TableExists(table_name_, false, ResultTable)) RaiseError(TAVRIX_TABLEEXISTS);

  TTableCreation creation;
  creation.LocaleID = s.LocaleID;
  creation.UserMajorVersion = s.UserMajorVersion;
  creation.UserMinorVersion = s.UserMinorVersion;
  creation.Encrypted = s.Encrypted;
  creation.Password = s.Encrypted ? TrimBlanks(s.Password) : std::string();
  creation.Description = StrLeft(s.Description, 100);
  creation.IndexPageSize = s.IndexPageSize;
  creation.BlobBlockSize = s.BlobBlockSize;
  creation.LastAutoInc = s.LastAutoInc == kNoLastAutoInc ? -1 : int64_t(s.LastAutoInc);
  creation.Fields = s.Fields;
  creation.PrimaryIndex = s.Indexes[0];
  creation.SecondaryIndexes.assign(s.Indexes.begin() + 1, s.Indexes.begin() + 1 + s.SecondaryCount);
  creation.FullTextIndex = s.Indexes[kFullTextIndexNumber];
  creation.DataFileClaimed = s.NameClaimed;

  table_ = directory_.CreateTable(table_name_, ResultTable, creation);
  open_ = true;
  try {
    AttachTable(*table_);
    locale_id_ = table_->GetLocaleID();
    TLocaleStringList words(locale_id_);
    words.SetSorted(true);
    words.SetDuplicates(TDuplicates::dupIgnore);
    TCharSet space, include;
    TDataEngine::GetTextIndexDefaults(words, space, include);
    if (s.StopWords) {
      words.Clear();
      for (const std::string& word : *s.StopWords) words.Add(word);
    }
    if (s.SpaceChars.any()) space = s.SpaceChars;
    if (s.IncludeChars.any()) include = s.IncludeChars;
    SetTextIndexParams(&words, space, include);
  } catch (...) {
    Close(true);
    throw;
  }
  // What the create left in buffers is the table asked for: a temporary table keeps it too.
  Close(false);
}

void TDataCursor::DeleteTable() {
  CommitPendingTransaction();
  CheckTableClosed();
  ReadClosedTableHeader(directory_, table_name_, Errors());
  directory_.DeleteTable(table_name_);
}

void TDataCursor::RenameTable(const std::string& new_name) {
  CommitPendingTransaction();
  CheckTableClosed();
  ReadClosedTableHeader(directory_, table_name_, Errors());
  const std::string target = StrLeft(TableNameFromPath(new_name, Engine().TableDataExtension), kMaxCursorTableName);
  RefuseBlankName(target, Errors());
  // A table of the new name is never overwritten, not even in part.
  if (directory_.TableExists(target, false, false)) {
    TTableErrors(Engine(), target, GetDatabaseDirectory()).Raise(TAVRIX_TABLEEXISTS);
  }
  directory_.RenameTableFiles(table_name_, directory_, false, target);
}

}  // namespace tavrix
