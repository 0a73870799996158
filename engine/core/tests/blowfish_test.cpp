/*
 * Checks the Blowfish routines against published vectors and against openssl. BlowfishInit fills a
 * context from a key and an optional start vector; the block calls then leave it unchanged, while
 * the CBC calls carry the chaining vector in it from one 8-byte block to the next. CBC blocks must
 * therefore go through in order, and BlowfishReset must come before a second pass with the same
 * context.
 */
#include "engine/core/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/md5.h"
#include "test_support/hex_text.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using testing::FromHex;
using testing::ToHex;

TBlowfishContext MakeContext(const std::vector<uint8_t>& key, const uint8_t* vector = nullptr) {
  TBlowfishContext context;
  BlowfishInit(context, key.data(), key.size(), vector);
  return context;
}

// Eric Young's published ECB test set for Blowfish (8-byte keys).
TEST(BlowfishTest, GivesThePublishedEcbVectors) {
  // The cipher's 18 subkeys and four tables of 256 words take 4168 bytes, which leaves 16, the
  // room of two blocks.
  static_assert(sizeof(TBlowfishContext) == 4184);
  const struct {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"1111111111111111", "0123456789abcdef", "7d0cc630afda1ec7"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
  };
  for (const auto& c : cases) {
    const TBlowfishContext context = MakeContext(FromHex(c.key));
    const std::vector<uint8_t> plain = FromHex(c.plain);
    uint8_t cipher[8], back[8];
    BlowfishEncryptBlock(context, plain.data(), cipher);
    EXPECT_EQ(ToHex(cipher, 8), c.cipher) << "key " << c.key;
    BlowfishDecryptBlock(context, cipher, back);
    EXPECT_EQ(ToHex(back, 8), c.plain) << "key " << c.key;
  }
}

// The published CBC vector: 16-byte key, vector FEDCBA9876543210, the text
// "7654321 Now is the time for " with its terminating zero, padded with zeros to 32 bytes.
TEST(BlowfishTest, GivesThePublishedCbcVectorAndItsInverse) {
  const std::vector<uint8_t> key = FromHex("0123456789abcdeff0e1d2c3b4a59687");
  const std::vector<uint8_t> vector = FromHex("fedcba9876543210");
  std::vector<uint8_t> data(32, 0);
  // 28 characters and the terminating zero; the three bytes left of the 32 stay zero.
  std::memcpy(data.data(), "7654321 Now is the time for ", 29);

  TBlowfishContext context = MakeContext(key, vector.data());
  std::vector<uint8_t> cipher(32);
  for (size_t at = 0; at < 32; at += 8) BlowfishEncryptCBC(context, &data[at], &cipher[at]);
  EXPECT_EQ(ToHex(cipher.data(), 32), "6b77b4d63006dee605b156e27403979358deb9e7154616d959f1652bd5ff92cc");

  // Encrypting left the last cipher block as the chaining vector. Without the reset the first
  // block would be deciphered against that instead of the start vector and come out wrong.
  BlowfishReset(context);
  // Works in place, so the call has to keep the cipher block for the next step before overwriting
  // it with plain text.
  for (size_t at = 0; at < 32; at += 8) BlowfishDecryptCBC(context, &cipher[at], &cipher[at]);
  EXPECT_EQ(cipher, data);
}

TEST(BlowfishTest, ChainingChangesRepeatsAndResetRestarts) {
  TBlowfishContext context = MakeContext(FromHex("00112233445566778899aabbccddeeff"));
  const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t first[8], second[8], again[8];
  BlowfishEncryptCBC(context, block, first);
  BlowfishEncryptCBC(context, block, second);
  // The second block is mixed with the first one's cipher text, so equal input gives different
  // output.
  EXPECT_NE(std::memcmp(first, second, 8), 0);
  BlowfishReset(context);
  BlowfishEncryptCBC(context, block, again);
  EXPECT_EQ(std::memcmp(first, again, 8), 0);

  uint8_t mixed[3];
  const uint8_t source[3] = {0xf0, 0x0f, 0xaa}, mask[3] = {0xff, 0xff, 0x0f};
  // Three bytes show that the length need not be a whole block: f0^ff = 0f, 0f^ff = f0, aa^0f =
  // a5.
  XorBytes(source, mask, mixed, 3);
  EXPECT_EQ(ToHex(mixed, 3), "0ff0a5");
}

// The engine's cipher key is the MD5 digest of a password, with an all-zero vector; a
// buffer it enciphers must decipher with openssl's bf-cbc.
TEST(BlowfishTest, EnginesCipherTextDeciphersWithOpenssl) {
  if (!testing::ProgramAvailable("openssl")) GTEST_SKIP() << "openssl is not installed";
  const TMD5Digest key = MD5Of("quarnbeltox");
  TBlowfishContext context;
  BlowfishInit(context, key.data(), key.size());

  std::vector<uint8_t> plain(4096);
  // i * 31 alone repeats every 256 bytes; adding i >> 8 shifts each stretch, so byte 0 is 0 and
  // byte 256 is 1.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 31 + (i >> 8));
  std::vector<uint8_t> cipher(plain.size());
  for (size_t at = 0; at < plain.size(); at += 8) BlowfishEncryptCBC(context, &plain[at], &cipher[at]);

  testing::TempFolder folder;
  testing::WriteFileBytes(folder.File("cipher.bin"), cipher);
  // -K passes the digest as the raw key, with no derivation by openssl. The 4096 bytes are whole
  // blocks with no padding added, so without -nopad openssl would take the last bytes for padding
  // and fail.
  const std::vector<std::string> base = {"openssl", "enc", "-d", "-bf-cbc", "-nopad", "-K", ToHex(key.data(), 16),
                                         "-iv", "0000000000000000", "-in", folder.File("cipher.bin"),
                                         "-out", folder.File("plain.bin")};
  int status = testing::RunProgram(base).exitCode;
  if (status != 0) {
    // OpenSSL 3 keeps Blowfish in its legacy provider.
    std::vector<std::string> legacy = base;
    // Naming a provider stops openssl from loading the default one by itself, so both are named.
    legacy.insert(legacy.end(), {"-provider", "legacy", "-provider", "default"});
    status = testing::RunProgram(legacy).exitCode;
  }
  ASSERT_EQ(status, 0) << "openssl could not decipher";
  EXPECT_EQ(testing::ReadFileBytes(folder.File("plain.bin")), plain);
}

}  // namespace
}  // namespace tavrix
