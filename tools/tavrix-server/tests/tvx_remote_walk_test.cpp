// tvx's walk of a table on a tavrix-server process in slot order, beside another client that
// moves records' keys both ways: each record comes exactly once, as in a local walk of the
// slots, where a walk in key order misses the record moved behind it and reads the one moved
// ahead twice. Exports and dumps of a table whose slot order is not its key order write the
// same bytes as the same commands on a local folder. Built only where tvx's commands are.
#ifdef TAVRIX_WITH_TVX_COMMANDS
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/cursor_storage.h"
#include "engine/cursor/index/index_keys.h"
#include "engine/lib/engine_error.h"
#include "test_support/temp_folder.h"
#include "tools/tavrix-server/tests/tvx_remote_fixture.h"
#include "tools/tvx/tvx_remote_table.h"

namespace tavrix {
namespace {

using testing::ReadWholeFile;

class TvxRemoteWalkTest : public testing::TvxRemoteTest {
 protected:
  // "Hareket" in `dir`: ID integer (the primary key), AD text; `count` rows with ID and AD n.
  void CreateMoves(const std::string& dir, int count) {
    const auto created = Tvx({"create", folder_.File(dir), "Hareket", "ID INTEGER, AD VARCHAR(20)", "--index",
                              "PRIMARY(ID)", "--index", "ByAd(AD)"});
    ASSERT_EQ(created.exitCode, 0) << created.errors;
    std::string rows = "ID,AD\n";
    for (int n = 1; n <= count; ++n) rows += std::to_string(n) + ",r" + std::to_string(n) + "\n";
    testing::WriteWholeFile(folder_.File("rows.txt"), rows);
    const auto imported = Tvx({"import", folder_.File(dir), "Hareket", folder_.File("rows.txt")});
    ASSERT_EQ(imported.exitCode, 0) << imported.errors;
  }
  // Another client's change through the server.
  void Sql(const std::string& statement) {
    const auto done = Remote({"sql", statement});
    ASSERT_EQ(done.exitCode, 0) << statement << ": " << done.errors;
  }
  // The RecordIDs a walk of "Hareket" in tvx brings, in order; after the walk's first block
  // has come, another client moves the key of the record in slot 250 behind the walk's
  // position in key order and the key of the one in slot 5 ahead of it.
  std::vector<uint32_t> WalkBesideMoves(bool slot_order) {
    tvx::TCommandLine line;
    line.Command = "dump";
    line.Positional = {remote_, "Hareket"};
    line.Options = {{"--user", {"Kasa"}}, {"--password-file", {folder_.File("pw")}}};
    tvx::TRemoteTable table(line);
    std::vector<uint32_t> ids;
    tvx::ForEachRemoteRecord(
        table.Cursor(),
        [&](std::span<const uint8_t> record) {
          if (ids.empty()) {
            Sql("UPDATE Hareket SET ID = -ID WHERE AD = 'r250'");
            Sql("UPDATE Hareket SET ID = ID + 1000 WHERE AD = 'r5'");
          }
          ids.push_back(TCursorStorage::GetRecordID(record));
        },
        slot_order);
    return ids;
  }
};

TEST_F(TvxRemoteWalkTest, ASlotOrderWalkBringsEachRecordOnceWhileKeysMoveBothWays) {
  CreateMoves("firma", 300);
  std::vector<uint32_t> expected(300);
  for (uint32_t n = 0; n < 300; ++n) expected[n] = n + 1;
  EXPECT_EQ(WalkBesideMoves(true), expected);

  // The same moves beside a walk in key order: the record moved behind is missed and the one
  // moved ahead comes twice (what the slot walk is for).
  Sql("UPDATE Hareket SET ID = -ID WHERE ID < 0");
  Sql("UPDATE Hareket SET ID = ID - 1000 WHERE ID > 1000");
  const std::vector<uint32_t> keyed = WalkBesideMoves(false);
  EXPECT_EQ(std::count(keyed.begin(), keyed.end(), 250u), 0);
  EXPECT_EQ(std::count(keyed.begin(), keyed.end(), 5u), 2);
}

TEST_F(TvxRemoteWalkTest, TheServersCursorSwitchesToAnIndexByNumberOrToTheSlots) {
  CreateMoves("firma", 12);
  Sql("UPDATE Hareket SET ID = 100 - ID");
  tvx::TCommandLine line;
  line.Command = "dump";
  line.Positional = {remote_, "Hareket"};
  line.Options = {{"--user", {"Kasa"}}, {"--password-file", {folder_.File("pw")}}};
  tvx::TRemoteTable table(line);
  TRemoteCursor& cursor = table.Cursor();
  const auto names = [&] {
    std::string text;
    tvx::ForEachRemoteRecord(cursor, [&](std::span<const uint8_t> record) {
      text += std::to_string(TCursorStorage::GetRecordID(record)) + " ";
    });
    return text;
  };
  EXPECT_EQ(names(), "12 11 10 9 8 7 6 5 4 3 2 1 ");  // the primary key, turned round
  cursor.SwitchToIndex(1);                             // ByAd: r1, r10, r11, r12, r2 ...
  EXPECT_EQ(cursor.GetCurrentIndex(), 1);
  EXPECT_EQ(names(), "1 10 11 12 2 3 4 5 6 7 8 9 ");
  cursor.SwitchToIndex(kNaturalOrderIndex);
  EXPECT_EQ(cursor.GetKeySize(), 4);  // a slot
  EXPECT_EQ(names(), "1 2 3 4 5 6 7 8 9 10 11 12 ");
  // A number past the table's indexes is refused; the order stays.
  EXPECT_THROW(cursor.SwitchToIndex(3), ETavrixEngineError);
  EXPECT_THROW(cursor.SwitchToIndex(31), ETavrixEngineError);
  EXPECT_EQ(names(), "1 2 3 4 5 6 7 8 9 10 11 12 ");
  cursor.SwitchToIndex(0);
  EXPECT_EQ(names(), "12 11 10 9 8 7 6 5 4 3 2 1 ");
}

TEST_F(TvxRemoteWalkTest, AnExportBesideKeyMovesWritesEachRecordOnce) {
  CreateMoves("firma", 3000);
  // Another client moves keys both ways, over and over, while tvx exports.
  std::atomic<bool> done = false;
  std::thread mover([&] {
    for (int round = 0; !done && round < 200; ++round) {
      const std::string low = std::to_string(1 + round * 7 % 3000), high = std::to_string(3000 - round * 11 % 3000);
      Remote({"sql", "UPDATE Hareket SET ID = -ID WHERE AD = 'r" + high + "'; UPDATE Hareket SET ID = ID + 100000 "
                     "WHERE AD = 'r" + low + "'"});
    }
  });
  const auto exported = Remote({"export", "Hareket", folder_.File("out.txt")});
  done = true;
  mover.join();
  ASSERT_EQ(exported.exitCode, 0) << exported.errors;
  EXPECT_EQ(exported.output, "3000\n");
  std::map<std::string, int> seen;
  const std::string text = ReadWholeFile(folder_.File("out.txt"));
  for (size_t at = text.find('\n') + 1; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string row = text.substr(at, end - at);
    ++seen[row.substr(row.find(',') + 1)];
    at = end + 1;
  }
  ASSERT_EQ(seen.size(), 3000u);
  for (const auto& [name, times] : seen) EXPECT_EQ(times, 1) << name;
}

TEST_F(TvxRemoteWalkTest, ExportAndDumpWriteTheLocalBytesWhenSlotOrderIsNotKeyOrder) {
  for (const char* dir : {"firma", "yerel"}) CreateMoves(dir, 450);
  // Keys turned round, a hole of deleted slots filled again by new records: the slots' order
  // differs from the key's.
  for (const std::string statement :
       {"UPDATE Hareket SET ID = 1000 - ID", "DELETE FROM Hareket WHERE ID BETWEEN 700 AND 760",
        "INSERT INTO Hareket (ID, AD) VALUES (5, 'yeni')"}) {
    ASSERT_EQ(Local({"sql", statement}).exitCode, 0) << statement;
    Sql(statement);
  }
  Both({"dump", "Hareket", "--with-id"});
  Both({"dump", "Hareket", "--filter", "ID > 900"});
  Both({"dump", "Hareket", "--index", "ByAd"});
  const auto here = Local({"export", "Hareket", folder_.File("yerel.txt")});
  const auto there = Remote({"export", "Hareket", folder_.File("uzak.txt")});
  ASSERT_EQ(here.exitCode, 0) << here.errors;
  ASSERT_EQ(there.exitCode, 0) << there.errors;
  EXPECT_EQ(there.output, here.output);
  EXPECT_EQ(ReadWholeFile(folder_.File("uzak.txt")), ReadWholeFile(folder_.File("yerel.txt")));
}

}  // namespace
}  // namespace tavrix

#endif  // TAVRIX_WITH_TVX_COMMANDS
