// DECIMAL and MONEY filters through tvx and the cursor, against python3's decimal: the rows
// of decimal_compare_oracle.py go in through `tvx insert` into a table with an index on each
// column, and every filter must show exactly the rows the oracle found, answered from the
// indexes and record by record, and `tvx count --filter`, a process of its own, must count
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_filter_helpers.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

#ifdef TAVRIX_SLOW_BUILD
constexpr size_t kCaseStride = 3;      // the cursor checks every third filter
constexpr size_t kProcessStride = 40;  // every tvx run starts a sanitized process
#else
constexpr size_t kCaseStride = 1;
constexpr size_t kProcessStride = 8;
#endif

std::vector<TFilterCase> ReadDecimalCases(const std::string& path) {
  std::vector<TFilterCase> cases;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    cases.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return cases;
}

size_t CountOf(const std::string& ids) {
  if (ids.empty()) return 0;
  return size_t(std::count(ids.begin(), ids.end(), ' ')) + 1;
}

TEST(TvxDecimalFilter, DecimalAndMoneyFiltersFindWhatPythonDecimalFinds) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  testing::TempFolder folder;
  const std::string oracle = std::string(TAVRIX_SOURCE_DIR) + "/engine/expr/tests/decimal_compare_oracle.py";
  testing::RunOptions options;
  options.errors = testing::ErrorOutput::Capture;
  const auto generated = testing::RunProgram({"python3", oracle, folder.Path()}, options);
  ASSERT_EQ(generated.exitCode, 0) << generated.errors;
  const std::string data = folder.Path() + "/data";
  ASSERT_EQ(testing::RunProgram({"mkdir", data}).exitCode, 0);
  const auto created = Tvx({"create", data, "T", "Id INTEGER, D2 DECIMAL(10,2), D4 DECIMAL(12,4), M MONEY",
                            "--locale", "0", "--index", "ByD2(D2)", "--index", "ByD4(D4 DESC)", "--index", "ByM(M)"});
  ASSERT_EQ(created.exitCode, 0) << created.errors;
  const auto inserted = Tvx({"insert", data, "T", folder.File("rows.csv")});
  ASSERT_EQ(inserted.exitCode, 0) << inserted.errors;
  ASSERT_EQ(inserted.output, "701\n");
  const std::vector<TFilterCase> cases = ReadDecimalCases(folder.File("cases.txt"));
  ASSERT_GT(cases.size(), 1000u);
  std::vector<TFilterCase> checked;
  for (size_t i = 0; i < cases.size(); i += kCaseStride) checked.push_back(cases[i]);

  TReadOnlyTable table(data, "T");
  TDataCursor& cursor = table.Cursor();
  ASSERT_EQ(cursor.GetRecordCount(), 701u);
  int32_t failures = ExpectCursorShows(cursor, checked);

  for (size_t i = 0; i < cases.size() && failures < 10; i += kProcessStride) {
    const auto run = Tvx({"count", data, "T", "--filter", cases[i].filter});
    ASSERT_EQ(run.exitCode, 0) << cases[i].filter << ": " << run.errors;
    EXPECT_EQ(run.output, std::to_string(CountOf(cases[i].ids)) + "\n") << cases[i].filter;
    if (run.output != std::to_string(CountOf(cases[i].ids)) + "\n") ++failures;
  }
}

}  // namespace
}  // namespace tavrix
