// The conversion error: raised by the text parsers of the library ("'abc' is not a valid date")
// and caught by the routines that validate or convert values, which report failure by result.
// It is not an engine error; callers that must fail the engine raise their own code.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrix {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises "'<text>' is not a valid <what>".
[[noreturn]] inline void RaiseNotValid(std::string_view text, std::string_view what) {
  std::string message;
  message.reserve(text.size() + what.size() + 18);
  message.append("'").append(text).append("' is not a valid ").append(what);
  throw EConvertError(message);
}

// Raises EConvertError with a printf-style formatted message.
[[noreturn]] void RaiseConvertError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavrix
