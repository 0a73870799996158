// The engine's fold of names (tables, fields, indexes, databases and their files): a case fold
// of Windows-1254 bytes that no locale changes, so two names compare alike on every machine
// and a table's files are found whatever the letter case of their spelling.
#pragma once

#include <string>
#include <string_view>

namespace tavrix {

// Names compare as bytes after the fold (ASCII letters and the code page's Latin letter
// pairs, and İ to i; ı folds to nothing else): -1, 0 or 1, a proper prefix first.
int CompareShortTextNoCase(std::string_view a, std::string_view b);
char FoldNameChar(char c);
// The folded (lower-case) form of a name, as table files are named on disk.
std::string FoldName(std::string_view name);

}  // namespace tavrix
