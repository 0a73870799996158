// tvx soak: several processes change one table at random for a while, each logging what it
// committed; then an independent check that the table holds exactly the committed changes.
//
// Each worker owns the rows it appends (ID = worker x 10,000,000 + n) and keeps a log of its
// own, written with one write(2) per line so that a killed process leaves every line it
// finished. A change group (one operation, or one transaction of several) is logged as its
// intents first ("I group A|E|D id value"), then, once the engine returned, "C group"
// (committed) or "R group" (rolled back or refused). A group with intents and no outcome was
// cut short by a kill: each of its rows may hold any state the group passes through. Every
// other row must hold exactly what the committed groups left.
#pragma once

#include <ostream>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TTvxDatabase;

extern const TOptionArity kSoakOptions;
extern const TOptionArity kSoakWorkerOptions;

// `soak DIR --procs N --seconds S [--crash]`: prints `committed N lost L phantom P`; exit 0
// only when nothing is lost or phantom and the table verifies.
void RunSoak(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);
// The worker a soak starts: `soak-worker DIR --worker K --seed X --seconds S`.
void RunSoakWorker(TTvxDatabase& database, const TCommandLine& line, std::ostream& out);

// Thrown when the soak found faults: tvx exits 3 after printing its totals.
struct ESoakFaults {};

}  // namespace tavrix::tvx
