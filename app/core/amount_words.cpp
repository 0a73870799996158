/*
 * Spells amounts in words by cutting the whole number into five groups of three digits and joining
 * the words of each group with its group name. One set of functions serves Turkish and English,
 * steered by a language table that also carries the few differences in grammar. Amounts with
 * sub-units are first rounded to two decimals and split into digit strings, and the two parts are
 * then worded separately. The words are put together in UTF-8 and converted to Windows-1254 on the
 * way out. The unit names come from the caller or from a provider installed beforehand.
 */
#include "app/core/amount_words.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "engine/lib/decimal_digits.h"
#include "app/core/rounding.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

// Whole numbers from here on have no words.
constexpr uint64_t kTooBig = 1000000000000000ULL;

// Units and Tens are indexed by the digit itself, with an empty text for 0, so a zero adds
// nothing. Groups runs from the highest group down, matching the left-to-right order in
// WholeWords.
struct TLanguage {
  const char* Units[10];
  const char* Tens[10];
  const char* Groups[5];  // trillions .. thousands, units
  const char* TooBig;
  const char* Zero;
  bool English;
};

// English "Forty": the tens word is spelt as English spells it.
const TLanguage kEnglish = {
    {"", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"},
    {"", "Ten", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"},
    {"Trillion", "Billion", "Million", "Thousand", ""},
    "Number is too high to print",
    "Zero ",
    true};

const TLanguage kTurkish = {
    {"", "Bir", "İki", "Üç", "Dört", "Beş", "Altı", "Yedi", "Sekiz", "Dokuz"},
    {"", "On", "Yirmi", "Otuz", "Kırk", "Elli", "Altmış", "Yetmiş", "Seksen", "Doksan"},
    {"Trilyon", "Milyar", "Milyon", "Bin", ""},
    "Sayı Yazıya Çevirmek İçin Çok Büyük",
    "Sıfır ",
    false};

// Only English needs these: Turkish forms 11 to 19 regularly, as in "OnBir". Index 0 stands for
// 11.
const char* const kTeens[] = {"Eleven",  "Twelve",  "Thirteen", "Fourteen", "Fifteen",
                              "Sixteen", "Seventeen", "Eighteen", "Nineteen"};

// A missing or non-digit character counts as 0. Positions are counted from the left, so a group
// has to be padded: "005" is five, but "5" would be read as five hundred.
int DigitAt(std::string_view digits, size_t i) {
  if (i >= digits.size() || digits[i] < '0' || digits[i] > '9') return 0;
  return digits[i] - '0';
}

// UTF-8 words of one group.
std::string GroupWords(const TLanguage& lang, std::string_view digits) {
  const int h = DigitAt(digits, 0), t = DigitAt(digits, 1), u = DigitAt(digits, 2);
  std::string words;
  // Turkish says "Yüz" for 100 without a leading "Bir", while English keeps "OneHundred". So "115"
  // becomes "YüzOnBeş" and "OneHundredFifteen".
  if (h != 0) words += std::string(lang.English || h != 1 ? lang.Units[h] : "") + (lang.English ? "Hundred" : "Yüz");
  if (lang.English && t == 1 && u != 0) return words + kTeens[u - 1];
  words += lang.Tens[t];
  words += lang.Units[u];
  return words;
}

std::string WholeWords(const TLanguage& lang, uint64_t value) {
  if (value == 0) return {};
  // This has to come before the padding: a value at the limit has 16 digits, and 15 minus 16 would
  // wrap round to a huge unsigned count.
  if (value >= kTooBig) return lang.TooBig;
  std::string digits = std::to_string(value);
  digits.insert(0, 15 - digits.size(), '0');
  std::string words;
  for (int g = 0; g < 5; ++g) {
    const std::string_view group(digits.data() + 3 * g, 3);
    if (group == "000") continue;
    // 1234 splits into "001" and "234" and gives "BinİkiYüzOtuzDört". The exception holds for the
    // thousands group only, so a million remains "BirMilyon".
    words += (!lang.English && g == 3 && group == "001") ? std::string() : GroupWords(lang, group);
    words += lang.Groups[g];
  }
  return words;
}

std::string WholeWords(const TLanguage& lang, double value) {
  // Written as a negated comparison so that a value that is not a number also ends here. Fractions
  // are cut off below, so 0.5 gives an empty text too.
  if (!(value > 0)) return {};
  // Tested before the cast, because converting a double too large for the integer type is
  // undefined.
  if (value >= static_cast<double>(kTooBig)) return tavrix::Utf8ToWin1254(lang.TooBig);
  return tavrix::Utf8ToWin1254(WholeWords(lang, static_cast<uint64_t>(value)));
}

// In Turkish, 12.5 with "TL" and "Kr" splits into 12 and 50 and gives "Onİki TL Elli Kr". Rounding
// comes before the split, so 0.999 becomes 1.00 and is worded as one whole unit without sub-units.
std::string AmountWords(const TLanguage& lang, std::string para, std::string kurus, double amount) {
  if (!std::isfinite(amount)) throw std::invalid_argument("amount is not a number");
  std::string whole_digits, cents_digits;
  tavrix::FixedDigits(tavrix::ShortestDigits(RoundAwayFromZero(-2, amount)), 2, whole_digits, cents_digits);
  // Twenty or more digits are past the too-big limit anyway.
  const uint64_t whole = whole_digits.size() > 19 ? kTooBig : (whole_digits.empty() ? 0 : std::stoull(whole_digits));
  const uint64_t cents = std::stoull(cents_digits);
  if (lang.English) {
    if (para.empty()) para = "TL";
    if (kurus.empty()) kurus = "Kr";
  }
  auto words = [&lang](uint64_t v) { return tavrix::Utf8ToWin1254(WholeWords(lang, v)); };
  if (whole == 0 && cents == 0) return tavrix::Utf8ToWin1254(lang.Zero) + para;
  if (whole == 0) return words(cents) + " " + kurus;
  std::string text = words(whole) + " " + para + " ";
  if (cents != 0) text += (lang.English ? " and " : "") + words(cents) + " " + kurus;
  return text;
}

// The provider lives in a function-local static, which is built on first use, so it can be
// installed at any time during start-up.
std::function<TParaAdlari()>& ParaAdlariProvider() {
  static std::function<TParaAdlari()> provider;
  return provider;
}

}  // namespace

std::string NumberToWordsTr(double value) { return WholeWords(kTurkish, value); }
std::string NumberToWordsEn(double value) { return WholeWords(kEnglish, value); }

std::string HundredsToWordsTr(std::string_view digits) {
  return tavrix::Utf8ToWin1254(GroupWords(kTurkish, digits));
}
std::string HundredsToWordsEn(std::string_view digits) { return GroupWords(kEnglish, digits); }

std::string TutarYaziyla(const std::string& para, const std::string& kurus, double amount) {
  return AmountWords(kTurkish, para, kurus, amount);
}

std::string TutarToWordsEn(const std::string& para, const std::string& kurus, double amount) {
  return AmountWords(kEnglish, para, kurus, amount);
}

void SetParaAdlariProvider(std::function<TParaAdlari()> provider) { ParaAdlariProvider() = std::move(provider); }

// The provider is asked on each call, so changed unit names take effect with the next amount.
std::string TutarYaziylaAyar(bool kisa, double amount) {
  const TParaAdlari names = ParaAdlariProvider() ? ParaAdlariProvider()() : TParaAdlari{};
  return kisa ? TutarYaziyla(names.Kisa, names.KisaKurus, amount) : TutarYaziyla(names.Uzun, names.UzunKurus, amount);
}

}  // namespace pirlev
