#include "tools/tvx/tvx_alter_command.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/os/name_fold.h"
#include "tools/tvx/table_columns.h"
#include "tools/tvx/tvx_database.h"

namespace tavrix::tvx {

const TOptionArity kAlterOptions = {{"--password", 1},    {"--index", 1},        {"--rename", 1},
                                    {"--page-size", 1},   {"--blob-block", 1},   {"--locale", 1},
                                    {"--description", 1}, {"--new-password", 1}, {"--no-backup", 0},
                                    {"--continue", 0},    {"--stop-asking", 0},  {"--user", 1},
                                    {"--password-file", 1}};

namespace {

constexpr const char* kForm = "tvx alter DIR TABLE \"COLUMNS\" [--index SPEC]... [--rename OLD=NEW]...";

bool SameName(const std::string& a, const std::string& b) { return CompareShortTextNoCase(a, b) == 0; }

TCurrentTable ReadCurrent(TTvxDatabase& database, const std::string& table) {
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(table);
  cursor.Open();
  TDataTable& open = *cursor.Table();
  TCurrentTable current;
  TTableStructure& s = current.Options;
  s.LocaleID = open.GetLocaleID();
  s.UserMajorVersion = open.GetUserMajorVersion();
  s.UserMinorVersion = open.GetUserMinorVersion();
  s.Encrypted = open.IsEncrypted();
  s.Password = open.GetPassword();
  s.Description = open.GetDescription();
  s.IndexPageSize = open.GetIndexPageSize();
  s.BlobBlockSize = open.GetBlobBlockSize();
  for (int32_t i = 1; i <= open.GetFieldCount(); ++i) current.Fields.push_back(*open.GetFieldDefAt(i));
  current.TextIndex = open.GetIndexDefinition(kFullTextIndexNumber);
  cursor.Close();
  return current;
}

// The old name each --rename gives a new column name.
std::vector<std::pair<std::string, std::string>> Renames(const TCommandLine& line) {
  std::vector<std::pair<std::string, std::string>> renames;
  for (const std::string& text : OptionTexts(line, "--rename")) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
      throw EUsage("--rename takes OLD=NEW, not '" + PeopleText(text) + "'");
    renames.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  return renames;
}

// Gives each column the number of the field whose data it keeps; new columns number on after
// the highest number in use.
void NumberColumns(std::vector<TFieldDefinition>& columns, const std::vector<TFieldDefinition>& old_fields,
                   const std::vector<std::pair<std::string, std::string>>& renames) {
  int16_t next = 0;
  for (const TFieldDefinition& field : old_fields) next = std::max(next, field.Number());
  for (const auto& [old_name, new_name] : renames) {
    const bool known = std::any_of(old_fields.begin(), old_fields.end(),
                                   [&](const TFieldDefinition& f) { return SameName(f.Name(), old_name); });
    const bool listed = std::any_of(columns.begin(), columns.end(),
                                    [&](const TFieldDefinition& f) { return SameName(f.Name(), new_name); });
    if (!known) throw EUsage("--rename: the table has no field '" + PeopleText(old_name) + "'");
    if (!listed) throw EUsage("--rename: COLUMNS has no column '" + PeopleText(new_name) + "'");
  }
  for (TFieldDefinition& column : columns) {
    std::string source = column.Name();
    for (const auto& [old_name, new_name] : renames)
      if (SameName(new_name, column.Name())) source = old_name;
    const auto kept = std::find_if(old_fields.begin(), old_fields.end(),
                                   [&](const TFieldDefinition& f) { return SameName(f.Name(), source); });
    column.SetNumber(kept != old_fields.end() ? kept->Number() : ++next);
  }
}

// The full-text index over the fields it had, where they still are.
TIndexDescriptor KeptTextIndex(const TIndexDescriptor& text, const std::vector<TFieldDefinition>& columns) {
  TIndexDescriptor kept = text;
  int32_t count = 0;
  for (int32_t i = 0; i < kMaxKeyFieldCount && text.FieldNumber(i) != 0; ++i) {
    const int16_t number = text.FieldNumber(i);
    if (std::any_of(columns.begin(), columns.end(), [&](const TFieldDefinition& f) { return f.Number() == number; }))
      kept.SetFieldNumber(count++, number);
  }
  for (int32_t i = count; i < kMaxKeyFieldCount; ++i) kept.SetFieldNumber(i, 0);
  kept.SetKeyFieldCount(uint8_t(count));
  return kept;
}

const char* CauseText(TDataLossCause cause) {
  switch (cause) {
    case dlKeyViolation: return "key violation";
    case dlValidityCheckFail: return "validity check";
    case dlFieldDeletion: return "field deletion";
    case dlFieldConversion: return "field conversion";
    default: return "unknown";
  }
}

std::string RecordText(uint32_t record_id) { return "the record with RecordID " + std::to_string(record_id); }

// What would be lost, in words, for the refusal.
std::string LossText(TDataLossCause cause, const std::string& context, uint32_t record_id) {
  const std::string name = "'" + PeopleText(context) + "'";
  const std::string record = record_id != 0 ? RecordText(record_id) : "a record";
  switch (cause) {
    case dlFieldConversion:
      return "the value of the field " + name + " in " + record + " does not fit its new definition";
    case dlFieldDeletion:
      return "the field " + name + " would be dropped with its values";
    case dlKeyViolation:
      return record + " has a key that the index " + name + " already holds";
    case dlValidityCheckFail:
      return record + " fails the checks of the field " + name;
    default:
      return record + " cannot be carried over";
  }
}

// With `Accept`, accepts every loss and writes each report (`lost: CAUSE: CONTEXT`, and the
// record's RecordID); with `StopAsking` the first answer holds. Without, the first loss stops
// the change and is kept for the error.
struct TLossReports {
  TDataCursor* Cursor = nullptr;
  bool Accept = false;
  bool StopAsking = false;
  std::ostringstream Text;
  std::string Refused;
  static void Answer(void* owner, TDataLossCause cause, const std::string& context, bool& continue_work,
                     bool& stop_asking) {
    auto& self = *static_cast<TLossReports*>(owner);
    const uint32_t record_id = self.Cursor->DataLostRecordID();
    if (!self.Accept) {
      if (self.Refused.empty()) self.Refused = LossText(cause, context, record_id);
      continue_work = false;
      return;
    }
    self.Text << "lost: " << CauseText(cause) << ": " << PeopleText(context);
    if (record_id != 0) self.Text << ": RecordID " << record_id;
    self.Text << "\n";
    continue_work = true;
    stop_asking = self.StopAsking;
  }
};

uint32_t Number(const TCommandLine& line, const std::string& option, uint32_t value) {
  return line.Has(option) ? uint32_t(ParseCount(line.Value(option), option, 0x7FFFFFFF)) : value;
}

}  // namespace

TTableStructure AlteredStructure(const TCurrentTable& current, const TCommandLine& line) {
  line.RequirePositionals(3, kForm);
  const std::string columns = EngineText(line.Positional[2], "COLUMNS");
  const auto renames = Renames(line);
  TTableStructure s = current.Options;
  try {
    s.Fields = ParseColumns(columns);
    NumberColumns(s.Fields, current.Fields, renames);
    SetIndexSpecs(OptionTexts(line, "--index"), s);
  } catch (const std::invalid_argument& error) {
    throw EUsage(PeopleText(error.what()));
  }
  s.Indexes[kFullTextIndexNumber] = KeptTextIndex(current.TextIndex, s.Fields);
  s.IndexPageSize = Number(line, "--page-size", s.IndexPageSize);
  s.BlobBlockSize = Number(line, "--blob-block", s.BlobBlockSize);
  s.LocaleID = Number(line, "--locale", s.LocaleID);
  if (line.Has("--description")) s.Description = EngineText(line.Value("--description"), "--description");
  if (line.Has("--new-password")) {
    s.Password = EngineText(line.Value("--new-password"), "--new-password");
    s.Encrypted = !s.Password.empty();
  }
  return s;
}

void RunAlter(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  line.RequirePositionals(3, kForm);
  if (line.Has("--continue") && line.Has("--stop-asking")) throw EUsage("--continue or --stop-asking, not both");
  const std::string table = EngineText(line.Positional[1], "TABLE");
  const TCurrentTable current = ReadCurrent(database, table);

  TTableStructure s = AlteredStructure(current, line);
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(table);
  cursor.Exclusive = true;
  TLossReports reports;
  reports.Cursor = &cursor;
  reports.StopAsking = line.Has("--stop-asking");
  reports.Accept = line.Has("--continue") || reports.StopAsking;
  cursor.SetDataLostCallback(&reports, &TLossReports::Answer);
  cursor.AlterTable(s, line.Has("--no-backup"));
  if (!reports.Refused.empty())
    throw EWork("data would be lost: " + reports.Refused +
                "; the table is unchanged (--continue or --stop-asking accepts the loss)");
  out << reports.Text.str();
}

}  // namespace tavrix::tvx
