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
// True when two names differ in where they hold İ: one has İ where the other has I or i. Files
// named before İ folded to i kept the İ in their names, so two names that fold alike and
// differ so belonged to two tables.
bool DifferInDottedI(std::string_view a, std::string_view b);

}  // namespace tavrix
