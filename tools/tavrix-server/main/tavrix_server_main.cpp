// tavrix-server: the database server in the foreground.
#include "tools/tavrix-server/server_host.h"

int main(int argc, char** argv) { return tavrix::RunServerHost(argc, argv); }
