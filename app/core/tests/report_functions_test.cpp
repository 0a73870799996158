/*
 * Calls the report functions by name, as a report would, and checks the results they hand back as
 * variant values. The registry test fixes their order, names and some signatures. The call test
 * covers amounts in words, type names, rounding and text-to-number conversion. Some results depend
 * on providers or format settings installed outside the call, so the test sets these up and clears
 * them again.
 */
#include "app/core/report_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "app/core/amount_words.h"
#include "app/core/locale_formats.h"
#include "engine/lib/format_settings.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

// std::get throws if the function answered with a number, so this also checks that the result is
// text.
std::string U(const TReportValue& value) { return tavrix::Win1254ToUtf8(std::get<std::string>(value)); }

TEST(ReportFunctions, Registry) {
  const auto& table = ReportFunctions();
  ASSERT_EQ(table.size(), 12u);
  const char* names[] = {"YAZIYLA",  "CURRTOENG", "YAZIYLAKISA", "YAZIYLAUZUN", "ISLEMTURU", "CARITURU",
                         "BUTCETURU", "ODEMETURU", "RIDNAME",    "ROUNDTO",     "ISINTEGER", "ISFLOAT"};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(table[i].Name, names[i]);
  EXPECT_EQ(table[0].ClassName, "TSayitoYaziFunction");
  EXPECT_EQ(table[9].Signature, "function ROUNDTO(const AValue: Double; const ADigit: Integer): double;");
  EXPECT_EQ(table[11].Signature, "function ISFLOAT(s:string): double;");
}

TEST(ReportFunctions, Calls) {
  EXPECT_EQ(U(CallReportFunction("YAZIYLA", {1234.5, std::string("TL"), std::string("Kr")})),
            "BinİkiYüzOtuzDört TL Elli Kr");
  // The lower-case name finds the same function, so lookup ignores case.
  EXPECT_EQ(U(CallReportFunction("yaziyla", {int64_t{12}, std::string(), std::string()})), "Onİki  ");
  // A zero whole part is left out: 0.5 gives only the fifty hundredths.
  EXPECT_EQ(U(CallReportFunction("CURRTOENG", {0.5, std::string(), std::string()})), "Fifty Kr");
  EXPECT_EQ(U(CallReportFunction("YAZIYLA", {std::nan(""), std::string("TL"), std::string("Kr")})), "");

  // YAZIYLAKISA takes the first two names and YAZIYLAUZUN the last two, so all four differ here.
  SetParaAdlariProvider([] { return TParaAdlari{"TL", "Kr", "Lira", "Kurus"}; });
  EXPECT_EQ(U(CallReportFunction("YAZIYLAKISA", {1.01})), "Bir TL Bir Kr");
  EXPECT_EQ(U(CallReportFunction("YAZIYLAUZUN", {1.01})), "Bir Lira Bir Kurus");
  // The provider is shared state outside the test; clearing it keeps these names out of later
  // calls.
  SetParaAdlariProvider(nullptr);

  EXPECT_EQ(U(CallReportFunction("ISLEMTURU", {int64_t{9}})), "TAKSİTLİ SATIŞ");
  EXPECT_EQ(U(CallReportFunction("ISLEMTURU", {int64_t{80}})), "GELİR");
  EXPECT_EQ(U(CallReportFunction("ISLEMTURU", {int64_t{18}})), "");
  EXPECT_EQ(U(CallReportFunction("CARITURU", {int64_t{1}})), "BORC İŞLEMİ");
  EXPECT_EQ(U(CallReportFunction("BUTCETURU", {int64_t{2}})), "Bütçe GİDER (-)");
  EXPECT_EQ(U(CallReportFunction("ODEMETURU", {int64_t{3}})), "HAVALE");

  SetResourceNameProvider([](int32_t id) -> std::string {
    if (id == 3) return "Ahmet";
    // A provider that throws must not break the report: id 4 below gives an empty name, as does
    // having no provider.
    throw std::runtime_error("no scheduler");
  });
  EXPECT_EQ(U(CallReportFunction("RIDNAME", {int64_t{3}})), "Ahmet");
  EXPECT_EQ(U(CallReportFunction("RIDNAME", {int64_t{4}})), "");
  SetResourceNameProvider(nullptr);
  EXPECT_EQ(U(CallReportFunction("RIDNAME", {int64_t{3}})), "");

  // The digit is a power of ten, so -2 keeps two decimals. With digit 0 the half goes to the even
  // number, and 2.5 gives 2.
  EXPECT_EQ(std::get<double>(CallReportFunction("ROUNDTO", {2.345, int64_t{-2}})), 2.35);
  EXPECT_EQ(std::get<double>(CallReportFunction("ROUNDTO", {-1.005, int64_t{-2}})), -1.01);
  EXPECT_EQ(std::get<double>(CallReportFunction("ROUNDTO", {2.5, int64_t{0}})), 2);

  // The answer is the parsed number itself, with 0 for text that is no integer. Spaces around it
  // are accepted, but 3000000000 is past the 32-bit range and gives 0.
  EXPECT_EQ(std::get<int64_t>(CallReportFunction("ISINTEGER", {std::string("12a")})), 0);
  EXPECT_EQ(std::get<int64_t>(CallReportFunction("ISINTEGER", {std::string(" -42 ")})), -42);
  EXPECT_EQ(std::get<int64_t>(CallReportFunction("ISINTEGER", {std::string("3000000000")})), 0);
  {
    tavrix::TFormatSettingsScope turkish(LocaleFormatsFor(0, 0));
    // The decimal separator comes from the format settings in force: 3.5 is refused here but read
    // under the English settings below.
    EXPECT_EQ(std::get<double>(CallReportFunction("ISFLOAT", {std::string("3,5")})), 3.5);
    EXPECT_EQ(std::get<double>(CallReportFunction("ISFLOAT", {std::string("3.5")})), 0);
  }
  {
    tavrix::TFormatSettingsScope english(LocaleFormatsFor(1, 0));
    EXPECT_EQ(std::get<double>(CallReportFunction("ISFLOAT", {std::string("3.5")})), 3.5);
    EXPECT_EQ(std::get<double>(CallReportFunction("ISFLOAT", {std::string("abc")})), 0);
  }

  // An unknown name, a wrong argument count and a wrong argument type all end in the same
  // exception.
  EXPECT_THROW(CallReportFunction("NOSUCH", {}), std::invalid_argument);
  EXPECT_THROW(CallReportFunction("YAZIYLA", {1.0}), std::invalid_argument);
  EXPECT_THROW(CallReportFunction("ROUNDTO", {std::string("x"), int64_t{2}}), std::invalid_argument);
}

}  // namespace
}  // namespace pirlev
