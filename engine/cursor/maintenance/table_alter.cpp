/*
 * Carries out a table alteration by the cheapest of three routes: a full rebuild, an index rebuild
 * in place, or rewriting the definitions alone. Run first normalizes and checks the requested
 * structure, opens the cursor and the work folder, and fills settings left unset from the current
 * table, because the comparisons that choose the route need complete values. While records are
 * copied, losses pass through Lost, which remembers the answers and the one loss nobody answered.
 * That loss becomes an error only after the table's files have been put back or left alone.
 */
#include "engine/cursor/maintenance/table_alter.h"

#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/string_lists.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

// Copies the list into a plain vector, the form in which SameStringListsText takes both sides.
std::vector<std::string> ListItems(const TLocaleStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Strings(i));
  return items;
}

}  // namespace

TTableAlter::TTableAlter(TDataCursor& cursor, const TTableStructure& s, bool no_backup)
    : cursor_(cursor), s_(s), no_backup_(no_backup) {}

// The cursor is closed before the work folder. A failing Close is swallowed because an exception
// leaving a destructor would end the program, and the folder must still be closed. The folder
// pointer is null if Run stopped before opening it.
TTableAlter::~TTableAlter() {
  try {
    cursor_.Close();
  } catch (...) {
  }
  if (work_directory_) cursor_.GetSession().CloseDirectory(work_directory_);
}

void TTableAlter::Run() {
  // Normalizing comes before the check and the comparisons, so that both see the values that will
  // be stored. A password given for an unencrypted table is dropped here.
  s_.IndexPageSize = RoundUpToEight(s_.IndexPageSize);
  s_.BlobBlockSize = RoundUpToEight(s_.BlobBlockSize);
  s_.Password = s_.Encrypted ? TrimBlanks(s_.Password) : std::string();
  s_.Description = StrLeft(s_.Description, 100);
  CheckTableStructure(cursor_.Errors(), s_.LocaleID, s_.Encrypted, s_.Password, s_.IndexPageSize, s_.BlobBlockSize,
                      s_.Fields, s_.SecondaryCount, s_.Indexes, false);

  cursor_.Open();
  cursor_.SelectIndex(kNaturalOrderIndex);
  OpenWorkDirectory();

  if (s_.LastAutoInc == kNoLastAutoInc) s_.LastAutoInc = cursor_.Table()->GetLastAutoInc();
  // Locale, sorting and duplicate handling are set before the first Add so that they apply to each
  // word added.
  stop_words_.SetLocale(s_.LocaleID);
  stop_words_.SetSorted(true);
  stop_words_.SetDuplicates(TDuplicates::dupIgnore);
  // An absent list keeps the table's stop words, while a list that is present but empty removes
  // them all.
  if (s_.StopWords) {
    for (const std::string& word : *s_.StopWords) stop_words_.Add(word);
  } else {
    const TLocaleStringList& current = cursor_.GetStopWords();
    for (int i = 0; i < current.Count(); ++i) stop_words_.Add(current.Strings(i));
  }
  // An empty character set means "keep the current one", so a caller cannot ask for an empty set.
  if (s_.SpaceChars.none()) s_.SpaceChars = cursor_.GetSpaceChars();
  if (s_.IncludeChars.none()) s_.IncludeChars = cursor_.GetIncludeChars();

  // The order matters: a full rebuild also builds the indexes and writes the definitions, and an
  // index rebuild ends in WriteDefinitions, so the first match covers the later ones.
  if (NeedsFullRebuild())
    RebuildTable();
  else if (NeedsIndexRebuild())
    RebuildIndexes();
  else
    WriteDefinitions();
  cursor_.Close();
}

void TTableAlter::OpenWorkDirectory() {
  TDataSession& session = cursor_.GetSession();
  if (cursor_.Directory().IsInMemory()) {
    work_directory_ = session.OpenDirectory("Memory", "Temp", false);
    return;
  }
  const std::string folder =
      cursor_.Engine().CreateTempTablesInDatabase ? cursor_.Directory().GetPath() : session.GetPrivateDir();
  work_directory_ = session.OpenDirectory(folder, folder, false);
}

bool TTableAlter::NeedsFullRebuild() const {
  TDataTable& table = *cursor_.Table();
  // Passwords are compared only when the new structure is encrypted; a change of the encryption
  // flag alone already forces the rebuild.
  if (s_.Encrypted != table.IsEncrypted() || (s_.Encrypted && s_.Password != table.GetPassword())) return true;
  if (s_.IndexPageSize != table.GetIndexPageSize() || s_.BlobBlockSize != table.GetBlobBlockSize() ||
      s_.LocaleID != table.GetLocaleID() || s_.Fields.size() != table.GetFieldCount())
    return true;
  // Equal field counts were established above, so position i + 1 in the table exists for each
  // entry i of the vector.
  for (size_t i = 0; i < s_.Fields.size(); ++i)
    if (TDataCursor::FieldDefinitionChanged(*table.GetFieldDefAt(int32_t(i) + 1), s_.Fields[i])) return true;
  return false;
}

bool TTableAlter::TextParamsChanged() {
  const std::vector<std::string> current = ListItems(cursor_.GetStopWords());
  const std::vector<std::string> wanted = ListItems(stop_words_);
  return !SameStringListsText(s_.LocaleID, &current, &wanted) || s_.SpaceChars != cursor_.GetSpaceChars() ||
         s_.IncludeChars != cursor_.GetIncludeChars();
}

bool TTableAlter::NeedsIndexRebuild() {
  const int32_t count = cursor_.GetIndexCount();
  // Returning on a different count first lets the loop use the same numbers on both sides, from 0
  // for the primary index up to the count.
  if (s_.SecondaryCount != count || TextParamsChanged()) return true;
  for (int32_t i = 0; i <= count; ++i)
    if (cursor_.IndexDefinitionChanged(cursor_.GetIndexDefinition(uint8_t(i)), s_.Indexes[size_t(i)], s_.Fields))
      return true;
  return cursor_.IndexDefinitionChanged(cursor_.GetIndexDefinition(uint8_t(kFullTextIndexNumber)),
                                        s_.Indexes[kFullTextIndexNumber], s_.Fields);
}

void TTableAlter::WriteDefinitions() {
  for (size_t i = 0; i < s_.Fields.size(); ++i) cursor_.SetFieldDefinition(int32_t(i) + 1, s_.Fields[i]);
  // The full-text descriptor is not written here: a change to it leads to RebuildIndexes, which
  // defines that index anew before calling this method.
  for (int32_t i = 0; i <= s_.SecondaryCount; ++i) cursor_.UpdateIndexDefinition(uint8_t(i), s_.Indexes[size_t(i)]);
  cursor_.InitDataHeader(s_.LocaleID, s_.UserMajorVersion, s_.LastAutoInc, s_.BlobBlockSize, s_.IndexPageSize,
                         s_.Description, s_.Password, s_.Encrypted, s_.UserMinorVersion);
  // Full-text parameters handed over go out with the rest, not in a write-back of their own
  // at Close.
  cursor_.SaveTextIndexParams();
  cursor_.FlushBuffers(true, true, true, true, false);
}

bool TTableAlter::Lost(TDataLossCause cause, const std::string& context, uint16_t code) {
  // Once the callback has said to stop asking, its last answer holds for the rest of the run.
  if (stop_asking_) return continue_;
  if (!cursor_.DoDataLost(cause, context, continue_, stop_asking_, record_id_)) {
    unanswered_cause_ = cause;
    unanswered_field_ = context;
    unanswered_record_id_ = record_id_;
    // With code 0 the loss is the exception being handled, so such a call must come from inside a
    // catch block, as in AppendCopy.
    if (code != 0)
      unanswered_code_ = code;
    else
      unanswered_ = std::current_exception();
  }
  return continue_;
}

void TTableAlter::RaiseUnanswered() {
  uint16_t code = unanswered_code_;
  std::string detail;
  // The stored exception is rethrown only to read its code and text; the error that leaves the run
  // is built by RaiseDataLoss.
  if (unanswered_) {
    try {
      std::rethrow_exception(unanswered_);
    } catch (const ETavrixEngineError& error) {
      code = error.ErrorCode();
      detail = error.what();
    } catch (const std::exception& error) {
      detail = error.what();
    }
  }
  RaiseDataLoss(code, unanswered_cause_, unanswered_field_, unanswered_record_id_, detail);
}

void TTableAlter::RaiseDataLoss(uint16_t code, TDataLossCause cause, const std::string& context,
                                uint32_t record_id, const std::string& detail) {
  const std::string record = "the record with RecordID " + std::to_string(record_id);
  std::string what;
  switch (cause) {
    case dlFieldDeletion:
      what = "the value of the field '" + context + "' (the new structure drops it) in " + record;
      break;
    case dlFieldConversion:
      what = "the value of the field '" + context + "' (it does not convert to the new definition) in " + record;
      break;
    case dlKeyViolation: what = record + " (a duplicate key in the index '" + context + "')"; break;
    case dlValidityCheckFail: what = record + " (its field '" + context + "' fails a validity check)"; break;
    default: what = record + " (" + detail + ")"; break;
  }
  // The text promises an unchanged table, so callers restore the index file or delete the work
  // table before they get here.
  const std::string text = "Altering the table '" + cursor_.GetDisplayName() + "' would lose " + what +
                           "; the table is unchanged. A data-loss callback may agree to each loss (continue) "
                           "or to all of them (stop asking)";
  TEngineErrorContext context_of_error;
  context_of_error.ErrorTableName = cursor_.GetDisplayName();
  context_of_error.ErrorDatabaseName = cursor_.GetDatabaseDirectory();
  // For a key violation the context holds an index name, otherwise a field name or nothing.
  if (cause == dlKeyViolation)
    context_of_error.ErrorIndexName = context;
  else
    context_of_error.ErrorFieldName = context;
  context_of_error.ErrorMessage = text;
  // The code is still 0 when the loss came from an exception that is not an engine error;
  // TAVRIX_INVALIDFLDTYPE then stands in for it.
  throw ETavrixEngineError(code != 0 ? code : TAVRIX_INVALIDFLDTYPE, context_of_error,
                           FormatEngineErrorMessage(code != 0 ? code : TAVRIX_INVALIDFLDTYPE, text));
}

}  // namespace tavrix
