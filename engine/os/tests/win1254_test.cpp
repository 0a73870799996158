#include "engine/os/win1254.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// Runs iconv on `input`; answers false when iconv fails.
bool RunIconv(const std::string& from, const std::string& to, const std::string& input,
              std::string& output) {
  testing::TempFolder folder;
  const std::string in_path = folder.File("in");
  testing::WriteWholeFile(in_path, input);
  testing::ProgramResult iconv = testing::RunProgram({"iconv", "-f", from, "-t", to, in_path});
  output = std::move(iconv.output);
  return iconv.exitCode == 0;
}

TEST(Win1254Test, EveryAssignedByteMatchesIconvBothWays) {
  std::string all_bytes, all_utf8;
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    std::string expected;
    const bool iconv_knows = RunIconv("CP1254", "UTF-8", byte, expected);
    EXPECT_EQ(iconv_knows, IsAssignedWin1254Byte(static_cast<uint8_t>(b))) << "byte " << b;
    if (!iconv_knows) continue;
    EXPECT_EQ(Win1254ToUtf8(byte), expected) << "byte " << b;
    std::string back;
    ASSERT_TRUE(TryUtf8ToWin1254(expected, back)) << "byte " << b;
    EXPECT_EQ(back, byte);
    all_bytes += byte;
    all_utf8 += expected;
  }
  EXPECT_EQ(all_bytes.size(), 248u);
  // And the way back as iconv takes it, all at once.
  std::string iconv_back;
  ASSERT_TRUE(RunIconv("UTF-8", "CP1254", Win1254ToUtf8(all_bytes), iconv_back));
  EXPECT_EQ(iconv_back, all_bytes);
  EXPECT_EQ(Utf8ToWin1254(all_utf8), all_bytes);
}

TEST(Win1254Test, UnassignedBytesSurviveARoundTrip) {
  for (uint8_t b : {0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E}) {
    EXPECT_EQ(Win1254ToUnicode(b), char32_t{b});
    const std::string text(1, static_cast<char>(b));
    std::string back;
    ASSERT_TRUE(TryUtf8ToWin1254(Win1254ToUtf8(text), back));
    EXPECT_EQ(back, text);
  }
}

TEST(Win1254Test, TurkishTextBothWays) {
  const std::string utf8 = "İstanbul ılık; Ş ş Ğ ğ Ç ç Ö ö Ü ü € ₺?";
  std::string bytes;
  EXPECT_FALSE(TryUtf8ToWin1254(utf8, bytes));  // the lira sign is not in the code page
  EXPECT_TRUE(bytes.empty());
  const std::string lenient = Utf8ToWin1254(utf8);
  EXPECT_EQ(lenient, "\xDDstanbul \xFDl\xFDk; \xDE \xFE \xD0 \xF0 \xC7 \xE7 \xD6 \xF6 \xDC \xFC \x80 ??");
  EXPECT_EQ(Win1254ToUtf8(lenient), "İstanbul ılık; Ş ş Ğ ğ Ç ç Ö ö Ü ü € ??");
}

TEST(Win1254Test, MalformedUtf8IsRefusedOrReplaced) {
  struct Case {
    std::string input;
    std::string lenient;
  };
  const Case cases[] = {
      {"a\x80" "b", "a?b"},              // stray continuation byte
      {"\xC3", "?"},                      // cut short
      {"\xC0\xAF", "??"},                 // overlong '/'
      {"\xE0\x80\xAF", "???"},            // overlong three-byte form
      {"\xED\xA0\x80", "???"},            // surrogate
      {"\xF4\x90\x80\x80", "????"},       // beyond U+10FFFF
      {"\xF0\x9F\x98\x80x", "?x"},        // well formed, not in the code page
  };
  for (const auto& c : cases) {
    std::string out = "unchanged";
    EXPECT_FALSE(TryUtf8ToWin1254(c.input, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Utf8ToWin1254(c.input), c.lenient);
  }
  EXPECT_FALSE(UnicodeToWin1254(0x00D0).has_value());  // Ð: its byte holds Ğ here
  EXPECT_EQ(UnicodeToWin1254(0x011E), uint8_t{0xD0});
}

// Every code point of the Basic Multilingual Plane finds the byte that decodes to it, and no
// other: a search of the 256 bytes decides, apart from the lookup's tables.
TEST(Win1254Test, EveryCodePointFindsTheByteThatDecodesToIt) {
  for (char32_t cp = 1; cp < 0x10000; ++cp) {
    std::optional<uint8_t> expected;
    for (int b = 1; b < 256 && !expected; ++b)
      if (Win1254ToUnicode(uint8_t(b)) == cp) expected = uint8_t(b);
    ASSERT_EQ(UnicodeToWin1254(cp), expected) << std::hex << uint32_t(cp);
  }
  // Mixed runs of ASCII and other letters, and a character the code page lacks.
  std::string out;
  EXPECT_TRUE(TryUtf8ToWin1254("ab\xC4\xB0" "stanbul \xC5\x9F" "eker", out));
  EXPECT_EQ(out, "ab\xDD" "stanbul \xFE" "eker");
  EXPECT_FALSE(TryUtf8ToWin1254("ab\xE2\x82\xB9" "cd", out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Utf8ToWin1254("ab\xE2\x82\xB9" "cd"), "ab?cd");
}

}  // namespace
}  // namespace tavrix
