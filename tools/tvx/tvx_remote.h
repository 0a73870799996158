// tvx on a database server: DIR written HOST:PORT/DATABASE runs the record commands, `sql`,
// the table commands of tvx_remote_commands.h and the transfers of tvx_remote_transfer.h
// through the server with the user of --user. The password comes from the first line of
// --password-file, else from the environment variable TVX_PASSWORD; never from the command
// line, where other users of the computer could read it.
#pragma once

#include <ostream>
#include <string>

#include "tools/tvx/tvx_command_line.h"
#include "tools/tvx/tvx_remote_table.h"

namespace tavrix::tvx {

// Runs the command through the server; other commands are a usage error.
void RunRemote(const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
