// The statement object: positions counted from the given start, the limits of the table
// structures and of the text, parameters, result table names, rights and callbacks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/data_session.h"
#include "engine/core/field_definition.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/sql/tests/sql_parse_helpers.h"

namespace tavrix {
namespace {

// Prepares short SQL texts and checks what the statement object then holds, or the error it
// throws. The fixture supplies the engine, session, directory and current statement. A test that
// expects a parsing error goes through ErrorOf, which turns the exception into a value so that its
// message, line and column can be compared. Other tests call Prepare and read the parsed result
// through the statement and its root query. The tests run against no real tables, so nearly all of
// them stop at parsing, and the one that executes expects a failure.
class QueryStatementTest : public ::testing::Test, public SqlParseFixture {
 protected:
  // The parsing error of `text` prepared from (line, column).
  ETavrixEngineError ErrorOf(const std::string& text, uint32_t line = 1, int32_t column = 1) {
    try {
      Prepare(text, line, column);
    } catch (const ETavrixEngineError& e) {
      return e;
    }
    // ADD_FAILURE records the failure and goes on, where FAIL could not be used because this
    // method returns a value. The blank error with code 0 that follows lets the caller's
    // comparisons run and fail as well.
    ADD_FAILURE() << "no error for " << text.substr(0, 80);
    return ETavrixEngineError(0, {}, "");
  }
};

TEST_F(QueryStatementTest, PositionsCountFromTheGivenStart) {
  // On the first line columns count from the given column; later lines from 1.
  ETavrixEngineError e = ErrorOf("SELECT a FROM t TOP x", 3, 5);
  // The offending x is character 21 of the text. With the start at column 5, that gives 21 + 4 =
  // 25.
  EXPECT_EQ(e.Context().ErrorLine, 3);
  EXPECT_EQ(e.Context().ErrorColumn, 25);
  e = ErrorOf("SELECT a\r\nFROM t\nWHERE", 10, 5);
  EXPECT_EQ(e.Context().ErrorMessage, "Missing expression in SELECT SQL statement");
  EXPECT_EQ(e.Context().ErrorLine, 12);
  EXPECT_EQ(e.Context().ErrorColumn, 6);
  e = ErrorOf("SELECT a /* one\ntwo */ FROM t, t", 7, 9);
  EXPECT_EQ(e.Context().ErrorLine, 8);
  EXPECT_EQ(e.Context().ErrorColumn, 13);
  // The whole message as the engine formats it.
  EXPECT_STREQ(ErrorOf("DROP INDEX t", 2, 3).what(),
               "Tavrix Engine Error # 11949 SQL parsing error - Missing . and index name in DROP INDEX SQL "
               "statement at line 2, column 15");
}

// The statement kind in a message follows the parser in and out of sub-queries. Once the sub-query
// is closed, a stray x belongs to the UPDATE again, while an error two levels down in a DELETE
// names SELECT. The SELECT of an INSERT has no closing parenthesis, so leftover text after it is
// reported for the INSERT.
TEST_F(QueryStatementTest, NestedStatementsKeepTheOuterContext) {
  ETavrixEngineError e = ErrorOf("update t set a = 1 where b in (select c from u) x");
  EXPECT_EQ(e.Context().ErrorMessage, "Expected end of statement but instead found x in UPDATE SQL statement");
  e = ErrorOf("DELETE FROM t WHERE a IN (SELECT b FROM u WHERE c IN (SELECT d FROM v GROUP x))");
  EXPECT_EQ(e.Context().ErrorMessage, "Expected BY but instead found x in SELECT SQL statement");
  e = ErrorOf("INSERT INTO t SELECT a FROM u TOP 1 x");
  EXPECT_EQ(e.Context().ErrorMessage, "Expected end of statement but instead found x in INSERT SQL statement");
}

// Joins `count` copies of `format`, with each # replaced by the copy's number starting at 1:
// Repeat("c# INT", 3, ", ") gives "c1 INT, c2 INT, c3 INT". A count of 0 gives an empty text.
std::string Repeat(const std::string& format, int count, const std::string& separator) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    std::string item = format;
    // Searching from the start again after each replacement ends, because the digits put in never
    // contain a #.
    for (size_t at; (at = item.find('#')) != std::string::npos;) item.replace(at, 1, std::to_string(i));
    text += (i > 1 ? separator : "") + item;
  }
  return text;
}

// Each pair has a text exactly at the limit, which must parse, and one with a single item more,
// which must not. Index definitions are counted together: 31 UNIQUE columns pass, and a PRIMARY
// KEY as the 32nd is refused. Several texts at the limit name columns the table lacks, or give one
// value for 1024 target columns, so they also rely on Prepare not checking such things.
TEST_F(QueryStatementTest, ListsPastTheTableLimitsAreRefused) {
  struct Limit {
    std::string Below, Above, Message;
  };
  const Limit limits[] = {
      {"CREATE TABLE t (" + Repeat("c# INT", 1024, ", ") + ")", "CREATE TABLE t (" + Repeat("c# INT", 1025, ", ") + ")",
       "More than 1024 columns in CREATE TABLE SQL statement"},
      {"CREATE TABLE t (" + Repeat("c# INT UNIQUE", 31, ", ") + ")",
       "CREATE TABLE t (" + Repeat("c# INT UNIQUE", 31, ", ") + ", PRIMARY KEY (c1))",
       "More than 31 index definitions in CREATE TABLE SQL statement"},
      {"CREATE INDEX ix ON t (" + Repeat("c#", 128, ", ") + ")", "CREATE INDEX ix ON t (" + Repeat("c#", 129, ", ") + ")",
       "More than 128 columns in one index in CREATE INDEX SQL statement"},
      {"CREATE TABLE t (a INT, TEXT INDEX (" + Repeat("c#", 128, ", ") + "))",
       "CREATE TABLE t (a INT, TEXT INDEX (" + Repeat("c#", 129, ", ") + "))",
       "More than 128 columns in one index in CREATE TABLE SQL statement"},
      {"EXPORT TABLE t TO f COLUMNS (" + Repeat("c#", 1024, ", ") + ")",
       "EXPORT TABLE t TO f COLUMNS (" + Repeat("c#", 1025, ", ") + ")",
       "More than 1024 columns in EXPORT TABLE SQL statement"},
      {"INSERT INTO t (" + Repeat("c#", 1024, ", ") + ") VALUES (1)",
       "INSERT INTO t (" + Repeat("c#", 1025, ", ") + ") VALUES (1)",
       "More than 1024 target columns in INSERT SQL statement"},
      {"INSERT INTO t VALUES (" + Repeat("#", 1024, ", ") + ")", "INSERT INTO t VALUES (" + Repeat("#", 1025, ", ") + ")",
       "More than 1024 values in INSERT SQL statement"},
      {"SELECT " + Repeat("c#", 1024, ", ") + " FROM t", "SELECT " + Repeat("c#", 1025, ", ") + " FROM t",
       "More than 1024 items in the select list in SELECT SQL statement"},
      {"ALTER TABLE t " + Repeat("ADD c# INT", 1024, ", "), "ALTER TABLE t " + Repeat("ADD c# INT", 1025, ", "),
       "More than 1024 columns in ALTER TABLE SQL statement"},
  };
  for (const Limit& limit : limits) {
    // Names the failing case in the output, since all cases share the same assertions.
    SCOPED_TRACE(limit.Message);
    EXPECT_NO_THROW(Prepare(limit.Below));
    const ETavrixEngineError e = ErrorOf(limit.Above);
    EXPECT_EQ(e.ErrorCode(), TAVRIX_SQLPARSE);
    EXPECT_EQ(e.Context().ErrorMessage, limit.Message);
    EXPECT_GT(e.Context().ErrorColumn, 20);  // at the first item past the limit
  }
}

TEST_F(QueryStatementTest, TextLengthAndNestingHaveLimits) {
  // The 28 taken off is the 27 characters up to and including the opening quote, plus the closing
  // quote, so the text comes to exactly the limit.
  std::string longest = "SELECT a FROM t WHERE a = '" + std::string(kMaxStatementLength - 28, 'x') + "'";
  ASSERT_EQ(longest.size(), kMaxStatementLength);
  EXPECT_NO_THROW(Prepare(longest));
  // Even a trailing blank counts towards the length. The message names no statement kind, unlike
  // those for errors within a statement.
  ETavrixEngineError e = ErrorOf(longest + " ");
  EXPECT_EQ(e.Context().ErrorMessage, "Statement of 1048577 characters is longer than the 1048576 allowed in SQL statement");
  // One parenthesis is left open here on purpose. Each pass of the loop wraps the text in a
  // balanced pair, so the single one added after the loop closes it. The result is well formed
  // with 103 SELECTs inside one another, which leaves depth as its only error.
  std::string nested = "SELECT a FROM t WHERE a IN (SELECT a FROM t WHERE a IN (SELECT a FROM t)";
  for (int i = 0; i < 100; ++i) nested = "SELECT a FROM t WHERE a IN (" + nested + ")";
  nested += ")";
  EXPECT_EQ(ErrorOf(nested).Context().ErrorMessage, "Query nested too deeply in SELECT SQL statement");
  std::string operands = "SELECT a FROM t";
  for (int i = 0; i < 4096; ++i) operands += " UNION (SELECT a FROM t)";
  EXPECT_NO_THROW(Prepare(operands));  // set operands stand side by side, not nested
  EXPECT_EQ(statement->RootQuery()->SetOperands.size(), 4096u);
  // Sub-queries and set operands share one count. The 4096 operands already there use it up, and
  // the added text brings one more of each.
  EXPECT_EQ(ErrorOf(operands + " UNION SELECT a FROM t WHERE a IN (SELECT b FROM u)").Context().ErrorMessage,
            "More than 4096 sub-queries and set operands in SELECT SQL statement");
  // Long lists stay linear: a hundred thousand tables, the last one twice.
  const std::string tables = "SELECT a FROM " + Repeat("t#", 100000, ", ");
  EXPECT_NO_THROW(Prepare(tables));
  // T100000 clashes with t100000, so table names are compared without regard to case, while the
  // message keeps the spelling of the text.
  EXPECT_EQ(ErrorOf(tables + ", T100000").Context().ErrorMessage,
            "Duplicate table or table correlation name T100000 in SELECT SQL statement");
  // None of these parentheses is closed, yet the depth is what gets reported: the limit is met
  // before the parser reaches the missing ends.
  EXPECT_EQ(ErrorOf("SELECT a FROM " + std::string(100, '(') + "t").Context().ErrorMessage,
            "Table reference nested too deeply in SELECT SQL statement");
  EXPECT_EQ(ErrorOf("SELECT " + std::string(300, '(') + "1" + std::string(300, ')') + " FROM t").Context().ErrorMessage,
            "Expression nested too deeply in SELECT SQL statement");
}

// The result table is the one the statement works on, without its database prefix and under its
// own name rather than its correlation name. RENAME TABLE gives the old name. A SELECT gives an
// empty name even with INTO, as does START TRANSACTION.
TEST_F(QueryStatementTest, ResultTableNameAndFlagsAfterPrepare) {
  struct Case {
    std::string Text;
    uint8_t Kind;
    std::string Name;
  };
  const Case cases[] = {
      {"INSERT INTO Memory\\Lines SELECT * FROM x", skInsert, "Lines"},
      {"UPDATE Cari c SET a = 1 FROM Cari c, Islem", skUpdate, "Cari"},
      {"DELETE FROM Detay, Islem", skDelete, "Detay"},
      {"DROP TABLE Old", skDropTable, "Old"},
      {"DROP TABLE Memory\\Old", skDropTable, "Old"},
      {"CREATE TABLE [Other db]\\New (a INT)", skCreateTable, "New"},
      {"EXPORT TABLE Memory\\Lines TO f", skExportTable, "Lines"},
      {"CREATE INDEX ix ON Stok (a)", skCreateIndex, "Stok"},
      {"RENAME TABLE a TO b", skRenameTable, "a"},
      {"START TRANSACTION WITH a", skStartTransaction, ""},
      {"SELECT a INTO r FROM t", skSelect, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Prepare(c.Text);
    EXPECT_EQ(statement->Kind(), c.Kind);
    EXPECT_EQ(statement->ResultTableName(), c.Name);
  }
  Prepare("SELECT * FROM t");
  EXPECT_TRUE(statement->SelectAll());
  // RequestLive and MaxRowCount reach a SELECT only.
  statement->RequestLive = true;
  // Set before Prepare, the value is handed to the query being parsed; set afterwards, as with 20
  // below, it also reaches the query already there.
  statement->SetMaxRowCount(10);
  statement->Prepare("SELECT a FROM t");
  EXPECT_TRUE(statement->RootQuery()->RequestLive);
  EXPECT_EQ(statement->RootQuery()->MaxRowCount, 10);
  statement->SetMaxRowCount(20);
  EXPECT_EQ(statement->RootQuery()->MaxRowCount, 20);
  // INTO turns the live request off in the query, although the statement's own flag is still true.
  statement->Prepare("SELECT a INTO r FROM t");
  EXPECT_FALSE(statement->RootQuery()->RequestLive);
  statement->RequestLive = false;
  statement->Prepare("DELETE FROM t");
  // Neither setting was passed on: the statement holds false and 20, but the DELETE's query shows
  // true and -1.
  EXPECT_TRUE(statement->RootQuery()->RequestLive);
  EXPECT_EQ(statement->RootQuery()->MaxRowCount, -1);
}

TEST_F(QueryStatementTest, ParametersInOrderAndAssignedFromARecord) {
  Prepare("SELECT a FROM t WHERE a = ? AND b IN (SELECT c FROM u WHERE d = ?) AND e LIKE ?");
  ASSERT_EQ(statement->ParamCount(), 3);
  EXPECT_LT(statement->Params()[0]->Column, statement->Params()[1]->Column);
  // Preparing another text drops the parameters of the previous one.
  Prepare("SELECT a FROM t");
  EXPECT_EQ(statement->ParamCount(), 0);

  Prepare("INSERT INTO t VALUES (?, ?, ?)");
  TFieldDefinition definitions[3] = {TFieldDefinition::Make(1, "p1", FLD_INTEGER),
                                     TFieldDefinition::Make(2, "p2", FLD_BLOB, SUB_MEMO),
                                     TFieldDefinition::Make(3, "p3", FLD_BLOB, SUB_MEMO)};
  // A BLOB parameter holds its length and a pointer to its bytes.
  definitions[1].SetStorageSize(4 + sizeof(void*));
  definitions[2].SetStorageSize(4 + sizeof(void*));
  const int32_t end = AssignFieldOffsets(definitions);
  std::vector<uint8_t> record(static_cast<size_t>(end), 0);
  // A field starts with one flag byte, 1 for a value and 0 for NULL, which is the reverse of the
  // parameter's NullFlag. The value follows at offset 1. For a BLOB that is the 4-byte length,
  // then the pointer at offset 5.
  uint8_t* integer = record.data() + definitions[0].Offset();
  integer[0] = 1;
  const int32_t value = 77;
  std::memcpy(integer + 1, &value, 4);
  const char text[] = "memo text";
  uint8_t* memo = record.data() + definitions[1].Offset();
  memo[0] = 1;
  const uint32_t length = 4;  // only "memo" goes in
  // The record holds only this address, so `text` has to outlive the AssignParams calls that read
  // through it.
  const char* pointer = text;
  std::memcpy(memo + 1, &length, 4);
  std::memcpy(memo + 5, &pointer, sizeof pointer);
  // The record was filled with zeros, so setting the flag is enough to make the length 0.
  uint8_t* empty = record.data() + definitions[2].Offset();
  empty[0] = 1;  // a value of length 0: an empty text, not NULL
  // Two values for three markers: the third keeps what it had.
  statement->AssignParams(2, definitions, record.data());
  const auto& params = statement->Params();
  EXPECT_EQ(params[0]->Type, FLD_INTEGER);
  EXPECT_EQ(params[0]->Int32Value(), 77);
  EXPECT_EQ(params[0]->NullFlag, 0);
  EXPECT_EQ(params[1]->SubType, SUB_MEMO);
  EXPECT_EQ(params[1]->StringValue(), "memo");
  // One more than the 4 characters of "memo".
  EXPECT_EQ(params[1]->Size, 5);
  EXPECT_EQ(params[2]->Type, 0);
  EXPECT_EQ(params[2]->NullFlag, 1);
  statement->AssignParams(3, definitions, record.data());
  EXPECT_EQ(params[2]->NullFlag, 0);
  EXPECT_EQ(params[2]->StringValue(), "");
  integer[0] = 0;
  // There are only three definitions for the count of 5, so assignment has to stop at the number
  // of markers and not read past the array.
  statement->AssignParams(5, definitions, record.data());  // values past the markers are ignored
  EXPECT_EQ(params[0]->NullFlag, 1);
}

// The plan text passed in must come back empty rather than keep "old", so a caller cannot take an
// earlier plan for that of the failed execution.
TEST_F(QueryStatementTest, AFailedExecutionLeavesNoPlan) {
  Prepare("DELETE FROM t");
  std::string plan = "old";
  try {
    statement->Execute(0, nullptr, nullptr, true, plan);
    FAIL();
  } catch (const ETavrixEngineError& e) {
    EXPECT_NE(e.ErrorCode(), TAVRIX_SQLEXEC);  // the missing table's own error
  }
  EXPECT_TRUE(plan.empty());
}

TEST_F(QueryStatementTest, RightsPerKind) {
  // Indexed by statement kind, 0 to 20, with -1 for a kind that needs no right. A new kind needs
  // an entry here and a higher loop bound.
  const int32_t rights[21] = {-1, 0, 1, 2, 3, 4, 5, 3, 8, 0, 1, 8, 8, 8, 6, 7, 4, 6, -1, -1, -1};
  for (uint8_t kind = 0; kind <= 20; ++kind) EXPECT_EQ(StatementRight(kind), rights[kind]) << int(kind);
  // Outside a server engine nothing is asked; on one the session checks the kind's right.
  std::vector<int32_t> asked;
  // The lambda captures nothing and reaches the list through the owner pointer, the same pattern
  // the statement's callbacks use.
  session->SetRightCheckCallback(&asked, [](void* owner, TDataDirectory*, int32_t right) {
    static_cast<std::vector<int32_t>*>(owner)->push_back(right);
  });
  Prepare("DROP TABLE t");
  statement->RootQuery()->CheckStatementRight(*directory);
  EXPECT_TRUE(asked.empty());
  engine.IsServerEngine = true;
  statement->RootQuery()->CheckStatementRight(*directory);
  Prepare("UPDATE t SET a = 1");
  statement->RootQuery()->CheckStatementRight(*directory);
  // COMMIT adds nothing to the list, which is why only two rights are expected at the end.
  Prepare("COMMIT");
  statement->RootQuery()->CheckStatementRight(*directory);
  engine.IsServerEngine = false;
  EXPECT_EQ(asked, (std::vector<int32_t>{kRightDrop, kRightUpdate}));
}

// Serves as the callbacks' owner. Each callback appends a letter of its own and its arguments to
// Seen, so one string shows which ran, in what order and with what values.
struct Calls {
  std::string Seen;
};

TEST_F(QueryStatementTest, CallbacksRunWhenSetAndFollowTheirOwner) {
  TQueryStatement s(*directory);
  EXPECT_EQ(directory->StatementCount(), 1u);
  bool flag = false;
  s.DoProgress(5);  // none set: nothing happens
  s.DoQueryProgress(5, flag);
  Calls first, second;
  s.SetOnProgress(&first, [](void* owner, int32_t percent) {
    static_cast<Calls*>(owner)->Seen += "p" + std::to_string(percent);
  });
  s.SetOnLog(&first, [](void* owner, const std::string& text) { static_cast<Calls*>(owner)->Seen += "l" + text; });
  s.SetOnQueryProgress(&first, [](void* owner, int32_t percent, bool& abort) {
    static_cast<Calls*>(owner)->Seen += "q" + std::to_string(percent);
    abort = true;
  });
  s.SetOnSteppedProgress(&first, [](void* owner, const std::string& step, int32_t percent) {
    static_cast<Calls*>(owner)->Seen += "s" + step + std::to_string(percent);
  });
  s.SetOnDataLost(&first, [](void* owner, TDataLossCause cause, const std::string& context, bool& go_on,
                             bool& stop_asking) {
    static_cast<Calls*>(owner)->Seen += "d" + std::to_string(cause) + context;
    go_on = false;
    stop_asking = true;
  });
  s.DoProgress(10);
  s.DoLog("x");
  // The callback answers through the reference, so `flag` turns true here, whereas the call made
  // before any callback was set left it alone.
  s.DoQueryProgress(20, flag);
  s.DoSteppedProgress("step", 30);
  bool go_on = true, stop_asking = false;
  s.DoDataLost(dlKeyViolation, "k", go_on, stop_asking);
  // Reads as p10, lx, q20, sstep30 and d1k, where the 1 is the numeric value of dlKeyViolation.
  EXPECT_EQ(first.Seen, "p10lxq20sstep30d1k");
  EXPECT_TRUE(flag);
  EXPECT_FALSE(go_on);
  EXPECT_TRUE(stop_asking);
  // Only the owner changes. The same functions stay set and now write to `second`, whose text
  // therefore begins with p40.
  s.RetargetCallbacks(&second);
  s.DoProgress(40);
  // The parsed statement relays to the same callbacks.
  s.Prepare("ALTER TABLE t");
  s.RootQuery()->RelayProgress(50);
  s.RootQuery()->RelayLog("y");
  EXPECT_EQ(second.Seen, "p40p50ly");
  EXPECT_EQ(s.GetProgressStepPercent(), 5);  // 20 steps
}

}  // namespace
}  // namespace tavrix
