#include "tools/tvx/tvx_transfer_commands.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "tools/tvx/tvx_database.h"

namespace tavrix::tvx {

const TOptionArity kImportOptions = {{"--delimiter", 1}, {"--password", 1}};
const TOptionArity kExportOptions = {{"--delimiter", 1}, {"--password", 1}};
const TOptionArity kStreamSaveOptions = {{"--mode", 1}, {"--password", 1}};
const TOptionArity kStreamLoadOptions = {{"--mode", 1}, {"--password", 1}};

namespace {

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

TDelimitedTextParams TextParams(const TCommandLine& line, const std::string& file) {
  TDelimitedTextParams params;
  params.FileName = file;
  params.FieldNamesLine = true;
  if (line.Has("--delimiter")) {
    const std::string delimiter = EngineText(line.Value("--delimiter"), "the delimiter");
    if (delimiter.size() != 1 || delimiter == "\"" || delimiter == "'" || delimiter == "\r" || delimiter == "\n")
      throw EUsage("the delimiter must be one character other than a quote or a line end");
    params.Delimiter = delimiter[0];
  }
  return params;
}

uint8_t StreamMode(const TCommandLine& line) {
  return line.Has("--mode") ? uint8_t(ParseCount(line.Value("--mode"), "the mode", 2)) : 0;
}

}  // namespace

void RunImport(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  TTransferTable table(database, line, false);
  out << table.cursor.ImportTable(TextParams(line, table.file)) << "\n";
}

void RunExport(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  TTransferTable table(database, line, true);
  TDelimitedTextParams params = TextParams(line, table.file);
  const auto fields = table.cursor.FieldDefinitions();
  params.Fields.assign(fields.begin(), fields.end());
  out << table.cursor.ExportTable(params) << "\n";
}

void RunStreamSave(TTvxDatabase& database, const TCommandLine& line, std::ostream& /*out*/) {
  const uint8_t mode = StreamMode(line);
  TTransferTable table(database, line, true);
  const std::vector<uint8_t> block = table.cursor.SaveToStream(mode);
  std::ofstream file(table.file, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
  file.close();
  if (!file) throw EUsage("cannot write " + table.file);
}

void RunStreamLoad(TTvxDatabase& database, const TCommandLine& line, std::ostream& /*out*/) {
  const uint8_t mode = StreamMode(line);
  TTransferTable table(database, line, false);
  std::ifstream file(table.file, std::ios::binary);
  if (!file) throw EUsage("cannot read " + table.file);
  const std::vector<uint8_t> block((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  table.cursor.LoadFromStream(block, mode);
}

}  // namespace tavrix::tvx
