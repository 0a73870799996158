#include "tools/tvx/tvx_transfer_commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/dataset/cursor_dataset.h"
#include "engine/lib/field_types.h"
#include "engine/os/win1254.h"
#include "tools/tvx/tvx_csv_reader.h"
#include "tools/tvx/tvx_database.h"
#include "tools/tvx/tvx_row_commands.h"

namespace tavrix::tvx {

const TOptionArity kImportOptions = {{"--delimiter", 1}, {"--raw", 0},  {"--server-file", 0}, {"--password", 1},
                                    {"--user", 1},      {"--password-file", 1}};
const TOptionArity kExportOptions = kImportOptions;
const TOptionArity kStreamSaveOptions = {{"--mode", 1}, {"--password", 1}, {"--user", 1}, {"--password-file", 1}};
const TOptionArity kStreamLoadOptions = {{"--mode", 1}, {"--password", 1}, {"--user", 1}, {"--password-file", 1}};

// A file of our own in the system's temporary folder, removed with the object.
class TTempFile {
 public:
  TTempFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tvx-XXXXXX").string();
    const int handle = mkstemp(pattern.data());
    if (handle < 0) throw EWork("cannot make a temporary file in " + std::filesystem::temp_directory_path().string());
    close(handle);
    path_ = pattern;
  }
  ~TTempFile() { std::remove(path_.c_str()); }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  const std::string& Path() const { return path_; }
  // The path as engine text, for the engine's own file routines.
  std::string EnginePath() const { return DataText(path_, "the temporary folder"); }

 private:
  std::string path_;
};

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The table of DIR TABLE FILE opened through a cursor; FILE as given.
struct TTransferTable {
  TTransferTable(TTvxDatabase& database, const TCommandLine& line, bool read_only) : cursor(database.Directory()) {
    if (line.Positional.size() < 3) throw EUsage(line.Command + " needs DIR TABLE FILE");
    if (line.Positional.size() > 3) throw EUsage(line.Command + " takes DIR TABLE FILE only");
    file = line.Positional[2];
    cursor.SetTableName(EngineText(line.Positional[1], "TABLE"));
    cursor.ReadOnly = read_only;
    cursor.Open();
    cursor.SelectIndex(kNaturalOrderIndex);
    cursor.Resync();
  }
  TDataCursor cursor;
  std::string file;
};

// Follows the quotes of delimited text line by line, as the engine's import reads them: a
// field that starts (after blanks) with ' or " runs to its closing quote, line ends included.
class TQuoteTracker {
 public:
  explicit TQuoteTracker(char delimiter) : delimiter_(delimiter) {}
  // Reads one line (without its LF); answers whether the line ends inside a quoted value.
  bool Read(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quote_ != 0) {
        if (c != quote_) continue;
        if (i + 1 < line.size() && line[i + 1] == quote_) {
          ++i;  // a doubled quote belongs to the value
          continue;
        }
        quote_ = 0;
        field_start_ = false;
      } else if (c == delimiter_) {
        field_start_ = true;
      } else if (field_start_ && (c == '"' || c == '\'')) {
        quote_ = c;
        field_start_ = false;
      } else if (!(field_start_ && c == ' ')) {
        field_start_ = false;
      }
    }
    if (quote_ != 0) return true;
    field_start_ = true;
    return false;
  }

 private:
  char delimiter_;
  char quote_ = 0;
  bool field_start_ = true;
};

// The UTF-8 file as the engine's delimited text: Windows-1254, a byte order mark dropped, each
// record ending in CR LF (the last one as it ends); line ends inside quoted values stay as they
// stand. A character the code page lacks is an error naming its line.
void Utf8FileToEngineText(const std::string& from, const std::string& to, char delimiter) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw EWork("cannot open " + from);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  TQuoteTracker quotes(delimiter);
  std::string line;
  std::string text;
  for (size_t number = 1; std::getline(in, line); ++number) {
    const bool ended = !in.eof();
    if (number == 1 && line.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
      line.erase(0, kByteOrderMark.size());
    if (!TryUtf8ToWin1254(line, text))
      throw EWork("line " + std::to_string(number) +
                  ": a character that Windows-1254 cannot hold, or no UTF-8 (--raw reads the engine's own bytes)");
    // Followed in the engine's bytes, where a delimiter such as 'ş' is one character.
    const bool inside_value = quotes.Read(text);
    if (!inside_value && !text.empty() && text.back() == '\r') text.pop_back();
    out << text;
    if (ended) out << (inside_value ? "\n" : "\r\n");
  }
  out.close();
  if (!out) throw EWork("cannot write the temporary file " + to);
}

// The engine's Windows-1254 text as UTF-8, as far as it was written.
void EngineTextFileToUtf8(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) throw EWork("cannot write " + to);
  std::vector<char> chunk(1 << 16);
  while (in.read(chunk.data(), std::streamsize(chunk.size())) || in.gcount() > 0)
    out << PeopleText(std::string(chunk.data(), size_t(in.gcount())));
  out.close();
  if (!out) throw EWork("cannot write " + to);
}

// Memo and BLOB fields: the delimited text does not carry their values.
bool IsBlob(const TFieldDefinition& field) { return field.Type() == FLD_BLOB; }

// The memo and BLOB fields the engine text's header line names, and the values given in their
// columns (which the import leaves NULL).
void CountUncarriedColumns(const TDataCursor& cursor, const std::string& engine_text_file, char delimiter,
                           std::vector<std::string>& names, uint64_t& values) {
  std::ifstream in(engine_text_file, std::ios::binary);
  TCsvReader reader(in, delimiter);
  try {
    const auto header = reader.ReadRow();
    if (!header) return;
    std::vector<size_t> columns;
    for (size_t i = 0; i < header->size(); ++i) {
      const TFieldDefinition* field = cursor.FindFieldDef((*header)[i].Text);
      if (field == nullptr || !IsBlob(*field)) continue;
      columns.push_back(i);
      names.push_back(field->Name());
    }
    if (columns.empty()) return;
    while (const auto row = reader.ReadRow())
      for (const size_t column : columns)
        if (column < row->size() && !(*row)[column].Null) ++values;
  } catch (const std::exception&) {
    // The engine read the file; a count it cannot finish only leaves the count short.
  }
}

// The dataset components' transfers over the command's cursor: an import or stream load goes
// in whole or not at all, and an import error names the line.
class TTransferDataSet : public TTavrixDataSet {
 public:
  using TTavrixDataSet::ExportToFile;
  using TTavrixDataSet::ImportFromFile;
  using TTavrixDataSet::LoadCursorFromStream;
  using TTavrixDataSet::SaveCursorToStream;
};

TTextTransferOptions TransferOptions(const TDelimitedTextParams& params) {
  TTextTransferOptions options;
  options.Delimiter = params.Delimiter;
  options.Headers = params.FieldNamesLine;
  options.DateFormat = params.DateFormat;
  options.TimeFormat = params.TimeFormat;
  options.DecSeparator = params.DecimalChar;
  return options;
}

// --server-file belongs to a server's database.
void RefuseServerFile(const TCommandLine& line) {
  if (line.Has("--server-file"))
    throw EUsage("--server-file names a file of a server: DIR must be HOST:PORT/DATABASE");
}

}  // namespace

void TellNotCarried(const std::vector<std::string>& names, uint64_t values, const char* what_became) {
  if (names.empty()) return;
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + PeopleText(name);
  std::cerr << "tvx: not carried (delimited text holds no memo or BLOB values): " << list << "; " << values
            << (values == 1 ? " value " : " values ") << what_became << "\n";
}

uint8_t StreamMode(const TCommandLine& line) {
  return line.Has("--mode") ? uint8_t(ParseCount(line.Value("--mode"), "the mode", 2)) : 0;
}

std::vector<uint8_t> ReadStreamFile(const std::string& file_name) {
  std::ifstream file(file_name, std::ios::binary);
  if (!file) throw EWork("cannot read " + file_name);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The engine loads an empty block as nothing; a save always writes at least its header.
  if (bytes.empty()) throw EWork(file_name + " is empty: no table stream");
  return bytes;
}

void WriteStreamFile(const std::string& file_name, std::span<const uint8_t> bytes) {
  std::ofstream file(file_name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  file.close();
  if (!file) throw EWork("cannot write " + file_name);
}

TDelimitedTextParams TextParams(const TCommandLine& line, const std::string& engine_file) {
  TDelimitedTextParams params;
  params.FileName = engine_file;
  params.FieldNamesLine = true;
  if (line.Has("--delimiter")) params.Delimiter = DelimiterOption(line);
  return params;
}

TImportText::TImportText(const TCommandLine& line, const std::string& file)
    : delimiter_(TextParams(line, "").Delimiter), read_path_(file) {
  if (line.Has("--raw")) {
    engine_name_ = EngineText(file, "FILE");
    return;
  }
  converted_ = std::make_unique<TTempFile>();
  Utf8FileToEngineText(file, converted_->Path(), delimiter_);
  engine_name_ = converted_->EnginePath();
  read_path_ = converted_->Path();
}

TImportText::~TImportText() = default;

void TImportText::TellNotCarried(const TDataCursor& table) const {
  std::vector<std::string> names;
  uint64_t values = 0;
  CountUncarriedColumns(table, read_path_, delimiter_, names, values);
  tvx::TellNotCarried(names, values, "left NULL");
}

TExportText::TExportText(const TCommandLine& line, const std::string& file) : file_(file) {
  if (line.Has("--raw")) {
    engine_name_ = EngineText(file, "FILE");
    return;
  }
  written_ = std::make_unique<TTempFile>();
  engine_name_ = written_->EnginePath();
}

TExportText::~TExportText() = default;

void TExportText::Deliver() const {
  if (written_) EngineTextFileToUtf8(written_->Path(), file_);
}

uint64_t CountBlobValues(std::span<const TFieldDefinition> fields, std::span<const uint8_t> record) {
  uint64_t values = 0;
  for (const TFieldDefinition& field : fields) values += IsBlob(field) && record[field.Offset()] != 0;
  return values;
}

std::vector<std::string> BlobFieldNames(std::span<const TFieldDefinition> fields) {
  std::vector<std::string> names;
  for (const TFieldDefinition& field : fields)
    if (IsBlob(field)) names.push_back(field.Name());
  return names;
}

void RunImport(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  RefuseServerFile(line);
  TTransferTable table(database, line, false);
  const TImportText file(line, table.file);
  const TDelimitedTextParams params = TextParams(line, file.EngineName());
  const uint32_t appended = TTransferDataSet().ImportFromFile(table.cursor, params.FileName, TransferOptions(params));
  file.TellNotCarried(table.cursor);
  out << appended << "\n";
}

void RunExport(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  RefuseServerFile(line);
  TTransferTable table(database, line, true);
  const TExportText file(line, table.file);
  const TDelimitedTextParams params = TextParams(line, file.EngineName());
  const auto fields = table.cursor.FieldDefinitions();
  const std::vector<std::string> names = BlobFieldNames(fields);
  uint64_t values = 0;
  if (!names.empty())
    ForEachVisibleRecord(table.cursor, [&](std::span<const uint8_t> record) { values += CountBlobValues(fields, record); });
  uint32_t exported = 0;
  try {
    exported = TTransferDataSet().ExportToFile(table.cursor, params.FileName, TransferOptions(params));
  } catch (...) {
    // What was written so far stays, as people read it.
    file.Deliver();
    throw;
  }
  file.Deliver();
  TellNotCarried(names, values, "written empty");
  out << exported << "\n";
}

void RunStreamSave(TTvxDatabase& database, const TCommandLine& line, std::ostream& /*out*/) {
  const uint8_t mode = StreamMode(line);
  TTransferTable table(database, line, true);
  TMemoryStream block;
  TTransferDataSet().SaveCursorToStream(table.cursor, block, mode);
  WriteStreamFile(table.file, block.Memory());
}

void RunStreamLoad(TTvxDatabase& database, const TCommandLine& line, std::ostream& /*out*/) {
  const uint8_t mode = StreamMode(line);
  TTransferTable table(database, line, false);
  const std::vector<uint8_t> bytes = ReadStreamFile(table.file);
  TMemoryStream block(std::string(bytes.begin(), bytes.end()));
  TTransferDataSet().LoadCursorFromStream(table.cursor, block, mode);
}

}  // namespace tavrix::tvx
