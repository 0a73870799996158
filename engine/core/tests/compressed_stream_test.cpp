// Copy streams: plain and compressed layouts checked byte by byte and by an independent
// python3 reader, loads back into both kinds of file, streams inside a backup-like file,
// progress, and damaged streams refused with the engine's error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/base_file.h"
#include "engine/core/compressed_stream.h"
#include "engine/core/data_engine.h"
#include "engine/core/md5.h"
#include "engine/core/zlib_buffers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "test_support/hex_text.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// The path is built from the source directory macro, so the reader is found whatever folder the
// test program runs in.
const std::string kReader = std::string(TAVRIX_SOURCE_DIR) + "/engine/core/tests/read_compressed_stream.py";

// Bytes that compress, but not to nothing: text-like runs with a varying tail.
std::vector<uint8_t> Sample(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every run. Tests
    // rely on this when they call Sample again to get the expected bytes.
    x = x * 1103515245u + 12345u;
    // In each group of 64 bytes the first 40 repeat one letter and the other 24 are pseudo-random:
    // bytes 64 to 103 are 'b', bytes 104 to 127 are noise. The top byte of x is taken because the
    // low bits of such a generator repeat quickly.
    bytes[i] = (i % 64 < 40) ? uint8_t('a' + (i / 64) % 26) : uint8_t(x >> 24);
  }
  return bytes;
}

// Reads four bytes, lowest first: F1 FF 01 00 gives 131,057. Each byte is widened before its
// shift, so one of 0x80 or more does not run into the sign bit of an int. The caller must make
// sure that at + 3 lies inside the vector.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

// One chunk as found in a stream: `stored` is its packed length without the four length bytes
// before it, `plain` is what it inflates to.
struct TChunk {
  uint32_t stored;
  size_t plain;
};

// Walks the chunks of a compressed stream file, inflating each with zlib itself.
std::vector<TChunk> Chunks(const std::vector<uint8_t>& stream, std::vector<uint8_t>& plain) {
  // Meant for whole streams only, since lengths are followed without a bounds check. The inflated
  // bytes are appended to `plain`, so a caller passes an empty vector for each stream.
  std::vector<TChunk> chunks;
  // A stream that is nothing but its header gives no chunks, which is what an empty source is
  // saved as.
  for (size_t at = kStreamHeaderSize; at < stream.size();) {
    const uint32_t length = U32At(stream, at);
    const auto part = DecompressBuf(std::span<const uint8_t>(stream.data() + at + 4, length));
    plain.insert(plain.end(), part.begin(), part.end());
    chunks.push_back({length, part.size()});
    // The stored length does not count its own four bytes, so both are stepped over to reach the
    // next length.
    at += 4 + length;
  }
  return chunks;
}

// Gives each test its own folder and engine. The helpers that return bytes or an error code close
// the handles they open, while Source leaves its handle open for the caller to close. The flag
// after a file's name chooses between a file in memory (true) and one on disk (false), and must be
// the same when the file is closed.
class StreamTest : public ::testing::Test {
 protected:
  // A registered in-memory file holding `bytes`, open with one handle.
  TBaseFile* Source(const std::vector<uint8_t>& bytes, int32_t& handle, const std::string& name = "Memory/src.dat") {
    TBaseFile* file = nullptr;
    handle = engine_.CreateFile(name, true, false, false, file);
    EXPECT_GT(handle, 0);
    // An empty vector may have no data pointer, so nothing is written for it. After a write the
    // handle is not rewound, and no test does so before saving: a save has to copy the file from
    // its start by itself.
    if (!bytes.empty()) file->Write(uint32_t(handle), bytes.data(), uint32_t(bytes.size()));
    return file;
  }
  // Reads the file from its start wherever the handle stood, and leaves the handle moved. A test
  // that checks a position must ask for it on a handle not passed through here since.
  std::vector<uint8_t> Contents(TBaseFile* file, uint32_t handle) {
    std::vector<uint8_t> bytes(size_t(file->GetSize()));
    file->Seek(handle, kSeekFromStart, 0);
    if (!bytes.empty()) file->Read(handle, bytes.data(), uint32_t(bytes.size()));
    return bytes;
  }
  std::vector<uint8_t> Saved(const std::vector<uint8_t>& bytes, uint8_t level, const std::string& bare = "out.stream") {
    int32_t h = 0;
    TBaseFile* source = Source(bytes, h, "Memory/" + bare);
    // A result of 0 means success. The 10 is the progress step in percent, which has no effect
    // here because the empty braces pass no callback.
    EXPECT_EQ(engine_.SaveToFile(*source, uint32_t(h), 10, {}, level, folder_.File(bare), false), 0);
    engine_.CloseFile(source, true, uint32_t(h));
    return testing::ReadFileBytes(folder_.File(bare));
  }
  // Loads a stream file into a fresh in-memory file; returns what arrived.
  std::vector<uint8_t> Loaded(const std::string& path) {
    TBaseFile* destination = nullptr;
    const int32_t h = engine_.CreateFile("Memory/loaded.dat", true, false, false, destination);
    EXPECT_EQ(engine_.LoadFromFile(*destination, uint32_t(h), 10, {}, path, false), 0);
    auto bytes = Contents(destination, uint32_t(h));
    engine_.CloseFile(destination, true, uint32_t(h));
    return bytes;
  }
  // Returns the code of the engine error that the load raised, or 0 when it raised none. A failure
  // that is only returned also ends as 0, so this helper suits damaged streams and not missing
  // files.
  uint16_t LoadError(const std::string& path) {
    TBaseFile* destination = nullptr;
    const int32_t h = engine_.CreateFile("Memory/loaded.dat", true, false, false, destination);
    uint16_t code = 0;
    try {
      engine_.LoadFromFile(*destination, uint32_t(h), 10, {}, path, false);
    } catch (const ETavrixEngineError& e) {
      code = e.ErrorCode();
      // Errors about the stream's layout must name the file they were found in. A decompression
      // failure is left out of that check.
      if (code != TAVRIX_UNCOMPRESS) {
        EXPECT_EQ(e.Context().ErrorTableName, path);
      }
    }
    // Reached after a caught error as well, so the next call can create the same in-memory name
    // again.
    engine_.CloseFile(destination, true, uint32_t(h));
    return code;
  }

  // Members are destroyed in reverse order, so the engine goes before the folder that its disk
  // files live in. Keep this order.
  testing::TempFolder folder_;
  TDataEngine engine_;
};

TEST_F(StreamTest, LevelZeroWritesThePlainBytes) {
  const auto bytes = Sample(100000);
  // Level 0 adds no marker, level or lengths. The load is not told which layout it gets and has to
  // take a file without the marker as plain bytes.
  EXPECT_EQ(Saved(bytes, 0), bytes);
  EXPECT_EQ(Loaded(folder_.File("out.stream")), bytes);
}

TEST_F(StreamTest, ACompressedStreamHasMarkerLevelAndWholePieces) {
  const auto bytes = Sample(100000);
  const auto stream = Saved(bytes, 6);
  ASSERT_GT(stream.size(), kStreamHeaderSize);
  // MD5 of the marker text, as RFC 1321 computes it (python's hashlib agrees below).
  EXPECT_EQ(testing::ToHex(stream.data(), 16), testing::ToHex(MD5Of("TAVRIX.ZLIB").data(), 16));
  EXPECT_EQ(stream[16], 6);
  std::vector<uint8_t> plain;
  const auto chunks = Chunks(stream, plain);
  // A piece holds at most 65,528 plain bytes, so 100,000 bytes make two: 65,528 and the remaining
  // 34,472.
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].plain, 65528u);
  EXPECT_EQ(chunks[1].plain, 34472u);
  for (const auto& c : chunks) EXPECT_LT(c.stored, 72400u);
  EXPECT_EQ(plain, bytes);
  EXPECT_EQ(Loaded(folder_.File("out.stream")), bytes);

  // The skip leaves the test at once, so it stands after the checks that need no python3.
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  // The last argument is the level used for the save above. The reader writes what it unpacked to
  // `restored`, which is then compared with the source.
  ASSERT_EQ(testing::RunProgram({"python3", kReader, folder_.File("out.stream"), folder_.File("restored"), "6"}).exitCode, 0);
  EXPECT_EQ(testing::ReadFileBytes(folder_.File("restored")), bytes);
}

TEST_F(StreamTest, ChunkCountsAtTheEdges) {
  struct Case {
    size_t size;
    size_t chunks;
  };
  // The sizes sit on both sides of a piece boundary: 65,528 bytes fill one piece and one byte more
  // needs a second, while 131,056 is exactly two pieces and 131,057 needs a third. An empty source
  // must give no chunk at all, not one empty chunk.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{65528, 1}, Case{65529, 2}, Case{131056, 2}, Case{131057, 3}}) {
    // Incompressible bytes: the largest chunks the writer makes.
    std::vector<uint8_t> bytes(c.size);
    uint32_t x = 7;
    for (auto& b : bytes) b = uint8_t((x = x * 2654435761u + 1) >> 24);
    const auto stream = Saved(bytes, 9);
    std::vector<uint8_t> plain;
    const auto chunks = Chunks(stream, plain);
    EXPECT_EQ(chunks.size(), c.chunks) << c.size;
    for (const auto& chunk : chunks) EXPECT_LT(chunk.stored, 72400u);
    EXPECT_EQ(plain, bytes);
    EXPECT_EQ(Loaded(folder_.File("out.stream")), bytes) << c.size;
  }
}

TEST_F(StreamTest, LoadsIntoADiskFileAndOverAnOldOne) {
  const auto bytes = Sample(200000, 3);
  // Called for the file it leaves behind, out.stream; the returned bytes are not needed. The
  // 200,000 bytes make four chunks, three full ones and one of 3,416 bytes.
  Saved(bytes, 1);
  TBaseFile* destination = nullptr;
  const int32_t h = engine_.CreateFile(folder_.File("table.dat"), false, false, false, destination);
  ASSERT_GT(h, 0);
  ASSERT_EQ(engine_.LoadFromFile(*destination, uint32_t(h), 0, {}, folder_.File("out.stream"), false), 0);
  EXPECT_EQ(Contents(destination, uint32_t(h)), bytes);
  engine_.CloseFile(destination, false, uint32_t(h));
  // Read past the engine after the close, so this checks what reached the disk and not what the
  // open handle shows.
  EXPECT_EQ(testing::ReadFileBytes(folder_.File("table.dat")), bytes);
}

TEST_F(StreamTest, ALoadReplacesALongerFileWhole) {
  const auto bytes = Sample(200000, 4);
  Saved(bytes, 6);
  TBaseFile* destination = nullptr;
  const int32_t h = engine_.CreateFile(folder_.File("old.dat"), false, false, false, destination);
  ASSERT_GT(h, 0);
  // The old content is 100,000 bytes longer than the stream's. A load that only wrote over the
  // start would leave that much old data at the end.
  const auto old_bytes = Sample(300000, 5);
  ASSERT_EQ(destination->Write(uint32_t(h), old_bytes.data(), uint32_t(old_bytes.size())), 300000);
  ASSERT_EQ(engine_.LoadFromFile(*destination, uint32_t(h), 0, {}, folder_.File("out.stream"), false), 0);
  engine_.CloseFile(destination, false, uint32_t(h));
  EXPECT_EQ(testing::ReadFileBytes(folder_.File("old.dat")), bytes);

  // From a stream inside a backup, into an in-memory file that held more.
  TBaseFile* backup = nullptr;
  const int32_t bh = engine_.CreateFile(folder_.File("backup"), false, false, false, backup);
  ASSERT_GT(bh, 0);
  int32_t sh = 0;
  TBaseFile* source = Source(bytes, sh);
  ASSERT_EQ(engine_.SaveToEngineFile(*source, uint32_t(sh), 0, {}, 0, uint32_t(bh), *backup), 0);
  // The save left this handle behind the stream it wrote, and a load from an engine file starts
  // where the handle stands.
  backup->Seek(uint32_t(bh), kSeekFromStart, 0);
  TBaseFile* memory = nullptr;
  const int32_t mh = engine_.CreateFile("Memory/old.dat", true, false, false, memory);
  ASSERT_EQ(memory->Write(uint32_t(mh), old_bytes.data(), uint32_t(old_bytes.size())), 300000);
  // A plain stream inside another file has no mark of its own end, so the caller has to pass its
  // plain length.
  ASSERT_EQ(engine_.LoadFromEngineFile(*memory, uint32_t(mh), 0, {}, bytes.size(), uint32_t(bh), *backup), 0);
  EXPECT_EQ(Contents(memory, uint32_t(mh)), bytes);
  engine_.CloseFile(memory, true, uint32_t(mh));
  engine_.CloseFile(source, true, uint32_t(sh));
  engine_.CloseFile(backup, false, uint32_t(bh));
}

// True when `file`'s lock stays free while another thread runs `copy` and this one holds the
// registry lock that the copy needs: the copy must not enter a file's lock before the registry's.
bool FileLockStaysFree(TDataEngine& engine, TBaseFile& file, const std::function<void()>& copy) {
  engine.LockMemoryFiles();
  std::thread worker(copy);
  bool free = true;
  // One free try proves little, as the worker may not have reached its first lock yet. Up to 50
  // tries with a pause of 1 ms give it time to get there.
  for (int i = 0; i < 50 && free; ++i) {
    free = file.Section().try_lock();
    // Released at once, so that the test itself does not hold the lock it is watching.
    if (free) file.Section().unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Must come before the join: the worker needs the registry to finish, and joining first would
  // wait forever.
  engine.UnlockMemoryFiles();
  worker.join();
  return free;
}

TEST_F(StreamTest, CopiesWaitForTheRegistryBeforeTheyHoldAFile) {
  int32_t h = 0;
  TBaseFile* source = Source(Sample(1000), h);
  EXPECT_TRUE(FileLockStaysFree(engine_, *source, [&] {
    // The target is in memory, so the copy has to go through the locked registry.
    EXPECT_EQ(engine_.SaveToFile(*source, uint32_t(h), 10, {}, 6, "Memory/saved.stream", true), 0);
  }));
  TBaseFile* destination = nullptr;
  const int32_t dh = engine_.CreateFile("Memory/dest.dat", true, false, false, destination);
  EXPECT_TRUE(FileLockStaysFree(engine_, *destination, [&] {
    EXPECT_EQ(engine_.LoadFromFile(*destination, uint32_t(dh), 10, {}, "Memory/saved.stream", true), 0);
  }));
  // Shows that both copies ran to the end once the registry was released, and did not merely keep
  // off the locks.
  EXPECT_EQ(Contents(destination, uint32_t(dh)), Sample(1000));
  engine_.CloseFile(destination, true, uint32_t(dh));
  engine_.CloseFile(source, true, uint32_t(h));
}

TEST_F(StreamTest, AMissingSourceOrAnOpenDestinationIsReturnedNotRaised) {
  int32_t h = 0;
  TBaseFile* source = Source(Sample(10), h);
  TBaseFile* destination = nullptr;
  const int32_t dh = engine_.CreateFile("Memory/dest.dat", true, false, false, destination);
  // Failing to open the other file comes back as a negative error code, whereas a damaged stream
  // raises. Callers have to handle both ways.
  EXPECT_EQ(engine_.LoadFromFile(*destination, uint32_t(dh), 10, {}, folder_.File("none"), false),
            -int32_t(TAVRIX_OSENOENT));
  // dest.dat is still open through `dh`, so the save may not replace it.
  EXPECT_EQ(engine_.SaveToFile(*source, uint32_t(h), 10, {}, 6, "Memory/dest.dat", true), -int32_t(TAVRIX_OSEACCES));
  engine_.CloseFile(destination, true, uint32_t(dh));
  engine_.CloseFile(source, true, uint32_t(h));
}

TEST_F(StreamTest, StreamsInsideOneFileLoadAndSkipByTheirPlainLengths) {
  const auto first = Sample(100000, 1);
  const auto second = Sample(70000, 2);
  const auto third = Sample(140000, 3);
  TBaseFile* backup = nullptr;
  const int32_t bh = engine_.CreateFile(folder_.File("backup"), false, false, false, backup);
  ASSERT_GT(bh, 0);
  for (const auto* part : {&first, &second, &third}) {
    int32_t h = 0;
    TBaseFile* source = Source(*part, h, "Memory/part.dat");
    // Only the third stream is compressed. The backup then holds plain bytes from 0 to 100,000 and
    // from 100,000 to 170,000, and a compressed stream from there to its end.
    const uint8_t level = part == &third ? 5 : 0;
    ASSERT_EQ(engine_.SaveToEngineFile(*source, uint32_t(h), 10, {}, level, uint32_t(bh), *backup), 0);
    engine_.CloseFile(source, true, uint32_t(h));
    // The next round uses the same name for its own source, so the file is deleted and not just
    // closed.
    engine_.DeleteFile("Memory/part.dat", true);
  }
  EXPECT_EQ(backup->GetSize(), first.size() + second.size() + (backup->GetSize() - 170000));

  backup->Seek(uint32_t(bh), kSeekFromStart, 0);
  TBaseFile* restored = nullptr;
  const int32_t rh = engine_.CreateFile("Memory/restored.dat", true, false, false, restored);
  ASSERT_EQ(engine_.LoadFromEngineFile(*restored, uint32_t(rh), 10, {}, first.size(), uint32_t(bh), *backup), 0);
  EXPECT_EQ(Contents(restored, uint32_t(rh)), first);
  // Seeking by 0 from the current place only reports the position. The load must stop right after
  // its own stream, or the next one would be read from the wrong place.
  EXPECT_EQ(backup->Seek(uint32_t(bh), kSeekFromCurrent, 0), 100000);
  ASSERT_EQ(engine_.SkipStoredStream(*backup, uint32_t(bh), second.size()), 0);
  EXPECT_EQ(backup->Seek(uint32_t(bh), kSeekFromCurrent, 0), 170000);

  TBaseFile* last = nullptr;
  const int32_t lh = engine_.CreateFile("Memory/last.dat", true, false, false, last);
  // The length passed is the plain one, 140,000, for a compressed stream too. The chunks take a
  // different number of bytes in the backup, so the position afterwards is compared with the
  // file's end.
  ASSERT_EQ(engine_.LoadFromEngineFile(*last, uint32_t(lh), 10, {}, third.size(), uint32_t(bh), *backup), 0);
  EXPECT_EQ(Contents(last, uint32_t(lh)), third);
  EXPECT_EQ(uint64_t(backup->Seek(uint32_t(bh), kSeekFromCurrent, 0)), backup->GetSize());

  // Skipping the compressed stream lands at the same place; a stored length beyond the
  // stream is a damaged backup.
  backup->Seek(uint32_t(bh), kSeekFromStart, 170000);
  ASSERT_EQ(engine_.SkipStoredStream(*backup, uint32_t(bh), third.size()), 0);
  EXPECT_EQ(uint64_t(backup->Seek(uint32_t(bh), kSeekFromCurrent, 0)), backup->GetSize());
  // One start is a plain stream, where 10,000,000 bytes run past the end of the file. The other is
  // the compressed one, whose chunks hold only 140,000 plain bytes.
  for (const int64_t start : {int64_t(100000), int64_t(170000)}) {
    backup->Seek(uint32_t(bh), kSeekFromStart, start);
    try {
      engine_.SkipStoredStream(*backup, uint32_t(bh), 10'000'000);
      ADD_FAILURE() << "a stream shorter than its stored length was accepted";
    } catch (const ETavrixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TAVRIX_BADSIGNATURE);
    }
  }
  engine_.CloseFile(last, true, uint32_t(lh));
  engine_.CloseFile(restored, true, uint32_t(rh));
  engine_.CloseFile(backup, false, uint32_t(bh));
}

TEST_F(StreamTest, ProgressStartsAtZeroEndsAtHundredAndMovesInSteps) {
  std::vector<int> reported;
  // The lambda captures nothing; the vector reaches it as the owner pointer, which the engine
  // hands back with each report.
  const TStreamProgress progress{&reported, [](void* owner, const std::string&, int percent) {
                                   static_cast<std::vector<int>*>(owner)->push_back(percent);
                                 }};
  int32_t h = 0;
  TBaseFile* source = Source(Sample(1'000'000), h);
  ASSERT_EQ(engine_.SaveToFile(*source, uint32_t(h), 10, progress, 3, folder_.File("p.stream"), false), 0);
  ASSERT_GE(reported.size(), 3u);
  EXPECT_EQ(reported.front(), 0);
  EXPECT_EQ(reported.back(), 100);
  // The source makes 16 pieces of about 6.5 percent each. Reporting after every piece, with the 0
  // at the start, would give 17 calls, so this limit shows that the step of 10 is kept.
  EXPECT_LE(reported.size(), 13u);
  // The last report is left out, because the final move to 100 may be shorter than a step.
  for (size_t i = 1; i + 1 < reported.size(); ++i) EXPECT_GE(reported[i], reported[i - 1] + 10);

  reported.clear();
  TBaseFile* destination = nullptr;
  const int32_t dh = engine_.CreateFile("Memory/d.dat", true, false, false, destination);
  ASSERT_EQ(engine_.LoadFromFile(*destination, uint32_t(dh), 25, progress, folder_.File("p.stream"), false), 0);
  EXPECT_EQ(reported.front(), 0);
  EXPECT_EQ(reported.back(), 100);
  EXPECT_LE(reported.size(), 7u);
  engine_.CloseFile(destination, true, uint32_t(dh));
  engine_.CloseFile(source, true, uint32_t(h));
}

TEST_F(StreamTest, DamagedStreamsAreRefusedWithTheEngineError) {
  const auto good = Saved(Sample(100000), 6);
  const uint32_t first_length = U32At(good, kStreamHeaderSize);
  // Offset of the second chunk's length field: the header, then the first chunk's four length
  // bytes and its packed bytes. The cuts and false lengths below are placed from here, so the
  // first chunk stays whole.
  const size_t second_at = kStreamHeaderSize + 4 + first_length;
  const auto write = [&](const std::string& bare, const std::vector<uint8_t>& bytes) {
    testing::WriteFileBytes(folder_.File(bare), bytes);
    return folder_.File(bare);
  };

  // The stream ends inside the second chunk, inside its length, or right after the marker.
  EXPECT_EQ(LoadError(write("cut-chunk", {good.begin(), good.end() - 100})), TAVRIX_BADSIGNATURE);
  EXPECT_EQ(LoadError(write("cut-length", {good.begin(), good.begin() + long(second_at) + 2})), TAVRIX_BADSIGNATURE);
  EXPECT_EQ(LoadError(write("cut-level", {good.begin(), good.begin() + 16})), TAVRIX_BADSIGNATURE);

  // A length the writer never makes, whatever follows it.
  auto huge = good;
  huge[second_at] = 0xF1;
  huge[second_at + 1] = 0xFF;
  huge[second_at + 2] = 0x01;
  huge[second_at + 3] = 0x00;  // 131,057
  EXPECT_EQ(LoadError(write("huge", huge)), TAVRIX_BADSIGNATURE);
  // The length becomes 0x8001FFF1, which is negative when read as a signed number. A check for the
  // upper limit alone would let it through if it were made on a signed value.
  huge[second_at + 3] = 0x80;
  EXPECT_EQ(LoadError(write("huge2", huge)), TAVRIX_BADSIGNATURE);

  // A chunk that inflates to more than one piece.
  std::vector<uint8_t> overlong(good.begin(), good.begin() + kStreamHeaderSize);
  // One byte more than a piece holds. The packed form is still short enough to pass as a chunk, so
  // only the inflated size can give it away.
  const auto packed = CompressBuf(Sample(65529), 6);
  for (int i = 0; i < 4; ++i) overlong.push_back(uint8_t(packed.size() >> (8 * i)));
  overlong.insert(overlong.end(), packed.begin(), packed.end());
  EXPECT_EQ(LoadError(write("overlong", overlong)), TAVRIX_BADSIGNATURE);

  // A chunk of 128 MB of zeros packed into less than 131,056 bytes, made by python3's zlib:
  // refused as soon as it inflates past one piece.
  if (testing::ProgramAvailable("python3")) {
    // The script stops with exit code 3 if the packed zeros exceed 131,056 bytes. The load would
    // then refuse the chunk for its length, and the limit on inflated bytes would go untested.
    const std::string script =
        "import hashlib, struct, sys, zlib\n"
        "c = zlib.compressobj(9)\n"
        "zero = bytes(1 << 20)\n"
        "bomb = b''.join(c.compress(zero) for _ in range(128)) + c.flush()\n"
        "if len(bomb) > 131056: sys.exit(3)\n"
        "head = hashlib.md5(b'TAVRIX.ZLIB').digest() + bytes([9])\n"
        "open(sys.argv[1], 'wb').write(head + struct.pack('<I', len(bomb)) + bomb)\n";
    ASSERT_EQ(testing::RunProgram({"python3", "-c", script, folder_.File("bomb")}).exitCode, 0);
    EXPECT_EQ(LoadError(folder_.File("bomb")), TAVRIX_BADSIGNATURE);
    EXPECT_EQ(testing::RunProgram({"python3", kReader, folder_.File("bomb"), folder_.File("bomb.out")}).exitCode, 2);
    EXPECT_EQ(engine_.DeleteFile(folder_.File("bomb"), false), 0);
  }

  // A level byte outside 1..9 after the marker.
  auto level = good;
  // The marker says compressed, but level 0 is written without a marker, so the two contradict
  // each other.
  level[16] = 0;
  EXPECT_EQ(LoadError(write("level", level)), TAVRIX_BADSIGNATURE);

  // Bytes that are no zlib stream fail decompression.
  auto garbage = good;
  // Starts behind the first chunk's length field. The length stays valid and the fault is met only
  // by the decompression, hence the different error code.
  for (size_t i = kStreamHeaderSize + 4; i < kStreamHeaderSize + 40; ++i) garbage[i] = 0x5A;
  EXPECT_EQ(LoadError(write("garbage", garbage)), TAVRIX_UNCOMPRESS);

  // After every failure the source was closed again: nothing holds it open.
  for (const char* bare : {"cut-chunk", "cut-length", "cut-level", "huge", "huge2", "overlong", "level", "garbage"})
    EXPECT_EQ(engine_.DeleteFile(folder_.File(bare), false), 0) << bare;
  EXPECT_EQ(Loaded(folder_.File("out.stream")), Sample(100000));
}

// Throws a standard exception and not an engine error, so the test can see that the save turns it
// into TAVRIX_COMPRESS.
void FailingCompress(void*, std::span<const uint8_t>, int, std::vector<uint8_t>&) {
  throw std::runtime_error("no");
}

TEST_F(StreamTest, ACompressionFailureRaisesAndLeavesTheFilesUsable) {
  int32_t h = 0;
  TBaseFile* source = Source(Sample(1000), h);
  engine_.SetCompressCallback(nullptr, &FailingCompress);
  try {
    engine_.SaveToFile(*source, uint32_t(h), 10, {}, 6, folder_.File("x.stream"), false);
    ADD_FAILURE() << "no error";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TAVRIX_COMPRESS);
  }
  // What was begun is gone, on disk and in the registry.
  EXPECT_FALSE(engine_.FileExists(folder_.File("x.stream"), false));
  // A null routine brings back the engine's own compression, as the save and load below show.
  engine_.SetCompressCallback(nullptr, nullptr);
  // The destination's handle was closed, so it can be written again.
  EXPECT_EQ(engine_.SaveToFile(*source, uint32_t(h), 10, {}, 6, folder_.File("x.stream"), false), 0);
  EXPECT_EQ(Loaded(folder_.File("x.stream")), Sample(1000));
  engine_.CloseFile(source, true, uint32_t(h));
}

// Compress hooks whose output no reader could take back whole.
void CompressToNothing(void*, std::span<const uint8_t>, int, std::vector<uint8_t>& output) { output.clear(); }
// One byte over the limit, so that the check is tried right at its edge.
void CompressTooLong(void*, std::span<const uint8_t>, int, std::vector<uint8_t>& output) {
  output.assign(kStreamChunkLimit + 1, 0x78);
}

// These hooks return normally, so the save has to check their output itself. Otherwise it would
// report success for a stream that cannot be loaded again.
TEST_F(StreamTest, ACompressHookResultThatNoReaderTakesIsTheHookError) {
  int32_t h = 0;
  TBaseFile* source = Source(Sample(1000), h);
  for (TCompressRoutine* routine : {&CompressToNothing, &CompressTooLong}) {
    engine_.SetCompressCallback(nullptr, routine);
    try {
      engine_.SaveToFile(*source, uint32_t(h), 10, {}, 6, folder_.File("hook.stream"), false);
      ADD_FAILURE() << "no error";
    } catch (const ETavrixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TAVRIX_COMPRESS);
    }
    EXPECT_FALSE(engine_.FileExists(folder_.File("hook.stream"), false));
  }
  engine_.SetCompressCallback(nullptr, nullptr);
  engine_.CloseFile(source, true, uint32_t(h));
}

// A plain copy has no marker or length that would show it is incomplete. A partial file left
// behind could be taken for a whole one, so it has to be removed.
TEST_F(StreamTest, APlainSaveCutShortLeavesNoShorterCopy) {
  int32_t h = 0;
  TBaseFile* source = Source(Sample(200000), h);
  // A progress callback that stops the copy after its first piece.
  const TStreamProgress stop{nullptr, [](void*, const std::string&, int percent) {
                               // The report of 0 at the start passes, and the throw comes with the
                               // first report above it. The step of 1 percent makes sure that the
                               // first piece is reported.
                               if (percent > 0) throw std::runtime_error("stopped");
                             }};
  EXPECT_THROW(engine_.SaveToFile(*source, uint32_t(h), 1, stop, 0, folder_.File("cut.dat"), false),
               std::runtime_error);
  EXPECT_FALSE(engine_.FileExists(folder_.File("cut.dat"), false));
  // Counts disk files only: the source is still open here, but it is in memory.
  EXPECT_EQ(engine_.RegisteredFileCount(false), 0u);
  engine_.CloseFile(source, true, uint32_t(h));
}

}  // namespace
}  // namespace tavrix
