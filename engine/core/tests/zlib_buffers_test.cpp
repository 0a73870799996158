/*
 * Checks the zlib wrappers by round trips, exact size arithmetic, exact error texts and an output
 * limit. SampleText supplies repeatable compressible input, and ThrownText turns a failure into a
 * string that can be compared. ZeroBomb drives zlib directly to build a small stream with a huge
 * plain size for the bounded form. The last test trades files with python3, so a mistake made
 * alike in both of our directions would still show.
 */
#include "engine/core/zlib_buffers.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>


namespace tavrix {
namespace {

std::vector<uint8_t> SampleText(size_t length) {
  const std::string words = "Tavrix kayıt defteri, cari hesap ve çek takibi. ";
  std::vector<uint8_t> data(length);
  // The added shift goes 0, 1, 2 and back to 0, changing every 997 bytes, so the text is not one
  // short pattern repeated: byte 996 is unshifted, byte 997 gets 1 and byte 2991 gets 0 again.
  for (size_t i = 0; i < length; ++i) data[i] = uint8_t(words[i % words.size()] + (i / 997) % 3);
  return data;
}

// Other exception types pass through; the fixed text returned when nothing is thrown matches none
// of the expected messages.
std::string ThrownText(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(ZlibBuffersTest, OutputSizesFollowTheRoundingRules) {
  EXPECT_EQ(CompressBufInitialSize(100), 256u);
  // 65528 + 6552 + 12 = 72092, and the next multiple of 256 is 282 * 256 = 72192.
  EXPECT_EQ(CompressBufInitialSize(65528), 72192u);
  EXPECT_EQ(CompressBufInitialSize(0), 256u);
  EXPECT_EQ(DecompressBufStep(1), 256u);
  EXPECT_EQ(DecompressBufStep(256), 256u);
  EXPECT_EQ(DecompressBufStep(257), 512u);
}

TEST(ZlibBuffersTest, RoundTripsFromEmptyToLargeAndGrowsPastTheFirstStep) {
  for (size_t length : {0u, 1u, 100u, 4096u, 65528u, 1000000u}) {
    // The million zeros shrink to roughly a thousandth, so the growth step taken from the packed
    // size is small and the output has to grow many times.
    const std::vector<uint8_t> data = length == 1000000 ? std::vector<uint8_t>(length, 0) : SampleText(length);
    const std::vector<uint8_t> packed = CompressBuf(data, 6);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x78) << "RFC 1950 header";
    EXPECT_EQ(DecompressBuf(packed), data) << length;
  }
  // Incompressible input needs more than the first guess only when the guess is too small.
  std::vector<uint8_t> noise(5000);
  uint32_t x = 12345;
  for (auto& b : noise) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  EXPECT_EQ(DecompressBuf(CompressBuf(noise, 9)), noise);
}

TEST(ZlibBuffersTest, DamagedOrTruncatedInputFailsWithZlibsWord) {
  const std::vector<uint8_t> packed = CompressBuf(SampleText(3000), 6);
  // With half a stream zlib uses up the input, then can make no progress and reports a buffer
  // error.
  std::vector<uint8_t> truncated(packed.begin(), packed.begin() + long(packed.size() / 2));
  EXPECT_EQ(ThrownText([&] { DecompressBuf(truncated); }), "Decompression error: buffer error");

  std::vector<uint8_t> damaged = packed;
  damaged[0] = 0x00;  // not a zlib header
  EXPECT_EQ(ThrownText([&] { DecompressBuf(damaged); }), "Decompression error: data error");
  EXPECT_EQ(ThrownText([&] { DecompressBuf({}); }), "Decompression error: buffer error");
  // zlib accepts levels up to 9, so 42 is refused when the stream is set up, before any input is
  // read.
  EXPECT_EQ(ThrownText([&] { CompressBuf(packed, 42); }), "Compression error: stream error");

  // A stream that asks for a preset dictionary (python3: zdict=b"cari hesap") is never ours:
  // it fails as damaged data instead of looping for more output.
  const std::vector<uint8_t> needs_dictionary = {0x78, 0xbb, 0x14, 0xa7, 0x03, 0xd1, 0x4b, 0x86, 0xb3,
                                                 0x14, 0x10, 0x4c, 0x00, 0x54, 0x9f, 0x07, 0xc1};
  EXPECT_EQ(ThrownText([&] { DecompressBuf(needs_dictionary); }), "Decompression error: data error");
}

// A zlib stream of `plain` zero bytes, made without ever holding them.
std::vector<uint8_t> ZeroBomb(size_t plain) {
  const std::vector<uint8_t> zeros(1 << 20);
  // Deflate packs zeros at about 1000 to 1, so a 500th of the plain size plus 1024 bytes holds the
  // whole stream without growing; 64 MB gets 135,241 bytes.
  std::vector<uint8_t> packed(plain / 500 + 1024);
  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
  stream.next_out = packed.data();
  stream.avail_out = uInt(packed.size());
  for (size_t left = plain; left > 0;) {
    const size_t n = std::min(left, zeros.size());
    // Reduced before the deflate call, so that the last piece sees left == 0 and goes in with
    // Z_FINISH.
    left -= n;
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = uInt(n);
    EXPECT_EQ(deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH), left == 0 ? Z_STREAM_END : Z_OK);
  }
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return packed;
}

TEST(ZlibBuffersTest, TheBoundedFormRefusesMoreThanItsLimit) {
  const std::vector<uint8_t> data = SampleText(65528);
  const std::vector<uint8_t> packed = CompressBuf(data, 6);
  struct Case {
    size_t limit;
    bool fits;
  };
  for (const Case c : {Case{65528, true}, Case{65527, false}, Case{1, false}, Case{0, false}, Case{1 << 20, true}}) {
    // Starts filled, to show that success replaces the old content and refusal empties it.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_EQ(DecompressBuf(packed, c.limit, out), c.fits) << c.limit;
    EXPECT_EQ(out, c.fits ? data : std::vector<uint8_t>{}) << c.limit;
  }
  std::vector<uint8_t> out;
  EXPECT_TRUE(DecompressBuf(CompressBuf({}, 6), 0, out));
  EXPECT_TRUE(out.empty());

  // 64 MB of zeros in about 64 KB: refused without being inflated, nothing kept.
  const std::vector<uint8_t> bomb = ZeroBomb(size_t{64} << 20);
  ASSERT_LT(bomb.size(), 131056u);
  EXPECT_FALSE(DecompressBuf(bomb, 65528, out));
  // Zero capacity, not just zero size: the memory itself was given back.
  EXPECT_EQ(out.capacity(), 0u);

  // Damaged or truncated input still fails as in the unbounded form.
  std::vector<uint8_t> damaged = packed;
  damaged[0] = 0x00;
  EXPECT_EQ(ThrownText([&] { DecompressBuf(damaged, 65528, out); }), "Decompression error: data error");
  const std::vector<uint8_t> truncated(packed.begin(), packed.begin() + long(packed.size() / 2));
  EXPECT_EQ(ThrownText([&] { DecompressBuf(truncated, 65528, out); }), "Decompression error: buffer error");
}

// python3's zlib reads what we write, and we read what it writes.
TEST(ZlibBuffersTest, StreamsAreExchangedWithPythonsZlib) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  testing::TempFolder folder;
  const std::vector<uint8_t> data = SampleText(70000);
  testing::WriteFileBytes(folder.File("ours.z"), CompressBuf(data, 9));
  testing::WriteFileBytes(folder.File("plain.bin"), data);
  const std::string script =
      "import sys, zlib\n"
      "d = sys.argv[1]\n"
      "plain = open(d + '/plain.bin', 'rb').read()\n"
      "if zlib.decompress(open(d + '/ours.z', 'rb').read()) != plain: sys.exit(3)\n"
      "open(d + '/theirs.z', 'wb').write(zlib.compress(plain, 1))\n";
  // Exit code 3 marks a content mismatch, apart from the 1 Python gives for an uncaught exception;
  // theirs.z is written only after a match.
  ASSERT_EQ(testing::RunProgram({"python3", "-c", script, folder.Path()}).exitCode, 0);
  EXPECT_EQ(DecompressBuf(testing::ReadFileBytes(folder.File("theirs.z"))), data);
}

}  // namespace
}  // namespace tavrix
