/*
 * Writes settings through TSettingsFile, saves them and reads them back, both through a second
 * object and as raw file text. The order is Load, then Write calls in memory, then Save, which
 * returns false and fills an error text when it fails. A line that cannot be parsed is counted in
 * Problems, reads as missing, and is carried into the next save unless its value is written anew.
 * Strings passed in and out are in Windows-1254, while the file itself holds UTF-8.
 */
#include "app/core/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

using tavrix::testing::ReadWholeFile;
using tavrix::testing::TempFolder;
using tavrix::testing::WriteWholeFile;

// The source literals are UTF-8, so text with Turkish letters has to pass through here before it
// can match what the store holds.
std::string W(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

TEST(SettingsFile, TypedValuesRoundTripThroughTheFile) {
  TempFolder temp;
  const std::string path = temp.File("sub/PIRLEVPRO.ini");
  // Puts characters with a meaning in the file format inside one value: a backslash, a line break,
  // a tab, the marks = ; [ ], and a space at both ends.
  const std::string text = W(" baş \\ sonu\r\n\t=;[x] ");
  const std::vector<uint8_t> bytes{0, 1, 0xFE, 0xFF};
  {
    TSettingsFile file(path);
    // Neither the file nor its folder "sub" has been made yet. A missing file still loads as true,
    // and Save creates the folder.
    ASSERT_TRUE(file.Load());
    // Written as a subtraction because 2147483648 does not fit an int, so a plain -2147483648
    // would have a wider type.
    file.WriteInteger("Ayarlar", "Sayi", -2147483647 - 1);
    file.WriteString("Ayarlar", "Metin", text);
    file.WriteBinary("Ayarlar", "Bayt", bytes);
    file.WriteBinary("Ayarlar", "Bos", {});
    file.WriteString("GridSet\\12", "x", "");
    std::string error;
    ASSERT_TRUE(file.Save(&error)) << error;
  }
  TSettingsFile file(path);
  ASSERT_TRUE(file.Load());
  EXPECT_TRUE(file.Problems().empty());
  // Key and value names match without regard to case, as the changed spelling here and below
  // shows.
  EXPECT_EQ(file.ReadInteger("ayarlar", "SAYI"), -2147483647 - 1);
  EXPECT_EQ(file.ReadString("AYARLAR", "metin"), text);
  EXPECT_EQ(file.ReadBinary("Ayarlar", "Bayt"), bytes);
  // An empty binary value is present, not missing: a missing one would not compare equal to an
  // empty vector.
  EXPECT_EQ(file.ReadBinary("Ayarlar", "Bos"), std::vector<uint8_t>{});
  // A backslash before or after the key path makes no difference.
  EXPECT_EQ(file.ReadString("\\GridSet\\12\\", "X"), "");
  EXPECT_EQ(file.SubKeyNames("gridset"), std::vector<std::string>{"12"});
  // The empty path lists the top level. GridSet appears although values were written only to its
  // subkey 12, and names keep the case they were written in.
  EXPECT_EQ(file.SubKeyNames(""), (std::vector<std::string>{"Ayarlar", "GridSet"}));
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The file is readable text: the string in UTF-8 with control bytes escaped.
  const std::string content = ReadWholeFile(path);
  EXPECT_NE(content.find("Sayi=int:-2147483648\n"), std::string::npos) << content;
  // The leading space stays as it is, while the trailing one becomes \x20, so it stays visible at
  // the end of the line.
  EXPECT_NE(content.find("Metin=str: baş \\x5c sonu\\x0d\\x0a\\x09=;[x]\\x20\n"), std::string::npos) << content;
  EXPECT_NE(content.find("Bayt=hex:0001feff\n"), std::string::npos) << content;
}

TEST(SettingsFile, AValueOfAnotherTypeReadsAsMissing) {
  // Nothing is loaded or saved here, so the test works in memory and the path need not exist.
  TSettingsFile file("/nonexistent/never-written.ini");
  file.WriteString("K", "Bool", "1");
  file.WriteInteger("K", "Text", 5);
  // These four bytes would be 1 as a little-endian integer, yet ReadInteger must not convert them.
  file.WriteBinary("K", "Int", {1, 0, 0, 0});
  EXPECT_FALSE(file.ReadInteger("K", "Bool"));
  EXPECT_FALSE(file.ReadString("K", "Text"));
  EXPECT_FALSE(file.ReadInteger("K", "Int"));
  EXPECT_FALSE(file.ReadBinary("K", "Bool"));
  EXPECT_EQ(file.ValueType("K", "Int"), TRegType::Binary);
  EXPECT_EQ(file.ValueType("K", "none"), TRegType::None);
  EXPECT_FALSE(file.ReadInteger("Other", "Bool"));
  EXPECT_TRUE(file.DeleteValue("k", "BOOL"));
  // The first call has removed the value, so the same call now finds nothing and answers false.
  EXPECT_FALSE(file.DeleteValue("k", "BOOL"));
  EXPECT_FALSE(file.DeleteValue("nokey", "x"));
  EXPECT_FALSE(file.KeyExists("nokey"));
}

TEST(SettingsFile, DamagedLinesReadAsMissingAndSurviveTheNextSave) {
  TempFolder temp;
  const std::string path = temp.File("PIRLEVPRO.ini");
  const std::string damaged =
      "; kept comment\n"
      "[Ayarlar]\r\n"
      "Good=int:7\r\n"
      "TooBig=int:99999999999\n"
      "Letters=int:12a\n"
      "OddHex=hex:abc\n"
      "BadEscape=str:a\\q\n"
      "BadUtf8=str:\xC3\n"
      "NoChar=str:\xE2\x82\xAC\xE4\xB8\xAD\n"  // the euro sign exists in the code page, the CJK letter does not
      "Unknown=qword:1\n"
      "garbage line\n"
      "=int:3\n"
      "Text=str:ok\n";
  WriteWholeFile(path, damaged);
  TSettingsFile file(path);
  ASSERT_TRUE(file.Load());
  // Nine lines fail: TooBig, Letters, OddHex, BadEscape, BadUtf8, NoChar, Unknown, the garbage
  // line and the one without a name. The comment line and the \r\n endings are no problems.
  EXPECT_EQ(file.Problems().size(), 9u);
  EXPECT_EQ(file.ReadInteger("Ayarlar", "Good"), 7);
  EXPECT_EQ(file.ReadString("Ayarlar", "Text"), "ok");
  // TooBig does not fit 32 bits, and 12a is refused whole instead of being read as 12.
  for (const char* name : {"TooBig", "Letters"}) EXPECT_FALSE(file.ReadInteger("Ayarlar", name)) << name;
  for (const char* name : {"BadEscape", "BadUtf8", "NoChar"}) EXPECT_FALSE(file.ReadString("Ayarlar", name)) << name;
  EXPECT_FALSE(file.ReadBinary("Ayarlar", "OddHex"));
  // Writing one damaged value over leaves the others as they stand, and keeps a copy of the file.
  file.WriteInteger("Ayarlar", "Letters", 12);
  std::string error;
  ASSERT_TRUE(file.Save(&error)) << error;
  EXPECT_EQ(ReadWholeFile(path + ".damaged"), damaged);
  const std::string saved = ReadWholeFile(path);
  // The garbage line and the nameless line are sought as one string, which proves they stay
  // neighbours. Good came in with \r\n but must be found with a bare \n.
  for (const char* line : {"; kept comment\n", "TooBig=int:99999999999\n", "OddHex=hex:abc\n", "Unknown=qword:1\n",
                           "garbage line\n"
                           "=int:3\n",
                           "Letters=int:12\n", "Good=int:7\n"})
    EXPECT_NE(saved.find(line), std::string::npos) << line;
  TSettingsFile again(path);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.ReadInteger("Ayarlar", "Letters"), 12);
  // One fewer than before, since Letters now holds a valid integer.
  EXPECT_EQ(again.Problems().size(), 8u);
}

TEST(SettingsFile, UnreadableAndUnwritableFilesSayWhy) {
  TempFolder temp;
  // A folder where the file should be: it can be neither read nor replaced.
  const std::string folder = temp.File("PIRLEVPRO.ini");
  std::filesystem::create_directories(folder);
  TSettingsFile file(folder);
  EXPECT_FALSE(file.Load());
  EXPECT_EQ(file.Problems().size(), 1u);
  file.WriteInteger("Ayarlar", "x", 1);
  std::string error;
  EXPECT_FALSE(file.Save(&error));
  EXPECT_FALSE(error.empty());
  // A folder that cannot be made: its parent is a file.
  WriteWholeFile(temp.File("plain"), "x");
  TSettingsFile below(temp.File("plain/PIRLEVPRO.ini"));
  // A path below a plain file counts as a missing file when loading, so the failure shows up only
  // at Save.
  EXPECT_TRUE(below.Load());
  below.WriteInteger("Ayarlar", "x", 1);
  EXPECT_FALSE(below.Save(&error));
  EXPECT_EQ(tavrix::Win1254ToUtf8(error), "Dosyanın yolundaki bir ad klasör değil (sistem hata kodu 20)");
}

}  // namespace
}  // namespace pirlev
