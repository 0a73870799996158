/*
 * Converts a field's value to text and back inside one buffer, so the source is overwritten by the
 * result. Each conversion therefore takes the value or text out into a local, converts it there
 * and writes back last. Field types that a function does not handle return true untouched, which
 * lets callers pass any field through. Conversion errors are caught here and become a false result
 * with a zero value or an empty text.
 */
#include "engine/lib/value_text.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/lib/bcd.h"
#include "engine/lib/convert_error.h"
#include "engine/lib/date_format.h"
#include "engine/lib/date_text.h"
#include "engine/lib/field_types.h"
#include "engine/lib/invariant_numbers.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/value_buffer.h"

namespace tavrix {

namespace {

bool IsDateTimeType(uint8_t field_type) {
  return field_type == FLD_DATE || field_type == FLD_TIME || field_type == FLD_TIMESTAMP;
}

// Parses the buffer's text with `parse` and stores the result, or date-time 0 when the text
// does not convert.
template <typename Parse>
bool StoreParsedDateTime(std::span<uint8_t> buffer, uint8_t field_type, Parse parse) {
  if (!IsDateTimeType(field_type)) return true;
  // The text is copied out because the value is stored over the same bytes.
  const std::string text = ReadBufferText(buffer);
  try {
    return WriteDateTimeValue(buffer, field_type, parse(text));
  } catch (const EConvertError&) {
    // The result is ignored since the outcome is already false; in a buffer too small for the
    // value this writes nothing and the text stays.
    WriteDateTimeValue(buffer, field_type, 0);
    return false;
  }
}

bool FailWithEmptyText(std::span<uint8_t> buffer) {
  // The write's result does not matter: a buffer without room for the terminator is left alone.
  WriteBufferText(buffer, "");
  return false;
}

}  // namespace

bool TextToDateTimeValue(std::span<uint8_t> buffer, uint8_t field_type) {
  return StoreParsedDateTime(buffer, field_type, [field_type](std::string_view text) {
    if (field_type == FLD_DATE) return IsoTextToDate(text);
    if (field_type == FLD_TIME) return IsoTextToTime(text);
    return IsoTextToDateTime(text);
  });
}

bool ImportTextToDateTime(std::span<uint8_t> buffer, uint8_t field_type, std::string_view date_format,
                          std::string_view time_format) {
  // Capturing the format views by reference is enough, because the lambda runs before this call
  // returns.
  return StoreParsedDateTime(buffer, field_type, [&](std::string_view text) {
    if (field_type == FLD_DATE) return ImportTextToDate(text, date_format);
    if (field_type == FLD_TIME) return ImportTextToTime(text, time_format);
    return ImportTextToTimestamp(text, date_format, time_format);
  });
}

bool ExportDateTimeToText(std::span<uint8_t> buffer, uint8_t field_type, std::string_view date_format,
                          std::string_view time_format) {
  if (!IsDateTimeType(field_type)) return true;
  // Checked here because ReadDateTimeValue answers a short buffer with 0, which would be exported
  // as if it were a real date.
  if (buffer.size() < static_cast<size_t>(FixedValueSize(field_type))) return FailWithEmptyText(buffer);
  TDateTime value = ReadDateTimeValue(buffer, field_type);
  std::string text;
  if (field_type == FLD_DATE) {
    text = FormatDateTime(date_format, value);
  } else if (field_type == FLD_TIME) {
    // A time alone is formatted on the first day of the calendar.
    value = TimeStampToDateTime(TTimeStamp{DateTimeToStoredTime(value), 1});
    text = FormatDateTime(time_format, value);
  } else {
    text = FormatDateTime(std::string(date_format) + " " + std::string(time_format), value);
  }
  // The stored value is replaced even when the text does not fit; what remains then is an empty
  // text.
  return WriteBufferText(buffer, text);
}

bool ImportTextToNumber(std::span<uint8_t> buffer, uint8_t field_type, int scale, char decimal) {
  if (field_type != FLD_FLOAT && field_type != FLD_DECIMAL) return true;
  if (buffer.size() < static_cast<size_t>(FixedValueSize(field_type))) return false;
  const std::string text = ReadBufferText(buffer);
  if (field_type == FLD_FLOAT) {
    double number = 0;
    bool ok = true;
    try {
      // If this throws, `number` is still 0, so the store below writes either the parsed value or
      // zero.
      number = TextToFloatWithDecimal(text, decimal);
    } catch (const EConvertError&) {
      ok = false;
    }
    StoreLEDouble(buffer.data(), number);
    return ok;
  }
  const auto value = std::span<uint8_t, kBcdSize>(buffer.data(), kBcdSize);
  try {
    // Two failures meet below: a text that does not convert throws, and an amount that
    // CurrencyToBcd refuses gives false.
    if (CurrencyToBcd(scale, value, TextToCurrencyWithDecimal(text, decimal))) return true;
  } catch (const EConvertError&) {
  }
  // The buffer still holds text or a partial result, so it is cleared before a zero is encoded
  // with the field's scale.
  std::fill(value.begin(), value.end(), 0);
  CurrencyToBcd(scale, value, TCurrency{});
  return false;
}

bool ExportNumberToText(std::span<uint8_t> buffer, uint8_t field_type, char decimal) {
  if (field_type != FLD_FLOAT && field_type != FLD_DECIMAL) return true;
  if (buffer.size() < static_cast<size_t>(FixedValueSize(field_type))) return FailWithEmptyText(buffer);
  std::string text;
  if (field_type == FLD_FLOAT) {
    text = FloatToTextWithDecimal(LoadLEDouble(buffer.data()), decimal);
  } else {
    const auto currency = BcdToCurrency(std::span<const uint8_t, kBcdSize>(buffer.data(), kBcdSize));
    // A stored decimal with no currency value is reported as failure, not exported as 0.
    if (!currency) return FailWithEmptyText(buffer);
    text = CurrencyToTextWithDecimal(*currency, decimal);
  }
  return WriteBufferText(buffer, text);
}

}  // namespace tavrix
