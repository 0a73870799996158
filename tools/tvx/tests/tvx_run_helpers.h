// Test helper: tvx run as a program.
#pragma once

#include <string>
#include <vector>

#include "test_support/run_program.h"

namespace tavrix {

// Runs build/bin/tvx with the arguments; standard error is captured apart.
testing::ProgramResult Tvx(const std::vector<std::string>& arguments);

// The text's lines, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace tavrix
