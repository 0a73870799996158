// Date, time and date-time fields.
#include <cstring>

#include "engine/dataset/base/dataset.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/lib/convert_error.h"
#include "engine/lib/date_format.h"

namespace tavrix {

// The new format is stored in any case. Only an open dataset is told of it, so setting formats
// before opening sends no event.
void TDateTimeField::SetDisplayFormat(std::string_view format) {
  display_format_ = std::string(format);
  if (DataSet() != nullptr && DataSet()->Active()) DataSet()->DataEvent(TDataEvent::deLayoutChange);
}

TDateTime TDateTimeField::GetAsDateTime() const {
  // Eight bytes fit the widest of the three native forms: a 32-bit day count, a 32-bit millisecond
  // count or a double. The bytes are copied out with memcpy because a byte array need not be
  // aligned for those types.
  uint8_t buffer[8] = {};
  if (!GetData(buffer)) return 0;
  switch (DataType()) {
    case TFieldType::ftDate: {
      int32_t days;
      std::memcpy(&days, buffer, sizeof days);
      return StoredDateToDateTime(days);
    }
    case TFieldType::ftTime: {
      int32_t msecs;
      std::memcpy(&msecs, buffer, sizeof msecs);
      return StoredTimeToDateTime(msecs);
    }
    default: {
      double msecs;
      std::memcpy(&msecs, buffer, sizeof msecs);
      return StoredTimestampToDateTime(msecs);
    }
  }
}

// Mirror of GetAsDateTime: both switch on DataType, so a change to the stored form of one case
// must be made in both.
void TDateTimeField::SetAsDateTimeValue(TDateTime value) {
  uint8_t buffer[8] = {};
  switch (DataType()) {
    case TFieldType::ftDate: {
      const int32_t days = DateTimeToStoredDate(value);
      std::memcpy(buffer, &days, sizeof days);
      break;
    }
    case TFieldType::ftTime: {
      const int32_t msecs = DateTimeToStoredTime(value);
      std::memcpy(buffer, &msecs, sizeof msecs);
      break;
    }
    default: {
      const double msecs = DateTimeToStoredTimestamp(value);
      std::memcpy(buffer, &msecs, sizeof msecs);
      break;
    }
  }
  SetData(buffer);
}

void TDateTimeField::SetAsStringValue(std::string_view value) {
  // Empty text writes Null rather than the zero date.
  if (value.empty()) {
    Clear();
    return;
  }
  TDateTime parsed = 0;
  try {
    // Parsing finishes before SetAsDateTimeValue is called, and only EVariantError is turned into
    // the field's own message; other exceptions pass through.
    parsed = TVariant(value).AsDateTime();
  } catch (const EVariantError&) {
    RaiseNotValid(value, DataType() == TFieldType::ftDate   ? "date"
                         : DataType() == TFieldType::ftTime ? "time"
                                                            : "date and time");
  }
  SetAsDateTimeValue(parsed);
}

TVariant TDateTimeField::GetAsVariant() const {
  switch (DataType()) {
    case TFieldType::ftDate: return TVariant::Date(GetAsDateTime());
    case TFieldType::ftTime: return TVariant::Time(GetAsDateTime());
    default: return TVariant::DateTime(GetAsDateTime());
  }
}

std::string TDateTimeField::GetText(bool display_text) const {
  std::string format;
  // The display format counts only for display text. Edit text keeps the default of the data type,
  // whatever display format is set.
  if (display_text && !display_format_.empty())
    format = display_format_;
  else if (DataType() == TFieldType::ftDate)
    format = "ddddd";
  else if (DataType() == TFieldType::ftTime)
    format = "tt";
  else
    format = "c";
  return FormatDateTime(format, GetAsDateTime());
}

}  // namespace tavrix
