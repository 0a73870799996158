// tvx: the engine's command-line driver (see tools/tvx/tvx_program.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/tvx/tvx_program.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return tavrix::tvx::RunTvx(arguments, std::cout, std::cerr);
}
