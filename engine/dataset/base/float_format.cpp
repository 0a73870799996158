#include "engine/dataset/base/float_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/lib/format_settings.h"
#include "engine/lib/number_text.h"

namespace tavrix {
namespace {

std::vector<std::string> SplitSections(std::string_view format) {
  std::vector<std::string> sections(1);
  char quote = 0;
  for (char c : format) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      sections.back() += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      sections.back() += c;
    } else if (c == ';') {
      sections.emplace_back();
    } else {
      sections.back() += c;
    }
  }
  return sections;
}

struct Section {
  std::string prefix;
  std::string suffix;
  int int_zeros = 0;
  int int_places = 0;
  int dec_zeros = 0;
  int dec_places = 0;
  bool point = false;
  bool thousands = false;
  bool scientific = false;
  char exp_letter = 'E';
  char exp_sign = '+';
  int exp_zeros = 0;
  bool any_digit = false;
};

Section ParseSection(std::string_view text) {
  Section s;
  bool after_digits = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& literal = s.any_digit ? s.suffix : s.prefix;
    if (c == '\'' || c == '"') {
      const size_t end = text.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? text.size() : end;
      literal.append(text.substr(i + 1, stop - i - 1));
      i = stop;
      continue;
    }
    if ((c == '0' || c == '#') && !after_digits) {
      s.any_digit = true;
      if (s.point) {
        ++s.dec_places;
        if (c == '0') s.dec_zeros = s.dec_places;
      } else {
        ++s.int_places;
        if (c == '0') ++s.int_zeros;
      }
      continue;
    }
    if (c == '.' && !after_digits && !s.point && (s.any_digit || (i + 1 < text.size() && (text[i + 1] == '0' || text[i + 1] == '#')))) {
      s.point = true;
      s.any_digit = true;
      continue;
    }
    if (c == ',' && !after_digits && !s.point) {
      s.thousands = true;
      continue;
    }
    if ((c == 'E' || c == 'e') && s.any_digit && !after_digits && i + 1 < text.size() &&
        (text[i + 1] == '+' || text[i + 1] == '-')) {
      s.scientific = true;
      s.exp_letter = c;
      s.exp_sign = text[i + 1];
      i += 2;
      while (i < text.size() && text[i] == '0') {
        ++s.exp_zeros;
        ++i;
      }
      --i;
      after_digits = true;
      continue;
    }
    if (s.any_digit) after_digits = true;
    literal += c;
  }
  return s;
}

std::string GroupThousands(const std::string& digits, char separator) {
  std::string grouped;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    grouped += digits[i];
    const size_t left = n - i - 1;
    if (left > 0 && left % 3 == 0) grouped += separator;
  }
  return grouped;
}

// The digits of `value` (not negative) rounded to `decimals`: integer part and fraction. The
// value is taken at 15 significant digits and rounded half away from zero, so 2.5 shows as 3
// and 1.005 as 1.01 with two decimals.
void FixedDigits(double value, int decimals, std::string& integer, std::string& fraction) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.14e", value);
  std::string digits;
  const char* p = buffer;
  for (; *p != '\0' && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  // The value is 0.<digits> times 10 to the power `point`.
  int point = *p == 'e' ? std::atoi(p + 1) + 1 : 1;
  const int keep = point + decimals;
  if (value == 0 || keep < 0) {
    digits = "0";
    point = 1;
  } else if (keep < static_cast<int>(digits.size())) {
    const bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
      if (i >= 0) {
        ++digits[static_cast<size_t>(i)];
      } else {
        digits.insert(digits.begin(), '1');
        ++point;
      }
    }
    if (digits.empty()) {
      digits = "0";
      point = 1;
    }
  }
  const auto size = static_cast<int>(digits.size());
  if (point <= 0) {
    integer = "0";
    fraction = std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (point >= size) {
    integer = digits + std::string(static_cast<size_t>(point - size), '0');
    fraction.clear();
  } else {
    integer = digits.substr(0, static_cast<size_t>(point));
    fraction = digits.substr(static_cast<size_t>(point));
  }
  fraction.resize(static_cast<size_t>(std::max(decimals, 0)), '0');
}

bool AllZero(const std::string& a, const std::string& b) {
  for (char c : a + b)
    if (c >= '1' && c <= '9') return false;
  return true;
}

// Formats |value| by one section; `zero` tells whether every shown digit is 0.
std::string FormatBySection(const Section& s, double value, bool& zero) {
  const TLocaleFormats formats = GetFormatSettings();
  const int decimals = s.dec_places;
  std::string integer;
  std::string fraction;
  std::string exponent;
  if (s.scientific) {
    const int int_digits = s.int_places > 0 ? s.int_places : 1;
    int exp = 0;
    double mantissa = value;
    if (value != 0) {
      exp = static_cast<int>(std::floor(std::log10(value))) - (int_digits - 1);
      mantissa = value / std::pow(10.0, exp);
      FixedDigits(mantissa, decimals, integer, fraction);
      if (static_cast<int>(integer.size()) > int_digits) {
        ++exp;
        mantissa = value / std::pow(10.0, exp);
      }
    }
    FixedDigits(mantissa, decimals, integer, fraction);
    std::string digits = std::to_string(exp < 0 ? -exp : exp);
    while (static_cast<int>(digits.size()) < s.exp_zeros) digits.insert(digits.begin(), '0');
    exponent += s.exp_letter;
    if (exp < 0)
      exponent += '-';
    else if (s.exp_sign == '+')
      exponent += '+';
    exponent += digits;
  } else {
    FixedDigits(value, decimals, integer, fraction);
  }
  zero = AllZero(integer, fraction);
  while (static_cast<int>(fraction.size()) > s.dec_zeros && !fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (integer == "0" && s.int_zeros == 0) integer.clear();
  while (static_cast<int>(integer.size()) < s.int_zeros) integer.insert(integer.begin(), '0');
  if (s.thousands && !integer.empty()) integer = GroupThousands(integer, formats.ThousandSeparator);
  std::string text = integer;
  if (!fraction.empty()) {
    text += formats.DecimalSeparator;
    text += fraction;
  }
  return text + exponent;
}

}  // namespace

std::string FloatToGeneralText(double value, int precision) {
  if (precision <= 0 || precision > 15) precision = 15;
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.*g", precision, value);
  std::string text(buffer);
  const char decimal = GetDecimalSeparator();
  for (char& c : text)
    if (c == '.') c = decimal;
  // "1e+20" as the engine writes it: "1E20"; "1.5e-07" as "1.5E-7".
  const size_t e = text.find('e');
  if (e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    std::string exp = text.substr(e + 1);
    const bool negative = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    text = mantissa + "E" + (negative ? "-" : "") + exp;
  }
  return text;
}

std::string CurrencyText(double value, int decimals) {
  if (!std::isfinite(value)) return FloatToText(value);
  const TLocaleFormats formats = GetFormatSettings();
  if (decimals < 0) decimals = formats.CurrencyDecimals;
  decimals = std::min(decimals, 18);
  std::string digits_format = "#,##0";
  if (decimals > 0) digits_format += "." + std::string(static_cast<size_t>(decimals), '0');
  const std::string amount = FormatFloat(digits_format, std::fabs(value));
  // '$' stands for the currency string, 'n' for the amount.
  static constexpr const char* kPositive[] = {"$n", "n$", "$ n", "n $"};
  static constexpr const char* kNegative[] = {"($n)", "-$n", "$-n", "$n-",  "(n$)",  "-n$",  "n-$",  "n$-",
                                              "-n $", "-$ n", "n $-", "$ n-", "$ -n", "n- $", "($ n)", "(n $)"};
  const bool negative = value < 0 && amount.find_first_of("123456789") != std::string::npos;
  const int code = negative ? formats.NegCurrFormat : formats.CurrencyFormat;
  const int count = negative ? 16 : 4;
  const char* pattern = (negative ? kNegative : kPositive)[code >= 0 && code < count ? code : 0];
  std::string text;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '$')
      text += formats.CurrencyString;
    else if (*p == 'n')
      text += amount;
    else
      text += *p;
  }
  return text;
}

std::string FormatFloat(std::string_view format, double value) {
  if (format.empty()) return FloatToText(value);
  if (!std::isfinite(value)) return FloatToText(value);
  const std::vector<std::string> sections = SplitSections(format);
  const Section first = ParseSection(sections[0]);
  const Section* chosen = &first;
  Section negative;
  Section zero_section;
  bool own_sign = false;
  bool zero = false;
  (void)FormatBySection(first, std::fabs(value), zero);
  if (zero && sections.size() >= 3 && !sections[2].empty()) {
    zero_section = ParseSection(sections[2]);
    chosen = &zero_section;
  } else if (value < 0 && sections.size() >= 2 && !sections[1].empty()) {
    negative = ParseSection(sections[1]);
    chosen = &negative;
    own_sign = true;
  }
  std::string digits = chosen->any_digit ? FormatBySection(*chosen, std::fabs(value), zero) : std::string();
  std::string text = chosen->prefix + digits + chosen->suffix;
  if (value < 0 && !own_sign && chosen == &first && !zero) text.insert(text.begin(), '-');
  return text;
}

}  // namespace tavrix
