// Runs a python3 reference script of the repository over an input text, for tests that check
// the code against python3's own modules (decimal, datetime, zlib).
#pragma once

#include <string>

#include "test_support/run_program.h"

namespace tavrix::testing {

// Writes `input` to a temporary file and runs "python3 <script> <that file>", its standard error
// captured. Callers check ProgramAvailable("python3") first.
ProgramResult RunPythonScript(const std::string& script, const std::string& input);

}  // namespace tavrix::testing
