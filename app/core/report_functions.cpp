/*
 * Lists the functions offered to report templates and carries out calls to them by name. A call
 * passes through CallReportFunction, which checks the argument count, converts each argument to
 * the wanted type and hands over to the routine that does the work. The one piece of changeable
 * state is the resource name provider, which has to be installed before RIDNAME can give captions.
 */
#include "app/core/report_functions.h"

#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "app/core/amount_words.h"
#include "app/core/rounding.h"
#include "app/core/shared_routines.h"
#include "app/core/transaction_kinds.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/number_text.h"
#include "engine/lib/text_utils.h"

namespace pirlev {
namespace {

// Held inside a function so that it exists at first use, whatever the order of static
// initialisation.
std::function<std::string(int32_t)>& ResourceNames() {
  static std::function<std::string(int32_t)> provider;
  return provider;
}

double NumberArg(const TReportValue& v) {
  if (const int64_t* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (const double* d = std::get_if<double>(&v)) return *d;
  throw std::invalid_argument("a number is wanted");
}

// Cuts towards zero, so 2.9 gives 2 and -2.9 gives -2. The range test is written as a negated
// "inside" test so that NaN, which fails both comparisons, is refused too; converting such a value
// to int32_t would be undefined.
int32_t IntegerArg(const TReportValue& v) {
  const double d = std::trunc(NumberArg(v));
  if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) {
    throw std::invalid_argument("an integer is wanted");
  }
  return static_cast<int32_t>(d);
}

std::string TextArg(const TReportValue& v) {
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  if (const int64_t* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  return tavrix::FloatToText(std::get<double>(v));
}

// Words that fail give an empty text.
template <typename F>
std::string Words(F build) {
  try {
    return build();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// This list only describes the functions. CallReportFunction picks its branch by its own name
// tests, so a function added here needs a branch there as well, or calling it ends in the "unknown
// report function" exception.
const std::vector<TReportFunctionRec>& ReportFunctions() {
  static const std::vector<TReportFunctionRec> table = {
      {"YAZIYLA", "TSayitoYaziFunction", "function YAZIYLA(tutar:double;paraStr,kurusStr:string): string;"},
      {"CURRTOENG", "TSayitoYaziEngFunction", "function CURRTOENG(tutar:double;paraStr,kurusStr:string): string;"},
      {"YAZIYLAKISA", "TSayitoYaziKisaFunction", "function YAZIYLAKISA(tutar:double): string;"},
      {"YAZIYLAUZUN", "TSayitoYaziUzunFunction", "function YAZIYLAUZUN(tutar:double): string;"},
      {"ISLEMTURU", "TGetIslemTuruFunction", "function ISLEMTURU(islemkodu:integer): string;"},
      {"CARITURU", "TGetCariTuruFunction", "function CARITURU(islemkodu:integer): string;"},
      {"BUTCETURU", "TGetButceTuruFunction", "function BUTCETURU(islemkodu:integer): string;"},
      {"ODEMETURU", "TGetOdemeTuruFunction", "function ODEMETURU(islemkodu:integer): string;"},
      {"RIDNAME", "TGetResourceNameFunction", "function RIDNAME(id:integer): string;"},
      {"ROUNDTO", "TRoundTo", "function ROUNDTO(const AValue: Double; const ADigit: Integer): double;"},
      {"ISINTEGER", "TIsInteger", "function ISINTEGER(s:string): integer;"},
      {"ISFLOAT", "TIsFloat", "function ISFLOAT(s:string): double;"},
  };
  return table;
}

TReportValue CallReportFunction(const std::string& name, const std::vector<TReportValue>& a) {
  const std::string n = tavrix::TrimBlanks(name);
  auto wants = [&a, &n](size_t count) {
    if (a.size() != count) throw std::invalid_argument(n + ": wrong number of arguments");
  };
  auto is = [&n](const char* candidate) { return tavrix::SameTextAscii(n, candidate); };
  if (is("YAZIYLA") || is("CURRTOENG")) {
    wants(3);
    // Arguments are converted before Words is entered. A text given as the amount therefore throws
    // to the caller, and only a failure while building the words turns into an empty text.
    const double amount = NumberArg(a[0]);
    const std::string para = TextArg(a[1]), kurus = TextArg(a[2]);
    if (is("YAZIYLA")) return Words([&] { return TutarYaziyla(para, kurus, amount); });
    return Words([&] { return TutarToWordsEn(para, kurus, amount); });
  }
  if (is("YAZIYLAKISA") || is("YAZIYLAUZUN")) {
    wants(1);
    const double amount = NumberArg(a[0]);
    const bool kisa = is("YAZIYLAKISA");
    return Words([&] { return TutarYaziylaAyar(kisa, amount); });
  }
  if (is("ISLEMTURU")) {
    wants(1);
    return GetIslemTurName(IntegerArg(a[0]), [](int kind) { return IslemTuru(kind).BuyukAdi; });
  }
  if (is("CARITURU")) {
    wants(1);
    return GetCariTuruName(IntegerArg(a[0]));
  }
  if (is("BUTCETURU")) {
    wants(1);
    return GetButceTuruName(IntegerArg(a[0]));
  }
  if (is("ODEMETURU")) {
    wants(1);
    return GetOdemeTuruName(IntegerArg(a[0]));
  }
  if (is("RIDNAME")) {
    wants(1);
    return GetResourceName(IntegerArg(a[0]));
  }
  if (is("ROUNDTO")) {
    wants(2);
    // Templates pass the value first and the digit second, the reverse of RoundAwayFromZero:
    // ROUNDTO(2.345, -2) gives 2.35.
    return RoundAwayFromZero(IntegerArg(a[1]), NumberArg(a[0]));
  }
  if (is("ISINTEGER")) {
    wants(1);
    // Widened because int64_t is the integer type TReportValue holds.
    return int64_t{ReportIsInteger(TextArg(a[0]))};
  }
  if (is("ISFLOAT")) {
    wants(1);
    return ReportIsFloat(TextArg(a[0]));
  }
  throw std::invalid_argument("unknown report function: " + n);
}

// Replaces the earlier provider. Passing an empty function removes it, and GetResourceName then
// answers empty texts.
void SetResourceNameProvider(std::function<std::string(int32_t)> provider) { ResourceNames() = std::move(provider); }

std::string GetResourceName(int32_t id) {
  try {
    return ResourceNames() ? ResourceNames()(id) : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

// Reads into 64 bits first so that a number too large for 32 bits is noticed instead of cut:
// "3000000000" gives 0. A result of 0 can also stand for the text "0", so templates can't tell the
// two apart.
int32_t ReportIsInteger(const std::string& text) {
  int64_t value = 0;
  if (!tavrix::TextToInt64(text, value)) return 0;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(value);
}

double ReportIsFloat(const std::string& text) {
  double value = 0;
  if (!tavrix::TextToFloat(tavrix::TrimBlanks(text), tavrix::GetDecimalSeparator(), value)) return 0;
  // Infinity and NaN count as no number, so report arithmetic never receives them from here.
  return std::isfinite(value) ? value : 0;
}

}  // namespace pirlev
