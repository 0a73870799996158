// The report display formats: the format lists the report designer offers for each data type,
// and how a value is shown with a display format. Numbers follow FormatFloat (format_float.h)
// with its sections (positive;negative;zero) and the process-wide separators; dates follow the
// engine's date-time format letters; texts go through an edit mask (edit_mask.h of the
// dataset base). Texts are Windows-1254.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pirlev {

// The data types of a report field.
enum class TDisplayType {
  Boolean, Date, Time, DateTime,
  String, Char, Memo, Guid,
  Integer, Single, Double, Extended, Currency, LongInt, LargeInt,
  Variant, Blob, Graphic, NotKnown
};

// One offered format: a description and the format text.
struct TDisplayFormatItem {
  std::string Description;
  std::string Format;
  bool operator==(const TDisplayFormatItem&) const = default;
};
// The formats offered for a data type, in their order (empty for char, variant, BLOB, memo,
// graphic, unknown and GUID fields).
const std::vector<TDisplayFormatItem>& DisplayFormatList(TDisplayType type);
// The same as the designer's list lines: description, character 1, format.
std::vector<std::string> DisplayFormatLines(TDisplayType type);

// A value to show: null, a boolean, a whole number, a number (dates are date-times) or a text.
using TDisplayValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

// The value shown with `format`: null gives ""; a boolean splits the format at its first ';'
// into the true and false texts; dates with an empty format use the short date, times the long
// time and date-times "c"; a number with a '$' in the format is shown as money (decimals as the
// format's first section has after its '.', no currency symbol), else with FormatFloat, and with
// an empty format currency as money with the currency decimals and other numbers in the
// general form; a text goes through the edit mask; other types give "".
std::string FormatDisplayValue(std::string_view format, TDisplayType type, const TDisplayValue& value);

}  // namespace pirlev
