// A TOP written in the first half of a UNION ALL limits that half only, one written after the
// whole limits the whole; INSERT ... SELECT without a column list fills the target's first
// columns from fewer selected ones.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/data_session.h"
#include "engine/sql/tests/sql_parse_helpers.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

struct UnionTopTest : ::testing::Test, SqlParseFixture {
  UnionTopTest() {
    session->SetPrivateDir(folder.Path());
    Exec("CREATE TABLE A (N INTEGER)");
    Exec("CREATE TABLE B (N INTEGER, M INTEGER)");
    for (int i = 1; i <= 4; ++i) {
      Exec("INSERT INTO A VALUES (" + std::to_string(i) + ")");
      Exec("INSERT INTO B VALUES (" + std::to_string(10 * i) + ", 0)");
    }
  }
  int32_t Exec(const std::string& text) {
    std::string plan;
    TQueryStatement& s = Prepare(text);
    s.Execute(0, nullptr, nullptr, false, plan);
    return s.RowsAffected();
  }
  testing::TempFolder folder;
};

TEST_F(UnionTopTest, EachHalfKeepsItsOwnTop) {
  EXPECT_EQ(Exec("SELECT N FROM A WHERE N>1 TOP 1 UNION ALL SELECT N FROM B TOP 3"), 4);
  EXPECT_EQ(Exec("SELECT N FROM A TOP 2 UNION ALL SELECT N FROM B ORDER BY N DESC TOP 3"), 3);
  EXPECT_EQ(Exec("SELECT N FROM A UNION ALL SELECT N FROM B"), 8);
}

TEST_F(UnionTopTest, InsertSelectWithoutAColumnListFillsTheFirstColumns) {
  EXPECT_EQ(Exec("INSERT INTO B SELECT DISTINCT N FROM A"), 4);
  EXPECT_EQ(Exec("SELECT N FROM B WHERE M IS NULL"), 4);
  // Too many selected columns, or a VALUES list too short, stay errors.
  EXPECT_THROW(Exec("INSERT INTO A SELECT N, M FROM B"), ETavrixEngineError);
  EXPECT_THROW(Exec("INSERT INTO B VALUES (1)"), ETavrixEngineError);
}

}  // namespace
}  // namespace tavrix
