// The tvx commands that move a table's records in and out through the engine's own
// transfers: `import` and `export` (delimited text with a field-names line and CR LF line
// ends; the file is UTF-8, converted at tvx's boundary, or with --raw the engine's own
// Windows-1254 bytes) and `stream-save` and `stream-load` (table streams, BLOBs included).
// The delimited text carries no memo or BLOB values: import and export name those fields and
// count their values on standard error. The files of import and export are handled here for
// the commands on a server too, which read and write the same text on this side.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TTvxDatabase;
class TTempFile;

extern const TOptionArity kImportOptions;
extern const TOptionArity kExportOptions;
extern const TOptionArity kStreamSaveOptions;
extern const TOptionArity kStreamLoadOptions;

// import DIR TABLE FILE [--delimiter C] [--raw] (--server-file only on a server): prints the
// number of records appended.
void RunImport(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// export DIR TABLE FILE [--delimiter C] [--raw]: every field, slot order; prints the records
// written.
void RunExport(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// stream-save DIR TABLE FILE [--mode N]
void RunStreamSave(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// stream-load DIR TABLE FILE [--mode N]: N must be the mode the stream was saved with.
void RunStreamLoad(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

// ---- shared with the commands on a server ----
// The delimited text of import and export: a field-names line, the delimiter of --delimiter.
TDelimitedTextParams TextParams(const TCommandLine& line, const std::string& engine_file);

// The FILE of an import as the engine reads it: with --raw the file itself, else a copy in
// the system's temporary folder in the engine's Windows-1254, each record ending in CR LF (a
// character the code page lacks is an error naming the file's line).
class TImportText {
 public:
  TImportText(const TCommandLine& line, const std::string& file);
  ~TImportText();
  TImportText(const TImportText&) = delete;
  TImportText& operator=(const TImportText&) = delete;

  // The file to read, as engine text.
  const std::string& EngineName() const { return engine_name_; }
  // Names on standard error the memo and BLOB fields of `table` that the field-names line
  // names, and counts the values given in their columns (the import left them NULL).
  void TellNotCarried(const TDataCursor& table) const;

 private:
  char delimiter_;
  std::unique_ptr<TTempFile> converted_;
  std::string read_path_;
  std::string engine_name_;
};

// The FILE of an export: with --raw the engine writes it itself, else a file in the system's
// temporary folder that Deliver turns into UTF-8 at FILE.
class TExportText {
 public:
  TExportText(const TCommandLine& line, const std::string& file);
  ~TExportText();
  TExportText(const TExportText&) = delete;
  TExportText& operator=(const TExportText&) = delete;

  // The file to write, as engine text.
  const std::string& EngineName() const { return engine_name_; }
  // What the engine wrote, as UTF-8 at FILE (nothing to do with --raw); after a failed export
  // too, so that what was written stays as people read it.
  void Deliver() const;

 private:
  std::string file_;
  std::unique_ptr<TTempFile> written_;
  std::string engine_name_;
};

// The memo and BLOB fields among `fields` (the text carries none of their values), and how
// many of them hold a value in `record`.
std::vector<std::string> BlobFieldNames(std::span<const TFieldDefinition> fields);
uint64_t CountBlobValues(std::span<const TFieldDefinition> fields, std::span<const uint8_t> record);
// Tells on standard error which fields the text did not carry and how many values that was.
void TellNotCarried(const std::vector<std::string>& names, uint64_t values, const char* what_became);
// --mode N (0 without it).
uint8_t StreamMode(const TCommandLine& line);
// A stream file's bytes; EWork when it cannot be read or is empty.
std::vector<uint8_t> ReadStreamFile(const std::string& file_name);
void WriteStreamFile(const std::string& file_name, std::span<const uint8_t> bytes);

}  // namespace tavrix::tvx
