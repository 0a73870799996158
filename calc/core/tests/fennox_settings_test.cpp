/*
 * Checks that settings survive the ini file, that missing or damaged values leave the defaults,
 * that window sizes are clamped to the screen, and that the tape is saved as text. The file tests
 * use the SettingsFiles fixture, whose helpers turn a bare name into a path in a temporary folder
 * and read or write whole files there. Written files are compared as raw text, so key order and
 * line endings count as well as values.
 */
#include "calc/core/fennox_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/lib/ini_file.h"
#include "calc/core/tape_file.h"
#include "test_support/temp_folder.h"

namespace fennox {
namespace {

namespace fs = std::filesystem;

class SettingsFiles : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  void Write(const char* name, const std::string& text) const { tavrix::testing::WriteWholeFile(Path(name), text); }
  std::string Read(const char* name) const { return tavrix::testing::ReadWholeFile(Path(name)); }
  // Must stay declared ahead of dir_, which is initialised from it: members are built in the order
  // of their declaration.
  tavrix::testing::TempFolder folder_;
  fs::path dir_{folder_.Path()};
};

TEST_F(SettingsFiles, MissingIniKeepsDefaults) {
  TFennoxSettings s;
  s.SetDefaults(kDesignClientWidth, kDesignClientHeight);
  EXPECT_FALSE(s.ReadIni(Path(kIniFileName)));
  EXPECT_EQ(s.Decimals, 2);
  EXPECT_EQ(s.SeritBoyu, 80);
  EXPECT_EQ(s.SeritGoster, 1);
  EXPECT_EQ(s.Renk, 1);
  EXPECT_EQ(s.En, 294);
  EXPECT_EQ(s.Boy, 325);
}

TEST_F(SettingsFiles, ReadsKeysAndKeepsDefaultsOfDamagedOnes) {
  // DECIMALS under [Other] is ignored, and section and key names match in either case. SERITBOYU
  // is no number and EN is too large for 32 bits, so both keep their defaults. BOY=-12 is a proper
  // number and is read as it stands; holding it in range is left to Clamp().
  Write(kIniFileName,
        "[Other]\r\nDECIMALS=5\r\n[ayar]\r\ndecimals = 7\r\nSERITBOYU=abc\r\nSERITGOSTER=0\r\n"
        "RENK=4\r\nEN=99999999999\r\nBOY=-12\r\n");
  TFennoxSettings s;
  EXPECT_TRUE(s.ReadIni(Path(kIniFileName)));
  EXPECT_EQ(s.Decimals, 7);
  EXPECT_EQ(s.SeritBoyu, 80);
  EXPECT_EQ(s.SeritGoster, 0);
  EXPECT_EQ(s.Renk, 4);
  EXPECT_EQ(s.En, 294);
  EXPECT_EQ(s.Boy, -12);
}

TEST_F(SettingsFiles, ByteOrderMarkIsRead) {
  Write(kIniFileName, "\xEF\xBB\xBF[AYAR]\r\nDECIMALS=4\r\nRENK=3\r\n");
  TFennoxSettings s;
  EXPECT_TRUE(s.ReadIni(Path(kIniFileName)));
  EXPECT_EQ(s.Decimals, 4);
  EXPECT_EQ(s.Renk, 3);
  // Written back without the mark, other lines kept.
  ASSERT_TRUE(s.WriteIni(Path(kIniFileName)));
  // The section line with its CR LF is exactly eight bytes, so a mark of three bytes left in front
  // would push its end out of this slice.
  EXPECT_EQ(Read(kIniFileName).substr(0, 8), "[AYAR]\r\n");
}

TEST(FennoxSettings, ClampKeepsWindowOnScreenAndTapeInWindow) {
  struct Case {
    int en, boy, seritboyu;
    int want_en, want_boy, want_seritboyu;
  };
  // The screen is 1920 by 1040. En is held to 200..1920, Boy to 250..1040, and SeritBoyu to 30 up
  // to the Boy already clamped: in the last row 1000 comes down to 260, the window's own height,
  // not to 1040.
  const Case cases[] = {
      {294, 325, 80, 294, 325, 80},             // the defaults stand
      {100000, 100000, 100000, 1920, 1040, 1040},
      {-5, 0, -50, 200, 250, 30},
      {32767, 400, 140, 1920, 400, 140},
      {300, 260, 1000, 300, 260, 260},
  };
  for (const Case& c : cases) {
    TFennoxSettings s;
    s.En = c.en;
    s.Boy = c.boy;
    s.SeritBoyu = c.seritboyu;
    s.Clamp(1920, 1040);
    EXPECT_EQ(s.En, c.want_en) << c.en;
    EXPECT_EQ(s.Boy, c.want_boy) << c.boy;
    EXPECT_EQ(s.SeritBoyu, c.want_seritboyu) << c.seritboyu;
  }
  // A screen smaller than the minimum window still gets the minimum.
  TFennoxSettings tiny;
  tiny.Clamp(100, 100);
  EXPECT_EQ(tiny.En, 200);
  EXPECT_EQ(tiny.Boy, 250);
}

TEST_F(SettingsFiles, WritesSectionAyar) {
  TFennoxSettings s;
  s.Decimals = 0;
  s.SeritBoyu = 120;
  s.SeritGoster = 0;
  s.Renk = 3;
  s.En = 400;
  s.Boy = 500;
  ASSERT_TRUE(s.WriteIni(Path(kIniFileName)));
  EXPECT_EQ(Read(kIniFileName),
            "[AYAR]\r\nDECIMALS=0\r\nSERITBOYU=120\r\nSERITGOSTER=0\r\nRENK=3\r\nEN=400\r\n"
            "BOY=500\r\n");
  TFennoxSettings back;
  back.ReadIni(Path(kIniFileName));
  EXPECT_EQ(back.SeritBoyu, 120);
  EXPECT_EQ(back.Boy, 500);
}

TEST_F(SettingsFiles, RewriteKeepsOtherLines) {
  Write(kIniFileName, "; notes\n[AYAR]\nRENK=2\nEXTRA=1\n\n[Other]\nA=b\n");
  TFennoxSettings s;
  ASSERT_TRUE(s.WriteIni(Path(kIniFileName)));
  // RENK is replaced where it stands, the missing keys go to the end of their section ahead of the
  // blank line, and bare LF endings become CR LF.
  EXPECT_EQ(Read(kIniFileName),
            "; notes\r\n[AYAR]\r\nRENK=1\r\nEXTRA=1\r\nDECIMALS=2\r\nSERITBOYU=80\r\n"
            "SERITGOSTER=1\r\nEN=294\r\nBOY=325\r\n\r\n[Other]\r\nA=b\r\n");
  tavrix::TIniFile ini(Path(kIniFileName));
  EXPECT_EQ(ini.ReadString("other", "a", ""), "b");
}

TEST_F(SettingsFiles, UnwritableIniAnswersFalse) {
  // Root is not held back by folder permissions, so for root the failure has to come from a folder
  // that does not exist.
  if (::geteuid() == 0) {
    EXPECT_FALSE(TFennoxSettings().WriteIni(Path("missing/Fennox.ini")));
    return;
  }
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(TFennoxSettings().WriteIni(Path(kIniFileName)));
}

TEST(FennoxSettings, DisplayColours) {
  EXPECT_EQ(DisplayColourOfRenk(1), 0xFFFF00u);
  EXPECT_EQ(DisplayColourOfRenk(2), 0xFFFFFFu);
  EXPECT_EQ(DisplayColourOfRenk(3), 0xF0CAA6u);
  EXPECT_EQ(DisplayColourOfRenk(4), 0u);
  // The way back is checked for 1 to 3 only; a colour outside the table answers 0.
  for (int renk = 1; renk <= 3; ++renk) EXPECT_EQ(RenkOfDisplayColour(DisplayColourOfRenk(renk)), renk);
  EXPECT_EQ(RenkOfDisplayColour(0x123456), 0);
}

TEST_F(SettingsFiles, TapeFileHoldsLinesWithCrLf) {
  // The old file has 45 bytes and the new one 36, so a save that did not cut the file would leave
  // old text at the end.
  Write(kTapeFileName, "old content that is longer than the new one\r\n");
  SaveTapeFile(Path(kTapeFileName), {"     200 +", "      10 %", "__________"});
  EXPECT_EQ(Read(kTapeFileName), "     200 +\r\n      10 %\r\n__________\r\n");
  EXPECT_THROW(SaveTapeFile(Path("missing/Serit.txt"), {"1"}), std::runtime_error);
}

}  // namespace
}  // namespace fennox
