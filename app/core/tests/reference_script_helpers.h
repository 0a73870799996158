// Runs one of the python3 reference scripts beside these tests and hands back its output.
#pragma once

#include <string>
#include <vector>

namespace pirlev::testing {

// Runs app/core/tests/<script> with python3 and the arguments; each output line cut at its tabs
// (empty fields kept). Fails the calling test (and answers nothing) when the script fails.
std::vector<std::vector<std::string>> RunReferenceScript(const std::string& script,
                                                         const std::vector<std::string>& arguments = {});

}  // namespace pirlev::testing
