// Conversions in place between a field's stored value and its text, as the import and export
// of delimited text and the reading of parameters need them. The buffer is the field's value
// buffer: on the text side it holds a zero-terminated text. None of these raises; false
// reports a text that does not convert (or a result that does not fit the buffer).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tavrix {

// DATE, TIME, TIMESTAMP: the text in the fixed forms (date_text.h) becomes the stored value;
// on failure the stored value of date-time 0 is left. Other types succeed unchanged.
bool TextToDateTimeValue(std::span<uint8_t> buffer, uint8_t field_type);

// The same with the import's formats (date_format.h).
bool ImportTextToDateTime(std::span<uint8_t> buffer, uint8_t field_type, std::string_view date_format,
                          std::string_view time_format);

// A stored DATE, TIME or TIMESTAMP becomes its text by the export's formats: DATE by the date
// format, TIME by the time format, TIMESTAMP by both joined with a blank. False and an empty
// text when the text does not fit. Other types succeed unchanged.
bool ExportDateTimeToText(std::span<uint8_t> buffer, uint8_t field_type, std::string_view date_format,
                          std::string_view time_format);

// FLOAT and DECIMAL (with `scale` decimals) read from a text with the given decimal
// character; false and the value 0 when the text does not convert. Other types succeed
// unchanged.
bool ImportTextToNumber(std::span<uint8_t> buffer, uint8_t field_type, int scale, char decimal);

// A stored FLOAT or DECIMAL becomes its text with the given decimal character; false and an
// empty text on failure. Other types succeed unchanged.
bool ExportNumberToText(std::span<uint8_t> buffer, uint8_t field_type, char decimal);

}  // namespace tavrix
