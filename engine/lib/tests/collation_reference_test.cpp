// Checks the Turkish letter order against an independent implementation: the C library's
// tr_TR collation, compiled by localedef into a temporary folder and applied by python3.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/lib/collation.h"
#include "engine/lib/win1254.h"

namespace tavrix {
namespace {

// Sorts UTF-8 words with the C library's Turkish collation; false when the tools are missing.
bool SortWithCLibrary(const std::vector<std::string>& words, std::vector<std::string>& sorted) {
  namespace fs = std::filesystem;
  // Per process: other builds may run this test at the same time.
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("tavrix_tr_collation_" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{dir};
  const fs::path locales = dir / "locales";
  if (!fs::exists(locales / "tr_TR.UTF-8")) {
    fs::create_directories(locales);
    const std::string make = "localedef -i tr_TR -f UTF-8 '" + (locales / "tr_TR.UTF-8").string() +
                             "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return false;
  }
  {
    std::ofstream in(dir / "words.txt");
    for (const auto& w : words) in << w << '\n';
  }
  const std::string sort =
      "LOCPATH='" + locales.string() + "' python3 -c \"import locale,sys\n"
      "locale.setlocale(locale.LC_COLLATE, 'tr_TR.UTF-8')\n"
      "w = open(sys.argv[1], encoding='utf-8').read().split()\n"
      "open(sys.argv[2], 'w', encoding='utf-8').write('\\n'.join(sorted(w, key=locale.strxfrm)))\n\" '" +
      (dir / "words.txt").string() + "' '" + (dir / "sorted.txt").string() + "'";
  if (std::system(sort.c_str()) != 0) return false;
  sorted.clear();
  std::ifstream out(dir / "sorted.txt");
  for (std::string w; out >> w;) sorted.push_back(w);
  return sorted.size() == words.size();
}

TEST(CollationReferenceTest, LetterOrderAgreesWithTheCLibrary) {
  static const char* const kLetters[] = {
      "a", "b", "c", "ç", "d", "e", "f", "g", "ğ", "h", "ı", "i", "j", "k", "l", "m", "n",
      "o", "ö", "p", "r", "s", "ş", "t", "u", "ü", "v", "y", "z", "â", "î", "û",
      "A", "B", "C", "Ç", "D", "E", "F", "G", "Ğ", "H", "I", "İ", "J", "K", "L", "M", "N",
      "O", "Ö", "P", "R", "S", "Ş", "T", "U", "Ü", "V", "Y", "Z"};
  std::mt19937 rng(5);
  std::vector<std::string> words = {"cam",   "Ceyhan", "çam", "Çorum", "hasan", "ılık", "Irmak",
                                    "incir", "İzmir",  "us",  "Ünye",  "üs"};
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    const int len = 1 + static_cast<int>(rng() % 6);
    for (int j = 0; j < len; ++j) w += kLetters[rng() % std::size(kLetters)];
    words.push_back(w);
  }
  std::vector<std::string> sorted;
  ASSERT_TRUE(SortWithCLibrary(words, sorted)) << "localedef and python3 are needed";
  // The C library orders accents and case its own way; the letters must agree.
  for (size_t i = 1; i < sorted.size(); ++i) {
    ASSERT_LE(CompareLocaleStrings(kTurkishLocaleId, Utf8ToWin1254(sorted[i - 1]),
                                   Utf8ToWin1254(sorted[i]), true),
              0)
        << sorted[i - 1] << " / " << sorted[i];
  }
}

}  // namespace
}  // namespace tavrix
