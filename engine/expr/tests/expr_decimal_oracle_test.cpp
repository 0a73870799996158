// DECIMAL and MONEY columns against two- and four-decimal literals, checked against python3's
// decimal: decimal_compare_oracle.py writes rows and filters (=, <>, <, <=, >, >=, IN, NOT IN,
// BETWEEN, NOT BETWEEN) with the rows each matches, and every filter must match exactly those
// rows evaluated as typed and as prepared (its constants folded to the column's type).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/expr/expr_filter_prep.h"
#include "engine/expr/tests/expr_evaluator_helpers.h"
#include "engine/lib/field_types.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using namespace testing;

#ifdef TAVRIX_SLOW_BUILD
constexpr size_t kCaseStride = 3;  // the sanitizer builds take every third filter
#else
constexpr size_t kCaseStride = 1;
#endif

// One data line of rows.csv: the id, then that row's DECIMAL with two places, DECIMAL with four
// places and MONEY value.
struct OracleRow {
  int32_t id = 0;
  FakeColumn d2, d4, m;
};

// "-1.7170" as ten-thousandths.
int64_t Scaled(const std::string& text) {
  // The sign is taken off first and put back at the end, because "-0.50" read as the whole number
  // -0 would lose it. For "-1.7170" the whole part is "1" and the fraction "7170", so 17170 comes
  // back as -17170.
  const bool negative = !text.empty() && text[0] == '-';
  const size_t dot = text.find('.');
  const std::string whole = text.substr(negative ? 1 : 0, dot - (negative ? 1 : 0));
  std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  // Padding to four digits gives the fraction its weight: "1.5" leaves "5", which becomes "5000"
  // and makes 15000. A text without a dot gets "0000".
  fraction.resize(4, '0');
  const int64_t value = std::stoll(whole) * 10000 + std::stoll(fraction);
  return negative ? -value : value;
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  // The added comma keeps an empty last cell: getline gives three cells for "7,1.25,,", and the
  // fourth, a NULL, appears only with one more comma behind it.
  std::istringstream in(line + ",");
  while (std::getline(in, cell, ',')) cells.push_back(cell);
  return cells;
}

FakeColumn Money(const std::string& name, double value) {
  FakeColumn column = FloatColumn(name, value);
  // MONEY is an 8-byte FLOAT told apart by its subtype alone, which ResolveColumn hands to the
  // type checker.
  column.SubType = SUB_MONEY;
  return column;
}

std::vector<OracleRow> ReadRows(const std::string& path) {
  std::vector<OracleRow> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const std::vector<std::string> c = Cells(line);
    OracleRow row;
    row.id = std::stoi(c.at(0));
    const auto or_null = [](const std::string& cell, FakeColumn column) {
      // An empty cell stands for NULL; the column keeps its type, size and scale.
      return cell.empty() ? NullColumn(column) : column;
    };
    // The column is built before or_null looks at the cell, so an empty cell must be swapped for 0
    // here: Scaled would throw on it in std::stoll.
    row.d2 = or_null(c.at(1), DecimalColumn("D2", c[1].empty() ? 0 : Scaled(c[1]), 2));
    row.d4 = or_null(c.at(2), DecimalColumn("D4", c[2].empty() ? 0 : Scaled(c[2]), 4));
    row.m = or_null(c.at(3), Money("M", c[3].empty() ? 0 : std::strtod(c[3].c_str(), nullptr)));
    rows.push_back(row);
  }
  return rows;
}

// A filter and the ids it must match, separated by single blanks in row order; no match is an
// empty text.
struct OracleCase {
  std::string filter;
  std::string ids;
};

std::vector<OracleCase> ReadOracleCases(const std::string& path) {
  std::vector<OracleCase> cases;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    cases.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return cases;
}

TEST(ExprDecimalOracle, ComparisonsWithDecimalLiteralsMatchPythonDecimal) {
  if (!ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  TempFolder folder;
  RunOptions options;
  options.errors = ErrorOutput::Capture;
  const auto generated = RunProgram(
      {"python3", std::string(TAVRIX_SOURCE_DIR) + "/engine/expr/tests/decimal_compare_oracle.py", folder.Path()},
      options);
  ASSERT_EQ(generated.exitCode, 0) << generated.errors;
  const std::vector<OracleRow> rows = ReadRows(folder.File("rows.csv"));
  const std::vector<OracleCase> cases = ReadOracleCases(folder.File("cases.txt"));
  // Fixed counts keep a short or empty output from passing with nothing compared; rows[0] below
  // also needs at least one row.
  ASSERT_EQ(rows.size(), 701u);
  ASSERT_GT(cases.size(), 1000u);

  FakeRow row;
  // The first row only lends names, types and scales for typing. Its values, NULL or not, are
  // replaced before the first evaluation.
  row.Columns = {rows[0].d2, rows[0].d4, rows[0].m};
  int failures = 0;
  for (size_t i = 0; i < cases.size(); i += kCaseStride) {
    const OracleCase& c = cases[i];
    TExpTreePtr typed = ParseFilter(c.filter, row);
    TExpTreePtr prepared = PrepareFilterTree(typed.get(), TFilterPreparation{&row, 0, false, false});
    ASSERT_NE(prepared, nullptr) << c.filter;
    std::string typed_ids;
    std::string prepared_ids;
    for (const OracleRow& r : rows) {
      // Both trees are parsed once and evaluated for all rows, so the values change under them
      // through this one FakeRow, whose address must stay the same.
      row.Columns = {r.d2, r.d4, r.m};
      const std::string id = std::to_string(r.id);
      for (auto [tree, ids] : {std::pair{typed.get(), &typed_ids}, std::pair{prepared.get(), &prepared_ids}}) {
        EvaluateExpression(tree, TExpEvaluation{nullptr, 0, &row});
        // Ids are joined as the script writes them, "3" and then "3 8"; a FALSE or NULL result
        // leaves the row out.
        if (RenderValue(*tree) == "TRUE") *ids += (ids->empty() ? "" : " ") + id;
      }
    }
    EXPECT_EQ(typed_ids, c.ids) << c.filter;
    EXPECT_EQ(prepared_ids, c.ids) << c.filter << " (prepared)";
    // Stops at the tenth filter that differs, so that one broken rule does not flood the log.
    if ((typed_ids != c.ids || prepared_ids != c.ids) && ++failures >= 10) break;
  }
}

}  // namespace
}  // namespace tavrix
