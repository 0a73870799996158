// tvx on a database server: DIR written HOST:PORT/DATABASE runs `count`, `dump`, `find` and
// `insert` through the server with the user of --user. The password comes from the first
// line of --password-file, else from the environment variable TVX_PASSWORD; never from the
// command line, where other users of the computer could read it.
#pragma once

#include <ostream>
#include <string>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

// True when DIR names a server's database (HOST:PORT/DATABASE).
bool IsRemoteDir(const std::string& dir);
// Runs the command through the server; other commands are a usage error.
void RunRemote(const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
