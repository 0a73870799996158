// The tvx commands over the engine's table verify, repair and upgrade: `verify`, `repair` and
// `upgrade`. Each prints the engine's log lines as it writes them, one a line.
#pragma once

#include <ostream>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TTvxDatabase;

extern const TOptionArity kVerifyOptions;
extern const TOptionArity kRepairOptions;
extern const TOptionArity kUpgradeOptions;

// Thrown when verify found the table not sound: tvx exits 3 after the log.
struct ETableFaults {};

// verify DIR TABLE: writes nothing.
void RunVerify(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// repair DIR TABLE [--rebuild-indexes]
void RunRepair(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// upgrade DIR TABLE: a table of an older file version to the current one.
void RunUpgrade(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
