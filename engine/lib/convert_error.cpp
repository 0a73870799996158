/*
 * Measures the formatted message, then writes it into a string of that length and throws it.
 */
#include "engine/lib/convert_error.h"

#include <cstdarg>
#include <cstdio>

namespace tavrix {

void RaiseConvertError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  // Measuring uses up its list, so it gets a copy.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
  va_end(args);
  throw EConvertError(message);
}

}  // namespace tavrix
