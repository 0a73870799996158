/*
 * Counts part of a code up by one like an odometer, in the order of the kind's character set, and
 * gives back only what the validator accepts.
 */
#include "barcode/paint/barcode_increment.h"

#include "barcode/core/barcode_validation.h"

namespace morvanix {

std::optional<std::string> IncrementBarCode(TTypBarCode kind, std::string_view code, int32_t from, int32_t to) {
  const std::string& set = BarCodeCharSet(kind);
  if (set.empty()) return std::nullopt;
  const int32_t length = static_cast<int32_t>(code.size());
  if (from == 0) from = 1;
  if (to == 0) to = kind == bcEan8 ? 7 : kind == bcEan13 ? 12 : length;
  if (to > length) to = length;
  if (from < 1 || from > to) return std::nullopt;

  std::string next(code);
  for (int32_t i = to - 1; i >= from - 1; --i) {
    char& c = next[static_cast<size_t>(i)];
    // The last character of the set wraps to the first and carries left, so 199 becomes 200. A
    // carry beyond `from` is dropped: 999 becomes 000.
    if (c == set.back()) {
      c = set.front();
      continue;
    }
    const size_t at = set.find(c);
    c = at == std::string::npos ? set.front() : set[at + 1];
    break;
  }
  if (kind == bcEan8 && next.size() > 7) next.resize(7);
  if (kind == bcEan13 && next.size() > 12) next.resize(12);
  TPaintErrorInfo error;
  if (!ValidateBarCode(kind, next, error)) return std::nullopt;
  return next;
}

}  // namespace morvanix
