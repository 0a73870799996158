// Field values from the text forms of tvx: numbers with '.', dates YYYY-MM-DD, times
// HH:MM:SS[.mmm], timestamps YYYY-MM-DD HH:MM:SS[.mmm], booleans true/false, byte fields as
// hex with a 0x prefix (BLOB fields too), texts and memos as they are (engine text).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/field_definition.h"

namespace tavrix::tvx {

// The stored value bytes of `text` for the field (a text zero-terminated). Raises
// std::runtime_error with a plain message when the text is no value of the field's type or
// does not fit it; BLOB fields take BlobContentFromText (EUsage here).
std::vector<uint8_t> FieldValueFromText(const TFieldDefinition& field, const std::string& text);
// The content of a BLOB field: a memo's text as it is, other BLOBs from hex with a 0x prefix.
std::vector<uint8_t> BlobContentFromText(const TFieldDefinition& field, const std::string& text);

}  // namespace tavrix::tvx
