// The query component: scripts cut into statements and run in order with their rows affected
// summed, named parameters (one name twice shares a value; none inside quotes or comments),
// error positions in the whole text, the query-error event, a transaction the script started
// rolled back on failure, results as datasets, and a master's record filling parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dataset/base/data_source.h"
#include "engine/dataset/query_component.h"
#include "engine/dataset/table_component.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/dataset/tests/query_test_helpers.h"
#include "engine/lib/engine_error.h"

namespace tavrix {
namespace {

struct QueryComponentTest : CursorDataSetFixture {
  QueryComponentTest() {
    Run("CREATE TABLE T (ID INTEGER, A INTEGER, B INTEGER, PRIMARY KEY (ID));"
        "INSERT INTO T VALUES (1, 10, 0); INSERT INTO T VALUES (2, 20, 0); INSERT INTO T VALUES (3, 30, 5);");
  }
  static int Run(const std::string& script) { return RunScript("Work", script); }
  // The first column of every row of a SELECT, joined by ",".
  static std::string Column(const std::string& select) {
    std::string text;
    bool first_field = true;
    for (char c : ResultRows("Work", select)) {
      if (c == '|' || c == ';') first_field = c == ';';
      if (first_field) text += c == ';' ? ',' : c;
    }
    return text;
  }
  static void Use(TTavrixQuery& query, const std::string& script) {
    query.SetDatabaseName("Work");
    query.SetSQLText(script);
  }
};

TEST_F(QueryComponentTest, ScriptsRunInOrderAndSumTheirRowsAffected) {
  TTavrixQuery query;
  Use(query, "UPDATE T SET A=A+1 WHERE ID<3;\r\nUPDATE T SET B=B+1;\r\n");
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 5);
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(query.Prepared());
  // A second run runs both statements again, in order.
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 5);
  EXPECT_EQ(Column("SELECT A, ID FROM T ORDER BY ID"), "12,22,30");
  EXPECT_EQ(Column("SELECT B, ID FROM T ORDER BY ID"), "2,2,7");
  // A SELECT last leaves the query open on its result.
  Use(query, "UPDATE T SET B=0 WHERE ID=3; SELECT ID, B FROM T WHERE B=0 ORDER BY ID");
  query.ExecSQL();
  ASSERT_TRUE(query.Active());
  EXPECT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(query.FieldByName("ID").AsInteger(), 3);
  query.Close();
  // The plan of the statement executed last.
  query.PlanRequested = true;
  query.Open();
  EXPECT_GT(query.Plan().Count(), 0);
  query.Close();
}

TEST_F(QueryComponentTest, ANameTwiceGivesTwoParametersSharingOneValue) {
  TTavrixQuery query;
  Use(query, "SELECT ID FROM T WHERE A=:K OR B=:k ORDER BY ID");
  ASSERT_EQ(query.Params().Count(), 2);
  EXPECT_EQ(query.Params()[0].Name(), "K");
  EXPECT_EQ(query.Params()[1].Name(), "k");
  query.ParamByName("K").SetAsInteger(5);
  EXPECT_EQ(query.Params()[1].AsLargeInt(), 5);
  query.Open();
  EXPECT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(query.FieldByName("ID").AsInteger(), 3);
  query.Close();
  // A value set stays when the text changes and keeps the name.
  Use(query, "SELECT ID FROM T WHERE ID=:K");
  EXPECT_EQ(query.ParamByName("K").AsLargeInt(), 5);
  // No parameter inside quotes or comments.
  Use(query, "SELECT ':x' AS C FROM T -- :y\n/* :z */ WHERE ID=1");
  EXPECT_EQ(query.Params().Count(), 0);
  query.Open();
  EXPECT_EQ(query.FieldByName("C").AsString(), ":x");
  EXPECT_THROW(query.ParamByName("x"), EDatabaseError);
}

TEST_F(QueryComponentTest, EachStatementsParametersComeUpWithIt) {
  TTavrixQuery query;
  Use(query, "UPDATE T SET A=:X WHERE ID=1; UPDATE T SET B=:Y WHERE ID=:X");
  std::vector<std::string> asked;
  query.OnGetParams = [&](TTavrixQuery& q) {
    std::string names;
    for (int i = 0; i < q.Params().Count(); ++i) names += q.Params()[i].Name();
    asked.push_back(names);
    if (q.Params().FindParam("Y") != nullptr) q.ParamByName("Y").SetAsInteger(8);
  };
  query.ParamByName("X").SetAsInteger(1);
  for (int run = 0; run < 2; ++run) {
    query.ExecSQL();
    // Back on the first statement with its own parameters, the values kept by name.
    ASSERT_EQ(query.Params().Count(), 1);
    EXPECT_EQ(query.Params()[0].Name(), "X");
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"X", "YX", "X", "YX"}));
  EXPECT_EQ(ResultRows("Work", "SELECT A, B FROM T WHERE ID=1"), "1|8");
}

TEST_F(QueryComponentTest, ErrorsNameTheirLineAndColumnInTheWholeText) {
  for (const std::string end : {"\n", "\r", "\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(end));
    TTavrixQuery query;
    Use(query, "UPDATE T SET A=:P;" + end + "  UPDATE T" + end + "SET A=:Q, B=) ;");
    query.ParamByName("P").SetAsInteger(1);
    try {
      query.ExecSQL();
      FAIL() << "nothing raised";
    } catch (const ETavrixEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), 11949);
      EXPECT_NE(std::string(error.what()).find("at line 3, column 13"), std::string::npos) << error.what();
    }
  }
}

TEST_F(QueryComponentTest, TheErrorEventContinuesOrRetries) {
  const std::string script = "UPDATE T SET A=A+1; UPDATE U SET X=1; UPDATE T SET B=B+1";
  TTavrixQuery query;
  Use(query, script);
  std::vector<int> after;
  int errors = 0;
  query.AfterExecute = [&](TTavrixQuery& q) { after.push_back(q.RowsAffected()); };
  query.OnQueryError = [&](TTavrixQuery&, const std::exception&, TQueryErrorAction& action) {
    ++errors;
    action = aaContinue;
  };
  query.ExecSQL();
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(after, (std::vector<int>{3, 3, 6}));
  EXPECT_EQ(Column("SELECT A, ID FROM T ORDER BY ID"), "11,21,31");

  // Retry: the handler makes the missing table and the same statement runs again.
  after.clear();
  query.OnQueryError = [&](TTavrixQuery&, const std::exception&, TQueryErrorAction& action) {
    ++errors;
    Run("CREATE TABLE U (X INTEGER); INSERT INTO U VALUES (0)");
    action = aaRetry;
  };
  query.ExecSQL();
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(after, (std::vector<int>{3, 3, 4, 7}));
  EXPECT_EQ(Column("SELECT X FROM U"), "1");

  // Abort: a silent abort, and the third statement does not run.
  Run("DROP TABLE U");
  query.OnQueryError = [](TTavrixQuery&, const std::exception&, TQueryErrorAction& action) { action = aaAbort; };
  EXPECT_THROW(query.ExecSQL(), EAbort);
  EXPECT_EQ(Column("SELECT B, ID FROM T ORDER BY ID"), "2,2,7");
}

TEST_F(QueryComponentTest, AFailingScriptRollsBackTheTransactionItStarted) {
  TTavrixQuery query;
  for (const char* failing : {"UPDATE T SET ID=1 WHERE ID=3", "INSERT INTO T VALUES (1, 1, 1)"}) {
    Use(query, std::string("START TRANSACTION;\nUPDATE T SET A=0;\n") + failing + ";\nCOMMIT");
    EXPECT_EQ(EngineErrorOf([&] { query.ExecSQL(); }), 9729) << failing;
    EXPECT_FALSE(database.InTransaction());
    EXPECT_EQ(Column("SELECT A, ID FROM T ORDER BY ID"), "10,20,30");
  }
  // The caller's own transaction is the caller's to end.
  database.StartTransaction();
  Use(query, "UPDATE T SET A=0; INSERT INTO T VALUES (1, 1, 1)");
  EXPECT_EQ(EngineErrorOf([&] { query.ExecSQL(); }), 9729);
  EXPECT_TRUE(database.InTransaction());
  database.Rollback();
  EXPECT_EQ(Column("SELECT A, ID FROM T ORDER BY ID"), "10,20,30");
}

TEST_F(QueryComponentTest, ACannedResultTakesEditsThatStayInIt) {
  TTavrixQuery query;
  Use(query, "SELECT ID, A FROM T WHERE A>10 ORDER BY A DESC");
  query.Open();
  ASSERT_EQ(query.RecordCount(), 2);
  query.Edit();
  query.FieldByName("A").SetAsInteger(99);
  query.Post();
  EXPECT_EQ(query.FieldByName("A").AsInteger(), 99);
  query.Close();
  EXPECT_EQ(Column("SELECT A, ID FROM T ORDER BY ID"), "10,20,30");
  // Read-only refuses edits.
  query.SetReadOnly(true);
  query.Open();
  EXPECT_THROW(query.Edit(), EDatabaseError);
  query.Close();
  query.SetReadOnly(false);
  Use(query, " ;\n -- nothing\n");
  EXPECT_EQ(MessageOf([&] { query.ExecSQL(); }), "No SQL statement available");
}

TEST_F(QueryComponentTest, APreparedQueryHoldsItsDatabaseUntilUnprepared) {
  TTavrixQuery query;
  Use(query, "SELECT ID FROM T WHERE ID=:K");
  query.Prepare();
  EXPECT_TRUE(query.Prepared());
  EXPECT_TRUE(query.UsesDatabase(TTavrixDBDataSet::kUsePrepared));
  query.ParamByName("K").SetAsInteger(2);
  query.Open();
  query.Close();
  // Closing keeps the statement of an explicit prepare.
  EXPECT_TRUE(query.Prepared());
  // The database closing under it unprepares it.
  database.Close();
  EXPECT_FALSE(query.Prepared());
  EXPECT_EQ(query.UseSet(), 0);
  database.Open();
  query.Prepare();
  query.UnPrepare();
  EXPECT_EQ(query.UseSet(), 0);
}

TEST_F(QueryComponentTest, ALiveResultWritesThroughAndFeedsDataAwareLinks) {
  TTavrixQuery query;
  Use(query, "SELECT * FROM T WHERE A>10");
  query.RequestLive = true;
  TDataSource source;
  source.SetDataSet(&query);
  TFieldDataLink link;
  link.SetDataSource(&source);
  link.SetFieldName("A");
  int changes = 0;
  link.OnDataChange = [&](TFieldDataLink&) { ++changes; };
  query.Open();
  ASSERT_NE(link.Field(), nullptr);
  EXPECT_EQ(link.Field()->AsInteger(), 20);
  query.Next();
  EXPECT_EQ(link.Field()->AsInteger(), 30);
  EXPECT_GE(changes, 2);
  query.Edit();
  query.FieldByName("A").SetAsInteger(31);
  query.Post();
  query.Close();
  EXPECT_EQ(Column("SELECT A, ID FROM T ORDER BY ID"), "10,20,31");
}

TEST_F(QueryComponentTest, TheMastersRecordFillsUnboundParameters) {
  Run("CREATE TABLE M (ID INTEGER, PRIMARY KEY (ID)); INSERT INTO M VALUES (1); INSERT INTO M VALUES (3)");
  TTavrixTable master;
  master.SetDatabaseName("Work");
  master.SetTableName("M");
  TDataSource source;
  source.SetDataSet(&master);
  master.Open();
  TTavrixQuery detail;
  Use(detail, "SELECT ID, A FROM T WHERE ID=:ID");
  detail.SetDataSource(&source);
  detail.Open();
  EXPECT_EQ(detail.FieldByName("A").AsInteger(), 10);
  master.Next();
  EXPECT_EQ(detail.FieldByName("A").AsInteger(), 30);
  std::vector<std::string> master_fields, detail_fields;
  detail.GetDetailLinkFields(master_fields, detail_fields);
  EXPECT_EQ(master_fields, std::vector<std::string>{"ID"});
  EXPECT_EQ(detail_fields, std::vector<std::string>{"ID"});
  // A bound parameter keeps its own value.
  detail.ParamByName("ID").SetAsInteger(2);
  master.First();
  EXPECT_EQ(detail.FieldByName("A").AsInteger(), 20);
  // A detail cannot become its master's master.
  TDataSource detail_source;
  detail_source.SetDataSet(&detail);
  EXPECT_THROW(detail.SetDataSource(&detail_source), EDatabaseError);
  detail.Close();
  master.Close();
}

}  // namespace
}  // namespace tavrix
