// tvx sql run as a program: a statement that does not parse gives the engine's error with
// its line and column; a SELECT of a missing table gives the engine's error.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

TEST(TvxSql, PreparesAndReportsTheParseError) {
  testing::TempFolder folder;
  struct Case {
    std::string Statement;
    int ExitCode;
    std::string Error;
  };
  const Case cases[] = {
      {"SELECT a WHERE a = 1", 1,
       "error 11949: SQL parsing error - Expected FROM but instead found a in SELECT SQL statement at line 1, "
       "column 16\n"},
      {"select a\nfrom t\norder by", 1,
       "error 11949: SQL parsing error - Missing expression in SELECT SQL statement at line 3, column 9\n"},
      {"DROP INDEX t", 1,
       "error 11949: SQL parsing error - Missing . and index name in DROP INDEX SQL statement at line 1, column 13\n"},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a))", 0, ""},
      {"SELECT '\xE8\xA1\xA8' FROM t", 2,
       "tvx: the statement holds a character that Windows-1254 cannot hold: SELECT '\xE8\xA1\xA8' FROM t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Statement);
    const auto result = Tvx({"sql", folder.Path(), c.Statement});
    EXPECT_EQ(result.exitCode, c.ExitCode);
    EXPECT_EQ(result.errors, c.Error);
    EXPECT_EQ(result.output, "");
  }
  const auto script = Tvx({"sql", folder.Path(), "--file", "x.sql"});
  EXPECT_EQ(script.exitCode, 1);
  EXPECT_EQ(script.errors, "error: cannot read the script x.sql\n");
}

TEST(TvxSql, PrintsTheRowsOfASelect) {
  testing::TempFolder folder;
  const std::string data = folder.Path();
  ASSERT_EQ(Tvx({"create", data, "G", "ID INTEGER, AD VARCHAR(10), NOTU MEMO"}).exitCode, 0);
  const std::string rows = folder.Path() + "/g.csv";
  {
    std::ofstream out(rows);
    out << "ID,AD,NOTU\n1,\xC3\x87i\xC3\xA7"
           "ek,\"G\xC3\xBCnl\xC3\xBCk, not\"\n2,,\n3,Ay,k\xC4\xB1sa\n";
  }
  ASSERT_EQ(Tvx({"insert", data, "G", rows}).exitCode, 0);
  const auto printed = Tvx({"sql", data, "SELECT ID, NOTU, AD + '!' AS X FROM G ORDER BY ID DESC"});
  EXPECT_EQ(printed.exitCode, 0) << printed.errors;
  EXPECT_EQ(printed.output,
            "ID,NOTU,X\n3,k\xC4\xB1sa,Ay!\n2,,!\n1,\"G\xC3\xBCnl\xC3\xBCk, not\",\xC3\x87i\xC3\xA7"
            "ek!\n");
  // Text search reads the column's own table, also row by row beside another condition.
  const auto searched = Tvx({"sql", data,
                             "SELECT ID, TEXTOCCURS('not' IN NOTU) AS N FROM G "
                             "WHERE TEXTSEARCH('k\xC4\xB1sa' IN NOTU) OR ID = 1 ORDER BY ID"});
  EXPECT_EQ(searched.output, "ID,N\n1,1\n3,0\n") << searched.errors;
  // LASTAUTOINC and IDENT_CURRENT read the named table's last auto-increment value.
  ASSERT_EQ(Tvx({"create", data, "S", "ID AUTOINC, AD VARCHAR(5)"}).exitCode, 0);
  {
    std::ofstream out(folder.Path() + "/s.csv");
    out << "AD\na\nb\nc\n";
  }
  ASSERT_EQ(Tvx({"insert", data, "S", folder.Path() + "/s.csv"}).exitCode, 0);
  const auto last =
      Tvx({"sql", data, "SELECT S.AD, IDENT_CURRENT('S') AS L FROM G, S WHERE S.ID = LASTAUTOINC('S') AND G.ID = 1"});
  EXPECT_EQ(last.output, "AD,L\nc,3\n") << last.errors;
  const auto missing = Tvx({"sql", data, "SELECT * FROM NOPE"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.errors, "error 11010: Table or backup file 'NOPE' does not exist\n");
}


TEST(TvxSql, RecordIdReadsTheRecordsOwnIdentity) {
  testing::TempFolder folder;
  const std::string data = folder.Path();
  ASSERT_EQ(Tvx({"create", data, "A", "X INTEGER"}).exitCode, 0);
  for (const char* value : {"10", "20", "30"})
    ASSERT_EQ(Tvx({"sql", data, std::string("INSERT INTO A VALUES (") + value + ")"}).exitCode, 0);
  const auto counted = Tvx({"count", data, "A", "--filter", "RecordID = 2"});
  EXPECT_EQ(counted.exitCode, 0) << counted.errors;
  EXPECT_EQ(counted.output, "1\n");
  const auto selected = Tvx({"sql", data, "SELECT RecordID, X FROM A WHERE RecordID >= 2 ORDER BY X"});
  EXPECT_EQ(selected.exitCode, 0) << selected.errors;
  EXPECT_EQ(selected.output, "RecordID_1,X\n2,20\n3,30\n");
}

// Records added after a delete take the freed slots: a SELECT without ORDER BY still lists
// the rows in the order they were added, and DISTINCT and TOP give the same rows, in the same
// order, before and after indexes that could serve them are built.
TEST(TvxSql, IndexesLeaveTheRowsOfDistinctAndTopAlone) {
  testing::TempFolder folder;
  const std::string data = folder.Path();
  ASSERT_EQ(Tvx({"create", data, "R", "V INTEGER, G INTEGER, W VARCHAR(5)", "--locale", "0"}).exitCode, 0);
  const auto append = [&](const std::string& lines) {
    std::ofstream(folder.Path() + "/r.csv") << "V,G,W\n" << lines;
    ASSERT_EQ(Tvx({"insert", data, "R", folder.Path() + "/r.csv"}).exitCode, 0);
  };
  append("1,1,z\n2,2,y\n3,3,x\n4,4,w\n5,,v\n");
  ASSERT_EQ(Tvx({"sql", data, "DELETE FROM R WHERE V < 3"}).exitCode, 0);
  append("6,4,a\n7,3,b\n8,1,c\n9,,a\n");
  const std::vector<std::string> statements = {
      "SELECT V FROM R",
      "SELECT DISTINCT G FROM R",
      "SELECT DISTINCT W, G FROM R WHERE V > 3",
      "SELECT V, G FROM R ORDER BY G TOP 3",
      "SELECT V, G FROM R ORDER BY G DESC TOP 2",
      "SELECT V, W FROM R WHERE G IS NOT NULL ORDER BY W DESC TOP 4",
  };
  std::vector<std::string> before;
  for (const auto& text : statements) before.push_back(Tvx({"sql", data, text}).output);
  EXPECT_EQ(before[0], "V\n3\n4\n5\n6\n7\n8\n9\n");
  EXPECT_EQ(before[3], "V,G\n5,\n9,\n8,1\n");
  for (const char* index : {"ByGW(G, W)", "ByG(G DESC)", "ByWG(W DESC, G)", "ByWG2(G, W) UNIQUE"})
    ASSERT_EQ(Tvx({"index-add", data, "R", index}).exitCode, 0) << index;
  for (size_t i = 0; i < statements.size(); ++i) {
    SCOPED_TRACE(statements[i]);
    EXPECT_EQ(Tvx({"sql", data, statements[i]}).output, before[i]);
  }
}

}  // namespace
}  // namespace tavrix
