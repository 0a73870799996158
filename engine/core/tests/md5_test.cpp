/*
 * Checks the MD5 code from three sides: published digests, digests of generated data, and
 * agreement between the one-pass MD5Buffer and the streaming calls. A streamed digest needs
 * MD5Init, any number of MD5Update calls and then MD5Final, which zeroes the context, so each
 * digest here starts from a fresh one. Digests are compared as hex text against the tables and
 * with DigestsEqual against each other.
 */
#include "engine/core/md5.h"
#include "test_support/hex_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>


namespace tavrix {
namespace {

using testing::ToHex;

std::string HexDigest(std::string_view text) {
  TMD5Digest digest;
  MD5String(text, digest);
  return ToHex(digest.data(), digest.size());
}

TEST(MD5Test, GivesTheRfc1321TestSuite) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexDigest(c.text), c.digest) << '"' << c.text << '"';
}

// Lengths around the 56- and 64-byte padding edges, checked against python3's hashlib.
TEST(MD5Test, PaddingEdgesMatchHashlibWholeAndInPieces) {
  // MD5 appends one marker byte and an 8-byte length. With 55 bytes that makes 55 + 1 + 8 = 64,
  // exactly one block, while 56 bytes spill into a second; 119 and 120 are the same edge one block
  // later.
  const struct {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
      {57, "1c805dd236c35cab25fcb1bc73802c51"},  {63, "a62f6d59e837867693f042f5b8f5a236"},
      {64, "7160b8fb5e9e4023d549c3971fbaeead"},  {65, "70bd662e7aefbda85a0f7244167b7897"},
      {119, "e84905d4214f4d1ca56c2cdcc152b143"}, {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
      {128, "10b2da1a82f16d99a81a7203fe9f02cb"}, {1000, "10046f077f2082ac19676b8079f1cb1a"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data(c.length);
    // The expected digests belong to this exact pattern, wrapped modulo 256, so changing the
    // formula means computing the table again.
    for (size_t i = 0; i < c.length; ++i) data[i] = uint8_t(i * 7 + 3);
    TMD5Digest whole;
    MD5Buffer(data.data(), data.size(), whole);
    EXPECT_EQ(ToHex(whole.data(), 16), c.digest) << c.length;

    // Pieces of 64 hand over whole blocks; the other sizes leave a partial block for the context
    // to carry into the next update.
    for (size_t piece : {1u, 7u, 63u, 64u, 65u}) {
      TMD5Context context;
      MD5Init(context);
      for (size_t at = 0; at < data.size(); at += piece)
        MD5Update(context, data.data() + at, std::min(piece, data.size() - at));
      TMD5Digest pieces;
      MD5Final(context, pieces);
      EXPECT_TRUE(DigestsEqual(whole, pieces)) << c.length << " in pieces of " << piece;
    }
  }
}

// The one-pass digest of a buffer against the streaming one, for every length over three
// blocks and at each alignment of the input.
TEST(MD5Test, OnePassEqualsStreamingAtEveryLengthAndAlignment) {
  // The three spare bytes let offset 3 still reach length 200, past three blocks of 64.
  std::vector<uint8_t> bytes(200 + 3);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + 17);
  for (size_t offset = 0; offset < 4; ++offset)
    for (size_t length = 0; length + offset <= bytes.size(); ++length) {
      const uint8_t* input = bytes.data() + offset;
      TMD5Digest whole;
      MD5Buffer(input, length, whole);
      TMD5Context context;
      MD5Init(context);
      MD5Update(context, input, length);
      TMD5Digest streamed;
      MD5Final(context, streamed);
      ASSERT_TRUE(DigestsEqual(whole, streamed)) << "length " << length << " at offset " << offset;
    }
}

TEST(MD5Test, FinalWipesTheContextAndDigestsCompareByValue) {
  static_assert(sizeof(TMD5Context) == 88);
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, "quarnbeltox", 11);
  TMD5Digest digest;
  MD5Final(context, digest);
  const TMD5Context zero{};
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);

  EXPECT_TRUE(DigestsEqual(digest, MD5Of("quarnbeltox")));
  TMD5Digest other = digest;
  // Flipping one bit of the last byte catches a comparison that stops before all 16 bytes.
  other[15] ^= 1;
  EXPECT_FALSE(DigestsEqual(digest, other));
}

}  // namespace
}  // namespace tavrix
