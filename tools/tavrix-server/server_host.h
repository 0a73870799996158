// The host of the database server: reads the command line, runs a server engine in the
// foreground with its log on standard error, and stops it cleanly on SIGTERM or SIGINT.
#pragma once

#include "engine/server/data_server.h"

namespace tavrix {

// Runs the server; the process's exit code. `factory` (may be empty) makes the main port's
// connection threads.
int RunServerHost(int argc, char** argv, TDataServer::TThreadFactory factory = {});

}  // namespace tavrix
