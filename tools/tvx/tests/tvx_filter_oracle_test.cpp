// Filters against sqlite3: python3 generates rows with NULLs, dates, numbers and Turkish
// texts and filter texts together with the RecordIDs sqlite3 finds for each (the engine's
// NULL rules written out in SQL); the rows are appended through a cursor into a table with
// ascending and descending indexes on most columns, and every filter must let through exactly
// those records, answered from the indexes where it can and tested record by record with
// optimisation off, in the cursor and through `tvx ids`.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/dates.h"
#include "engine/os/win1254.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_filter_helpers.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

#ifdef TAVRIX_SLOW_BUILD
constexpr int kRows = 1200;
constexpr size_t kProcessStride = 55;  // every tvx run starts a sanitized process
#else
constexpr int kRows = 20000;
constexpr size_t kProcessStride = 10;
#endif
constexpr int kCases = 330;

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, separator)) cells.push_back(cell);
  if (!line.empty() && line.back() == separator) cells.emplace_back();
  return cells;
}

// Appends the generated rows; the i-th row gets RecordID i.
void LoadRows(const std::string& folder, const std::string& tsv) {
  TDataEngine engine;
  engine.Activate(TEngineActivation{});
  TDataDirectory* directory = engine.CreateSession()->OpenDirectory("", folder + "/", false);
  TDataCursor cursor(*directory);
  cursor.SetTableName("T");
  cursor.Open();
  std::vector<uint8_t> record(cursor.GetRecordBuffer().size());
  std::ifstream in(tsv);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = Split(line, '\t');
    ASSERT_EQ(cells.size(), 8u) << line;
    cursor.InitNewRecord(record);
    for (int32_t field = 1; field <= 8; ++field) {
      const std::string& cell = cells[size_t(field - 1)];
      if (cell == "\\N") continue;
      const auto set = [&](const void* value) {
        cursor.SetFieldData(field, record, false, false, static_cast<const uint8_t*>(value));
      };
      switch (field) {
        case 1:
        case 2: {
          const int32_t value = std::stoi(cell);
          set(&value);
          break;
        }
        case 3: {
          const int16_t value = int16_t(std::stoi(cell));
          set(&value);
          break;
        }
        case 4: {
          const double value = std::stod(cell);
          set(&value);
          break;
        }
        case 5: {
          int32_t day = 0;
          ASSERT_TRUE(TryEncodeDayNumber(std::stoi(cell.substr(0, 4)), std::stoi(cell.substr(5, 2)),
                                         std::stoi(cell.substr(8, 2)), day));
          set(&day);
          break;
        }
        case 6:
        case 7: {
          const std::string text = Utf8ToWin1254(cell);
          set(text.c_str());
          break;
        }
        default: {
          const int16_t value = cell == "true" ? 1 : 0;
          set(&value);
          break;
        }
      }
    }
    cursor.AppendRecord(record, false);
  }
}

std::vector<TFilterCase> ReadCases(const std::string& path) {
  std::vector<TFilterCase> cases;
  std::ifstream in(path);
  std::string filter, ids;
  while (std::getline(in, filter) && std::getline(in, ids)) cases.push_back({filter.substr(2), ids.substr(2)});
  return cases;
}

TEST(TvxFilterOracle, FiltersFindWhatSqliteFinds) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  testing::TempFolder folder;
  const std::string oracle = std::string(TAVRIX_SOURCE_DIR) + "/tools/tvx/tests/filter_oracle.py";
  const auto generated = testing::RunProgram(
      {"python3", oracle, folder.Path(), std::to_string(kRows), std::to_string(kCases), "26"},
      {.errors = testing::ErrorOutput::Capture});
  ASSERT_EQ(generated.exitCode, 0) << generated.errors;
  const std::string data = folder.Path() + "/data";
  ASSERT_EQ(testing::RunProgram({"mkdir", data}).exitCode, 0);
  const auto created = Tvx({"create", data, "T",
                            "ID INTEGER, N INTEGER, S SMALLINT, F FLOAT, D DATE, AD VARCHAR(20), SEHIR VARCHAR(12), "
                            "OK BOOLEAN",
                            "--locale", "0", "--index", "ByN(N)", "--index", "ByS(S DESC)", "--index", "ByF(F)",
                            "--index", "ByD(D DESC)", "--index", "ByAd(AD)", "--index", "BySehir(SEHIR DESC)"});
  ASSERT_EQ(created.exitCode, 0) << created.errors;
  LoadRows(data, folder.Path() + "/rows.tsv");
  const std::vector<TFilterCase> cases = ReadCases(folder.Path() + "/cases.txt");
  ASSERT_GE(cases.size(), size_t(kCases));

  TReadOnlyTable table(data, "T");
  TDataCursor& cursor = table.Cursor();
  ASSERT_EQ(cursor.GetRecordCount(), uint32_t(kRows));
  int32_t failures = ExpectCursorShows(cursor, cases);
  EXPECT_EQ(cursor.GetFilterCount(), 0);

  // The same sets through tvx ids for some of the cases (each run reads the whole table).
  for (size_t i = 0; i < cases.size() && failures < 10; i += kProcessStride) {
    const auto run = Tvx({"ids", data, "T", "--filter", cases[i].filter});
    ASSERT_EQ(run.exitCode, 0) << cases[i].filter << ": " << run.errors;
    std::string joined = run.output;
    for (char& c : joined)
      if (c == '\n') c = ' ';
    if (!joined.empty()) joined.pop_back();
    EXPECT_TRUE(joined == cases[i].ids) << cases[i].filter << ": " << Difference(joined, cases[i].ids);
    if (joined != cases[i].ids) ++failures;
  }
}

}  // namespace
}  // namespace tavrix
