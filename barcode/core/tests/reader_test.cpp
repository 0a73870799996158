// Pictures from barcode-render read back by two readers written elsewhere: zbarimg
// (zbar) and zxing-cpp (through python3). Each must decode the text the control stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/core/tests/process_helpers.h"

namespace morvanix {
namespace {

using testing::RunProcess;
using testing::TempDir;

struct ReaderCase {
  const char* kind;
  const char* typed;
  const char* stored;                  // what the control keeps and barcode-render prints
  std::vector<std::string> zbar;       // zbarimg lines, "TYPE:data"
  const char* zxingFormat;
  const char* zxingText;               // add-on digits after a blank
  bool zbarMayMiss = false;            // zbar reads no number-system-1 UPC-E
};

void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.kind << " '" << c.typed << "'"; }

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
const std::string kZxingScript = std::string(TAVRIX_SOURCE_DIR) + "/barcode/core/tests/zxing_read.py";

class ReaderTest : public ::testing::TestWithParam<ReaderCase> {
 protected:
  TempDir dir_;
};

TEST_P(ReaderTest, BothReadersDecodeTheStoredText) {
  const ReaderCase& c = GetParam();
  const std::string png = dir_.path() + "/symbol.png";

  const auto rendered = RunProcess({kRenderer, c.kind, c.typed, png});
  ASSERT_EQ(rendered.exitCode, 0) << c.kind << " " << c.typed;
  EXPECT_EQ(rendered.output, std::string(c.stored) + "\n");

  const auto zbar = RunProcess({"zbarimg", "-q", "--nodbus", "-Sean2.enable", "-Sean5.enable", "-Supca.enable",
                                "-Supce.enable", png});
  std::vector<std::string> expected = c.zbar;
  std::sort(expected.begin(), expected.end());
  if (c.zbarMayMiss) {
    for (const std::string& line : Lines(zbar.output)) {
      EXPECT_TRUE(std::find(expected.begin(), expected.end(), line) != expected.end()) << line;
    }
  } else {
    EXPECT_EQ(zbar.exitCode, 0) << "zbarimg found nothing";
    EXPECT_EQ(Lines(zbar.output), expected);
  }

  const auto zxing = RunProcess({"/usr/bin/python3", kZxingScript, png});
  ASSERT_EQ(zxing.exitCode, 0) << "zxing_read.py failed";
  EXPECT_EQ(zxing.output, png + "\t" + c.zxingFormat + "\t" + c.zxingText + "\n");
}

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
        ReaderCase{"UPC-E1", "06543290 12345", "16543294 12345", {"UPC-E:16543294", "EAN-5:12345"}, "UPCE",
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

TEST(BarcodeRenderTest, RefusesAnInvalidCodeWithoutWritingAFile) {
  TempDir dir;
  const std::string png = dir.path() + "/bad.png";
  EXPECT_EQ(RunProcess({kRenderer, "bcEan13", "97712101A7001", png}).exitCode, 1);
  EXPECT_EQ(RunProcess({kRenderer, "bcNoSuchKind", "1", png}).exitCode, 2);
  EXPECT_FALSE(std::filesystem::exists(png));
}

}  // namespace
}  // namespace morvanix
