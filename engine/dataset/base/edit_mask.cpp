/*
 * Lays a stored text into the picture of an edit mask. ParseMask turns the mask string into a list
 * of places, one for each character of the result, together with the alignment, the save flag and
 * the blank. FormatMaskText starts from a text of blanks as long as that list and overwrites it
 * with literals and typed characters, so the length of the result depends on the mask alone.
 * Nothing is kept between calls: the mask is parsed and the locale's separators are read each
 * time.
 */
#include "engine/dataset/base/edit_mask.h"

#include <vector>

#include "engine/lib/collation.h"
#include "engine/lib/format_settings.h"

namespace tavrix {
namespace {

enum class TCase : uint8_t { keep, upper, lower };

// One place of the picture: a literal character, or a place for a typed one.
struct TPlace {
  bool literal;
  char ch;  // the literal
  TCase text_case;
};

// The defaults stand for a mask without its second and third parts.
struct TMask {
  std::vector<TPlace> places;
  bool right_aligned = false;
  bool save_literals = true;
  char blank = '_';
};

bool IsInputChar(char c) {
  switch (c) {
    case '0': case '9': case '#': case 'L': case 'l': case 'A': case 'a': case 'C': case 'c':
      return true;
    default:
      return false;
  }
}

TMask ParseMask(std::string_view mask) {
  // Split at the ';' that no '\' keeps literal.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < mask.size(); ++i) {
    // The backslash stays in the part along with its character, because the pass over the picture
    // below has to see it again.
    if (mask[i] == '\\' && i + 1 < mask.size()) {
      parts.back() += mask[i];
      parts.back() += mask[++i];
    } else if (mask[i] == ';' && parts.size() < 3) {
      // Once there are three parts, a further ';' is plain text of the third. The mask "0;1;;"
      // therefore has ';' as its blank.
      parts.emplace_back();
    } else {
      parts.back() += mask[i];
    }
  }
  TMask result;
  if (parts.size() >= 2 && parts[1] == "0") result.save_literals = false;
  if (parts.size() >= 3 && !parts[2].empty()) result.blank = parts[2][0];
  const TLocaleFormats formats = GetFormatSettings();
  TCase text_case = TCase::keep;
  const std::string& picture = parts[0];
  for (size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    // A backslash at the very end has nothing to protect and falls through to the last branch,
    // where it becomes a literal itself.
    if (c == '\\' && i + 1 < picture.size()) {
      result.places.push_back({true, picture[++i], text_case});
    } else if (c == '!') {
      result.right_aligned = true;
    } else if (c == '<' && i + 1 < picture.size() && picture[i + 1] == '>') {
      // Must be tested before the single '<'. The extra step skips the '>', which would otherwise
      // switch to upper case.
      text_case = TCase::keep;
      ++i;
    } else if (c == '>') {
      text_case = TCase::upper;
    } else if (c == '<') {
      text_case = TCase::lower;
    } else if (c == ':') {
      result.places.push_back({true, formats.TimeSeparator, text_case});
    } else if (c == '/') {
      result.places.push_back({true, formats.DateSeparator, text_case});
    } else {
      result.places.push_back({!IsInputChar(c), c, text_case});
    }
  }
  return result;
}

// Case by the Turkish alphabet: i and İ, ı and I are pairs.
char ApplyCase(char c, TCase text_case) {
  switch (text_case) {
    case TCase::upper: return UpperCaseLocaleChar(kTurkishLocaleId, c);
    case TCase::lower: return LowerCaseLocaleChar(kTurkishLocaleId, c);
    default: return c;
  }
}

}  // namespace

std::string FormatMaskText(std::string_view edit_mask, std::string_view value) {
  if (edit_mask.empty()) return std::string(value);
  const TMask mask = ParseMask(edit_mask);
  const size_t count = mask.places.size();
  std::string text(count, mask.blank);
  if (mask.save_literals) {
    // The stored text already stands place by place.
    for (size_t i = 0; i < count; ++i) {
      // The index in value is the index in the picture, and literals are taken from the mask. A
      // space in value counts as not typed: mask "00-00" with "1 -34" gives "1_-34".
      const TPlace& place = mask.places[i];
      if (place.literal)
        text[i] = place.ch;
      else if (i < value.size() && value[i] != ' ')
        text[i] = ApplyCase(value[i], place.text_case);
    }
    return text;
  }
  for (size_t i = 0; i < count; ++i)
    if (mask.places[i].literal) text[i] = mask.places[i].ch;
  // Here value has no literals, so it needs an index of its own that moves only at input places.
  // Mask "!000-0000;0" with "12345" gives "__1-2345"; without the '!' it gives "123-45__". A value
  // too long for the places loses its first characters when right-aligned, its last ones
  // otherwise.
  if (mask.right_aligned) {
    size_t next = value.size();
    for (size_t i = count; i-- > 0 && next > 0;)
      if (!mask.places[i].literal) text[i] = ApplyCase(value[--next], mask.places[i].text_case);
  } else {
    size_t next = 0;
    for (size_t i = 0; i < count && next < value.size(); ++i)
      if (!mask.places[i].literal) text[i] = ApplyCase(value[next++], mask.places[i].text_case);
  }
  return text;
}

}  // namespace tavrix
