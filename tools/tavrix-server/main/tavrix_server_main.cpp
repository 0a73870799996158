// tavrix-server: the database server in the foreground, or with "admin" first, a client of a
// server's administration port.
#include <cstring>

#include "tools/tavrix-server/admin_command.h"
#include "tools/tavrix-server/server_host.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "admin") == 0) return tavrix::RunAdminCommand(argc, argv);
  return tavrix::RunServerHost(argc, argv);
}
