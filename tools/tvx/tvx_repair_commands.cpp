#include "tools/tvx/tvx_repair_commands.h"

#include <string>

#include "engine/cursor/data_cursor.h"
#include "tools/tvx/tvx_database.h"

namespace tavrix::tvx {

const TOptionArity kVerifyOptions = {{"--password", 1}};
const TOptionArity kRepairOptions = {{"--password", 1}, {"--rebuild-indexes", 0}};
const TOptionArity kUpgradeOptions = {{"--password", 1}};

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
  TDataCursor cursor(database.Directory());
  PrepareCursor(cursor, line, "tvx verify DIR TABLE", out);
  if (!cursor.RepairTable(true, false, false, true, false)) {
    out.flush();
    throw ETableFaults{};
  }
}

void RunRepair(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  TDataCursor cursor(database.Directory());
  PrepareCursor(cursor, line, "tvx repair DIR TABLE [--rebuild-indexes]", out);
  cursor.RepairTable(false, false, false, true, line.Has("--rebuild-indexes"));
}

void RunUpgrade(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  TDataCursor cursor(database.Directory());
  PrepareCursor(cursor, line, "tvx upgrade DIR TABLE", out);
  cursor.UpgradeTable(false, true);
}

}  // namespace tavrix::tvx
