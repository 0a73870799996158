/*
 * Carries out the commands that act on a whole table, each through a fresh cursor whose table name
 * is set beforehand. Create, drop, rename and optimize use the cursor unopened, while copy and
 * empty open it first. CreateStructure builds the definition of a new table from the column text
 * and the options, and turns parse complaints into EUsage. Optimize can also be ended on purpose
 * at a chosen point, through callbacks steered by the environment variable TVX_STOP_AFTER.
 */
#include "tools/tvx/tvx_maintenance_commands.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/cursor_optimize.h"
#include "engine/os/name_fold.h"
#include "tools/tvx/table_columns.h"
#include "tools/tvx/tvx_database.h"

namespace tavrix::tvx {

const TOptionArity kCreateOptions = {{"--index", 1},  {"--page-size", 1}, {"--blob-block", 1},   {"--locale", 1},
                                     {"--password", 1}, {"--user", 1},     {"--password-file", 1}};
const TOptionArity kDropOptions = {{"--password", 1}, {"--user", 1}, {"--password-file", 1}};
const TOptionArity kRenameOptions = {{"--password", 1}, {"--user", 1}, {"--password-file", 1}};
const TOptionArity kOptimizeOptions = {
    {"--password", 1}, {"--index", 1}, {"--no-backup", 0}, {"--user", 1}, {"--password-file", 1}};
const TOptionArity kCopyOptions = {{"--password", 1},   {"--to", 1},   {"--filter", 1},
                                   {"--no-indexes", 0}, {"--user", 1}, {"--password-file", 1}};
const TOptionArity kEmptyOptions = {{"--password", 1}, {"--user", 1}, {"--password-file", 1}};

namespace {

constexpr uint32_t kTurkishLocale = 1055;

// `value` is the result when the option is absent; a given count may go up to 0x7FFFFFFF, which
// fits the return type.
uint32_t Size(const TCommandLine& line, const std::string& option, uint32_t value) {
  return line.Has(option) ? uint32_t(ParseCount(line.Value(option), option, 0x7FFFFFFF)) : value;
}

// Differs from the statuses 0 to 3 that RunTvx returns, so a deliberate stop can be told from an
// ordinary end.
constexpr int kStoppedOnPurpose = 86;

// The step is compared as text: the value 2 ends the process at the step numbered 2, and a word
// such as walk matches none. _exit skips destructors and stream flushing, so the files are left
// much as a killed process would leave them.
void StopAtSwapStep(TTableSwapStep step) {
  const char* wanted = std::getenv("TVX_STOP_AFTER");
  if (wanted != nullptr && std::to_string(int(step)) == wanted) _exit(kStoppedOnPurpose);
}

// The arguments do not matter, as the very first call ends the process.
void StopAtFirstProgress(void*, int32_t) { _exit(kStoppedOnPurpose); }

}  // namespace

TTableStructure CreateStructure(const TCommandLine& line, const std::string& columns) {
  TTableStructure s;
  try {
    s.Fields = ParseColumns(columns);
    SetIndexSpecs(OptionTexts(line, "--index"), s);
  } catch (const std::invalid_argument& error) {
    throw EUsage(PeopleText(error.what()));
  }
  // Passing the structure's own values in keeps its defaults where an option is absent.
  s.IndexPageSize = Size(line, "--page-size", s.IndexPageSize);
  s.BlobBlockSize = Size(line, "--blob-block", s.BlobBlockSize);
  // A Turkish tool: names sort and compare by the Turkish collation unless told otherwise.
  s.LocaleID = Size(line, "--locale", kTurkishLocale);
  if (line.Has("--password")) {
    s.Encrypted = true;
    s.Password = EngineText(line.Value("--password"), "the password");
  }
  return s;
}

void RunCreate(TTvxDatabase& database, const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(3, kCreateForm);
  const std::string table = EngineText(line.Positional[1], "TABLE");
  TTableStructure s = CreateStructure(line, EngineText(line.Positional[2], "COLUMNS"));
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(table);
  cursor.Exclusive = true;
  cursor.CreateTable(s);
}

void RunDrop(TTvxDatabase& database, const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(2, "tvx drop DIR TABLE");
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(EngineText(line.Positional[1], "TABLE"));
  cursor.DeleteTable();
}

void RunRename(TTvxDatabase& database, const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(3, "tvx rename DIR TABLE NEWNAME");
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(EngineText(line.Positional[1], "TABLE"));
  cursor.RenameTable(EngineText(line.Positional[2], "NEWNAME"));
}

void RunOptimize(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  line.RequirePositionals(2, "tvx optimize DIR TABLE [--index NAME] [--no-backup]");
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(EngineText(line.Positional[1], "TABLE"));
  cursor.Exclusive = true;
  const char* stop = std::getenv("TVX_STOP_AFTER");
  // A null owner will do, since the callback ignores it. The swap hook below is set for every
  // value of the variable and sorts out the step itself.
  if (stop != nullptr && std::string(stop) == "walk") cursor.SetProgressCallback(nullptr, &StopAtFirstProgress);
  if (stop != nullptr) SetTableSwapHook(&StopAtSwapStep);
  // Without --index the engine gets an empty index name.
  const std::string index = line.Has("--index") ? EngineText(line.Value("--index"), "--index") : std::string();
  out << cursor.OptimizeTable(index, line.Has("--no-backup")) << "\n";
}

void RunCopy(TTvxDatabase& database, const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(3, "tvx copy DIR TABLE NEWTABLE [--to DIR2] [--filter EXPR] [--no-indexes]");
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(EngineText(line.Positional[1], "TABLE"));
  cursor.ReadOnly = true;
  cursor.Open();
  if (line.Has("--filter")) {
    const std::string text = EngineText(line.Value("--filter"), "the filter");
    TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
    // Adding the filter is a separate step from activating it; both have to come before CopyTable
    // for the copy to be limited to matching records.
    cursor.ActivateFilter(filter);
  }
  const std::string to = line.Has("--to") ? EngineText(line.Value("--to"), "--to") : std::string();
  cursor.CopyTable(to, EngineText(line.Positional[2], "NEWTABLE"), !line.Has("--no-indexes"));
}

void RunEmpty(TTvxDatabase& database, const TCommandLine& line, std::ostream&) {
  line.RequirePositionals(2, "tvx empty DIR TABLE");
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(EngineText(line.Positional[1], "TABLE"));
  cursor.Exclusive = true;
  cursor.Open();
  cursor.EmptyTable();
}

}  // namespace tavrix::tvx
