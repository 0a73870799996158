// Checks the Turkish letter order against an independent implementation: the C library's
// tr_TR collation, compiled by localedef into a temporary folder and applied by python3.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/collation.h"
#include "engine/os/win1254.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// Sorts UTF-8 words with the C library's Turkish collation; false when the tools are missing.
bool SortWithCLibrary(const std::vector<std::string>& words, std::vector<std::string>& sorted) {
  testing::TempFolder folder;
  const std::string locales = folder.File("locales");
  std::filesystem::create_directories(locales);
  if (testing::RunProgram({"localedef", "-i", "tr_TR", "-f", "UTF-8", locales + "/tr_TR.UTF-8"}).exitCode != 0)
    return false;
  {
    std::ofstream in(folder.File("words.txt"));
    for (const auto& w : words) in << w << '\n';
  }
  const std::string script =
      "import locale,sys\n"
      "locale.setlocale(locale.LC_COLLATE, 'tr_TR.UTF-8')\n"
      "w = open(sys.argv[1], encoding='utf-8').read().split()\n"
      "open(sys.argv[2], 'w', encoding='utf-8').write('\\n'.join(sorted(w, key=locale.strxfrm)))\n";
  testing::RunOptions options;
  options.environment = {"LOCPATH=" + locales};
  if (testing::RunProgram({"python3", "-c", script, folder.File("words.txt"), folder.File("sorted.txt")}, options)
          .exitCode != 0)
    return false;
  sorted.clear();
  std::ifstream out(folder.File("sorted.txt"));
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
