// tavrix-server's administration client mode: `tavrix-server admin HOST:PORT COMMAND ...`
// connects to a server's administration port (always enciphered), logs in as an administrator
// and runs one command on users, databases, procedures, events, settings, sessions or the log.
#pragma once

namespace tavrix {

// argv[0] is the program, argv[1] "admin". The process's exit code: 0 done, 1 refused or
// failed (the server's message on standard error), 2 a usage error.
int RunAdminCommand(int argc, char** argv);

}  // namespace tavrix
