/*
 * Copies each text before the engine's Turkish tables change its case in place, so the caller's
 * text stays as it was, and cuts separated texts in one scan from left to right.
 */
#include "app/core/turkish_text.h"

#include <stdexcept>

#include "engine/lib/collation.h"
#include "engine/lib/text_utils.h"

namespace pirlev {

using tavrix::kTurkishLocaleId;

char UpCaseTr(char c) { return tavrix::UpperCaseLocaleChar(kTurkishLocaleId, c); }

std::string UpperCaseTr(std::string_view text) {
  std::string result(text);
  tavrix::UpperCaseLocale(kTurkishLocaleId, result);
  return result;
}

std::string LowerCaseTr(std::string_view text, bool capitalize_words) {
  std::string result(text);
  tavrix::LowerCaseLocale(kTurkishLocaleId, result);
  if (capitalize_words) {
    bool word_start = true;
    for (char& c : result) {
      // Only a blank starts a new word: a letter after a hyphen or a tab stays lower case.
      if (c == ' ') {
        word_start = true;
      } else if (word_start) {
        c = UpCaseTr(c);
        word_start = false;
      }
    }
  }
  return result;
}

void SplitToList(std::vector<std::string>& list, std::string_view text, std::string_view separator, bool trim_items) {
  // An empty separator would be found at `start` each time without moving it on, so the loop would
  // never end.
  if (separator.empty()) throw std::invalid_argument("SplitToList: empty separator");
  list.clear();
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    const std::string_view item = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    list.push_back(trim_items ? tavrix::TrimBlanks(item) : std::string(item));
    if (end == std::string_view::npos) break;
    start = end + separator.size();
  }
}

}  // namespace pirlev
