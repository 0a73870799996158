// tvx as a routine: the arguments after the program name in, the exit status out (0 done,
// 1 an error in the work, printed as `error CODE: MESSAGE` for the engine's errors and as
// `error: MESSAGE` for others, 2 bad usage or a command not built yet, 3 faults found).
// `tvx COMMAND --help` prints the command's usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavrix::tvx {

int RunTvx(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace tavrix::tvx
