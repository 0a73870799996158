// INSERT, UPDATE and DELETE through tvx and across processes: random scripts give the rows
// sqlite3 gives (sql_dml_oracle.py), an UPDATE outside a transaction is seen by another process
// batch by batch at its commit interval, an abort keeps the batches committed before it,
// scripts stop at their first error with its place, and EXPORT, IMPORT and table names stay
// inside the database folder.
//
// TAVRIX_SQL_DML_STATEMENTS and TAVRIX_SQL_DML_SEEDS set a longer oracle run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/sql/query_statement.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

// Unset and empty both give the fallback. Other text goes through atoi, so "20x" reads as 20.
int EnvironmentNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? std::atoi(value) : fallback;
}

// The rows of a tvx answer without its header line, sorted because the SELECTs compared here have
// no ORDER BY. Equal rows are all kept, so a row that appears too often or too seldom still shows.
// Empty output has no header to erase and gives no rows.
std::vector<std::string> SortedRows(const std::string& csv_with_header) {
  std::vector<std::string> rows = Lines(csv_with_header);
  if (!rows.empty()) rows.erase(rows.begin());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Unlike SortedRows this drops no line, so the expected files must come without a header. A file
// that cannot be opened reads as no rows.
std::vector<std::string> SortedFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> rows = Lines(text.str());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Each seed gets its own folder, where the python script leaves dml.sql and the rows expected in A
// and B after it. The script must run to its end with exit code 0, since a stop at an error would
// leave later changes undone and make the comparison pointless.
TEST(TvxSqlChanges, RandomScriptsLeaveTheRowsSqliteLeaves) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  const int statements = EnvironmentNumber("TAVRIX_SQL_DML_STATEMENTS", 150);
  const int seeds = EnvironmentNumber("TAVRIX_SQL_DML_SEEDS", 2);
  const std::string oracle = std::string(TAVRIX_SOURCE_DIR) + "/tools/tvx/tests/sql_dml_oracle.py";
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testing::TempFolder folder;
    const auto generated = testing::RunProgram(
        {"python3", oracle, folder.Path(), std::to_string(statements), std::to_string(seed)},
        {.errors = testing::ErrorOutput::Capture});
    ASSERT_EQ(generated.exitCode, 0) << generated.errors;
    const auto run = Tvx({"sql", folder.Path(), "--file", folder.Path() + "/dml.sql"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const auto a = Tvx({"sql", folder.Path(), "SELECT ID, K, S, N FROM A"});
    ASSERT_EQ(a.exitCode, 0) << a.errors;
    EXPECT_EQ(SortedRows(a.output), SortedFile(folder.Path() + "/expected_a.csv"));
    const auto b = Tvx({"sql", folder.Path(), "SELECT K, V FROM B"});
    EXPECT_EQ(SortedRows(b.output), SortedFile(folder.Path() + "/expected_b.csv"));
  }
}

// 2000 rows of 104 stored bytes: the commit interval is 65536 div 104 = 630.
class CommitIntervalTest : public ::testing::Test {
 protected:
  // All rows start with F = 0 and each test sets F to a value of its own, so counting by F tells
  // changed rows from untouched ones.
  void SetUp() override {
    data = folder.Path();
    ASSERT_EQ(Tvx({"sql", data, "CREATE TABLE R (ID INTEGER, F INTEGER, PAD VARCHAR(63))"}).exitCode, 0);
    {
      // The inner block closes the file, so its last buffered rows are on disk before tvx reads
      // it.
      std::ofstream rows(data + "/r.csv");
      rows << "ID,F,PAD\n";
      for (int i = 1; i <= 2000; ++i) rows << i << ",0,satır\n";
    }
    const auto inserted = Tvx({"insert", data, "R", data + "/r.csv"});
    ASSERT_EQ(inserted.exitCode, 0) << inserted.errors;
  }

  // The rows with F = value another process sees.
  static int SeenByAnotherProcess(const std::string& data, int value) {
    // A good answer is two lines, the header and the count. Anything else gives -1, which equals
    // no expected count. The method returns a value, so it can use EXPECT but not ASSERT, and it
    // is static because the callback in Update has no object to call it on.
    const auto seen = Tvx({"sql", data, "SELECT COUNT(*) FROM R WHERE F = " + std::to_string(value)});
    EXPECT_EQ(seen.exitCode, 0) << seen.errors;
    const auto lines = Lines(seen.output);
    return lines.size() == 2 ? std::atoi(lines[1].c_str()) : -1;
  }

  struct Watch {
    std::string Data;
    int Value = 0;
    // No percentage reaches 101, so by default the UPDATE is never aborted.
    int AbortAt = 101;
    std::vector<std::pair<int, int>> Seen{};  // percent, rows seen
  };

  // Runs the UPDATE in this process; at every 10 percent another process counts the rows.
  void Update(Watch& watch) {
    // The UPDATE runs on an engine inside the test rather than through tvx, because only then can
    // the test hook into its progress and look at the table halfway.
    TDataEngine engine;
    engine.Activate(TEngineActivation{});
    TDataSession* session = engine.CreateSession();
    session->SetProgressSteps(10);
    TDataDirectory* directory = session->OpenDirectory("", data + "/", false);
    TQueryStatement statement(*directory);
    // The callback captures nothing and gets the Watch back through the owner pointer, so the
    // Watch must live until Execute returns. The UPDATE waits while the callback runs, so the
    // count taken by the other process belongs to exactly this percentage.
    statement.SetOnQueryProgress(&watch, [](void* owner, int32_t percent, bool& abort) {
      auto& w = *static_cast<Watch*>(owner);
      w.Seen.emplace_back(percent, SeenByAnotherProcess(w.Data, w.Value));
      // The count is recorded before the abort is asked for, so Seen also holds the step that
      // stopped the run.
      abort = percent >= w.AbortAt;
    });
    statement.Prepare("UPDATE R SET F = " + std::to_string(watch.Value));
    std::string plan;
    statement.Execute(0, nullptr, nullptr, false, plan);
  }

  testing::TempFolder folder;
  std::string data;
};

// The other process sees whole batches of 630 only. At 10 percent 200 rows are changed and 0 are
// seen; at 40 percent 800 and 630; at 70 percent 1400 and 1260; at 100 percent 2000 and 1890. The
// last 110 rows are committed after the final report, so only the count after Update gives 2000.
TEST_F(CommitIntervalTest, AnotherProcessSeesEachBatchAsItIsCommitted) {
  Watch watch{data, 1};
  Update(watch);
  ASSERT_EQ(watch.Seen.size(), 10u);
  for (const auto& [percent, seen] : watch.Seen) {
    SCOPED_TRACE(percent);
    const int changed = percent * 2000 / 100;
    // Integer division rounds down to whole batches: 800 / 630 * 630 is 630.
    EXPECT_EQ(seen, changed / 630 * 630);
  }
  EXPECT_EQ(SeenByAnotherProcess(data, 1), 2000);
}

// At 70 percent 1400 rows are changed, of which two batches, 1260 rows, are committed. The abort
// drops the other 140, so 2000 - 1260 = 740 rows still have F = 0.
TEST_F(CommitIntervalTest, AnAbortKeepsTheBatchesCommittedBeforeIt) {
  Watch watch{data, 2, 70};
  Update(watch);
  EXPECT_EQ(SeenByAnotherProcess(data, 2), 1260);
  EXPECT_EQ(SeenByAnotherProcess(data, 0), 740);
}

// The steps share one table T and build on each other: the rows expected late in the test depend
// on which earlier statements ran, so a step cannot be moved or removed alone.
TEST(TvxSqlScript, RunsStatementByStatementAndStopsAtTheFirstError) {
  testing::TempFolder folder;
  const std::string script = folder.Path() + "/s.sql";
  {
    std::ofstream out(script);
    out << "-- a comment line; not a statement\n"
           "/* nor this; */ CREATE TABLE T (A INTEGER, B VARCHAR(10)); -- after it; too\n"
           "INSERT INTO T VALUES (1, 'bir; iki');\n"
           "INSERT INTO T VALUES (2, 'iki');\n"
           "  UPDATE T SET A = A + 10 -- the second; only\n"
           "    WHERE B = 'iki';\n"
           "SELECT * FROM T ORDER BY A;\n"
           "INSERT INTO T VALUES (3);\n"
           "INSERT INTO T VALUES (4, 'dört');\n";
  }
  const auto run = Tvx({"sql", folder.Path(), "--file", script});
  EXPECT_EQ(run.exitCode, 1);
  // CREATE TABLE prints nothing, the two INSERTs and the UPDATE one line each. What was printed
  // before the error stays in the output, and the error goes to standard error alone.
  EXPECT_EQ(run.output, "1 rows affected\n1 rows affected\n1 rows affected\nA,B\n1,bir; iki\n12,iki\n");
  EXPECT_EQ(run.errors,
            "error 11949: SQL parsing error - The number of columns must match match the number of values at line "
            "8, column 13 (the statement at line 8, column 1)\n");
  // The changes made before the failing statement stay, and the row with A = 4 never arrives.
  const auto count = Tvx({"sql", folder.Path(), "SELECT COUNT(*) AS C FROM T"});
  EXPECT_EQ(count.output, "C\n2\n");
  // A byte order mark before the script and "/*/" opening a comment; CR LF line ends.
  {
    std::ofstream out(script, std::ios::binary);
    out << "\xEF\xBB\xBFSELECT A FROM T /*/ not; the end */ WHERE A = 1;\r\n"
           "/*/;*/ SELECT B FROM T WHERE A = 12;\r\n";
  }
  const auto marked = Tvx({"sql", folder.Path(), "--file", script});
  EXPECT_EQ(marked.exitCode, 0) << marked.errors;
  EXPECT_EQ(marked.output, "A\n1\nB\niki\n");
  // A script saved in Windows-1254 instead of UTF-8: the error names its line.
  {
    std::ofstream out(script, std::ios::binary);
    // The byte FE alone is never valid UTF-8. A hex escape takes in every hex digit that follows,
    // so the letter after it must not be one; "i" is not.
    out << "SELECT A FROM T;\r\nINSERT INTO T VALUES (6, 'pe\xFEin');\r\n";
  }
  const auto code_page = Tvx({"sql", folder.Path(), "--file", script});
  EXPECT_EQ(code_page.exitCode, 1);
  EXPECT_EQ(code_page.output, "");
  EXPECT_NE(code_page.errors.find("line 2 of the script " + script + " is not UTF-8 text"), std::string::npos)
      << code_page.errors;
  // A folder is no script.
  const auto folder_script = Tvx({"sql", folder.Path(), "--file", folder.Path()});
  EXPECT_EQ(folder_script.exitCode, 1);
  EXPECT_NE(folder_script.errors.find("cannot read the script"), std::string::npos) << folder_script.errors;
  // Several statements on the command line all run, none is left unread.
  const auto several = Tvx({"sql", folder.Path(), "SELECT A FROM T WHERE A = 1; DELETE FROM T WHERE A = 12"});
  EXPECT_EQ(several.exitCode, 0) << several.errors;
  EXPECT_EQ(several.output, "A\n1\n1 rows affected\n");
  // Columns count characters, not bytes: "ş" takes two bytes in UTF-8 but one column, which puts
  // "no" at 34 and not 35. The INSERT before it has run and its row stays, as the next SELECT
  // shows.
  const auto trailing = Tvx({"sql", folder.Path(), "INSERT INTO T VALUES (5, 'beş'); no statement"});
  EXPECT_EQ(trailing.exitCode, 1);
  EXPECT_NE(trailing.errors.find("(the statement at line 1, column 34)"), std::string::npos) << trailing.errors;
  EXPECT_EQ(Tvx({"sql", folder.Path(), "SELECT A FROM T ORDER BY A;"}).output, "A\n1\n5\n");
  // A transaction left open keeps nothing, and the run says so.
  const auto open = Tvx({"sql", folder.Path(), "START TRANSACTION; DELETE FROM T"});
  EXPECT_EQ(open.exitCode, 1);
  // The DELETE reports its 2 rows before the rollback, so the count that follows must find both
  // again.
  EXPECT_EQ(open.output, "2 rows affected\n");
  EXPECT_NE(open.errors.find("ended inside a transaction, which was rolled back"), std::string::npos) << open.errors;
  EXPECT_EQ(Tvx({"sql", folder.Path(), "SELECT COUNT(*) AS C FROM T"}).output, "C\n2\n");
  // The same kind of script with COMMIT does keep its change, leaving only the row with A = 1.
  EXPECT_EQ(Tvx({"sql", folder.Path(), "START TRANSACTION; DELETE FROM T WHERE A = 5; COMMIT"}).exitCode, 0);
  EXPECT_EQ(Tvx({"sql", folder.Path(), "SELECT COUNT(*) AS C FROM T"}).output, "C\n1\n");
  // An error of the run names the statement's place too.
  {
    std::ofstream out(script);
    out << "DELETE FROM T;\n\n   DELETE FROM NOSUCH;\n";
  }
  const auto failed = Tvx({"sql", folder.Path(), "--file", script});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.errors.find("(the statement at line 3, column 4)"), std::string::npos) << failed.errors;
  // Lines ended by a carriage return alone count the same; the parser's position too.
  {
    std::ofstream out(script, std::ios::binary);
    out << "DELETE FROM T;\r\r  UPDATE T\r SET A=) ;\r";
  }
  const auto cr = Tvx({"sql", folder.Path(), "--file", script});
  EXPECT_EQ(cr.exitCode, 1);
  EXPECT_NE(cr.errors.find("at line 4, column 8 (the statement at line 3, column 3)"), std::string::npos) << cr.errors;
}

TEST(TvxSqlScript, ANamedParameterIsRefusedNotRunWithoutAValue) {
  testing::TempFolder folder;
  ASSERT_EQ(Tvx({"sql", folder.Path(), "CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (7)"}).exitCode, 0);
  const std::string script = folder.Path() + "/s.sql";
  {
    std::ofstream out(script);
    out << "UPDATE T SET A = A + 1;\n  UPDATE T SET A = :NEW;\n";
  }
  // Both runs finish before the loop body starts, the script first. In each, a valid statement
  // comes before the one with the parameter.
  for (const auto& run : {Tvx({"sql", folder.Path(), "--file", script}),
                          Tvx({"sql", folder.Path(), "SELECT A FROM T; UPDATE T SET A = :NEW"})}) {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("parameter :NEW"), std::string::npos) << run.errors;
  }
  // 7 became 8 through the script's first UPDATE, which ran once; the refused statements changed
  // nothing.
  EXPECT_EQ(Tvx({"sql", folder.Path(), "SELECT A FROM T"}).output, "A\n8\n");
}

TEST(TvxSqlChanges, AnImportGoesInWholeOrNotAtAll) {
  testing::TempFolder folder;
  ASSERT_EQ(Tvx({"sql", folder.Path(), "CREATE TABLE I (K INTEGER, S VARCHAR(5), PRIMARY KEY (K))"}).exitCode, 0);
  {
    // The third record's key is the second's.
    std::ofstream out(folder.Path() + "/in.txt", std::ios::binary);
    out << "1,\"a\"\r\n2,\"b\"\r\n2,\"c\"\r\n4,\"d\"\r\n";
  }
  const auto refused = Tvx({"sql", folder.Path(), "IMPORT TABLE I FROM \"in.txt\""});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.errors.find("Duplicate key"), std::string::npos) << refused.errors;
  // Records 1 and 2 were good and came before the duplicate, yet they are gone too.
  EXPECT_EQ(Tvx({"sql", folder.Path(), "SELECT COUNT(*) AS C FROM I"}).output, "C\n0\n");
  {
    std::ofstream out(folder.Path() + "/in.txt", std::ios::binary);
    out << "1,\"a\"\r\n2,\"b\"\r\n";
  }
  // In the caller's transaction the rows stay with it.
  const std::string script = folder.Path() + "/s.sql";
  {
    // The import must not commit on its own here, or the ROLLBACK would come too late and the
    // count would be 2.
    std::ofstream out(script);
    out << "START TRANSACTION;\nIMPORT TABLE I FROM \"in.txt\";\nROLLBACK;\n";
  }
  EXPECT_EQ(Tvx({"sql", folder.Path(), "--file", script}).exitCode, 0);
  EXPECT_EQ(Tvx({"sql", folder.Path(), "SELECT COUNT(*) AS C FROM I"}).output, "C\n0\n");
  // The same file without a transaction brings in 2 rows, which shows that the 0 before came from
  // the ROLLBACK and not from the file.
  EXPECT_EQ(Tvx({"sql", folder.Path(), "IMPORT TABLE I FROM \"in.txt\""}).exitCode, 0);
  EXPECT_EQ(Tvx({"sql", folder.Path(), "SELECT COUNT(*) AS C FROM I"}).output, "C\n2\n");
}

TEST(TvxSqlPaths, FilesAndTablesStayInsideTheDatabaseFolder) {
  testing::TempFolder folder;
  // The database is one level below the temporary folder, so that paths leading out of it still
  // end in a place the test owns.
  const std::string data = folder.Path() + "/db";
  std::filesystem::create_directories(data);
  ASSERT_EQ(Tvx({"sql", data, "CREATE TABLE T (A INTEGER, B VARCHAR(10))"}).exitCode, 0);
  ASSERT_EQ(Tvx({"sql", data, "INSERT INTO T VALUES (1, 'bir')"}).exitCode, 0);
  const std::string outside = folder.Path() + "/outside.txt";
  // Relative and absolute paths, for files and for table names. The last one, read from the
  // database folder, leads back to its own T and is still refused.
  const std::vector<std::string> refused = {
      "EXPORT TABLE T TO [../outside.txt]",
      "EXPORT TABLE T TO \"" + outside + "\"",
      "IMPORT TABLE T FROM [/etc/passwd]",
      "INSERT INTO \"" + folder.Path() + "/T\" VALUES (1, 'x')",
      "CREATE TABLE \"../T2\" (A INTEGER)",
      "DROP TABLE \"" + folder.Path() + "/db/../T\"",
      "SELECT * FROM \"../db/T\"",
  };
  for (const std::string& statement : refused) {
    SCOPED_TRACE(statement);
    const auto run = Tvx({"sql", data, statement});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("lies outside the database folder"), std::string::npos) << run.errors;
  }
  // The error message alone would not prove that nothing was written before the refusal.
  EXPECT_FALSE(std::filesystem::exists(outside));
  // A folder link inside the database folder that leads out of it, named with Turkish letters
  // or written in another letter case than the link's own.
  const std::string away = folder.Path() + "/away";
  std::filesystem::create_directories(away);
  std::filesystem::create_directory_symlink(away, data + "/dış");
  std::filesystem::create_directory_symlink(away, data + "/up");
  // G is a real table behind the links, made with that folder as its own database, so an INSERT
  // that slipped through would find a table and show in the count below.
  ASSERT_EQ(Tvx({"sql", away, "CREATE TABLE G (A INTEGER)"}).exitCode, 0);
  for (const std::string& statement :
       {std::string("EXPORT TABLE T TO \"dış/o.txt\""), std::string("EXPORT TABLE T TO [UP/o.txt]"),
        "INSERT INTO \"" + data + "/dış/G\" VALUES (1)", "INSERT INTO \"" + data + "/Up/G\" VALUES (1)"}) {
    SCOPED_TRACE(statement);
    const auto run = Tvx({"sql", data, statement});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("lies outside the database folder"), std::string::npos) << run.errors;
  }
  EXPECT_FALSE(std::filesystem::exists(away + "/o.txt"));
  EXPECT_EQ(Tvx({"sql", away, "SELECT COUNT(*) AS C FROM G"}).output, "C\n0\n");
  const auto exported = Tvx({"sql", data, "EXPORT TABLE T TO [t.txt]"});
  EXPECT_EQ(exported.exitCode, 0) << exported.errors;
  EXPECT_TRUE(std::filesystem::exists(data + "/t.txt"));
  // An absolute path is accepted when it leads into the database folder. T holds one row, and
  // importing its own export makes two.
  const auto imported = Tvx({"sql", data, "IMPORT TABLE T FROM \"" + data + "/t.txt\""});
  EXPECT_EQ(imported.exitCode, 0) << imported.errors;
  EXPECT_EQ(Tvx({"sql", data, "SELECT COUNT(*) AS C FROM T"}).output, "C\n2\n");
  // DIR written relative to the current folder: the file checked is the file written, so
  // "../x" cannot reach the current folder; an export never writes through a link onto a table.
  std::filesystem::create_symlink(data + "/t.dat", data + "/rapor.txt");
  // Runs tvx from the parent folder with the database given as plain "db". The shell gets folder,
  // program and statement as $0, $1 and $2, so the brackets and spaces of the statement need no
  // quoting, and exec makes the exit code tvx's own.
  const auto in_folder = [&](const std::string& statement) {
    testing::RunOptions options;
    options.errors = testing::ErrorOutput::Capture;
    return testing::RunProgram(
        {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" sql db \"$2\"", folder.Path(), std::string(TAVRIX_BIN_DIR) + "/tvx",
         statement},
        options);
  };
  // Read from the database folder this is the outside.txt checked above.
  EXPECT_EQ(in_folder("EXPORT TABLE T TO [../outside.txt]").exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(in_folder("EXPORT TABLE T TO [rapor.txt]").exitCode, 1);
  const auto relative = in_folder("EXPORT TABLE T TO [r.txt]");
  EXPECT_EQ(relative.exitCode, 0) << relative.errors;
  EXPECT_TRUE(std::filesystem::exists(data + "/r.txt"));
  // Still two rows: the refused export through rapor.txt left T's data as it was.
  EXPECT_EQ(Tvx({"sql", data, "SELECT COUNT(*) AS C FROM T"}).output, "C\n2\n");
}

}  // namespace
}  // namespace tavrix
