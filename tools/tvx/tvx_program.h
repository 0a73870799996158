// tvx as a routine: the arguments after the program name in, the exit status out (0 done,
// 1 an engine error printed as `error CODE: MESSAGE`, 2 bad usage or a command not built yet).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavrix::tvx {

int RunTvx(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace tavrix::tvx
