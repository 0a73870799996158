/*
 * Turns doubles into text in two ways: a general form with a limited number of significant digits,
 * and a money form laid out by the locale's currency patterns. The general form takes printf
 * output and rewrites its decimal separator and exponent. The money form has FormatFloat round and
 * group the absolute value, then places the sign and currency string around that.
 */
#include "engine/dataset/base/float_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/lib/format_float.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/number_text.h"

namespace tavrix {

std::string FloatToGeneralText(double value, int precision) {
  // Zero, negative and larger precisions all become 15, which also keeps the text well inside the
  // 64-byte buffer.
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
  // The sign is judged on the rounded amount: -0.004 at two decimals gives zeros only, with no
  // digit from 1 to 9, so it takes the positive pattern.
  const bool negative = value < 0 && amount.find_first_of("123456789") != std::string::npos;
  const int code = negative ? formats.NegCurrFormat : formats.CurrencyFormat;
  const int count = negative ? 16 : 4;
  // A format code outside its table falls back to the first pattern, so the index stays in bounds.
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

}  // namespace tavrix
