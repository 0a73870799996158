// tavrix-server with the test requests of engine/server/tests/echo_thread_helpers.h.
#include "engine/server/tests/echo_thread_helpers.h"
#include "tools/tavrix-server/server_host.h"

int main(int argc, char** argv) { return tavrix::RunServerHost(argc, argv, tavrix::testing::EchoThreadFactory()); }
