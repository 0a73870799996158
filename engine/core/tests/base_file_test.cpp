// File semantics shared by the in-memory and the physical file: positions per handle, reads
// across the end, writes of zero bytes, seeks, and the byte-range lock list.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "engine/core/base_file.h"
#include "engine/core/data_engine.h"
#include "engine/core/memory_file.h"
#include "engine/core/physical_file.h"
#include "engine/lib/error_codes.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

enum class Kind { Memory, Physical };

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  return info.param == Kind::Memory ? "Memory" : "Physical";
}

class FileSemanticsTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    const bool in_memory = GetParam() == Kind::Memory;
    name_ = in_memory ? std::string("Work/t.dat") : folder_.File("t.dat");
    handle_ = engine_.CreateFile(name_, in_memory, false, false, file_);
    ASSERT_GT(handle_, 0);
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    if (file_) engine_.CloseFile(file_, GetParam() == Kind::Memory, handle_);
  }

  void WriteAt(int64_t at, const std::vector<uint8_t>& bytes) {
    file_->Seek(handle_, kSeekFromStart, at);
    ASSERT_EQ(file_->Write(handle_, bytes.data(), uint32_t(bytes.size())), int32_t(bytes.size()));
  }
  std::vector<uint8_t> ReadAt(int64_t at, uint32_t count) {
    std::vector<uint8_t> out(count, 0xEE);
    file_->Seek(handle_, kSeekFromStart, at);
    const int32_t n = file_->Read(handle_, out.data(), count);
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
  }
  static std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(seed + i * 7);
    return bytes;
  }

  testing::TempFolder folder_;
  TDataEngine engine_;
  std::string name_;
  TBaseFile* file_ = nullptr;
  int32_t handle_ = 0;
};

TEST_P(FileSemanticsTest, ReadsStopAtTheEndAndLeaveThePositionThere) {
  const auto bytes = Pattern(100, 3);
  WriteAt(0, bytes);
  EXPECT_EQ(file_->GetSize(), 100u);

  uint8_t buffer[64];
  file_->Seek(handle_, kSeekFromStart, 100);
  EXPECT_EQ(file_->Read(handle_, buffer, 10), 0);  // at the end

  file_->Seek(handle_, kSeekFromStart, 90);
  EXPECT_EQ(file_->Read(handle_, buffer, 64), 10);  // across the end
  EXPECT_EQ(0, std::memcmp(buffer, bytes.data() + 90, 10));
  EXPECT_EQ(file_->Seek(handle_, kSeekFromCurrent, 0), 100);

  EXPECT_EQ(file_->Read(handle_ + 1000, buffer, 10), 0);  // a handle that is not open
}

// A read at an offset gives the bytes, the count and the handle's position that a seek then a
// read on another handle give (the physical file does both under one hold of its lock).
TEST_P(FileSemanticsTest, AReadAtAnOffsetActsAsASeekThenARead) {
  const auto bytes = Pattern(300, 5);
  WriteAt(0, bytes);
  const int32_t second = file_->OpenFile();
  ASSERT_GT(second, 0);
  struct Case {
    int64_t at;
    uint32_t count;
    int32_t read;
  };
  const Case cases[] = {{0, 300, 300}, {17, 40, 40}, {280, 64, 20}, {300, 8, 0}, {900, 8, 0}, {-5, 8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    std::vector<uint8_t> at(c.count, 0xEE);
    std::vector<uint8_t> seek_read(c.count, 0xEE);
    // The handle starts elsewhere: the read must not start from its old position.
    file_->Seek(handle_, kSeekFromStart, 123);
    EXPECT_EQ(file_->ReadAt(handle_, c.at, at.data(), c.count), c.read);
    file_->Seek(uint32_t(second), kSeekFromStart, c.at);
    EXPECT_EQ(file_->Read(uint32_t(second), seek_read.data(), c.count), c.read);
    EXPECT_EQ(at, seek_read);
    if (c.read > 0) {
      EXPECT_EQ(0, std::memcmp(at.data(), bytes.data() + c.at, size_t(c.read)));
    }
    EXPECT_EQ(file_->Seek(handle_, kSeekFromCurrent, 0), file_->Seek(uint32_t(second), kSeekFromCurrent, 0));
  }
  file_->CloseFile(uint32_t(second));
  uint8_t byte = 0;
  EXPECT_EQ(file_->ReadAt(uint32_t(second), 0, &byte, 1), 0);  // a handle that is not open
}

TEST_P(FileSemanticsTest, AZeroByteWriteSetsTheEndShorterOrLonger) {
  WriteAt(0, Pattern(1000, 9));
  const uint8_t unused = 0;

  file_->Seek(handle_, kSeekFromStart, 400);
  EXPECT_EQ(file_->Write(handle_, &unused, 0), 0);
  EXPECT_EQ(file_->GetSize(), 400u);

  file_->Seek(handle_, kSeekFromStart, 70000);  // beyond one memory block
  EXPECT_EQ(file_->Write(handle_, &unused, 0), 0);
  EXPECT_EQ(file_->GetSize(), 70000u);
  // Bytes between the old and the new end read as zeros.
  const auto tail = ReadAt(400, 69600);
  ASSERT_EQ(tail.size(), 69600u);
  EXPECT_EQ(std::count(tail.begin(), tail.end(), 0), 69600);
  auto head = Pattern(1000, 9);
  head.resize(400);
  EXPECT_EQ(ReadAt(0, 400), head);
}

TEST_P(FileSemanticsTest, ShrinkThenGrowShowsZerosNotOldBytes) {
  WriteAt(0, Pattern(200000, 1));  // spans four memory blocks
  const uint8_t unused = 0;
  file_->Seek(handle_, kSeekFromStart, 10);
  ASSERT_EQ(file_->Write(handle_, &unused, 0), 0);
  WriteAt(150000, {0xAB});
  EXPECT_EQ(file_->GetSize(), 150001u);
  const auto gap = ReadAt(10, 149990);
  EXPECT_EQ(std::count(gap.begin(), gap.end(), 0), 149990);
  EXPECT_EQ(ReadAt(0, 10), std::vector<uint8_t>(Pattern(10, 1)));

  // Shortened to nothing, the file starts afresh.
  file_->Seek(handle_, kSeekFromStart, 0);
  ASSERT_EQ(file_->Write(handle_, &unused, 0), 0);
  EXPECT_EQ(file_->GetSize(), 0u);
  WriteAt(5, {1});
  EXPECT_EQ(ReadAt(0, 6), (std::vector<uint8_t>{0, 0, 0, 0, 0, 1}));
}

TEST_P(FileSemanticsTest, WritesAcrossBlockBoundariesReadBackWhole) {
  const auto bytes = Pattern(3 * kMemoryFileBlockSize + 17, 5);
  WriteAt(kMemoryFileBlockSize - 5, bytes);
  EXPECT_EQ(ReadAt(kMemoryFileBlockSize - 5, uint32_t(bytes.size())), bytes);
  EXPECT_EQ(file_->GetSize(), kMemoryFileBlockSize - 5 + bytes.size());
}

TEST_P(FileSemanticsTest, SeeksFromTheEndAndHandlesKeepTheirOwnPositions) {
  WriteAt(0, Pattern(500, 2));
  EXPECT_EQ(file_->Seek(handle_, kSeekFromEnd, -20), 480);
  EXPECT_EQ(file_->Seek(handle_, kSeekFromEnd, 0), 500);
  EXPECT_EQ(file_->Seek(handle_, kSeekFromCurrent, -100), 400);
  EXPECT_EQ(file_->Seek(handle_, 7, 123), 400);  // unknown origin: unchanged

  // Before the start nothing is read or written.
  EXPECT_EQ(file_->Seek(handle_, kSeekFromEnd, -600), -100);
  uint8_t byte = 1;
  EXPECT_EQ(file_->Read(handle_, &byte, 1), 0);
  EXPECT_EQ(file_->Write(handle_, &byte, 1), -1);
  EXPECT_EQ(file_->GetSize(), 500u);

  const int32_t second = file_->OpenFile();
  ASSERT_GT(second, handle_);
  file_->Seek(handle_, kSeekFromStart, 10);
  file_->Seek(uint32_t(second), kSeekFromStart, 300);
  uint8_t a = 0, b = 0;
  file_->Read(handle_, &a, 1);
  file_->Read(uint32_t(second), &b, 1);
  EXPECT_EQ(a, Pattern(500, 2)[10]);
  EXPECT_EQ(b, Pattern(500, 2)[300]);
  file_->CloseFile(uint32_t(second));
}

TEST_P(FileSemanticsTest, HandleNumbersKeepGrowing) {
  const int32_t a = file_->OpenFile();
  file_->CloseFile(uint32_t(a));
  const int32_t b = file_->OpenFile();
  EXPECT_EQ(a, handle_ + 1);
  EXPECT_EQ(b, handle_ + 2);
  EXPECT_EQ(file_->OpenCount(), 2);
  file_->CloseFile(uint32_t(b));
  file_->CloseFile(uint32_t(b));  // already closed: ignored
  EXPECT_EQ(file_->OpenCount(), 1);
}

struct LockCase {
  uint64_t offset;
  uint64_t length;
  bool granted;
};

TEST_P(FileSemanticsTest, OverlappingLocksAreRefusedAndUnlockGoesByStart) {
  ASSERT_TRUE(file_->LockRange(100, 10));  // [100, 109]
  const LockCase cases[] = {
      {105, 10, false},  // [105, 114] overlaps the end
      {95, 6, false},    // [95, 100] touches the start
      {90, 111, false},  // [90, 200] covers it
      {100, 1, false},   // same start
      {109, 1, false},   // its last byte
      {110, 10, true},   // [110, 119] right after
      {90, 10, true},    // [90, 99] right before
  };
  for (const auto& c : cases)
    EXPECT_EQ(file_->LockRange(c.offset, c.length), c.granted) << c.offset << "+" << c.length;
  EXPECT_FALSE(file_->LockRange(500, 0));  // empty range

  if (GetParam() == Kind::Memory) {
    // The in-memory list releases by start, whatever the length.
    EXPECT_FALSE(file_->UnlockRange(101, 10));
    EXPECT_TRUE(file_->UnlockRange(100, 999));
  } else {
    // The OS releases the range exactly as it was taken.
    EXPECT_FALSE(file_->UnlockRange(101, 10));
    EXPECT_TRUE(file_->UnlockRange(100, 10));
  }
  EXPECT_FALSE(file_->UnlockRange(100, 10));
  EXPECT_TRUE(file_->LockRange(105, 5));
}

// A span unlock takes away the parts of locks inside it; the parts outside stay as locks of
// their own, released exactly.
TEST_P(FileSemanticsTest, ASpanUnlockCutsAcrossLocksAndKeepsThePartsOutside) {
  ASSERT_TRUE(file_->LockRange(100, 64));  // [100, 163]
  ASSERT_TRUE(file_->LockRange(164, 64));  // [164, 227]
  ASSERT_TRUE(file_->LockRange(300, 1));
  EXPECT_TRUE(file_->UnlockSpan(120, 80));  // [120, 199]
  const LockCase cases[] = {
      {100, 1, false}, {119, 1, false}, {120, 1, true},  {163, 1, true},
      {164, 1, true},  {199, 1, true},  {200, 1, false}, {227, 1, false}, {300, 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_->RangeLocked(c.offset, c.length), !c.granted) << c.offset;
    EXPECT_EQ(file_->LockRange(c.offset, c.length), c.granted) << c.offset;
  }
  EXPECT_TRUE(file_->UnlockRange(100, 20));
  EXPECT_TRUE(file_->UnlockRange(200, 28));
  EXPECT_TRUE(file_->UnlockSpan(5000, 10));  // nothing held there
  EXPECT_FALSE(file_->UnlockSpan(5000, 0));
}

TEST_P(FileSemanticsTest, LocksAboveFourGigabytesAndNearTheTop) {
  const int64_t top = INT64_MAX;
  EXPECT_TRUE(file_->LockRange(uint64_t(top) - 65535, 65535));
  EXPECT_FALSE(file_->LockRange(uint64_t(top) - 1, 1));
  EXPECT_TRUE(file_->LockRange(4294967295u - 1, 1));
  EXPECT_TRUE(file_->UnlockRange(uint64_t(top) - 65535, 65535));
}

TEST_P(FileSemanticsTest, MovesAndCountsBeyondTheSignedRangeAreRefused) {
  WriteAt(0, Pattern(10, 4));
  // A seek that would pass the range of positions leaves the position where it was.
  EXPECT_EQ(file_->Seek(handle_, kSeekFromStart, INT64_MAX), INT64_MAX);
  EXPECT_EQ(file_->Seek(handle_, kSeekFromCurrent, 1), INT64_MAX);
  EXPECT_EQ(file_->Seek(handle_, kSeekFromStart, INT64_MIN), INT64_MIN);
  EXPECT_EQ(file_->Seek(handle_, kSeekFromCurrent, -1), INT64_MIN);
  EXPECT_EQ(file_->Seek(handle_, kSeekFromEnd, INT64_MAX), INT64_MIN);
  EXPECT_EQ(file_->Seek(handle_, kSeekFromEnd, -4), 6);

  // A count the signed result cannot report is refused before the buffer is touched.
  uint8_t buffer[16] = {};
  file_->Seek(handle_, kSeekFromStart, 0);
  EXPECT_EQ(file_->Write(handle_, buffer, 0x80000000u), -1);
  EXPECT_EQ(file_->GetSize(), 10u);
  EXPECT_EQ(ReadAt(0, 10), Pattern(10, 4));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, FileSemanticsTest, ::testing::Values(Kind::Memory, Kind::Physical), KindName);

TEST(MemoryFileTest, GrowsInWholeBlocksAndCreateDropsThem) {
  TDataEngine engine;
  TMemoryFile file(&engine);
  const int32_t h = file.CreateFile();
  const uint8_t byte = 7;
  file.Seek(uint32_t(h), kSeekFromStart, kMemoryFileBlockSize);
  ASSERT_EQ(file.Write(uint32_t(h), &byte, 1), 1);
  EXPECT_EQ(file.AllocatedSize(), 2 * int64_t(kMemoryFileBlockSize));
  file.CloseFile(uint32_t(h));
  const int32_t again = file.CreateFile();
  EXPECT_EQ(file.AllocatedSize(), 0);
  EXPECT_EQ(file.GetSize(), 0u);
  file.CloseFile(uint32_t(again));
}

TEST(MemoryFileTest, NoMoreThan65535HandlesAreOpen) {
  TDataEngine engine;
  TMemoryFile file(&engine);
  ASSERT_EQ(file.CreateFile(), 1);
  for (int i = 2; i <= 65535; ++i) ASSERT_EQ(file.OpenFile(), i);
  EXPECT_EQ(file.OpenFile(), -int32_t(TAVRIX_OSEMFILE));
  EXPECT_EQ(file.OpenCount(), 65535);
  file.CloseFile(65535);
  EXPECT_EQ(file.OpenFile(), 65536);
}

// A file whose handle numbers start near their top.
class TNumbersNearTheTop : public TMemoryFile {
 public:
  explicit TNumbersNearTheTop(TDataEngine* engine) : TMemoryFile(engine) {}
  using TMemoryFile::SetLastHandleNumber;
};

TEST(MemoryFileTest, HandleNumbersStartAgainAtOneAndPassOverOpenOnes) {
  TDataEngine engine;
  TNumbersNearTheTop file(&engine);
  ASSERT_EQ(file.CreateFile(), 1);
  ASSERT_EQ(file.OpenFile(), 2);
  file.SetLastHandleNumber(uint32_t(INT32_MAX) - 1);
  EXPECT_EQ(file.OpenFile(), INT32_MAX);
  EXPECT_EQ(file.OpenFile(), 3);  // 1 and 2 are still open
  file.CloseFile(1);
  file.SetLastHandleNumber(uint32_t(INT32_MAX));
  EXPECT_EQ(file.OpenFile(), 1);
  EXPECT_EQ(file.OpenFile(), 4);
  EXPECT_EQ(file.OpenCount(), 5);
  for (uint32_t handle : {1u, 2u, 3u, 4u, uint32_t(INT32_MAX)}) file.CloseFile(handle);
  EXPECT_EQ(file.OpenCount(), 0);
}

TEST(MemoryFileTest, AWriteThatCannotBeHeldFailsAndChangesNothing) {
  TDataEngine engine;
  TMemoryFile file(&engine);
  const int32_t h = file.CreateFile();
  const uint8_t byte = 7;
  ASSERT_EQ(file.Write(uint32_t(h), &byte, 1), 1);
  file.Seek(uint32_t(h), kSeekFromStart, INT64_MAX - 1);
  EXPECT_EQ(file.Write(uint32_t(h), &byte, 1), -1);
  EXPECT_EQ(file.Write(uint32_t(h), &byte, 0), -1);
  EXPECT_EQ(file.GetSize(), 1u);
}

}  // namespace
}  // namespace tavrix
