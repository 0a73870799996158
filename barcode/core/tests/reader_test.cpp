// Pictures from barcode-render read back by two readers written elsewhere: zbarimg
// (zbar) and zxing-cpp (through python3). Each must decode the text the control stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace morvanix {
namespace {

using tavrix::testing::RunProgram;
using tavrix::testing::TempFolder;

// One row of the table: what is typed, what is stored, and what either reader should report for
// the picture. The readers name formats differently, so each has its own expectation.
struct ReaderCase {
  const char* kind;
  const char* typed;
  const char* stored;                  // what the control keeps and barcode-render prints
  std::vector<std::string> zbar;       // zbarimg lines, "TYPE:data"
  const char* zxingFormat;
  const char* zxingText;               // add-on digits after a blank
  bool zbarMayMiss = false;            // zbar reads no number-system-1 UPC-E
};

// GoogleTest finds this overload by its name and uses it to show the parameter, in place of a dump
// of the struct's bytes.
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.kind << " '" << c.typed << "'"; }

// Sorting makes the comparison independent of the order in which zbarimg reports a symbol and its
// add-on. The expected lines must be sorted too, as both callers do.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

const std::string kRenderer = std::string(TAVRIX_BIN_DIR) + "/barcode-render";
// The renderer paints through the Qt control: a build without Qt has none.
bool RendererBuilt() { return std::filesystem::exists(kRenderer); }
// The script is run with one or more pictures and is expected to print a line for each: path,
// format and text, separated by tabs.
const std::string kZxingScript = std::string(TAVRIX_SOURCE_DIR) + "/barcode/core/tests/zxing_read.py";

class ReaderTest : public ::testing::TestWithParam<ReaderCase> {
 protected:
  // GoogleTest builds a new fixture for each table row, so the fixed file name symbol.png cannot
  // collide between rows.
  TempFolder dir_;
};

// Renders the typed text, checks that the renderer prints the stored form, then has both readers
// decode the picture. A failed rendering ends the test, because without a picture the readers'
// results would mean nothing.
TEST_P(ReaderTest, BothReadersDecodeTheStoredText) {
  if (!RendererBuilt()) GTEST_SKIP() << "barcode-render is part of the Qt build";
  const ReaderCase& c = GetParam();
  const std::string png = dir_.Path() + "/symbol.png";

  const auto rendered = RunProgram({kRenderer, c.kind, c.typed, png});
  ASSERT_EQ(rendered.exitCode, 0) << c.kind << " " << c.typed;
  EXPECT_EQ(rendered.output, std::string(c.stored) + "\n");

  // The -S switches turn on the add-on and UPC symbologies, which the expected lines name as
  // EAN-2, EAN-5, UPC-A and UPC-E.
  const auto zbar = RunProgram({"zbarimg", "-q", "--nodbus", "-Sean2.enable", "-Sean5.enable", "-Supca.enable",
                                "-Supce.enable", png});
  std::vector<std::string> expected = c.zbar;
  std::sort(expected.begin(), expected.end());
  // Here an empty output passes and the exit code is ignored, but a line that is read must still
  // be one of the expected ones, so a misreading fails.
  if (c.zbarMayMiss) {
    for (const std::string& line : Lines(zbar.output)) {
      EXPECT_TRUE(std::find(expected.begin(), expected.end(), line) != expected.end()) << line;
    }
  } else {
    EXPECT_EQ(zbar.exitCode, 0) << "zbarimg found nothing";
    EXPECT_EQ(Lines(zbar.output), expected);
  }

  const auto zxing = RunProgram({"/usr/bin/python3", kZxingScript, png});
  ASSERT_EQ(zxing.exitCode, 0) << "zxing_read.py failed";
  EXPECT_EQ(zxing.output, png + "\t" + c.zxingFormat + "\t" + c.zxingText + "\n");
}

// The rows differ mainly in how the typed text becomes the stored one. A missing check digit is
// added: 1061414100041 sums to 55 and gets a 5. A wrong one is replaced: 9771210107009 ends in 1
// once stored. For ISBN, ISSN and ISMN the stored text keeps its hyphens, while the readers see
// the EAN-13 with prefix 978, 977 or 979 and a check digit to match: 4, 5 or 3 for the same typed
// number.
INSTANTIATE_TEST_SUITE_P(
    EanUpc, ReaderTest,
    ::testing::Values(
        ReaderCase{"bcEan13", "977121010700", "9771210107001", {"EAN-13:9771210107001"}, "EAN13", "9771210107001"},
        ReaderCase{"EAN 13", "9771210107009 12", "9771210107001 12", {"EAN-13:9771210107001", "EAN-2:12"},
                   "EAN13", "9771210107001 12"},
        ReaderCase{"bcEan13", "4006381333931 90210", "4006381333931 90210",
                   {"EAN-13:4006381333931", "EAN-5:90210"}, "EAN13", "4006381333931 90210"},
        ReaderCase{"bcEan8", "1234567", "12345670", {"EAN-8:12345670"}, "EAN8", "12345670"},
        ReaderCase{"bcEan8", "96385074 05", "96385074 05", {"EAN-8:96385074", "EAN-2:05"}, "EAN8", "96385074 05"},
        ReaderCase{"bcUPCA", "03600029145", "036000291452", {"UPC-A:036000291452"}, "UPCA", "036000291452"},
        ReaderCase{"bcUPCA", "012345678905 51234", "012345678905 51234",
                   {"UPC-A:012345678905", "EAN-5:51234"}, "UPCA", "012345678905 51234"},
        ReaderCase{"bcUPCE0", "123456", "01234565", {"UPC-E:01234565"}, "UPCE", "01234565"},
        ReaderCase{"bcUPCE0", "06543217 12", "06543217 12", {"UPC-E:06543217", "EAN-2:12"}, "UPCE",
                   "06543217 12"},
        ReaderCase{"bcUPCE1", "123456", "11234562", {"UPC-E:11234562"}, "UPCE", "11234562", true},
        ReaderCase{"UPC-E1", "16543290 12345", "16543294 12345", {"UPC-E:16543294", "EAN-5:12345"}, "UPCE",
                   "16543294 12345", true},
        ReaderCase{"bcISBN", "80-7226-102", "80-7226-102-9", {"EAN-13:9788072261024"}, "EAN13", "9788072261024"},
        ReaderCase{"bcISBN", "0-306-40615-2 51299", "0-306-40615-2 51299",
                   {"EAN-13:9780306406157", "EAN-5:51299"}, "EAN13", "9780306406157 51299"},
        ReaderCase{"bcISSN", "80-7226-102", "80-7226-102-9", {"EAN-13:9778072261025"}, "EAN13", "9778072261025"},
        ReaderCase{"bcISMN", "80-7226-102", "80-7226-102-9", {"EAN-13:9798072261023"}, "EAN13", "9798072261023"},
        ReaderCase{"bcJAN13", "491234567890", "4912345678904", {"EAN-13:4912345678904"}, "EAN13", "4912345678904"},
        ReaderCase{"bcJAN8", "49123456", "49123456", {"EAN-8:49123456"}, "EAN8", "49123456"},
        ReaderCase{"bcITF", "1061414100041", "10614141000415", {"I2/5:10614141000415"}, "ITF", "10614141000415"},
        ReaderCase{"bcUPCShipping", "1234567890123", "12345678901231", {"I2/5:12345678901231"}, "ITF",
                   "12345678901231"},
        ReaderCase{"bcOPC", "123456789", "1234567897", {"I2/5:1234567897"}, "ITF", "1234567897"}));

// One symbol per row of every parity table (EAN-13 first digit, UPC-E check digit in
// both number systems, 2-digit add-on value mod 4, 5-digit add-on checksum), rendered
// together and read in one zxing-cpp run.
TEST(ParityTablesTest, EveryRowReadsBack) {
  if (!RendererBuilt()) GTEST_SKIP() << "barcode-render is part of the Qt build";
  // The texts carry correct check digits, so the stored form equals the typed one and a single
  // field serves for both.
  struct Symbol {
    std::string kind;
    std::string text;  // already complete: stored as typed
    std::vector<std::string> zbar;  // empty: zbar does not read it
    std::string zxingFormat;
    std::string zxingText;
  };
  std::vector<Symbol> symbols;
  // The first digits run from 1 to 9, each choosing its own row of set A and B patterns for the
  // left half.
  for (const char* ean : {"1123456789011", "2123456789010", "3123456789019", "4123456789018", "5123456789017",
                          "6123456789016", "7123456789015", "8123456789014", "9123456789013"}) {
    symbols.push_back({"bcEan13", ean, {std::string("EAN-13:") + ean}, "EAN13", ean});
  }
  // The last digits run from 0 to 9 in order, so each check digit, and with it each parity row,
  // occurs once.
  for (const char* upcE : {"01158380", "01712711", "01395952", "01237573", "02029474", "02267045", "01316766",
                           "01079197", "01187298", "01000009"}) {
    symbols.push_back({"bcUPCE0", upcE, {std::string("UPC-E:") + upcE}, "UPCE", upcE});
  }
  // The same six middle digits as above under number system 1. Its digit adds 3 to the weighted
  // sum, so the check digit drops by 3 modulo 10: 01237573 becomes 11237570. Together they again
  // cover all ten check digits.
  for (const char* upcE : {"11237570", "12029471", "12267042", "11316763", "11079194", "11187295", "11000006",
                           "11158387", "11712718", "11395959"}) {
    symbols.push_back({"bcUPCE1", upcE, {}, "UPCE", upcE});
  }
  // 00 to 03 give the four remainders modulo 4. In the five-digit ones only the first digit
  // counts, with weight 3, and the last digit of the product selects the row: 0, 3, 6, 9, 2, 5, 8,
  // 1, 4, 7, so all ten occur.
  for (const char* addOn : {"00", "01", "02", "03", "00000", "10000", "20000", "30000", "40000", "50000", "60000",
                            "70000", "80000", "90000"}) {
    const std::string text = std::string("4006381333931 ") + addOn;
    const std::string addOnLine = (std::string(addOn).size() == 2 ? "EAN-2:" : "EAN-5:") + std::string(addOn);
    symbols.push_back({"bcEan13", text, {"EAN-13:4006381333931", addOnLine}, "EAN13", text});
  }

  TempFolder dir;
  std::vector<std::string> zxingCommand = {"/usr/bin/python3", kZxingScript};
  std::string zxingExpected;
  // Each picture gets its own name, and its path and expected line are appended in the same pass.
  // The script has to report the pictures in argument order for the final comparison to hold.
  for (size_t i = 0; i < symbols.size(); ++i) {
    const Symbol& symbol = symbols[i];
    const std::string png = dir.Path() + "/symbol" + std::to_string(i) + ".png";
    const auto rendered = RunProgram({kRenderer, symbol.kind, symbol.text, png});
    ASSERT_EQ(rendered.exitCode, 0) << symbol.kind << " " << symbol.text;
    EXPECT_EQ(rendered.output, symbol.text + "\n");
    // The number-system-1 symbols have an empty list, so only zxing-cpp checks them.
    if (!symbol.zbar.empty()) {
      const auto zbar = RunProgram({"zbarimg", "-q", "--nodbus", "-Sean2.enable", "-Sean5.enable", "-Supce.enable", png});
      std::vector<std::string> expected = symbol.zbar;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Lines(zbar.output), expected) << symbol.kind << " " << symbol.text;
    }
    zxingCommand.push_back(png);
    zxingExpected += png + "\t" + symbol.zxingFormat + "\t" + symbol.zxingText + "\n";
  }
  const auto zxing = RunProgram(zxingCommand);
  ASSERT_EQ(zxing.exitCode, 0) << "zxing_read.py failed";
  EXPECT_EQ(zxing.output, zxingExpected);
}

// Exit code 1 stands for a code that fails validation and 2 for an unknown kind. Kind numbers end
// at 32, so 33 is the first one out of range. All three runs name the same file, so one check at
// the end covers them.
TEST(BarcodeRenderTest, RefusesAnInvalidCodeWithoutWritingAFile) {
  if (!RendererBuilt()) GTEST_SKIP() << "barcode-render is part of the Qt build";
  TempFolder dir;
  const std::string png = dir.Path() + "/bad.png";
  EXPECT_EQ(RunProgram({kRenderer, "bcEan13", "97712101A7001", png}).exitCode, 1);
  EXPECT_EQ(RunProgram({kRenderer, "bcNoSuchKind", "1", png}).exitCode, 2);
  EXPECT_EQ(RunProgram({kRenderer, "33", "1", png}).exitCode, 2);
  EXPECT_FALSE(std::filesystem::exists(png));
}

TEST(BarcodeRenderTest, HelpListsTheKindsAndDashDashEndsTheOptions) {
  if (!RendererBuilt()) GTEST_SKIP() << "barcode-render is part of the Qt build";
  const auto help = RunProgram({kRenderer, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* line : {"   0  bcEan8            \"EAN 8\"\n", "   7  bcCode128         \"Code 128\"\n",
                           "  32  bcPDF417          \"PDF417\"\n"}) {
    // The whole line is searched for, with its padding and line break, so number, name and caption
    // must stay together.
    EXPECT_NE(help.output.find(line), std::string::npos) << line << help.output;
  }
  TempFolder dir;
  const std::string png = dir.Path() + "/dash.png";
  // A text that looks like an option, after "--"; the kind by its number.
  const auto rendered = RunProgram({kRenderer, "--", "7", "--cols", png});
  ASSERT_EQ(rendered.exitCode, 0);
  EXPECT_EQ(rendered.output, "--cols\n");
  const auto zbar = RunProgram({"zbarimg", "-q", png});
  EXPECT_EQ(zbar.output, "CODE-128:--cols\n");
  // Without "--" it is an option and the run stops with a hint.
  tavrix::testing::RunOptions capture;
  // The hint goes to stderr, so this run asks for that stream to be captured as well.
  capture.errors = tavrix::testing::ErrorOutput::Capture;
  const auto refused = RunProgram({kRenderer, "7", "--x", png}, capture);
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.errors.find("\"--\""), std::string::npos) << refused.errors;
}

}  // namespace
}  // namespace morvanix
