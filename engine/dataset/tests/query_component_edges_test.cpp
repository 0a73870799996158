// The query component in the corners: a caller's transaction is never ended by a script, a
// transaction the script started never outlives a failing run, a half-done change is never
// retried, a result made in the database's own folder stays out of its transaction,
// parameters take their values by name and keep them across runs, a stray colon is
// no parameter, and the query, its sources and its database freed under one another.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/dataset/database_component.h"
#include "engine/dataset/base/data_source.h"
#include "engine/dataset/params.h"
#include "engine/dataset/table_component.h"
#include "engine/dataset/query_component.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/dataset/tests/query_test_helpers.h"
#include "engine/lib/engine_error.h"

namespace tavrix {
namespace {

struct QueryEdgesTest : CursorDataSetFixture {
  QueryEdgesTest() {
    RunScript("Work", "CREATE TABLE T (ID INTEGER, A INTEGER, PRIMARY KEY (ID));"
                      "INSERT INTO T VALUES (1, 10); INSERT INTO T VALUES (2, 20);");
  }
  static void Use(TTavrixQuery& query, const std::string& script) {
    query.SetDatabaseName("Work");
    query.SetSQLText(script);
  }
};

TEST_F(QueryEdgesTest, AStartTransactionThatFailsLeavesTheCallersTransaction) {
  for (bool handled : {false, true}) {
    SCOPED_TRACE(handled);
    database.StartTransaction();
    TTavrixQuery mine;
    Use(mine, "UPDATE T SET A=0 WHERE ID=1");
    mine.ExecSQL();
    TTavrixQuery script;
    Use(script, "START TRANSACTION; UPDATE T SET A=5; COMMIT");
    if (handled) {
      script.OnQueryError = [](TTavrixQuery&, const std::exception&, TQueryErrorAction& action) {
        action = aaAbort;
      };
      EXPECT_THROW(script.ExecSQL(), EAbort);
    } else {
      EXPECT_THROW(script.ExecSQL(), ETavrixEngineError);
    }
    // The caller's change is still there, in the caller's transaction.
    ASSERT_TRUE(database.InTransaction());
    EXPECT_EQ(ResultRows("Work", "SELECT A, ID FROM T ORDER BY ID"), "0|1;20|2");
    database.Rollback();
    EXPECT_EQ(ResultRows("Work", "SELECT A, ID FROM T ORDER BY ID"), "10|1;20|2");
  }
}

TEST_F(QueryEdgesTest, ATransactionAScriptLeavesOpenOutlivesAnotherQuerysSelect) {
  // Canned results made in the database's own folder.
  database.Session()->SetPrivateDir(folder.Path());
  // The other query's statement is prepared before the transaction begins.
  TTavrixQuery rows;
  Use(rows, "SELECT A, ID FROM T ORDER BY ID");
  rows.Open();
  rows.Close();
  TTavrixQuery script;
  Use(script, "START TRANSACTION; UPDATE T SET A=77 WHERE ID=1");
  script.ExecSQL();
  ASSERT_TRUE(database.InTransaction());
  // Another query's result opened and closed, then the first query's own one, sees the change
  // and leaves the transaction to the database.
  for (int i = 0; i < 2; ++i) {
    rows.Open();
    EXPECT_EQ(rows.FieldByName("A").AsInteger(), 77);
    rows.Close();
    ASSERT_TRUE(database.InTransaction());
  }
  Use(script, "SELECT A FROM T WHERE ID=1");
  script.Open();
  script.Close();
  ASSERT_TRUE(database.InTransaction());
  database.Rollback();
  EXPECT_EQ(ResultRows("Work", "SELECT A, ID FROM T ORDER BY ID"), "10|1;20|2");
  // A result keeps its rows when the transaction it was made in ends, and one open when a
  // transaction begins stays out of it: closing it ends nothing.
  const auto read = [&] {
    std::string text;
    for (rows.First(); !rows.Eof(); rows.Next())
      text += rows.FieldByName("A").AsString() + "|" + rows.FieldByName("ID").AsString() + ";";
    return text;
  };
  Use(script, "START TRANSACTION; UPDATE T SET A=77 WHERE ID=1");
  script.ExecSQL();
  rows.Open();
  database.Rollback();
  EXPECT_EQ(read(), "77|1;20|2;");
  database.StartTransaction();
  Use(script, "UPDATE T SET A=78 WHERE ID=2");
  script.ExecSQL();
  // An edit of the result is the result's own: the rollback leaves it.
  rows.First();
  rows.Edit();
  rows.FieldByName("A").SetAsInteger(5);
  rows.Post();
  ASSERT_TRUE(database.InTransaction());
  database.Rollback();
  EXPECT_EQ(read(), "5|1;20|2;");
  database.StartTransaction();
  rows.Close();
  ASSERT_TRUE(database.InTransaction());
  database.Rollback();
  EXPECT_EQ(ResultRows("Work", "SELECT A, ID FROM T ORDER BY ID"), "10|1;20|2");
}

TEST_F(QueryEdgesTest, AnErrorEventThatRaisesStillEndsTheScriptsTransaction) {
  TTavrixQuery query;
  Use(query, "START TRANSACTION; UPDATE T SET A=0; UPDATE MISSING SET A=1; COMMIT");
  query.OnQueryError = [](TTavrixQuery&, const std::exception&, TQueryErrorAction&) {
    throw std::runtime_error("refused");
  };
  EXPECT_THROW(query.ExecSQL(), std::runtime_error);
  EXPECT_FALSE(database.InTransaction());
  EXPECT_EQ(ResultRows("Work", "SELECT A, ID FROM T ORDER BY ID"), "10|1;20|2");
  // So does an AfterExecute that raises.
  query.OnQueryError = nullptr;
  Use(query, "START TRANSACTION; UPDATE T SET A=0; COMMIT");
  query.AfterExecute = [](TTavrixQuery& q) {
    if (q.RowsAffected() > 0) throw std::runtime_error("refused");
  };
  EXPECT_THROW(query.ExecSQL(), std::runtime_error);
  EXPECT_FALSE(database.InTransaction());
  EXPECT_EQ(ResultRows("Work", "SELECT A, ID FROM T ORDER BY ID"), "10|1;20|2");
}

TEST_F(QueryEdgesTest, ARetryNeverRunsAHalfDoneChangeAgain) {
  // Inside a transaction a failing UPDATE keeps the rows it changed before the failure: run
  // again it would change them twice.
  TTavrixQuery query;
  Use(query, "START TRANSACTION; UPDATE T SET A=A+1, ID=IF(ID=2,1,ID); COMMIT");
  int asked = 0;
  query.OnQueryError = [&](TTavrixQuery&, const std::exception&, TQueryErrorAction& action) {
    action = ++asked == 1 ? aaRetry : aaContinue;
  };
  EXPECT_EQ(EngineErrorOf([&] { query.ExecSQL(); }), 9729);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(database.InTransaction());
  EXPECT_EQ(ResultRows("Work", "SELECT A, ID FROM T ORDER BY ID"), "10|1;20|2");
  // A statement that never ran (here, one that does not prepare) is run again.
  asked = 0;
  Use(query, "UPDATE T SET A=A+1; UPDATE U SET X=1");
  query.OnQueryError = [&](TTavrixQuery&, const std::exception&, TQueryErrorAction& action) {
    if (++asked == 1) RunScript("Work", "CREATE TABLE U (X INTEGER); INSERT INTO U VALUES (0)");
    action = aaRetry;
  };
  query.ExecSQL();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ResultRows("Work", "SELECT A, ID FROM T ORDER BY ID"), "11|1;21|2");
  EXPECT_EQ(ResultRows("Work", "SELECT X FROM U"), "1");
}

TEST_F(QueryEdgesTest, ExecuteGivesParametersTheirValuesByName) {
  TTavrixParams params;
  params.Add("ID").SetAsInteger(2);
  params.Add("A").SetAsInteger(99);
  EXPECT_EQ(database.Execute("UPDATE T SET A=:A WHERE ID=:ID", &params), 1);
  EXPECT_EQ(ResultRows("Work", "SELECT A, ID FROM T ORDER BY ID"), "10|1;99|2");
  // The statements after the first take theirs by name too.
  TTavrixParams more;
  more.Add("B").SetAsInteger(1);
  more.Add("A").SetAsInteger(5);
  EXPECT_EQ(database.Execute("UPDATE T SET A=:A WHERE ID=:B; UPDATE T SET A=:A+1 WHERE ID<>:B", &more), 2);
  EXPECT_EQ(ResultRows("Work", "SELECT A, ID FROM T ORDER BY ID"), "5|1;6|2");
}

TEST_F(QueryEdgesTest, AScriptRunTwiceKeepsTheValuesOfItsFirstStatement) {
  TTavrixQuery query;
  Use(query, "UPDATE T SET A=:P WHERE ID=1; UPDATE T SET A=A+1 WHERE ID=2");
  query.ParamByName("P").SetAsInteger(5);
  for (int run = 0; run < 2; ++run) {
    query.ExecSQL();
    EXPECT_EQ(query.ParamByName("P").AsLargeInt(), 5);
  }
  EXPECT_EQ(ResultRows("Work", "SELECT A, ID FROM T ORDER BY ID"), "5|1;22|2");
}

TEST_F(QueryEdgesTest, AnUpdateFromALeftJoinOnAMemoryTable) {
  RunScript("Work", "DROP TABLE IF EXISTS \"\\MEMORY\\SENET\";"
                    "CREATE TABLE \"MEMORY\\SENET\" (ID Integer, TUTAR Integer);"
                    "INSERT INTO \"MEMORY\\SENET\" VALUES (2, 7);");
  const int changed = RunScript("Work", "UPDATE T SET A=IF(S.TUTAR IS NULL THEN A ELSE S.TUTAR) "
                                        "FROM T LEFT OUTER JOIN \"MEMORY\\SENET\" AS S ON (T.ID=S.ID)");
  EXPECT_EQ(ResultRows("Work", "SELECT A, ID FROM T ORDER BY ID"), "10|1;7|2");
  EXPECT_EQ(changed, 2);
  RunScript("Work", "DROP TABLE IF EXISTS \"\\MEMORY\\SENET\";");
}

TEST_F(QueryEdgesTest, AColonWithoutANameIsNoParameter) {
  TTavrixQuery query;
  for (const char* text : {"SELECT ID FROM T WHERE A = :", "SELECT ID::INTEGER FROM T", "SELECT ID FROM T WHERE A=: ;"}) {
    SCOPED_TRACE(text);
    Use(query, text);
    EXPECT_EQ(query.Params().Count(), 0);
    EXPECT_THROW(query.Open(), std::exception);
    EXPECT_FALSE(query.Active());
  }
}

TEST_F(QueryEdgesTest, LifetimesOfTheQueryItsSourcesAndItsDatabase) {
  // A script's SELECT result, closed and opened again, live and canned.
  for (bool live : {false, true}) {
    SCOPED_TRACE(live);
    TTavrixQuery query;
    query.RequestLive = live;
    Use(query, "UPDATE T SET A=A+1 WHERE ID=1; SELECT ID, A FROM T ORDER BY ID");
    query.ExecSQL();
    ASSERT_TRUE(query.Active());
    query.Close();
    query.Open();
    query.Edit();
    query.FieldByName("A").SetAsInteger(50);
    query.Post();
    query.Close();
    query.Open();
    // Each open runs the script again: a live edit went through, a canned one stayed in its result.
    EXPECT_EQ(query.FieldByName("A").AsInteger(), live ? 51 : 13);
  }
  // The query freed while a data source and a detail still refer to it.
  auto master = std::make_unique<TTavrixQuery>();
  Use(*master, "SELECT ID FROM T ORDER BY ID");
  TDataSource source;
  source.SetDataSet(master.get());
  TTavrixQuery detail;
  Use(detail, "SELECT A FROM T WHERE ID=:ID");
  detail.SetDataSource(&source);
  master->Open();
  detail.Open();
  master->Next();
  EXPECT_EQ(detail.RecordCount(), 1);
  master.reset();
  EXPECT_EQ(source.DataSet(), nullptr);
  detail.Close();
  // A data source freed under its detail.
  {
    TTavrixTable table;
    table.SetDatabaseName("Work");
    table.SetTableName("T");
    auto gone = std::make_unique<TDataSource>();
    gone->SetDataSet(&table);
    detail.SetDataSource(gone.get());
    table.Open();
    detail.Open();
    gone.reset();
    EXPECT_EQ(detail.DataSource(), nullptr);
    detail.Close();
  }
  // The database closed, then freed, under an open and a prepared query.
  auto other = std::make_unique<TTavrixDatabase>();
  other->SetDatabaseName("Other");
  other->SetDirectory(folder.Path());
  TTavrixQuery open, prepared;
  Use(open, "SELECT * FROM T");
  open.SetDatabaseName("Other");
  Use(prepared, "UPDATE T SET A=1 WHERE ID=:ID");
  prepared.SetDatabaseName("Other");
  open.Open();
  prepared.Prepare();
  other->Close();
  EXPECT_FALSE(open.Active());
  EXPECT_FALSE(prepared.Prepared());
  open.Open();
  prepared.Prepare();
  other.reset();
  EXPECT_FALSE(open.Active());
  EXPECT_FALSE(prepared.Prepared());
}

}  // namespace
}  // namespace tavrix
