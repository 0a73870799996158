/*
 * Turns command-line words and CSV rows into record buffers and writes them through a cursor.
 * Insert maps the header's names to field numbers once and then builds one record per row; update
 * and delete find their record by its ID, read it into a buffer and change or remove it. Field
 * text from insert and update alike goes through SetFieldText. Engine errors travel upwards with
 * their code intact, while others gain the field, word or line they arose at. AppendRows can hand
 * finished records to a callback, so a caller may store them elsewhere.
 */
#include "tools/tvx/tvx_record_commands.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/os/name_fold.h"
#include "tools/tvx/tvx_csv_reader.h"
#include "tools/tvx/tvx_database.h"
#include "tools/tvx/tvx_field_values.h"

namespace tavrix::tvx {

const TOptionArity kInsertOptions = {{"--transaction", 0}, {"--delimiter", 1}, {"--password", 1}, {"--user", 1},
                                     {"--password-file", 1}};
const TOptionArity kUpdateOptions = {{"--id", 1}, {"--password", 1}, {"--user", 1}, {"--password-file", 1}};
const TOptionArity kDeleteOptions = {{"--id", 1}, {"--password", 1}, {"--user", 1}, {"--password-file", 1}};

namespace {

using TRecordBytes = std::vector<uint8_t>;

// The cursor's field of that name (without regard to case), 1-based; a runtime error when
// the table has none.
int32_t FieldNumber(const TDataCursor& cursor, const std::string& name) {
  const auto fields = cursor.FieldDefinitions();
  for (size_t i = 0; i < fields.size(); ++i)
    if (CompareShortTextNoCase(fields[i].Name(), name) == 0) return int32_t(i + 1);
  throw std::runtime_error("the table " + PeopleText(cursor.GetTableName()) + " has no field '" + PeopleText(name) +
                           "'");
}

// Writes one field from its text form (UTF-8); `null` writes NULL.
void SetFieldText(TDataCursor& cursor, TRecordBytes& record, int32_t number, const std::string& utf8, bool null) {
  if (cursor.GetFieldDef(number).Type() == FLD_BLOB) {
    // Written through the field's open BLOB; an empty BLOB is NULL.
    const TFieldDefinition& field = cursor.GetFieldDef(number);
    // A null never has its text converted; the empty content alone makes the BLOB NULL.
    const std::vector<uint8_t> content =
        null ? std::vector<uint8_t>() : BlobContentFromText(field, DataText(utf8, "the value"));
    cursor.WriteBlobContent(number, record, false, content);
    return;
  }
  if (null) {
    cursor.SetFieldData(number, record, true, false, nullptr);
    return;
  }
  const TFieldDefinition& field = cursor.GetFieldDef(number);
  const std::vector<uint8_t> value = FieldValueFromText(field, DataText(utf8, "the value"));
  cursor.SetFieldData(number, record, false, false, value.data());
}

// Runs `work`; errors that are neither engine errors nor bad usage get `where` in front.
template <typename TWork>
void At(const std::string& where, TWork work) {
  try {
    work();
  } catch (const ETavrixEngineError&) {
    // Rethrown as it is, since AppendRows still reads the error code; a prefix here would mean a
    // new exception without it.
    throw;
  } catch (const EUsage& usage) {
    // Built anew as EUsage so that the type, and with it the exit status for bad usage, survives
    // the prefix.
    throw EUsage(where + ": " + usage.what());
  } catch (const std::exception& error) {
    throw std::runtime_error(where + ": " + error.what());
  }
}

// Makes the record with RecordID `id` current; 8710 when the table has none.
void GoToRecordID(TDataCursor& cursor, uint32_t id) {
  // Goes through the slots one by one from 1, so the cost grows with the table; the ID is not
  // looked up in an index.
  const uint32_t slots = cursor.GetRecordSlotCount();
  for (uint32_t slot = 1; slot <= slots; ++slot) {
    cursor.ReadRecordBySlot(slot);
    const auto record = cursor.GetRecordBuffer();
    // A slot that is not in use is passed over even if its bytes hold the wanted ID. Returning
    // here leaves the cursor on the matching slot.
    if (TCursorStorage::GetRecordStatus(record) == kSlotInUse && TCursorStorage::GetRecordID(record) == id) return;
  }
  cursor.RaiseError(TAVRIX_RECNOTFOUND);
}

// Reads Positional[1] unchecked: each caller has first made sure that TABLE was given.
void OpenCursor(TDataCursor& cursor, const TCommandLine& line) {
  cursor.SetTableName(EngineText(line.Positional[1], "TABLE"));
  cursor.Open();
}

// What stays appended after an error at `line`.
std::string AppendedNote(uint32_t appended, size_t line, bool in_transaction) {
  // This is worded before the rollback happens, so whoever passes in_transaction as true must roll
  // back when AppendRows throws.
  if (in_transaction) return "nothing appended: the transaction was rolled back\n";
  return std::to_string(appended) + (appended == 1 ? " row" : " rows") + " appended before line " +
         std::to_string(line) + "\n";
}

}  // namespace

void AppendRows(TDataCursor& cursor, TCsvReader& reader, std::ostream& out, bool in_transaction,
                const std::function<void(std::vector<uint8_t>& record)>& append) {
  uint32_t appended = 0;
  // Reading can fail on a malformed row; capturing `appended` by reference lets the note hold the
  // count at that moment.
  const auto next_row = [&] {
    try {
      return reader.ReadRow();
    } catch (const std::exception& error) {
      throw EWork(error.what(), 0, AppendedNote(appended, reader.RowLine(), in_transaction));
    }
  };
  auto header = next_row();
  while (header && header->empty()) header = next_row();
  if (!header) throw EWork("the CSV file has no header line");
  std::vector<int32_t> numbers;
  At("the header line", [&] {
    for (const TCsvField& name : *header) {
      const int32_t number = FieldNumber(cursor, DataText(name.Text, "a field name"));
      // Compared by field number, not by spelling, so `Name` and `NAME` in one header count as the
      // same field.
      if (std::find(numbers.begin(), numbers.end(), number) != numbers.end())
        throw std::runtime_error("the field '" + name.Text + "' is named twice");
      numbers.push_back(number);
    }
  });
  // One buffer serves all rows, which is why each row starts with InitNewRecord.
  TRecordBytes record(cursor.GetRecordSize());
  while (auto row = next_row()) {
    if (row->empty()) {
      if (numbers.size() != 1) continue;
      row->push_back(TCsvField{"", true});
    }
    const std::string where = "line " + std::to_string(reader.RowLine()) + ": ";
    const std::string note = AppendedNote(appended, reader.RowLine(), in_transaction);
    try {
      // Must come before the loop below, which indexes the row by the header's count.
      if (row->size() != numbers.size())
        throw std::runtime_error(std::to_string(row->size()) + " fields, the header has " +
                                 std::to_string(numbers.size()));
      cursor.InitNewRecord(record);
      for (size_t i = 0; i < numbers.size(); ++i) {
        const TCsvField& field = (*row)[i];
        At(PeopleText(cursor.GetFieldDef(numbers[i]).Name()),
           [&] { SetFieldText(cursor, record, numbers[i], field.Text, field.Null); });
      }
      if (append)
        append(record);
      else
        cursor.AppendRecord(record);
      // Only after the record is stored, because storing still needs the BLOB content held by the
      // cursor.
      cursor.FreeRecordBlobs(record);
    } catch (const ETavrixEngineError& error) {
      // The row may have failed at any field, so every BLOB the cursor has open is dropped instead
      // of this record's alone.
      cursor.FreeAllBlobs(true);
      throw EWork(where + EngineErrorText(error), error.ErrorCode(), note);
    } catch (const std::exception& error) {
      cursor.FreeAllBlobs(true);
      throw EWork(where + error.what(), 0, note);
    }
    ++appended;
  }
  out << appended << "\n";
}


uint32_t RecordIdOption(const TCommandLine& line) {
  if (!line.Has("--id")) throw EUsage(line.Command + " needs --id N");
  // The limit is the largest signed 32-bit value, so the cast loses nothing.
  return uint32_t(ParseCount(line.Value("--id"), "--id", 0x7FFFFFFF));
}

void RequireAssignments(const TCommandLine& line) {
  if (line.Positional.size() < 3) throw EUsage("usage: tvx update DIR TABLE --id N FIELD=VALUE...");
}

std::vector<TAssignment> ReadAssignments(const TDataCursor& cursor, const TCommandLine& line) {
  RequireAssignments(line);
  std::vector<TAssignment> assignments;
  for (size_t i = 2; i < line.Positional.size(); ++i) {
    const std::string& word = line.Positional[i];
    // The first `=` splits the word: `Note=a=b` assigns `a=b` to Note, and `=x` is refused for
    // lack of a name.
    const size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0) throw EUsage("'" + word + "' is not FIELD=VALUE");
    At(word, [&] {
      assignments.push_back({FieldNumber(cursor, EngineText(word.substr(0, equals), "a field name")),
                             word.substr(equals + 1)});
    });
  }
  return assignments;
}

void SetAssignedField(TDataCursor& cursor, std::vector<uint8_t>& record, const TAssignment& assignment) {
  At(PeopleText(cursor.GetFieldDef(assignment.Number).Name()),
     [&] { SetFieldText(cursor, record, assignment.Number, assignment.Value, assignment.Value.empty()); });
}

void RunInsert(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  line.RequirePositionals(3, "tvx insert DIR TABLE FILE.csv [--transaction] [--delimiter C]");
  const std::string& file = line.Positional[2];
  const char delimiter = line.Has("--delimiter") ? DelimiterOption(line) : ',';
  // The file is read as UTF-8 bytes: a delimiter of more than one byte there cannot be one.
  if (static_cast<unsigned char>(delimiter) >= 0x80) throw EUsage("insert takes an ASCII delimiter");
  std::ifstream stream;
  if (file != "-") {
    stream.open(file, std::ios::binary);
    if (!stream) throw EWork("cannot open " + file);
  }
  TCsvReader reader(file == "-" ? std::cin : stream, delimiter);
  TDataCursor cursor(database.Directory());
  OpenCursor(cursor, line);
  if (!line.Has("--transaction")) {
    AppendRows(cursor, reader, out, false);
    return;
  }
  TDataDirectory& directory = database.Directory();
  directory.StartTransaction(false, {cursor.GetTableName()});
  // The count waits here until the commit has succeeded.
  std::ostringstream counted;
  try {
    AppendRows(cursor, reader, counted, true);
    directory.Commit(true, true);
  } catch (...) {
    // A failed commit may already have ended the transaction, so its state is asked before rolling
    // back.
    if (directory.TransactionActive()) directory.Rollback();
    throw;
  }
  out << counted.str();
}

void RunUpdate(TTvxDatabase& database, const TCommandLine& line, std::ostream&) {
  const uint32_t id = RecordIdOption(line);
  TDataCursor cursor(database.Directory());
  // Checked before the table is opened, so bad usage is reported first; ReadAssignments needs the
  // open cursor for its field names.
  RequireAssignments(line);
  OpenCursor(cursor, line);
  const std::vector<TAssignment> assignments = ReadAssignments(cursor, line);
  GoToRecordID(cursor, id);
  TRecordBytes record(cursor.GetRecordSize());
  // GetCurRecord hands back an error code, 0 for success, which must be raised here or it would be
  // lost.
  if (const uint16_t code = cursor.GetCurRecord(record, false)) cursor.RaiseError(code);
  if (const uint16_t code = cursor.GetCurRecord(record, true)) cursor.RaiseError(code);
  try {
    // All values go into the buffer before the single ModifyRecord, so a bad one leaves the stored
    // record as it was.
    for (const TAssignment& assignment : assignments) SetAssignedField(cursor, record, assignment);
    cursor.ModifyRecord(record);
    cursor.FreeRecordBlobs(record);
  } catch (...) {
    cursor.CancelRecord();
    throw;
  }
}

void RunDelete(TTvxDatabase& database, const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(2, "tvx delete DIR TABLE --id N");
  const uint32_t id = RecordIdOption(line);
  TDataCursor cursor(database.Directory());
  OpenCursor(cursor, line);
  GoToRecordID(cursor, id);
  TRecordBytes record(cursor.GetRecordSize());
  // The record is read into the buffer first because DeleteRecord takes its content.
  if (const uint16_t code = cursor.GetCurRecord(record, false)) cursor.RaiseError(code);
  cursor.DeleteRecord(record);
}

}  // namespace tavrix::tvx
