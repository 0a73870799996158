// Field values from the text forms of tvx: numbers with '.', dates YYYY-MM-DD, times
// HH:MM:SS[.mmm], timestamps YYYY-MM-DD HH:MM:SS[.mmm], booleans true/false, byte fields as
// hex with a 0x prefix, texts as they are (engine text).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/field_definition.h"

namespace tavrix::tvx {

// The stored value bytes of `text` for the field (a text zero-terminated). Raises
// std::runtime_error with a plain message when the text is no value of the field's type or
// does not fit it; BLOB fields cannot be written by tvx yet (EUsage).
std::vector<uint8_t> FieldValueFromText(const TFieldDefinition& field, const std::string& text);

}  // namespace tavrix::tvx
