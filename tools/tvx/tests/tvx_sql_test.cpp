// tvx sql run as a program: a statement that does not parse gives the engine's error with
// its line and column; a SELECT of a missing table gives the engine's error.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

// Each statement runs against the same fresh folder, and the exit code sorts the outcome: 1 when
// the engine refuses, 2 when tvx refuses the text before the engine gets it, 0 with no output when
// it works.
TEST(TvxSql, PreparesAndReportsTheParseError) {
  testing::TempFolder folder;
  // Error is the whole error text with its closing newline, since the loop compares for equality
  // and not for a part.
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
    // Output stays empty even for the CREATE TABLE that succeeds, so a statement without a result
    // set prints nothing.
    EXPECT_EQ(result.output, "");
  }
  // The script is named by a path that the test never creates. An unreadable script counts as a
  // failed run with exit code 1, not as a usage error with 2, and the message repeats the path as
  // it was given.
  const auto script = Tvx({"sql", folder.Path(), "--file", "x.sql"});
  EXPECT_EQ(script.exitCode, 1);
  EXPECT_EQ(script.errors, "error: cannot read the script x.sql\n");
}

// The index layout is read from info first. The inserts then show that the UNIQUE column really is
// enforced, even though the table also declares a primary key.
TEST(TvxSql, CreateTableWithAUniqueColumnBesideThePrimaryKey) {
  // The UNIQUE column comes first, so it is the primary index; the primary key written after it
  // becomes a secondary index named after its column.
  testing::TempFolder folder;
  const std::string data = folder.Path();
  const auto created = Tvx({"sql", data, "CREATE TABLE T (ID INTEGER, NAME VARCHAR(20) UNIQUE, PRIMARY KEY (ID))"});
  ASSERT_EQ(created.exitCode, 0) << created.errors;
  const auto info = Tvx({"info", data, "T"});
  // Only these three lines are looked for, because info prints other facts around them. Their
  // order matters: the primary index comes first, then the one named after ID.
  EXPECT_NE(info.output.find("index count: 2\nindex: PRIMARY(NAME)\nindex: ID(ID)\n"), std::string::npos)
      << info.output;
  EXPECT_EQ(Tvx({"sql", data, "INSERT INTO T VALUES (1, 'a')"}).exitCode, 0);
  // The ID 2 is new, so NAME 'a' is the only value that can clash with the first row.
  const auto duplicate = Tvx({"sql", data, "INSERT INTO T VALUES (2, 'a')"});
  EXPECT_EQ(duplicate.exitCode, 1);
  // Calling rfind with position 0 tests for a prefix, so the error number is fixed while the rest
  // of the message may change.
  EXPECT_EQ(duplicate.errors.rfind("error 9729: ", 0), 0u) << duplicate.errors;
  // The refused insert must leave nothing behind: only the row with ID 1 comes back.
  EXPECT_EQ(Tvx({"sql", data, "SELECT ID FROM T"}).output, "ID\n1\n");
}

// The tables are filled through CSV files and read back with SQL, so this covers the output's
// quoting and encoding as well as the expressions in the column list.
TEST(TvxSql, PrintsTheRowsOfASelect) {
  testing::TempFolder folder;
  const std::string data = folder.Path();
  ASSERT_EQ(Tvx({"create", data, "G", "ID INTEGER, AD VARCHAR(10), NOTU MEMO"}).exitCode, 0);
  const std::string rows = folder.Path() + "/g.csv";
  {
    // The inner block closes the stream at its end. Without that, the text could still sit in the
    // buffer when the tvx process reads the file.
    std::ofstream out(rows);
    // The literal is split before "ek" because a hex escape takes as many hex digits as follow it:
    // \xA7 directly before e would be read as one longer escape. The quoted field holds a comma,
    // and row 2 leaves both AD and NOTU empty.
    out << "ID,AD,NOTU\n1,\xC3\x87i\xC3\xA7"
           "ek,\"G\xC3\xBCnl\xC3\xBCk, not\"\n2,,\n3,Ay,k\xC4\xB1sa\n";
  }
  ASSERT_EQ(Tvx({"insert", data, "G", rows}).exitCode, 0);
  // The select changes the column order, computes a column and sorts downwards, so the output
  // cannot match by merely copying the file.
  const auto printed = Tvx({"sql", data, "SELECT ID, NOTU, AD + '!' AS X FROM G ORDER BY ID DESC"});
  EXPECT_EQ(printed.exitCode, 0) << printed.errors;
  // Quotes appear only around the value with a comma. The empty AD of row 2 joined with '!' gives
  // just "!".
  EXPECT_EQ(printed.output,
            "ID,NOTU,X\n3,k\xC4\xB1sa,Ay!\n2,,!\n1,\"G\xC3\xBCnl\xC3\xBCk, not\",\xC3\x87i\xC3\xA7"
            "ek!\n");
  // Text search reads the column's own table, also row by row beside another condition.
  const auto searched = Tvx({"sql", data,
                             "SELECT ID, TEXTOCCURS('not' IN NOTU) AS N FROM G "
                             "WHERE TEXTSEARCH('k\xC4\xB1sa' IN NOTU) OR ID = 1 ORDER BY ID"});
  // Row 1 gets in through ID = 1 and holds one 'not'. Row 3 gets in through the text search and
  // holds none. Row 2 meets neither condition and is left out.
  EXPECT_EQ(searched.output, "ID,N\n1,1\n3,0\n") << searched.errors;
  // LASTAUTOINC and IDENT_CURRENT read the named table's last auto-increment value.
  ASSERT_EQ(Tvx({"create", data, "S", "ID AUTOINC, AD VARCHAR(5)"}).exitCode, 0);
  {
    std::ofstream out(folder.Path() + "/s.csv");
    // The file gives only AD, so the engine numbers the rows itself: a, b and c get the IDs 1, 2
    // and 3.
    out << "AD\na\nb\nc\n";
  }
  ASSERT_EQ(Tvx({"insert", data, "S", folder.Path() + "/s.csv"}).exitCode, 0);
  const auto last =
      Tvx({"sql", data, "SELECT S.AD, IDENT_CURRENT('S') AS L FROM G, S WHERE S.ID = LASTAUTOINC('S') AND G.ID = 1"});
  // LASTAUTOINC gives 3 and so picks row c. The condition G.ID = 1 keeps a single row of G,
  // otherwise the product of the two tables would repeat c once for each row of G.
  EXPECT_EQ(last.output, "AD,L\nc,3\n") << last.errors;
  const auto missing = Tvx({"sql", data, "SELECT * FROM NOPE"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.errors, "error 11010: Table or backup file 'NOPE' does not exist\n");
}


// The values 10, 20 and 30 differ from the record identities 1, 2 and 3, so a mix-up of the two
// would show in the results.
TEST(TvxSql, RecordIdReadsTheRecordsOwnIdentity) {
  testing::TempFolder folder;
  const std::string data = folder.Path();
  ASSERT_EQ(Tvx({"create", data, "A", "X INTEGER"}).exitCode, 0);
  // Each insert is a tvx run of its own, so the numbering has to carry on from what the table's
  // files hold.
  for (const char* value : {"10", "20", "30"})
    ASSERT_EQ(Tvx({"sql", data, std::string("INSERT INTO A VALUES (") + value + ")"}).exitCode, 0);
  // The filter of count knows RecordID too, though it is not among the table's columns. Exactly
  // one record has the identity 2.
  const auto counted = Tvx({"count", data, "A", "--filter", "RecordID = 2"});
  EXPECT_EQ(counted.exitCode, 0) << counted.errors;
  EXPECT_EQ(counted.output, "1\n");
  const auto selected = Tvx({"sql", data, "SELECT RecordID, X FROM A WHERE RecordID >= 2 ORDER BY X"});
  EXPECT_EQ(selected.exitCode, 0) << selected.errors;
  // The result set names the column RecordID_1 and not RecordID. The row with X 10 has the
  // identity 1 and falls out.
  EXPECT_EQ(selected.output, "RecordID_1,X\n2,20\n3,30\n");
}

// Records added after a delete take the freed slots: a SELECT without ORDER BY still lists
// the rows in the order they were added, and DISTINCT and TOP give the same rows, in the same
// order, before and after indexes that could serve them are built.
TEST(TvxSql, IndexesLeaveTheRowsOfDistinctAndTopAlone) {
  testing::TempFolder folder;
  const std::string data = folder.Path();
  // Locale 0 makes W sort by bytes, so the expected order does not depend on Turkish collation.
  ASSERT_EQ(Tvx({"create", data, "R", "V INTEGER, G INTEGER, W VARCHAR(5)", "--locale", "0"}).exitCode, 0);
  // Opening the stream empties r.csv, so each call inserts only its own lines. The stream is a
  // temporary that closes at the end of its statement, before tvx reads the file. ASSERT_EQ needs
  // a function that returns void, which this lambda does.
  const auto append = [&](const std::string& lines) {
    std::ofstream(folder.Path() + "/r.csv") << "V,G,W\n" << lines;
    ASSERT_EQ(Tvx({"insert", data, "R", folder.Path() + "/r.csv"}).exitCode, 0);
  };
  append("1,1,z\n2,2,y\n3,3,x\n4,4,w\n5,,v\n");
  // This removes the rows with V 1 and 2 and frees two slots for the next batch, so the order in
  // the file and the order of adding part ways.
  ASSERT_EQ(Tvx({"sql", data, "DELETE FROM R WHERE V < 3"}).exitCode, 0);
  // The live rows now hold ties on purpose: G is 3 twice, 4 twice and empty twice, and W is 'a'
  // twice.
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
  // The outputs taken before any index exists are the reference for the comparison at the end.
  for (const auto& text : statements) before.push_back(Tvx({"sql", data, text}).output);
  // Rows 6 to 9 come after 5 although two of them may sit in the slots that 1 and 2 left.
  EXPECT_EQ(before[0], "V\n3\n4\n5\n6\n7\n8\n9\n");
  // An empty G sorts before the numbers. Rows 5 and 9 tie and keep the order in which they were
  // added, then row 8 with G 1 fills the third place.
  EXPECT_EQ(before[3], "V,G\n5,\n9,\n8,1\n");
  // The last index can be UNIQUE because no pair of G and W repeats among the live rows, although
  // each column alone has duplicates.
  for (const char* index : {"ByGW(G, W)", "ByG(G DESC)", "ByWG(W DESC, G)", "ByWG2(G, W) UNIQUE"})
    ASSERT_EQ(Tvx({"index-add", data, "R", index}).exitCode, 0) << index;
  for (size_t i = 0; i < statements.size(); ++i) {
    SCOPED_TRACE(statements[i]);
    // Whole outputs are compared, so an index that picked the other row of a tie, or listed the
    // same rows in another order, would fail here.
    EXPECT_EQ(Tvx({"sql", data, statements[i]}).output, before[i]);
  }
}

// --plan prints the plan text before the rows: the sub-query's sections first, then the
// query's tables, WHERE, join order, scan expression, join execution and the IN sub-query.
TEST(TvxSql, PrintsThePlanBeforeTheRows) {
  testing::TempFolder folder;
  const std::string data = folder.Path();
  const auto made = Tvx({"sql", data,
                         "CREATE TABLE Musteri (ID INTEGER, AD VARCHAR(20), SEHIR VARCHAR(20), PRIMARY KEY (ID)); "
                         "CREATE INDEX BySehir ON Musteri (SEHIR); "
                         "CREATE TABLE Siparis (NO INTEGER, MID INTEGER, TUTAR INTEGER); "
                         "CREATE TABLE Kalem (SNO INTEGER, ADET INTEGER, FIYAT INTEGER); "
                         "INSERT INTO Musteri VALUES (1, 'Ayse', 'Izmir'); INSERT INTO Musteri VALUES (2, 'Mehmet', "
                         "'Ankara'); INSERT INTO Musteri VALUES (3, 'Cagla', 'Izmir'); "
                         "INSERT INTO Siparis VALUES (10, 1, 100); INSERT INTO Siparis VALUES (11, 1, 250); "
                         "INSERT INTO Siparis VALUES (12, 3, 75); INSERT INTO Kalem VALUES (10, 2, 30); "
                         "INSERT INTO Kalem VALUES (10, 1, 40); INSERT INTO Kalem VALUES (11, 5, 50); "
                         "INSERT INTO Kalem VALUES (12, 1, 75)"});
  // The plan quotes row counts, so the script has to run to its end: Musteri with 3 rows, Siparis
  // with 3 and Kalem with 4.
  ASSERT_EQ(made.exitCode, 0) << made.errors;
  // Izmir leaves the customers 1 and 3. ADET > 1 leaves the orders 10 and 11, as order 12 has only
  // a line with ADET 1. Both orders belong to customer 1, so the result is Ayse twice.
  const auto planned = Tvx({"sql", data,
                            "SELECT M.AD, S.NO FROM Musteri M INNER JOIN Siparis S ON S.MID = M.ID WHERE S.NO IN "
                            "(SELECT SNO FROM Kalem WHERE ADET > 1) AND M.SEHIR = 'Izmir'",
                            "--plan"});
  ASSERT_EQ(planned.exitCode, 0) << planned.errors;
  const std::string kRule(80, '=');
  const std::string kDash(80, '-');
  // The sub-query and the outer query print this same text before their WHERE expression, so it is
  // written once.
  const std::string canned_where =
      "Result Set Generation\n---------------------\n\nResult set will be canned\n\nResult set will consist of one "
      "or more rows\n\nWHERE Clause Execution\n----------------------\n\nThe expression:\n\n";
  // The plan wraps long lines at a blank and keeps that blank at the line's end, so the trailing
  // spaces belong to the expectation. The 2 rows the optimized condition covers are Ayse and
  // Cagla, the customers in Izmir.
  const std::string expected =
      kRule + "\n"
      "SQL statement (Executed with 4.24 Build 1)\n"
      + kRule + "\n"
      "\n"
      "SELECT M.AD, S.NO FROM Musteri M INNER JOIN Siparis S ON S.MID = M.ID WHERE S.NO \n"
      "IN (SELECT SNO FROM Kalem WHERE ADET > 1) AND M.SEHIR = 'Izmir'\n"
      "\n"
      + kDash + "\n"
      "Sub-query\n"
      + kDash + "\n"
      "\n"
      "SELECT SNO FROM Kalem WHERE ADET > 1\n"
      "\n"
      "Tables Involved\n"
      "---------------\n"
      "\n"
      "Kalem (Kalem) table opened shared, has 4 rows\n"
      "\n"
      + canned_where +
      "ADET > 1\n"
      "\n"
      "is UN-OPTIMIZED and will be applied to each candidate row in the Kalem table \n"
      "(Kalem) as the result set is generated\n"
      "\n"
      + kDash + "\n"
      "\n"
      "Tables Involved\n"
      "---------------\n"
      "\n"
      "Musteri (M) table opened shared, has 3 rows\n"
      "Siparis (S) table opened shared, has 3 rows\n"
      "\n"
      + canned_where +
      "M.SEHIR = 'Izmir'\n"
      "\n"
      "is OPTIMIZED, covers 2 rows or index keys, costs 72 bytes, and will be applied \n"
      "to the Musteri table (M) before any joins\n"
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
      "The joins are already in optimal order and cannot be optimized any further\n"
      "\n"
      "Scan Expression Execution\n"
      "-------------------------\n"
      "\n"
      "The expression:\n"
      "\n"
      "S.NO IN SELECT SNO FROM Kalem WHERE ADET > 1\n"
      "\n"
      "is UN-OPTIMIZED and will be applied to each candidate row in the result set as \n"
      "the result set is generated\n"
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
      "Sub-Query Execution\n"
      "-------------------\n"
      "\n"
      "The expression:\n"
      "\n"
      "S.NO IN SELECT SNO FROM Kalem WHERE ADET > 1\n"
      "\n"
      "is OPTIMIZED and is estimated to cost 4 bytes per candidate row\n"
      "\n"
      + kRule + "\n"
      ">>>>> 2 rows affected in S seconds\n"
      + kRule + "\n"
      "AD,NO\n"
      "Ayse,10\n"
      "Ayse,11\n";
  // The plan's lines end in CR LF as the engine joins them, the rows' in LF.
  const std::string lines = std::regex_replace(planned.output, std::regex("\r\n"), "\n");
  // The run time differs from run to run, so a text such as " in 0.01 seconds" becomes " in S
  // seconds" before the comparison.
  EXPECT_EQ(std::regex_replace(lines, std::regex(" in [0-9.]+ seconds"), " in S seconds"), expected);
  // A change of a table the transaction does not name stops the script; nothing of it stays.
  const auto refused = Tvx({"sql", data, "START TRANSACTION WITH Musteri; DELETE FROM Kalem; COMMIT"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.errors.find("error 11950: SQL execution error - Table Kalem is not among the tables of the "
                                "transaction in progress for "),
            std::string::npos)
      << refused.errors;
  // All 4 rows are still there, so the DELETE was refused before it removed anything.
  EXPECT_EQ(Tvx({"sql", data, "SELECT COUNT(*) AS N FROM Kalem"}).output, "N\n4\n");
  // An import into such a table, or a SELECT ... INTO one, is refused the same way.
  ASSERT_EQ(Tvx({"sql", data, "EXPORT TABLE Kalem TO \"k.csv\""}).exitCode, 0);
  // The EXPORT above wrote k.csv, so the IMPORT has a real file to read and its refusal comes from
  // the transaction's table list.
  for (const char* change : {"IMPORT TABLE Kalem FROM \"k.csv\"", "SELECT * INTO Kopya FROM Kalem"}) {
    SCOPED_TRACE(change);
    const auto result = Tvx({"sql", data, std::string("START TRANSACTION WITH Musteri; ") + change + "; ROLLBACK"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find("is not among the tables of the transaction in progress for "), std::string::npos)
        << result.errors;
  }
  // A count of 4 shows that the refused import added no second copy of the rows.
  EXPECT_EQ(Tvx({"sql", data, "SELECT COUNT(*) AS N FROM Kalem"}).output, "N\n4\n");
}

// SELECT DISTINCT over an index whose keys are the columns takes its values from the keys: for
// every type it does so, the rows are what the records give before the index exists
// (negative numbers, extremes, dates before 1900, NULLs, deleted records, descending keys).
TEST(TvxSql, DistinctFromIndexKeysGivesTheRecordsValues) {
  testing::TempFolder folder;
  const std::string data = folder.Path();
  // N only numbers the rows, so that the DELETE can name them. It is in none of the indexes or
  // SELECT lists.
  ASSERT_EQ(Tvx({"create", data, "D",
                 "S SMALLINT, W WORD, L LARGEINT, D DATE, T TIME, B BOOLEAN, X VARCHAR(6), I INTEGER, N INTEGER",
                 "--locale", "0"})
                .exitCode,
            0);
  {
    std::ofstream out(folder.Path() + "/d.csv");
    // Apart from N, row 5 repeats row 1 and row 7 repeats row 2. Row 3 is empty in every column
    // but N, and rows 4 and 6 bring the lowest and highest values of several types.
    out << "S,W,L,D,T,B,X,I,N\n"
           "-5,65535,-9000000000,1850-03-01,23:59:59,true,abc,-1,1\n"
           "3,0,9000000000,2020-01-01,00:00:00,false,ABC,2147483647,2\n"
           ",,,,,,,,3\n"
           "-32768,1,-1,1899-12-31,12:00:00,true,a b,-2147483648,4\n"
           "-5,65535,-9000000000,1850-03-01,23:59:59,true,abc,-1,5\n"
           "32767,2,0,0001-01-01,00:00:01,false,z,0,6\n"
           "3,0,9000000000,2020-01-01,00:00:00,false,ABC,2147483647,7\n";
  }
  ASSERT_EQ(Tvx({"insert", data, "D", folder.Path() + "/d.csv"}).exitCode, 0);
  // The values of row 1 must stay in the results because row 5 still holds them. Those that only
  // row 6 held, such as 32767 and z, must vanish, so a key left over from a deleted record would
  // show.
  ASSERT_EQ(Tvx({"sql", data, "DELETE FROM D WHERE N = 1 OR N = 6"}).exitCode, 0);
  const std::vector<std::string> statements = {"SELECT DISTINCT S FROM D", "SELECT DISTINCT W FROM D",
                                               "SELECT DISTINCT L FROM D", "SELECT DISTINCT D FROM D",
                                               "SELECT DISTINCT T FROM D", "SELECT DISTINCT B FROM D",
                                               "SELECT DISTINCT X FROM D", "SELECT DISTINCT I FROM D",
                                               "SELECT DISTINCT D, S, L FROM D"};
  std::vector<std::string> from_records;
  for (const std::string& statement : statements) from_records.push_back(Tvx({"sql", data, statement}).output);
  // Values come in the order of their first live record, here rows 2, 3, 4 and 5. The blank line
  // is the empty date of row 3.
  EXPECT_EQ(from_records[3], "D\n2020-01-01\n\n1899-12-31\n1850-03-01\n");
  EXPECT_EQ(from_records[2], "L\n9000000000\n\n-1\n-9000000000\n");
  // Ascending and descending keys are both used. The last index holds D, S and L in another order
  // than its SELECT lists them, so key parts have to be matched to columns by field and not by
  // position.
  for (const char* index : {"BS(S)", "BW(W DESC)", "BL(L)", "BD(D DESC)", "BT(T)", "BB(B)", "BX(X DESC)", "BI(I)",
                            "BDSL(L, D DESC, S)"})
    ASSERT_EQ(Tvx({"index-add", data, "D", index}).exitCode, 0) << index;
  // The order must match too. The keys of BL run upwards, yet the reference begins with
  // 9000000000, the largest value, because its record comes first.
  for (size_t i = 0; i < statements.size(); ++i)
    EXPECT_EQ(Tvx({"sql", data, statements[i]}).output, from_records[i]) << statements[i];
}

}  // namespace
}  // namespace tavrix
