// INSERT, UPDATE, DELETE, the transaction statements and the table statements run through the
// statement object on the in-memory database.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_file.h"
#include "engine/core/data_session.h"
#include "engine/core/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/sql/change_execution.h"
#include "engine/sql/tests/sql_parse_helpers.h"
#include "test_support/child_process.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

class ChangeExecutionTest : public ::testing::Test, public SqlParseFixture {
 protected:
  ChangeExecutionTest() {
    session->SetPrivateDir(folder.Path());
    Exec("CREATE TABLE T (ID INTEGER, NAME VARCHAR(20), PRICE INTEGER, PRIMARY KEY (ID))");
    Exec("INSERT INTO T VALUES (1, 'Elma', 10)");
    Exec("INSERT INTO T VALUES (2, 'Armut', NULL)");
    Exec("INSERT INTO T VALUES (3, 'Çilek', 4)");
    Exec("CREATE TABLE U (TID INTEGER, QTY INTEGER)");
    Exec("INSERT INTO U VALUES (1, 5)");
    Exec("INSERT INTO U VALUES (3, 7)");
  }

  // Runs the statement; answers its rows affected.
  int32_t Exec(const std::string& text) {
    TQueryStatement& s = Prepare(text);
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    return s.RowsAffected();
  }

  // The rows of a SELECT as "a|b|c" (NULL empty).
  std::vector<std::string> Rows(const std::string& text) {
    TQueryStatement& s = Prepare(text);
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    const TSelectResult& result = s.SelectResult();
    std::vector<std::string> rows;
    for (const auto& row : result.Rows) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) {
        if (result.Columns[i].Hidden) continue;
        if (i > 0) line += "|";
        if (row[i].Null) continue;
        if (result.Columns[i].Type == FLD_STRING)
          line += reinterpret_cast<const char*>(row[i].Bytes.data());
        else
          line += std::to_string(int32_t(LoadLE32(row[i].Bytes.data())));
      }
      rows.push_back(line);
    }
    return rows;
  }

  // The engine error's message with its place ("message @line:column"), or "no error".
  std::string ErrorOf(const std::string& text) {
    try {
      Exec(text);
    } catch (const ETavrixEngineError& e) {
      const TEngineErrorContext& context = e.Context();
      return std::to_string(e.ErrorCode()) + " " + context.ErrorMessage +
             (context.ErrorLine != 0 ? " @" + std::to_string(context.ErrorLine) + ":" +
                                           std::to_string(context.ErrorColumn)
                                     : std::string());
    }
    return "no error";
  }

  testing::TempFolder folder;
};

using Strings = std::vector<std::string>;

TEST_F(ChangeExecutionTest, InsertUpdateDeleteChangeTheRowsTheyName) {
  EXPECT_EQ(Exec("INSERT INTO T (ID, NAME) VALUES (4, 'Ayva')"), 1);
  EXPECT_EQ(Exec("UPDATE T SET PRICE = PRICE * 2 WHERE PRICE IS NOT NULL"), 2);
  EXPECT_EQ(Exec("DELETE FROM T WHERE NAME = 'Armut'"), 1);
  EXPECT_EQ(Rows("SELECT * FROM T ORDER BY ID"), (Strings{"1|Elma|20", "3|Çilek|8", "4|Ayva|"}));
  // A date text assigned to a DATE column is taken as a date.
  Exec("CREATE TABLE D (K INTEGER, ON_DAY DATE)");
  Exec("INSERT INTO D VALUES (1, '2024-02-29')");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM D WHERE ON_DAY = '2024-02-29'"), (Strings{"1"}));
}

// The rows an UPDATE changes are those a SELECT with its WHERE gives (which tests the parts of
// WHERE no index answers on each row read), with NULLs, NOT, OR, the locale's text order and
// sub-queries; the UPDATE's cursor filters take all of WHERE.
TEST_F(ChangeExecutionTest, AnUpdateChangesTheRowsASelectWithItsWhereGives) {
  Exec("INSERT INTO T VALUES (4, NULL, 7)");
  Exec("INSERT INTO T VALUES (5, 'çay', NULL)");
  const std::string wheres[] = {
      "PRICE > 5",
      "NOT (PRICE > 5)",
      "PRICE IS NULL",
      "PRICE <> 10",
      "NOT (PRICE = 4 OR PRICE IS NULL)",
      "NAME LIKE 'A%' OR PRICE = 4",
      "NAME > 'B'",
      "NOT (NAME < 'D')",
      "UPPER(NAME) >= 'ÇAY'",
      "PRICE * 2 = 20 AND NAME IS NOT NULL",
      "ID IN (SELECT TID FROM U) AND PRICE > 5",
      "ID > 2 AND NOT (ID = 4)",
  };
  for (const std::string& where : wheres) {
    SCOPED_TRACE(where);
    const Strings expected = Rows("SELECT ID + 100 FROM T WHERE " + where + " ORDER BY 1");
    EXPECT_EQ(Exec("UPDATE T SET ID = ID + 100 WHERE " + where), int32_t(expected.size()));
    EXPECT_EQ(Rows("SELECT ID FROM T WHERE ID > 100 ORDER BY ID"), expected);
    Exec("UPDATE T SET ID = ID - 100 WHERE ID > 100");
  }
}

TEST_F(ChangeExecutionTest, MemoColumnsTakeTextsAndNull) {
  Exec("CREATE TABLE M (ID INTEGER, NOTE MEMO)");
  Exec("INSERT INTO M VALUES (1, 'uzun bir not')");
  Exec("INSERT INTO M VALUES (2, 'ikinci')");
  EXPECT_EQ(Exec("UPDATE M SET NOTE = NULL WHERE ID = 2"), 1);
  EXPECT_EQ(Exec("UPDATE M SET NOTE = 'değişti' WHERE ID = 1"), 1);
  EXPECT_EQ(Exec("INSERT INTO M SELECT ID + 10, NOTE FROM M"), 2);
  EXPECT_EQ(Rows("SELECT ID FROM M WHERE NOTE = 'değişti' ORDER BY ID"), (Strings{"1", "11"}));
  EXPECT_EQ(Rows("SELECT ID FROM M WHERE NOTE IS NULL ORDER BY ID"), (Strings{"2", "12"}));
}

TEST_F(ChangeExecutionTest, LastAutoIncReadsTheNamedTableAtEachCall) {
  Exec("CREATE TABLE A (ID AUTOINC, N INTEGER)");
  Exec("INSERT INTO A (N) VALUES (5)");
  Exec("INSERT INTO A (N) VALUES (LASTAUTOINC('A'))");
  Exec("INSERT INTO U (TID, QTY) VALUES (IDENT_CURRENT('A'), 0)");
  EXPECT_EQ(Exec("UPDATE A SET N = IDENT_CURRENT('A') * 10 + ID"), 2);
  EXPECT_EQ(Rows("SELECT ID, N FROM A ORDER BY ID"), (Strings{"1|21", "2|22"}));
  EXPECT_EQ(Rows("SELECT TID FROM U WHERE QTY = 0"), (Strings{"2"}));
  EXPECT_EQ(ErrorOf("INSERT INTO A (N) VALUES (LASTAUTOINC('NOPE'))"),
            "11950 Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
}

TEST_F(ChangeExecutionTest, OnePreparedStatementRunsWithNewParameterValues) {
  TQueryStatement& s = Prepare("UPDATE T SET PRICE = ? WHERE ID = ?");
  TFieldDefinition definitions[2] = {TFieldDefinition::Make(1, "p1", FLD_INTEGER),
                                     TFieldDefinition::Make(2, "p2", FLD_INTEGER)};
  const int32_t end = AssignFieldOffsets(definitions);
  std::vector<uint8_t> record(size_t(end), 0);
  const auto run = [&](int32_t price, int32_t id) {
    uint8_t* at = record.data() + definitions[0].Offset();
    at[0] = 1;
    StoreLE32(at + 1, uint32_t(price));
    at = record.data() + definitions[1].Offset();
    at[0] = 1;
    StoreLE32(at + 1, uint32_t(id));
    std::string plan;
    s.Execute(2, definitions, record.data(), false, plan);
    return s.RowsAffected();
  };
  EXPECT_EQ(run(50, 1), 1);
  EXPECT_EQ(run(60, 3), 1);
  EXPECT_EQ(run(70, 9), 0);
  EXPECT_EQ(Rows("SELECT ID, PRICE FROM T ORDER BY ID"), (Strings{"1|50", "2|", "3|60"}));
}

TEST_F(ChangeExecutionTest, InsertSelectOfItsOwnTableDoublesOnce) {
  EXPECT_EQ(Exec("INSERT INTO U SELECT * FROM U"), 2);
  EXPECT_EQ(Rows("SELECT TID, QTY FROM U ORDER BY TID, QTY"), (Strings{"1|5", "1|5", "3|7", "3|7"}));
  EXPECT_EQ(Exec("INSERT INTO T (ID, NAME) SELECT ID + 10, NAME FROM T WHERE ID < 3"), 2);
  EXPECT_EQ(Rows("SELECT ID, NAME, PRICE FROM T WHERE ID > 10 ORDER BY ID"), (Strings{"11|Elma|", "12|Armut|"}));
}

TEST_F(ChangeExecutionTest, SetAssignmentsTakeEffectOneAfterTheOther) {
  Exec("CREATE TABLE S (A INTEGER, B INTEGER)");
  Exec("INSERT INTO S VALUES (1, 2)");
  Exec("INSERT INTO S VALUES (5, 9)");
  EXPECT_EQ(Exec("UPDATE S SET A = B, B = A"), 2);
  EXPECT_EQ(Rows("SELECT A, B FROM S ORDER BY A"), (Strings{"2|2", "9|9"}));
}

TEST_F(ChangeExecutionTest, UpdateAndDeleteThroughJoins) {
  EXPECT_EQ(Exec("UPDATE T SET PRICE = QTY FROM T INNER JOIN U ON T.ID = U.TID"), 2);
  EXPECT_EQ(Rows("SELECT ID, PRICE FROM T ORDER BY ID"), (Strings{"1|5", "2|", "3|7"}));
  // A target row joined to two rows is changed for each, and deleted once.
  Exec("INSERT INTO U VALUES (1, 6)");
  EXPECT_EQ(Exec("UPDATE T SET PRICE = PRICE + QTY FROM T INNER JOIN U ON T.ID = U.TID"), 3);
  EXPECT_EQ(Rows("SELECT ID, PRICE FROM T ORDER BY ID"), (Strings{"1|16", "2|", "3|14"}));
  EXPECT_EQ(Exec("DELETE FROM T INNER JOIN U ON T.ID = U.TID"), 2);
  EXPECT_EQ(Rows("SELECT ID FROM T"), (Strings{"2"}));
  // A left join's target rows without a match meet NULLs.
  Exec("INSERT INTO T VALUES (1, 'Elma', 10)");
  Exec("INSERT INTO T VALUES (4, 'Ayva', 3)");
  EXPECT_EQ(Exec("UPDATE T SET PRICE = QTY FROM T LEFT OUTER JOIN U ON T.ID = U.TID"), 4);
  EXPECT_EQ(Rows("SELECT ID, PRICE FROM T ORDER BY ID"), (Strings{"1|6", "2|", "4|"}));
  EXPECT_EQ(Exec("DELETE FROM T LEFT OUTER JOIN U ON T.ID = U.TID WHERE U.TID IS NULL"), 2);
  EXPECT_EQ(Rows("SELECT ID FROM T"), (Strings{"1"}));
}

TEST_F(ChangeExecutionTest, PreparationErrorsStandAtTheirTokens) {
  const struct {
    const char* Statement;
    const char* Error;
    const char* Place;
  } cases[] = {
      {"INSERT INTO T VALUES (1, 2)", "The number of columns must match match the number of values", "@1:13"},
      {"INSERT INTO T (ID, NAME, PRICE) VALUES (1, 'x')",
       "The number of columns must match match the number of values", "@1:26"},
      {"INSERT INTO T (ID) VALUES (1, 'x')", "The number of columns must match match the number of values", "@1:16"},
      {"UPDATE T SET U.QTY = 1 FROM T, U", "Only columns from the table being updated can be assigned a value",
       "@1:14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    const std::string error = ErrorOf(c.Statement);
    EXPECT_EQ(error.rfind("11949 " + std::string(c.Error), 0), 0u) << error;
    EXPECT_EQ(error.substr(error.rfind('@')), c.Place) << error;
  }
  // An unqualified SET column that both tables have is the target's.
  Exec("CREATE TABLE W (ID INTEGER, PRICE INTEGER)");
  Exec("INSERT INTO W VALUES (1, 99)");
  EXPECT_EQ(Exec("UPDATE T SET PRICE = 0 FROM T, W WHERE T.ID = W.ID"), 1);
  EXPECT_EQ(Rows("SELECT PRICE FROM W"), (Strings{"99"}));
  // A value that does not convert to its column's type is a statement error.
  EXPECT_EQ(ErrorOf("INSERT INTO U (TID) SELECT NAME FROM T"),
            "11950 Internal error: type mismatch between column TID and constant value NAME "
            "in INSERT statement");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM U"), (Strings{"2"}));
}

TEST_F(ChangeExecutionTest, AValueTooWideForItsColumnIsAStatementError) {
  // A number past the column's range is refused, never stored as its low bits.
  Exec("CREATE TABLE N (K INTEGER, S SMALLINT, C VARCHAR(3))");
  Exec("INSERT INTO N VALUES (1, 7, 'abc')");
  const struct {
    const char* Statement;
    const char* Error;
  } cases[] = {
      {"INSERT INTO N VALUES (2, 70000, 'x')", "column S and constant value 70000 in INSERT statement"},
      {"INSERT INTO N (K, S) SELECT ID, ID * 20000 FROM T", "column S and constant value "},
      {"UPDATE N SET S = S * 10000", "column S and constant value S * 10000 in UPDATE statement"},
      {"UPDATE N SET K = K + 3000000000", "column K and constant value K + 3000000000 in UPDATE statement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    const std::string error = ErrorOf(c.Statement);
    EXPECT_EQ(error.rfind("11950 Internal error: type mismatch between ", 0), 0u) << error;
    EXPECT_NE(error.find(c.Error), std::string::npos) << error;
  }
  EXPECT_EQ(Rows("SELECT K, CAST(S AS INTEGER), C FROM N"), (Strings{"1|7|abc"}));
  // Values that fit convert as before.
  EXPECT_EQ(Exec("UPDATE N SET S = K * 32767"), 1);
  EXPECT_EQ(Rows("SELECT CAST(S AS INTEGER) FROM N"), (Strings{"32767"}));
}

TEST_F(ChangeExecutionTest, TheCallersTransactionIsNeverEndedByAStatement) {
  const std::string name = directory->GetNameOrPath();
  EXPECT_EQ(ErrorOf("COMMIT"), "11950 No transaction in progress for " + name + " database");
  EXPECT_EQ(ErrorOf("ROLLBACK"), "11950 No transaction in progress for " + name + " database");
  Exec("START TRANSACTION");
  EXPECT_EQ(ErrorOf("START TRANSACTION"),
            "11950 Transaction already in progress for " + name + " database");
  EXPECT_EQ(Exec("DELETE FROM T"), 3);
  EXPECT_TRUE(directory->TransactionActive());
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM T"), (Strings{"0"}));
  Exec("ROLLBACK");
  EXPECT_FALSE(directory->TransactionActive());
  EXPECT_EQ(Rows("SELECT ID FROM T ORDER BY ID"), (Strings{"1", "2", "3"}));
  Exec("START TRANSACTION WITH T");
  Exec("UPDATE T SET PRICE = 1");
  Exec("COMMIT");
  EXPECT_EQ(Rows("SELECT DISTINCT PRICE FROM T"), (Strings{"1"}));
}

// Scans long enough to read ahead see the transaction's own changes, held in the cache, and
// after a ROLLBACK the rows as they were: TOP under an ORDER BY, a count by an unindexed filter.
TEST_F(ChangeExecutionTest, ScansInsideATransactionSeeItsChangesAndNotAfterRollback) {
  Exec("CREATE TABLE B (ID INTEGER, V INTEGER, NOTE VARCHAR(40))");
  Exec("INSERT INTO B SELECT ID, ID, NAME FROM T");
  for (int i = 4; i < 3000; ++i)
    Exec("INSERT INTO B VALUES (" + std::to_string(i) + ", " + std::to_string(i % 1000) + ", 'satır " +
         std::to_string(i) + "')");
  const auto check = [&](bool changed) {
    SCOPED_TRACE(changed);
    // Rows 700, 1700 and 2700 are raised to 5000 + ID by the change.
    const Strings top = changed ? Strings{"2700|7700", "1700|6700", "700|5700", "999|999"}
                                : Strings{"999|999", "1999|999", "2999|999", "998|998"};
    EXPECT_EQ(Rows("SELECT ID, V FROM B ORDER BY V DESC, ID TOP 4"), top);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE V >= 998"), (Strings{changed ? "9" : "6"}));
  };
  check(false);
  Exec("START TRANSACTION");
  EXPECT_EQ(Exec("UPDATE B SET V = 5000 + ID WHERE V = 700"), 3);
  check(true);
  Exec("ROLLBACK");
  check(false);
}

// START TRANSACTION WITH names the tables the transaction covers: a change of any other table
// would be written at once and survive the ROLLBACK, so it is refused before any row changes.
TEST_F(ChangeExecutionTest, AChangeOutsideTheTablesOfTheTransactionIsRefused) {
  const std::string refused =
      "11950 Table U is not among the tables of the transaction in progress for " + directory->GetNameOrPath() +
      " database";
  Exec("START TRANSACTION WITH T");
  for (const char* text : {"INSERT INTO U VALUES (2, 9)", "INSERT INTO U SELECT ID, PRICE FROM T",
                           "UPDATE U SET QTY = 0", "DELETE FROM U WHERE TID = 1",
                           "UPDATE U SET QTY = T.PRICE FROM U, T WHERE U.TID = T.ID"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorOf(text), refused);
  }
  // The transaction's own table changes, and reading the other table is allowed.
  EXPECT_EQ(Exec("UPDATE T SET PRICE = 0 FROM T, U WHERE T.ID = U.TID"), 2);
  EXPECT_TRUE(directory->TransactionActive());
  Exec("ROLLBACK");
  EXPECT_EQ(Rows("SELECT TID, QTY FROM U ORDER BY TID"), (Strings{"1|5", "3|7"}));
  EXPECT_EQ(Rows("SELECT ID, PRICE FROM T ORDER BY ID"), (Strings{"1|10", "2|", "3|4"}));
  // The transaction's table written in another case or with the data extension is the same table.
  Exec("START TRANSACTION WITH t");
  EXPECT_EQ(Exec("UPDATE \"T.dat\" SET PRICE = 1 WHERE ID = 1"), 1);
  EXPECT_EQ(Exec("DELETE FROM t WHERE ID = 3"), 1);
  // SELECT ... INTO makes a table outside the transaction: refused, and the transaction stays.
  EXPECT_EQ(ErrorOf("SELECT TID, QTY INTO V FROM U"),
            "11950 Table V is not among the tables of the transaction in progress for " +
                directory->GetNameOrPath() + " database");
  ASSERT_TRUE(directory->TransactionActive());
  Exec("ROLLBACK");
  EXPECT_EQ(Rows("SELECT ID, PRICE FROM T ORDER BY ID"), (Strings{"1|10", "2|", "3|4"}));
  // After the transaction's end the other tables are free again.
  Exec("START TRANSACTION WITH T");
  Exec("COMMIT");
  EXPECT_EQ(Exec("UPDATE U SET QTY = 6 WHERE TID = 1"), 1);
  EXPECT_EQ(Exec("SELECT TID, QTY INTO V FROM U"), 2);
  // Over the whole database every table is in it.
  Exec("START TRANSACTION");
  EXPECT_EQ(Exec("DELETE FROM U"), 2);
  Exec("ROLLBACK");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM U"), (Strings{"2"}));
}

TEST_F(ChangeExecutionTest, AFailedStatementRollsBackItsOwnTransaction) {
  // The third row's key collides: none of the rows stays.
  Exec("CREATE TABLE K (ID INTEGER, PRIMARY KEY (ID))");
  Exec("INSERT INTO K VALUES (12)");
  EXPECT_NE(ErrorOf("INSERT INTO K SELECT ID + 10 FROM T ORDER BY ID"), "no error");
  EXPECT_EQ(Rows("SELECT ID FROM K"), (Strings{"12"}));
  EXPECT_FALSE(directory->TransactionActive());
}

TEST_F(ChangeExecutionTest, TheDefaultCommitIntervalFollowsTheRecordSize) {
  // 25 header bytes + 5 + 5 + 65 = 100 bytes, stored in 104: 65536 div 104.
  Exec("CREATE TABLE R (ID INTEGER, F INTEGER, PAD VARCHAR(63))");
  TDataCursor cursor(*directory);
  cursor.SetTableName("R");
  cursor.Open();
  EXPECT_EQ(DefaultCommitInterval(cursor), 630);
}

TEST_F(ChangeExecutionTest, CreateTableIndexes) {
  Exec("CREATE TABLE C1 (A INTEGER, B VARCHAR(20), PRIMARY KEY (A))");
  Exec("CREATE TABLE C2 (A INTEGER UNIQUE, B INTEGER)");
  Exec("CREATE TABLE C3 (A INTEGER)");
  EXPECT_EQ(Exec("CREATE TABLE IF NOT EXISTS C3 (X INTEGER)"), 0);
  Exec("CREATE INDEX BYID ON C3 (RecordID)");
  const auto open = [&](const char* name) {
    auto cursor = std::make_unique<TDataCursor>(*directory);
    cursor->SetTableName(name);
    cursor->Open();
    return cursor;
  };
  auto c1 = open("C1");
  EXPECT_FALSE(c1->IsDefaultPrimaryIndex());
  EXPECT_EQ(c1->GetIndexDefinition(0).FieldNumber(0), 1);
  auto c2 = open("C2");
  EXPECT_EQ(c2->GetIndexDefinition(0).FieldNumber(0), 1);
  EXPECT_TRUE(c2->GetIndexDefinition(0).Unique());
  auto c3 = open("C3");
  EXPECT_TRUE(c3->IsDefaultPrimaryIndex());
  EXPECT_EQ(c3->GetFieldCount(), 1);
  EXPECT_TRUE(c3->IndexExists("BYID"));
  EXPECT_EQ(c3->GetIndexDefinition(uint8_t(c3->FindIndexNumber("BYID"))).FieldNumber(0), kRecordIDFieldNumber);
  EXPECT_NE(ErrorOf("CREATE TABLE C4 (A VARCHAR(513))"), "no error");
  EXPECT_NE(ErrorOf("CREATE TABLE C3 (A INTEGER)"), "no error");
}

TEST_F(ChangeExecutionTest, UniqueColumnsAndPrimaryKeysGiveNamedIndexes) {
  // Definitions in written order: column PRIMARY KEY and UNIQUE, then the table's primary key;
  // the first is the primary index (stored unique and without a name). A secondary written
  // without a name is named after its columns, with "_2"... when another secondary has that
  // name. Each row: the statement, the indexes as "name(field numbers)" with "!" when unique,
  // and an insert that must raise a key violation after the rows (1, 'a') and (2, 'b').
  const std::string long_a(40, 'A'), long_b(40, 'B');
  struct Case {
    std::string create;
    Strings indexes;
    std::string duplicate;
  };
  const std::vector<Case> cases = {
      {"CREATE TABLE T1 (ID INTEGER, NAME VARCHAR(20) UNIQUE, PRIMARY KEY (ID))",
       {"(2)!", "ID(1)"},
       "INSERT INTO T1 VALUES (3, 'a')"},
      {"CREATE TABLE T2 (ID INTEGER PRIMARY KEY, NAME VARCHAR(20) UNIQUE)",
       {"(1)!", "NAME(2)!"},
       "INSERT INTO T2 VALUES (3, 'b')"},
      {"CREATE TABLE T3 (ID INTEGER, NAME VARCHAR(20) UNIQUE, UNIQUE PRIMARY KEY (ID))",
       {"(2)!", "ID(1)!"},
       "INSERT INTO T3 VALUES (1, 'c')"},
      {"CREATE TABLE T4 (ID INTEGER UNIQUE, NAME VARCHAR(20), PRIMARY KEY (ID))",
       {"(1)!", "ID(1)"},
       "INSERT INTO T4 VALUES (2, 'c')"},
      {"CREATE TABLE T5 (ID INTEGER UNIQUE, NAME VARCHAR(20) UNIQUE)",
       {"(1)!", "NAME(2)!"},
       "INSERT INTO T5 VALUES (3, 'a')"},
      {"CREATE TABLE T6 (ID INTEGER PRIMARY KEY, NAME VARCHAR(20) PRIMARY KEY, ID_NAME INTEGER UNIQUE,"
       " UNIQUE PRIMARY KEY (ID, NAME))",
       {"(1)!", "NAME(2)", "ID_NAME(3)!", "ID_NAME_2(1,2)!"},
       "INSERT INTO T6 VALUES (1, 'a', 9)"},
      {"CREATE TABLE T7 (" + long_a + " INTEGER UNIQUE, " + long_b + " VARCHAR(20), UNIQUE PRIMARY KEY (" +
           long_a + ", " + long_b + "))",
       {"(1)!", long_a + "_" + long_b.substr(0, 19) + "(1,2)!"},
       "INSERT INTO T7 VALUES (2, 'x')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    Exec(c.create);
    TDataCursor cursor(*directory);
    const std::string table = c.create.substr(13, 2);
    cursor.SetTableName(table);
    cursor.Open();
    Strings indexes;
    for (int32_t i = 0; i <= cursor.GetIndexCount(); ++i) {
      const TIndexDescriptor& index = cursor.GetIndexDefinition(uint8_t(i));
      std::string text = index.Name() + "(";
      for (int32_t f = 0; f < index.KeyFieldCount(); ++f)
        text += (f > 0 ? "," : "") + std::to_string(index.FieldNumber(f));
      indexes.push_back(text + (index.Unique() ? ")!" : ")"));
    }
    cursor.Close();
    EXPECT_EQ(indexes, c.indexes);
    Exec("INSERT INTO " + table + " VALUES (1, 'a'" + (table == "T6" ? ", 1)" : ")"));
    Exec("INSERT INTO " + table + " VALUES (2, 'b'" + (table == "T6" ? ", 2)" : ")"));
    EXPECT_EQ(ErrorOf(c.duplicate).rfind(std::to_string(TAVRIX_KEYVIOL) + " ", 0), 0u) << ErrorOf(c.duplicate);
  }
  // UNIQUE on its own is not a table constraint: the table primary key needs PRIMARY KEY.
  EXPECT_EQ(ErrorOf("CREATE TABLE T8 (ID INTEGER, NAME VARCHAR(20), UNIQUE (NAME))"),
            "11949 Expected PRIMARY but instead found ( in CREATE TABLE SQL statement @1:55");
  EXPECT_THROW(Exec("SELECT * FROM T8"), ETavrixEngineError);
}

TEST_F(ChangeExecutionTest, AlterTableCases) {
  EXPECT_EQ(ErrorOf("ALTER TABLE T ADD NAME INTEGER")
                .rfind("11949 Duplicate NAME column not allowed in ALTER TABLE SQL statement", 0),
            0u);
  Exec("ALTER TABLE T ADD IF NOT EXISTS NAME INTEGER");
  Exec("ALTER TABLE T ADD NOTE VARCHAR(10)");
  Exec("ALTER TABLE T REDEFINE PRICE AT 1");
  EXPECT_EQ(Rows("SELECT * FROM T ORDER BY ID"), (Strings{"10|1|Elma|", "|2|Armut|", "4|3|Çilek|"}));
  EXPECT_NE(ErrorOf("ALTER TABLE T ADD PRIMARY KEY (NAME)").find("Cannot REDEFINE an existing primary index"),
            std::string::npos);
  Exec("ALTER TABLE T DROP PRIMARY KEY, ADD PRIMARY KEY (NAME)");
  EXPECT_EQ(Rows("SELECT NAME FROM T"), (Strings{"Armut", "Elma", "Çilek"}));
  Exec("ALTER TABLE T INDEX PAGE SIZE 8192 USER MAJOR VERSION 4");
  Exec("ALTER TABLE T DESCRIPTION 'meyve'");
  EXPECT_EQ(Rows("SELECT NAME FROM T"), (Strings{"Armut", "Elma", "Çilek"}));
  {
    // The options not written keep their values.
    TDataCursor cursor(*directory);
    cursor.SetTableName("T");
    cursor.Open();
    std::array<uint8_t, kTableHeaderSize> header{};
    std::string password;
    cursor.GetDataHeader(header, password);
    EXPECT_EQ(header[data_header::kUserMajor], 4);
    EXPECT_EQ(LoadLE32(header.data() + data_header::kIndexPageSize), 8192u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data()) + data_header::kDescription + 1,
                          header[data_header::kDescription]),
              "meyve");
  }
  EXPECT_EQ(Exec("ALTER TABLE T"), 0);
}

// ALTER TABLE rebuilds the table from the structure it reads: every secondary index is in it,
// the last one too, with the rows it holds.
TEST_F(ChangeExecutionTest, AlterTableKeepsEverySecondaryIndex) {
  const auto index_names = [&] {
    TDataCursor cursor(*directory);
    cursor.SetTableName("T");
    cursor.Open();
    Strings names;
    for (int32_t i = 1; i <= cursor.GetIndexCount(); ++i) names.push_back(cursor.GetIndexDefinition(uint8_t(i)).Name());
    return names;
  };
  Exec("CREATE INDEX BYNAME ON T (NAME)");
  Exec("ALTER TABLE T ADD NOTE VARCHAR(10)");
  EXPECT_EQ(index_names(), (Strings{"BYNAME"}));
  Exec("CREATE INDEX BYPRICE ON T (PRICE)");
  Exec("ALTER TABLE T ADD TEL VARCHAR(15), REDEFINE NOTE VARCHAR(12)");
  EXPECT_EQ(index_names(), (Strings{"BYNAME", "BYPRICE"}));
  Exec("ALTER TABLE T DROP PRIMARY KEY, ADD PRIMARY KEY (NAME)");
  EXPECT_EQ(index_names(), (Strings{"BYNAME", "BYPRICE"}));
  // The indexes answer for the rows the rebuilt table holds.
  TDataCursor cursor(*directory);
  cursor.SetTableName("T");
  cursor.Open();
  for (const char* name : {"BYNAME", "BYPRICE"}) {
    const int32_t number = cursor.FindIndexNumber(name);
    ASSERT_GT(number, 0) << name;
    cursor.SelectIndex(uint8_t(number));
    EXPECT_EQ(cursor.GetRecordCount(), 3u) << name;
  }
}

TEST_F(ChangeExecutionTest, DataLossWithoutACallbackLeavesTheTableUnchanged) {
  EXPECT_NE(ErrorOf("ALTER TABLE T DROP NAME"), "no error");
  EXPECT_NE(ErrorOf("ALTER TABLE T REDEFINE NAME INTEGER"), "no error");
  Exec("INSERT INTO U VALUES (1, 9)");
  EXPECT_NE(ErrorOf("CREATE UNIQUE INDEX BYTID ON U (TID)"), "no error");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM U"), (Strings{"3"}));
  {
    TDataCursor cursor(*directory);
    cursor.SetTableName("U");
    cursor.Open();
    EXPECT_FALSE(cursor.IndexExists("BYTID"));
    TDataCursor t(*directory);
    t.SetTableName("T");
    t.Open();
    EXPECT_EQ(t.GetFieldCount(), 3);
    EXPECT_EQ(t.GetFieldDef(2).Type(), FLD_STRING);
  }
  EXPECT_EQ(Rows("SELECT * FROM T ORDER BY ID"), (Strings{"1|Elma|10", "2|Armut|", "3|Çilek|4"}));
  // With a callback that lets it go on, the column goes.
  statement = std::make_unique<TQueryStatement>(*directory);
  statement->SetOnDataLost(nullptr, [](void*, TDataLossCause, const std::string&, bool& go_on, bool& stop_asking) {
    go_on = true;
    stop_asking = true;
  });
  statement->Prepare("ALTER TABLE T DROP NAME");
  std::string plan;
  statement->Execute(0, nullptr, nullptr, false, plan);
  EXPECT_EQ(Rows("SELECT * FROM T ORDER BY ID"), (Strings{"1|10", "2|", "3|4"}));
}

TEST_F(ChangeExecutionTest, MaintenanceStatements) {
  EXPECT_EQ(Exec("EMPTY TABLE U"), 2);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM U"), (Strings{"0"}));
  Exec("RENAME TABLE U TO U2");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM U2"), (Strings{"0"}));
  Exec("DROP TABLE U2");
  EXPECT_EQ(Exec("DROP TABLE IF EXISTS U2"), 0);
  EXPECT_NE(ErrorOf("DROP TABLE U2"), "no error");
  Exec("CREATE INDEX BYNAME ON T (NAME)");
  Exec("DROP INDEX T.BYNAME");
  Exec("DROP INDEX IF EXISTS T.BYNAME");
  Exec("DROP INDEX T.PRIMARY");
  Exec("DROP INDEX IF EXISTS T.PRIMARY");
  EXPECT_EQ(Exec("OPTIMIZE TABLE T"), 3);
  Exec("VERIFY TABLE T");
  Exec("REPAIR TABLE T");
  EXPECT_EQ(Rows("SELECT ID FROM T ORDER BY ID"), (Strings{"1", "2", "3"}));
}

TEST_F(ChangeExecutionTest, AnUpdateThatMovesRowsInTheKeyOrderChangesEachOnce) {
  EXPECT_EQ(Exec("UPDATE T SET ID = ID + 10"), 3);
  EXPECT_EQ(Rows("SELECT ID FROM T ORDER BY ID"), (Strings{"11", "12", "13"}));
}

// A change of columns outside an index leaves its entries alone; a change of an indexed column
// moves its entry, and one that would give a unique index a second entry is refused.
TEST_F(ChangeExecutionTest, AnUpdateMovesTheEntriesOfTheIndexesWhoseColumnsItChanges) {
  Exec("CREATE TABLE N (ID INTEGER, NAME VARCHAR(20), PRICE INTEGER, PRIMARY KEY (ID))");
  Exec("CREATE UNIQUE INDEX BYNAME ON N (NAME)");
  Exec("CREATE INDEX BYPRICE ON N (PRICE)");
  for (const char* row : {"(1, 'Elma', 10)", "(2, 'Armut', 20)", "(3, 'Ayva', 30)"})
    Exec(std::string("INSERT INTO N VALUES ") + row);
  EXPECT_EQ(Exec("UPDATE N SET PRICE = 5 WHERE ID = 3"), 1);
  EXPECT_EQ(Exec("UPDATE N SET NAME = 'Kiraz' WHERE ID = 1"), 1);
  EXPECT_EQ(Rows("SELECT ID FROM N WHERE NAME = 'Kiraz'"), (Strings{"1"}));
  EXPECT_EQ(Rows("SELECT ID FROM N WHERE NAME = 'Elma'"), (Strings{}));
  EXPECT_EQ(Rows("SELECT ID FROM N WHERE PRICE = 5"), (Strings{"3"}));
  EXPECT_EQ(Rows("SELECT ID FROM N WHERE PRICE = 30"), (Strings{}));
  EXPECT_EQ(Rows("SELECT ID, PRICE FROM N WHERE PRICE > 1 ORDER BY PRICE"), (Strings{"3|5", "1|10", "2|20"}));
  EXPECT_NE(ErrorOf("UPDATE N SET NAME = 'Armut' WHERE ID = 3"), "no error");
  EXPECT_EQ(Rows("SELECT ID, NAME, PRICE FROM N ORDER BY ID"), (Strings{"1|Kiraz|10", "2|Armut|20", "3|Ayva|5"}));
  EXPECT_EQ(Rows("SELECT ID FROM N WHERE NAME = 'Ayva'"), (Strings{"3"}));
}

// Inside the caller's transaction: an UPDATE whose WHERE is answered from the index it changes
// changes each row once, the SELECTs after it read the index and the untouched memo as stored,
// and a ROLLBACK takes both back.
TEST_F(ChangeExecutionTest, AnUpdateOfTheIndexItsWhereReadsInsideATransaction) {
  Exec("CREATE TABLE R (ID INTEGER, K INTEGER, NOTE MEMO, PRIMARY KEY (ID))");
  Exec("CREATE INDEX BYK ON R (K)");
  for (int id = 1; id <= 6; ++id)
    Exec("INSERT INTO R VALUES (" + std::to_string(id) + ", " + std::to_string(id % 3) + ", 'not " +
         std::to_string(id) + "')");
  Exec("START TRANSACTION");
  EXPECT_EQ(Exec("UPDATE R SET K = K + 10 WHERE K >= 1"), 4);
  EXPECT_EQ(Exec("UPDATE R SET K = K + 10 WHERE K >= 1"), 4);
  EXPECT_EQ(Rows("SELECT ID, K FROM R WHERE K > 5 ORDER BY K, ID"), (Strings{"1|21", "4|21", "2|22", "5|22"}));
  EXPECT_EQ(Rows("SELECT ID FROM R WHERE NOTE = 'not 4'"), (Strings{"4"}));
  Exec("ROLLBACK");
  EXPECT_EQ(Rows("SELECT ID FROM R WHERE K = 0 ORDER BY ID"), (Strings{"3", "6"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM R WHERE K > 5"), (Strings{"0"}));
}

// Several thousand rows, IDs 1 to n in the order added, K = (ID - 1) div 10 mod 100 under an
// index of its own: UPDATE and DELETE read them a batch at a time, never the table, and change each
// qualifying row once, also when the change moves it within the index its WHERE is answered
// from, or makes it qualify.
// Run on the in-memory database and on one in a folder.
class LargeChangeTest : public ChangeExecutionTest, public ::testing::WithParamInterface<bool> {
 protected:
#ifdef TAVRIX_SLOW_BUILD
  static constexpr int n = 1800;
#else
  static constexpr int n = 6000;
#endif
  static constexpr int half = n / 2;
  LargeChangeTest() {
    if (GetParam()) directory = session->OpenDirectory("", tables.Path(), false);
    Exec("CREATE TABLE DIGIT (D INTEGER)");
    for (int d = 0; d < 10; ++d) Exec("INSERT INTO DIGIT VALUES (" + std::to_string(d) + ")");
    Exec("CREATE TABLE B (ID INTEGER, K INTEGER, NAME VARCHAR(10), PRIMARY KEY (ID))");
    Exec("CREATE INDEX BYK ON B (K)");
    EXPECT_EQ(Exec("INSERT INTO B SELECT A.D * 1000 + C.D * 100 + E.D * 10 + F.D + 1, C.D * 10 + E.D, 'r' FROM "
                   "DIGIT A, DIGIT C, DIGIT E, DIGIT F WHERE A.D * 1000 + C.D * 100 + E.D * 10 + F.D < " +
                       std::to_string(n) + " ORDER BY 1"),
              n);
    if (GetParam()) {
      EXPECT_FALSE(std::filesystem::is_empty(tables.Path()));
    }
  }
  // COUNT(*), SUM(ID), SUM(K) of the rows WHERE `where` holds.
  std::string Totals(const std::string& where = "ID > 0") {
    return Rows("SELECT COUNT(*), SUM(ID), SUM(K) FROM B WHERE " + where).at(0);
  }
  static int K(int id) { return (id - 1) / 10 % 100; }
  static std::string Line(int64_t count, int64_t id_sum, int64_t k_sum) {
    return std::to_string(count) + "|" + std::to_string(int32_t(id_sum)) + "|" + std::to_string(int32_t(k_sum));
  }
  void ExpectBatchesHeld() {
    EXPECT_GT(statement->Counters().RecordsRead, 0u);
    EXPECT_LE(statement->Counters().RecordsHeld, 256u);
  }
  testing::TempFolder tables;
};

INSTANTIATE_TEST_SUITE_P(MemoryAndFolder, LargeChangeTest, ::testing::Bool());

TEST_P(LargeChangeTest, EachRowChangesOnceWhileBatchesAreHeld) {
  int64_t ids = 0, ks = 0, small_ids = 0, small_ks = 0;
  for (int id = 1; id <= n; ++id) {
    ids += id;
    ks += K(id);
    if (id <= 10) small_ids += id, small_ks += K(id);
  }
  // The walked key column: every row but the first ten moves past the end of the key order.
  EXPECT_EQ(Exec("UPDATE B SET ID = ID + 100000 WHERE ID > 10"), n - 10);
  ExpectBatchesHeld();
  EXPECT_EQ(Totals("ID > 100000"), Line(n - 10, ids - small_ids + 100000LL * (n - 10), ks - small_ks));
  EXPECT_EQ(Totals("ID <= 10"), Line(10, small_ids, small_ks));
  // An indexed column of the WHERE: each changed row then qualifies again, further on in BYK.
  int64_t over = 0, over_ks = 0;
  for (int id = 1; id <= n; ++id)
    if (K(id) > 49) ++over, over_ks += K(id);
  EXPECT_EQ(Exec("UPDATE B SET K = K + 1000 WHERE K > 49"), over);
  ExpectBatchesHeld();
  EXPECT_EQ(Rows("SELECT COUNT(*), SUM(K) FROM B WHERE K > 1000"),
            (Strings{std::to_string(over) + "|" + std::to_string(over_ks + 1000 * over)}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE K >= 50 AND K < 1000"), (Strings{"0"}));
  // A change that makes a row qualify does not bring it into the walk.
  int fifties = 0;
  for (int id = 1; id <= n; ++id) fifties += K(id) == 49 || K(id) == 50 ? 1 : 0;
  EXPECT_EQ(Exec("UPDATE B SET K = K + 1 WHERE K >= 1000 OR K = 49"), over + fifties / 2);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE K = 50 OR K = 1051"), (Strings{std::to_string(fifties)}));
  // DELETE: half the rows, then the rest.
  EXPECT_EQ(Exec("DELETE FROM B WHERE K < 1000"), n - over);
  ExpectBatchesHeld();
  EXPECT_EQ(Exec("DELETE FROM B"), over);
  ExpectBatchesHeld();
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B"), (Strings{"0"}));
}

// With a data cache of one record the change walk reads one row a batch: an UPDATE that moves
// rows within the index its WHERE is answered from, or the walked key, and a DELETE still meet
// each qualifying row once.
TEST_P(LargeChangeTest, BatchesOfOneRowChangeEachRowOnce) {
  engine.MaxTableDataBufferSize = 1;
  int over = 0;
  for (int id = 1; id <= n; ++id) over += K(id) > 49 ? 1 : 0;
  EXPECT_EQ(Exec("UPDATE B SET K = K + 1000 WHERE K > 49"), over);
  EXPECT_EQ(statement->Counters().RecordsHeld, 1u);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE K > 1000"), (Strings{std::to_string(over)}));
  EXPECT_EQ(Exec("UPDATE B SET ID = ID + 100000 WHERE ID > 10"), n - 10);
  EXPECT_EQ(Rows("SELECT COUNT(*), MIN(ID), MAX(ID) FROM B WHERE ID > 10"),
            (Strings{std::to_string(n - 10) + "|100011|" + std::to_string(100000 + n)}));
  EXPECT_EQ(Exec("DELETE FROM B WHERE K >= 1000"), over);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B"), (Strings{std::to_string(n - over)}));
}

// The caller's transaction sees the changes and takes them back whole; an error half-way
// rolls back the statement's own transaction, keeping only the batches of a COMMIT INTERVAL
// committed before it; a progress abort does the same.
TEST_P(LargeChangeTest, TransactionsErrorsAndAbortsKeepWhatWasCommitted) {
  const std::string before = Totals();
  Exec("START TRANSACTION");
  EXPECT_EQ(Exec("UPDATE B SET K = K + 1"), n);
  EXPECT_EQ(Exec("DELETE FROM B WHERE ID > 100"), n - 100);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B"), (Strings{"100"}));
  Exec("ROLLBACK");
  EXPECT_EQ(Totals(), before);
  // Row half + 100000 takes the key the row with ID half would move to: the rows before it
  // are changed, and the statement fails there.
  const std::string blocker = std::to_string(100000 + half);
  Exec("INSERT INTO B VALUES (" + blocker + ", 7, 'x')");
  const std::string with_blocker = Totals();
  const std::string moved = "SELECT COUNT(*), MIN(ID), MAX(ID) FROM B WHERE ID > 100000 AND ID <> " + blocker;
  const auto range = [](int count) {
    return Strings{std::to_string(count) + "|100001|" + std::to_string(100000 + count)};
  };
  // The caller's transaction keeps the rows changed before the error until its ROLLBACK.
  Exec("START TRANSACTION");
  EXPECT_NE(ErrorOf("UPDATE B SET ID = ID + 100000 WHERE ID < 100000"), "no error");
  EXPECT_EQ(Rows(moved), range(half - 1));
  Exec("ROLLBACK");
  EXPECT_EQ(Totals(), with_blocker);
  EXPECT_NE(ErrorOf("UPDATE B SET ID = ID + 100000 WHERE ID < 100000 COMMIT INTERVAL 100000"), "no error");
  EXPECT_EQ(Totals(), with_blocker);
  EXPECT_FALSE(directory->TransactionActive());
  // The rows of the two batches committed before row half failed stay changed.
  const int interval = n / 6;
  EXPECT_NE(ErrorOf("UPDATE B SET ID = ID + 100000 WHERE ID < 100000 COMMIT INTERVAL " + std::to_string(interval)),
            "no error");
  EXPECT_EQ(Rows(moved), range(2 * interval));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE ID < 100000"), (Strings{std::to_string(n - 2 * interval)}));
  EXPECT_FALSE(directory->TransactionActive());
  // Aborted at half way: the committed batches stay.
  TQueryStatement& s = Prepare("DELETE FROM B WHERE ID < 100000 COMMIT INTERVAL 100");
  s.SetOnQueryProgress(nullptr, [](void*, int32_t percent, bool& abort) { abort = percent >= 50; });
  std::string plan;
  s.Execute(0, nullptr, nullptr, false, plan);
  const int32_t left = std::stoi(Rows("SELECT COUNT(*) FROM B WHERE ID < 100000").at(0));
  EXPECT_GT(left, 0);
  EXPECT_LT(left, n - 2 * interval);
  EXPECT_EQ((n - 2 * interval - left) % 100, 0);
}

// The trigger hook is looked at for every row: one set half-way through an UPDATE is called
// before and after each row changed from there on, and one that refuses a row, set half-way,
// fails the statement with every row as it was.
TEST_P(LargeChangeTest, ATriggerSetHalfWayThroughAnUpdateIsCalledForTheRowsAfter) {
  struct TLate {
    TDataEngine* Engine;
    TTriggerRoutine* Routine;
    int Before = 0, After = 0;
  };
  const auto run = [&](TLate& late, const std::string& text) {
    TQueryStatement& s = Prepare(text);
    s.SetOnQueryProgress(&late, [](void* owner, int32_t percent, bool&) {
      auto& state = *static_cast<TLate*>(owner);
      if (percent >= 50) state.Engine->SetTriggerCallback(&state, state.Routine);
    });
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    return s.RowsAffected();
  };
  TLate counting{&engine, [](void* owner, const TTriggerCall& call) {
                   auto& state = *static_cast<TLate*>(owner);
                   if (call.Kind == TTriggerKind::BeforeUpdate) ++state.Before;
                   if (call.Kind == TTriggerKind::AfterUpdate) ++state.After;
                 }};
  EXPECT_EQ(run(counting, "UPDATE B SET K = K + 1"), n);
  engine.SetTriggerCallback(nullptr, nullptr);
  EXPECT_GE(counting.Before, n / 4);
  EXPECT_LE(counting.Before, n - n / 2 + 1);
  EXPECT_EQ(counting.After, counting.Before);

  const std::string before = Totals();
  TLate refusing{&engine, [](void*, const TTriggerCall& call) {
                   if (call.Kind == TTriggerKind::BeforeUpdate) throw std::runtime_error("refused");
                 }};
  EXPECT_ANY_THROW(run(refusing, "UPDATE B SET K = K + 1 COMMIT INTERVAL 100000"));
  engine.SetTriggerCallback(nullptr, nullptr);
  EXPECT_EQ(Totals(), before);
  EXPECT_EQ(Exec("UPDATE B SET K = K - 1"), n);
}

// A record lock another process holds stops the UPDATE at that row, its own transaction taking
// back the rows changed since its last commit; once the lock is gone the same UPDATE changes every row. With a
// data cache of a few records the walk's batches stay within half of it.
TEST_P(LargeChangeTest, ARecordLockedByAnotherProcessStopsTheUpdateAtItsRow) {
  if (!GetParam()) GTEST_SKIP() << "another process needs the table in a folder";
  engine.MaxTableDataBufferSize = 4096;
  session->SetLockRetryCount(0);
  // Rows are stored in the order of their IDs: the record of ID half is in slot half.
  testing::TChildHolder editor([&] {
    // Kept until the child exits, with the lock.
    auto* own = new TDataEngine;
    own->Activate(TEngineActivation{});
    TDataSession* other = own->CreateSession();
    other->SetLockRetryCount(0);
    auto* cursor = new TDataCursor(*other->OpenDirectory("", tables.Path() + "/", false));
    cursor->SetTableName("B");
    cursor->Open();
    cursor->ReadRecordBySlot(uint32_t(half));
    // The edit begins on the record as read.
    const std::span<uint8_t> read = cursor->GetRecordBuffer();
    std::vector<uint8_t> record(read.begin(), read.end());
    return cursor->GetCurRecord(record, true) == 0 && LoadLE32(record.data() + cursor->GetFieldDef(1).Offset() + 1) ==
                                                          uint32_t(half)
               ? 0
               : 1;
  });
  ASSERT_EQ(editor.SetupResult(), 0);
  TDataCursor probe(*directory);
  probe.SetTableName("B");
  probe.Open();
  // The rows of the commit intervals done before the locked row stay changed.
  const int committed = (half - 1) / DefaultCommitInterval(probe) * DefaultCommitInterval(probe);
  const auto k_sum = [&](int added_to_first, int added_to_all) {
    int64_t ks = 0;
    for (int id = 1; id <= n; ++id) ks += K(id) + (id <= committed ? added_to_first : 0) + added_to_all;
    return Strings{std::to_string(ks)};
  };
  const std::string update = "UPDATE B SET K = K + 1";
  EXPECT_EQ(ErrorOf(update).substr(0, 5), std::to_string(TAVRIX_RECLOCKFAILED));
  EXPECT_EQ(Rows("SELECT SUM(K) FROM B"), k_sum(1, 0));
  EXPECT_FALSE(directory->TransactionActive());
  editor.Release();
  EXPECT_EQ(Exec(update), n);
  EXPECT_GT(statement->Counters().RecordsRead, 0u);
  EXPECT_LE(statement->Counters().RecordsHeld, uint64_t(probe.Table()->DataFile().BufferLimit() / 2));
  EXPECT_EQ(Rows("SELECT SUM(K) FROM B"), k_sum(1, 1));
}

// Half-way through an UPDATE another process tries to move a row still ahead of the walk out of
// the WHERE: the statement's transaction keeps it out, so the row is changed as the walk read
// it and keeps its K. Once the UPDATE is done the other process's change goes through.
TEST_P(LargeChangeTest, AnotherProcessCannotChangeARowAheadOfAnUpdatesWalk) {
  if (!GetParam()) GTEST_SKIP() << "another process needs the table in a folder";
  // A row with K = 99 past the middle of the table, perhaps already in the batch being walked.
  const int ahead = n - n % 1000;
  ASSERT_EQ(K(ahead), 99);
  const std::string move = "UPDATE B SET K = 0 WHERE ID = " + std::to_string(ahead);
  const auto other = [&] {
    return testing::RunInChild([&] {
      TDataEngine own;
      // Refused within a third of a second instead of the default wait of a minute and a half.
      own.TableWriteLockRetryCount = own.TableTransLockRetryCount = 100;
      own.Activate(TEngineActivation{});
      TDataSession* session = own.CreateSession();
      session->SetLockRetryCount(0);
      TQueryStatement s(*session->OpenDirectory("", tables.Path(), false));
      try {
        s.Prepare(move, 1, 1);
        std::string plan;
        s.Execute(0, nullptr, nullptr, false, plan);
      } catch (const ETavrixEngineError&) {
        return 2;
      }
      return s.RowsAffected() == 1 ? 0 : 1;
    });
  };
  struct THalfWay {
    decltype(other)* Run;
    int Result = -1;
  } half_way{&other};
  int over = 0;
  for (int id = 1; id <= n; ++id) over += K(id) > 49 ? 1 : 0;
  TQueryStatement& s = Prepare("UPDATE B SET NAME = 'u' WHERE K > 49");
  s.SetOnQueryProgress(&half_way, [](void* owner, int32_t percent, bool&) {
    auto& state = *static_cast<THalfWay*>(owner);
    if (percent >= 50 && state.Result < 0) state.Result = (*state.Run)();
  });
  std::string plan;
  s.Execute(0, nullptr, nullptr, false, plan);
  EXPECT_EQ(half_way.Result, 2);
  EXPECT_EQ(s.RowsAffected(), over);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE NAME = 'u' AND K > 49"), (Strings{std::to_string(over)}));
  EXPECT_EQ(Rows("SELECT K, NAME FROM B WHERE ID = " + std::to_string(ahead)), (Strings{"99|u"}));
  statement.reset();
  EXPECT_EQ(other(), 0);
  EXPECT_EQ(Rows("SELECT K, NAME FROM B WHERE ID = " + std::to_string(ahead)), (Strings{"0|u"}));
  EXPECT_EQ(Exec("UPDATE B SET NAME = 'v' WHERE K > 49"), over - 1);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE NAME = 'u'"), (Strings{"1"}));
}

// Another process reading while an UPDATE runs sees whole commit intervals only: the rows of
// the intervals committed so far changed, every other row as it was, never part of an interval.
TEST_P(LargeChangeTest, AnotherProcessReadingDuringAnUpdateSeesWholeCommitIntervals) {
  if (!GetParam()) GTEST_SKIP() << "another process needs the table in a folder";
  engine.MaxTableDataBufferSize = 4096;
  TDataCursor probe(*directory);
  probe.SetTableName("B");
  probe.Open();
  const int interval = DefaultCommitInterval(probe);
  ASSERT_LT(interval * 8, n);
  // The child's answer: the intervals it found committed, 254 for every row changed, or 255 for
  // rows seen in part.
  const auto reader = [&] {
    return testing::RunInChild([&] {
      TDataEngine own;
      own.Activate(TEngineActivation{});
      TDataSession* session = own.CreateSession();
      TQueryStatement s(*session->OpenDirectory("", tables.Path(), false));
      const auto row = [&](const std::string& text) {
        s.Prepare(text, 1, 1);
        std::string plan;
        s.Execute(0, nullptr, nullptr, false, plan);
        std::vector<int64_t> values;
        for (const auto& value : s.SelectResult().Rows.at(0))
          values.push_back(value.Null ? -1 : int32_t(LoadLE32(value.Bytes.data())));
        return values;
      };
      const std::vector<int64_t> changed = row("SELECT COUNT(*), MAX(ID), MIN(K) FROM B WHERE NAME = 'u'");
      const std::vector<int64_t> others = row("SELECT COUNT(*), MIN(ID), MAX(K) FROM B WHERE NAME <> 'u'");
      const int64_t count = changed[0];
      if (count + others[0] != n) return 255;
      if (count == n) return changed[1] == n && changed[2] >= 1000 ? 254 : 255;
      if (count % interval != 0) return 255;
      // The rows of the committed intervals are IDs 1 to count, each with both changes made.
      if (count > 0 && (changed[1] != count || changed[2] < 1000)) return 255;
      if (others[0] > 0 && (others[1] != count + 1 || others[2] >= 1000)) return 255;
      return int(count / interval);
    });
  };
  struct TSeen {
    decltype(reader)* Run;
    std::vector<int> Intervals;
    int32_t Last = -20;  // a bucket below the first report's, so that 0 to 19 % is read too
  } seen{&reader, {}};
  TQueryStatement& s = Prepare("UPDATE B SET NAME = 'u', K = K + 1000 WHERE ID > 0");
  s.SetOnQueryProgress(&seen, [](void* owner, int32_t percent, bool&) {
    auto& state = *static_cast<TSeen*>(owner);
    if (percent / 20 == state.Last / 20) return;
    state.Last = percent;
    state.Intervals.push_back((*state.Run)());
  });
  std::string plan;
  s.Execute(0, nullptr, nullptr, false, plan);
  EXPECT_EQ(s.RowsAffected(), n);
  ASSERT_GE(seen.Intervals.size(), 3u);
  for (size_t i = 0; i < seen.Intervals.size(); ++i) {
    // A child that crashed or threw gives -1.
    EXPECT_GE(seen.Intervals[i], 0) << i;
    EXPECT_NE(seen.Intervals[i], 255) << i;
    if (i > 0) {
      EXPECT_GE(seen.Intervals[i], seen.Intervals[i - 1]) << i;
    }
  }
  // Some reader came after the first commit and before the last.
  EXPECT_TRUE(std::any_of(seen.Intervals.begin(), seen.Intervals.end(), [](int i) { return i > 0 && i < 254; }));
  statement.reset();
  EXPECT_EQ(reader(), 254);
}

// Another process drops the index of K and puts one of NAME in its slot between two UPDATEs,
// then puts K's back: each UPDATE moves the entries of the indexes the table has when it
// runs, so that every answer read through an index matches the rows.
TEST_P(LargeChangeTest, IndexesChangedByAnotherProcessBetweenUpdatesAreTheOnesKept) {
  if (!GetParam()) GTEST_SKIP() << "another process needs the table in a folder";
  // Index changes need the table alone: this session's idle tables are closed first.
  const auto in_child = [&](const std::vector<std::string>& statements) {
    statement.reset();
    directory->CloseIdleTables();
    return testing::RunInChild([&] {
      TDataEngine own;
      own.Activate(TEngineActivation{});
      TDataSession* other = own.CreateSession();
      TDataDirectory* folder = other->OpenDirectory("", tables.Path(), false);
      for (const std::string& text : statements) {
        TQueryStatement s(*folder);
        s.Prepare(text, 1, 1);
        std::string plan;
        s.Execute(0, nullptr, nullptr, false, plan);
      }
      return 0;
    });
  };
  int fives = 0;
  for (int id = 1; id <= n; ++id) fives += K(id) == 5 ? 1 : 0;
  // The cursor's index descriptions are made for BYK here.
  EXPECT_EQ(Exec("UPDATE B SET K = K + 1, NAME = 'a' WHERE K = 4"), fives);
  ASSERT_EQ(in_child({"DROP INDEX B.BYK", "CREATE INDEX BYNAME ON B (NAME)"}), 0);
  EXPECT_EQ(Exec("UPDATE B SET NAME = 'b' WHERE ID <= 10"), 10);
  EXPECT_EQ(Exec("UPDATE B SET K = K + 100, NAME = 'c' WHERE K = 5"), 2 * fives);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE NAME = 'b'"), (Strings{"10"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE NAME = 'c'"), (Strings{std::to_string(2 * fives)}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE NAME = 'a'"), (Strings{"0"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE NAME = 'r'"), (Strings{std::to_string(n - 10 - 2 * fives)}));
  ASSERT_EQ(in_child({"DROP INDEX B.BYNAME", "CREATE INDEX BYK ON B (K)"}), 0);
  EXPECT_EQ(Exec("UPDATE B SET K = K - 100 WHERE K = 105"), 2 * fives);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE K = 5"), (Strings{std::to_string(2 * fives)}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE K = 105"), (Strings{"0"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE K = 4"), (Strings{"0"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM B WHERE NAME = 'c'"), (Strings{std::to_string(2 * fives)}));
}

// Every row an UPDATE writes meets the table's constraints: the first row that breaks one stops
// the statement, naming the field, and its own transaction leaves every row as it was. A column
// without a constraint takes any value, NULL too.
TEST_F(ChangeExecutionTest, AnUpdateThatBreaksAConstraintHalfWayLeavesEveryRow) {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
  s.Fields[0].SetRequired(true);
  s.Fields.push_back(TFieldDefinition::Make(2, "QTY", FLD_INTEGER));
  s.Fields[1].SetMinimum("1");
  s.Fields[1].SetMaximum("100");
  s.Fields.push_back(TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 10));
  s.Fields[2].SetMinimum("B");
  s.Fields.push_back(TFieldDefinition::Make(4, "FREE", FLD_INTEGER));
  {
    TDataCursor cursor(*directory);
    cursor.SetTableName("C");
    cursor.Exclusive = true;
    cursor.CreateTable(s);
  }
  for (const char* row : {"(1, 50, 'Bal', 1)", "(2, 3, 'Cay', 2)", "(3, 90, 'Un', 3)", "(4, 1, 'Tuz', 4)"})
    Exec(std::string("INSERT INTO C VALUES ") + row);
  const Strings stored = Rows("SELECT ID, QTY, NAME, FREE FROM C ORDER BY ID");
  struct Case {
    const char* update;
    uint16_t error;
    const char* field;
  };
  const Case cases[] = {
      {"UPDATE C SET QTY = QTY - 2", TAVRIX_MINVALERR, "QTY"},      // the second row goes to 1, the fourth below
      {"UPDATE C SET QTY = QTY + 11", TAVRIX_MAXVALERR, "QTY"},     // the third row passes 100
      {"UPDATE C SET ID = NULL WHERE ID > 2", TAVRIX_REQDERR, "ID"},
      {"UPDATE C SET NAME = 'A' WHERE ID = 4", TAVRIX_MINVALERR, "NAME"},
      {"UPDATE C SET NAME = NULL WHERE ID = 2", TAVRIX_MINVALERR, "NAME"},  // a null text compares as ''
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.update);
    uint16_t code = 0;
    std::string field;
    try {
      Exec(c.update);
    } catch (const ETavrixEngineError& e) {
      code = e.ErrorCode();
      field = e.Context().ErrorFieldName;
    }
    EXPECT_EQ(code, c.error);
    EXPECT_EQ(field, c.field);
    EXPECT_EQ(Rows("SELECT ID, QTY, NAME, FREE FROM C ORDER BY ID"), stored);
    EXPECT_FALSE(directory->TransactionActive());
  }
  EXPECT_EQ(Exec("UPDATE C SET FREE = NULL, QTY = QTY + 10 WHERE QTY < 90"), 3);
  EXPECT_EQ(Rows("SELECT ID, QTY, FREE FROM C ORDER BY ID"), (Strings{"1|60|", "2|13|", "3|90|3", "4|11|"}));
}

// A joined table that is the changed table itself is read before the first change: each row
// meets the rows as they were. A sub-query of the WHERE over the changed table likewise.
TEST_P(LargeChangeTest, SelfJoinsAndSubQueriesSeeTheRowsAsTheyWere) {
  // Each row takes its predecessor's old K + 1.
  EXPECT_EQ(Exec("UPDATE B SET K = P.K + 1 FROM B, B P WHERE P.ID = B.ID - 1"), n - 1);
  int64_t ks = 0;
  for (int id = 2; id <= n; ++id) ks += K(id - 1) + 1;
  EXPECT_EQ(Rows("SELECT COUNT(*), SUM(K) FROM B WHERE ID > 1"),
            (Strings{std::to_string(n - 1) + "|" + std::to_string(ks)}));
  // Every row whose predecessor was there goes: all but the first.
  const std::string at = std::to_string(half);
  EXPECT_EQ(Exec("DELETE FROM B INNER JOIN B P ON P.ID = B.ID - 1 WHERE B.ID <= " + at), half - 1);
  EXPECT_EQ(Exec("DELETE FROM B WHERE ID - 1 IN (SELECT ID FROM B) AND ID > " + at), n - half - 1);
  EXPECT_EQ(Rows("SELECT ID FROM B ORDER BY ID"), (Strings{"1", std::to_string(half + 1)}));
}

// A record names its BLOBs only, and a change rewrites or frees them: a joined copy of the
// changed table still reads the BLOB values the rows had before the first change.
TEST_F(ChangeExecutionTest, ASelfJoinedChangeReadsTheBlobsAsTheyWere) {
  const auto text = [](int id) { return std::string(size_t(500 + id * 7), char('a' + id % 26)); };
  const auto memo = [&](int id) {
    Rows("SELECT TXT FROM M WHERE ID = " + std::to_string(id));
    const auto& bytes = statement->SelectResult().Rows.at(0).at(0).Bytes;
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t(0)));
  };
  Exec("CREATE TABLE M (ID INTEGER, TXT MEMO, PRIMARY KEY (ID))");
  const int n = 40;
  for (int id = 1; id <= n; ++id) Exec("INSERT INTO M VALUES (" + std::to_string(id) + ", '" + text(id) + "')");
  // Each row takes its predecessor's text, rewritten just before.
  EXPECT_EQ(Exec("UPDATE M SET TXT = P.TXT FROM M, M P WHERE P.ID = M.ID - 1"), n - 1);
  std::vector<int> wrong;  // the rows whose text is not the one expected
  for (int id = 1; id <= n; ++id)
    if (memo(id) != text(std::max(id - 1, 1))) wrong.push_back(id);
  EXPECT_EQ(wrong, std::vector<int>());
  // Each row whose predecessor's text had the length it was given goes: all but the first,
  // though each predecessor went just before.
  Exec("DELETE FROM M");
  for (int id = 1; id <= n; ++id) Exec("INSERT INTO M VALUES (" + std::to_string(id) + ", '" + text(id) + "')");
  EXPECT_EQ(Exec("DELETE FROM M INNER JOIN M P ON P.ID = M.ID - 1 WHERE LENGTH(P.TXT) = 500 + 7 * P.ID"), n - 1);
  EXPECT_EQ(Rows("SELECT ID FROM M"), (Strings{"1"}));
}

TEST_F(ChangeExecutionTest, SaveResultCopiesTheRowsIntoATable) {
  TQueryStatement& s = Prepare("SELECT ID, NAME FROM T WHERE PRICE IS NOT NULL");
  std::string plan;
  s.Execute(0, nullptr, nullptr, false, plan);
  s.SaveResult("SAVED", "", false);
  EXPECT_EQ(Rows("SELECT ID, NAME FROM SAVED ORDER BY ID"), (Strings{"1|Elma", "3|Çilek"}));
}

TEST_F(ChangeExecutionTest, SelectIntoANamedTableNeedsTheRightToCreate) {
  std::vector<int32_t> asked;
  session->SetRightCheckCallback(&asked, [](void* owner, TDataDirectory*, int32_t right) {
    static_cast<std::vector<int32_t>*>(owner)->push_back(right);
  });
  engine.IsServerEngine = true;
  Rows("SELECT ID INTO COPY FROM T");
  EXPECT_NE(std::find(asked.begin(), asked.end(), kRightCreate), asked.end());
  asked.clear();
  Rows("SELECT ID FROM T");
  EXPECT_EQ(std::find(asked.begin(), asked.end(), kRightCreate), asked.end());
  engine.IsServerEngine = false;
}

}  // namespace
}  // namespace tavrix
