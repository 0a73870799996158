// The BLOB file: chain shapes, a compressed BLOB inflated by python3's zlib, block data
// limits, free blocks, damaged chains and fuzzed block images.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "engine/core/blob_buffer.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/core/tests/table_file_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "test_support/run_program.h"

namespace tavrix {
namespace {

// Consecutive values starting at the seed, wrapping from 255 to 0. Since 494 is not a multiple of
// 256, neighbouring blocks of a long value start with different bytes, so blocks joined in the
// wrong order show up in a comparison.
std::vector<uint8_t> Bytes(size_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), seed);
  return bytes;
}

class BlobFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.Activate(TEngineActivation{});
    table_.Create({TFieldDefinition::Make(1, "KOD", FLD_STRING, 0, 10), TFieldDefinition::Make(2, "NOT", FLD_BLOB, SUB_MEMO)});
  }
  // Fetches one block through the cache and drops its pin at once, so the reference holds only
  // until the cache recycles that buffer. The damage tests change blocks through it and rely on
  // ReadBlob meeting the changed copy.
  TBlock& Block(uint32_t number) {
    TBuffer* raw = nullptr;
    table_.blob.GetBuffer(nullptr, 0, int32_t(number), false, kReadNoDirection, raw);
    raw->Unpin();
    return *static_cast<TBlock*>(raw);
  }
  TDataEngine engine_;
  testing::TempFolder folder_;
  // Built from the engine and the folder, so it must stay declared after both; it is then also
  // destroyed before them.
  TTestTableFiles table_{engine_, folder_.Path()};
};

TEST_F(BlobFileTest, ChainShapeOfAThousandBytes) {
  TBlobFile& blob = table_.blob;
  const std::vector<uint8_t> value = Bytes(1000, 1);
  // A first block of 0 starts a new chain; 41 is the revision, which the loop below expects in
  // every block.
  const uint32_t first = blob.WriteBlob(0, 41, value);
  EXPECT_EQ(first, 1u);
  struct TExpect {
    uint32_t prev, next;
    uint16_t length;
    uint32_t size;
  };
  // One row per block, 1 to 3. A 512-byte block has an 18-byte header and 494 bytes of data, so
  // 1000 splits into 494 + 494 + 12. Only the first block carries the total size.
  const TExpect expected[] = {{0, 2, 494, 1000}, {1, 3, 494, 0}, {2, 0, 12, 0}};
  for (uint32_t b = 1; b <= 3; ++b) {
    const TBlock& block = Block(b);
    EXPECT_EQ(block.GetPrevBlock(), expected[b - 1].prev);
    EXPECT_EQ(block.GetNextBlock(), expected[b - 1].next);
    EXPECT_EQ(block.GetDataLength(), expected[b - 1].length);
    EXPECT_EQ(block.GetBlobSize(), expected[b - 1].size);
    EXPECT_EQ(block.GetBlobRevision(), 41u);
  }
  table_.Flush();
  EXPECT_EQ(blob.ReadBlob(first), value);
  // Exactly one block's data, and an empty BLOB.
  const uint32_t one = blob.WriteBlob(0, 42, Bytes(494, 7));
  EXPECT_EQ(Block(one).GetNextBlock(), 0u);
  // An empty value takes no block and gives 0 as its chain, so blocks 1 to 4 are in use and 5
  // comes next.
  EXPECT_EQ(blob.WriteBlob(0, 43, {}), 0u);
  EXPECT_EQ(blob.GetFirstFreeBlock(), 5u);
}

TEST_F(BlobFileTest, RewritingReusesAndFreesBlocks) {
  TBlobFile& blob = table_.blob;
  const uint32_t first = blob.WriteBlob(0, 1, Bytes(2000, 3));  // blocks 1..5
  EXPECT_EQ(blob.GetNextItem(), 6u);
  // 600 bytes need two blocks. The freed ones are handed out last freed first, which makes 5 the
  // head of the free chain.
  EXPECT_EQ(blob.WriteBlob(first, 2, Bytes(600, 9)), first);  // keeps 1, 2; frees 3..5
  EXPECT_EQ(blob.GetFirstFreeBlock(), 5u);
  // 1400 bytes need three blocks (494 + 494 + 412), exactly the free ones, so the file does not
  // grow.
  const uint32_t other = blob.WriteBlob(0, 3, Bytes(1400, 4));  // takes 5, 4, 3 back
  EXPECT_EQ(other, 5u);
  EXPECT_EQ(blob.GetNextItem(), 6u);
  EXPECT_EQ(blob.ReadBlob(first), Bytes(600, 9));
  EXPECT_EQ(blob.ReadBlob(other), Bytes(1400, 4));
  // An empty chain hands out the next block.
  EXPECT_EQ(blob.GetFirstFreeBlock(), 6u);
}

TEST_F(BlobFileTest, BlockDataLimits) {
  TBlock& block = Block(1);
  std::vector<uint8_t> bytes(600);
  // Asking for more than a block can hold is an error, while asking for more than it does hold is
  // only cut short, as the 200-byte read at the end shows.
  EXPECT_EQ(EngineErrorCodeOf([&] { block.ReadData(0, 600, bytes.data()); }), TAVRIX_INVALIDBLOBLEN);
  // One byte over the 494 a block has room for.
  EXPECT_EQ(EngineErrorCodeOf([&] { block.WriteData(0, 495, bytes.data()); }), TAVRIX_INVALIDBLOBLEN);
  block.WriteData(0, 12, Bytes(12, 0).data());
  EXPECT_EQ(block.ReadData(0, 200, bytes.data()), 12u);
}

TEST_F(BlobFileTest, DamagedChainsAreRefused) {
  TBlobFile& blob = table_.blob;
  const uint32_t first = blob.WriteBlob(0, 1, Bytes(1500, 0));  // blocks 1..4
  // Blocks 2 and 3 now point at each other, so a reader trusting the links would never reach an
  // end.
  Block(3).SetNextBlock(2);  // loops
  EXPECT_EQ(EngineErrorCodeOf([&] { blob.ReadBlob(first); }), TAVRIX_MEMOCORRUPT);
  Block(3).SetNextBlock(9);  // past the file
  EXPECT_EQ(EngineErrorCodeOf([&] { blob.ReadBlob(first); }), TAVRIX_MEMOCORRUPT);
  Block(3).SetNextBlock(4);
  // Four blocks hold at most 4 * 494 = 1976 bytes.
  Block(1).SetBlobSize(4000000);  // more than the file holds
  EXPECT_EQ(EngineErrorCodeOf([&] { blob.ReadBlob(first); }), TAVRIX_MEMOCORRUPT);
  // With the links and the size put back the value reads whole, and the next block number is still
  // 5: the refused reads added nothing to the file.
  Block(1).SetBlobSize(1500);
  EXPECT_EQ(blob.ReadBlob(first).size(), 1500u);
  EXPECT_EQ(blob.GetNextItem(), 5u);
}

TEST_F(BlobFileTest, CompressedBlobInflatesWithPythonZlib) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  TBlobBuffer image(nullptr, engine_);
  image.Field = TFieldDefinition::Make(2, "NOT", FLD_BLOB, SUB_MEMO);
  image.Field.SetCompression(6);
  std::string text;
  for (int i = 0; i < 300; ++i) text += "Cari hesap " + std::to_string(i) + " bakiye\n";
  image.SetSize(int32_t(text.size()));
  std::copy(text.begin(), text.end(), image.Data().begin());
  EXPECT_TRUE(image.Modified);
  // Taken before compressing, because CompressData replaces the data; the last check finds the
  // uncompressed length in this copy.
  image.KeepOriginal();
  image.CompressData();
  ASSERT_LT(image.Size(), int32_t(text.size()));
  const uint32_t first = table_.blob.WriteBlob(0, 5, image.Data());
  EXPECT_EQ(Block(first).GetBlobSize(), uint32_t(image.Size()));
  // Python opens the file by itself and sees only what has left the cache.
  table_.Flush();
  // Follows the chain in the file and inflates what it holds.
  const std::string script = R"(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
size = int(sys.argv[2])
b, out = int(sys.argv[3]), b''
while b:
    at = 512 + (b - 1) * size
    prev, nxt, length, rev, total = struct.unpack_from('<IIHII', d, at)
    out += d[at + 18: at + 18 + length]
    b = nxt
sys.stdout.buffer.write(zlib.decompress(out))
)";
  // The script finds block b at 512 + (b - 1) * 512, so block 1 is at 512 and block 2 at 1024, and
  // skips each block's 18 header bytes (4 + 4 + 2 + 4 + 4).
  const auto result = testing::RunProgram({"python3", "-c", script, folder_.File("stok.blb"), "512", std::to_string(first)});
  EXPECT_EQ(result.output, text);
  TBlobBuffer back(nullptr, engine_);
  back.Field = image.Field;
  back.Data() = table_.blob.ReadBlob(first);
  back.DecompressData();
  EXPECT_EQ(std::string(back.Data().begin(), back.Data().end()), text);
  EXPECT_EQ(image.Original().size(), text.size());
}

TEST_F(BlobFileTest, RandomBlockImagesLoadOrFailWithCorruption) {
  std::mt19937 random(124);
  std::vector<uint8_t> image(512);
  int loaded = 0;
  for (int round = 0; round < 2000; ++round) {
    for (auto& b : image) b = uint8_t(random());
    // The high byte of the little-endian data length at offset 8. A fully random one would nearly
    // always exceed 494 and be refused; 0 gives lengths up to 255, 1 gives 256 to 511 on both
    // sides of the limit, and 2 is past it.
    image[9] = uint8_t(random() % 3);
    TBlock block(table_.blob);
    const uint16_t code = EngineErrorCodeOf([&] { block.LoadFromDiskImage(image.data()); });
    ASSERT_TRUE(code == 0 || code == TAVRIX_MEMOCORRUPT) << code;
    if (code != 0) continue;
    ++loaded;
    std::vector<uint8_t> out(block.GetDataLength());
    EXPECT_EQ(block.ReadData(0, uint32_t(out.size()), out.data()), out.size());
    block.SaveToDiskImage(image.data());
  }
  // Keeps the test from passing when every image is refused and the read and save above never run.
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace tavrix
