/*
 * Prints the layout of a database folder as text by opening its tables read-only through the
 * engine. The folder is scanned for data files first; the sorted names then drive one loop that
 * opens a table, writes its settings, fields and indexes, and closes it before the next one. Type
 * codes and index flags are turned into words on the way, so the result can be compared line by
 * line.
 */
#include "app/core/schema_text.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/dataset/database_component.h"
#include "engine/dataset/table_component.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using tavrix::TFieldType;

// The database and each table are given this same name, which ties the table to the folder set on
// the database.
constexpr const char* kSchemaDatabase = "PIRLEVSCHEMA";

// The table names of the folder, from its data files, in upper case and sorted.
std::vector<std::string> TableNames(const std::string& folder) {
  std::vector<std::string> names;
  // The iterator promises no order, hence the sort below, and it throws when the folder cannot be
  // opened.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string file = entry.path().filename().string();
    // The size test drops a file called just ".dat", which would leave an empty table name;
    // "sablon.dat" goes on as "SABLON".
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".dat") != 0) continue;
    file.resize(file.size() - 4);
    for (char& c : file) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    names.push_back(file);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Joins the words that apply with ", ": an index with both flags and nothing else gives "primary,
// unique", one with nothing to report gives "none".
std::string IndexOptions(const tavrix::TTavrixIndexDef& index) {
  std::string text;
  auto add = [&text](const std::string& word) { text += (text.empty() ? "" : ", ") + word; };
  if (index.Options() & tavrix::ixPrimary) add("primary");
  if (index.Options() & tavrix::ixUnique) add("unique");
  if (!index.DescFields().empty()) add("descending on " + index.DescFields());
  if (!index.CaseInsFields().empty()) add("case-insensitive on " + index.CaseInsFields());
  switch (index.Compression()) {
    case tavrix::icDuplicateByte: add("duplicate-byte compression"); break;
    case tavrix::icTrailingByte: add("trailing-byte compression"); break;
    case tavrix::icFull: add("full key compression"); break;
    default: break;
  }
  return text.empty() ? "none" : text;
}

}  // namespace

std::string SqlTypeName(int field_type, int32_t size) {
  switch (static_cast<TFieldType>(field_type)) {
    case TFieldType::ftAutoInc: return "AUTOINC";
    case TFieldType::ftInteger: return "INTEGER";
    case TFieldType::ftSmallint: return "SMALLINT";
    case TFieldType::ftWord: return "WORD";
    case TFieldType::ftString: return "VARCHAR(" + std::to_string(size) + ")";
    case TFieldType::ftMemo: return "MEMO";
    case TFieldType::ftBlob: return "BLOB";
    case TFieldType::ftGraphic: return "GRAPHIC";
    case TFieldType::ftDate: return "DATE";
    case TFieldType::ftTime: return "TIME";
    case TFieldType::ftDateTime: return "TIMESTAMP";
    case TFieldType::ftBoolean: return "BOOLEAN";
    case TFieldType::ftFloat: return "FLOAT";
    case TFieldType::ftCurrency: return "MONEY";
    // A type without a name here still prints, by its number and size, so a change of it shows in
    // a comparison.
    default: return "TYPE" + std::to_string(field_type) + "(" + std::to_string(size) + ")";
  }
}

void WriteSchemaText(const std::string& folder, std::ostream& out) {
  tavrix::TTavrixDatabase database;
  database.SetDatabaseName(kSchemaDatabase);
  // The scan uses the UTF-8 path as it is, while the engine is given the same folder in
  // Windows-1254.
  database.SetDirectory(tavrix::Utf8ToWin1254(folder));
  for (const std::string& name : TableNames(folder)) {
    tavrix::TTavrixTable table;
    table.SetDatabaseName(kSchemaDatabase);
    table.SetTableName(name);
    table.SetReadOnly(true);
    // When this throws, the tables before it are already written to the stream.
    table.Open();
    out << "TABLE " << name << "\n";
    out << "  version " << table.GetUserMajorVersion() << "." << table.GetUserMinorVersion() << "\n";
    out << "  locale " << table.GetLocaleID() << "\n";
    out << "  index page size " << table.GetIndexPageSize() << "\n";
    out << "  BLOB block size " << table.GetBlobBlockSize() << "\n";
    out << "  encrypted " << (table.GetEncrypted() ? "yes" : "no") << "\n";
    table.UpdateFieldDefs();
    tavrix::TTavrixFieldDefs& fields = table.TableFieldDefs();
    for (int i = 0; i < fields.Count(); ++i) {
      const tavrix::TTavrixFieldDef& field = fields[i];
      out << "  field " << field.FieldNo() << " " << field.Name() << " "
          << SqlTypeName(static_cast<int>(field.DataType()), field.Size());
      // Options are written only where they are set, so a plain field's line ends after its type.
      if (field.Required()) out << " required";
      if (!field.DefaultValue().empty()) out << " default " << field.DefaultValue();
      if (field.CharCase() != tavrix::TFieldCharCase::fcNoChange) out << " char-case " << int(field.CharCase());
      if (field.Compression() != 0) out << " compression " << int(field.Compression());
      out << "\n";
    }
    table.UpdateIndexDefs();
    tavrix::TTavrixIndexDefs& indexes = table.IndexDefs();
    for (int i = 0; i < indexes.Count(); ++i) {
      const tavrix::TTavrixIndexDef& index = indexes[i];
      out << "  index " << (index.Name().empty() ? "(primary)" : index.Name()) << " on " << index.Fields() << ": "
          << IndexOptions(index) << "\n";
    }
    table.Close();
  }
  database.Close();
}

}  // namespace pirlev
