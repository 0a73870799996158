// Runs the real fennox-keys program and reads what it prints.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace {

struct KeysRun {
  int status = -1;
  std::string out;
};

// Runs fennox-keys with `args` as its argv and `env` added to the environment; stderr joins stdout.
KeysRun FennoxKeys(const std::vector<std::string>& args, const std::vector<std::string>& env = {"LC_ALL=C"}) {
  std::vector<std::string> argv = {TAVRIX_BIN_DIR "/fennox-keys"};
  argv.insert(argv.end(), args.begin(), args.end());
  tavrix::testing::RunOptions options;
  options.environment = env;
  options.errors = tavrix::testing::ErrorOutput::Merge;
  tavrix::testing::ProgramResult result = tavrix::testing::RunProgram(argv, options);
  return {result.exitCode, std::move(result.output)};
}

TEST(FennoxKeys, PrintsDisplayThenTapeAtFirstStartSettings) {
  KeysRun r = FennoxKeys({"200+10%="});
  ASSERT_EQ(r.status, 0) << r.out;
  // 34 characters: the tape's width in the window as first opened.
  EXPECT_EQ(r.out,
            "                          220.00  \n"
            "                             200 +\n"
            "                              10 %\n"
            "                           20.00 =\n"
            "                          220.00 *\n"
            "__________________________________\n");
}

TEST(FennoxKeys, NamedKeysAndOptions) {
  KeysRun r = FennoxKeys({"--width", "12", "--decimals", "0", "--memory", "9 Sqrt MS C 2+ MR ="});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "         5  \n"
            "____________\n"
            "         2 +\n"
            "         3 =\n"
            "         5 *\n"
            "____________\n"
            "M 3\n");
}

TEST(FennoxKeys, PasteSeparatorAndItemCount) {
  KeysRun r = FennoxKeys({"--width", "12", "--separator", ",", "--item-count", "--paste", "1,5+x2=", ""});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "      3,50  \n"
            "       1,5 +\n"
            "         2 =\n"
            "002\n"
            "      3,50 *\n"
            "____________\n");
}

// A pasted minus is the number's sign; after an error the new calculation starts below a
// separator; a corrected operator keeps the item count.
TEST(FennoxKeys, PastedSignErrorRecoveryAndCorrectedCount) {
  KeysRun r = FennoxKeys(
      {"--width", "12", "--separator", ",", "--item-count", "--paste", "-3,00", "*2= 1/0= 5+3+-4="});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "      4,00  \n"
            "     -3,00 *\n"
            "         2 =\n"
            "002\n"
            "     -6,00 *\n"
            "____________\n"
            "         1 /\n"
            "____________\n"
            "         5 +\n"
            "         3 -\n"
            "         4 =\n"
            "003\n"
            "      4,00 *\n"
            "____________\n");
}

TEST(FennoxKeys, ErrorStateShows) {
  KeysRun r = FennoxKeys({"--width", "12", "1/0="});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, 13), "   ******   \n");
}

// Compiles tr_TR.UTF-8 into `dir` with localedef; false when the tool or its sources are missing.
bool MakeTurkishLocale(const std::string& dir) {
  return tavrix::testing::RunProgram({"localedef", "-i", "tr_TR", "-f", "UTF-8", dir + "/tr_TR.UTF-8"}).exitCode == 0;
}

TEST(FennoxKeys, DecimalSeparatorFollowsTheLocale) {
  tavrix::testing::TempFolder locales;
  if (!MakeTurkishLocale(locales.Path())) GTEST_SKIP() << "localedef cannot build tr_TR.UTF-8";
  // "," is the Turkish separator; "." enters it as well; results read back with it.
  KeysRun r = FennoxKeys({"--width", "12", "1,5+1.25= *2="}, {"LOCPATH=" + locales.Path(), "LC_ALL=tr_TR.UTF-8"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "      5,50  \n"
            "       1,5 +\n"
            "      1,25 =\n"
            "      2,75 *\n"
            "____________\n"
            "      2,75 *\n"
            "         2 =\n"
            "      5,50 *\n"
            "____________\n");
}

TEST(FennoxKeys, BadKeysAndUsage) {
  EXPECT_EQ(FennoxKeys({"2 Foo"}).status, 2);
  EXPECT_EQ(FennoxKeys({}).status, 2);
  EXPECT_EQ(FennoxKeys({"--decimals", "x", "1"}).status, 2);
  KeysRun help = FennoxKeys({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: fennox-keys"), std::string::npos);
}

}  // namespace
