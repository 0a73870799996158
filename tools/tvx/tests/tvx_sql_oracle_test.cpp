// SELECT against sqlite3: python3 generates four tables (NULLs, Turkish texts, dates, money)
// and statements — joins of 2 to 4 tables (inner, left, right, comma lists), WHERE, GROUP BY
// with HAVING, every aggregate, DISTINCT, UNION [ALL], INTERSECT, EXCEPT, ORDER BY with TOP,
// IN and NOT IN sub-queries — with the header and rows sqlite3 gives under the engine's
// rules (sql_oracle.py lists them). The tables are made and loaded by tvx; every statement
// runs in-process through the statement object and, for a share of them, through `tvx sql`.
// No result table may be left in the private folder afterwards.
//
// Checks that need no oracle: asking for a live result, NOJOINOPTIMIZE and indexes added on
// the filtered and joined columns never change an answer; rows(WHERE p) + rows(WHERE NOT p)
// = rows for generated conditions p (conditions are two-valued).
//
// TAVRIX_SQL_ORACLE_QUERIES (and TAVRIX_SQL_ORACLE_ROWS) set a longer run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/os/win1254.h"
#include "engine/sql/query_statement.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"
#include "tools/tvx/tvx_row_commands.h"

namespace tavrix {
namespace {

#ifdef TAVRIX_SLOW_BUILD
// Every tvx run starts a sanitized process; the plain build runs the full set of queries.
constexpr size_t kProcessStride = 60;
constexpr int kQueries = 200;
constexpr int kRightJoinShapes = 60;
#else
constexpr size_t kProcessStride = 12;
constexpr int kQueries = 600;
constexpr int kRightJoinShapes = 200;
#endif

int EnvironmentNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? std::atoi(value) : fallback;
}

struct TOracleCase {
  std::string Statement;
  bool Ordered = false;
  std::string Header;
  std::vector<std::string> Rows;
};

std::vector<TOracleCase> ReadCases(const std::string& path) {
  std::vector<TOracleCase> cases;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Q ", 0) == 0) {
      cases.emplace_back();
      cases.back().Statement = line.substr(2);
    } else if (line.rfind("O ", 0) == 0) {
      cases.back().Ordered = line == "O 1";
    } else if (line.rfind("H ", 0) == 0) {
      cases.back().Header = line.substr(2);
    } else if (line.rfind("R ", 0) == 0 || line == "R") {
      cases.back().Rows.push_back(line.size() > 2 ? line.substr(2) : "");
    }
  }
  return cases;
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  for (size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (c == '"') {
      if (quoted && i + 1 < row.size() && row[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += c;
    }
  }
  cells.push_back(cell);
  return cells;
}

// Cells that both read as numbers with a fraction compare with a relative tolerance (STDDEV).
bool SameRow(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const auto x = Cells(a), y = Cells(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] == y[i]) continue;
    char* end_x = nullptr;
    char* end_y = nullptr;
    const double p = std::strtod(x[i].c_str(), &end_x), q = std::strtod(y[i].c_str(), &end_y);
    if (x[i].empty() || y[i].empty() || *end_x != 0 || *end_y != 0) return false;
    if (std::fabs(p - q) > 1e-9 * std::max(1.0, std::fabs(q))) return false;
  }
  return true;
}

// Compares in order, or after sorting both sides when the order does not count.
::testing::AssertionResult SameRows(std::vector<std::string> got, std::vector<std::string> want, bool ordered) {
  if (!ordered) {
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
  }
  std::ostringstream text;
  bool same = got.size() == want.size();
  for (size_t i = 0; same && i < got.size(); ++i) same = SameRow(got[i], want[i]);
  if (same) return ::testing::AssertionSuccess();
  text << "got " << got.size() << " rows, want " << want.size() << "\n";
  for (size_t i = 0; i < std::max(got.size(), want.size()) && i < 40; ++i)
    text << (i < got.size() ? got[i] : "-") << "   |   " << (i < want.size() ? want[i] : "-") << "\n";
  return ::testing::AssertionFailure() << text.str();
}

struct TQueryRun {
  std::string Header;
  std::vector<std::string> Rows;
};

TQueryRun RunInProcess(TDataDirectory& directory, const std::string& statement_text, bool live = false) {
  TQueryStatement statement(directory);
  statement.RequestLive = live;
  statement.Prepare(Utf8ToWin1254(statement_text));
  std::string plan;
  statement.Execute(0, nullptr, nullptr, false, plan);
  TDataCursor& cursor = *statement.ResultCursor();
  TQueryRun run;
  run.Header = tvx::CsvHeader(cursor, false);
  tvx::ForEachVisibleRecord(
      cursor, [&](std::span<const uint8_t> record) { run.Rows.push_back(tvx::CsvRow(cursor, record, false)); });
  return run;
}

// Runs the python script that writes the tables and the cases into the folder, then makes
// tables T1..T4 in folder/data from them; some have an index on the join key.
std::vector<TOracleCase> GenerateCases(const std::string& script, const std::string& folder,
                                       const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"python3", std::string(TAVRIX_SOURCE_DIR) + "/tools/tvx/tests/" + script,
                                      folder};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const auto generated = testing::RunProgram(command, {.errors = testing::ErrorOutput::Capture});
  EXPECT_EQ(generated.exitCode, 0) << generated.errors;
  if (generated.exitCode != 0) return {};
  const std::string data = folder + "/data";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(folder + "/private");
  for (const char* table : {"T1", "T2", "T3", "T4"}) {
    std::vector<std::string> create = {"create",
                                       data,
                                       table,
                                       "ID INTEGER, K INTEGER, N INTEGER, M MONEY, D DATE, "
                                       "S VARCHAR(12)",
                                       "--locale",
                                       "0"};
    // Some tables have indexes on the join key; answers must not depend on them.
    if (std::string(table) != "T2") create.insert(create.end(), {"--index", "ByK(K)"});
    const auto created = Tvx(create);
    EXPECT_EQ(created.exitCode, 0) << created.errors;
    if (created.exitCode != 0) return {};
    const auto inserted = Tvx({"insert", data, table, folder + "/" + table + ".csv"});
    EXPECT_EQ(inserted.exitCode, 0) << inserted.errors;
    if (inserted.exitCode != 0) return {};
  }
  return ReadCases(folder + "/cases.txt");
}

// The case through `tvx sql`: the header line, then the rows.
void CheckThroughTvx(const std::string& data, const TOracleCase& c) {
  const auto printed = Tvx({"sql", data, c.Statement});
  ASSERT_EQ(printed.exitCode, 0) << printed.errors;
  std::vector<std::string> lines = Lines(printed.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), c.Header);
  lines.erase(lines.begin());
  EXPECT_TRUE(SameRows(lines, c.Rows, c.Ordered));
}

void AddIndexes(const std::string& data) {
  for (const char* table : {"T1", "T2", "T3", "T4"})
    for (const char* index : {"ByN(N)", "ByS(S)", "ByD(D)", "ByM(M)", "ByIdK(ID, K)"}) {
      const auto added = Tvx({"index-add", data, table, index});
      ASSERT_EQ(added.exitCode, 0) << added.errors;
    }
}

// Every stride-th case again, live when asked, with the suffix after plain statements.
void CheckAgain(TDataDirectory& directory, const std::vector<TOracleCase>& cases, size_t stride, bool live,
                const std::string& suffix) {
  for (size_t i = 0; i < cases.size(); i += stride) {
    const TOracleCase& c = cases[i];
    const bool plain = c.Statement.find(" UNION ") == std::string::npos &&
                       c.Statement.find(" INTERSECT ") == std::string::npos &&
                       c.Statement.find(" EXCEPT ") == std::string::npos;
    const std::string text = c.Statement + (plain ? suffix : "");
    SCOPED_TRACE(text);
    try {
      const TQueryRun run = RunInProcess(directory, text, live);
      EXPECT_TRUE(SameRows(run.Rows, c.Rows, c.Ordered));
    } catch (const ETavrixEngineError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(TvxSqlOracle, SelectGivesWhatSqliteGives) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  const int rows = EnvironmentNumber("TAVRIX_SQL_ORACLE_ROWS", 30);
  const int queries = EnvironmentNumber("TAVRIX_SQL_ORACLE_QUERIES", kQueries);
  testing::TempFolder folder;
  const std::string data = folder.Path() + "/data";
  const std::string private_folder = folder.Path() + "/private";
  std::vector<TOracleCase> cases;
  ASSERT_NO_FATAL_FAILURE(cases = GenerateCases("sql_oracle.py", folder.Path(),
                                                {std::to_string(rows), std::to_string(queries), "56"}));
  ASSERT_EQ(cases.size(), size_t(queries));

  TDataEngine engine;
  engine.Activate(TEngineActivation{});
  TDataSession* session = engine.CreateSession();
  session->SetPrivateDir(private_folder);
  TDataDirectory* directory = session->OpenDirectory("", data + "/", false);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TOracleCase& c = cases[i];
    SCOPED_TRACE(c.Statement);
    TQueryRun run;
    try {
      run = RunInProcess(*directory, c.Statement);
    } catch (const ETavrixEngineError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(run.Header, c.Header);
    EXPECT_TRUE(SameRows(run.Rows, c.Rows, c.Ordered));
    if (i % kProcessStride == 0) {
      ASSERT_NO_FATAL_FAILURE(CheckThroughTvx(data, c));
    }
  }
  // Live requests, NOJOINOPTIMIZE, then indexes on every column change nothing.
  CheckAgain(*directory, cases, 3, true, "");
  CheckAgain(*directory, cases, 3, false, " NOJOINOPTIMIZE");
  session->CloseDirectory(directory);
  ASSERT_NO_FATAL_FAILURE(AddIndexes(data));
  directory = session->OpenDirectory("", data + "/", false);
  CheckAgain(*directory, cases, 2, false, "");

  std::ifstream partitions(folder.Path() + "/partitions.txt");
  std::string line;
  const auto count = [&](const std::string& text) {
    const TQueryRun run = RunInProcess(*directory, text);
    return run.Rows.empty() ? -1 : std::stoi(run.Rows.front());
  };
  while (std::getline(partitions, line)) {
    const std::string table = line.substr(0, line.find(' '));
    const std::string condition = line.substr(line.find(' ') + 1);
    SCOPED_TRACE(condition);
    const std::string from = "SELECT COUNT(*) FROM " + table + " a0";
    try {
      EXPECT_EQ(count(from + " WHERE " + condition) + count(from + " WHERE NOT (" + condition + ")"), count(from));
    } catch (const ETavrixEngineError& e) {
      ADD_FAILURE() << e.what();
    }
  }

  // The folder's lock file stays, as in every database folder; no table may.
  for (const auto& entry : std::filesystem::directory_iterator(private_folder))
    if (entry.path().filename() != engine.LockFileName) ADD_FAILURE() << "left in the private folder: " << entry.path();
}

// RIGHT OUTER JOINs at the second, third and fourth table, mixed with INNER and LEFT OUTER
// joins, NULL keys, WHERE on either side, then generated FROM clauses mixing RIGHT, LEFT, INNER
// and comma joins: as sqlite3 gives them, with NOJOINOPTIMIZE, live, through tvx, and again
// with indexes on every column. TAVRIX_SQL_ORACLE_SHAPES (and _SEED, _ROWS) set a longer run.
TEST(TvxSqlOracle, RightJoinsGiveWhatSqliteGives) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  testing::TempFolder folder;
  const std::string data = folder.Path() + "/data";
  const std::string private_folder = folder.Path() + "/private";
  std::vector<TOracleCase> cases;
  const int shapes = EnvironmentNumber("TAVRIX_SQL_ORACLE_SHAPES", kRightJoinShapes);
  const int seed = EnvironmentNumber("TAVRIX_SQL_ORACLE_SEED", 7);
  const int rows = EnvironmentNumber("TAVRIX_SQL_ORACLE_ROWS", 30);
  ASSERT_NO_FATAL_FAILURE(cases = GenerateCases("sql_right_join_oracle.py", folder.Path(),
                                                {std::to_string(rows), std::to_string(seed), std::to_string(shapes)}));
  ASSERT_FALSE(cases.empty());
  for (size_t i = 0; i < cases.size(); i += 5) {
    SCOPED_TRACE(cases[i].Statement);
    ASSERT_NO_FATAL_FAILURE(CheckThroughTvx(data, cases[i]));
  }

  TDataEngine engine;
  engine.Activate(TEngineActivation{});
  TDataSession* session = engine.CreateSession();
  session->SetPrivateDir(private_folder);
  TDataDirectory* directory = session->OpenDirectory("", data + "/", false);
  CheckAgain(*directory, cases, 1, false, "");
  CheckAgain(*directory, cases, 1, false, " NOJOINOPTIMIZE");
  CheckAgain(*directory, cases, 1, true, "");
  session->CloseDirectory(directory);
  ASSERT_NO_FATAL_FAILURE(AddIndexes(data));
  directory = session->OpenDirectory("", data + "/", false);
  CheckAgain(*directory, cases, 1, false, "");
  CheckAgain(*directory, cases, 1, false, " NOJOINOPTIMIZE");
  session->CloseDirectory(directory);
  for (const auto& entry : std::filesystem::directory_iterator(private_folder))
    if (entry.path().filename() != engine.LockFileName) ADD_FAILURE() << "left in the private folder: " << entry.path();
}

}  // namespace
}  // namespace tavrix
