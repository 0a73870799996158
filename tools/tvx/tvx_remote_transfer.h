// The transfer commands of tvx on a server (DIR written HOST:PORT/DATABASE): `copy` (--to
// names another database of the server), `import` and `export` (FILE is the server's: a name
// in the database's folder or a path in the server's transfer folder, in the engine's own
// bytes, so --raw is required), `stream-save` and `stream-load` (FILE is here: the stream
// travels in the messages), `backup` and `restore` (FILE is the server's, as for import).
// Each prints what the same command prints on a local folder; an import or stream load goes
// in whole or not at all, in a transaction over the table.
#pragma once

#include <ostream>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

// False for a command that is none of these.
bool RunRemoteTransfer(const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
