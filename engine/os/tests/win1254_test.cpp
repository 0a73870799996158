#include "engine/os/win1254.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support/python_script.h"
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


std::string Utf8Of(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
  } else if (cp < 0x10000) {
    s += {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
  } else {
    s += {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
          char(0x80 | (cp & 0x3F))};
  }
  return s;
}

std::string HexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) hex += {digits[uint8_t(c) >> 4], digits[uint8_t(c) & 15]};
  return hex.empty() ? "=" : hex;
}

// Both conversions against python3's UTF-8 decoder and cp1254 codec: every code point, the
// surrogates and overlong forms written out, every truncation of multi-byte sequences, ASCII
// runs of every length up to 20, and random byte strings, short ones and longer mostly ASCII.
TEST(Win1254Test, Utf8ConversionAgreesWithPythonsCodecs) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  std::vector<std::string> cases;
  for (char32_t cp = 1; cp < 0x110000; cp += cp < 0x10000 ? 1 : 61)
    if (cp < 0xD800 || cp > 0xDFFF) cases.push_back(Utf8Of(cp) + "a" + Utf8Of(cp));
  for (char32_t cp : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu}) cases.push_back(Utf8Of(cp));
  for (const char* bad : {"\xC0\x80", "\xC1\xBF", "\xC0\xAF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xE0\x81\x81",
                          "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                          "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80", "\xFE", "\xFF", "\xED\xA0\x80\xED\xB0\x80"})
    cases.push_back(std::string("x") + bad + "y");
  for (int b = 0x80; b < 0x100; ++b) cases.push_back(std::string(1, char(b)) + "\xC5\x9F");
  for (const std::string& whole : {Utf8Of(0x15F), Utf8Of(0x20AC), Utf8Of(0x1F600), Utf8Of(0x130) + Utf8Of(0x2122)})
    for (size_t length = 0; length <= whole.size(); ++length) {
      cases.push_back(whole.substr(0, length));
      cases.push_back("ab" + whole.substr(0, length) + "c");
      cases.push_back(whole.substr(0, length) + whole);
    }
  // ASCII runs of every length around the eight-byte steps, with letters and a cut sequence between.
  for (size_t run = 0; run <= 20; ++run)
    cases.push_back(std::string(run, 'k') + "\xC4\xB1" + std::string(run, 'm') + "\xC3" + std::string(run, 'z'));
  std::mt19937 random(1254);
  const std::string alphabet = "a\x80\xBF\xC2\xC3\xC4\xC5\xDF\xE0\xE2\xED\xEF\xF0\xF4\xF5\x9F\xB0\x81\x82";
  for (int i = 0; i < 4000; ++i) {
    std::string s(random() % 10, 'a');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    cases.push_back(s);
  }
  // The malformed forms and the cut sequences after every count of ASCII bytes up to a whole
  // eight-byte step, then at the very end or with ASCII after them.
  for (size_t pad = 0; pad <= 9; ++pad)
    for (const char* bad : {"\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
                            "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF0\x9F\x98\x80", "\xF5\x80", "\xFE", "\xFF",
                            "\x80", "\xBF", "\xC5", "\xE2\x82", "\xF0\x9F\x98", "\xC4\xB0", "\xC4\x80", "\xE2\x82\xAC"}) {
      cases.push_back(std::string(pad, 'p') + bad);
      cases.push_back(std::string(pad, 'p') + bad + "qrstuvwxy");
    }
  // Longer text, mostly ASCII: a letter, a cut or a malformed byte at every place of an eight-byte step.
  const std::string mostly_ascii = "abcdefgh \xC5\x9F\xC4\xB1\xC3\xBC\xE2\x82\xAC\xC3\xC4\x80\xFF";
  for (int i = 0; i < 2000; ++i) {
    std::string s(random() % 40, 'a');
    for (char& c : s) c = random() % 4 != 0 ? mostly_ascii[random() % 9] : mostly_ascii[9 + random() % 13];
    cases.push_back(s);
  }
  std::string input;
  for (const std::string& c : cases) input += HexOf(c) == "=" ? "\n" : HexOf(c) + "\n";
  const auto result =
      testing::RunPythonScript(std::string(TAVRIX_SOURCE_DIR) + "/engine/os/tests/cp1254_reference.py", input);
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  std::istringstream lines(result.output);
  std::string line;
  size_t i = 0;
  int failures = 0;
  for (; std::getline(lines, line) && i < cases.size() && failures < 20; ++i) {
    // An allocation of the text's exact size, so that a read past its end shows under the sanitizer.
    const std::vector<char> exact(cases[i].begin(), cases[i].end());
    const std::string_view text(exact.data(), exact.size());
    std::string strict;
    const std::string got =
        (TryUtf8ToWin1254(text, strict) ? HexOf(strict) : "-") + " " + HexOf(Utf8ToWin1254(text));
    if (got != line) {
      ++failures;
      ADD_FAILURE() << HexOf(cases[i]) << ": " << got << " against python3's " << line;
    }
  }
  EXPECT_EQ(i, cases.size());
}

}  // namespace
}  // namespace tavrix
