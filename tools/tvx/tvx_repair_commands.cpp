#include "tools/tvx/tvx_repair_commands.h"

#include <sstream>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "tools/tvx/tvx_database.h"

namespace tavrix::tvx {

const TOptionArity kVerifyOptions = {{"--password", 1}, {"--user", 1}, {"--password-file", 1}};
const TOptionArity kRepairOptions = {
    {"--password", 1}, {"--rebuild-indexes", 0}, {"--user", 1}, {"--password-file", 1}};
const TOptionArity kUpgradeOptions = {{"--password", 1}, {"--user", 1}, {"--password-file", 1}};

namespace {

void PrintLine(void* owner, const std::string& text) { *static_cast<std::ostream*>(owner) << PeopleText(text) << "\n"; }

// An exclusive cursor on the named table whose log lines go to `out`.
void PrepareCursor(TDataCursor& cursor, const TCommandLine& line, const char* form, std::ostream& out) {
  line.RequirePositionals(2, form);
  cursor.SetTableName(EngineText(line.Positional[1], "TABLE"));
  cursor.Exclusive = true;
  cursor.SetLogCallback(&out, &PrintLine);
}

}  // namespace

void RunVerify(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  // The log reaches standard output only when the run ends: nothing is printed there after an
  // error.
  std::ostringstream log;
  bool sound = false;
  try {
    TDataCursor cursor(database.Directory());
    PrepareCursor(cursor, line, "tvx verify DIR TABLE", log);
    sound = cursor.RepairTable(true, false, false, true, false);
  } catch (const ETavrixEngineError& error) {
    // A user who may read the table but not write it cannot open it exclusively: verify then
    // runs on a shared read-only open.
    if (error.ErrorCode() != TAVRIX_OSEACCES) throw;
    log.str("");
    TDataCursor cursor(database.Directory());
    PrepareCursor(cursor, line, "tvx verify DIR TABLE", log);
    cursor.Exclusive = false;
    cursor.ReadOnly = true;
    sound = cursor.RepairTable(true, false, false, true, false);
  }
  out << log.str();
  if (!sound) {
    out.flush();
    throw ETableFaults{};
  }
}

void RunRepair(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  std::ostringstream log;
  TDataCursor cursor(database.Directory());
  PrepareCursor(cursor, line, "tvx repair DIR TABLE [--rebuild-indexes]", log);
  cursor.RepairTable(false, false, false, true, line.Has("--rebuild-indexes"));
  out << log.str();
}

void RunUpgrade(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  TDataCursor cursor(database.Directory());
  PrepareCursor(cursor, line, "tvx upgrade DIR TABLE", out);
  cursor.UpgradeTable(false, true);
}

}  // namespace tavrix::tvx
