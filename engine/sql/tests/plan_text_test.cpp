// The plan text: the 80-column wrap, and the whole text of four kinds of SELECT (a live one, a
// canned ORDER BY, a two-table join, an IN sub-query) and of an UPDATE, with the seconds masked.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "engine/core/data_session.h"
#include "engine/sql/plan_text.h"
#include "engine/sql/tests/sql_parse_helpers.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// Each test here gets a fresh set of three small tables, runs SQL through Plan, and compares the
// returned plan with expected text, either whole or by the presence and order of its pieces. The
// constructor fills the tables by the same route that the tests use, so setup and test statements
// share one directory, and a row changed by one case is seen by the next case of the same test.
// Expected texts are glued together from the constants and Footer below, and hold only where Plan
// has already normalised line ends and times. The wrapping and number formatting are also tested
// alone, without tables, at the end.
class PlanTextTest : public ::testing::Test, public SqlParseFixture {
 protected:
  // SqlParseFixture is a base and folder is a member, so both are built before this body runs and
  // session and folder can be used here.
  PlanTextTest() {
    session->SetPrivateDir(folder.Path());
    // The order matters: a table must exist before its index and its rows. The expected row counts
    // rest on this data. Customer 1 has orders 10 and 11, customer 3 has order 12 and customer 2
    // has none; order 10 has two Kalem rows, 11 and 12 one each. Musteri is indexed on ID and
    // SEHIR and Kalem on SNO, while AD and the columns of Siparis have no index, which decides
    // what the plans call OPTIMIZED. Adding a row or an index here changes many expected texts.
    for (const char* text : {
             "CREATE TABLE Musteri (ID INTEGER, AD VARCHAR(20), SEHIR VARCHAR(20), PRIMARY KEY (ID))",
             "CREATE INDEX BySehir ON Musteri (SEHIR)",
             "CREATE TABLE Siparis (NO INTEGER, MID INTEGER, TUTAR INTEGER)",
             "INSERT INTO Musteri VALUES (1, 'Ayşe', 'İzmir')",
             "INSERT INTO Musteri VALUES (2, 'Mehmet', 'Ankara')",
             "INSERT INTO Musteri VALUES (3, 'Çağla', 'İzmir')",
             "INSERT INTO Siparis VALUES (10, 1, 100)",
             "INSERT INTO Siparis VALUES (11, 1, 250)",
             "INSERT INTO Siparis VALUES (12, 3, 75)",
             "CREATE TABLE Kalem (SNO INTEGER, ADET INTEGER, FIYAT INTEGER)",
             "CREATE INDEX BySno ON Kalem (SNO)",
             "INSERT INTO Kalem VALUES (10, 2, 30)",
             "INSERT INTO Kalem VALUES (10, 1, 40)",
             "INSERT INTO Kalem VALUES (11, 5, 50)",
             "INSERT INTO Kalem VALUES (12, 1, 75)",
         })
      Plan(text);
  }

  // The plan text with LF line ends and the seconds masked.
  std::string Plan(const std::string& text, bool live = false) {
    // A new statement for every call keeps RequestLive and the prepared state of the former one
    // from carrying over. Changes to the tables do carry over, as they live in the shared
    // directory.
    statement = std::make_unique<TQueryStatement>(*directory);
    statement->RequestLive = live;
    statement->Prepare(text);
    std::string plan;
    // Execute really runs the statement and writes its plan into the last argument, so calling
    // Plan on an INSERT, UPDATE or DELETE changes the data for the calls that follow.
    statement->Execute(0, nullptr, nullptr, true, plan);
    // The wrapped text breaks its lines with CR LF. After this step expected texts can use a plain
    // \n, but the blank that stood before a break is kept, which is why so many expected lines end
    // in " \n".
    plan = std::regex_replace(plan, std::regex("\r\n"), "\n");
    // The time differs from run to run, so "in 0.016 seconds" becomes "in S seconds". The pattern
    // takes digits and points only; if the format of the seconds gained a sign or an exponent, the
    // mask would miss it and the whole-text comparisons would fail.
    return std::regex_replace(plan, std::regex(" in [0-9.]+ seconds"), " in S seconds");
  }

  testing::TempFolder folder;
};

// The constants that follow are built at start-up in the order they are declared, and kHeader
// joins kRule while kSiparisJoinedToMusteri joins kJoinOrdering. A piece must therefore stay above
// the ones that use it, or they would read a string not yet built.
const std::string kRule(80, '=');
// The dashes frame a nested section: one line above and one below its heading, and one more to
// close it. The double rule is kept for the head and foot of the whole plan.
const std::string kDash(80, '-');

// Pieces many plans share.
const std::string kHeader = kRule + "\nSQL statement (Executed with 4.24 Build 1)\n" + kRule + "\n\n";
// Fits only a SELECT that neither asked for a live result nor orders its rows: a live one says
// "live", and an ORDER BY adds its own paragraph after these.
const std::string kCanned =
    "Result Set Generation\n---------------------\n\nResult set will be canned\n\nResult set will consist of one or "
    "more rows\n\n";
const std::string kJoinOrdering = "Join Ordering\n-------------\n\n";
// Stands for a join whose declared order was kept. When the optimizer does change the order, the
// plan carries an "Optimized Join Ordering" section instead, which
// AReorderedJoinNamesTheKeyItTookFromWhere looks for.
const std::string kOptimizerTries =
    "Optimizer will attempt to re-order the joins to a more optimal order\nUse the NOJOINOPTIMIZE clause at the end "
    "of the SQL statement to force the \noptimizer to leave the joins in their declared order\n\nThe joins are "
    "already in optimal order and cannot be optimized any further\n\n";
// Used when the statement lacks JOINOPTIMIZECOSTS. The join expressions after it then end in a
// bare "is OPTIMIZED", with no figure in bytes; with the clause, the wording changes and each
// optimized expression gets its estimate.
const std::string kCostsNotTaken =
    "Join Execution\n--------------\n\nCosts ARE NOT being taken into account when executing this join\nUse the "
    "JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the \noptimizer to consider costs when "
    "optimizing this join\n\n";

// The join order of Musteri M and Siparis S joined on S.MID = M.ID, as written.
const std::string kSiparisJoinedToMusteri =
    kJoinOrdering +
    "The driver table is the Musteri table (M)\n\nThe Siparis table (S) is joined to the Musteri table (M) with the "
    "INNER JOIN \nexpression:\n\nS.MID = M.ID\n\n";

// There is no line end after the last rule, because the plan itself stops there and the comparison
// is exact. The noun does not follow the number: one row is still written as "1 rows".
std::string Footer(int rows) {
  return kRule + "\n>>>>> " + std::to_string(rows) + " rows affected in S seconds\n" + kRule;
}

// Whole plans are compared, so a changed blank, an extra empty line or a section out of order
// fails the case. The cases run one after another on the same tables; the UPDATE stands last, so
// the SELECTs before it still see customer 2 in Ankara.
TEST_F(PlanTextTest, GoldenPlans) {
  // The counts can be traced by hand. Two customers live in İzmir. TUTAR > 80 keeps orders 10 and
  // 11 (100 and 250), both of customer 1, so the join gives 2 rows; its 120 bytes are the 3
  // Siparis records at 40 bytes each, since the table is read whole. TUTAR < 200 keeps 100 and 75,
  // so the sub-query yields customers 1 and 3 and the outer SELECT returns 2 rows. The UPDATE
  // finds ID 2 by its key and touches 1 row.
  const struct {
    const char* Statement;
    // Asks for a live result. The first case sets it and its plan says "live"; the other SELECTs
    // leave it off and get "canned".
    bool Live;
    // The expected text as Plan returns it: LF line ends and S for the seconds. İ is spelt as its
    // UTF-8 bytes C4 B0, so the source must be compiled with UTF-8 strings for the statement above
    // it to match.
    std::string Plan;
  } cases[] = {
      {"SELECT ID, AD FROM Musteri WHERE SEHIR = 'İzmir'", true,
       kRule + "\n"
       "SQL statement (Executed with 4.24 Build 1)\n"
       + kRule + "\n"
       "\n"
       "SELECT ID, AD FROM Musteri WHERE SEHIR = '\xC4\xB0zmir'\n"
       "\n"
       "Tables Involved\n"
       "---------------\n"
       "\n"
       "Musteri (Musteri) table opened shared, has 3 rows\n"
       "\n"
       "Result Set Generation\n"
       "---------------------\n"
       "\n"
       "Result set will be live\n"
       "\n"
       "Result set will consist of one or more rows\n"
       "\n"
       "Result set will be ordered by the primary index for the table Musteri\n"
       "\n"
       "WHERE Clause Execution\n"
       "----------------------\n"
       "\n"
       "The expression:\n"
       "\n"
       "SEHIR = '\xC4\xB0zmir'\n"
       "\n"
       "is OPTIMIZED, covers 2 rows or index keys, costs 72 bytes, and will be applied \n"
       "to the Musteri table (Musteri) before any joins\n"
       "\n"
       + kRule + "\n"
       ">>>>> 2 rows affected in S seconds\n"
       + kRule},
      {"SELECT AD, SEHIR FROM Musteri ORDER BY AD DESC", false,
       kRule + "\n"
       "SQL statement (Executed with 4.24 Build 1)\n"
       + kRule + "\n"
       "\n"
       "SELECT AD, SEHIR FROM Musteri ORDER BY AD DESC\n"
       "\n"
       "Tables Involved\n"
       "---------------\n"
       "\n"
       "Musteri (Musteri) table opened shared, has 3 rows\n"
       "\n"
       "Result Set Generation\n"
       "---------------------\n"
       "\n"
       "Result set will be canned\n"
       "\n"
       "Result set will consist of one or more rows\n"
       "\n"
       "Result set will be ordered by the following column(s) using a case-sensitive \n"
       "temporary index:\n"
       "\n"
       "AD DESC\n"
       "\n"
       + kRule + "\n"
       ">>>>> 3 rows affected in S seconds\n"
       + kRule},
      {"SELECT M.AD, S.TUTAR FROM Musteri M INNER JOIN Siparis S ON S.MID = M.ID WHERE S.TUTAR > 80", false,
       kRule + "\n"
       "SQL statement (Executed with 4.24 Build 1)\n"
       + kRule + "\n"
       "\n"
       "SELECT M.AD, S.TUTAR FROM Musteri M INNER JOIN Siparis S ON S.MID = M.ID WHERE \n"
       "S.TUTAR > 80\n"
       "\n"
       "Tables Involved\n"
       "---------------\n"
       "\n"
       "Musteri (M) table opened shared, has 3 rows\n"
       "Siparis (S) table opened shared, has 3 rows\n"
       "\n"
       "Result Set Generation\n"
       "---------------------\n"
       "\n"
       "Result set will be canned\n"
       "\n"
       "Result set will consist of one or more rows\n"
       "\n"
       "WHERE Clause Execution\n"
       "----------------------\n"
       "\n"
       "Join Ordering\n"
       "-------------\n"
       "\n"
       "The driver table is the Musteri table (M)\n"
       "\n"
       "The Siparis table (S) is joined to the Musteri table (M) with the INNER JOIN \n"
       "expression:\n"
       "\n"
       "S.MID = M.ID\n"
       "\n"
       "Optimizer will attempt to re-order the joins to a more optimal order\n"
       "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the \n"
       "optimizer to leave the joins in their declared order\n"
       "\n"
       // No index answers S.TUTAR > 80: Siparis is counted whole, so Musteri keeps driving.
       "The joins are already in optimal order and cannot be optimized any further\n"
       "\n"
       "The expression:\n"
       "\n"
       "S.TUTAR > 80\n"
       "\n"
       "is UN-OPTIMIZED, covers 2 rows or index keys, costs 120 bytes, and will be \n"
       "applied to the Siparis table (S) before any joins\n"
       "\n"
       "Join Execution\n"
       "--------------\n"
       "\n"
       "Costs ARE NOT being taken into account when executing this join\n"
       "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the \n"
       "optimizer to consider costs when optimizing this join\n"
       "\n"
       "The expression:\n"
       "\n"
       "S.MID = M.ID\n"
       "\n"
       "is OPTIMIZED\n"
       "\n"
       + kRule + "\n"
       ">>>>> 2 rows affected in S seconds\n"
       + kRule},
      {"SELECT AD FROM Musteri WHERE ID IN (SELECT MID FROM Siparis WHERE TUTAR < 200)", false,
       kRule + "\n"
       "SQL statement (Executed with 4.24 Build 1)\n"
       + kRule + "\n"
       "\n"
       "SELECT AD FROM Musteri WHERE ID IN (SELECT MID FROM Siparis WHERE TUTAR < 200)\n"
       "\n"
       + kDash + "\n"
       "Sub-query\n"
       + kDash + "\n"
       "\n"
       "SELECT MID FROM Siparis WHERE TUTAR < 200\n"
       "\n"
       "Tables Involved\n"
       "---------------\n"
       "\n"
       "Siparis (Siparis) table opened shared, has 3 rows\n"
       "\n"
       "Result Set Generation\n"
       "---------------------\n"
       "\n"
       "Result set will be canned\n"
       "\n"
       "Result set will consist of one or more rows\n"
       "\n"
       "WHERE Clause Execution\n"
       "----------------------\n"
       "\n"
       "The expression:\n"
       "\n"
       "TUTAR < 200\n"
       "\n"
       "is UN-OPTIMIZED and will be applied to each candidate row in the Siparis table \n"
       "(Siparis) as the result set is generated\n"
       "\n"
       + kDash + "\n"
       "\n"
       "Tables Involved\n"
       "---------------\n"
       "\n"
       "Musteri (Musteri) table opened shared, has 3 rows\n"
       "\n"
       "Result Set Generation\n"
       "---------------------\n"
       "\n"
       "Result set will be canned\n"
       "\n"
       "Result set will consist of one or more rows\n"
       "\n"
       "Scan Expression Execution\n"
       "-------------------------\n"
       "\n"
       "The expression:\n"
       "\n"
       "ID IN SELECT MID FROM Siparis WHERE TUTAR < 200\n"
       "\n"
       "is UN-OPTIMIZED and will be applied to each candidate row in the result set as \n"
       "the result set is generated\n"
       "\n"
       "Sub-Query Execution\n"
       "-------------------\n"
       "\n"
       "The expression:\n"
       "\n"
       "ID IN SELECT MID FROM Siparis WHERE TUTAR < 200\n"
       "\n"
       "is OPTIMIZED and is estimated to cost 4 bytes per candidate row\n"
       "\n"
       + kRule + "\n"
       ">>>>> 2 rows affected in S seconds\n"
       + kRule},
      {"UPDATE Musteri SET SEHIR = 'Bursa' WHERE ID = 2", false,
       kRule + "\n"
       "SQL statement (Executed with 4.24 Build 1)\n"
       + kRule + "\n"
       "\n"
       "UPDATE Musteri SET SEHIR = 'Bursa' WHERE ID = 2\n"
       "\n"
       "Tables Involved\n"
       "---------------\n"
       "\n"
       "Musteri (Musteri) table opened shared, has 3 rows\n"
       "\n"
       "WHERE Clause Execution\n"
       "----------------------\n"
       "\n"
       "The expression:\n"
       "\n"
       "ID = 2\n"
       "\n"
       "is OPTIMIZED, covers 1 rows or index keys, costs 7 bytes, and will be applied to \n"
       "the Musteri table (Musteri) before any joins\n"
       "\n"
       + kRule + "\n"
       ">>>>> 1 rows affected in S seconds\n"
       + kRule},
  };
  for (const auto& c : cases) {
    // Names the failing statement in the test output, as the loop gives every case the same line
    // number.
    SCOPED_TRACE(c.Statement);
    EXPECT_EQ(Plan(c.Statement, c.Live), c.Plan);
  }
}

// Covers the harder shapes: a sub-query that refers to the outer row, conditions that span two
// tables, a three-table join with costs, and an UPDATE driven by a join. None of them asks for a
// live result, so the cases carry no such flag.
TEST_F(PlanTextTest, GoldenPlansOfSubQueriesScansAndJoins) {
  // In the first case the limit moves with the outer row: above 90 for customer 1 (100 and 250
  // pass), above 180 for customer 2 (only 250, which is customer 1's) and above 270 for customer 3
  // (none), so 1 row is left. As the sub-query depends on M.ID, its cost is a full read of Siparis
  // per candidate, 3 records of 40 bytes or 120, where the independent sub-query of GoldenPlans
  // costs 4.
  const struct {
    // In the second case each OR group names both tables, so neither can be tested on one table
    // alone and they appear together under Scan Expression Execution. Of the three joined rows
    // only order 11 (250) passes TUTAR > 200, and no customer from Ankara has an order, so 1 row
    // is left.
    const char* Statement;
    // The three-table case shows the ON condition whole under Join Ordering but split at its AND
    // under Join Execution, where each part is graded alone. ADET * TUTAR gives 200 and 100 for
    // order 10, 1250 for order 11 and 75 for order 12; only 200 and 1250 exceed 100, hence 2 rows.
    // The UPDATE reaches all 3 orders, since customers 1 and 3 both live in İzmir.
    std::string Plan;
  } cases[] = {
      {"SELECT M.AD FROM Musteri M WHERE M.ID IN (SELECT S.MID FROM Siparis S WHERE S.TUTAR > M.ID * 90)",
       kHeader +
       "SELECT M.AD FROM Musteri M WHERE M.ID IN (SELECT S.MID FROM Siparis S WHERE \n"
       "S.TUTAR > M.ID * 90)\n"
       "\n"
       + kDash + "\n"
       "Sub-query\n"
       + kDash + "\n"
       "\n"
       "SELECT S.MID FROM Siparis S WHERE S.TUTAR > M.ID * 90\n"
       "\n"
       "Tables Involved\n"
       "---------------\n"
       "\n"
       "Siparis (S) table opened shared, has 3 rows\n"
       "\n"
       + kCanned +
       "WHERE Clause Execution\n"
       "----------------------\n"
       "\n"
       "The expression:\n"
       "\n"
       "S.TUTAR > M.ID * 90\n"
       "\n"
       "is UN-OPTIMIZED and will be applied to each candidate row in the Siparis table \n"
       "(S) as the result set is generated\n"
       "\n"
       + kDash + "\n"
       "\n"
       "Tables Involved\n"
       "---------------\n"
       "\n"
       "Musteri (M) table opened shared, has 3 rows\n"
       "\n"
       + kCanned +
       "Scan Expression Execution\n"
       "-------------------------\n"
       "\n"
       "The expression:\n"
       "\n"
       "M.ID IN SELECT S.MID FROM Siparis S WHERE S.TUTAR > M.ID * 90\n"
       "\n"
       "is UN-OPTIMIZED and will be applied to each candidate row in the result set as \n"
       "the result set is generated\n"
       "\n"
       "Sub-Query Execution\n"
       "-------------------\n"
       "\n"
       "The expression:\n"
       "\n"
       "M.ID IN SELECT S.MID FROM Siparis S WHERE S.TUTAR > M.ID * 90\n"
       "\n"
       "is UN-OPTIMIZED and is estimated to cost 120 bytes per candidate row\n"
       "\n"
       + Footer(1)},
      {"SELECT M.AD, S.NO FROM Musteri M, Siparis S WHERE S.MID = M.ID AND (M.SEHIR = 'Ankara' OR S.TUTAR > 200) "
       "AND (M.ID < S.NO OR M.ID = 1)",
       kHeader +
       "SELECT M.AD, S.NO FROM Musteri M, Siparis S WHERE S.MID = M.ID AND (M.SEHIR = \n"
       "'Ankara' OR S.TUTAR > 200) AND (M.ID < S.NO OR M.ID = 1)\n"
       "\n"
       "Tables Involved\n"
       "---------------\n"
       "\n"
       "Musteri (M) table opened shared, has 3 rows\n"
       "Siparis (S) table opened shared, has 3 rows\n"
       "\n"
       + kCanned +
       kSiparisJoinedToMusteri + kOptimizerTries +
       "Scan Expression Execution\n"
       "-------------------------\n"
       "\n"
       "The expression:\n"
       "\n"
       "(M.SEHIR = 'Ankara' OR S.TUTAR > 200) AND (M.ID < S.NO OR M.ID = 1)\n"
       "\n"
       "is UN-OPTIMIZED and will be applied to each candidate row in the result set as \n"
       "the result set is generated\n"
       "\n"
       + kCostsNotTaken +
       "The expression:\n"
       "\n"
       "S.MID = M.ID\n"
       "\n"
       "is OPTIMIZED\n"
       "\n"
       + Footer(1)},
      {"SELECT M.AD, S.NO, K.ADET FROM Musteri M INNER JOIN Siparis S ON S.MID = M.ID INNER JOIN Kalem K ON "
       "K.SNO = S.NO AND K.ADET * S.TUTAR > 100 JOINOPTIMIZECOSTS",
       kHeader +
       "SELECT M.AD, S.NO, K.ADET FROM Musteri M INNER JOIN Siparis S ON S.MID = M.ID \n"
       "INNER JOIN Kalem K ON K.SNO = S.NO AND K.ADET * S.TUTAR > 100 JOINOPTIMIZECOSTS\n"
       "\n"
       "Tables Involved\n"
       "---------------\n"
       "\n"
       "Musteri (M) table opened shared, has 3 rows\n"
       "Siparis (S) table opened shared, has 3 rows\n"
       "Kalem (K) table opened shared, has 4 rows\n"
       "\n"
       + kCanned +
       kSiparisJoinedToMusteri +
       "The Kalem table (K) is joined to the Siparis table (S) with the INNER JOIN \n"
       "expression:\n"
       "\n"
       "K.SNO = S.NO AND K.ADET * S.TUTAR > 100\n"
       "\n"
       + kOptimizerTries +
       "Join Execution\n"
       "--------------\n"
       "\n"
       "Costs ARE being taken into account when executing this join\n"
       "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the \n"
       "optimizer to stop considering costs when optimizing this join\n"
       "\n"
       "The expression:\n"
       "\n"
       "S.MID = M.ID\n"
       "\n"
       "is OPTIMIZED and is estimated to cost 80 bytes per candidate row\n"
       "\n"
       "The expression:\n"
       "\n"
       "K.SNO = S.NO\n"
       "\n"
       "is OPTIMIZED and is estimated to cost 98 bytes per candidate row\n"
       "\n"
       "The expression:\n"
       "\n"
       "K.ADET * S.TUTAR > 100\n"
       "\n"
       "is UN-OPTIMIZED\n"
       "\n"
       + Footer(2)},
      {"UPDATE Siparis SET TUTAR = TUTAR + 1 FROM Siparis, Musteri WHERE Siparis.MID = Musteri.ID AND "
       "Musteri.SEHIR = '\xC4\xB0zmir'",
       kHeader +
       "UPDATE Siparis SET TUTAR = TUTAR + 1 FROM Siparis, Musteri WHERE Siparis.MID = \n"
       "Musteri.ID AND Musteri.SEHIR = '\xC4\xB0zmir'\n"
       "\n"
       "Tables Involved\n"
       "---------------\n"
       "\n"
       "Siparis (Siparis) table opened shared, has 3 rows\n"
       "Musteri (Musteri) table opened shared, has 3 rows\n"
       "\n"
       "WHERE Clause Execution\n"
       "----------------------\n"
       "\n"
       + kJoinOrdering +
       "The driver table is the Siparis table (Siparis)\n"
       "\n"
       "The Musteri table (Musteri) is joined to the Siparis table (Siparis) with the \n"
       "INNER JOIN expression:\n"
       "\n"
       "Siparis.MID = Musteri.ID\n"
       "\n"
       + kOptimizerTries +
       // The changed table drives; Musteri is sought by key for each of its rows, and tests
       // its own condition on the records found.
       "The expression:\n"
       "\n"
       "Musteri.SEHIR = '\xC4\xB0zmir'\n"
       "\n"
       "is UN-OPTIMIZED and will be applied to each candidate row in the Musteri table \n"
       "(Musteri) as the result set is generated\n"
       "\n"
       + kCostsNotTaken +
       "The expression:\n"
       "\n"
       "Siparis.MID = Musteri.ID\n"
       "\n"
       "is OPTIMIZED\n"
       "\n"
       + Footer(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    // Plan is called without its second argument, so live stays false and kCanned fits the
    // SELECTs.
    EXPECT_EQ(Plan(c.Statement), c.Plan);
  }
}

// A sub-query inside a sub-query writes its plan before the one it stands in.
TEST_F(PlanTextTest, ANestedSubQueryWritesItsPlanFirst) {
  const std::string plan =
      Plan("SELECT AD FROM Musteri WHERE ID IN (SELECT MID FROM Siparis WHERE NO IN (SELECT SNO FROM Kalem))");
  // The heading is searched together with the start of its statement, because "Sub-query" alone
  // occurs once for each level and would not tell the two apart.
  const size_t middle = plan.find("Sub-query\n" + kDash + "\n\nSELECT MID FROM Siparis");
  const size_t inner = plan.find("Sub-query\n" + kDash + "\n\nSELECT SNO FROM Kalem");
  const size_t inner_tables = plan.find("Kalem (Kalem) table opened shared");
  const size_t middle_tables = plan.find("Siparis (Siparis) table opened shared");
  ASSERT_NE(middle, std::string::npos) << plan;
  // The middle query's heading and text come first, then the whole inner plan, and only then the
  // middle query's own sections. So the headings run from outside to inside, while the table lists
  // run from inside to outside: Kalem, Siparis, Musteri.
  EXPECT_LT(middle, inner);
  EXPECT_LT(inner, inner_tables);
  EXPECT_LT(inner_tables, middle_tables);
  EXPECT_LT(middle_tables, plan.find("Musteri (Musteri) table opened shared"));
}

// FROM S, M WHERE S.MID = M.ID: after M (one row) is made the driver, S is found through its
// index on MID by the comparison from WHERE, and the plan says so.
TEST_F(PlanTextTest, AReorderedJoinNamesTheKeyItTookFromWhere) {
  // The shared setup leaves MID without an index. It is added here only, as it would alter the
  // Siparis plans expected elsewhere.
  Plan("CREATE INDEX ByMid ON Siparis (MID)");
  const std::string plan =
      Plan("SELECT M.AD, S.NO FROM Siparis S, Musteri M WHERE S.MID = M.ID AND M.ID = 1 JOINOPTIMIZECOSTS");
  // Marks where the new order begins. The search below starts from this place, so that the
  // declared order, in which Siparis drives, cannot satisfy it.
  const size_t optimized = plan.find("Optimized Join Ordering\n");
  ASSERT_NE(optimized, std::string::npos) << plan;
  EXPECT_NE(plan.find("The driver table is the Musteri table (M)\n\nThe Siparis table (S) is joined to the Musteri "
                      "table (M) with the INNER JOIN \nexpression:\n\nS.MID = M.ID\n",
                      optimized),
            std::string::npos)
      << plan;
  // Sought through ByMid: the 3 orders spread over M's one qualifying row, each an index key
  // of 9 bytes and a record of 40.
  EXPECT_NE(plan.find("S.MID = M.ID\n\nis OPTIMIZED and is estimated to cost 147 bytes per candidate row\n"),
            std::string::npos)
      << plan;
  // Customer 1 has orders 10 and 11. The count shows that changing the driver did not change the
  // result.
  EXPECT_NE(plan.find(">>>>> 2 rows affected"), std::string::npos) << plan;
}

// A condition on a table that can stand on the NULL row of an outer join is tested on the
// joined rows, also when the RIGHT join was walked the other way round.
TEST_F(PlanTextTest, AConditionOnAnOuterJoinsTableWaitsForTheJoinedRows) {
  // Both spellings keep every customer, so Mehmet, who has no order, stands on a NULL row for
  // Siparis. All three orders have TUTAR above 1: testing them before the join would leave 4 rows,
  // with Mehmet's NULL row among them, while testing the joined rows drops it and leaves 3. The
  // same two texts are expected from both statements.
  for (const char* text : {"SELECT M.AD FROM Siparis S RIGHT OUTER JOIN Musteri M ON S.MID = M.ID WHERE S.TUTAR > 1",
                           "SELECT M.AD FROM Musteri M LEFT OUTER JOIN Siparis S ON S.MID = M.ID WHERE S.TUTAR > 1"}) {
    // Plan runs twice per text below; this is harmless, as a SELECT leaves the tables as they
    // were.
    SCOPED_TRACE(text);
    // The RIGHT join's tables are taken turned round: Musteri first.
    EXPECT_NE(Plan(text).find("Tables Involved\n---------------\n\nMusteri (M) table opened shared, has 3 rows\n"
                              "Siparis (S) table opened shared, has 3 rows\n"),
              std::string::npos);
    EXPECT_NE(Plan(text).find("S.TUTAR > 1\n\nwill be applied to each candidate row in the result set as the result "
                              "set is \ngenerated due to the Siparis table (S) being the target of an OUTER join\n"),
              std::string::npos);
  }
}

// The conditions on one table are applied together as one filter, graded as a whole; a
// condition no index answers is tested on the records one by one, after the joins are ordered.
TEST_F(PlanTextTest, TheConditionsOnOneTableAreOneFilterAndTheUnOptimizedOnesFollowTheJoinOrdering) {
  // SEHIR has an index and AD has none, so the filter as a whole is graded PARTIALLY-OPTIMIZED.
  // Two customers live in İzmir, and only Ayşe also passes the names, which gives the 1 row
  // covered.
  std::string plan = Plan("SELECT ID FROM Musteri WHERE (AD = 'Mehmet' OR AD = 'Ayşe') AND SEHIR = 'İzmir'");
  // The literal is cut after \x9F because a hex escape takes every hex digit that follows it, and
  // the "e" of the name is one. İzmir needs no cut, since "z" is not a hex digit.
  EXPECT_NE(plan.find("WHERE Clause Execution\n----------------------\n\n"
                      "The expression:\n\n(AD = 'Mehmet' OR AD = 'Ay\xC5\x9F" "e') AND SEHIR = '\xC4\xB0zmir'\n\n"
                      "has been rewritten and is PARTIALLY-OPTIMIZED, covers 1 rows or index keys"),
            std::string::npos)
      << plan;
  // With no index on AD the same WHERE section gives neither a count nor a cost, only where the
  // condition is tested.
  plan = Plan("SELECT ID FROM Musteri WHERE AD = 'Mehmet'");
  EXPECT_NE(plan.find("AD = 'Mehmet'\n\nis UN-OPTIMIZED and will be applied to each candidate row in the Musteri "
                      "table \n(Musteri) as the result set is generated\n"),
            std::string::npos)
      << plan;
  // One condition of each kind in one join: M.SEHIR is answered by its index and must be written
  // before Join Ordering, S.TUTAR has no index and must come after it.
  plan = Plan("SELECT M.AD FROM Musteri M, Siparis S WHERE S.MID = M.ID AND M.SEHIR = 'İzmir' AND S.TUTAR > 80");
  const size_t optimized = plan.find("M.SEHIR = '\xC4\xB0zmir'\n\nis OPTIMIZED");
  const size_t ordering = plan.find("Join Ordering");
  const size_t unoptimized = plan.find("S.TUTAR > 80\n\nis UN-OPTIMIZED");
  EXPECT_LT(plan.find("WHERE Clause Execution"), optimized) << plan;
  EXPECT_LT(optimized, ordering) << plan;
  EXPECT_LT(ordering, unoptimized) << plan;
  // A text that is not found gives npos, the largest size_t, which would pass as "after the
  // ordering" in the line above. The earlier positions need no such check, as npos in any of them
  // fails the comparison that follows.
  EXPECT_NE(unoptimized, std::string::npos) << plan;
}

// HAVING is written with its aggregate calls as written, arguments and all.
TEST_F(PlanTextTest, HavingIsWrittenWithItsAggregateCalls) {
  // Both groups pass, so 2 rows come back: İzmir has a sum of 1 + 3 = 4 over 2 rows, Ankara a sum
  // of 2 over 1 row.
  const std::string plan =
      Plan("SELECT SEHIR, SUM(ID), COUNT(*) FROM Musteri GROUP BY SEHIR HAVING SUM(ID) > 1 AND COUNT(*) > 0");
  EXPECT_NE(plan.find("The expression:\n\nSUM(ID) > 1 AND COUNT(*) > 0\n\nwill be applied to each grouped row"),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find(">>>>> 2 rows affected"), std::string::npos) << plan;
}

// The table is counted before the rows go: it shows 3 although orders 10 and 11 (100 and 250) are
// deleted and one row is left.
TEST_F(PlanTextTest, ADeleteNamesTheRowsItsTableHadBefore) {
  const std::string plan = Plan("DELETE FROM Siparis WHERE TUTAR > 80");
  EXPECT_NE(plan.find("Siparis (Siparis) table opened shared, has 3 rows"), std::string::npos) << plan;
  EXPECT_NE(plan.find(">>>>> 2 rows affected in S seconds"), std::string::npos) << plan;
}

// Source and target are the same table, so the name alone cannot tell their sections apart. The 3
// rows shown for the target are those before the two new ones, 20 and 21, are added.
TEST_F(PlanTextTest, AnInsertSelectNamesItsTargetAfterTheSubQuery) {
  const std::string plan = Plan("INSERT INTO Siparis SELECT NO + 10, MID, TUTAR FROM Siparis WHERE TUTAR > 80");
  const size_t sub_query = plan.find(kDash + "\nSub-query\n");
  ASSERT_NE(sub_query, std::string::npos) << plan;
  // The long search text pins down the target's section: it follows the dashes that close the
  // sub-query and runs straight into the footer. The source's own table list is followed by Result
  // Set Generation and cannot match.
  const size_t target = plan.find(kDash + "\n\nTables Involved\n---------------\n\nSiparis (Siparis) table opened "
                                  "shared, has 3 rows\n\n" + kRule + "\n>>>>> 2 rows affected in S seconds\n");
  EXPECT_NE(target, std::string::npos) << plan;
  EXPECT_LT(sub_query, target);
}

// The second SELECT of the UNION is written first, in a frame of its own named after the operator,
// much like a sub-query.
TEST_F(PlanTextTest, ASetOperandWritesItsSectionsBeforeTheQuerys) {
  const std::string plan = Plan("SELECT AD FROM Musteri WHERE ID = 1 UNION ALL SELECT AD FROM Musteri WHERE ID = 2");
  const size_t operand = plan.find(kDash + "\nUNION ALL query\n" + kDash + "\n\nSELECT AD FROM Musteri WHERE ID = 2\n");
  ASSERT_NE(operand, std::string::npos) << plan;
  // This finds the first table list in the plan, so the comparison below says that no section of
  // the first SELECT comes before the operand's heading.
  const size_t tables = plan.find("Tables Involved");
  EXPECT_LT(operand, tables);
  EXPECT_NE(plan.find("Result set will be merged with another result set", tables), std::string::npos);
  // Each side finds one customer by the primary key, and UNION ALL keeps both.
  EXPECT_NE(plan.find(">>>>> 2 rows affected in S seconds"), std::string::npos);
}

TEST(PlanText, WrapsAt80Columns) {
  // The opening is 16 characters and the x's bring it to 76; " and" fills column 80 and the next
  // blank is the 81st. That blank still counts as a place to break and stays at the end of the
  // line.
  const std::string words = "The expression: " + std::string(60, 'x') + " and more words follow, after it";
  // The blank that takes the line past 80 is the last place to break.
  EXPECT_EQ(WrapPlanText(words), "The expression: " + std::string(60, 'x') + " and \r\nmore words follow, after it");
  // No place to break: the line stays whole.
  EXPECT_EQ(WrapPlanText(std::string(120, 'y')), std::string(120, 'y'));
  // Quoted text is never broken: the break comes before it.
  const std::string quoted = "A = '" + std::string(40, 'q') + " " + std::string(40, 'q') + "' AND B";
  // The quoted text is 83 characters long by itself, so it exceeds the width even on its own line.
  // It is kept whole there, the blank inside it is passed over, and the next break falls after the
  // closing quote.
  EXPECT_EQ(WrapPlanText(quoted), "A = \r\n'" + std::string(40, 'q') + " " + std::string(40, 'q') + "' \r\nAND B");
  // A CR LF of the text starts a new line.
  EXPECT_EQ(WrapPlanText(std::string(70, 'a') + "\r\n" + std::string(70, 'b')),
            std::string(70, 'a') + "\r\n" + std::string(70, 'b'));
  EXPECT_EQ(FormatPlanSeconds(0), "0");
  // Digits and a point are all that may appear here, as the mask in Plan depends on it.
  EXPECT_EQ(FormatPlanSeconds(0.016), "0.016");
}

// A password written in the statement never shows in its plan: the literal after ENCRYPTED
// WITH is masked; texts elsewhere (also one that reads like the clause) stay as written.
TEST_F(PlanTextTest, PasswordsAreMaskedInTheStatementText) {
  const struct {
    // The first password holds a doubled quote: a mask that stopped at the first quote would leave
    // "zli" in the text. The second puts the clause in lower case with a line break between its
    // words, and the third sets it inside a column list.
    const char* Statement;
    // Written with LF, as Plan returns it. The first line is exactly 80 columns once masked; with
    // the password in place it would be longer and break before the literal, so this match also
    // needs the masking to come before the wrapping.
    const char* Shown;
  } cases[] = {
      {"SELECT ID FROM Musteri WHERE AD <> 'encrypted with ''x''' ENCRYPTED WITH 'gi''zli'",
       "SELECT ID FROM Musteri WHERE AD <> 'encrypted with ''x''' ENCRYPTED WITH '*****'"},
      {"SELECT ID\r\nINTO Kopya FROM Musteri encrypted\r\n  with 'gizli'",
       "SELECT ID\nINTO Kopya FROM Musteri encrypted\n  with '*****'"},
      {"CREATE TABLE Sakli (ID INTEGER, ENCRYPTED WITH 'gizli')",
       "CREATE TABLE Sakli (ID INTEGER, ENCRYPTED WITH '*****')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    const std::string plan = Plan(c.Statement);
    // Both passwords end in "zli" and no other part of the statements contains it, so this one
    // search covers the whole plan, not just the line where the clause stands.
    EXPECT_EQ(plan.find("zli"), std::string::npos);
    EXPECT_NE(plan.find(c.Shown), std::string::npos) << plan;
  }
}

}  // namespace
}  // namespace tavrix
