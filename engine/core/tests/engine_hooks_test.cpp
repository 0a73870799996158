/*
 * Exercises the engine's replaceable routines and the built-in behaviour behind them: buffer
 * encryption, compression, splitting text into index words, application functions, triggers and
 * server events. The usual path is to build a fresh TDataEngine, install a callback together with
 * an owner pointer, call the engine and compare what comes back. The callbacks capture nothing, so
 * they report through the owner, through their arguments, or through statics that the test resets
 * first. What happens when a callback throws depends on the hook: compression turns it into an
 * engine code, the text index filters swallow it, and cipher and trigger hooks let it reach the
 * caller.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/lib/collation.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/text_utils.h"
#include "test_support/hex_text.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// A repeatable pattern that wraps at 256: seed 2 gives 2, 15, 28 and so on, and index 20 gives 2 +
// 260 = 262, stored as 6. Calling it again with the same arguments gives the original to compare
// with.
std::vector<uint8_t> Bytes(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(seed + i * 13);
  return bytes;
}

// The key is the 16 byte MD5 digest of the password, and the caller owns the context that comes
// back.
std::unique_ptr<TCryptoContext> KeyFor(const TDataEngine& engine, std::string_view password) {
  const TMD5Digest key = MD5Of(password);
  return engine.CryptoInit(key);
}

TEST(EngineCryptoTest, BuffersEncipherWholeBlocksAndRestartTheChain) {
  TDataEngine engine;
  auto context = KeyFor(engine, "quarnbeltox");
  EXPECT_EQ(context->Size(), 4184u);

  // Seven bytes are less than one 8 byte block, so nothing is enciphered.
  std::vector<uint8_t> short_buffer = Bytes(7, 1);
  engine.EncryptBuffer(*context, short_buffer);
  EXPECT_EQ(short_buffer, Bytes(7, 1));

  // Twenty bytes are two whole blocks and a rest of four; the rest stays in clear text at offset
  // 16.
  std::vector<uint8_t> twenty = Bytes(20, 2);
  engine.EncryptBuffer(*context, twenty);
  EXPECT_NE(std::memcmp(twenty.data(), Bytes(20, 2).data(), 8), 0);
  EXPECT_NE(std::memcmp(twenty.data() + 8, Bytes(20, 2).data() + 8, 8), 0);
  EXPECT_EQ(std::memcmp(twenty.data() + 16, Bytes(20, 2).data() + 16, 4), 0);

  // Equal plain text must give equal cipher text, which holds only if each call restarts the
  // chain. If the chain ran on from the first buffer, the second would come out different.
  std::vector<uint8_t> first = Bytes(16, 3), second = Bytes(16, 3);
  engine.EncryptBuffer(*context, first);
  engine.EncryptBuffer(*context, second);
  EXPECT_EQ(first, second);

  // Buffers decipher independently and in any order.
  engine.DecryptBuffer(*context, second);
  engine.DecryptBuffer(*context, twenty);
  EXPECT_EQ(second, Bytes(16, 3));
  EXPECT_EQ(twenty, Bytes(20, 2));

  // first is still enciphered here, as only second and twenty were deciphered. A wrong key raises
  // no error, it just yields other bytes.
  auto other = KeyFor(engine, "another password");
  engine.DecryptBuffer(*other, first);
  EXPECT_NE(first, Bytes(16, 3));
}

// A buffer the engine enciphers with the MD5 digest of a password as the key (vector all
// zero) deciphers with openssl's bf-cbc.
TEST(EngineCryptoTest, EncipheredBufferDeciphersWithOpenssl) {
  if (!testing::ProgramAvailable("openssl")) GTEST_SKIP() << "openssl is not installed";
  TDataEngine engine;
  auto context = KeyFor(engine, "quarnbeltox");
  // 512 bytes are 64 whole blocks, so there is no clear rest and openssl can run with -nopad.
  const std::vector<uint8_t> plain = Bytes(512, 9);
  std::vector<uint8_t> buffer = plain;
  engine.EncryptBuffer(*context, buffer);

  testing::TempFolder folder;
  testing::WriteFileBytes(folder.File("page.bin"), buffer);
  const TMD5Digest key = MD5Of("quarnbeltox");
  std::vector<std::string> command = {"openssl", "enc", "-d", "-bf-cbc", "-nopad", "-K", testing::ToHex(key.data(), 16),
                                      "-iv", "0000000000000000", "-in", folder.File("page.bin"),
                                      "-out", folder.File("plain.bin")};
  // Newer OpenSSL releases keep Blowfish in the legacy provider, so a failed first run is repeated
  // with it loaded. The default provider has to be named as well, because naming any provider
  // stops it from loading by itself.
  if (testing::RunProgram(command).exitCode != 0) {
    command.insert(command.end(), {"-provider", "legacy", "-provider", "default"});
    ASSERT_EQ(testing::RunProgram(command).exitCode, 0);
  }
  EXPECT_EQ(testing::ReadFileBytes(folder.File("plain.bin")), plain);
}

// A toy cipher whose results can be worked out by hand. The context is the key itself, and the
// owner must point to an int: each block adds 1 and each reset adds 100, so a single number tells
// how often both ran.
struct XorCipher {
  static void Init(void*, std::span<const uint8_t> key, std::vector<uint8_t>& context) {
    context.assign(key.begin(), key.end());
  }
  static void Block(void* owner, std::span<uint8_t> context, uint8_t block[8]) {
    ++*static_cast<int*>(owner);
    // Reads the first 8 bytes of the context, so the key must be at least that long; the MD5
    // digest has 16.
    for (int i = 0; i < 8; ++i) block[i] ^= context[size_t(i)];
  }
  static void Failing(void*, std::span<uint8_t>, uint8_t*) { throw std::runtime_error("hook failed"); }
  static void Reset(void* owner, std::span<uint8_t>) { *static_cast<int*>(owner) += 100; }
};

TEST(EngineCryptoTest, HooksReplaceTheCipherAndAFailingBlockStillResets) {
  TDataEngine engine;
  int calls = 0;
  engine.SetCryptoInitCallback(&calls, &XorCipher::Init);
  engine.SetEncryptBlockCallback(&calls, &XorCipher::Block);
  engine.SetCryptoResetCallback(&calls, &XorCipher::Reset);
  auto context = KeyFor(engine, "k");
  EXPECT_EQ(context->Size(), 16u);
  // Seventeen bytes make two blocks and one byte left over. Two block calls and one reset give 2 +
  // 100 = 102.
  std::vector<uint8_t> buffer(17, 0);
  engine.EncryptBuffer(*context, buffer);
  EXPECT_EQ(calls, 102);
  // Zero bytes XORed with the key give the key, so the first block now reads as the first 8 bytes
  // of the digest.
  EXPECT_EQ(std::memcmp(buffer.data(), MD5Of("k").data(), 8), 0);
  EXPECT_EQ(buffer[16], 0);

  engine.SetEncryptBlockCallback(&calls, &XorCipher::Failing);
  calls = 0;
  EXPECT_THROW(engine.EncryptBuffer(*context, buffer), std::runtime_error);
  // Failing throws before anything is counted, so exactly 100 means that the reset ran once
  // although the block hook threw.
  EXPECT_EQ(calls, 100);

  // Clearing the routine drops the owner too, even though one is passed, so no stale pointer stays
  // behind.
  engine.SetEncryptBlockCallback(&calls, nullptr);
  EXPECT_FALSE(engine.Hooks().OnEncryptBlock);
  EXPECT_EQ(engine.Hooks().OnEncryptBlock.Owner, nullptr);
}

// A context made by the init hook holds no Blowfish keys: without a block hook the engine
// must refuse rather than run the built-in cipher on zero tables, which leaves data readable.
TEST(EngineCryptoTest, HookContextNeverFallsBackToTheBuiltInCipher) {
  TDataEngine engine;
  int calls = 0;
  engine.SetCryptoInitCallback(&calls, &XorCipher::Init);
  auto hook_context = KeyFor(engine, "k");
  std::vector<uint8_t> buffer = Bytes(16, 4);
  // A std::logic_error and not an engine error: a missing hook is a mistake in the program's
  // setup, not a fault in the data.
  EXPECT_THROW(engine.EncryptBuffer(*hook_context, buffer), std::logic_error);
  EXPECT_THROW(engine.DecryptBuffer(*hook_context, buffer), std::logic_error);
  // The refusal comes before any byte of the buffer is changed.
  EXPECT_EQ(buffer, Bytes(16, 4));

  // A block hook on a built-in context sees the context's own 4,184 bytes.
  engine.SetCryptoInitCallback(nullptr, nullptr);
  // Static because the hook is a plain function and cannot capture a local; it is reset on its own
  // line since a static is initialised only once.
  static size_t seen_size;
  seen_size = 0;
  engine.SetEncryptBlockCallback(nullptr, [](void*, std::span<uint8_t> context, uint8_t*) { seen_size = context.size(); });
  auto built_in = KeyFor(engine, "k");
  engine.EncryptBuffer(*built_in, buffer);
  EXPECT_EQ(seen_size, 4184u);
}

// Callers see one engine code for each direction, whatever the cause was, and the hook's own
// message does not reach them.
TEST(EngineCompressionTest, FailuresBecomeTheEnginesOwnCodes) {
  TDataEngine engine;
  const std::vector<uint8_t> data = Bytes(3000, 5);
  EXPECT_EQ(engine.Decompress(engine.Compress(data, 6)), data);

  try {
    engine.Decompress(Bytes(40, 1));
    ADD_FAILURE() << "damaged input accepted";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TAVRIX_UNCOMPRESS);
    EXPECT_STREQ(e.what(), "Tavrix Engine Error # 15002 Error uncompressing data");
  }

  // The hook throws a type the engine knows nothing about, and it must still arrive as
  // TAVRIX_COMPRESS.
  engine.SetCompressCallback(nullptr, [](void*, std::span<const uint8_t>, int, std::vector<uint8_t>&) {
    throw std::out_of_range("access violation at address 00000000");
  });
  try {
    engine.Compress(data, 6);
    ADD_FAILURE() << "hook failure passed through";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TAVRIX_COMPRESS);
    EXPECT_STREQ(e.what(), "Tavrix Engine Error # 15001 Error compressing data");
  }

  // Reversing the bytes makes it plain that the hook's output is returned as it is and that the
  // built-in compressor does not run.
  engine.SetCompressCallback(nullptr, [](void*, std::span<const uint8_t> in, int, std::vector<uint8_t>& out) {
    out.assign(in.rbegin(), in.rend());
  });
  const std::vector<uint8_t> reversed = engine.Compress(std::vector<uint8_t>{1, 2, 3}, 1);
  EXPECT_EQ(reversed, (std::vector<uint8_t>{3, 2, 1}));

  engine.SetDecompressCallback(nullptr, [](void*, std::span<const uint8_t>, std::vector<uint8_t>&) {
    throw std::bad_alloc();
  });
  try {
    engine.Decompress(data);
    ADD_FAILURE() << "hook failure passed through";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TAVRIX_UNCOMPRESS);
  }
  // The output is one byte longer than the input, which the limit checks below rely on.
  engine.SetDecompressCallback(nullptr, [](void*, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    out.assign(in.begin(), in.end());
    out.push_back(0);
  });
  EXPECT_EQ(engine.Decompress(std::vector<uint8_t>{7}), (std::vector<uint8_t>{7, 0}));

  // The bounded form holds a hook to the same limit, and raises its failures alike.
  std::vector<uint8_t> out;
  // One byte in gives two out, exactly the limit of 2, so it passes. Two bytes in give three out:
  // the call returns false and leaves out empty instead of cutting the result short.
  EXPECT_TRUE(engine.Decompress(std::vector<uint8_t>{7}, 2, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{7, 0}));
  EXPECT_FALSE(engine.Decompress(std::vector<uint8_t>{7, 8}, 2, out));
  EXPECT_TRUE(out.empty());
  // With the hooks removed the built-in routines are back, and the limit is tried at its edge:
  // 3,000 bytes fit into 3,000 but not into 2,999.
  engine.SetCompressCallback(nullptr, nullptr);
  engine.SetDecompressCallback(nullptr, nullptr);
  EXPECT_TRUE(engine.Decompress(engine.Compress(data, 6), 3000, out));
  EXPECT_EQ(out, data);
  EXPECT_FALSE(engine.Decompress(engine.Compress(data, 6), 2999, out));
  try {
    // Too much output is a false return, whereas damaged input is still an exception, so a caller
    // can tell the two apart.
    engine.Decompress(Bytes(40, 1), 3000, out);
    ADD_FAILURE() << "damaged input accepted";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TAVRIX_UNCOMPRESS);
  }
}

// The Turkish locale decides how words are ordered and which ones count as equal. Sorting is
// switched on while the list is still empty.
TLocaleStringList WordList(bool sorted) {
  TLocaleStringList words(kTurkishLocaleId);
  words.SetSorted(sorted);
  return words;
}

// Holds an engine with the default character sets, which the tests below also copy and change.
struct Splitter {
  TDataEngine engine;
  TLocaleStringList stop_words{kTurkishLocaleId};
  TCharSet space, include;
  Splitter() { TDataEngine::GetTextIndexDefaults(stop_words, space, include); }

  // counting also picks the kind of list: sorted when words are counted, unsorted when positions
  // are wanted, so that these stay in text order.
  TLocaleStringList Split(std::string_view text, bool wildcard = false, bool counting = true) {
    TLocaleStringList words = WordList(counting);
    engine.GetTextIndexWords("CARI", "NOTLAR", text, words, space, include, counting, wildcard);
    return words;
  }
};

std::vector<std::string> WordsOf(const TLocaleStringList& list) {
  std::vector<std::string> words;
  for (int i = 0; i < list.Count(); ++i) words.push_back(list.Strings(i));
  return words;
}

TEST(TextIndexWordsTest, DefaultsAreTheStopWordsAndCharacterSets) {
  Splitter s;
  ASSERT_EQ(s.stop_words.Count(), 22);
  EXPECT_EQ(s.stop_words.Strings(0), "A");
  EXPECT_EQ(s.stop_words.Strings(21), "WILL");
  int index = -1;
  // Sorted only after the first and last entries have been read by index, since sorting may move
  // them. The lower case search then has to find the word regardless of case.
  s.stop_words.SetSorted(true);
  EXPECT_TRUE(s.stop_words.Find("the", index));
  for (int c : std::initializer_list<int>{1, 32, '*', '/', ':', '>', '\\', '`'}) EXPECT_TRUE(s.space.test(size_t(c))) << c;
  for (int c : std::initializer_list<int>{0, '\'', '?', '@', '_', 'a', 128, 255}) EXPECT_FALSE(s.space.test(size_t(c))) << c;
  for (int c : std::initializer_list<int>{'A', 'z', '0', '9', '_', 128, 0xDD, 254}) EXPECT_TRUE(s.include.test(size_t(c))) << c;
  for (int c : std::initializer_list<int>{0, ' ', '\'', '-', '*', 255}) EXPECT_FALSE(s.include.test(size_t(c))) << c;
  // The terms match the characters sampled above: 1 to 32 is 32 bytes, '*' to '/' is 6, ':' to '>'
  // is 5, and the backslash and the backquote make 2, together 45.
  EXPECT_EQ(s.space.count(), 32u + 6 + 5 + 2);
}

TEST(TextIndexWordsTest, SplitsTheExamples) {
  Splitter s;
  // The space and the hyphen end words, while the apostrophe is in neither set and vanishes, which
  // turns fox's into foxs. Stop words are not passed to the splitter, so The stays in.
  const TLocaleStringList words = s.Split("The quick-brown fox's DOG");
  ASSERT_EQ(words.Count(), 5);
  EXPECT_EQ(WordsOf(words), (std::vector<std::string>{"brown", "DOG", "foxs", "quick", "The"}));  // sorted
  for (int i = 0; i < words.Count(); ++i) EXPECT_EQ(words.Data(i), 1);

  // Words are matched without regard to case and the first spelling is kept: the and The share one
  // entry with a count of 2.
  const TLocaleStringList counted = s.Split("The cat and the hat");
  EXPECT_EQ(WordsOf(counted), (std::vector<std::string>{"and", "cat", "hat", "The"}));
  EXPECT_EQ(counted.Data(3), 2);

  // The word is cut at 60 letters and the other 10 are discarded; they do not start a second word.
  const std::string long_word(70, 'k');
  const TLocaleStringList cut = s.Split(long_word + " kisa");
  EXPECT_EQ(WordsOf(cut), (std::vector<std::string>{"kisa", std::string(60, 'k')}));

  // '*' is a space character by default, and only the wildcard mode keeps it inside a word.
  EXPECT_EQ(WordsOf(s.Split("data*", /*wildcard=*/true)), std::vector<std::string>{"data*"});
  EXPECT_EQ(WordsOf(s.Split("data*", /*wildcard=*/false)), std::vector<std::string>{"data"});
  // The length is given because a view made from the bare literal would end at the zero byte,
  // which is in neither set and so vanishes.
  EXPECT_EQ(WordsOf(s.Split(std::string_view("a\0b", 3))), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(s.Split("  -- ** ").Count(), 0);
}

// Every byte between two letters, under the default sets and under sets where a byte is in both
// (space wins) or in neither (dropped): it ends the word, joins it or vanishes, with or without
// wildcards.
TEST(TextIndexWordsTest, EveryByteEndsJoinsOrVanishesAsItsSetsSay) {
  Splitter s;
  TCharSet both_space = s.space, both_include = s.include;
  // These six bytes go into both sets, and 0xD0 is then taken out of both, so the second pair
  // covers the two cases that the default sets may not.
  for (const int c : {0x2A, 0x41, 0xDD, 0xFD, 0xAD, 0x80}) both_space.set(size_t(c)), both_include.set(size_t(c));
  both_include.reset(0xD0);
  both_space.reset(0xD0);
  const std::pair<TCharSet, TCharSet> sets[] = {{s.space, s.include}, {both_space, both_include}};
  for (const auto& [space, include] : sets) {
    for (const bool wildcard : {false, true}) {
      for (int c = 0; c < 256; ++c) {
        // The byte stands at offset 1, so when it ends the word, y is found as a word of its own
        // at offset 2.
        const std::string text = std::string("x") + char(c) + "y";
        std::vector<std::pair<std::string, int32_t>> found;
        s.engine.ForEachTextIndexWord("CARI", "NOTLAR", text, space, include, wildcard,
                                      [&](const std::string& word, int32_t at) { found.emplace_back(word, at); });
        std::vector<std::pair<std::string, int32_t>> expected;
        // The order of these tests is the rule itself: a wildcard star beats the space set, the
        // space set beats the include set, and a byte in neither is dropped.
        if (wildcard && c == '*')
          expected = {{text, 0}};
        else if (space.test(size_t(c)))
          expected = {{"x", 0}, {"y", 2}};
        else if (include.test(size_t(c)))
          expected = {{text, 0}};
        else
          expected = {{"xy", 0}};
        EXPECT_EQ(found, expected) << "byte " << c << (wildcard ? " with wildcards" : "");
      }
    }
  }
}

// Texts of words near the longest (59 to 61 and 130 letters) with dropped and wildcard bytes
// at their starts, middles and ends, against the rule read one character at a time: a space
// ends the word, an include byte joins it while it is shorter than 60, any other byte vanishes.
TEST(TextIndexWordsTest, LongWordsAndDroppedBytesSplitAsTheRuleSays) {
  Splitter s;
  // A slow and simple version of the rule to compare the engine with. It works byte by byte, with
  // no shortcut for long runs of letters.
  const auto by_rule = [&](std::string_view text, bool wildcard) {
    std::vector<std::pair<std::string, int32_t>> words;
    std::string word;
    int32_t at = -1;
    // Goes one step past the end and reads a space there, so the last word is closed by the same
    // branch as the others.
    for (size_t i = 0; i <= text.size(); ++i) {
      const uint8_t c = i < text.size() ? uint8_t(text[i]) : uint8_t(' ');
      if (s.space.test(c) && !(wildcard && c == '*')) {
        if (!word.empty()) words.emplace_back(word, at);
        word.clear();
      } else if (s.include.test(c) || (wildcard && c == '*')) {
        // The position is that of the first byte kept and not of a dropped byte before it: an
        // apostrophe followed by a gives position 1.
        if (word.empty()) at = int32_t(i);
        // Letters after the 60th are skipped but the word stays open until a space, so the rest of
        // a long run never counts as a new word.
        if (word.size() < 60) word += char(c);
      }
    }
    return words;
  };
  // A fixed seed makes each run build the same texts, so a failing round can be repeated. The
  // unsigned arithmetic wraps by design, and the shift drops the low bits, which vary least in
  // such a generator.
  uint32_t seed = 71;
  const auto next = [&](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  // Pieces can join without a space between them, so words also grow past 60 across a boundary: 59
  // letters followed by Z9 make 61. The zero byte is built by count because a literal would give
  // an empty string.
  const std::string pieces[] = {"a", "Z9", std::string(59, 'k'), std::string(60, 'm'), std::string(61, 'n'),
                                std::string(130, 'p'), " ", "  ", "-", "'", "*", std::string(1, '\0'), "\xDD"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Zero to seven pieces, so the empty text is tried as well.
    for (uint32_t n = next(8); n > 0; --n) text += pieces[next(std::size(pieces))];
    for (const bool wildcard : {false, true}) {
      std::vector<std::pair<std::string, int32_t>> found;
      s.engine.ForEachTextIndexWord("CARI", "NOTLAR", text, s.space, s.include, wildcard,
                                    [&](const std::string& word, int32_t at) { found.emplace_back(word, at); });
      ASSERT_EQ(found, by_rule(text, wildcard)) << "text of " << text.size() << " bytes, round " << round;
    }
  }
}

TEST(TextIndexWordsTest, CountsStopAt65535AndPositionModeKeepsTextOrder) {
  Splitter s;
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "tekrar ";
  const TLocaleStringList words = s.Split(text);
  ASSERT_EQ(words.Count(), 1);
  // The count stops at its ceiling: 70,000 repeats give 65,535, where a 16 bit wrap would give
  // 4,464.
  EXPECT_EQ(words.Data(0), 65535);

  // Positions are byte offsets from 0. Kalem takes 0 to 4, two spaces follow, defter starts at 7
  // and the second kalem at 14. The repeated word gets an entry of its own here instead of a
  // higher count.
  const TLocaleStringList positions = s.Split("Kalem  defter kalem", false, /*counting=*/false);
  ASSERT_EQ(positions.Count(), 3);
  EXPECT_EQ(positions.Strings(0), "Kalem");
  EXPECT_EQ(positions.Data(0), 0);
  EXPECT_EQ(positions.Data(1), 7);
  EXPECT_EQ(positions.Data(2), 14);

  // An unsorted list still counts each word once.
  TLocaleStringList unsorted = WordList(false);
  // B is counted under the b already in the list, so matching ignores case even without sorting,
  // and the words keep the order in which they first came.
  s.engine.GetTextIndexWords("CARI", "NOTLAR", "b a B", unsorted, s.space, s.include, true, false);
  EXPECT_EQ(WordsOf(unsorted), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(unsorted.Data(0), 2);
}

TEST(TextIndexWordsTest, FilterHooksChangeTextAndWordsAndTheirFailuresAreIgnored) {
  Splitter s;
  EXPECT_EQ(s.engine.DoTextIndexFilter("CARI", "NOTLAR", "abc"), "abc");
  s.engine.SetTextIndexFilterCallback(nullptr, [](void*, const std::string& table, const std::string&, std::string& t) {
    if (table == "FAIL") throw std::runtime_error("filter failed");
    t = "replaced " + t;
  });
  EXPECT_EQ(s.engine.DoTextIndexFilter("CARI", "NOTLAR", "abc"), "replaced abc");
  // The hook threw, so the text comes back as it was passed in and indexing can go on.
  EXPECT_EQ(s.engine.DoTextIndexFilter("FAIL", "NOTLAR", "abc"), "abc");

  EXPECT_FALSE(s.engine.HasTextIndexTokenFilter());
  s.engine.SetTextIndexTokenFilterCallback(
      nullptr, [](void*, const std::string&, const std::string& field, const std::string& word, bool& include) {
        if (field == "FAIL") throw std::runtime_error("token filter failed");
        include = word.size() > 2;
      });
  EXPECT_TRUE(s.engine.HasTextIndexTokenFilter());
  EXPECT_EQ(WordsOf(s.Split("ab abc de def")), (std::vector<std::string>{"abc", "def"}));
  TLocaleStringList words = WordList(true);
  // A token filter that throws does not drop the word. Both ab and abc are kept, although the
  // working filter would refuse ab for its length.
  s.engine.GetTextIndexWords("CARI", "FAIL", "ab abc", words, s.space, s.include, true, false);
  EXPECT_EQ(words.Count(), 2);
}

// Fills the table with one ordinary function and one that breaks the limits, so that the load has
// something to trim.
void DeclareFunctions(void*, TCustomFunctionTable& table, size_t capacity) {
  EXPECT_EQ(capacity, 1023u);
  auto f = std::make_unique<TCustomFunction>();
  f->Name = "MyFunc";
  f->ResultDataType = 6;
  f->ParamCount = 1;
  f->ParamTypes[0] = {1, 0};
  table.push_back(std::move(f));
  auto g = std::make_unique<TCustomFunction>();
  g->Name = std::string(200, 'F');
  g->ParamCount = 99;
  table.push_back(std::move(g));
}

TEST(CustomFunctionsTest, LoadFindCallAndFree) {
  TDataEngine engine;
  // With no callback set, loading is no error and leaves an empty table, and a call returns no
  // value.
  engine.LoadCustomFunctions();
  EXPECT_TRUE(engine.CustomFunctions().empty());
  EXPECT_FALSE(engine.CallCustomFunction("MYFUNC", 0, 6, nullptr, nullptr).has_value());

  engine.SetFunctionListCallback(nullptr, &DeclareFunctions);
  engine.LoadCustomFunctions();
  ASSERT_EQ(engine.CustomFunctions().size(), 2u);
  // The search ignores case, but the entry keeps the spelling it was declared with.
  const TCustomFunction* found = engine.FindCustomFunction("MYFUNC");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name, "MyFunc");
  EXPECT_EQ(engine.FindCustomFunction("other"), nullptr);
  // Oversized declarations are cut and not refused: the name from 200 to 128 characters, the
  // parameter count from 99 to 64.
  EXPECT_EQ(engine.CustomFunctions()[1]->Name.size(), 128u);
  EXPECT_EQ(engine.CustomFunctions()[1]->ParamCount, 64);

  engine.SetCustomFunctionCallback(nullptr, [](void*, const std::string& name, int argc,
                                               std::optional<std::vector<uint8_t>>& result, uint8_t, void*, void*,
                                               int) {
    if (name == "MYFUNC") result = std::vector<uint8_t>{uint8_t(argc), 0, 0, 0};
  });
  EXPECT_EQ(engine.CallCustomFunction("MYFUNC", 2, 6, nullptr, nullptr), (std::vector<uint8_t>{2, 0, 0, 0}));
  // The hook leaves the result unset for a name it does not handle, and the caller receives that
  // as no value.
  EXPECT_FALSE(engine.CallCustomFunction("NULLFUNC", 0, 6, nullptr, nullptr).has_value());
  engine.FreeCustomFunctions();
  EXPECT_TRUE(engine.CustomFunctions().empty());
}

// A filler that offers more than the capacity, or empty entries, leaves a table the parser
// can rely on: at most 1,023 functions, none of them missing.
TEST(CustomFunctionsTest, AnOverfullTableIsCutToTheCapacity) {
  TDataEngine engine;
  engine.SetFunctionListCallback(nullptr, [](void*, TCustomFunctionTable& table, size_t capacity) {
    // The empty entry must be removed before the table is cut. Cutting first would let it use up
    // one of the 1,023 places, and F1022, which is looked up below, would be lost.
    table.push_back(nullptr);
    for (size_t i = 0; i < capacity + 7; ++i) {
      auto f = std::make_unique<TCustomFunction>();
      f->Name = "F" + std::to_string(i);
      table.push_back(std::move(f));
    }
  });
  engine.LoadCustomFunctions();
  ASSERT_EQ(engine.CustomFunctions().size(), 1023u);
  for (const auto& f : engine.CustomFunctions()) ASSERT_NE(f, nullptr);
  EXPECT_EQ(engine.CustomFunctions().front()->Name, "F0");
  EXPECT_NE(engine.FindCustomFunction("f1022"), nullptr);
  EXPECT_EQ(engine.FindCustomFunction("F1023"), nullptr);
}

// The trigger code needs only the event handler flag of a session, so the flag alone can stand in
// for one.
struct TestSession : TEventHandlerFlag {};

TEST(TriggerHooksTest, SessionIsInsideAnEventHandlerOnlyDuringTheHook) {
  TDataEngine engine;
  TestSession session;
  // With no trigger hook set the call does nothing and must not fail.
  engine.DoTrigger({TTriggerKind::BeforeInsert, &session, nullptr, nullptr, -1, nullptr, nullptr});

  static bool inside_seen;
  inside_seen = false;
  engine.SetTriggerCallback(nullptr, [](void*, const TTriggerCall& call) {
    inside_seen = call.Session->InEventHandler();
    if (call.Kind == TTriggerKind::AfterDelete) throw std::runtime_error("trigger refused");
  });
  engine.DoTrigger({TTriggerKind::BeforeInsert, &session, nullptr, nullptr, -1, nullptr, nullptr});
  EXPECT_TRUE(inside_seen);
  EXPECT_FALSE(session.InEventHandler());

  // The exception reaches the caller, who can then stop the operation, and the flag has to be put
  // back on this path as well.
  EXPECT_THROW(engine.DoTrigger({TTriggerKind::AfterDelete, &session, nullptr, nullptr, 4, nullptr, nullptr}),
               std::runtime_error);
  EXPECT_FALSE(session.InEventHandler());

  // A session already inside a handler stays inside.
  session.SetInEventHandler(true);
  // The earlier value is restored, not simply false; otherwise a nested trigger would end the
  // outer handler's protection too soon.
  engine.DoTrigger({TTriggerKind::AfterInsert, &session, nullptr, nullptr, 7, nullptr, nullptr});
  EXPECT_TRUE(session.InEventHandler());

  // Starts as Fail so that Retry can only have come from the hook, which read the engine code out
  // of the exception it was handed.
  TTriggerErrorAction action = TTriggerErrorAction::Fail;
  engine.SetTriggerErrorCallback(nullptr, [](void*, const TTriggerErrorCall& call, TTriggerErrorAction& a) {
    a = TDataEngine::GetErrorCode(call.Error) == TAVRIX_KEYVIOL ? TTriggerErrorAction::Retry
                                                                 : TTriggerErrorAction::Abort;
  });
  const auto error = std::make_exception_ptr(ETavrixEngineError(TAVRIX_KEYVIOL, {}, "x"));
  engine.DoTriggerError({TTriggerErrorKind::Insert, &session, error, nullptr, 1, nullptr, nullptr}, action);
  EXPECT_EQ(action, TTriggerErrorAction::Retry);
}

TEST(ServerEventsTest, ClientEngineCallsNoServerHook) {
  TDataEngine engine;
  static int calls;
  calls = 0;
  engine.SetServerStartCallback(nullptr, [](void*) { ++calls; });
  engine.SetServerLogCountCallback(nullptr, [](void*, int32_t& n) { n = 5; });
  engine.SetServerLogRecordCallback(nullptr, [](void*, int32_t, TServerLogRecord& r) { r.fill(7); });
  engine.SetServerConnectCallback(nullptr, [](void*, bool, const std::string&, void*& data) { data = &calls; });
  engine.SetServerProcedureCallback(nullptr, [](void*, TEventHandlerFlag* s, const std::string&,
                                                const TProcedureParams&, TProcedureParams& out) {
    out.Count = s->InEventHandler() ? 1 : 2;
  });

  TServerLogRecord record;
  // Filled with ones to show that a client engine clears the record instead of leaving the
  // caller's old bytes in it.
  record.fill(1);
  engine.DoServerStart();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(engine.DoServerLogCount(), 0);
  engine.DoServerLogRecord(1, record);
  EXPECT_EQ(record, TServerLogRecord{});
  EXPECT_EQ(engine.DoServerConnect(true, "10.0.0.2"), nullptr);

  // The flag alone switches the hooks on; the engine is not activated in this test.
  engine.IsServerEngine = true;
  engine.DoServerStart();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(engine.DoServerLogCount(), 5);
  engine.DoServerLogRecord(1, record);
  EXPECT_EQ(record[415], 7);
  EXPECT_EQ(engine.DoServerConnect(true, "10.0.0.2"), &calls);

  TestSession session;
  session.SetInEventHandler(true);
  TProcedureParams in, out;
  // Old contents are put in on purpose. The hook sets only Count, so an empty Data shows that the
  // call itself clears what was there.
  out.Count = 9;
  out.Data = {1, 2};
  engine.DoServerProcedure(&session, "Yedekle", in, out);
  EXPECT_EQ(out.Count, 1);
  EXPECT_TRUE(out.Data.empty());
  // Unlike DoTrigger, this call leaves the flag false even though it was true before, so a caller
  // must not expect its own value back.
  EXPECT_FALSE(session.InEventHandler());
}

// Each routine knows the owner it is set with; a call that pairs it with another owner, or
// with none, is counted.
struct THookOwner {
  int Id;
};
std::atomic<int> torn_hook_calls{0};
template <int Id>
void CheckOwner(void* owner, const std::string&, int, std::optional<std::vector<uint8_t>>& result, uint8_t, void*,
                void*, int) {
  // A missing owner counts as torn too, because a routine that is set always comes with one here.
  if (owner == nullptr || static_cast<THookOwner*>(owner)->Id != Id) ++torn_hook_calls;
  result = std::vector<uint8_t>{uint8_t(Id)};
}

TEST(HookSwitchTest, ARoutineAlwaysRunsWithItsOwnOwner) {
  TDataEngine engine;
  // Declared before the thread and alive until after the join, so neither owner can disappear
  // while a hook may still use it.
  THookOwner first{1}, second{2};
  torn_hook_calls = 0;
  std::atomic<bool> done{false};
  std::thread switcher([&] {
    for (int i = 0; !done; ++i) {
      if (i % 2 == 0)
        engine.SetCustomFunctionCallback(&first, &CheckOwner<1>);
      else
        engine.SetCustomFunctionCallback(&second, &CheckOwner<2>);
      // Every seventh round removes the hook as well, so calls also meet the change between set
      // and unset.
      if (i % 7 == 0) engine.SetCustomFunctionCallback(nullptr, nullptr);
    }
  });
  // The results are ignored, since either owner's value or none at all is right at any moment.
  // Only a mixed pair is wrong, and CheckOwner counts those.
  for (int i = 0; i < 100000; ++i) engine.CallCustomFunction("F", 0, 6, nullptr, nullptr);
  // Must come before the join, because the switching loop ends only when it sees this.
  done = true;
  switcher.join();
  EXPECT_EQ(torn_hook_calls.load(), 0);
}

}  // namespace
}  // namespace tavrix
