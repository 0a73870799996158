// The data header of a table that no cursor of ours has open, read straight from its data
// file: what delete, rename and the header getters of a closed cursor need.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/core/buffered_file.h"
#include "engine/cursor/table_errors.h"

namespace tavrix {

class TDataDirectory;

// The 512-byte data header of `table_name` in `directory`. The table must exist (else the
// file's error, 11010), be of the current version with an accepted signature (an older
// version 12035, any other 12036), and, when encrypted, the session must hold a password
// whose check value fits, asking its password callback until one does (else 10498).
// A table of versions 0 to 5 gives a current-format header built from its old one (an
// encrypted one is refused with 12035). `password`, when given, receives the password found.
std::array<uint8_t, kTableHeaderSize> ReadClosedTableHeader(TDataDirectory& directory, const std::string& table_name,
                                                            const TTableErrors& errors,
                                                            std::string* password = nullptr);

}  // namespace tavrix
