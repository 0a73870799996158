/*
 * Moves texts and date-time values between a caller's byte buffer and C++ types. Each function
 * compares the buffer's size with what it needs before touching the bytes; the date-time pair
 * takes that size from FixedValueSize and then picks the stored form by field type.
 */
#include "engine/lib/value_buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

std::string ReadBufferText(std::span<const uint8_t> buffer, size_t max_length) {
  const size_t limit = std::min(buffer.size(), max_length);
  const auto* begin = reinterpret_cast<const char*>(buffer.data());
  // An empty range may have a null data pointer, so memchr is skipped for it. Without a zero
  // inside the limit, the whole limit is the text: "abc" with `max_length` 2 gives "ab".
  const void* zero = limit == 0 ? nullptr : std::memchr(begin, 0, limit);
  return std::string(begin, zero ? static_cast<const char*>(zero) - begin : limit);
}

bool WriteBufferText(std::span<uint8_t> buffer, std::string_view text) {
  // The extra byte is the terminator: a 4-byte buffer takes "abc" but not "abcd". A buffer of no
  // bytes cannot take even the empty text.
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
  // The 0 returned here is also a valid date-time, so a caller that must tell them apart has to
  // check the size itself.
  if (size == 0 || buffer.size() < size) return 0;
  switch (field_type) {
    case FLD_DATE:
      return StoredDateToDateTime(static_cast<int32_t>(LoadLE32(buffer.data())));
    case FLD_TIME:
      return StoredTimeToDateTime(static_cast<int32_t>(LoadLE32(buffer.data())));
    case FLD_TIMESTAMP:
      return StoredTimestampToDateTime(LoadLEDouble(buffer.data()));
    default:
      return 0;
  }
}

bool WriteDateTimeValue(std::span<uint8_t> buffer, uint8_t field_type, TDateTime value) {
  const size_t size = static_cast<size_t>(FixedValueSize(field_type));
  // Both false results come before any store, so a refused write leaves the buffer as it was.
  if (size == 0 || buffer.size() < size) return false;
  switch (field_type) {
    case FLD_DATE:
      StoreLE32(buffer.data(), static_cast<uint32_t>(DateTimeToStoredDate(value)));
      return true;
    case FLD_TIME:
      StoreLE32(buffer.data(), static_cast<uint32_t>(DateTimeToStoredTime(value)));
      return true;
    case FLD_TIMESTAMP:
      StoreLEDouble(buffer.data(), DateTimeToStoredTimestamp(value));
      return true;
    default:
      return false;
  }
}

}  // namespace tavrix
