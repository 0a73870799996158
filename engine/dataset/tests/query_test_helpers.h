// Test helpers for the query component: a script run on a database by name, and the rows of
// a SELECT as text.
#pragma once

#include <string>

namespace tavrix {

// Runs `script` through a query of its own on `database`; its rows affected.
int RunScript(const std::string& database, const std::string& script);
// The rows of the script's result: fields joined by "|", rows by ";".
std::string ResultRows(const std::string& database, const std::string& script);

}  // namespace tavrix
