// Reads and writes of the stored values in a field's value buffer: texts (zero-terminated)
// and the date and time types. The buffer is the caller's; nothing here writes past its end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/lib/dates.h"

namespace tavrix {

// The text at the start of the buffer, up to its zero or to `max_length` bytes (and never past
// the buffer).
std::string ReadBufferText(std::span<const uint8_t> buffer, size_t max_length = SIZE_MAX);

// Writes the text and its terminating zero; false, with an empty text left, when they do not
// fit the buffer.
bool WriteBufferText(std::span<uint8_t> buffer, std::string_view text);

// The date-time of a stored DATE, TIME or TIMESTAMP at the start of the buffer (a TIME on
// 1899-12-30); 0 for other types or a buffer too small for the value.
TDateTime ReadDateTimeValue(std::span<const uint8_t> buffer, uint8_t field_type);

// Writes the stored DATE, TIME or TIMESTAMP of the date-time; false for other types or a
// buffer too small for the value.
bool WriteDateTimeValue(std::span<uint8_t> buffer, uint8_t field_type, TDateTime value);

}  // namespace tavrix
