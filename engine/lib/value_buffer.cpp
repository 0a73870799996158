#include "engine/lib/value_buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/byte_order.h"
#include "engine/lib/field_types.h"

namespace tavrix {

std::string ReadBufferText(std::span<const uint8_t> buffer, size_t max_length) {
  const size_t limit = std::min(buffer.size(), max_length);
  const auto* begin = reinterpret_cast<const char*>(buffer.data());
  const void* zero = limit == 0 ? nullptr : std::memchr(begin, 0, limit);
  return std::string(begin, zero ? static_cast<const char*>(zero) - begin : limit);
}

bool WriteBufferText(std::span<uint8_t> buffer, std::string_view text) {
  if (buffer.size() < text.size() + 1) {
    if (!buffer.empty()) buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = 0;
  return true;
}

TDateTime ReadDateTimeValue(std::span<const uint8_t> buffer, uint8_t field_type) {
  const size_t size = static_cast<size_t>(FixedValueSize(field_type));
  if (size == 0 || buffer.size() < size) return 0;
  switch (field_type) {
    case FLD_DATE:
      return StoredDateToDateTime(ReadLittleEndian<int32_t>(buffer.data()));
    case FLD_TIME:
      return StoredTimeToDateTime(ReadLittleEndian<int32_t>(buffer.data()));
    case FLD_TIMESTAMP:
      return StoredTimestampToDateTime(ReadLittleEndian<double>(buffer.data()));
    default:
      return 0;
  }
}

bool WriteDateTimeValue(std::span<uint8_t> buffer, uint8_t field_type, TDateTime value) {
  const size_t size = static_cast<size_t>(FixedValueSize(field_type));
  if (size == 0 || buffer.size() < size) return false;
  switch (field_type) {
    case FLD_DATE:
      WriteLittleEndian<int32_t>(buffer.data(), DateTimeToStoredDate(value));
      return true;
    case FLD_TIME:
      WriteLittleEndian<int32_t>(buffer.data(), DateTimeToStoredTime(value));
      return true;
    case FLD_TIMESTAMP:
      WriteLittleEndian<double>(buffer.data(), DateTimeToStoredTimestamp(value));
      return true;
    default:
      return false;
  }
}

}  // namespace tavrix
