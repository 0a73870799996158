// Amounts in words for invoices, receipts and instalment notes, in Turkish and English. Words
// inside a number are joined without blanks ("BinİkiYüzOtuzDört", "OneThousandTwoHundred").
// Texts are Windows-1254 bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pirlev {

// Words of a whole number: empty for 0 or less, the too-big text from 10^15 on. In Turkish a
// thousands group of one is "Bin" alone.
std::string NumberToWordsTr(double value);
std::string NumberToWordsEn(double value);
// Words of one group of three digit characters ("005", "115").
std::string HundredsToWordsTr(std::string_view digits);
std::string HundredsToWordsEn(std::string_view digits);

// The amount rounded to two decimals (halves away from zero) in words with the currency and
// sub-unit names; the sign is not shown. Both parts zero: "Sıfır " and the currency name.
// Throws std::invalid_argument for a value that is not finite.
std::string TutarYaziyla(const std::string& para, const std::string& kurus, double amount);
// The English form, "and" before the sub-units; empty names become "TL" and "Kr".
std::string TutarToWordsEn(const std::string& para, const std::string& kurus, double amount);

// The company's unit names (the AYAR row of the open period).
struct TParaAdlari {
  std::string Kisa;        // PARASTR
  std::string KisaKurus;   // KURUSSTR
  std::string Uzun;        // PARALONGSTR
  std::string UzunKurus;   // KURUSLONGSTR
};
// Installed by the data module; without one the names are empty.
void SetParaAdlariProvider(std::function<TParaAdlari()> provider);
// TutarYaziyla with the company's short or long unit names.
std::string TutarYaziylaAyar(bool kisa, double amount);

}  // namespace pirlev
