/*
 * Runs the statements that make, change, maintain, fill or remove a table or its indexes.
 * ExecuteTableStatement picks the work by kind; each path builds a TTargetTable, which checks the
 * name and the right, finds the database and supplies a cursor that is still closed. The functions
 * then turn the parsed query into field definitions, index descriptors or transfer parameters and
 * hand them to one cursor operation. Where exclusive use is needed, the cursor's Exclusive flag is
 * set while it is closed, before Open. Row counts go back through query.RowsAffected.
 */
#include "engine/sql/table_statement_execution.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_structure.h"
#include "engine/expr/expr_type_sets.h"
#include "engine/expr/expr_verifier.h"
#include "engine/core/buffered_file.h"
#include "engine/core/data_file.h"
#include "engine/expr/expr_errors.h"
#include "engine/lib/char_classes.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_execution_parts.h"
#include "engine/sql/select_result_table.h"
#include "engine/sql/table_names.h"

namespace tavrix {

namespace {

// The cursor on the statement's table, in the database its name gives.
class TTargetTable {
 public:
  // The name is checked before its database is opened, and the right is checked on the database
  // that holds the table, which may differ from the statement's own. OpenNamedDatabase leaves in
  // name_ the table name the cursor then uses.
  explicit TTargetTable(TDataQuery& query) : query_(query) {
    CheckTableNameInside(query, query.TableName, query.TableNamePosition);
    own_ = OpenNamedDatabase(query.Session(), query.TableName, name_);
    directory_ = own_ != nullptr ? own_ : &query.Directory();
    query.CheckStatementRight(*directory_);
    cursor_ = std::make_unique<TDataCursor>(*directory_);
    cursor_->SetTableName(name_);
  }
  ~TTargetTable() {
    // The cursor was built on the directory, so it has to go before the directory is closed.
    cursor_.reset();
    if (own_ != nullptr) query_.Session().CloseDirectory(own_);
  }
  TDataCursor& Cursor() { return *cursor_; }
  TDataDirectory& Directory() { return *directory_; }
  const std::string& Name() const { return name_; }
  bool Exists() {
    // The test looks for the table's data file by name and needs no open cursor, so IF EXISTS and
    // IF NOT EXISTS can be settled before Open.
    return directory_->TableExists(name_ + query_.Session().Engine().TableDataExtension, false, false);
  }
  // The statement's progress relays reach the table operation.
  void RelayProgress() {
    // The callback captures nothing: the query travels as the owner pointer and is cast back
    // inside, so the query must outlive the cursor's work.
    cursor_->SetProgressCallback(&query_, [](void* owner, int32_t percent) {
      static_cast<TDataQuery*>(owner)->RelayProgress(percent);
    });
  }
  void RelaySteps() {
    cursor_->SetStepProgressCallback(&query_, [](void* owner, const std::string& step, int32_t percent) {
      static_cast<TDataQuery*>(owner)->RelaySteppedProgress(step, percent);
    });
    cursor_->SetLogCallback(&query_, [](void* owner, const std::string& text) {
      static_cast<TDataQuery*>(owner)->RelayLog(text);
    });
  }
  // Only a statement with a data-lost callback lets the table operation go on past data it
  // cannot keep; without one the first loss stops it with the table unchanged.
  void RelayDataLost() {
    if (!query_.Statement.HasDataLostCallback()) return;
    cursor_->SetDataLostCallback(&query_, [](void* owner, TDataLossCause cause, const std::string& context,
                                             bool& continue_work, bool& stop_asking) {
      static_cast<TDataQuery*>(owner)->RelayDataLost(cause, context, continue_work, stop_asking);
    });
  }

 private:
  TDataQuery& query_;
  // Null when the table lies in the query's own database; the destructor closes only a directory
  // held here.
  TDataDirectory* own_ = nullptr;
  // The database in use, whether opened here or the query's own; set once by the constructor.
  TDataDirectory* directory_ = nullptr;
  std::string name_;
  std::unique_ptr<TDataCursor> cursor_;
};

// Field number of an index column: the first field of that name, RecordID and RecordHash their
// own numbers.
int16_t IndexFieldNumber(TDataQuery& query, const TCreateIndexField& column,
                         const std::vector<TFieldDefinition>& fields) {
  // The two system names are tested before the field list, so a field in the list with one of
  // these names is not reached by name.
  if (SameTextIgnoringCase(column.ColumnName, "RecordID")) return kRecordIDFieldNumber;
  if (SameTextIgnoringCase(column.ColumnName, "RecordHash")) return kRecordHashFieldNumber;
  for (const TFieldDefinition& field : fields)
    if (SameTextIgnoringCase(field.Name(), column.ColumnName)) return field.Number();
  query.Statement.Verifier().ErrorExpectedKind(column.ColumnToken.get(), KIND_MASK_COLUMN);
}

// Resolves the key columns against `fields`, so the caller chooses which state of the table
// counts: the stored fields for CREATE INDEX, the edited ones for ALTER TABLE.
TIndexDescriptor MakeIndex(TDataQuery& query, const TCreateIndex& index, const std::vector<TFieldDefinition>& fields) {
  TIndexDescriptor descriptor;
  descriptor.SetName(index.Name);
  descriptor.SetUnique(index.Unique);
  descriptor.SetCaseInsensitive(index.NoCase);
  descriptor.SetCompression(index.Compression);
  descriptor.SetKeyFieldCount(uint8_t(index.Fields.size()));
  for (size_t i = 0; i < index.Fields.size(); ++i) {
    descriptor.SetFieldNumber(int32_t(i), IndexFieldNumber(query, *index.Fields[i], fields));
    if (index.Fields[i]->Descending) {
      descriptor.SetFieldDescending(int32_t(i), true);
      // One descending column marks the whole index as descending too: for (A, B DESC) key 1 and
      // the index carry the flag, key 0 does not.
      descriptor.SetDescending(true);
    }
  }
  return descriptor;
}

// A name for secondary slot `slot`, written without one (a PRIMARY KEY after the table's first
// index definition): its key columns joined by '_', then "_2", "_3"... until no other secondary
// has it, ignoring case and end blanks (the primary index keeps no name). Fits the name field.
std::string GeneratedIndexName(const TCreateIndex& index, const TIndexDescriptors& indexes, int32_t count,
                               int32_t slot) {
  // For key columns Last and First the base is "Last_First"; if another secondary index has that
  // name, the result is "Last_First_2", then "_3" and so on.
  std::string base;
  for (const auto& column : index.Fields) base += (base.empty() ? "" : "_") + TrimBlanks(column->ColumnName);
  if (base.empty() || !IsIdentStartChar(base[0])) base.insert(0, "_");
  const auto taken = [&](const std::string& name) {
    // Counting starts at 1 to leave out the primary index, and the slot being named is skipped.
    // Slots still without a name cannot match, since the candidate is never empty.
    for (int32_t j = 1; j <= count; ++j)
      if (j != slot && CompareShortTextNoCase(TrimBlanks(indexes[size_t(j)].Name()), name) == 0) return true;
    return false;
  };
  const size_t length = size_t(kMaxIndexNameLength);
  std::string name = base.substr(0, length);
  for (int n = 2; taken(name); ++n) {
    const std::string suffix = "_" + std::to_string(n);
    // The base is shortened by the suffix's length, so the number is kept whole when the name is
    // at its limit: "_2" costs two characters, "_10" three.
    name = base.substr(0, length - suffix.size()) + suffix;
  }
  return name;
}

// The key a table has when none is written: unique, on RecordID alone. CREATE TABLE without index
// definitions and the dropping of a primary key in ALTER TABLE both use it.
TIndexDescriptor DefaultPrimaryIndex() {
  TIndexDescriptor descriptor;
  descriptor.SetUnique(true);
  descriptor.SetKeyFieldCount(1);
  descriptor.SetFieldNumber(0, kRecordIDFieldNumber);
  return descriptor;
}

TIndexDescriptor MakeTextIndex(TDataQuery& query, const std::vector<TFieldDefinition>& fields) {
  // MakeIndex supplies the key fields; the settings below then replace what it took from the
  // statement, so they must come after it.
  TIndexDescriptor descriptor = MakeIndex(query, *query.TextIndex, fields);
  descriptor.SetName("Sys Text");
  descriptor.SetUnique(false);
  descriptor.SetDescending(false);
  descriptor.SetCaseInsensitive(false);
  descriptor.SetCompression(kIndexCompressFull);
  descriptor.SetFullText(true);
  return descriptor;
}

// Attributes that were not written leave the field as it is, which lets one function serve both a
// new field and a redefined one. `type_given` covers type, subtype, size and scale together, so a
// redefinition without a type keeps all four.
void ApplyColumn(TFieldDefinition& field, const TCreateField& column, bool type_given) {
  if (type_given) {
    field.SetType(column.Type);
    field.SetSubtype(column.SubType);
    field.SetSize(uint16_t(column.Size));
    field.SetScale(column.Scale);
  }
  if (column.DescriptionGiven) field.SetDescription(column.Description);
  if (column.NullabilityGiven) field.SetRequired(column.Required);
  if (column.CharCaseGiven) field.SetCharCase(column.CharCase);
  if (column.MinimumGiven) field.SetMinimum(column.Minimum);
  if (column.MaximumGiven) field.SetMaximum(column.Maximum);
  if (column.DefaultGiven) field.SetDefault(column.Default);
  if (column.CompressionGiven) field.SetCompression(column.Compression);
}

TFieldDefinition NewField(int16_t number, const TCreateField& column) {
  TFieldDefinition field = TFieldDefinition::Make(number, column.Name, column.Type, column.SubType,
                                                 uint16_t(column.Size), column.Scale);
  // Make has already set the type, subtype, size and scale, so only the optional attributes
  // remain.
  ApplyColumn(field, column, false);
  return field;
}

// The table options written; the others keep what `structure` holds.
void ApplyTableOptions(const TDataQuery& query, TTableStructure& structure) {
  if (query.LocaleGiven) structure.LocaleID = query.Locale;
  if (query.UserMajorVersionGiven) structure.UserMajorVersion = uint16_t(query.UserMajorVersion);
  if (query.UserMinorVersionGiven) structure.UserMinorVersion = uint16_t(query.UserMinorVersion);
  // The flag and the password change together, so an encryption option never leaves the old
  // password beside a new flag.
  if (query.EncryptionGiven) {
    structure.Encrypted = query.Encrypted;
    structure.Password = query.Password;
  }
  if (query.DescriptionGiven) structure.Description = query.Description;
  if (query.IndexPageSizeGiven) structure.IndexPageSize = uint32_t(query.IndexPageSize);
  if (query.BlobBlockSizeGiven) structure.BlobBlockSize = uint32_t(query.BlobBlockSize);
  if (query.LastAutoIncGiven) structure.LastAutoInc = uint32_t(query.LastAutoInc);
  if (query.StopWordsGiven || query.SpaceCharsGiven || query.IncludeCharsGiven) {
    structure.StopWords = query.StopWords;
    structure.SpaceChars = query.SpaceChars;
    structure.IncludeChars = query.IncludeChars;
  }
}

void CreateTable(TDataQuery& query) {
  TTargetTable target(query);
  target.Cursor().Exclusive = true;
  // Leaves before a structure is built, so an existing table is neither opened nor compared with
  // the definition.
  if (query.IfNotExists && target.Exists()) return;
  TTableStructure structure;
  // A new table has no stored sizes to keep, so both are taken from the query whether or not they
  // were written.
  structure.IndexPageSize = uint32_t(query.IndexPageSize);
  structure.BlobBlockSize = uint32_t(query.BlobBlockSize);
  ApplyTableOptions(query, structure);
  for (size_t i = 0; i < query.ColumnDefinitions.size(); ++i)
    structure.Fields.push_back(NewField(int16_t(i + 1), *query.ColumnDefinitions[i]));
  if (query.IndexDefinitions.empty()) {
    structure.Indexes[0] = DefaultPrimaryIndex();
  } else {
    // The first definition becomes the primary index in slot 0 and the rest fill the slots from 1:
    // three definitions give SecondaryCount 2.
    for (size_t i = 0; i < query.IndexDefinitions.size(); ++i)
      structure.Indexes[i] = MakeIndex(query, *query.IndexDefinitions[i], structure.Fields);
    structure.SecondaryCount = int32_t(query.IndexDefinitions.size()) - 1;
    // Names are generated only after all slots are filled, so a generated name also avoids one
    // written later in the statement. Each is stored at once, and the next unnamed index sees it.
    for (int32_t i = 1; i <= structure.SecondaryCount; ++i)
      if (TrimBlanks(structure.Indexes[size_t(i)].Name()).empty())
        structure.Indexes[size_t(i)].SetName(
            GeneratedIndexName(*query.IndexDefinitions[size_t(i)], structure.Indexes, structure.SecondaryCount, i));
  }
  // The last slot belongs to the text index and is not part of SecondaryCount.
  if (query.TextIndex) structure.Indexes[kIndexSlotCount - 1] = MakeTextIndex(query, structure.Fields);
  target.Cursor().CreateTable(structure);
}

void CreateIndex(TDataQuery& query) {
  TTargetTable target(query);
  TDataCursor& cursor = target.Cursor();
  const TCreateIndex& index = *query.IndexDefinitions.front();
  // The first opening serves to look up the index and read the fields; exclusive use is asked for
  // only once the index is known to be missing and its columns have been resolved.
  cursor.Open();
  if (query.IfNotExists && cursor.IndexExists(index.Name)) return;
  std::vector<TFieldDefinition> fields(cursor.FieldDefinitions().begin(), cursor.FieldDefinitions().end());
  const TIndexDescriptor descriptor = MakeIndex(query, index, fields);
  // The cursor is closed and opened again so that the Exclusive flag applies to the opening under
  // which the index is built.
  cursor.Close();
  cursor.Exclusive = true;
  cursor.Open();
  target.RelayProgress();
  // Duplicate keys of a unique index stop the build; no record is dropped for it.
  cursor.AddSecondaryIndex(descriptor, false);
}

[[noreturn]] void ColumnError(TDataQuery& query, const TCreateField& column, const std::string& message) {
  RaiseExpressionError(TAVRIX_SQLPARSE, query.Statement.DatabaseName(), "", message, column.Position.Line,
                       column.Position.Column);
}

std::string ContextText(const TDataQuery& query) {
  return std::string(StatementKindName(query.Kind)) + " SQL statement";
}

// Reads the table's present structure into memory, applies the written items to that copy, and
// passes the result to a single cursor operation at the end. An error in a column or key item is
// therefore raised before the table is altered.
void AlterTable(TDataQuery& query) {
  TTargetTable target(query);
  TDataCursor& cursor = target.Cursor();
  if (query.IfExists && !target.Exists()) return;
  bool changed = query.Changed;
  TTableStructure structure;
  std::vector<TFieldDefinition> fields;
  int16_t highest = 0;
  cursor.Open();
  {
    // The options not written keep the table's.
    std::array<uint8_t, kTableHeaderSize> header{};
    std::string password;
    cursor.GetDataHeader(header, password);
    // Assembles a little-endian number from the header, highest byte first: the two bytes 01 02
    // give 0x0201, or 513.
    const auto number = [&](uint32_t offset, int bytes) {
      uint32_t value = 0;
      for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | header[offset + uint32_t(i)];
      return value;
    };
    structure.LocaleID = number(data_header::kLocale, 4);
    structure.Encrypted = header[data_header::kEncrypted] == 1;
    structure.Password = password;
    structure.IndexPageSize = number(data_header::kIndexPageSize, 4);
    structure.BlobBlockSize = number(data_header::kBlobBlockSize, 4);
    structure.UserMajorVersion = uint16_t(number(data_header::kUserMajor, 2));
    structure.UserMinorVersion = uint16_t(number(data_header::kUserMinor, 2));
    // The description is stored as a length byte followed by its text. The length is held to 100,
    // so a larger value in the header does not extend the copy.
    const uint8_t length = std::min<uint8_t>(header[data_header::kDescription], 100);
    structure.Description.assign(reinterpret_cast<const char*>(header.data()) + data_header::kDescription + 1, length);
    // Must follow the reading of the header, whose values would otherwise replace the options just
    // written.
    ApplyTableOptions(query, structure);
    for (const TFieldDefinition& field : cursor.FieldDefinitions()) {
      // Fields numbered zero or below are not carried into the new structure.
      if (field.Number() <= 0) continue;
      fields.push_back(field);
      highest = std::max(highest, field.Number());
    }
    structure.Indexes[0] = cursor.GetIndexDefinition(0);
    int32_t secondary = 0;
    // The loop stops before the last slot, which is the text index's own and is copied separately
    // below.
    for (int32_t i = 1; i <= cursor.GetIndexCount() && i < int32_t(kIndexSlotCount) - 1; ++i) {
      structure.Indexes[size_t(i)] = cursor.GetIndexDefinition(uint8_t(i));
      ++secondary;
    }
    structure.SecondaryCount = secondary;
    structure.Indexes[kIndexSlotCount - 1] = cursor.GetIndexDefinition(uint8_t(kIndexSlotCount - 1));
  }
  const bool options_written = query.LocaleGiven || query.UserMajorVersionGiven || query.UserMinorVersionGiven ||
                               query.EncryptionGiven || query.DescriptionGiven || query.IndexPageSizeGiven ||
                               query.BlobBlockSizeGiven || query.LastAutoIncGiven || query.StopWordsGiven ||
                               query.SpaceCharsGiven || query.IncludeCharsGiven;
  changed = changed || options_written;
  const auto find = [&](const std::string& name) {
    return std::find_if(fields.begin(), fields.end(),
                        [&](const TFieldDefinition& f) { return SameTextIgnoringCase(f.Name(), name); });
  };
  for (const auto& item : query.ColumnDefinitions) {
    const TCreateField& column = *item;
    // The search runs over the list as edited so far, so items take effect in written order: after
    // a rename of A to B, a later item must say B.
    auto found = find(column.Name);
    if (column.Add) {
      if (found != fields.end()) {
        if (column.IfNotExists) continue;
        ColumnError(query, column, "Duplicate " + column.Name + " column not allowed in " + ContextText(query));
      }
      // New numbers continue from the highest one the table had and are not reused within the
      // statement. If field 3 of 3 is dropped and another is added, the new one is 4, so a
      // descriptor that names field 3 never points to it.
      TFieldDefinition field = NewField(++highest, column);
      // Positions count from 1: with three fields, At 1 puts the new one in front and At 4 puts it
      // last. Zero or a larger number also puts it at the end.
      if (column.At > 0 && column.At <= fields.size() + 1)
        fields.insert(fields.begin() + (column.At - 1), field);
      else
        fields.push_back(field);
      changed = true;
    } else if (column.Redefine) {
      if (found == fields.end()) {
        if (column.IfExists) continue;
        query.Statement.Verifier().ErrorExpectedKind(column.ColumnToken.get(), KIND_MASK_COLUMN);
      }
      // The copy keeps its field number through a change of name, type or position, so the indexes
      // that refer to it still do.
      TFieldDefinition field = *found;
      ApplyColumn(field, column, column.Type != 0);
      if (!column.NewName.empty()) field.SetName(column.NewName);
      fields.erase(found);
      // A written position counts after the field's own removal: with A, B, C, moving A to 3 gives
      // B, C, A. A position past the end is held to the end.
      size_t at = column.At > 0 ? std::min<size_t>(column.At - 1, fields.size()) : size_t(found - fields.begin());
      fields.insert(fields.begin() + at, field);
      changed = true;
    } else if (column.Drop) {
      if (found == fields.end()) {
        if (column.IfExists) continue;
        query.Statement.Verifier().ErrorExpectedKind(column.ColumnToken.get(), KIND_MASK_COLUMN);
      }
      fields.erase(found);
      changed = true;
    }
  }
  // The index items of ALTER TABLE are the primary key's.
  bool primary_dropped = false;
  for (const auto& item : query.IndexDefinitions) {
    const TCreateIndex& index = *item;
    changed = true;
    if (index.Drop) {
      structure.Indexes[0] = DefaultPrimaryIndex();
      primary_dropped = true;
      continue;
    }
    // IsDefaultPrimaryIndex asks about the opened table, not the edited copy, so primary_dropped
    // is what lets a DROP followed by an ADD in the same statement pass.
    if (index.Add && !cursor.IsDefaultPrimaryIndex() && !primary_dropped)
      RaiseExpressionError(TAVRIX_SQLPARSE, query.Statement.DatabaseName(), "",
                           "Cannot REDEFINE an existing primary index using the ADD keyword in " + ContextText(query),
                           index.Position.Line, index.Position.Column);
    // Key columns are looked up in the edited fields, so the new key may use a column added or
    // renamed by this very statement.
    structure.Indexes[0] = MakeIndex(query, index, fields);
    structure.Indexes[0].SetDescending(false);
    structure.Indexes[0].SetName("");
  }
  if (query.TextIndex) {
    structure.Indexes[kIndexSlotCount - 1] = MakeTextIndex(query, fields);
    changed = true;
  }
  cursor.Close();
  // Without a real change, for example when IF EXISTS skipped every item, the table is left as it
  // is and exclusive use is never asked for.
  if (!changed) return;
  // The key fields of the table's own descriptors name the old field numbers, which the
  // fields keep.
  structure.Fields = fields;
  cursor.Exclusive = true;
  target.RelayProgress();
  target.RelayDataLost();
  cursor.AlterTable(structure, query.NoBackup);
}

void DropIndex(TDataQuery& query) {
  TTargetTable target(query);
  TDataCursor& cursor = target.Cursor();
  cursor.Exclusive = true;
  cursor.Open();
  // The primary index has no name of its own: PRIMARY in any letter case, or no name at all,
  // selects it, and it is passed on as an empty name.
  if (SameTextIgnoringCase(query.IndexName, "PRIMARY") || query.IndexName.empty()) {
    // With IF EXISTS the default key on RecordID counts as no primary key, so there is nothing to
    // drop.
    if (query.IfExists && cursor.IsDefaultPrimaryIndex()) return;
    cursor.DeleteIndex("");
    return;
  }
  if (query.IfExists && !cursor.IndexExists(query.IndexName)) return;
  cursor.DeleteIndex(query.IndexName);
}

// An export writes a text file: never one of the database's own files (a table's, its backups'
// or the lock file), which any user who may read a table could otherwise overwrite.
void CheckExportFile(const TDataQuery& query, const std::string& path) {
  if (IsDatabaseFileName(query.Session().Engine(), path))
    RaiseExpressionError(TAVRIX_SQLPARSE, query.Statement.DatabaseName(), "",
                         "The file " + query.FileName + " is a database file, not one to export to",
                         query.TableNamePosition.Line, query.TableNamePosition.Column);
}

void Transfer(TDataQuery& query, TTargetTable& target) {
  TDataCursor& cursor = target.Cursor();
  TDelimitedTextParams params;
  // The path is settled before the table is opened, and the checked full path, not the written
  // name, is what the cursor receives.
  params.FileName = FilePathInside(query, query.FileName, query.TableNamePosition);
  // Only an export writes to the file; an import just reads it, so the database's own files are
  // not ruled out there.
  if (query.Kind == skExportTable) CheckExportFile(query, params.FileName);
  params.Delimiter = query.Delimiter;
  params.FieldNamesLine = query.WithHeaders;
  params.DecimalChar = query.DecimalSeparator;
  params.DateFormat = query.DateFormat;
  params.TimeFormat = query.TimeFormat;
  // Replaces the exclusive use the caller has set: a transfer takes the table exclusively only if
  // the query says so.
  cursor.Exclusive = query.Exclusive;
  cursor.Open();
  // Without a column list all fields numbered above zero take part in the table's order; with one,
  // the columns go in the order written.
  if (query.ColumnNames.empty()) {
    for (const TFieldDefinition& field : cursor.FieldDefinitions())
      if (field.Number() > 0) params.Fields.push_back(field);
  } else {
    for (const TNamedPosition& name : query.ColumnNames) {
      const TFieldDefinition* field = cursor.FindFieldDef(name.Name);
      if (field == nullptr) cursor.Errors().Raise(TAVRIX_OUTOFRANGE, name.Name);
      params.Fields.push_back(*field);
    }
  }
  target.RelayProgress();
  // An export ends here because it changes no rows and needs no transaction.
  if (query.Kind == skExportTable) {
    query.RowsAffected = int32_t(cursor.ExportTable(params));
    return;
  }
  // An import goes in whole or not at all: in a transaction of its own over the table unless
  // the caller's runs, whose ROLLBACK then takes the rows back.
  TDataDirectory& directory = target.Directory();
  // No transaction is started on a read-only database either; with none running, the check on the
  // next line then returns at once.
  const bool own = !directory.TransactionActive() && !directory.ReadOnly();
  if (!own) CheckTableInTransaction(query, directory, cursor.GetTableName());
  // Only the target table is named, so the import's transaction does not take in the rest of the
  // database.
  if (own) directory.StartTransaction(false, {cursor.GetTableName()});
  try {
    query.RowsAffected = int32_t(cursor.ImportTable(params));
  } catch (...) {
    // Only a transaction started here, and still running, is rolled back. The caller's is left
    // alone and the error passes on, so the caller decides how it ends.
    if (own && directory.TransactionActive()) directory.Rollback();
    throw;
  }
  if (own) directory.Commit(false, true);
}

}  // namespace

void ExecuteTableStatement(TDataQuery& query) {
  // Cleared first so that a statement that counts no rows does not show the count of an earlier
  // run.
  query.RowsAffected = 0;
  // These four build their own TTargetTable, so they must return before the shared one below is
  // made; otherwise the database would be opened and the right checked twice.
  switch (query.Kind) {
    case skCreateTable:
      return CreateTable(query);
    case skAlterTable:
      return AlterTable(query);
    case skCreateIndex:
      return CreateIndex(query);
    case skDropIndex:
      return DropIndex(query);
    default:
      break;
  }
  TTargetTable target(query);
  TDataCursor& cursor = target.Cursor();
  // With IF EXISTS a missing table is no error: the statement ends with a row count of zero.
  if (query.IfExists && !target.Exists()) return;
  cursor.Exclusive = true;
  switch (query.Kind) {
    case skEmptyTable:
      cursor.Open();
      // The count is taken before the table is emptied, since afterwards the number of rows
      // removed could no longer be read.
      query.RowsAffected = int32_t(cursor.GetTableRecordCount());
      cursor.EmptyTable();
      return;
    case skOptimizeTable:
      target.RelayProgress();
      query.RowsAffected = int32_t(cursor.OptimizeTable(query.IndexName, query.NoBackup));
      return;
    case skExportTable:
    case skImportTable:
      return Transfer(query, target);
    case skVerifyTable:
    case skRepairTable:
      target.RelaySteps();
      // Verify and repair share one operation, and the first argument tells them apart: true for
      // VERIFY TABLE, false for REPAIR TABLE.
      cursor.RepairTable(query.Kind == skVerifyTable, false, true, true, query.ForceIndexRebuild);
      return;
    case skUpgradeTable:
      target.RelaySteps();
      cursor.UpgradeTable(true, true);
      return;
    case skDropTable:
      cursor.DeleteTable();
      return;
    case skRenameTable:
      // The new name passes the same folder check as the old one, so a rename cannot name a folder
      // outside the database. An error is shown at the position of the first table name.
      CheckTableNameInside(query, query.SecondName, query.TableNamePosition);
      cursor.RenameTable(query.SecondName);
      return;
    default:
      // Reached by kinds that do not belong here, such as SELECT; the query then gets an error
      // instead of ending without effect.
      query.RaiseError("Unknown statement kind");
  }
}

}  // namespace tavrix
