#include "engine/core/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = seed;
  for (auto& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = uint8_t(state >> 24);
  }
  return bytes;
}

// Every length around the 16- and 64-byte steps, at every alignment, continuing several CRCs,
// answers what zlib answers.
TEST(Crc32, AnswersZlibAtEveryLengthAndAlignment) {
  const std::vector<uint8_t> bytes = PatternBytes(4096 + 16, 7);
  for (const uint32_t start : {0u, 1u, 0xFFFFFFFFu, 0x12345678u, 0x80000000u}) {
    for (size_t at = 0; at < 16; ++at) {
      for (size_t count = 0; count <= 1100; count += (count < 300 ? 1 : 37)) {
        ASSERT_EQ(Crc32(start, bytes.data() + at, count), uint32_t(crc32(start, bytes.data() + at, uInt(count))))
            << "start " << start << " at " << at << " count " << count;
      }
    }
  }
  // A whole 64 KiB block, all zeros and all ones too.
  for (const uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
    const std::vector<uint8_t> same(65536, fill);
    EXPECT_EQ(Crc32(0, same.data(), same.size()), uint32_t(crc32(0, same.data(), uInt(same.size()))));
  }
}

// A range split anywhere gives the CRC of the whole, as the journal's records continue the
// CRC of their head.
TEST(Crc32, ContinuesAcrossSplits) {
  const std::vector<uint8_t> bytes = PatternBytes(3000, 11);
  const uint32_t whole = Crc32(0, bytes.data(), bytes.size());
  for (size_t split : {size_t(0), size_t(13), size_t(63), size_t(64), size_t(65), size_t(1000), size_t(2999)})
    EXPECT_EQ(Crc32(Crc32(0, bytes.data(), split), bytes.data() + split, bytes.size() - split), whole) << split;
}

// python3's zlib, a separate implementation, on bytes written to a file.
TEST(Crc32, AnswersPython3sZlib) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  testing::TempFolder folder;
  const std::string path = folder.File("bytes");
  const std::vector<uint8_t> bytes = PatternBytes(200003, 5);
  testing::WriteFileBytes(path, bytes);
  const std::string script = "import sys,zlib\nb=open(sys.argv[1],'rb').read()\n"
                             "print(zlib.crc32(b), zlib.crc32(b[77:70077], 305419896))\n";
  const testing::ProgramResult run = testing::RunProgram({"python3", "-c", script, path});
  ASSERT_EQ(run.exitCode, 0);
  const std::string expected = std::to_string(Crc32(0, bytes.data(), bytes.size())) + " " +
                               std::to_string(Crc32(305419896u, bytes.data() + 77, 70000)) + "\n";
  EXPECT_EQ(run.output, expected);
}

}  // namespace
}  // namespace tavrix
