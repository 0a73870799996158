/*
 * Formats a number by a picture of up to three sections: positive, negative and zero. FormatFloat
 * picks the section, after testing whether the value vanishes at that section's precision.
 * FormatSection then has Analyse count the placeholders, turns the magnitude into rounded digit
 * strings and, for scientific pictures, an exponent text. Render walks the section a second time
 * and puts those digits among its literals. Sections, Analyse and Render each track quotes
 * themselves, so a change to the quoting rules must be made in all three.
 */
#include "engine/lib/format_float.h"

#include <cmath>
#include <vector>

#include "engine/lib/decimal_digits.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/number_text.h"

namespace tavrix {
namespace {

// The sections of a format, split at ';' outside quotes.
std::vector<std::string_view> Sections(std::string_view format) {
  // At least one section is returned, even for an empty format. Only the first two unquoted
  // semicolons split: "a;b;c;d" gives "a", "b" and "c;d".
  std::vector<std::string_view> sections;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';' && sections.size() < 2) {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(start));
  return sections;
}

// What a section asks for.
struct TPicture {
  int Whole = 0;        // 0 and # before the point (or the exponent)
  int WholeZeros = 0;   // placeholders from the first 0 before the point to the point
  int Decimals = 0;     // 0 and # after the point
  int MinDecimals = 0;  // up to the last 0 after the point
  bool Thousands = false;
  bool Scientific = false;
};

// For "#,##0.0#" this yields Whole 4, WholeZeros 1, Decimals 2, MinDecimals 1 and Thousands set.
TPicture Analyse(std::string_view section) {
  TPicture p;
  bool after_point = false;
  int first_zero = -1;
  char quote = 0;
  for (size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if ((c == 'E' || c == 'e') && i + 1 < section.size() && (section[i + 1] == '+' || section[i + 1] == '-')) {
      // Stopping here keeps the zeros of the exponent from being counted as placeholders of the
      // number.
      p.Scientific = true;
      break;
    } else if (c == '.' && !after_point) {
      after_point = true;
    } else if (c == ',' && !after_point) {
      p.Thousands = true;
    } else if (c == '0' || c == '#') {
      if (after_point) {
        ++p.Decimals;
        if (c == '0') p.MinDecimals = p.Decimals;
      } else {
        // Taken before Whole grows, so it is the number of placeholders to the left of the first
        // 0.
        if (c == '0' && first_zero < 0) first_zero = p.Whole;
        ++p.Whole;
      }
    }
  }
  if (first_zero >= 0) p.WholeZeros = p.Whole - first_zero;
  return p;
}

// Writes the section over prepared whole digits, fraction digits and exponent text; `sign` goes
// just before the first character of the number.
std::string Render(std::string_view section, const TPicture& p, std::string whole, std::string fraction,
                   const std::string& exponent_text, std::string_view sign) {
  const TLocaleFormats formats = GetFormatSettings();
  // Zeros are added up to the first 0 of the picture: "5" under "#000" becomes "005".
  if (whole.size() < static_cast<size_t>(p.WholeZeros)) whole.insert(0, p.WholeZeros - whole.size(), '0');
  while (fraction.size() > static_cast<size_t>(p.MinDecimals) && fraction.back() == '0') fraction.pop_back();
  std::string out;
  // Negative when the number has more digits than the picture. "#,##0" with 1234567 gives -3, so
  // the first placeholder writes four digits and the other three one each. With 12 it gives 2, and
  // the first two placeholders stay silent.
  const int missing = p.Whole - static_cast<int>(whole.size());  // placeholders without a digit
  size_t next_digit = 0;
  int placeholder = 0;
  size_t next_fraction = 0;
  bool after_point = false;
  char quote = 0;
  bool signed_yet = sign.empty();
  // The sign waits for the first digit or the decimal separator, so literals in front stay in
  // front: -5 under "$0" gives "$-5".
  auto put_sign = [&] {
    if (!signed_yet) out += sign;
    signed_yet = true;
  };
  auto put_whole_digit = [&](size_t count) {
    for (size_t k = 0; k < count && next_digit < whole.size(); ++k) {
      put_sign();
      out += whole[next_digit++];
      // Groups are counted from the right by the digits still to come: 1234567 gets a separator
      // after the 1, with six left, and after the 4, with three left.
      const size_t left = whole.size() - next_digit;
      if (p.Thousands && left > 0 && left % 3 == 0) out += formats.ThousandSeparator;
    }
  };
  for (size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        out += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if ((c == 'E' || c == 'e') && i + 1 < section.size() && (section[i + 1] == '+' || section[i + 1] == '-')) {
      out += c;
      // The prepared text already holds the sign and the padding, so the picture's own sign and
      // zeros are skipped below.
      out += exponent_text;
      ++i;
      while (i + 1 < section.size() && section[i + 1] == '0') ++i;
    } else if (c == '.' && !after_point) {
      // Writes whole digits that no placeholder took, so ".00" still shows the 12 of 12.5.
      put_whole_digit(whole.size());
      after_point = true;
      // A fraction trimmed to nothing takes its separator along: 3 under "0.##" prints "3".
      if (!fraction.empty()) {
        put_sign();
        out += formats.DecimalSeparator;
      }
    } else if (c == ',' && !after_point) {
    } else if (c == '0' || c == '#') {
      if (after_point) {
        if (next_fraction < fraction.size()) {
          put_sign();
          out += fraction[next_fraction++];
        }
      } else {
        // Placeholders without a digit print nothing; the first one also takes the digits that
        // have no placeholder of their own.
        const int count = missing >= 0 ? (placeholder >= missing ? 1 : 0) : (placeholder == 0 ? 1 - missing : 1);
        put_whole_digit(static_cast<size_t>(count));
        ++placeholder;
      }
    } else {
      out += c;
    }
  }
  // A section without placeholders gets the number at its end: "abc" with 5 gives "abc5". A zero
  // has no whole digits, so a section of plain words prints just the words.
  if (!after_point) put_whole_digit(whole.size());
  if (!signed_yet) out.insert(0, sign);
  return out;
}

std::string FormatSection(std::string_view section, double magnitude, std::string_view sign = {}) {
  const TPicture p = Analyse(section);
  const TDecimalDigits digits = ShortestDigits(magnitude);
  std::string whole, fraction, exponent_text;
  if (!p.Scientific) {
    FixedDigits(digits, p.Decimals, whole, fraction);
    return Render(section, p, whole, fraction, exponent_text, sign);
  }
  // Scientific: as many whole digits as the picture has (at least one).
  const int whole_places = std::max(1, p.Whole);
  int exponent = 0;
  if (!digits.Digits.empty()) {
    const int magnitude_exponent = digits.Exponent + static_cast<int>(digits.Digits.size());  // value < 10^this
    // 12345 under "0.00E+00" has magnitude exponent 5 and one whole place, so the exponent is 4
    // and the digits are scaled to 1.23.
    exponent = magnitude_exponent - whole_places;
    TDecimalDigits scaled = digits;
    scaled.Exponent -= exponent;
    FixedDigits(scaled, p.Decimals, whole, fraction);
    if (static_cast<int>(whole.size()) > whole_places) {  // rounding carried into a new digit
      ++exponent;
      // 9.996 under "0.00E+00" first rounds to 10.00; scaled down once more it gives 1.00 with
      // exponent 1.
      scaled.Exponent -= 1;
      FixedDigits(scaled, p.Decimals, whole, fraction);
    }
  } else {
    FixedDigits(digits, p.Decimals, whole, fraction);
  }
  // Scientific is set only when some E or e is followed by a sign, so the search ends on a valid
  // position.
  size_t e = section.find_first_of("Ee");
  while (e != std::string_view::npos && !(e + 1 < section.size() && (section[e + 1] == '+' || section[e + 1] == '-')))
    e = section.find_first_of("Ee", e + 1);
  size_t min_digits = 0;
  // The zeros are a minimum width: exponent 4 under "E+00" becomes "04", while a longer exponent
  // is written in full.
  for (size_t i = e + 2; i < section.size() && section[i] == '0'; ++i) ++min_digits;
  std::string exp_digits = std::to_string(std::abs(exponent));
  if (exp_digits.size() < min_digits) exp_digits.insert(0, min_digits - exp_digits.size(), '0');
  exponent_text = (exponent < 0 ? "-" : (section[e + 1] == '+' ? "+" : "")) + exp_digits;
  return Render(section, p, whole, fraction, exponent_text, sign);
}

// Tested on the digits that would be printed: 0.004 vanishes under "0.00", 0.006 does not. A
// scientific picture scales the value first, so only zero itself counts.
bool RoundsToZero(std::string_view section, double magnitude) {
  const TPicture p = Analyse(section);
  if (p.Scientific) return magnitude == 0;
  std::string whole, fraction;
  FixedDigits(ShortestDigits(magnitude), p.Decimals, whole, fraction);
  return whole.empty() && fraction.find_first_not_of('0') == std::string::npos;
}

}  // namespace

std::string FormatFloat(std::string_view format, double value) {
  if (format.empty() || !std::isfinite(value)) return FloatToText(value);
  const std::vector<std::string_view> sections = Sections(format);
  const std::string_view positive = sections[0];
  const double magnitude = std::fabs(value);
  // The test uses the section that would print the value, since sections may differ in decimals.
  // It also comes before any sign is added, so -0.004 under "0.00" prints "0.00" without a minus.
  if (RoundsToZero(value < 0 && sections.size() > 1 && !sections[1].empty() ? sections[1] : positive, magnitude)) {
    const std::string_view zero = sections.size() > 2 && !sections[2].empty() ? sections[2] : positive;
    return FormatSection(zero, 0.0);
  }
  if (value >= 0) return FormatSection(positive, magnitude);
  // A negative section brings its own marking and gets no sign: -5 under "0;(0)" prints "(5)".
  if (sections.size() > 1 && !sections[1].empty()) return FormatSection(sections[1], magnitude);
  return FormatSection(positive, magnitude, "-");
}

}  // namespace tavrix
