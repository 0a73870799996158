/*
 * Builds new strings from views by padding, slicing, trimming and quoting, and searches and
 * compares text byte by byte. Positions are counted from 1, with 0 for not found, and the slicing
 * functions clamp odd arguments instead of failing. The functions keep no state between calls.
 */
#include "engine/lib/text_utils.h"

#include <algorithm>
#include <cstdint>

namespace tavrix {

std::string PadLeft(std::string_view text, int length, char fill) {
  std::string result;
  // The subtraction is unsigned and would wrap to a huge count if the text were longer, so it runs
  // only after this test. Longer texts are not cut.
  if (length > static_cast<int>(text.size())) result.assign(length - text.size(), fill);
  result.append(text);
  return result;
}

std::string RepeatString(std::string_view text, int n) {
  std::string result;
  if (n <= 0) return result;
  result.reserve(text.size() * n);
  for (int i = 0; i < n; ++i) result.append(text);
  return result;
}

std::string StrLeft(std::string_view text, int n) {
  if (n <= 0) return {};
  return std::string(text.substr(0, static_cast<size_t>(n)));
}

std::string StrRight(std::string_view text, int n) {
  if (n <= 0) return {};
  const size_t count = std::min(text.size(), static_cast<size_t>(n));
  return std::string(text.substr(text.size() - count));
}

std::string StrMid(std::string_view text, int start, int count) {
  if (start < 1) start = 1;
  // substr throws when the start lies past the end, so that case returns early; a count that is
  // too large is simply cut by substr.
  if (count <= 0 || static_cast<size_t>(start) > text.size()) return {};
  return std::string(text.substr(start - 1, static_cast<size_t>(count)));
}

int StrPos(std::string_view sub, std::string_view text) {
  // find would report an empty text at the very start, giving 1, so it is answered as not found
  // first.
  if (sub.empty()) return 0;
  const size_t at = text.find(sub);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int StrLastPos(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  const size_t at = text.rfind(sub);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') result.push_back(c);
  }
  return result;
}

std::string UndoubleQuotes(char quote, std::string_view text) {
  // A quote argument that is neither quote character selects both kinds. The caller below still
  // requires two equal characters.
  auto collapses = [quote](char c) {
    if (quote == '\'' || quote == '"') return c == quote;
    return c == '\'' || c == '"';
  };
  // Built backwards, then reversed: a pair found from the end loses one character and the
  // scan goes on before the pair, so four quotes become two.
  std::string reversed;
  reversed.reserve(text.size());
  size_t i = text.size();
  while (i > 0) {
    const char c = text[i - 1];
    reversed.push_back(c);
    if (i >= 2 && collapses(c) && text[i - 2] == c) {
      i -= 2;
    } else {
      i -= 1;
    }
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

std::string QuoteSqlString(std::string_view text) {
  std::string result = "'";
  result.reserve(text.size() + 2);
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as control characters
    // without this cast.
    const auto code = static_cast<uint8_t>(c);
    if (code < 32) {
      result += "'+#";
      result += std::to_string(code);
      result += "+'";
    } else if (c == '\'') {
      result += "''";
    } else {
      result.push_back(c);
    }
  }
  result.push_back('\'');
  return result;
}

// Any code up to 32 counts as blank, control characters included. A text of blanks only gives an
// empty string, as first stops at last.
std::string TrimBlanks(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<uint8_t>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<uint8_t>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  // Equal sizes also keep the index within b in the loop.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAsciiChar(a[i]) != UpperAsciiChar(b[i])) return false;
  }
  return true;
}

}  // namespace tavrix
