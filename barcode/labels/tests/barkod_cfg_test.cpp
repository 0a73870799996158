/*
 * Tests the settings record through its file and through its raw bytes. Written files are read
 * back both by the C++ loader and by a separate python reader, so an error shared by encoder and
 * decoder would still show. The refusal tests start from valid encoded bytes, spoil the size or
 * one field, and check that the caller's record keeps its values. File tests work in a temporary
 * folder of their own.
 */
#include "barcode/labels/barkod_cfg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "engine/lib/little_endian.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace morvanix {
namespace {

using tavrix::testing::ReadWholeFile;
using tavrix::testing::RunProgram;
using tavrix::testing::TempFolder;
using tavrix::testing::WriteWholeFile;

// The fields as the independent python reader sees them.
std::map<std::string, std::string> ReadWithPython(const std::string& path) {
  // The reader's output is taken as name=value lines. They are split at the first '=', so a value
  // may hold another one, and lines without '=' are skipped. A failed run is reported with its
  // output, and the test goes on with the fields it got.
  const auto result = RunProgram(
      {"python3", std::string(TAVRIX_SOURCE_DIR) + "/barcode/labels/tests/barkod_cfg_reader.py", path});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  std::map<std::string, std::string> fields;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

TEST(BarkodCfg, DefaultsAsAnotherReaderSeesThem) {
  TempFolder dir;
  TBarkodCfg cfg;
  cfg.Count = 7;  // not the default: the test must see a changed value too
  SetBarkodCfgDefaults(cfg);
  ASSERT_TRUE(WriteBarkodCfg(dir.File("Barkod.cfg"), cfg));
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("Barkod.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 288);
  const std::map<std::string, std::string> expected = {
      {"UlkeKodu", "869"},  {"UreticiKodu", "0143"}, {"UrunKodu", "01497"},   {"Width", "40.0"},
      {"Height", "20.0"},   {"Count", "36"},         {"Reserved36", "0"},      {"Left", "10.0"},
      {"Top", "10.0"},      {"Right", "10.0"},       {"Bottom", "10.0"},       {"HorGap", "10.0"},
      {"VerGap", "10.0"},   {"InnerHor", "2.0"},     {"InnerVer", "1.0"},      {"Security", "0"},
      {"HeaderVisible", "0"}, {"HeaderText", ""},    {"HeaderAlign", "0"},     {"FooterVisible", "0"},
      {"FooterText", ""},   {"FooterAlign", "0"},    {"ShowLabels", "1"},      {"StartStopLines", "1"},
      {"Kind", "1"},        {"BarCode", "8690143014975"}, {"Landscape", "0"}};
  // The whole maps are compared, so a field that is missing or added fails as well as a wrong
  // value.
  EXPECT_EQ(ReadWithPython(dir.File("Barkod.cfg")), expected);
}

TEST(BarkodCfg, EveryFieldRoundTripsAndLongTextsAreCut) {
  TempFolder dir;
  TBarkodCfg cfg;
  cfg.UlkeKodu = "86";
  cfg.UreticiKodu = "12345";
  cfg.UrunKodu = "7";
  cfg.Width = 63.5;
  cfg.Height = 38.1;
  cfg.Count = 65;
  cfg.Left = 7.2;
  cfg.Top = 15.1;
  cfg.Right = 0;
  cfg.Bottom = 1.5;
  cfg.HorGap = 2.794;
  cfg.VerGap = 0.25;
  // The highest inner space the decoder takes; 20.5 is refused further down.
  cfg.InnerHor = 20;
  cfg.InnerVer = 0;
  cfg.Security = true;
  cfg.HeaderVisible = true;
  // 61 characters, of which the first 50 are kept, so the "b" at the end must vanish.
  cfg.HeaderText = std::string(60, 'a') + "b";
  cfg.HeaderAlign = 2;
  cfg.FooterVisible = true;
  // The record holds the Windows-1254 bytes unchanged, while the python reader's answer is
  // compared with UTF-8 text.
  cfg.FooterText = "\xDC\xDE\xD0 fiyat";  // "ÜŞĞ fiyat" in Windows-1254
  cfg.FooterAlign = 1;
  cfg.ShowLabels = false;
  cfg.StartStopLines = false;
  // The highest kind accepted; 33 is among the damaged cases.
  cfg.Kind = 32;
  cfg.BarCode = std::string(55, '7');
  cfg.Landscape = true;
  ASSERT_TRUE(WriteBarkodCfg(dir.File("Barkod.cfg"), cfg));
  TBarkodCfg back;
  ASSERT_EQ(LoadBarkodCfg(dir.File("Barkod.cfg"), back), TCfgLoad::Ok);
  // Apart from the two texts cut to 50, the loaded record must equal the saved one in each field.
  TBarkodCfg expected = cfg;
  expected.HeaderText = std::string(50, 'a');
  expected.BarCode = std::string(50, '7');
  EXPECT_EQ(back, expected);
  const auto python = ReadWithPython(dir.File("Barkod.cfg"));
  EXPECT_EQ(python.at("HeaderText"), std::string(50, 'a'));
  EXPECT_EQ(python.at("FooterText"), "ÜŞĞ fiyat");
  EXPECT_EQ(python.at("HorGap"), "2.794");
  EXPECT_EQ(python.at("Landscape"), "1");
  // An older file holds 0 there (portrait); any word but 1 reads as portrait.
  std::string bytes = EncodeBarkodCfg(cfg);
  for (const uint8_t word : {0, 2, 0xFF}) {
    // Changes the lowest byte of the little-endian word; the other three are 0 because the encoded
    // value was 1. `back` still has Landscape set from the load above, so the first pass also
    // shows that decoding clears it.
    bytes[280] = static_cast<char>(word);
    ASSERT_EQ(DecodeBarkodCfg(bytes, back), TCfgLoad::Ok);
    EXPECT_FALSE(back.Landscape) << int{word};
  }
}

TEST(BarkodCfg, OtherSizesAndMissingFilesAreRefused) {
  TempFolder dir;
  TBarkodCfg cfg;
  cfg.Count = 5;
  const std::string bytes = EncodeBarkodCfg(TBarkodCfg{});
  EXPECT_EQ(LoadBarkodCfg(dir.File("none.cfg"), cfg), TCfgLoad::Missing);
  // One byte short here and one byte over below, so 288 is tested from both sides.
  WriteWholeFile(dir.File("short.cfg"), bytes.substr(0, 287));
  EXPECT_EQ(LoadBarkodCfg(dir.File("short.cfg"), cfg), TCfgLoad::WrongSize);
  WriteWholeFile(dir.File("long.cfg"), bytes + "x");
  EXPECT_EQ(LoadBarkodCfg(dir.File("long.cfg"), cfg), TCfgLoad::WrongSize);
  ::mkdir(dir.File("folder.cfg").c_str(), 0755);
  // Which error a folder gives is left open; it just must not load.
  EXPECT_NE(LoadBarkodCfg(dir.File("folder.cfg"), cfg), TCfgLoad::Ok);
  // 5 is not the default of 36, so a reset to defaults would show here too.
  EXPECT_EQ(cfg.Count, 5);  // untouched
}

TEST(BarkodCfg, DamagedFieldsAreRefused) {
  struct Case {
    const char* what;
    size_t offset;
    std::string bytes;
  };
  auto dbl = [](double v) {
    std::string s(8, '\0');
    tavrix::StoreLEDouble(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
  };
  auto i32 = [](int32_t v) {
    std::string s(4, '\0');
    tavrix::StoreLE32(reinterpret_cast<uint8_t*>(s.data()), static_cast<uint32_t>(v));
    return s;
  };
  // Each case spoils one field of a valid record. The lengths sit past their areas: 0x04 against 3
  // characters for the country code, 0x33 (51) against 50 for the barcode.
  const Case cases[] = {
      {"country length", 0, "\x04"},
      {"barcode length", 228, "\x33"},
      {"header length", 106, "\xFF"},
      {"security flag", 104, "\x02"},
      {"labels flag", 220, "\x07"},
      {"header alignment", 160, i32(3)},
      {"footer alignment", 216, i32(-1)},
      {"kind", 224, i32(33)},
      {"count", 32, i32(-5)},
      {"width NaN", 16, dbl(std::numeric_limits<double>::quiet_NaN())},
      {"left infinite", 40, dbl(std::numeric_limits<double>::infinity())},
      {"height negative", 24, dbl(-1)},
      {"inner space too big", 88, dbl(20.5)},
  };
  for (const Case& c : cases) {
    std::string bytes = EncodeBarkodCfg(TBarkodCfg{});
    // Replaces as many bytes as it puts in, so the record stays at 288 and the answer cannot be
    // WrongSize.
    bytes.replace(c.offset, c.bytes.size(), c.bytes);
    TBarkodCfg cfg;
    cfg.Count = 99;
    EXPECT_EQ(DecodeBarkodCfg(bytes, cfg), TCfgLoad::Damaged) << c.what;
    EXPECT_EQ(cfg.Count, 99) << c.what;
  }
}

TEST(BarkodCfg, FailedWriteAnswersFalseAndLeavesNoTemporary) {
  TempFolder dir;
  EXPECT_FALSE(WriteBarkodCfg(dir.File("no/such/folder/Barkod.cfg"), TBarkodCfg{}));
  ::mkdir(dir.File("taken").c_str(), 0755);
  ::mkdir(dir.File("taken/Barkod.cfg").c_str(), 0755);  // a folder where the file belongs
  // A file inside keeps the folder from being removed as an empty one, so the final rename has no
  // way to succeed.
  WriteWholeFile(dir.File("taken/Barkod.cfg/x"), "x");
  EXPECT_FALSE(WriteBarkodCfg(dir.File("taken/Barkod.cfg"), TBarkodCfg{}));
  // The temporary is looked for under the target's name plus ".tmp"; an empty read counts as none
  // left.
  EXPECT_EQ(ReadWholeFile(dir.File("taken/Barkod.cfg.tmp")), "");
}

}  // namespace
}  // namespace morvanix
