// The old bytes of a large write-back reach the journal file in pieces as they are read, not
// all held in memory first, and are put back whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_file.h"
#include "engine/core/table_journal.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// A table file that notes the journal file's size on disk whenever the journal reads it.
class TWatchedFile : public TEngineFile {
 public:
  using TEngineFile::TEngineFile;
  uint32_t Read(void* buffer, uint32_t count, bool allow_short) override {
    struct stat info {};
    if (!journal_path.empty() && stat(journal_path.c_str(), &info) == 0)
      largest_journal_seen = std::max<uint64_t>(largest_journal_seen, uint64_t(info.st_size));
    return TEngineFile::Read(buffer, count, allow_short);
  }
  std::string journal_path;
  uint64_t largest_journal_seen = 0;
};

// `size` bytes of a fixed pattern, written to the new file `data` names.
std::vector<uint8_t> MakeDataFile(TEngineFile& data, const std::string& name, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 2654435761u >> 24);
  data.FileName = name;
  data.CreateNew();
  data.Write(bytes.data(), size);
  return bytes;
}

TEST(TableJournalPiecesTest, ALargeWriteBackIsJournaledInPiecesAndPutBackWhole) {
  testing::TempFolder folder;
  TDataEngine engine;
  engine.Activate(TEngineActivation{});
  constexpr uint32_t kSize = 6 << 20;
  TWatchedFile data(engine);
  const std::vector<uint8_t> before = MakeDataFile(data, folder.File("stok.dat"), kSize);

  TTableJournal journal({&data, nullptr, nullptr});
  journal.SetDataPath(data.FileName);
  data.journal_path = journal.Path();
  // Ranges of many pieces, as a long transaction's write-back brings them.
  std::vector<TTableJournal::TRange> ranges;
  for (uint64_t at = 0; at < kSize; at += 3 << 20) ranges.push_back({0, at, 3 << 20});
  journal.SaveAll(ranges, "", true);
  // The last reads found most of the old bytes in the journal already.
  EXPECT_GE(data.largest_journal_seen, uint64_t(4) << 20);

  // Overwritten in place, then put back from the journal.
  std::vector<uint8_t> after(kSize, 0x5A);
  data.Seek(kSeekFromStart, 0);
  data.Write(after.data(), kSize);
  journal.RollBack();
  std::vector<uint8_t> now(kSize);
  data.Seek(kSeekFromStart, 0);
  ASSERT_EQ(data.Read(now.data(), kSize, false), kSize);
  EXPECT_TRUE(now == before);
  EXPECT_FALSE(journal.OnDisk());
  data.journal_path.clear();
  data.Close();
}

// Readers take a data file that starts as they last saw it for untouched: a rollback puts its
// first bytes back only once every other byte is back and the files are cut, by a write of
// their own (a kill may stop a longer write after its first page).
TEST(TableJournalPiecesTest, ARollbackPutsTheDataFilesFirstBytesBackAloneAndLast) {
  testing::TempFolder folder;
  TDataEngine engine;
  engine.Activate(TEngineActivation{});
  constexpr uint32_t kSize = 20000;
  TEngineFile data(engine);
  const std::vector<uint8_t> before = MakeDataFile(data, folder.File("stok.dat"), kSize);

  TTableJournal journal({&data, nullptr, nullptr});
  journal.SetDataPath(data.FileName);
  // The header with the field definitions as one range, as an index build keeps them, and a
  // range further on.
  journal.SaveAll({{0, 0, 9000}, {0, 15000, 100}}, "", false);
  // Overwritten where kept, and grown.
  const std::vector<uint8_t> after(9000, 0x5A);
  for (const auto& [at, count] : {std::pair<int64_t, uint32_t>{0, 9000}, {15000, 100}, {kSize, 5000}}) {
    data.Seek(kSeekFromStart, at);
    data.Write(after.data(), count);
  }

  const auto contents = [&] {
    std::ifstream in(data.FileName, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  // The files at every step of the rollback, before its write or cut.
  std::vector<std::vector<uint8_t>> steps;
  SetJournalStepHook([&] { steps.push_back(contents()); });
  journal.RollBack();
  SetJournalStepHook({});
  EXPECT_TRUE(contents() == before);
  // The last step at which the first bytes were still the writer's: everything else is back.
  const auto writers = std::find_if(steps.rbegin(), steps.rend(),
                                    [&](const auto& step) { return !std::equal(before.begin(), before.begin() + 8, step.begin()); });
  ASSERT_NE(writers, steps.rend());
  ASSERT_EQ(writers->size(), before.size());
  EXPECT_TRUE(std::equal(before.begin() + 8, before.end(), writers->begin() + 8));
  data.Close();
}

// Given the image about to be written, a range keeps only the old bytes that differ from it
// (the rest holds its old bytes after the write too); a later write over the same bytes in the
// same write-back compares again, even from the same memory. Put back, the file is as it was
// whatever was written.
TEST(TableJournalPiecesTest, OnlyTheBytesAnImageChangesAreKeptAndAllArePutBack) {
  testing::TempFolder folder;
  TDataEngine engine;
  engine.Activate(TEngineActivation{});
  constexpr uint32_t kSize = 20000;
  struct TWrite {
    uint64_t offset;
    std::vector<uint8_t> image;
    bool old_given;  // the old bytes from memory, as a header's are
  };
  // The old bytes of [offset, offset + length) with `change` applied.
  const auto changed = [](const std::vector<uint8_t>& old, uint64_t offset, uint64_t length,
                          const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> image(old.begin() + int64_t(offset), old.begin() + int64_t(offset + length));
    change(image);
    return image;
  };
  struct TCase {
    const char* what;
    std::function<std::vector<TWrite>(const std::vector<uint8_t>&)> writes;
    // Journal bytes at most, beyond its header: a record is 17 bytes and the old ones, a change
    // compared eight bytes at a time taking up to 7 equal ones after it.
    uint64_t most_kept;
  };
  const std::vector<TCase> cases = {
      {"an equal image", [&](const auto& old) { return std::vector<TWrite>{{4096, changed(old, 4096, 4096, [](auto&) {}), false}}; }, 0},
      {"a few bytes far apart",
       [&](const auto& old) {
         return std::vector<TWrite>{{4096, changed(old, 4096, 4096, [](auto& image) {
                                       for (size_t at : {0, 1, 900, 4095}) image[at] ^= 0xFF;
                                     }), false}};
       },
       3 * (17 + 2 + 7)},
      {"entries moved along",
       [&](const auto& old) {
         return std::vector<TWrite>{{4096, changed(old, 4096, 4096, [](auto& image) {
                                       std::copy_backward(image.begin() + 1000, image.begin() + 2000, image.begin() + 2003);
                                     }), false}};
       },
       17 + 1003 + 7},
      {"a field changed in each of neighbouring rows (one record with the equal bytes between)",
       [&](const auto& old) {
         return std::vector<TWrite>{{4096, changed(old, 4096, 4096, [](auto& image) {
                                       for (size_t row = 0; row < 20; ++row)
                                         for (size_t at = 0; at < 4; ++at) image[100 + row * 96 + at] ^= 0x5A;
                                     }), false}};
       },
       17 + 19 * 96 + 4 + 7},
      {"the same bytes written twice",
       [&](const auto& old) {
         const auto first = changed(old, 4096, 4096, [](auto& image) { std::fill_n(image.begin() + 100, 10, 0x11); });
         const auto second = changed(old, 4096, 4096, [](auto& image) {
           std::fill_n(image.begin() + 100, 10, 0x22);
           std::fill_n(image.begin() + 3000, 10, 0x22);
         });
         return std::vector<TWrite>{{4096, first, false}, {4096, second, false}};
       },
       2 * (17 + 10 + 7)},
      {"past the old end", [&](const auto&) { return std::vector<TWrite>{{18000, std::vector<uint8_t>(4000, 0x5A), false}}; }, 17 + 2000},
      {"a header from memory",
       [&](const auto& old) {
         return std::vector<TWrite>{{0, changed(old, 0, 512, [](auto& image) { image[0] += 1; image[200] += 1; }), true}};
       },
       2 * (17 + 1 + 7)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TEngineFile data(engine);
    const std::vector<uint8_t> before = MakeDataFile(data, folder.File("stok.dat"), kSize);
    TTableJournal journal({&data, nullptr, nullptr});
    journal.SetDataPath(data.FileName);
    // Every image from the same memory, as a write-back's area is.
    std::vector<uint8_t> area;
    area.reserve(8192);
    for (const TWrite& write : c.writes(before)) {
      area.assign(write.image.begin(), write.image.end());
      journal.Save(0, write.offset, area.size(), "", false, area.data(),
                   write.old_given ? before.data() + write.offset : nullptr);
      data.Seek(kSeekFromStart, int64_t(write.offset));
      data.Write(area.data(), uint32_t(area.size()));
    }
    const uint64_t journaled = std::filesystem::file_size(journal.Path());
    // The journal's header: magic, three lengths, no commit record, CRC.
    EXPECT_LE(journaled, 8 + 3 * 8 + 2 + 4 + c.most_kept);
    journal.RollBack();
    std::vector<uint8_t> now(before.size() + 1);
    data.Seek(kSeekFromStart, 0);
    ASSERT_EQ(data.Read(now.data(), uint32_t(now.size()), true), kSize);
    now.resize(kSize);
    EXPECT_TRUE(now == before);
    data.Close();
  }
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// The journal's header and records carry the CRC-32 python3's zlib computes over them, for
// ranges short and long; every record holds the file's old bytes at its offset.
TEST(TableJournalPiecesTest, TheJournalsChecksumsArePython3sZlibCrc32) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  testing::TempFolder folder;
  TDataEngine engine;
  engine.Activate(TEngineActivation{});
  TEngineFile data(engine);
  MakeDataFile(data, folder.File("stok.dat"), 200000);
  TTableJournal journal({&data, nullptr, nullptr});
  journal.SetDataPath(data.FileName);
  journal.SaveAll({{0, 0, 512}, {0, 1000, 5}, {0, 2000, 63}, {0, 3000, 64}, {0, 4000, 65}, {0, 8192, 65536},
                   {0, 100000, 99999}},
                  "", false);
  const std::string script =
      "import struct, sys, zlib\n"
      "j = open(sys.argv[1], 'rb').read(); d = open(sys.argv[2], 'rb').read()\n"
      "assert j[:8] == b'TVXJNL01'\n"
      "n = struct.unpack_from('<H', j, 32)[0]; end = 34 + n\n"
      "assert struct.unpack_from('<I', j, end)[0] == zlib.crc32(j[:end]), 'header'\n"
      "at = end + 4; lengths = []\n"
      "while at < len(j):\n"
      "    f, off, count, crc = struct.unpack_from('<BQII', j, at)\n"
      "    old = j[at + 17:at + 17 + count]\n"
      "    assert f == 0 and len(old) == count and old == d[off:off + count], off\n"
      "    assert crc == zlib.crc32(old, zlib.crc32(j[at:at + 13])), off\n"
      "    lengths.append(count); at += 17 + count\n"
      "print(sorted(lengths))\n";
  const testing::ProgramResult run = testing::RunProgram({"python3", "-c", script, journal.Path(), data.FileName});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "[5, 63, 64, 65, 512, 65536, 99999]\n");
  journal.RollBack();
  data.Close();
}

}  // namespace
}  // namespace tavrix
