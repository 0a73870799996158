// tvx dump --index and --range, and tvx find, as real processes over a Turkish table of random
// texts with expanding and ignored characters: the index orders equal python3's sort of the
// same rows, computed from the collation's frozen weight and case tables.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

// Builds a table through tvx, fills it in this process through a cursor, then checks what dump and
// find print when run on those files. SetUp does all the writing to the table, and the test bodies
// leave it unchanged. One test has python3 sort a plain dump as its reference; the range test and
// part of the find test filter a full index dump instead. Expected values lean on the fill: IDs
// run from 1 to 400 and N from 0 to 7.
const std::string kScript = std::string(TAVRIX_SOURCE_DIR) + "/tools/tvx/tests/index_order.py";
const std::string kWeights = std::string(TAVRIX_SOURCE_DIR) + "/engine/lib/collation_weights.cpp";

// The first CSV column of each row after the header.
std::vector<std::string> FirstColumn(const std::string& csv) {
  std::vector<std::string> ids;
  const std::vector<std::string> lines = Lines(csv);
  // Starts at 1 to skip the header. A line without a comma is taken whole, since substr accepts
  // npos as its length.
  for (size_t i = 1; i < lines.size(); ++i) ids.push_back(lines[i].substr(0, lines[i].find(',')));
  return ids;
}

// The leading colons matter: inside tavrix a plain `testing::` finds tavrix::testing, home of
// TempFolder and RunProgram, not gtest. A failed ASSERT in SetUp makes gtest skip the test body.
struct TvxFindTest : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(Tvx({"create", folder.Path(), "Kisi", "ID INTEGER, AD VARCHAR(10), N INTEGER", "--index",
                   "PRIMARY(ID)", "--index", "ByAd(AD, N)", "--index", "ByAdDesc(AD DESC)", "--index",
                   "ByAdNocase(AD) NOCASE", "--index", "ByN(N DESC, AD)", "--locale", "1055", "--page-size", "1024"})
                  .exitCode,
              0);
    // The engine and cursor are locals, so the cursor is destroyed before the engine and both are
    // gone before a test body starts tvx on the files.
    TDataEngine engine;
    engine.Activate(TEngineActivation{});
    engine.LoadLocales();
    TDataDirectory* directory = engine.CreateSession()->OpenDirectory("", folder.Path() + "/", false);
    TDataCursor cursor(*directory);
    cursor.SetTableName("Kisi");
    cursor.Open();
    // The fixed seed and plain % give the same rows with any standard library; the standard fixes
    // mt19937's output but not that of its distributions.
    std::mt19937 random(1055);
    // Letters with Turkish casing, expanding and ignored characters, control bytes.
    const std::string alphabet = "aAbBcC\xE7\xC7iI\xDD\xFDsS\xFE\xDEzZ\xDF\xE6\x9C\x99\x85\xBC\xAD\x01";
    std::vector<uint8_t> record(cursor.GetRecordBuffer().size());
    for (int32_t id = 1; id <= 400; ++id) {
      cursor.InitNewRecord(record);
      std::string name;
      // The length, 0 to 5, is drawn once, so names fit VARCHAR(10) and about one row in six has
      // an empty one.
      for (uint32_t n = random() % 6; n > 0; --n) name += alphabet[random() % alphabet.size()];
      const int32_t number = int32_t(random() % 8);
      cursor.SetFieldData(1, record, false, false, reinterpret_cast<const uint8_t*>(&id));
      cursor.SetFieldData(2, record, name.empty(), false, reinterpret_cast<const uint8_t*>(name.c_str()));
      cursor.SetFieldData(3, record, false, false, reinterpret_cast<const uint8_t*>(&number));
      cursor.AppendRecord(record);
    }
  }
  testing::TempFolder folder;
};

TEST_F(TvxFindTest, DumpByIndexEqualsPythonSort) {
  const auto slots = Tvx({"dump", folder.Path(), "Kisi", "--with-id"});
  ASSERT_EQ(slots.exitCode, 0) << slots.errors;
  const std::string rows = folder.File("rows.csv");
  // The temporary stream closes at the end of this statement, so the rows are on disk before
  // python3 opens the file.
  std::ofstream(rows) << slots.output;
  struct TOrder {
    const char* Index;
    const char* Fields;
    std::vector<std::string> Flags;
  };
  // Fields repeats each index's definition from SetUp and must change with it. The "byad" entry
  // checks that index names match in any letter case.
  const TOrder orders[] = {
      {"PRIMARY", "ID", {"--unique"}},
      {"ByAd", "AD,N", {}},
      {"byad", "AD,N", {}},
      {"ByAdDesc", "AD DESC", {}},
      {"ByAdNocase", "AD", {"--nocase"}},
      {"ByN", "N DESC,AD", {}},
  };
  for (const TOrder& order : orders) {
    SCOPED_TRACE(order.Index);
    std::vector<std::string> command = {"python3", kScript, kWeights, rows, order.Fields, "--text", "AD"};
    command.insert(command.end(), order.Flags.begin(), order.Flags.end());
    const auto python = testing::RunProgram(command);
    ASSERT_EQ(python.exitCode, 0) << python.errors;
    const auto dump = Tvx({"dump", folder.Path(), "Kisi", "--index", order.Index, "--with-id"});
    ASSERT_EQ(dump.exitCode, 0) << dump.errors;
    // Whole sequences are compared, so the order among equal keys counts too; short names and
    // eight values of N make such ties common.
    EXPECT_EQ(FirstColumn(dump.output), Lines(python.output));
  }
  EXPECT_EQ(Tvx({"dump", folder.Path(), "Kisi", "--index", "Nope"}).exitCode, 2);
  EXPECT_EQ(Tvx({"dump", folder.Path(), "Kisi", "--range", "1", "2"}).exitCode, 2);
}

TEST_F(TvxFindTest, RangeKeepsTheIndexOrderBetweenTheBounds) {
  const auto all = Tvx({"dump", folder.Path(), "Kisi", "--index", "ByN", "--with-id"});
  ASSERT_EQ(all.exitCode, 0) << all.errors;
  // N descends in ByN: the range from 5 down to 2.
  std::vector<std::string> expected;
  for (const std::string& line : Lines(all.output)) {
    const size_t last = line.rfind(',');
    const std::string n = line.substr(last + 1);
    // Comparing as text works because N has one digit; the size test keeps out a value like "23".
    // The header drops out as well, since "N" sorts after "5".
    if (n >= "2" && n <= "5" && n.size() == 1) expected.push_back(line);
  }
  const auto range = Tvx({"dump", folder.Path(), "Kisi", "--index", "ByN", "--range", "5", "2", "--with-id"});
  ASSERT_EQ(range.exitCode, 0) << range.errors;
  std::vector<std::string> got = Lines(range.output);
  got.erase(got.begin());
  EXPECT_EQ(got, expected);
  // Without this, two empty lists would pass as equal.
  EXPECT_FALSE(expected.empty());
  // In a descending index 2 comes after 5, so these bounds enclose nothing and the header is the
  // one line left.
  const auto empty = Tvx({"dump", folder.Path(), "Kisi", "--index", "ByN", "--range", "2", "5"});
  EXPECT_EQ(Lines(empty.output).size(), 1u);
}

TEST_F(TvxFindTest, Find) {
  const auto by_id = Tvx({"find", folder.Path(), "Kisi", "--index", "PRIMARY", "17"});
  ASSERT_EQ(by_id.exitCode, 0) << by_id.errors;
  ASSERT_EQ(Lines(by_id.output).size(), 2u);
  EXPECT_EQ(Lines(by_id.output)[0], "ID,AD,N");
  // The comma is part of the check: an ID of 170 would not pass.
  EXPECT_EQ(Lines(by_id.output)[1].substr(0, 3), "17,");
  const auto missing = Tvx({"find", folder.Path(), "Kisi", "--index", "PRIMARY", "1000"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.output, "");
  EXPECT_EQ(missing.errors.rfind("error 8710: ", 0), 0u) << missing.errors;
  // 1000 lies past the last key, so the nearest row is the one with the highest ID, 400.
  const auto nearest = Tvx({"find", folder.Path(), "Kisi", "--index", "PRIMARY", "1000", "--nearest"});
  ASSERT_EQ(nearest.exitCode, 0);
  EXPECT_EQ(Lines(nearest.output)[1].substr(0, 4), "400,");
  // The first row of ByN with N = 3 is the first of them in the whole index order.
  const auto by_n = Tvx({"find", folder.Path(), "Kisi", "--index", "ByN", "3"});
  ASSERT_EQ(by_n.exitCode, 0) << by_n.errors;
  const auto all = Tvx({"dump", folder.Path(), "Kisi", "--index", "ByN"});
  std::string first;
  for (const std::string& line : Lines(all.output))
    if (line.size() > 2 && line.substr(line.size() - 2) == ",3") {
      first = line;
      break;
    }
  EXPECT_EQ(Lines(by_n.output)[1], first);
  // Texts go in as UTF-8.
  const auto text = Tvx({"find", folder.Path(), "Kisi", "--index", "ByAdNocase", "ş", "--nearest"});
  EXPECT_EQ(text.exitCode, 0) << text.errors;
  EXPECT_EQ(Tvx({"find", folder.Path(), "Kisi", "--index", "PRIMARY", "x"}).exitCode, 2);
  // PRIMARY has one field, so a second value is a usage error (2), unlike a key that is not found
  // (1).
  EXPECT_EQ(Tvx({"find", folder.Path(), "Kisi", "--index", "PRIMARY", "1", "2"}).exitCode, 2);
}

}  // namespace
}  // namespace tavrix
