// SELECT run through the statement object on in-memory tables: display names, preparation
// errors, the one-row aggregate, outer joins with NULL rows, the result table's life in the
// private folder, the key limit of ORDER BY and GROUP BY, and the records a keyed join reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/cursor_optimize.h"
#include "engine/cursor/table_structure.h"
#include "engine/cursor/visible_record_walk.h"
#include "engine/lib/collation.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/os/os_files.h"
#include "engine/os/system_info.h"
#include "engine/sql/tests/sql_parse_helpers.h"
#include "test_support/child_process.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using TCell = std::optional<std::string>;  // a text, or a number for INTEGER fields

class SelectExecutionTest : public ::testing::Test, public SqlParseFixture {
 protected:
  SelectExecutionTest() {
    session->SetPrivateDir(folder.Path());
    MakeTable("T", {{"ID", FLD_INTEGER}, {"NAME", FLD_STRING}, {"PRICE", FLD_INTEGER}});
    Append("T", {{"1", "Elma", "10"}, {"2", "Armut", std::nullopt}, {"3", "Elma", "4"}, {"4", std::nullopt, "7"}});
    MakeTable("U", {{"TID", FLD_INTEGER}, {"QTY", FLD_INTEGER}});
    Append("U", {{"1", "5"}, {"1", "6"}, {"3", "1"}, {"9", "2"}});
    MakeTable("V", {{"Q", FLD_INTEGER}, {"NOTE", FLD_STRING}});
    Append("V", {{"5", "beş"}, {"1", "bir"}});
  }

  // `key`: the field of the primary index, 0 for none.
  void MakeTable(const std::string& name, const std::vector<std::pair<std::string, uint8_t>>& fields, int16_t key = 0,
                 uint32_t locale = 0) {
    TTableStructure s;
    s.LocaleID = locale;
    if (key != 0) s.Indexes[0].SetFieldNumber(0, key);
    for (size_t i = 0; i < fields.size(); ++i)
      s.Fields.push_back(TFieldDefinition::Make(int16_t(i + 1), fields[i].first, fields[i].second, 0,
                                                fields[i].second == FLD_STRING ? 20 : 0));
    TDataCursor cursor(*directory);
    cursor.SetTableName(name);
    cursor.Exclusive = true;
    cursor.CreateTable(s);
  }

  void Append(const std::string& name, const std::vector<std::vector<TCell>>& rows) {
    TDataCursor cursor(*directory);
    cursor.SetTableName(name);
    cursor.Open();
    std::vector<uint8_t> record(cursor.GetRecordSize());
    for (const auto& row : rows) {
      cursor.InitNewRecord(record);
      for (size_t i = 0; i < row.size(); ++i) {
        if (!row[i]) continue;
        uint8_t value[64] = {};
        if (cursor.GetFieldDef(int32_t(i + 1)).Type() == FLD_INTEGER)
          StoreLE32(value, uint32_t(std::atoi(row[i]->c_str())));
        else
          std::memcpy(value, row[i]->data(), row[i]->size());
        cursor.SetFieldData(int32_t(i + 1), record, false, false, value);
      }
      cursor.AppendRecord(record);
    }
  }

  // The rows of an executed SELECT: those the statement kept, else (a result past the table
  // caches' budget) its result table's records, each field as the statement's value.
  static std::vector<std::vector<TSelectValue>> RowsOf(TQueryStatement& s) {
    if (!s.SelectResult().Rows.empty() || s.ResultCursor() == nullptr) return s.SelectResult().Rows;
    TDataCursor& cursor = *s.ResultCursor();
    std::vector<std::vector<TSelectValue>> rows;
    ForEachVisibleRecord(cursor, [&](std::span<const uint8_t> record) {
      std::vector<TSelectValue>& row = rows.emplace_back(size_t(cursor.GetFieldCount()));
      for (int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
        TSelectValue& value = row[size_t(n - 1)];
        value.Bytes.clear();
        value.Bytes.resize(size_t(cursor.GetFieldDef(n).StorageSize()) + 1);
        cursor.GetFieldData(n, record, value.Null, value.Bytes.data());
      }
    });
    return rows;
  }

  // Runs the statement and gives its display names and its rows as "a|b|c" (NULL empty); the
  // hidden columns too when asked.
  std::vector<std::string> Run(const std::string& text, std::vector<std::string>* header = nullptr,
                               bool with_hidden = false) {
    TQueryStatement& s = Prepare(text);
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    const TSelectResult& result = s.SelectResult();
    if (header != nullptr) {
      header->clear();
      for (const auto& column : result.Columns)
        if (with_hidden || !column.Hidden) header->push_back(column.DisplayName);
    }
    std::vector<std::string> rows;
    for (const auto& row : RowsOf(s)) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) {
        if (result.Columns[i].Hidden && !with_hidden) continue;
        if (i > 0) line += "|";
        if (row[i].Null) continue;
        const uint8_t type = result.Columns[i].Type;
        if (type == FLD_STRING)
          line += reinterpret_cast<const char*>(row[i].Bytes.data());
        else if (type == FLD_LARGEINT)
          line += std::to_string(int64_t(LoadLE64(row[i].Bytes.data())));
        else if (type == FLD_FLOAT)
          line += std::to_string(LoadLEDouble(row[i].Bytes.data()));
        else
          line += std::to_string(int32_t(LoadLE32(row[i].Bytes.data())));
      }
      rows.push_back(line);
    }
    return rows;
  }

  std::string ErrorOf(const std::string& text) {
    try {
      Run(text);
    } catch (const ETavrixEngineError& e) {
      return e.Context().ErrorMessage;
    }
    return "no error";
  }

  size_t FilesInPrivateFolder() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
      if (entry.path().filename() != engine.LockFileName) ++count;
    return count;
  }

  testing::TempFolder folder;
};

TEST_F(SelectExecutionTest, DisplayNames) {
  const struct {
    const char* Statement;
    std::vector<std::string> Names;
  } cases[] = {
      {"SELECT *, NAME AS N FROM T", {"ID", "NAME", "PRICE", "N"}},
      {"SELECT NAME, NAME FROM T", {"NAME", "NAME_1"}},
      {"SELECT SUM(PRICE), SUM(PRICE) FROM T", {"Sum Of PRICE", "Sum Of PRICE_1"}},
      {"SELECT COUNT(*), COUNT(NAME), MIN(ID), MAX(ID), AVG(PRICE), STDDEV(PRICE) FROM T",
       {"Count Of *", "Count Of NAME", "Min Of ID", "Max Of ID", "Average Of PRICE", "StdDev Of PRICE"}},
      {"SELECT PRICE * 2, PRICE + 1, SUM(PRICE + 1) FROM T GROUP BY 1, 2",
       {"Expression", "Expression_1", "Sum Of Expr"}},
      {"SELECT ID AS RECORDID, ID AS recordhash FROM T", {"RECORDID_1", "recordhash_1"}},
      {"SELECT '' AS E, 'x' FROM T", {"E", "Expression"}},
      {"SELECT T.*, U.* FROM T, U WHERE T.ID = U.TID", {"ID", "NAME", "PRICE", "TID", "QTY"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    std::vector<std::string> header;
    Run(c.Statement, &header);
    EXPECT_EQ(header, c.Names);
  }
}

TEST_F(SelectExecutionTest, PreparationErrors) {
  const struct {
    const char* Statement;
    const char* Message;
  } cases[] = {
      {"SELECT NAME, COUNT(*) FROM T",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in SELECT SQL statement"},
      {"SELECT NAME FROM T HAVING COUNT(*) > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause in SELECT SQL statement"},
      {"SELECT ID FROM T ORDER BY 2", "Expected column number but instead found 2 in SELECT SQL statement"},
      {"SELECT ID FROM T ORDER BY 0", "Expected column name but instead found 0 in SELECT SQL statement"},
      {"SELECT ID FROM T GROUP BY PRICE", "Expected column name but instead found PRICE in SELECT SQL statement"},
      {"SELECT ID + SUM(PRICE) FROM T", "Invalid use of non-aggregated column in expression in SELECT SQL statement"},
      {"SELECT * AS X FROM T", "Invalid use of column correlation name X in SELECT SQL statement"},
      {"SELECT ID FROM T WHERE ID IN (SELECT TID, QTY FROM U)",
       "The number of columns in an IN sub-query cannot be more than 1 in SELECT SQL statement"},
      {"SELECT ID FROM T UNION SELECT TID, QTY FROM U",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match"},
      {"SELECT NAME, COUNT(*) FROM T GROUP BY NAME HAVING SUM(PRICE) > 1",
       "Expression in HAVING clause not found in source columns in SELECT SQL statement"},
      {"SELECT T.ID FROM T JOIN U ON U.TID = 1",
       "JOIN clause expression for table U is invalid in SELECT SQL statement"},
      {"SELECT T.ID FROM T JOIN U ON T.ID = U.TID AND V.Q = U.QTY JOIN V ON V.Q = U.QTY",
       "Table correlation name V in JOIN clause expression is invalid in SELECT SQL statement"},
      {"SELECT ID FROM T UNION SELECT NOTE FROM V",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
       "instead found NOTE in SELECT SQL statement"},
      {"SELECT SUM(COUNT(*)) FROM T", "Invalid nesting of aggregate functions in SELECT SQL statement"},
      {"SELECT NULL FROM T", "Invalid column expression in SELECT SQL statement"},
      {"SELECT NOPE FROM T", "Expected column name but instead found NOPE in SELECT SQL statement"},
      {"SELECT T.ID FROM T, U LEFT OUTER JOIN V ON U.QTY = V.Q WHERE T.PRICE = V.Q",
       "Table correlation name V is the target of multiple join conditions in the WHERE or JOIN clause in SELECT "
       "SQL statement"},
      {"SELECT T.ID FROM T JOIN U ON T.ID = U.TID LEFT JOIN V ON U.QTY = V.Q WHERE T.ID > 0 AND V.Q <= T.PRICE",
       "Table correlation name V is the target of multiple join conditions in the WHERE or JOIN clause in SELECT "
       "SQL statement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    EXPECT_EQ(ErrorOf(c.Statement), c.Message);
  }
}

TEST_F(SelectExecutionTest, AggregatesGroupsAndOuterJoins) {
  // One row even without rows; COUNT is never NULL.
  EXPECT_EQ(Run("SELECT COUNT(*), COUNT(PRICE), SUM(PRICE), MIN(NAME) FROM T WHERE ID > 10"),
            std::vector<std::string>{"0|0||"});
  EXPECT_EQ(Run("SELECT 1, COUNT(*) FROM T"), std::vector<std::string>{"1|4"});
  // TOP leaves a one-row aggregate its row.
  EXPECT_EQ(Run("SELECT SUM(PRICE) FROM T TOP 0"), std::vector<std::string>{"21"});
  EXPECT_EQ(Run("SELECT COUNT(*) FROM T TOP 0"), std::vector<std::string>{"4"});
  // The in-memory database by name, and the data file's extension, name the same table.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM \"Memory\\T.dat\" m, \"MEMORY/U\" u WHERE m.ID = u.TID"),
            std::vector<std::string>{"3"});
  // SUM of INTEGER is LARGEINT; AVG of integers truncates; NULLs are left out.
  EXPECT_EQ(Run("SELECT NAME, SUM(PRICE), AVG(PRICE), COUNT(PRICE) FROM T GROUP BY NAME ORDER BY NAME"),
            (std::vector<std::string>{"|7|7|1", "Armut|||0", "Elma|14|7|2"}));
  EXPECT_EQ(Run("SELECT NAME, COUNT(*) FROM T GROUP BY NAME HAVING COUNT(*) > 1"), std::vector<std::string>{"Elma|2"});
  // Without ORDER BY the rows come in the first table's primary-key order when its key is
  // selected, else in the order they were read.
  MakeTable("P", {{"NAME", FLD_STRING}, {"ID", FLD_INTEGER}}, 2);
  Append("P", {{"c", "3"}, {"a", "1"}, {"b", "2"}});
  EXPECT_EQ(Run("SELECT NAME, ID FROM P"), (std::vector<std::string>{"a|1", "b|2", "c|3"}));
  EXPECT_EQ(Run("SELECT P.NAME, U.QTY FROM P, U WHERE P.ID = U.TID"), (std::vector<std::string>{"c|1", "a|5", "a|6"}));
  // RUNSUM carries the total down the result's order.
  EXPECT_EQ(Run("SELECT ID, RUNSUM(PRICE) FROM T GROUP BY ID ORDER BY ID DESC"),
            (std::vector<std::string>{"4|7", "3|11", "2|11", "1|21"}));
  // Without ORDER BY a grouped result comes in the order of its GROUP BY columns.
  EXPECT_EQ(Run("SELECT PRICE, NAME, COUNT(*) FROM T GROUP BY NAME, PRICE"),
            (std::vector<std::string>{"7||1", "|Armut|1", "4|Elma|1", "10|Elma|1"}));
  EXPECT_EQ(Run("SELECT NAME, SUM(PRICE) * 2 FROM T GROUP BY NAME HAVING SUM(PRICE) > 7"),
            std::vector<std::string>{"Elma|28"});
  // A LEFT join keeps the driving row with NULLs, also for the tables joined further on.
  EXPECT_EQ(Run("SELECT T.ID, U.QTY, V.NOTE FROM T LEFT OUTER JOIN U ON T.ID = U.TID "
                "LEFT OUTER JOIN V ON U.QTY = V.Q ORDER BY 1, 2"),
            (std::vector<std::string>{"1|5|beş", "1|6|", "2||", "3|1|bir", "4||"}));
  // The ON condition on the joined table restricts only the joined rows.
  EXPECT_EQ(Run("SELECT T.ID, U.QTY FROM T LEFT JOIN U ON T.ID = U.TID AND U.QTY > 5 ORDER BY 1"),
            (std::vector<std::string>{"1|6", "2|", "3|", "4|"}));
  EXPECT_EQ(Run("SELECT T.ID, U.QTY FROM T INNER JOIN U ON T.ID = U.TID AND U.QTY > 5"),
            std::vector<std::string>{"1|6"});
  // A RIGHT join keeps every row of the table written after it.
  EXPECT_EQ(Run("SELECT T.ID, U.TID FROM T RIGHT OUTER JOIN U ON T.ID = U.TID ORDER BY 2, 1"),
            (std::vector<std::string>{"1|1", "1|1", "3|3", "|9"}));
  // DISTINCT, then ORDER BY and TOP.
  EXPECT_EQ(Run("SELECT DISTINCT NAME FROM T ORDER BY NAME DESC TOP 2"), (std::vector<std::string>{"Elma", "Armut"}));
  EXPECT_EQ(Run("SELECT TID FROM U INTERSECT SELECT ID FROM T"), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(Run("SELECT ID FROM T WHERE ID NOT IN (SELECT TID FROM U WHERE QTY > 2)"),
            (std::vector<std::string>{"2", "3", "4"}));
}

TEST_F(SelectExecutionTest, ResultTablesLeaveThePrivateFolderWhenClosed) {
  // With no cache budget every result goes to a table in the private folder.
  engine.MaxTableDataBufferSize = engine.MaxTableIndexBufferSize = engine.MaxTableBlobBufferSize = 0;
  {
    TQueryStatement& s = Prepare("SELECT NAME, PRICE FROM T ORDER BY PRICE");
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    ASSERT_NE(s.ResultCursor(), nullptr);
    EXPECT_GT(FilesInPrivateFolder(), 0u);
    std::vector<std::string> names;
    ForEachVisibleRecord(*s.ResultCursor(), [&](std::span<const uint8_t> record) {
      bool is_null = true;
      char value[32] = {};
      s.ResultCursor()->GetFieldData(1, record, is_null, reinterpret_cast<uint8_t*>(value));
      names.push_back(is_null ? "-" : value);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"Armut", "Elma", "-", "Elma"}));
    // A second execution replaces the table.
    s.Execute(0, nullptr, nullptr, false, plan);
    statement.reset();
  }
  EXPECT_EQ(FilesInPrivateFolder(), 0u);
  // Nor does an aborted one.
  {
    TQueryStatement& s = Prepare("SELECT NAME FROM T");
    s.SetOnQueryProgress(nullptr, [](void*, int32_t, bool& abort) { abort = true; });
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    statement.reset();
  }
  EXPECT_EQ(FilesInPrivateFolder(), 0u);
  // An execution that fails leaves nothing either: before the rows, or at a row half-way
  // through them, also after an earlier execution made its table.
  EXPECT_NE(ErrorOf("SELECT ID FROM T WHERE ID IN (SELECT TID FROM MISSING)"), "no error");
  statement.reset();
  EXPECT_EQ(FilesInPrivateFolder(), 0u);
  // A progress callback that fails half-way through the rows, and one that aborts there.
  const auto fails = [](void*, int32_t percent, bool&) {
    if (percent >= 50) throw std::runtime_error("stopped");
  };
  const auto aborts = [](void*, int32_t percent, bool& abort) { abort = percent >= 50; };
  for (const char* text : {"SELECT ID FROM T", "SELECT NAME, COUNT(*) FROM T GROUP BY NAME",
                           "SELECT DISTINCT T.NAME FROM T, U WHERE T.ID = U.TID ORDER BY NAME"})
    for (TQueryProgressRoutine* routine : {+fails, +aborts}) {
      SCOPED_TRACE(text);
      TQueryStatement& s = Prepare(text);
      std::string plan;
      s.Execute(0, nullptr, nullptr, false, plan);
      EXPECT_GT(FilesInPrivateFolder(), 0u);
      s.SetOnQueryProgress(nullptr, routine);
      try {
        s.Execute(0, nullptr, nullptr, false, plan);
        EXPECT_EQ(routine, +aborts);
      } catch (const std::runtime_error&) {
        EXPECT_EQ(routine, +fails);
      }
      statement.reset();
      EXPECT_EQ(FilesInPrivateFolder(), 0u);
    }
  // Nor do UPDATE, DELETE and INSERT ... SELECT, done or failed.
  for (const char* change : {"UPDATE T SET PRICE = PRICE + 1 WHERE ID IN (SELECT TID FROM U)",
                             "INSERT INTO V SELECT ID, NAME FROM T ORDER BY NAME", "DELETE FROM V WHERE Q > 1"})
    for (TQueryProgressRoutine* routine : {static_cast<TQueryProgressRoutine*>(nullptr), +fails, +aborts}) {
      SCOPED_TRACE(change);
      TQueryStatement& s = Prepare(change);
      s.SetOnQueryProgress(nullptr, routine);
      try {
        std::string plan;
        s.Execute(0, nullptr, nullptr, false, plan);
      } catch (const std::runtime_error&) {
        EXPECT_EQ(routine, +fails);
      }
      statement.reset();
      EXPECT_EQ(FilesInPrivateFolder(), 0u);
    }
}

// Lowercase Turkish words in their alphabet's order (Windows-1254): c ç g ı i o ö s ş u ü.
const std::vector<std::string> kTurkishWords = {
    "cam",   "\xE7" "ay",   "gece",  "\xFDlg\xFDn", "\xFDl\xFDk",  "i\xF0ne", "incir",
    "odun",  "\xF6\xF0le", "sabun", "\xFE" "eker", "u\xE7" "ak", "\xFC" "z\xFC" "m"};

// The canned result's rows as the statement's cursor reads them: each field's stored bytes,
// "-" for NULL.
std::vector<std::string> CannedRows(TDataCursor& cursor) {
  std::vector<std::string> rows;
  ForEachVisibleRecord(cursor, [&](std::span<const uint8_t> record) {
    std::string row;
    for (int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
      std::vector<uint8_t> value(size_t(cursor.GetFieldDef(n).StorageSize()) + 1, 0);
      bool is_null = true;
      cursor.GetFieldData(n, record, is_null, value.data());
      row += (n > 1 ? "|" : "") + (is_null ? std::string("-") : std::string(value.begin(), value.end()));
    }
    rows.push_back(row);
  });
  return rows;
}

// A result small against the table caches' budget is a table of the in-memory database: no
// file in the private folder, gone when the statement lets it go, also after a failure half-way.
// Its rows come in the order the same result has in a table of the private folder, texts in
// the Turkish order; a result past the budget goes to the private folder.
TEST_F(SelectExecutionTest, SmallResultsAreMadeInMemoryInTheOrderOfTheirFiles) {
  MakeTable("W", {{"ID", FLD_INTEGER}, {"S", FLD_STRING}}, 0, kTurkishLocaleId);
  std::vector<std::vector<TCell>> rows;
  for (int round = 0; round < 2; ++round)
    for (size_t k = 0; k < kTurkishWords.size(); ++k)
      rows.push_back({std::to_string(rows.size() + 1), kTurkishWords[(k * 5 + size_t(round)) % kTurkishWords.size()]});
  Append("W", rows);
  std::vector<std::string> own_tables;
  directory->GetTableNames(own_tables);
  const auto tables_in_memory = [&] {
    std::vector<std::string> names;
    directory->GetTableNames(names);
    return names.size() - own_tables.size();
  };
  enum { kInMemory, kInFiles };
  size_t kept = 0;  // the rows the statement held besides its table
  // The rows and where the result was while the statement held it.
  const auto canned = [&](const std::string& text, int& place) {
    TQueryStatement& s = Prepare(text);
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    kept = s.SelectResult().Rows.size();
    place = tables_in_memory() == 1 && FilesInPrivateFolder() == 0 ? kInMemory
            : tables_in_memory() == 0 && FilesInPrivateFolder() > 0 ? kInFiles
                                                                     : -1;
    std::vector<std::string> result = CannedRows(*s.ResultCursor());
    statement.reset();
    EXPECT_EQ(tables_in_memory(), 0u);
    EXPECT_EQ(FilesInPrivateFolder(), 0u);
    return result;
  };
  const int32_t budget[3] = {engine.MaxTableDataBufferSize, engine.MaxTableIndexBufferSize,
                             engine.MaxTableBlobBufferSize};
  const auto set_budget = [&](bool none) {
    engine.MaxTableDataBufferSize = none ? 0 : budget[0];
    engine.MaxTableIndexBufferSize = none ? 0 : budget[1];
    engine.MaxTableBlobBufferSize = none ? 0 : budget[2];
  };
  for (const char* text : {"SELECT DISTINCT S FROM W ORDER BY S", "SELECT DISTINCT S FROM W ORDER BY S DESC",
                           "SELECT DISTINCT S FROM W", "SELECT S, COUNT(*), MIN(ID) FROM W GROUP BY S",
                           "SELECT W.S, T.NAME FROM W, T WHERE W.ID = T.ID ORDER BY 1",
                           "SELECT NAME, PRICE FROM T ORDER BY PRICE"}) {
    SCOPED_TRACE(text);
    int place = -1;
    const std::vector<std::string> in_memory = canned(text, place);
    EXPECT_EQ(place, kInMemory);
    EXPECT_EQ(kept, in_memory.size());
    set_budget(true);
    EXPECT_EQ(canned(text, place), in_memory);
    EXPECT_EQ(place, kInFiles);
    EXPECT_EQ(kept, 0u);
    set_budget(false);
  }
  int place = -1;
  std::vector<std::string> words;
  for (const std::string& row : canned("SELECT DISTINCT S FROM W ORDER BY S", place)) words.push_back(row.c_str());
  EXPECT_EQ(words, kTurkishWords);
  // 2,704 rows of three texts are past the default budget, and their table alone holds them; a
  // server's results are files, the statement keeping the rows of a small one.
  EXPECT_EQ(canned("SELECT A.S, B.S, T.NAME FROM W A, W B, T", place).size(), 2704u);
  EXPECT_EQ(place, kInFiles);
  EXPECT_EQ(kept, 0u);
  engine.IsServerEngine = true;
  EXPECT_EQ(canned("SELECT DISTINCT S FROM W ORDER BY S", place).size(), kTurkishWords.size());
  EXPECT_EQ(place, kInFiles);
  EXPECT_EQ(kept, kTurkishWords.size());
  engine.IsServerEngine = false;
  // Each memo takes a whole BLOB block: 64 KiB for a one-letter memo here. Two rows are past
  // the default budget, one is not.
  std::string plan;
  for (const char* text : {"CREATE TABLE M (ID INTEGER, NOTE MEMO, BLOB BLOCK SIZE 65536)",
                           "INSERT INTO M VALUES (1, 'a')", "INSERT INTO M VALUES (2, 'b')"}) {
    Prepare(text).Execute(0, nullptr, nullptr, false, plan);
    own_tables.clear();
    directory->GetTableNames(own_tables);
  }
  EXPECT_EQ(canned("SELECT ID, NOTE FROM M ORDER BY ID", place).size(), 2u);
  EXPECT_EQ(place, kInFiles);
  EXPECT_EQ(canned("SELECT ID, NOTE FROM M WHERE ID = 2", place).size(), 1u);
  EXPECT_EQ(place, kInMemory);
  // A progress callback that fails half-way, after an execution made the table in memory.
  TQueryStatement& s = Prepare("SELECT W.S, T.NAME FROM W, T ORDER BY 2, 1");
  s.Execute(0, nullptr, nullptr, false, plan);
  EXPECT_EQ(tables_in_memory(), 1u);
  s.SetOnQueryProgress(nullptr, [](void*, int32_t percent, bool&) {
    if (percent >= 50) throw std::runtime_error("stopped");
  });
  EXPECT_THROW(s.Execute(0, nullptr, nullptr, false, plan), std::runtime_error);
  EXPECT_EQ(tables_in_memory(), 0u);
  statement.reset();
  EXPECT_EQ(tables_in_memory(), 0u);
  EXPECT_EQ(FilesInPrivateFolder(), 0u);
}

// Between two runs of a statement another process adds a value and deletes one: the next run
// answers with the table as that process left it, reading every record or through the index.
TEST_F(SelectExecutionTest, AStatementAfterAnotherProcessCommittedSeesTheChange) {
  testing::TempFolder tables;
  directory = session->OpenDirectory("", tables.Path(), false);
  MakeTable("W", {{"ID", FLD_INTEGER}, {"S", FLD_STRING}}, 0, kTurkishLocaleId);
  std::vector<std::vector<TCell>> rows;
  for (int i = 0; i < 400; ++i) rows.push_back({std::to_string(i), kTurkishWords[size_t(i * 7) % kTurkishWords.size()]});
  Append("W", rows);
  const auto in_other_process = [&](const std::string& text) {
    return testing::RunInChild([&] {
      TDataEngine own;
      own.Activate(TEngineActivation{});
      TDataSession* other = own.CreateSession();
      other->SetPrivateDir(folder.Path());
      TQueryStatement change(*other->OpenDirectory("", tables.Path(), false));
      change.Prepare(text);
      std::string plan;
      change.Execute(0, nullptr, nullptr, false, plan);
      return change.RowsAffected() > 0 ? 0 : 1;
    });
  };
  const auto distinct = [&] {
    TQueryStatement& s = Prepare("SELECT DISTINCT S FROM W ORDER BY S");
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    std::vector<std::string> words;
    for (const std::string& row : CannedRows(*s.ResultCursor())) words.push_back(row.c_str());
    statement.reset();
    return words;
  };
  std::vector<std::string> expected = kTurkishWords;
  EXPECT_EQ(distinct(), expected);
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "through the index" : "every record");
    if (indexed) {
      std::string plan;
      Prepare("CREATE INDEX ByS ON W (S)").Execute(0, nullptr, nullptr, false, plan);
      statement.reset();
    }
    // açık, then aaş: each before every word there.
    const std::string added = indexed ? "aa\xFE" : "a\xE7\xFDk";
    ASSERT_EQ(in_other_process("INSERT INTO W VALUES (1000, '" + added + "')"), 0);
    expected.insert(expected.begin(), added);
    EXPECT_EQ(distinct(), expected);
    ASSERT_EQ(in_other_process("DELETE FROM W WHERE S = '" + expected[3] + "'"), 0);
    expected.erase(expected.begin() + 3);
    EXPECT_EQ(distinct(), expected);
  }
}


// Two sessions on two threads, each with its results in the process's one in-memory database
// at the same time: every run answers with its own rows, and no result stays behind.
TEST_F(SelectExecutionTest, TwoSessionsOnTwoThreadsKeepTheirResultsApartInMemory) {
  std::vector<std::string> before;
  directory->GetTableNames(before);
  std::vector<std::string> expected[2];
  for (int t = 0; t < 2; ++t) {
    const std::string name = "W" + std::to_string(t);
    MakeTable(name, {{"ID", FLD_INTEGER}, {"S", FLD_STRING}}, 0, kTurkishLocaleId);
    std::vector<std::vector<TCell>> rows;
    for (size_t k = 0; k < kTurkishWords.size(); ++k)
      if (k % 2 == size_t(t)) rows.push_back({std::to_string(k), kTurkishWords[k]});
    Append(name, rows);
    Append(name, rows);
    for (const auto& row : rows) expected[t].push_back(*row[1]);
  }
  TDataSession* sessions[2] = {engine.CreateSession(), engine.CreateSession()};
  std::string failures[2];
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      try {
        TDataDirectory& memory = *sessions[t]->OpenDirectory("Memory", "", false);
        for (int run = 0; run < 300 && failures[t].empty(); ++run) {
          TQueryStatement s(memory);
          s.Prepare("SELECT DISTINCT S FROM W" + std::to_string(t) + " ORDER BY S");
          std::string plan;
          s.Execute(0, nullptr, nullptr, false, plan);
          std::vector<std::string> words;
          for (const std::string& row : CannedRows(*s.ResultCursor())) words.push_back(row.c_str());
          if (words != expected[t]) failures[t] = "run " + std::to_string(run) + ": other rows";
        }
      } catch (const std::exception& error) {
        failures[t] = error.what();
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
  for (TDataSession* other : sessions) engine.FreeSession(other);
  // The two tables made here stay; nothing else.
  std::vector<std::string> names;
  directory->GetTableNames(names);
  EXPECT_EQ(names.size(), before.size() + 2);
}

// Processes whose thread ids are alike (each the first of a pid namespace of its own, as in
// containers sharing the temp folder) make their results at once in a private folder they
// share: none takes the name of a table another one is creating.
TEST_F(SelectExecutionTest, ProcessesOfOneThreadIdMakeTheirResultsInOnePrivateFolder) {
  engine.MaxTableDataBufferSize = engine.MaxTableIndexBufferSize = engine.MaxTableBlobBufferSize = 0;
  const std::string text = "SELECT NAME, PRICE FROM T ORDER BY PRICE";
  const auto canned = [&] {
    TQueryStatement& s = Prepare(text);
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    std::vector<std::string> rows = CannedRows(*s.ResultCursor());
    statement.reset();
    return rows;
  };
  const std::vector<std::string> expected = canned();
  ASSERT_EQ(expected.size(), 4u);
  // Each racer exits with 1 after a run that failed or read other rows.
  constexpr int kRacers = 3;
  const auto results = testing::RunAsFirstProcesses(kRacers, [&](int) {
    int failed = 0;
    for (int run = 0; run < 300 && failed == 0; ++run) {
      try {
        if (canned() != expected) failed = 1;
      } catch (const std::exception& error) {
        std::fprintf(stderr, "run %d: %s\n", run, error.what());
        failed = 1;
      }
    }
    return failed;
  });
  if (!results) GTEST_SKIP() << "no pid namespaces here";
  EXPECT_EQ(*results, std::vector<int>(kRacers, 0));
  EXPECT_EQ(FilesInPrivateFolder(), 0u);
}

// A result whose creation fails after its data file is made (a folder has its index file's
// name) gives its name back once, with nothing of it left: another process claiming that name
// the moment it is free keeps its file.
TEST_F(SelectExecutionTest, AFailedResultCreationGivesItsNameBackOnce) {
  engine.MaxTableDataBufferSize = engine.MaxTableIndexBufferSize = engine.MaxTableBlobBufferSize = 0;
  const int64_t thread_id = static_cast<int32_t>(CurrentThreadId());
  const std::string stem = folder.File(std::to_string(std::llabs(thread_id)).substr(0, 5) + "0");
  const std::string data = stem + engine.TableDataTempExtension;
  ASSERT_TRUE(std::filesystem::create_directory(stem + engine.TableIndexTempExtension));
  const auto run = [&] {
    try {
      TQueryStatement& s = Prepare("SELECT NAME, PRICE FROM T ORDER BY PRICE");
      std::string plan;
      s.Execute(0, nullptr, nullptr, false, plan);
    } catch (const ETavrixEngineError&) {
    }
    statement.reset();
  };
  run();
  EXPECT_FALSE(std::filesystem::exists(data));
  // The claimer waits for a run to hold the name, then makes the data file exclusively the
  // moment it is gone, and exits.
  const pid_t claimer = fork();
  if (claimer == 0) {
    while (access(data.c_str(), F_OK) != 0) {
    }
    for (;;) {
      const int fd = open(data.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) _exit(close(fd) == 0 ? 0 : 1);
    }
  }
  ASSERT_GT(claimer, 0);
  int status = 0;
  pid_t waited = 0;
  for (int n = 0; n < 2000 && waited == 0; ++n) {
    run();
    waited = waitpid(claimer, &status, WNOHANG);
  }
  if (waited == 0) {
    kill(claimer, SIGKILL);
    waitpid(claimer, &status, 0);
  } else {
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::exists(data));
  }
  std::filesystem::remove(data);
  std::filesystem::remove(stem + engine.TableIndexTempExtension);
  EXPECT_EQ(FilesInPrivateFolder(), 0u);
}

// A result whose table is made but cannot be opened (its header is not to be deciphered)
// leaves none of its files in the private folder.
TEST_F(SelectExecutionTest, AResultThatFailsToOpenLeavesNoFiles) {
  struct TUnreadable {
    static void Init(void*, std::span<const uint8_t> key, std::vector<uint8_t>& context) {
      context.assign(key.begin(), key.end());
      context.resize(8);
    }
    static void Encrypt(void*, std::span<uint8_t> context, uint8_t block[8]) {
      for (size_t i = 0; i < 8; ++i) block[i] ^= context[i];
    }
    static void Decrypt(void*, std::span<uint8_t>, uint8_t[8]) { throw std::runtime_error("unreadable"); }
  };
  engine.SetCryptoInitCallback(nullptr, &TUnreadable::Init);
  engine.SetEncryptBlockCallback(nullptr, &TUnreadable::Encrypt);
  engine.SetDecryptBlockCallback(nullptr, &TUnreadable::Decrypt);
  std::string error = "no error";
  try {
    Run("SELECT NAME, PRICE FROM T ORDER BY PRICE ENCRYPTED WITH 'gizli'");
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "unreadable");
  statement.reset();
  EXPECT_EQ(FilesInPrivateFolder(), 0u);
}

// A session freed while a statement on a folder holds its result, the in-memory database
// opened before the folder (so freed first) or by the result only: no crash, and no table
// left in memory.
TEST_F(SelectExecutionTest, ASessionFreedWithAResultOpenLeavesNoTableInMemory) {
  const size_t files = engine.RegisteredFileCount(true);
  for (const bool memory_first : {true, false}) {
    SCOPED_TRACE(memory_first ? "in-memory database opened first" : "opened by the result");
    testing::TempFolder tables;
    TDataSession* other = engine.CreateSession();
    other->SetPrivateDir(folder.Path());
    if (memory_first) other->OpenDirectory("Memory", "", false);
    TDataDirectory& own = *other->OpenDirectory("", tables.Path(), false);
    std::string plan;
    for (const char* text : {"CREATE TABLE W (S VARCHAR(10))", "INSERT INTO W VALUES ('b')",
                             "INSERT INTO W VALUES ('a')", "INSERT INTO W VALUES ('b')"}) {
      TQueryStatement made(own);
      made.Prepare(text);
      made.Execute(0, nullptr, nullptr, false, plan);
    }
    // The folder's database frees the statement with itself.
    auto* held = new TQueryStatement(own);
    held->Prepare("SELECT DISTINCT S FROM W ORDER BY S");
    held->Execute(0, nullptr, nullptr, false, plan);
    std::vector<std::string> words;
    for (const std::string& row : CannedRows(*held->ResultCursor())) words.push_back(row.c_str());
    EXPECT_EQ(words, (std::vector<std::string>{"a", "b"}));
    EXPECT_GT(engine.RegisteredFileCount(true), files);
    engine.FreeSession(other);
    EXPECT_EQ(engine.RegisteredFileCount(true), files);
  }
}

TEST_F(SelectExecutionTest, LiveAndCannedResults) {
  const auto rows_of = [](TDataCursor& cursor) {
    std::vector<std::string> rows;
    ForEachVisibleRecord(cursor, [&](std::span<const uint8_t> record) {
      std::string line;
      for (int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
        bool is_null = true;
        uint8_t value[64] = {};
        cursor.GetFieldData(n, record, is_null, value);
        if (n > 1) line += "|";
        if (is_null) continue;
        if (cursor.GetFieldDef(n).Type() == FLD_STRING)
          line += reinterpret_cast<const char*>(value);
        else
          line += std::to_string(int32_t(LoadLE32(value)));
      }
      rows.push_back(line);
    });
    return rows;
  };
  const struct {
    const char* Statement;
    bool Live;
  } cases[] = {
      {"SELECT NAME, PRICE * 2 AS P2 FROM T WHERE PRICE > 5", true},
      {"SELECT NAME, PRICE * 2 AS P2 FROM T WHERE PRICE > 5 ORDER BY NAME", false},  // no index on NAME
      {"SELECT DISTINCT NAME, PRICE * 2 AS P2 FROM T WHERE PRICE > 5", false},
      {"SELECT T.NAME, PRICE * 2 AS P2 FROM T, U WHERE PRICE > 5 AND T.ID = U.TID AND U.QTY = 5", false},
      {"SELECT NAME, PRICE * 2 AS P2 FROM T WHERE PRICE > 5 AND ID IN (SELECT TID FROM U)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    TQueryStatement& s = Prepare(c.Statement);
    s.RequestLive = true;
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    EXPECT_EQ(s.ResultIsLive(), c.Live);
    TDataCursor& cursor = *s.ResultCursor();
    ASSERT_EQ(cursor.GetFieldCount(), 2);
    EXPECT_EQ(cursor.GetFieldDef(2).Name(), "P2");
    std::vector<std::string> rows = rows_of(cursor);
    std::sort(rows.begin(), rows.end());
    if (c.Statement == cases[3].Statement || c.Statement == cases[4].Statement)
      EXPECT_EQ(rows, std::vector<std::string>{"Elma|20"});
    else
      EXPECT_EQ(rows, (std::vector<std::string>{"Elma|20", "|14"}));
  }
  // Without the request the same statement is canned.
  TQueryStatement& s = Prepare(cases[0].Statement);
  std::string plan;
  s.Execute(0, nullptr, nullptr, false, plan);
  EXPECT_FALSE(s.ResultIsLive());
  // An ORDER BY that the primary index serves stays live, in that index's order; INTO is canned.
  MakeTable("L", {{"NAME", FLD_STRING}, {"ID", FLD_INTEGER}}, 2);
  Append("L", {{"c", "3"}, {"a", "1"}, {"b", "2"}});
  for (const char* text : {"SELECT ID, NAME FROM L ORDER BY ID", "SELECT ID, NAME INTO L2 FROM L ORDER BY ID"}) {
    SCOPED_TRACE(text);
    TQueryStatement& live = Prepare(text);
    live.RequestLive = true;
    live.Execute(0, nullptr, nullptr, false, plan);
    EXPECT_EQ(live.ResultIsLive(), std::string(text).find("INTO") == std::string::npos);
    EXPECT_EQ(rows_of(*live.ResultCursor()), (std::vector<std::string>{"1|a", "2|b", "3|c"}));
  }
  // An index of descending fields serves the same ORDER BY ... DESC: live, NULLs last, as canned.
  Prepare("CREATE INDEX ByPriceDown ON T (PRICE DESC, ID DESC)").Execute(0, nullptr, nullptr, false, plan);
  for (const bool asked : {true, false}) {
    TQueryStatement& ordered = Prepare("SELECT ID, PRICE FROM T ORDER BY PRICE DESC, ID DESC");
    ordered.RequestLive = asked;
    ordered.Execute(0, nullptr, nullptr, false, plan);
    EXPECT_EQ(ordered.ResultIsLive(), asked);
    EXPECT_EQ(rows_of(*ordered.ResultCursor()), (std::vector<std::string>{"1|10", "4|7", "3|4", "2|"}));
  }
}

TEST_F(SelectExecutionTest, IntoIdentityAndMaxRowCount) {
  // INTO makes the named table, which stays; an existing table is not overwritten.
  EXPECT_EQ(Run("SELECT NAME, SUM(PRICE) AS TOTAL INTO SUMS FROM T GROUP BY NAME").size(), 3u);
  statement.reset();
  EXPECT_EQ(Run("SELECT TOTAL FROM SUMS WHERE NAME = 'Elma'"), std::vector<std::string>{"14"});
  EXPECT_NE(ErrorOf("SELECT ID INTO SUMS FROM T"), "no error");
  EXPECT_EQ(Run("SELECT TOTAL FROM SUMS WHERE NAME = 'Elma'"), std::vector<std::string>{"14"});
  session->SetLastAutoIncValue(41);
  std::vector<std::string> header;
  EXPECT_EQ(Run("SELECT @@IDENTITY", &header), std::vector<std::string>{"41"});
  EXPECT_EQ(header, std::vector<std::string>{"Identity"});
  // MaxRowCount bounds the source rows taken.
  TQueryStatement& s = Prepare("SELECT COUNT(*) FROM T");
  s.SetMaxRowCount(3);
  std::string plan;
  s.Execute(0, nullptr, nullptr, false, plan);
  ASSERT_EQ(s.SelectResult().Rows.size(), 1u);
  EXPECT_EQ(LoadLE32(s.SelectResult().Rows[0][0].Bytes.data()), 3u);
  // With TOP and an ORDER BY an index serves, the rows are taken in that index's order.
  Prepare("CREATE INDEX ByPrice ON T (PRICE DESC)").Execute(0, nullptr, nullptr, false, plan);
  TQueryStatement& top = Prepare("SELECT ID, PRICE FROM T ORDER BY PRICE DESC TOP 2");
  top.SetMaxRowCount(2);
  top.Execute(0, nullptr, nullptr, false, plan);
  std::vector<uint32_t> ids;
  for (const auto& row : top.SelectResult().Rows) ids.push_back(LoadLE32(row[0].Bytes.data()));
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 4}));
}

TEST_F(SelectExecutionTest, ParametersTakeNewValuesAtEachExecution) {
  for (const char* text :
       {"SELECT ID FROM T WHERE PRICE > ?", "SELECT ID FROM T WHERE ID IN (SELECT TID FROM U WHERE QTY > ?)"}) {
    SCOPED_TRACE(text);
    TQueryStatement& s = Prepare(text);
    const bool sub_query = std::string(text).find("IN") != std::string::npos;
    std::vector<std::vector<std::string>> answers;
    for (const int32_t value : {5, 0, 8}) {
      TExpToken& param = *s.Params().at(0);
      param.Type = FLD_INTEGER;
      param.SetInt32Value(value);
      param.NullFlag = 0;
      std::string plan;
      s.Execute(0, nullptr, nullptr, false, plan);
      std::vector<std::string> ids;
      for (const auto& row : s.SelectResult().Rows) ids.push_back(std::to_string(LoadLE32(row[0].Bytes.data())));
      answers.push_back(ids);
    }
    if (sub_query)
      EXPECT_EQ(answers, (std::vector<std::vector<std::string>>{{"1"}, {"1", "3"}, {}}));
    else
      EXPECT_EQ(answers, (std::vector<std::vector<std::string>>{{"1", "4"}, {"1", "3", "4"}, {"1"}}));
  }
}

TEST_F(SelectExecutionTest, ResultLayoutsWithHiddenColumns) {
  const struct {
    const char* Statement;
    std::vector<std::string> Fields;  // hidden ones marked with a leading '-'
  } cases[] = {
      {"SELECT AVG(ID), STDDEV(PRICE) FROM T",
       {"Average Of ID", "StdDev Of PRICE", "-Sys__Avg__Count3", "-Sys__StdDev__Count4", "-Sys__StdDev__Sum5"}},
      {"SELECT NAME, SUM(PRICE) / COUNT(*), SUM(PRICE) FROM T GROUP BY NAME",
       {"NAME", "Expression", "Sum Of PRICE", "-Sum Of PRICE_1", "-Count Of *"}},
      {"SELECT AVG(PRICE) * 2 FROM T", {"Expression", "-Average Of PRICE", "-Sys__Avg__Count3"}},
      {"SELECT NAME FROM T", {"NAME"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    TQueryStatement& s = Prepare(c.Statement);
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    std::vector<std::string> fields;
    for (const TFieldDefinition& field : s.ResultCursor()->FieldDefinitions())
      fields.push_back((field.HiddenMark() ? "-" : "") + field.Name());
    EXPECT_EQ(fields, c.Fields);
  }
  // The hidden values: AVG(PRICE) over 10, 4, 7 with its count; the sum behind STDDEV.
  EXPECT_EQ(Run("SELECT AVG(PRICE) * 2 FROM T", nullptr, true), std::vector<std::string>{"14|7|3"});
  const auto row = Run("SELECT STDDEV(PRICE) FROM T", nullptr, true);
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0].substr(row[0].find('|')), "|3|21.000000");
}

TEST_F(SelectExecutionTest, ProgressAndAbort) {
  struct TProgress {
    std::vector<int32_t> Percents;
    int32_t AbortAt = 1000;
  } progress;
  const auto on_progress = [](void* owner, int32_t percent, bool& abort) {
    auto* p = static_cast<TProgress*>(owner);
    p->Percents.push_back(percent);
    abort = percent >= p->AbortAt;
  };
  TQueryStatement& s = Prepare("SELECT ID FROM T");
  s.SetOnQueryProgress(&progress, on_progress);
  std::string plan;
  s.Execute(0, nullptr, nullptr, false, plan);
  ASSERT_FALSE(progress.Percents.empty());
  EXPECT_EQ(progress.Percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.Percents.begin(), progress.Percents.end()));
  EXPECT_EQ(s.SelectResult().Rows.size(), 4u);
  // Aborted when the second driver row reports 50%, before that row is taken: the rows taken
  // so far stay; an aggregate gives no row.
  progress = {{}, 50};
  s.Execute(0, nullptr, nullptr, false, plan);
  EXPECT_EQ(s.SelectResult().Rows.size(), 1u);
  TQueryStatement& counting = Prepare("SELECT NAME, COUNT(*) FROM T GROUP BY NAME");
  counting.SetOnQueryProgress(&progress, on_progress);
  progress = {{}, 50};
  counting.Execute(0, nullptr, nullptr, false, plan);
  EXPECT_TRUE(counting.SelectResult().Rows.empty());
}

TEST_F(SelectExecutionTest, OrderAndGroupKeysStayWithinOneIndex) {
  std::string items = "ID";
  for (int i = 1; i < 127; ++i) items += ", ID";
  // 127 keys and RecordID fill one index.
  EXPECT_NO_THROW(Run("SELECT ID FROM T ORDER BY " + items));
  EXPECT_EQ(ErrorOf("SELECT ID FROM T ORDER BY " + items + ", ID"),
            "Maximum number of ORDER BY columns (127) exceeded in SELECT SQL statement");
  EXPECT_EQ(ErrorOf("SELECT ID FROM T GROUP BY " + items + ", ID"),
            "Maximum number of GROUP BY columns (127) exceeded in SELECT SQL statement");
}

// A first table keyed on as many fields as an index holds: without ORDER BY the result's
// primary index keeps to that many with RecordID, and the rows stay in key order.
TEST_F(SelectExecutionTest, WidestPrimaryKeyOrdersTheResult) {
  TTableStructure s;
  for (int16_t i = 1; i <= kMaxKeyFieldCount; ++i) {
    s.Fields.push_back(TFieldDefinition::Make(i, "K" + std::to_string(i), FLD_INTEGER, 0, 0));
    s.Indexes[0].SetFieldNumber(i - 1, i);
  }
  s.Indexes[0].SetFieldDescending(kMaxKeyFieldCount - 1, true);
  s.Indexes[0].SetKeyFieldCount(uint8_t(kMaxKeyFieldCount));
  s.Indexes[0].SetUnique(true);
  TDataCursor cursor(*directory);
  cursor.SetTableName("W");
  cursor.Exclusive = true;
  cursor.CreateTable(s);
  std::vector<std::vector<TCell>> rows;
  for (const char* last : {"1", "3", "2"}) {
    rows.emplace_back(size_t(kMaxKeyFieldCount), TCell("0"));
    rows.back().back() = last;
  }
  Append("W", rows);
  std::string plan;
  TQueryStatement& select = Prepare("SELECT * FROM W");
  select.Execute(0, nullptr, nullptr, false, plan);
  TDataCursor& result = *select.ResultCursor();
  const TIndexDescriptor& key = result.GetIndexDefinition(0);
  ASSERT_LE(key.KeyFieldCount(), kMaxKeyFieldCount);
  EXPECT_EQ(key.FieldNumber(key.KeyFieldCount() - 1), -1);
  result.SelectIndex(0);
  std::vector<uint32_t> last;
  ForEachVisibleRecord(result, [&](std::span<const uint8_t> record) {
    bool is_null = true;
    uint8_t value[4] = {};
    result.GetFieldData(kMaxKeyFieldCount, record, is_null, value);
    last.push_back(LoadLE32(value));
  });
  EXPECT_EQ(last, (std::vector<uint32_t>{3, 2, 1}));
}

TEST_F(SelectExecutionTest, KeyedJoinReadsEachRowOnce) {
#ifdef TAVRIX_SLOW_BUILD
  const int big = 20000;
#else
  const int big = 100000;
#endif
  const int small = big / 10;
  MakeTable("BIG", {{"ID", FLD_INTEGER}, {"K", FLD_INTEGER}});
  MakeTable("SMALL", {{"K", FLD_INTEGER}, {"W", FLD_INTEGER}});
  std::vector<std::vector<TCell>> rows;
  for (int i = 0; i < big; ++i) rows.push_back({std::to_string(i), std::to_string(i % small)});
  Append("BIG", rows);
  rows.clear();
  for (int i = 0; i < small; ++i) rows.push_back({std::to_string(i), std::to_string(i * 2)});
  Append("SMALL", rows);
  const auto counted = Run("SELECT COUNT(*), SUM(SMALL.W) FROM BIG INNER JOIN SMALL ON BIG.K = SMALL.K");
  const int64_t per_key = big / small;
  EXPECT_EQ(counted, std::vector<std::string>{std::to_string(big) + "|" +
                                              std::to_string(per_key * int64_t(small) * (small - 1))});
  EXPECT_EQ(statement->Counters().RecordsRead, uint64_t(big + small));
  // Conditions on one table are filters of its cursor: only the records that meet them are
  // read. On the table a LEFT join adds, WHERE must see the NULL rows, so it reads them all.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM BIG INNER JOIN SMALL ON BIG.K = SMALL.K AND SMALL.W < 100 WHERE BIG.ID < 1000"),
            std::vector<std::string>{"50"});
  EXPECT_EQ(statement->Counters().RecordsRead, uint64_t(1000 + 50));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM BIG LEFT JOIN SMALL ON BIG.K = SMALL.K WHERE BIG.ID < 10 AND SMALL.K IS NULL"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(statement->Counters().RecordsRead, uint64_t(10 + small));
  // An IN sub-query that does not depend on the outer row is looked up by its values' hash;
  // one that does is compared value by value.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM BIG WHERE K IN (SELECT K FROM SMALL WHERE W < 100)"),
            std::vector<std::string>{std::to_string(50 * per_key)});
  EXPECT_EQ(statement->Counters().SubQueryValuesCompared, 0u);
  EXPECT_EQ(Run("SELECT COUNT(*) FROM BIG WHERE ID < 100 AND K NOT IN (SELECT K FROM SMALL WHERE W < 100)"),
            std::vector<std::string>{"50"});
  EXPECT_EQ(Run("SELECT COUNT(*) FROM BIG WHERE ID < 20 AND K IN (SELECT K FROM SMALL WHERE SMALL.W = BIG.K * 2)"),
            std::vector<std::string>{"20"});
  EXPECT_GT(statement->Counters().SubQueryValuesCompared, 0u);
  // COUNT(*) over one filtered table counts the records without reading them.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM BIG WHERE K < 3 OR ID = 5"),
            std::vector<std::string>{std::to_string(3 * per_key + 1)});
  EXPECT_EQ(statement->Counters().RecordsRead, 0u);
}

// A set operand's rows take the first query's column types (SUM of an INTEGER column is a
// LARGEINT), and its own hidden columns (the count behind an AVG) stay out of the result.
TEST_F(SelectExecutionTest, SetOperandsTakeTheFirstQuerysColumnTypes) {
  using Rows = std::vector<std::string>;
  EXPECT_EQ(Run("SELECT ID FROM T UNION SELECT SUM(QTY) FROM U WHERE TID = 9"), (Rows{"1", "2", "3", "4"}));
  EXPECT_EQ(Run("SELECT ID FROM T INTERSECT SELECT SUM(QTY) FROM U WHERE TID = 9"), (Rows{"2"}));
  EXPECT_EQ(Run("SELECT ID FROM T EXCEPT SELECT SUM(QTY) FROM U WHERE TID = 3"), (Rows{"2", "3", "4"}));
  EXPECT_EQ(Run("SELECT ID FROM T UNION ALL SELECT AVG(PRICE) FROM T"), (Rows{"1", "2", "3", "4", "7"}));
  EXPECT_EQ(Run("SELECT SUM(QTY) FROM U WHERE TID = 9 UNION SELECT ID FROM T"), (Rows{"2", "1", "3", "4"}));
}

// Without ORDER BY a set operation's rows come in the order of the result's primary index:
// the first table's primary key as far as it is selected, then the order they were added in.
TEST_F(SelectExecutionTest, SetOperationRowsInPrimaryKeyOrder) {
  using Rows = std::vector<std::string>;
  MakeTable("KEYED", {{"ID", FLD_INTEGER}, {"NAME", FLD_STRING}}, 1);
  Append("KEYED", {{"3", "üç"}, {"1", "bir"}, {"4", "dört"}, {"2", "iki"}});
  EXPECT_EQ(Run("SELECT ID, NAME FROM KEYED WHERE ID > 2 UNION SELECT ID, NAME FROM KEYED WHERE ID < 2"),
            (Rows{"1|bir", "3|üç", "4|dört"}));
  EXPECT_EQ(Run("SELECT ID FROM KEYED WHERE ID >= 3 UNION ALL SELECT TID FROM U"),
            (Rows{"1", "1", "3", "3", "4", "9"}));
  EXPECT_EQ(Run("SELECT NAME FROM KEYED WHERE ID > 2 UNION ALL SELECT NAME FROM KEYED WHERE ID < 2"),
            (Rows{"üç", "dört", "bir"}));
}

// A join written in WHERE (FROM A, B WHERE A.X = B.Y) finds the joined rows by their key too,
// instead of testing every pair of rows.
TEST_F(SelectExecutionTest, JoinInWhereProbesTheJoinedTableByKey) {
  MakeTable("A", {{"ID", FLD_INTEGER}, {"K", FLD_INTEGER}});
  MakeTable("B", {{"K", FLD_INTEGER}, {"W", FLD_INTEGER}});
  std::vector<std::vector<TCell>> rows;
  for (int i = 0; i < 2000; ++i) rows.push_back({std::to_string(i), std::to_string(i % 200)});
  Append("A", rows);
  rows.clear();
  for (int i = 0; i < 200; ++i) rows.push_back({std::to_string(i), std::to_string(i * 2)});
  rows.push_back({std::nullopt, "1"});
  Append("B", rows);
  const std::vector<std::string> expected{"2000|" + std::to_string(10 * 199 * 200)};
  EXPECT_EQ(Run("SELECT COUNT(*), SUM(B.W) FROM A, B WHERE A.K = B.K"), expected);
  EXPECT_EQ(statement->Counters().JoinedRowsTested, 2000u);
  EXPECT_EQ(Run("SELECT COUNT(*), SUM(B.W) FROM A, B WHERE B.K = A.K AND A.ID >= 0"), expected);
  EXPECT_EQ(statement->Counters().JoinedRowsTested, 2000u);
  EXPECT_EQ(Run("SELECT COUNT(*), SUM(B.W) FROM A INNER JOIN B ON A.ID >= 0 WHERE A.K = B.K"), expected);
  EXPECT_EQ(statement->Counters().JoinedRowsTested, 2000u);
  // The key only narrows the rows tested: the rest of WHERE still decides, and a LEFT join's
  // table keeps its NULL rows.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM A, B WHERE A.K = B.K AND B.W < 20"), std::vector<std::string>{"100"});
  EXPECT_EQ(Run("SELECT COUNT(*) FROM A, B WHERE A.K = B.K OR B.K IS NULL"), std::vector<std::string>{"4000"});
  EXPECT_EQ(Run("SELECT COUNT(*), COUNT(B.K) FROM A LEFT JOIN B ON A.K = B.K + 1000 WHERE A.K = B.K OR B.K IS NULL"),
            std::vector<std::string>{"2000|0"});
}


// RecordID and RecordHash read the record's own identity and hash, in the select list, in
// WHERE (as a filter of the table and row by row over a join) and in a live result.
TEST_F(SelectExecutionTest, RecordIdAndHashReadTheRecords) {
  EXPECT_EQ(Run("SELECT RecordID, ID FROM T WHERE RecordID = 2"), std::vector<std::string>{"2|2"});
  EXPECT_EQ(Run("SELECT ID FROM T WHERE RecordID > 2 ORDER BY ID"), (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(Run("SELECT T.RecordID, U.QTY FROM T, U WHERE T.ID = U.TID AND T.RecordID + U.RecordID > 2 ORDER BY 2"),
            (std::vector<std::string>{"3|1", "1|6"}));
  const std::vector<std::string> hashes = Run("SELECT RecordHash FROM T");
  ASSERT_EQ(hashes.size(), 4u);
  EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()).size(), 4u);
  EXPECT_EQ(std::count(hashes.begin(), hashes.end(), "0"), 0);

  TQueryStatement& s = Prepare("SELECT RecordID, NAME FROM T WHERE RecordID = 3");
  s.RequestLive = true;
  std::string plan;
  s.Execute(0, nullptr, nullptr, false, plan);
  ASSERT_TRUE(s.ResultIsLive());
  TDataCursor& cursor = *s.ResultCursor();
  std::vector<std::string> rows;
  ForEachVisibleRecord(cursor, [&](std::span<const uint8_t> record) {
    bool is_null = true;
    uint8_t id[8] = {};
    uint8_t name[32] = {};
    cursor.GetFieldData(1, record, is_null, id);
    cursor.GetFieldData(2, record, is_null, name);
    rows.push_back(std::to_string(LoadLE32(id)) + "|" + reinterpret_cast<const char*>(name));
  });
  EXPECT_EQ(rows, std::vector<std::string>{"3|Elma"});
}


// A WHERE comparison with the table a LEFT OUTER JOIN hangs from, or one inside OR, is tested
// on the joined rows; only one that would join the outer join's target a second time is refused.
TEST_F(SelectExecutionTest, OuterJoinTargetsTakeOneJoin) {
  EXPECT_EQ(Run("SELECT T.ID, V.NOTE FROM T, U LEFT OUTER JOIN V ON U.QTY = V.Q WHERE T.ID = U.TID AND U.QTY = V.Q "
                "ORDER BY 1, 2"),
            (std::vector<std::string>{"1|beş", "3|bir"}));
  EXPECT_EQ(Run("SELECT T.ID, U.QTY, V.NOTE FROM T, U LEFT OUTER JOIN V ON U.QTY = V.Q WHERE T.ID = U.TID AND "
                "(T.ID > V.Q OR 1 = 0)"),
            (std::vector<std::string>{"3|1|bir"}));
}


// MIN and MAX of a column an index leads with read from the index's ends, past NULLs, and
// give what reading every row gives.
TEST_F(SelectExecutionTest, MinAndMaxReadTheIndexEnds) {
  MakeTable("S", {{"V", FLD_INTEGER}, {"W", FLD_STRING}}, 1);
  std::vector<std::vector<TCell>> rows{{std::nullopt, "n"}};
  for (int i = 1000; i > 0; --i) rows.push_back({std::to_string(i * 3 - 1500), i % 2 == 0 ? "a" : "b"});
  Append("S", rows);
  const struct {
    const char* Statement;
    const char* Row;
    bool ThroughIndex;
  } cases[] = {
      {"SELECT MIN(V) FROM S", "-1497", true},
      {"SELECT MAX(V) FROM S", "1500", true},
      {"SELECT MAX(V) FROM S WHERE W = 'b'", "1497", true},
      {"SELECT MIN(V) FROM S WHERE W = 'n'", "", true},
      {"SELECT MIN(V) FROM S WHERE V > 1500", "", true},
      {"SELECT MIN(V) + 1 FROM S", "-1496", false},
      {"SELECT MIN(V), MAX(V) FROM S", "-1497|1500", false},
      {"SELECT MIN(W) FROM S", "a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    EXPECT_EQ(Run(c.Statement), std::vector<std::string>{c.Row});
    if (c.ThroughIndex)
      EXPECT_LE(statement->Counters().RecordsRead, 4u);
    else
      EXPECT_GT(statement->Counters().RecordsRead, 500u);
  }
}


// A canned result's bare columns tell the table and column they come from; computed ones none.
TEST_F(SelectExecutionTest, CannedFieldsCarryTheirOrigin) {
  TQueryStatement& s = Prepare("SELECT NAME, PRICE * 2 AS P2, U.QTY FROM T, U WHERE T.ID = U.TID");
  std::string plan;
  s.Execute(0, nullptr, nullptr, false, plan);
  ASSERT_FALSE(s.ResultIsLive());
  TDataCursor& cursor = *s.ResultCursor();
  EXPECT_EQ(cursor.GetFieldDef(1).Origin(), "T.NAME");
  EXPECT_EQ(cursor.GetFieldDef(2).Origin(), "");
  EXPECT_EQ(cursor.GetFieldDef(3).Origin(), "U.QTY");
  EXPECT_EQ(cursor.GetFieldDef(3).OriginDatabase(), directory->GetNameOrPath());
  EXPECT_EQ(cursor.GetFieldDef(2).OriginDatabase(), "");
  // An aggregate of a bare column is no computed column: it names its argument's column.
  TQueryStatement& grouped = Prepare("SELECT NAME, SUM(PRICE), COUNT(*), MAX(PRICE + 1) FROM T GROUP BY NAME");
  grouped.Execute(0, nullptr, nullptr, false, plan);
  EXPECT_EQ(grouped.ResultCursor()->GetFieldDef(2).Origin(), "T.PRICE");
  EXPECT_EQ(grouped.ResultCursor()->GetFieldDef(3).Origin(), "");
  EXPECT_EQ(grouped.ResultCursor()->GetFieldDef(4).Origin(), "");
}


// With ORDER BY the result's primary index keys the ORDER BY columns, then RecordID; read
// through it the rows stand in the ORDER BY's order, equal keys in the order they were added.
TEST_F(SelectExecutionTest, ResultPrimaryIndexFollowsOrderBy) {
  const struct {
    const char* Statement;
    std::vector<std::string> Rows;
    bool Descending;
  } cases[] = {
      {"SELECT NAME, ID FROM T ORDER BY NAME DESC, ID DESC", {"Elma|3", "Elma|1", "Armut|2", "|4"}, true},
      {"SELECT NAME, ID FROM T ORDER BY NAME, ID DESC", {"|4", "Armut|2", "Elma|3", "Elma|1"}, false},
      {"SELECT LOWER(NAME) AS L, ID FROM T ORDER BY L NOCASE", {"|4", "armut|2", "elma|1", "elma|3"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    TQueryStatement& s = Prepare(c.Statement);
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    TDataCursor& cursor = *s.ResultCursor();
    const TIndexDescriptor& index = cursor.GetIndexDefinition(0);
    const int32_t keys = index.KeyFieldCount();
    ASSERT_GE(keys, 2);
    EXPECT_EQ(index.FieldNumber(0), 1);
    EXPECT_EQ(index.FieldNumber(keys - 1), kRecordIDFieldNumber);
    EXPECT_TRUE(index.Unique());
    EXPECT_EQ(index.Descending(), c.Descending);
    EXPECT_EQ(index.CaseInsensitive(), std::string(c.Statement).find("NOCASE") != std::string::npos);
    cursor.SelectIndex(0);
    std::vector<std::string> rows;
    ForEachVisibleRecord(cursor, [&](std::span<const uint8_t> record) {
      bool is_null = true;
      char name[32] = {};
      uint8_t id[8] = {};
      cursor.GetFieldData(1, record, is_null, reinterpret_cast<uint8_t*>(name));
      cursor.GetFieldData(2, record, is_null, id);
      rows.push_back(std::string(name) + "|" + std::to_string(LoadLE32(id)));
    });
    EXPECT_EQ(rows, c.Rows);
  }
}


// DISTINCT over the leading columns of an index reads one record per key of that index and
// gives the rows, in the same order, that reading every record gives: NULLs, a WHERE the
// cursor filters, deleted records and the columns in another order than the index's.
TEST_F(SelectExecutionTest, DistinctReadsOneRecordPerIndexKey) {
  MakeTable("S", {{"V", FLD_INTEGER}, {"G", FLD_INTEGER}, {"W", FLD_STRING}});
  std::vector<std::vector<TCell>> rows;
  for (int i = 0; i < 600; ++i)
    rows.push_back({std::to_string(i), i % 11 == 0 ? TCell() : TCell(std::to_string((i * 7) % 5)),
                    i % 13 == 0 ? TCell() : TCell(i % 3 == 0 ? "b" : (i % 3 == 1 ? "a" : "B"))});
  Append("S", rows);
  const auto exec = [&](const std::string& text) {
    std::string plan;
    Prepare(text).Execute(0, nullptr, nullptr, false, plan);
  };
  // The first record of some keys goes, so a later one stands for its value.
  exec("DELETE FROM S WHERE V < 3 OR V = 5");
  const std::vector<std::string> statements = {
      "SELECT DISTINCT G FROM S",
      "SELECT DISTINCT W FROM S",
      "SELECT DISTINCT G FROM S WHERE V > 400",
      "SELECT DISTINCT W, G FROM S",
      "SELECT DISTINCT G, W, G FROM S WHERE W <> 'a'",
      "SELECT DISTINCT W FROM S WHERE V < 0",
      "SELECT DISTINCT G FROM S ORDER BY G DESC",
  };
  std::vector<std::vector<std::string>> read_whole;
  for (const auto& text : statements) read_whole.push_back(Run(text));
  exec("CREATE INDEX ByG ON S (G)");
  exec("CREATE INDEX ByGW ON S (G, W)");
  exec("CREATE INDEX ByW ON S (W)");
  for (size_t i = 0; i < statements.size(); ++i) {
    SCOPED_TRACE(statements[i]);
    EXPECT_EQ(Run(statements[i]), read_whole[i]);
    EXPECT_LE(statement->Counters().RecordsRead, 30u);
  }
  EXPECT_EQ(Run("SELECT DISTINCT W FROM S"), (std::vector<std::string>{"b", "a", "B", ""}));
  // A computed column, or a text column under a case-insensitive index, reads every record.
  exec("DROP INDEX S.ByW");
  exec("DROP INDEX S.ByGW");
  exec("CREATE NOCASE INDEX ByW ON S (W)");
  EXPECT_EQ(Run("SELECT DISTINCT W FROM S"), read_whole[1]);
  EXPECT_GE(statement->Counters().RecordsRead, 300u);
  Run("SELECT DISTINCT G + 0 FROM S");
  EXPECT_GE(statement->Counters().RecordsRead, 300u);
}

// A record added after a delete can take an earlier slot: rows without ORDER BY still come in
// the order their records were added (RecordID), and DISTINCT, or TOP through the ORDER BY's
// index, gives what reading every record gives, also where the index's key goes on past the
// columns (equal ORDER BY values: the rows added first stay).
TEST_F(SelectExecutionTest, RowsKeepTheOrderTheirRecordsWereAdded) {
  MakeTable("S", {{"V", FLD_INTEGER}, {"G", FLD_INTEGER}, {"W", FLD_STRING}});
  Append("S", {{"1", "1", "z"}, {"2", "2", "y"}, {"3", "3", "x"}, {"4", "4", "w"}});
  const auto exec = [&](const std::string& text) {
    std::string plan;
    Prepare(text).Execute(0, nullptr, nullptr, false, plan);
  };
  exec("DELETE FROM S WHERE V < 3");
  Append("S", {{"5", "4", "a"}, {"6", "3", "b"}, {"7", "1", "c"}});
  EXPECT_EQ(Run("SELECT V FROM S"), (std::vector<std::string>{"3", "4", "5", "6", "7"}));
  const std::vector<std::string> statements = {"SELECT DISTINCT G FROM S", "SELECT G FROM S ORDER BY G TOP 3",
                                               "SELECT V, G FROM S ORDER BY G DESC TOP 2",
                                               "SELECT V, G FROM S ORDER BY G TOP 2"};
  std::vector<std::vector<std::string>> read_whole;
  for (const auto& text : statements) read_whole.push_back(Run(text));
  EXPECT_EQ(read_whole[0], (std::vector<std::string>{"3", "4", "1"}));
  EXPECT_EQ(read_whole[3], (std::vector<std::string>{"7|1", "3|3"}));
  exec("CREATE INDEX ByGW ON S (G, W)");
  exec("CREATE INDEX ByGd ON S (G DESC)");
  for (size_t i = 0; i < statements.size(); ++i) {
    SCOPED_TRACE(statements[i]);
    EXPECT_EQ(Run(statements[i]), read_whole[i]);
  }
}

// A LOCALE other than the table's orders texts otherwise than the table's indexes and filters:
// TOP, MIN, MAX and a live result then do not take their rows from an index over text, nor a
// WHERE its rows from the table's filters.
TEST_F(SelectExecutionTest, AnotherLocaleOrdersTextsOtherwiseThanTheIndexes) {
  MakeTable("S", {{"V", FLD_INTEGER}, {"W", FLD_STRING}});
  Append("S", {{"1", "b"}, {"2", "A"}, {"3", "\xFD"}, {"4", "a"}, {"5", "I"}, {"6", "B"}});
  std::string plan;
  Prepare("CREATE INDEX ByW ON S (W)").Execute(0, nullptr, nullptr, false, plan);
  const std::string turkish = " LOCALE CODE 1055";
  const std::vector<std::string> ordered = Run("SELECT W FROM S ORDER BY W" + turkish);
  EXPECT_EQ(ordered, (std::vector<std::string>{"a", "A", "b", "B", "\xFD", "I"}));
  EXPECT_EQ(Run("SELECT W FROM S ORDER BY W TOP 3" + turkish),
            std::vector<std::string>(ordered.begin(), ordered.begin() + 3));
  EXPECT_EQ(Run("SELECT MIN(W) FROM S" + turkish), std::vector<std::string>{"a"});
  EXPECT_EQ(Run("SELECT MAX(W) FROM S" + turkish), std::vector<std::string>{"I"});
  TQueryStatement& live = Prepare("SELECT W FROM S ORDER BY W" + turkish);
  live.RequestLive = true;
  live.Execute(0, nullptr, nullptr, false, plan);
  std::vector<std::string> read;
  ForEachVisibleRecord(*live.ResultCursor(), [&](std::span<const uint8_t> record) {
    bool is_null = true;
    char text[32] = {};
    live.ResultCursor()->GetFieldData(1, record, is_null, reinterpret_cast<uint8_t*>(text));
    read.push_back(text);
  });
  EXPECT_EQ(read, ordered);
  // A WHERE compares texts in the statement's locale, also where it could filter the table.
  EXPECT_EQ(Run("SELECT W FROM S WHERE W > 'b'" + turkish), (std::vector<std::string>{"\xFD", "I", "B"}));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM S WHERE W > 'b'" + turkish), std::vector<std::string>{"3"});
  TQueryStatement& filtered = Prepare("SELECT W FROM S WHERE W > 'b'" + turkish);
  filtered.RequestLive = true;
  filtered.Execute(0, nullptr, nullptr, false, plan);
  EXPECT_EQ(filtered.ResultCursor()->GetRecordCount(), 3u);
  // In the table's own locale the index serves.
  EXPECT_EQ(Run("SELECT MIN(W) FROM S"), std::vector<std::string>{"A"});
  EXPECT_EQ(Run("SELECT W FROM S WHERE W > 'b'"), std::vector<std::string>{"\xFD"});
}

// TOP with an ORDER BY no index serves keeps only its rows while filling: the rows are the
// first ones of the whole ordered result, equal keys in the order they were read.
TEST_F(SelectExecutionTest, TopKeepsTheFirstRowsOfTheOrder) {
  MakeTable("S", {{"V", FLD_INTEGER}, {"G", FLD_INTEGER}, {"W", FLD_STRING}});
  std::vector<std::vector<TCell>> rows;
  for (int i = 0; i < 300; ++i)
    rows.push_back({std::to_string(i), i % 17 == 0 ? TCell() : TCell(std::to_string((i * 7) % 9)),
                    i % 3 == 0 ? "b" : (i % 3 == 1 ? "a" : "B")});
  Append("S", rows);
  const std::vector<std::string> orders = {"G", "G DESC", "W, G DESC", "W NOCASE", "G DESC, W", "G, V DESC"};
  std::vector<std::vector<std::string>> wholes;
  for (const std::string& order : orders)
    wholes.push_back(Run("SELECT V, G, W FROM S WHERE V <> 7 ORDER BY " + order));
  // Then again where an index serves the ORDER BY: only the first records of that index are read.
  for (const bool indexed : {false, true}) {
    if (indexed) {
      std::string plan;
      Prepare("CREATE INDEX ByG ON S (G)").Execute(0, nullptr, nullptr, false, plan);
      Prepare("CREATE INDEX ByWG ON S (W, G DESC)").Execute(0, nullptr, nullptr, false, plan);
    }
    for (size_t o = 0; o < orders.size(); ++o) {
      for (const int top : {0, 1, 2, 10, 33, 299, 400}) {
        const std::string text =
            "SELECT V, G, W FROM S WHERE V <> 7 ORDER BY " + orders[o] + " TOP " + std::to_string(top);
        SCOPED_TRACE(text);
        const std::vector<std::string>& whole = wholes[o];
        const std::vector<std::string> first(whole.begin(),
                                             whole.begin() + std::min<size_t>(size_t(top), whole.size()));
        EXPECT_EQ(Run(text), first);
        if (indexed && (orders[o] == "G" || orders[o] == "W, G DESC")) {
          EXPECT_LE(statement->Counters().RecordsRead, size_t(top));
        }
      }
    }
  }
}


// TOP without ORDER BY: the first rows read are the rows (then in the result's own order, here
// the primary key's), and the walk reads no further than it needs.
TEST_F(SelectExecutionTest, TopWithoutOrderStopsAtTheFirstRowsRead) {
  using Rows = std::vector<std::string>;
  MakeTable("W", {{"ID", FLD_INTEGER}, {"V", FLD_INTEGER}}, 1);
  std::vector<std::vector<TCell>> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back({std::to_string(999 - i), std::to_string(i % 10)});
  Append("W", rows);
  struct Case {
    std::string Statement;
    Rows Answer;
    uint64_t Read;
  };
  const std::vector<Case> cases = {
      {"SELECT ID FROM W TOP 3", {"997", "998", "999"}, 3},
      // No index answers V = 4: it is tested on each record read, the first two of them and then
      // the next batch.
      {"SELECT ID, V FROM W WHERE V = 4 TOP 2", {"985|4", "995|4"}, 258},
      {"SELECT ID FROM W TOP 0", {}, 1},
      {"SELECT A.ID FROM W A INNER JOIN W B ON B.ID = A.ID TOP 4", {"996", "997", "998", "999"}, 8},
      // Past the first batch the driver is read a whole batch at a time.
      {"SELECT ID FROM W TOP 300", {}, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Statement);
    const Rows answer = Run(c.Statement);
    if (!c.Answer.empty() || c.Read <= 1) {
      EXPECT_EQ(answer, c.Answer);
    }
    if (c.Read == 512) {
      ASSERT_EQ(answer.size(), 300u);
      EXPECT_EQ(answer.front(), "700");
    }
    EXPECT_EQ(statement->Counters().RecordsRead, c.Read);
  }
}

// The result table's indexes: the primary index over ORDER BY, else over the GROUP BY columns,
// else over the first table's primary key as far as it is selected, always ending in RecordID;
// "GroupBy" for a grouped result, "Distinct" on RecordHash for DISTINCT; INTO tables alike.
TEST_F(SelectExecutionTest, ResultTableIndexes) {
  MakeTable("K", {{"A", FLD_INTEGER}, {"B", FLD_INTEGER}, {"C", FLD_STRING}});
  {
    TDataCursor cursor(*directory);
    cursor.SetTableName("K");
    cursor.Exclusive = true;
    cursor.Open();
    TIndexDescriptor key;
    key.SetFieldNumber(0, 1);
    key.SetFieldNumber(1, 2);
    key.SetFieldDescending(1, true);
    key.SetKeyFieldCount(2);
    key.SetUnique(true);
    cursor.AddPrimaryIndex(key, false);
  }
  Append("K", {{"1", "5", "x"}, {"1", "3", "y"}, {"2", "9", "x"}, {"2", "3", "z"}});
  const auto described = [](const TIndexDescriptor& index) {
    std::string text = index.Unique() ? "unique" : "plain";
    for (int32_t i = 0; i < index.KeyFieldCount(); ++i)
      text += " " + std::to_string(index.FieldNumber(i)) + (index.FieldDescending(i) ? "d" : "");
    return text + " c" + std::to_string(index.Compression());
  };
  const struct {
    const char* Statement;
    std::string Primary;
    std::vector<std::string> Secondary;  // name: description
    std::vector<std::string> Rows;       // read through the primary index
  } cases[] = {
      {"SELECT C, B FROM K", "unique 2d -1 c3", {}, {"x|9", "x|5", "y|3", "z|3"}},
      {"SELECT B, A FROM K", "unique 2 1d -1 c3", {}, {"5|1", "3|1", "9|2", "3|2"}},
      {"SELECT C FROM K", "plain -1 c0", {}, {"x", "y", "x", "z"}},
      {"SELECT C, COUNT(*) FROM K GROUP BY C", "unique 1 -1 c3", {"GroupBy: plain 1 c3"}, {"x|2", "y|1", "z|1"}},
      {"SELECT C, COUNT(*) FROM K GROUP BY C ORDER BY 2 DESC", "unique 2d -1 c3", {"GroupBy: plain 1 c3"},
       {"x|2", "y|1", "z|1"}},
      {"SELECT DISTINCT C FROM K", "plain -1 c0", {"Distinct: plain -2 c1"}, {"x", "y", "z"}},
      {"SELECT DISTINCT B, C FROM K ORDER BY C DESC", "unique 2d -1 c3", {"Distinct: plain -2 c1"},
       {"3|z", "3|y", "5|x", "9|x"}},
  };
  for (const bool into : {false, true}) {
    for (const auto& c : cases) {
      std::string text = c.Statement;
      if (into) text.insert(text.find(" FROM"), " INTO R");
      SCOPED_TRACE(text);
      TQueryStatement& s = Prepare(text);
      std::string plan;
      s.Execute(0, nullptr, nullptr, false, plan);
      TDataCursor& cursor = *s.ResultCursor();
      std::string primary = described(cursor.GetIndexDefinition(0));
      if (cursor.IsDefaultPrimaryIndex()) primary = "plain -1 c0";
      EXPECT_EQ(primary, c.Primary);
      std::vector<std::string> secondary;
      for (int32_t i = 1; i <= cursor.GetIndexCount(); ++i)
        secondary.push_back(cursor.GetIndexDefinition(uint8_t(i)).Name() + ": " +
                            described(cursor.GetIndexDefinition(uint8_t(i))));
      EXPECT_EQ(secondary, c.Secondary);
      cursor.SelectIndex(0);
      std::vector<std::string> rows;
      ForEachVisibleRecord(cursor, [&](std::span<const uint8_t> record) {
        std::string line;
        for (int32_t f = 1; f <= int32_t(c.Rows.front().find('|') == std::string::npos ? 1 : 2); ++f) {
          bool is_null = true;
          uint8_t value[32] = {};
          cursor.GetFieldData(f, record, is_null, value);
          if (f > 1) line += "|";
          line += cursor.GetFieldDef(f).Type() == FLD_STRING ? std::string(reinterpret_cast<char*>(value))
                                                             : std::to_string(LoadLE32(value));
        }
        rows.push_back(line);
      });
      EXPECT_EQ(rows, c.Rows);
      statement.reset();
      if (into) {
        TDataCursor drop(*directory);
        drop.SetTableName("R");
        drop.Exclusive = true;
        drop.DeleteTable();
      }
    }
  }
}

// ENCRYPTED WITH encrypts the result table, temporary or INTO, with the session lending the
// password for the creation only.
TEST_F(SelectExecutionTest, EncryptedResultTables) {
  EXPECT_EQ(Run("SELECT NAME, ID FROM T ORDER BY ID ENCRYPTED WITH 'gizli'"),
            (std::vector<std::string>{"Elma|1", "Armut|2", "Elma|3", "|4"}));
  EXPECT_TRUE(statement->ResultCursor()->IsEncrypted());
  EXPECT_FALSE(session->HasPassword("gizli"));
  std::vector<std::string> names;
  ForEachVisibleRecord(*statement->ResultCursor(), [&](std::span<const uint8_t> record) {
    bool is_null = true;
    char name[32] = {};
    statement->ResultCursor()->GetFieldData(1, record, is_null, reinterpret_cast<uint8_t*>(name));
    names.push_back(name);
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Elma", "Armut", "Elma", ""}));
  // A table left behind opens only once the session is given the password.
  const auto opens_only_with_password = [&](const std::string& table) {
    SCOPED_TRACE(table);
    statement.reset();
    EXPECT_FALSE(session->HasPassword("gizli"));
    EXPECT_NE(ErrorOf("SELECT NAME FROM " + table), "no error");
    session->AddPassword("gizli");
    EXPECT_EQ(Run("SELECT ID FROM " + table + " WHERE NAME = 'Armut'"), std::vector<std::string>{"2"});
    statement.reset();
    session->RemovePassword("gizli");
  };
  Run("SELECT NAME, ID INTO E FROM T ENCRYPTED WITH 'gizli'");
  opens_only_with_password("E");
  // Blanks around the password are no part of it; the session is left without it all the same.
  EXPECT_EQ(Run("SELECT ID FROM T WHERE ID = 1 ENCRYPTED WITH ' gizli '"), std::vector<std::string>{"1"});
  EXPECT_TRUE(statement->ResultCursor()->IsEncrypted());
  EXPECT_FALSE(session->HasPassword("gizli"));
  EXPECT_FALSE(session->HasPassword(" gizli "));
  // A saved copy of an encrypted result is encrypted with the same password.
  Run("SELECT NAME, ID FROM T ENCRYPTED WITH 'gizli'");
  statement->SaveResult("SAVED", "", true);
  opens_only_with_password("SAVED");
  // An empty password leaves the table as it is.
  Run("SELECT NAME FROM T ENCRYPTED WITH ''");
  EXPECT_FALSE(statement->ResultCursor()->IsEncrypted());
}


// Long ORDER BY and GROUP BY keys take a larger index page instead of failing the SELECT; a key
// no index page holds leaves the rows in the order the SELECT gave them.
TEST_F(SelectExecutionTest, LongResultKeysTakeLargerIndexPages) {
  TTableStructure s;
  for (int16_t i = 1; i <= 8; ++i)
    s.Fields.push_back(TFieldDefinition::Make(i, "C" + std::to_string(i), FLD_STRING, 0, 500));
  TDataCursor cursor(*directory);
  cursor.SetTableName("L");
  cursor.Exclusive = true;
  cursor.CreateTable(s);
  std::vector<std::vector<TCell>> rows;
  for (const char* value : {"b", "a", "c", "a"}) rows.push_back(std::vector<TCell>(8, TCell(value)));
  rows[1][2] = "z";
  Append("L", rows);
  EXPECT_EQ(Run("SELECT C1, C2, C3 FROM L ORDER BY C1, C2, C3 DESC"),
            (std::vector<std::string>{"a|a|z", "a|a|a", "b|b|b", "c|c|c"}));
  EXPECT_EQ(Run("SELECT C1, C2, C3, COUNT(*) FROM L GROUP BY C1, C2, C3"),
            (std::vector<std::string>{"a|a|a|1", "a|a|z|1", "b|b|b|1", "c|c|c|1"}));
  EXPECT_EQ(Run("SELECT C1, C2, C3, C4, C5, C6, C7, C8 FROM L ORDER BY 1, 3 DESC, 2, 4, 5, 6, 7, 8").size(), 4u);
  EXPECT_EQ(Run("SELECT C1, C2, C3 FROM L ORDER BY C1, C2, C3 DESC TOP 2"),
            (std::vector<std::string>{"a|a|z", "a|a|a"}));
}


// The result table's BLOB blocks are as large as the largest of the tables its columns come from.
TEST_F(SelectExecutionTest, ResultBlobBlocksFollowTheSourceTables) {
  TTableStructure s;
  s.BlobBlockSize = 4096;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, 0, 0));
  s.Fields.push_back(TFieldDefinition::Make(2, "NOTE", FLD_BLOB, SUB_MEMO, 0));
  TDataCursor cursor(*directory);
  cursor.SetTableName("M");
  cursor.Exclusive = true;
  cursor.CreateTable(s);
  const struct {
    const char* Statement;
    uint32_t BlockSize;
  } cases[] = {{"SELECT NOTE, NAME FROM M, T", 4096}, {"SELECT MAX(M.ID) FROM M", 4096}, {"SELECT NAME FROM T, M", 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    Run(c.Statement);
    EXPECT_EQ(statement->ResultCursor()->GetBlobBlockSize(), c.BlockSize);
  }
}

// ---- joins: records held, the driver table, join order ----

// A table an index reaches by key is read for each driving row through that key, in small
// batches: a keyed self-join of a large table holds a few hundred records at a time, never the
// table, and reads each record once per side.
TEST_F(SelectExecutionTest, KeyedJoinsHoldBatchesNotTables) {
#ifdef TAVRIX_SLOW_BUILD
  const int n = 20000;
#else
  const int n = 100000;
#endif
  MakeTable("BIG", {{"ID", FLD_INTEGER}, {"K", FLD_INTEGER}}, 1);
  std::vector<std::vector<TCell>> rows;
  for (int i = 0; i < n; ++i) rows.push_back({std::to_string(i), std::to_string(i % 7)});
  Append("BIG", rows);
  // C.K = 3 below is answered from this index, so C's count of 1/7 of the rows chooses it.
  std::string plan;
  Prepare("CREATE INDEX BYK ON BIG (K)").Execute(0, nullptr, nullptr, false, plan);
  int64_t k_sum = 0;
  for (int i = 0; i < n; ++i) k_sum += i % 7;
  const int threes = n / 7 + (n % 7 > 3 ? 1 : 0);
  struct Case {
    std::string Statement;
    std::string Answer;
    uint64_t Read;
  };
  const std::vector<Case> cases = {
      {"SELECT COUNT(*), SUM(B.K) FROM BIG A INNER JOIN BIG B ON A.ID = B.ID", std::to_string(n) + "|" +
                                                                                    std::to_string(k_sum),
       uint64_t(2 * n)},
      {"SELECT COUNT(*), SUM(B.K) FROM BIG A, BIG B WHERE B.ID = A.ID", std::to_string(n) + "|" + std::to_string(k_sum),
       uint64_t(2 * n)},
      // The last row finds no B row and keeps its NULLs.
      {"SELECT COUNT(*), COUNT(B.ID) FROM BIG A LEFT OUTER JOIN BIG B ON B.ID = A.ID + 1",
       std::to_string(n) + "|" + std::to_string(n - 1), uint64_t(2 * n - 1)},
      {"SELECT COUNT(*), COUNT(A.ID) FROM BIG A RIGHT OUTER JOIN BIG B ON A.ID = B.ID - 1",
       std::to_string(n) + "|" + std::to_string(n - 1), uint64_t(2 * n - 1)},
      // C's rows with K = 3 drive; A and B are sought by key.
      {"SELECT COUNT(*) FROM BIG A INNER JOIN BIG B ON A.ID = B.ID INNER JOIN BIG C ON C.ID = B.ID WHERE C.K = 3",
       std::to_string(threes), uint64_t(3 * threes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Statement);
    EXPECT_EQ(Run(c.Statement), std::vector<std::string>{c.Answer});
    EXPECT_EQ(statement->Counters().RecordsRead, c.Read);
    EXPECT_LE(statement->Counters().RecordsHeld, 3u * 256u);
  }
}

// Rows added after deletes take the freed slots, so the physical order is not the order the
// rows were added in. A single table's rows still come in that order (RecordID order), also
// for DISTINCT and among TOP's ties, while its records are read a batch at a time.
TEST_F(SelectExecutionTest, RowsComeInTheOrderAddedAlsoFromReusedSlots) {
#ifdef TAVRIX_SLOW_BUILD
  const int n = 1000;
#else
  const int n = 3000;
#endif
  for (const int16_t key : {int16_t(0), int16_t(1)}) {
    const std::string name = key != 0 ? "KEYED" : "PLAIN";
    SCOPED_TRACE(name);
    MakeTable(name, {{"ID", FLD_INTEGER}, {"GRP", FLD_INTEGER}, {"NAME", FLD_STRING}}, key);
    std::vector<std::vector<TCell>> rows;
    std::vector<int> added;  // the IDs in the order they were added, the deleted ones left out
    const auto add = [&](int from, int to) {
      rows.clear();
      for (int i = from; i <= to; ++i) {
        rows.push_back({std::to_string(i), std::to_string(i % 7), "r" + std::to_string(i)});
        added.push_back(i);
      }
      Append(name, rows);
    };
    add(1, n);
    std::string plan;
    Prepare("DELETE FROM " + name + " WHERE GRP = 2 OR GRP = 5").Execute(0, nullptr, nullptr, false, plan);
    std::erase_if(added, [](int id) { return id % 7 == 2 || id % 7 == 5; });
    add(n + 1, n + n / 3);
    // The new rows took freed slots: the physical order differs from the order added.
    std::vector<int> physical;
    TDataCursor cursor(*directory);
    cursor.SetTableName(name);
    cursor.Open();
    cursor.SelectIndex(kNaturalOrderIndex);
    cursor.Resync();
    ForEachVisibleRecord(cursor, [&](std::span<const uint8_t> record) {
      bool is_null = true;
      uint8_t value[4] = {};
      cursor.GetFieldData(1, record, is_null, value);
      physical.push_back(int32_t(LoadLE32(value)));
    });
    ASSERT_EQ(physical.size(), added.size());
    ASSERT_NE(physical, added);
    const auto names = [](const std::vector<int>& ids) {
      std::vector<std::string> out;
      for (const int id : ids) out.push_back("r" + std::to_string(id));
      return out;
    };
    EXPECT_EQ(Run("SELECT NAME FROM " + name), names(added));
    EXPECT_LE(statement->Counters().RecordsHeld, 256u);
    std::vector<int> filtered;
    std::copy_if(added.begin(), added.end(), std::back_inserter(filtered), [](int id) { return id % 7 != 3; });
    EXPECT_EQ(Run("SELECT NAME FROM " + name + " WHERE GRP <> 3"), names(filtered));
    EXPECT_LE(statement->Counters().RecordsHeld, 256u);
    // MaxRowCount takes the first rows added.
    {
      TQueryStatement& s = Prepare("SELECT NAME FROM " + name + " WHERE GRP <> 3");
      s.SetMaxRowCount(5);
      s.Execute(0, nullptr, nullptr, false, plan);
      std::vector<std::string> first;
      for (const auto& row : s.SelectResult().Rows)
        first.emplace_back(reinterpret_cast<const char*>(row.at(0).Bytes.data()));
      EXPECT_EQ(first, names(std::vector<int>(filtered.begin(), filtered.begin() + 5)));
    }
    // DISTINCT keeps each value's first added row; TOP keeps the first added among equal keys.
    std::vector<std::string> groups;
    for (const int id : added)
      if (std::find(groups.begin(), groups.end(), std::to_string(id % 7)) == groups.end())
        groups.push_back(std::to_string(id % 7));
    EXPECT_EQ(Run("SELECT DISTINCT GRP FROM " + name), groups);
    std::vector<int> twos;
    std::copy_if(added.begin(), added.end(), std::back_inserter(twos), [](int id) { return id % 7 == 2; });
    twos.resize(4);
    // Only rows added after the delete have GRP 2, in slots taken last freed first.
    std::vector<std::string> top = names(twos);
    for (auto& row : top) row += "|2";
    EXPECT_EQ(Run("SELECT NAME, GRP FROM " + name + " WHERE GRP = 2 ORDER BY GRP TOP 4"), top);
  }
}

// What the progress callback of ARecordGoneBetweenBatchesTakesNoOtherWithIt changes.
struct TBetweenBatches {
  TDataDirectory* Directory = nullptr;
  std::string Table;
  bool Delete = true;  // else the ID becomes 0
  uint32_t Changed = 0;
};
TBetweenBatches between_batches;

// While a table is read a batch at a time, another cursor deletes the record a batch ended on,
// or takes it out of the range of the index the WHERE is answered from: the next batch starts
// with the record after it (the changed one was read before the change).
TEST_F(SelectExecutionTest, ARecordGoneBetweenBatchesTakesNoOtherWithIt) {
  testing::TempFolder data;
  directory = session->OpenDirectory("", data.Path(), false);
  const int n = 2560;
  struct TCase {
    const char* Query;
    bool Keyed;
    bool Delete;
  };
  const TCase cases[] = {{"SELECT ID FROM BIG", false, true},
                         {"SELECT ID, COUNT(*) FROM BIG GROUP BY ID", false, true},
                         {"SELECT ID FROM BIG WHERE ID > 0", true, false},
                         {"SELECT ID FROM BIG WHERE ID > 0", true, true}};
  for (const TCase& c : cases) {
    const std::string name = "BIG" + std::to_string(&c - cases);
    const std::string query = std::regex_replace(c.Query, std::regex("BIG"), name);
    SCOPED_TRACE(query);
    MakeTable(name, {{"ID", FLD_INTEGER}}, c.Keyed ? 1 : 0);
    std::vector<std::vector<TCell>> rows;
    for (int i = 1; i <= n; ++i) rows.push_back({std::to_string(i)});
    Append(name, rows);
    between_batches = {directory, name, c.Delete, 0};
    TQueryStatement& s = Prepare(query);
    s.SetOnQueryProgress(nullptr, [](void*, int32_t percent, bool&) {
      if (between_batches.Changed != 0 || percent < 20) return;
      // The last record of the batch in hand: the records stand in slots 1 to n.
      between_batches.Changed = 256 * ((uint32_t(percent) * 2560 / 100 + 255) / 256);
      TDataCursor other(*between_batches.Directory);
      other.SetTableName(between_batches.Table);
      other.Open();
      other.ReadRecordBySlot(between_batches.Changed);
      const std::span<const uint8_t> read = std::as_const(other).GetRecordBuffer();
      std::vector<uint8_t> record(read.begin(), read.end());
      if (between_batches.Delete) {
        other.DeleteRecord(record);
      } else {
        other.GetCurRecord(record, true);
        uint8_t zero[4] = {};
        other.SetFieldData(1, record, false, false, zero);
        other.ModifyRecord(record);
      }
    });
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    EXPECT_EQ(between_batches.Changed % 256, 0u);
    EXPECT_GT(between_batches.Changed, 0u);
    std::vector<int> ids;
    for (const auto& row : RowsOf(s)) ids.push_back(int(LoadLE32(row.at(0).Bytes.data())));
    std::vector<int> missing(n);
    std::iota(missing.begin(), missing.end(), 1);
    std::erase_if(missing, [&](int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
    EXPECT_EQ(missing, std::vector<int>());
    EXPECT_EQ(ids.size(), size_t(n));
    statement.reset();
  }
}

// What the progress callback of ARowChangedAheadOfTheWalkMeetsTheWholeWhere changes.
struct TAheadOfTheWalk {
  TDataDirectory* Directory = nullptr;
  std::string Table;
  int32_t Field = 0;
  uint32_t Value = 0;
  bool Changed = false;
};
TAheadOfTheWalk ahead_of_the_walk;

// While a lone table is read a batch at a time, another cursor changes a record the walk has
// not reached so that it fails the WHERE: through the index range's own field, through a part
// no index answers beside the range, and through a condition without an index. The row is
// left out, and every other row meets the whole WHERE, whether the cursor's filters or the
// statement test each part.
TEST_F(SelectExecutionTest, ARowChangedAheadOfTheWalkMeetsTheWholeWhere) {
  testing::TempFolder data;
  directory = session->OpenDirectory("", data.Path(), false);
  const int n = 2560;
  const uint32_t slot = 2000;  // K = 0: it meets each WHERE below until the change
  struct TCase {
    const char* Where;
    int32_t Field;
    uint32_t Value;
    bool (*Meets)(int id, int k);
  };
  const TCase cases[] = {
      {"ID > 100", 1, 0, [](int id, int) { return id > 100; }},
      {"ID > 100 AND K * 2 < 10", 2, 7, [](int id, int k) { return id > 100 && k * 2 < 10; }},
      {"ID > 100 AND K * 2 < 10", 0, 0, [](int id, int k) { return id > 100 && k * 2 < 10; }},
      {"K < 5", 2, 7, [](int, int k) { return k < 5; }},
  };
  for (const TCase& c : cases) {
    const std::string name = "AHEAD" + std::to_string(&c - cases);
    const std::string query = "SELECT COUNT(*), SUM(ID) FROM " + name + " WHERE " + c.Where;
    SCOPED_TRACE(query + " field " + std::to_string(c.Field));
    MakeTable(name, {{"ID", FLD_INTEGER}, {"K", FLD_INTEGER}}, 1);
    std::vector<std::vector<TCell>> rows;
    int64_t count = 0;
    int64_t sum = 0;
    for (int i = 1; i <= n; ++i) {
      rows.push_back({std::to_string(i), std::to_string(i % 10)});
      if (c.Meets(i, i % 10) && (c.Field == 0 || i != int(slot))) {
        ++count;
        sum += i;
      }
    }
    Append(name, rows);
    ahead_of_the_walk = {directory, name, c.Field, c.Value, false};
    TQueryStatement& s = Prepare(query);
    s.SetOnQueryProgress(nullptr, [](void*, int32_t percent, bool&) {
      if (ahead_of_the_walk.Field == 0 || ahead_of_the_walk.Changed || percent < 20) return;
      ahead_of_the_walk.Changed = true;
      TDataCursor other(*ahead_of_the_walk.Directory);
      other.SetTableName(ahead_of_the_walk.Table);
      other.Open();
      other.ReadRecordBySlot(2000);
      const std::span<const uint8_t> read = std::as_const(other).GetRecordBuffer();
      std::vector<uint8_t> record(read.begin(), read.end());
      other.GetCurRecord(record, true);
      uint8_t value[4] = {};
      StoreLE32(value, ahead_of_the_walk.Value);
      other.SetFieldData(ahead_of_the_walk.Field, record, false, false, value);
      other.ModifyRecord(record);
    });
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
    EXPECT_EQ(ahead_of_the_walk.Changed, c.Field != 0);
    const TSelectResult& result = s.SelectResult();
    ASSERT_EQ(result.Rows.size(), 1u);
    EXPECT_EQ(int32_t(LoadLE32(result.Rows[0].at(0).Bytes.data())), count);
    EXPECT_EQ(int64_t(LoadLE64(result.Rows[0].at(1).Bytes.data())), sum);
    statement.reset();
  }
}

// Conditions on an indexed text that a cursor filter would read otherwise than the statement:
// '=' and '<>' against a text ending in '*' compare the whole text, and LIKE '%', which a
// filter passes for every record, leaves the NULL names out. A SELECT's rows, the rows an
// UPDATE changes and those a DELETE removes are the same.
TEST_F(SelectExecutionTest, TextConditionsOnAnIndexMeanWhatTheStatementSays) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"NAME = 'ab*'", {"2"}},
      {"NAME = '*'", {}},
      {"NAME <> 'ab*' AND ID < 4", {"1", "3"}},
      {"NAME <> '*' AND ID < 4", {"1", "2", "3"}},
      {"NAME LIKE '%'", {"1", "2", "3", "5"}},
      {"NAME LIKE 'ab%'", {"1", "2", "3"}},
  };
  const auto exec = [&](const std::string& text) {
    std::string plan;
    Prepare(text).Execute(0, nullptr, nullptr, false, plan);
  };
  int table = 0;
  for (const auto& [where, ids] : cases) {
    SCOPED_TRACE(where);
    const std::string name = "P" + std::to_string(++table);
    MakeTable(name, {{"ID", FLD_INTEGER}, {"NAME", FLD_STRING}, {"N", FLD_INTEGER}}, 1);
    Append(name, {{"1", "ab", "0"}, {"2", "ab*", "0"}, {"3", "abc", "0"}, {"4", std::nullopt, "0"}, {"5", "x", "0"}});
    exec("CREATE INDEX ByName ON " + name + " (NAME)");
    EXPECT_EQ(Run("SELECT ID FROM " + name + " WHERE " + where + " ORDER BY ID"), ids);
    EXPECT_EQ(Run("SELECT COUNT(*) FROM " + name + " WHERE " + where), std::vector{std::to_string(ids.size())});
    exec("UPDATE " + name + " SET N = 1 WHERE " + where);
    EXPECT_EQ(Run("SELECT ID FROM " + name + " WHERE N = 1 ORDER BY ID"), ids);
    exec("DELETE FROM " + name + " WHERE " + where);
    EXPECT_EQ(Run("SELECT ID FROM " + name + " WHERE N = 0 ORDER BY ID").size(), 5 - ids.size());
  }
}

// RIGHT joins after a LEFT or a comma join, several RIGHT joins, and a RIGHT join between INNER
// and LEFT joins are walked with the RIGHT join's table driving and the tables written before it
// sought by key: a few thousand rows a table, the walk holds batches, never a table; a RIGHT
// join after several tables, the first of which no key finds, is held and its unmatched rows
// added. The
// answers are the ones worked out here, with NOJOINOPTIMIZE too.
TEST_F(SelectExecutionTest, TurnedRightJoinsHoldBatchesNotTables) {
  const int n = 3000;
  // A: IDs 0..n-1, K = ID % 3; B: the even IDs; C: IDs 500..n+499; D: IDs 0..n-1 step 5.
  const auto fill = [&](const std::string& name, int first, int last, int step) {
    MakeTable(name, {{"ID", FLD_INTEGER}, {"K", FLD_INTEGER}}, 1);
    std::vector<std::vector<TCell>> rows;
    for (int i = first; i < last; i += step) rows.push_back({std::to_string(i), std::to_string(i % 3)});
    Append(name, rows);
  };
  fill("RA", 0, n, 1);
  fill("RB", 0, n, 2);
  fill("RC", 500, n + 500, 1);
  fill("RD", 0, n, 5);
  const int matched = n - 500;  // the C rows with an A row
  const auto count = [](int first, int last, int step) {
    int rows = 0;
    for (int i = first; i < last; ++i) rows += i % step == 0 ? 1 : 0;
    return rows;
  };
  struct Case {
    std::string Statement;
    std::string Answer;
    bool Bounded;
  };
  const std::vector<Case> cases = {
      // After a LEFT join: every C row; A and B where they match.
      {"SELECT COUNT(*), COUNT(RA.ID), COUNT(RB.ID) FROM RA LEFT OUTER JOIN RB ON RB.ID = RA.ID "
       "RIGHT OUTER JOIN RC ON RC.ID = RA.ID",
       std::to_string(n) + "|" + std::to_string(matched) + "|" + std::to_string(count(500, n, 2)), true},
      // The condition on the LEFT join's table is tested on the group's whole rows: an A row
      // whose B row is missing gives NULLs for both.
      {"SELECT COUNT(*), COUNT(RA.ID) FROM RA LEFT OUTER JOIN RB ON RB.ID = RA.ID RIGHT OUTER JOIN RC "
       "ON RC.ID = RA.ID AND RB.K = RC.K",
       std::to_string(n) + "|" + std::to_string(count(500, n, 2)), true},
      // After a comma join, the comma's table found by a key of the RIGHT join's condition.
      {"SELECT COUNT(*), COUNT(RB.ID) FROM RA, RB RIGHT OUTER JOIN RC ON RC.ID = RA.ID AND RB.ID = RA.ID",
       std::to_string(n) + "|" + std::to_string(count(500, n, 2)), true},
      // Two RIGHT joins: D's rows, each with C and A where they match.
      {"SELECT COUNT(*), COUNT(RC.ID), COUNT(RA.ID) FROM RA RIGHT OUTER JOIN RC ON RC.ID = RA.ID "
       "RIGHT OUTER JOIN RD ON RD.ID = RC.ID",
       std::to_string(count(0, n, 5)) + "|" + std::to_string(count(500, n, 5)) + "|" + std::to_string(count(500, n, 5)),
       true},
      // Between an INNER and a LEFT join.
      {"SELECT COUNT(*), COUNT(RB.ID), COUNT(RD.ID) FROM RA INNER JOIN RB ON RB.ID = RA.ID RIGHT OUTER JOIN RC "
       "ON RC.ID = RA.ID LEFT OUTER JOIN RD ON RD.ID = RC.ID",
       std::to_string(n) + "|" + std::to_string(count(500, n, 2)) + "|" + std::to_string(count(500, n, 5)), true},
      // No key finds D, the first of the tables before the RIGHT join, from B: B is held, its
      // rows that nothing joined added after the walk.
      {"SELECT COUNT(*), COUNT(RD.ID) FROM RD INNER JOIN RA ON RA.ID = RD.ID RIGHT OUTER JOIN RB "
       "ON RB.ID = RD.ID + 1000",
       std::to_string(n / 2) + "|" + std::to_string(count(1000, n, 10)), false},
  };
  for (const Case& c : cases)
    for (const std::string& option : {std::string(), std::string(" NOJOINOPTIMIZE")}) {
      SCOPED_TRACE(c.Statement + option);
      EXPECT_EQ(Run(c.Statement + option), std::vector<std::string>{c.Answer});
      if (c.Bounded)
        EXPECT_LE(statement->Counters().RecordsHeld, 4u * 256u);
      else
        EXPECT_GE(statement->Counters().RecordsHeld, uint64_t(n / 2));
      // Run again, the joins stay arranged and give the same row.
      std::string plan;
      statement->Execute(0, nullptr, nullptr, false, plan);
      const TSelectResult& again = statement->SelectResult();
      ASSERT_EQ(again.Rows.size(), 1u);
      std::string answer;
      for (const TSelectValue& value : again.Rows[0])
        answer += (answer.empty() ? "" : "|") + std::to_string(int32_t(LoadLE32(value.Bytes.data())));
      EXPECT_EQ(answer, c.Answer);
    }
}

// A statement with turned RIGHT joins run again after rows were added to the driver and to the
// tables before it, and after a run that stopped at TOP: each run reads the tables as they
// are now, its groups' NULL rows decided anew.
TEST_F(SelectExecutionTest, TurnedRightJoinsRunAgainOnNewRows) {
  MakeTable("GA", {{"ID", FLD_INTEGER}, {"K", FLD_INTEGER}}, 1);
  MakeTable("GB", {{"ID", FLD_INTEGER}, {"N", FLD_INTEGER}}, 1);
  MakeTable("GC", {{"ID", FLD_INTEGER}, {"N", FLD_INTEGER}}, 1);
  Append("GA", {{"1", "1"}, {"2", "2"}});
  Append("GB", {{"1", "7"}});
  Append("GC", {{"1", "7"}, {"2", "8"}, {"3", "9"}});
  const std::string text =
      "SELECT GC.ID, GA.ID, GB.ID FROM GA LEFT OUTER JOIN GB ON GB.ID = GA.ID RIGHT OUTER JOIN GC "
      "ON GC.ID = GA.ID AND GB.N = GC.N ORDER BY 1";
  const auto rows = [&] {
    std::string plan;
    statement->Execute(0, nullptr, nullptr, false, plan);
    std::vector<std::string> out;
    for (const auto& row : statement->SelectResult().Rows) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i)
        line += (i > 0 ? "|" : "") + (row[i].Null ? std::string() : std::to_string(int32_t(LoadLE32(row[i].Bytes.data()))));
      out.push_back(line);
    }
    return out;
  };
  EXPECT_EQ(Run(text), (std::vector<std::string>{"1|1|1", "2||", "3||"}));
  Append("GB", {{"2", "8"}});
  Append("GA", {{"3", "3"}});
  Append("GC", {{"4", "1"}});
  EXPECT_EQ(rows(), (std::vector<std::string>{"1|1|1", "2|2|2", "3||", "4||"}));
  EXPECT_EQ(Run(text + " TOP 1"), std::vector<std::string>{"1|1|1"});
  EXPECT_EQ(rows(), std::vector<std::string>{"1|1|1"});
  EXPECT_EQ(Run("SELECT GC.ID, GA.ID FROM GA RIGHT OUTER JOIN GC ON GC.ID = GA.ID TOP 2"),
            (std::vector<std::string>{"1|1", "2|2"}));
  Append("GC", {{"0", "0"}});
  EXPECT_EQ(rows().size(), 2u);
}

// Under the Turkish locale '=' pairs texts that differ in accents or spell a ligature out
// ("cafe" = "café"), case still counting, and two NULLs. Joins through a hash or
// through an index (of the statement's locale or another), and IN sub-queries, pair exactly
// what the comparison pairs.
TEST_F(SelectExecutionTest, TextKeysPairWhatTheLocaleComparisonPairs) {
  using Rows = std::vector<std::string>;
  const std::vector<TCell> left = {"cafe", "CAFE", "ss", "Ilik", "x", std::nullopt, "caf\xE8"};
  const std::vector<TCell> right = {"caf\xE9", "cafe", "\xDF", "Il\xFDk", "Caf\xE9", std::nullopt};
  const auto fill = [&](const std::string& name, const std::vector<TCell>& texts, int first, uint32_t locale) {
    MakeTable(name, {{"ID", FLD_INTEGER}, {"S", FLD_STRING}}, 0, locale);
    std::vector<std::vector<TCell>> rows;
    for (size_t i = 0; i < texts.size(); ++i) rows.push_back({std::to_string(first + int(i)), texts[i]});
    Append(name, rows);
  };
  fill("TL", left, 1, kTurkishLocaleId);
  fill("TR", right, 11, kTurkishLocaleId);
  fill("TR0", right, 11, 0);
  Rows pairs, outer, members;
  for (size_t i = 0; i < left.size(); ++i) {
    bool any = false;
    for (size_t j = 0; j < right.size(); ++j) {
      const bool equal = left[i] && right[j] ? CompareLocaleStrings(kTurkishLocaleId, *left[i], *right[j], false) == 0
                                             : !left[i] && !right[j];
      if (!equal) continue;
      any = true;
      pairs.push_back(std::to_string(1 + i) + "|" + std::to_string(11 + j));
      outer.push_back(pairs.back());
    }
    if (!any) outer.push_back(std::to_string(1 + i) + "|");
    if (any && left[i]) members.push_back(std::to_string(1 + i));
  }
  std::sort(pairs.begin(), pairs.end());
  std::sort(outer.begin(), outer.end());
  ASSERT_GE(pairs.size(), 5u);  // cafe and cafè twice each, NULL
  const auto check = [&](const std::string& joined, const std::string& stage) {
    SCOPED_TRACE(joined + " " + stage);
    const auto sorted = [](Rows rows) {
      std::sort(rows.begin(), rows.end());
      return rows;
    };
    EXPECT_EQ(sorted(Run("SELECT TL.ID, X.ID FROM TL INNER JOIN " + joined + " X ON TL.S = X.S")), pairs);
    EXPECT_EQ(sorted(Run("SELECT TL.ID, X.ID FROM TL, " + joined + " X WHERE X.S = TL.S")), pairs);
    EXPECT_EQ(sorted(Run("SELECT TL.ID, X.ID FROM TL LEFT OUTER JOIN " + joined + " X ON X.S = TL.S")), outer);
    EXPECT_EQ(sorted(Run("SELECT TL.ID FROM TL WHERE TL.S IN (SELECT X.S FROM " + joined + " X)")), members);
  };
  check("TR", "hashed");
  check("TR0", "hashed");
  for (const char* index : {"CREATE INDEX BYS ON TR (S)", "CREATE INDEX BYS ON TR0 (S)"}) {
    TQueryStatement& s = Prepare(index);
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
  }
  check("TR", "indexed");
  check("TR0", "indexed");
  for (const char* index : {"DROP INDEX TR.BYS", "DROP INDEX TR0.BYS", "CREATE NOCASE INDEX BYS ON TR (S)",
                                   "CREATE NOCASE INDEX BYS ON TR0 (S)"}) {
    TQueryStatement& s = Prepare(index);
    std::string plan;
    s.Execute(0, nullptr, nullptr, false, plan);
  }
  check("TR", "indexed without case");
  check("TR0", "indexed without case");
}

// Runs of one key longer than a batch, NULL keys (two NULLs are equal), a self-join and a LEFT
// join chained after an INNER one: hashed, sought through an index and in the written order,
// the counts stay those worked out here.
TEST_F(SelectExecutionTest, LongKeyRunsAcrossBatchesKeepTheirCounts) {
  MakeTable("E", {{"K", FLD_INTEGER}});
  Append("E", {{"1"}, {"1"}, {"2"}, {std::nullopt}, {"3"}});
  MakeTable("D", {{"K", FLD_INTEGER}, {"N", FLD_INTEGER}});
  std::vector<std::vector<TCell>> rows;
  for (int i = 0; i < 910; ++i)
    rows.push_back({i < 600 ? TCell("1") : (i < 900 ? TCell("2") : TCell()), std::to_string(i)});
  Append("D", rows);
  MakeTable("F", {{"K", FLD_INTEGER}, {"N", FLD_INTEGER}});
  Append("F", {{"1", "1"}, {"2", "0"}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT COUNT(*) FROM E INNER JOIN D ON E.K = D.K", "1510"},
      {"SELECT COUNT(*) FROM E, D WHERE D.K = E.K", "1510"},
      {"SELECT COUNT(*), COUNT(D.N) FROM E LEFT OUTER JOIN D ON E.K = D.K", "1511|1510"},
      {"SELECT COUNT(*), COUNT(E.K) FROM D RIGHT OUTER JOIN E ON E.K = D.K", "1511|1501"},
      {"SELECT COUNT(*) FROM D A INNER JOIN D B ON A.K = B.K", "450100"},
      {"SELECT COUNT(*), COUNT(F.N) FROM E INNER JOIN D ON E.K = D.K LEFT OUTER JOIN F ON F.K = D.K AND F.N > 0",
       "1510|1200"},
      {"SELECT COUNT(*) FROM E INNER JOIN D ON E.K = D.K LEFT OUTER JOIN F ON F.K = D.K WHERE F.N IS NULL", "10"},
      {"SELECT COUNT(*) FROM E INNER JOIN D ON E.K = D.K AND D.N > 300 LEFT OUTER JOIN F ON F.K = D.K", "908"},
  };
  for (const bool indexed : {false, true}) {
    if (indexed) {
      std::string plan;
      Prepare("CREATE INDEX DK ON D (K)").Execute(0, nullptr, nullptr, false, plan);
    }
    for (const auto& [text, answer] : cases)
      for (const std::string& option : {std::string(), std::string(" NOJOINOPTIMIZE")}) {
        SCOPED_TRACE(text + option + (indexed ? " (indexed)" : ""));
        EXPECT_EQ(Run(text + option), std::vector<std::string>{answer});
      }
  }
}

// For INNER joins the table with the fewest records passing the conditions its indexes answer
// drives, when an index then reaches the other tables; NOJOINOPTIMIZE, outer joins and joins no
// index serves keep the written order. The answer never changes.
TEST_F(SelectExecutionTest, TheSmallestFilteredTableDrives) {
  MakeTable("CUST", {{"ID", FLD_INTEGER}, {"REGION", FLD_INTEGER}}, 1);
  MakeTable("ORD", {{"ID", FLD_INTEGER}, {"CID", FLD_INTEGER}, {"QTY", FLD_INTEGER}}, 1);
  MakeTable("NOKEY", {{"CID", FLD_INTEGER}, {"TAG", FLD_INTEGER}});
  std::vector<std::vector<TCell>> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back({std::to_string(i), std::to_string(i % 10)});
  Append("CUST", rows);
  rows.clear();
  for (int i = 0; i < 2000; ++i) rows.push_back({std::to_string(i), std::to_string(i % 1000), std::to_string(i % 5)});
  Append("ORD", rows);
  rows.clear();
  for (int i = 0; i < 50; ++i) rows.push_back({std::to_string(i * 20), std::to_string(i)});
  Append("NOKEY", rows);
  struct Case {
    std::string Statement;
    std::string Answer;
    std::string Driver;
    uint64_t Read;
  };
  const std::vector<Case> cases = {
      // ORD has 10 rows with ID < 10: they drive, each finds its customer by the key.
      {"SELECT COUNT(*), SUM(CUST.REGION) FROM CUST INNER JOIN ORD ON CUST.ID = ORD.CID WHERE ORD.ID < 10", "10|45",
       "ORD", 20},
      {"SELECT COUNT(*), SUM(CUST.REGION) FROM CUST INNER JOIN ORD ON CUST.ID = ORD.CID WHERE ORD.ID < 10 "
       "NOJOINOPTIMIZE",
       "10|45", "CUST", 1010},
      // ORD.ID < 100 (its key) counts ORD's 100 rows; ORD.QTY = 0, which no index answers and which
      // would cost a scan of ORD, is tested on each joined row.
      {"SELECT COUNT(*), SUM(CUST.REGION) FROM CUST, ORD WHERE ORD.CID = CUST.ID AND ORD.QTY = 0 AND ORD.ID < 100",
       "20|50", "ORD", 200},
      // Only what an index answers counts for the choice: ORD.QTY = 0 leaves ORD at 2000 rows, CUST
      // drives, and the condition becomes the filter of the hashed ORD.
      {"SELECT COUNT(*), SUM(CUST.REGION) FROM CUST INNER JOIN ORD ON CUST.ID = ORD.CID WHERE ORD.QTY = 0", "400|1000",
       "CUST", 1400},
      // Three tables: NOKEY (50 rows) drives, CUST by its key, ORD hashed by CID.
      {"SELECT COUNT(*) FROM ORD INNER JOIN CUST ON ORD.CID = CUST.ID INNER JOIN NOKEY ON NOKEY.CID = CUST.ID",
       "100", "NOKEY", 2100},
      // No index reaches ORD from CUST: the written order stays; CUST's three rows are hashed.
      {"SELECT COUNT(*) FROM ORD INNER JOIN CUST ON ORD.CID = CUST.ID WHERE CUST.ID < 3", "6", "ORD", 2003},
      // Outer joins keep their order.
      {"SELECT COUNT(*), COUNT(ORD.ID) FROM CUST LEFT OUTER JOIN ORD ON CUST.ID = ORD.CID AND ORD.ID < 10", "1000|10",
       "CUST", 1010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Statement);
    TQueryStatement& s = Prepare(c.Statement);
    std::string plan;
    s.Execute(0, nullptr, nullptr, true, plan);
    const TSelectResult& result = s.SelectResult();
    ASSERT_EQ(result.Rows.size(), 1u);
    std::string answer;
    for (size_t i = 0; i < result.Rows[0].size(); ++i) {
      const TSelectValue& value = result.Rows[0][i];
      answer += (i > 0 ? "|" : "") + (result.Columns[i].Type == FLD_LARGEINT
                                          ? std::to_string(int64_t(LoadLE64(value.Bytes.data())))
                                          : std::to_string(int32_t(LoadLE32(value.Bytes.data()))));
    }
    EXPECT_EQ(answer, c.Answer);
    const size_t driver = plan.rfind("The driver table is the ");
    ASSERT_NE(driver, std::string::npos);
    EXPECT_EQ(plan.substr(driver + 24, c.Driver.size() + 6), c.Driver + " table");
    // The written order starts with CUST or ORD.
    const bool written = c.Statement.find("FROM " + c.Driver) != std::string::npos;
    EXPECT_EQ(plan.find("Optimized Join Ordering") == std::string::npos, written) << plan;
    EXPECT_EQ(s.Counters().RecordsRead, c.Read);
  }
}

// The join order cases: WHERE comparisons that join, the conditions on the target of a LEFT
// join tested row by row, RIGHT joins turned around, and the joins refused.
TEST_F(SelectExecutionTest, JoinOrderCases) {
  using Rows = std::vector<std::string>;
  MakeTable("KT", {{"ID", FLD_INTEGER}, {"NAME", FLD_STRING}}, 1);
  Append("KT", {{"1", "bir"}, {"3", "üç"}, {"5", "beş"}});
  struct Case {
    std::string Statement;
    Rows Answer;
    std::string PlanText;  // a line the plan holds, empty for none
  };
  const std::vector<Case> cases = {
      {"SELECT T.ID, U.QTY FROM T, U WHERE T.ID = U.TID ORDER BY 2", {"3|1", "1|5", "1|6"},
       "The U table (U) is joined to the T table (T) with the INNER JOIN"},
      {"SELECT T.ID, U.QTY FROM T, U WHERE T.ID = U.TID OR U.QTY = 2 ORDER BY 2, 1",
       {"3|1", "1|2", "2|2", "3|2", "4|2", "1|5", "1|6"}, ""},
      // The condition on the LEFT join's target decides on the joined rows, NULL rows too.
      {"SELECT T.ID, U.QTY FROM T LEFT OUTER JOIN U ON T.ID = U.TID WHERE U.QTY = 5", {"1|5"},
       "being the target of an OUTER join"},
      {"SELECT T.ID FROM T LEFT OUTER JOIN U ON T.ID = U.TID WHERE U.QTY IS NULL ORDER BY 1", {"2", "4"}, ""},
      // A RIGHT OUTER JOIN B: B drives, A joined to it by a LEFT OUTER JOIN, through A's key.
      {"SELECT KT.NAME, U.TID FROM KT RIGHT OUTER JOIN U ON KT.ID = U.TID ORDER BY 2, 1",
       {"bir|1", "bir|1", "üç|3", "|9"}, "The driver table is the U table (U)"},
      {"SELECT KT.NAME, U.TID FROM KT RIGHT OUTER JOIN U ON KT.ID = U.TID ORDER BY 2, 1",
       {"bir|1", "bir|1", "üç|3", "|9"}, "The KT table (KT) is joined to the U table (U) with the LEFT OUTER JOIN"},
      {"SELECT KT.NAME, U.TID, V.NOTE FROM KT RIGHT OUTER JOIN U ON KT.ID = U.TID LEFT JOIN V ON V.Q = U.QTY "
       "ORDER BY 2, 3",
       {"bir|1|", "bir|1|beş", "üç|3|bir", "|9|"}, ""},
      {"SELECT KT.NAME, U.TID FROM KT RIGHT OUTER JOIN U ON KT.ID = U.TID WHERE KT.ID IS NULL", {"|9"}, ""},
      // The tables before the RIGHT join keep their joins, each condition named once.
      {"SELECT T.ID, KT.NAME, U.QTY FROM T INNER JOIN KT ON KT.ID = T.ID AND KT.NAME <> 'beş' "
       "RIGHT OUTER JOIN U ON T.ID = U.TID ORDER BY 3",
       {"3|üç|1", "||2", "1|bir|5", "1|bir|6"},
       "The KT table (KT) is joined to the T table (T) with the INNER JOIN expression: KT.ID = T.ID AND "
       "KT.NAME <> 'beş' Optimizer"},
      {"SELECT T.ID, V.NOTE, U.QTY FROM T LEFT OUTER JOIN V ON V.Q = T.PRICE RIGHT OUTER JOIN U ON T.ID = U.TID "
       "ORDER BY 3",
       {"3||1", "||2", "1||5", "1||6"}, "The driver table is the U table (U)"},
      // KT is sought by its key for each U row: its own condition is tested on the records found.
      {"SELECT U.QTY, KT.NAME FROM U INNER JOIN KT ON KT.ID = U.TID WHERE KT.NAME <> 'üç' ORDER BY 1",
       {"5|bir", "6|bir"}, "will be applied to each candidate row in the KT table (KT)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Statement);
    EXPECT_EQ(Run(c.Statement), c.Answer);
    if (c.PlanText.empty()) continue;
    TQueryStatement& s = Prepare(c.Statement);
    std::string plan;
    s.Execute(0, nullptr, nullptr, true, plan);
    // The lines as one, each run of spaces and line breaks one space.
    std::string flat;
    for (const char ch : plan) {
      const bool space = ch == '\r' || ch == '\n' || ch == ' ';
      if (!space || (!flat.empty() && flat.back() != ' ')) flat += space ? ' ' : ch;
    }
    EXPECT_NE(flat.find(c.PlanText), std::string::npos) << plan;
  }
  const std::string multiple = " is the target of multiple join conditions in the WHERE or JOIN clause";
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"SELECT T.ID FROM T, U LEFT OUTER JOIN V ON U.QTY = V.Q WHERE T.ID = V.Q",
       "Table correlation name V" + multiple + " in SELECT SQL statement"},
      {"SELECT T.ID FROM T, U LEFT OUTER JOIN V ON U.QTY = V.Q WHERE V.Q = T.ID",
       "Table correlation name V" + multiple + " in SELECT SQL statement"},
      {"SELECT T.ID FROM T RIGHT OUTER JOIN U ON T.ID = U.TID, V WHERE V.Q = T.PRICE",
       "Table correlation name T" + multiple + " in SELECT SQL statement"},
      {"SELECT T.ID FROM T RIGHT OUTER JOIN U ON T.ID = U.TID, V WHERE T.PRICE <= V.Q",
       "Table correlation name T" + multiple + " in SELECT SQL statement"},
      {"DELETE FROM T RIGHT OUTER JOIN U ON T.ID = U.TID",
       "U table cannot be the target of a RIGHT OUTER JOIN in DELETE SQL statement"},
      {"UPDATE T SET PRICE = 1 FROM T RIGHT OUTER JOIN U ON T.ID = U.TID",
       "U table cannot be the target of a RIGHT OUTER JOIN in UPDATE SQL statement"},
  };
  for (const auto& [text, message] : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorOf(text).substr(0, message.size()), message);
  }
  // Joined by WHERE with the table written after a RIGHT join, the turned table stays allowed.
  EXPECT_EQ(Run("SELECT T.ID FROM T RIGHT OUTER JOIN U ON T.ID = U.TID WHERE T.PRICE >= U.QTY ORDER BY 1"),
            (Rows{"1", "1", "3"}));
}

// DISTINCT without WHERE over a non-unique index takes its values and RecordIDs from the keys
// and reads no record; the rows are what reading every record gives, NULLs, deleted first
// records of a key, descending indexes and byte-order texts included. Under the Turkish
// collation equal keys need not be equal texts: every text is then read from its record.
TEST_F(SelectExecutionTest, DistinctTakesItsValuesFromTheKeysWithoutReadingRecords) {
  const auto exec = [&](const std::string& text) {
    std::string plan;
    Prepare(text).Execute(0, nullptr, nullptr, false, plan);
  };
  for (const uint32_t locale : {0u, kTurkishLocaleId}) {
    SCOPED_TRACE(locale);
    const std::string table = locale == 0 ? "D0" : "DT";
    MakeTable(table, {{"V", FLD_INTEGER}, {"G", FLD_INTEGER}, {"W", FLD_STRING}}, 0, locale);
    // I, ı, İ, i and their neighbours, in Windows-1254.
    const std::vector<TCell> texts = {"\xFD", "I", "\xDD", "i", std::nullopt, "Ilik", "\xFDl\xFDk", "a", "A"};
    std::vector<std::vector<TCell>> rows;
    for (int i = 0; i < 300; ++i)
      rows.push_back({std::to_string(i), i % 7 == 0 ? TCell() : TCell(std::to_string(i % 5 - 2)),
                      texts[size_t(i * 5 % int(texts.size()))]});
    Append(table, rows);
    exec("DELETE FROM " + table + " WHERE V < 4");
    const std::vector<std::string> statements = {"SELECT DISTINCT G FROM " + table, "SELECT DISTINCT W FROM " + table,
                                                 "SELECT DISTINCT W, G FROM " + table,
                                                 "SELECT DISTINCT G FROM " + table + " ORDER BY G DESC"};
    std::vector<std::vector<std::string>> read_whole;
    for (const auto& text : statements) read_whole.push_back(Run(text));
    // TOP under an ORDER BY no index serves walks the table holding a batch at a time; rows of
    // equal keys come as the whole ordered result has them.
    const std::vector<std::string> ordered = Run("SELECT V, W, G FROM " + table + " ORDER BY W DESC, G");
    EXPECT_EQ(Run("SELECT V, W, G FROM " + table + " ORDER BY W DESC, G TOP 40"),
              std::vector<std::string>(ordered.begin(), ordered.begin() + 40));
    EXPECT_LE(statement->Counters().RecordsHeld, 256u);
    exec("CREATE INDEX ByGd ON " + table + " (G DESC)");
    exec("CREATE INDEX ByW ON " + table + " (W)");
    exec("CREATE INDEX ByGW ON " + table + " (G DESC, W)");
    for (size_t i = 0; i < statements.size(); ++i) {
      SCOPED_TRACE(statements[i]);
      EXPECT_EQ(Run(statements[i]), read_whole[i]);
      const bool from_keys = locale == 0 || i == 0 || i == 3;
      if (from_keys) {
        EXPECT_EQ(statement->Counters().RecordsRead, 0u);
      }
      if (!from_keys) {
        EXPECT_GT(statement->Counters().RecordsRead, 0u);
      }
    }
  }
}

// TOP under an ORDER BY no index serves keeps, among equal keys, the rows added first, also
// where records added later took slots that deleted ones left.
TEST_F(SelectExecutionTest, TopKeepsTheRowsAddedFirstAmongEqualKeysWhateverTheirSlots) {
  MakeTable("S", {{"V", FLD_INTEGER}, {"G", FLD_INTEGER}});
  const auto rows = [](int from, int to) {
    std::vector<std::vector<TCell>> made;
    for (int i = from; i < to; ++i)
      made.push_back({std::to_string(i), i % 9 == 0 ? TCell() : TCell(std::to_string(i % 3))});
    return made;
  };
  Append("S", rows(0, 600));
  std::string plan;
  Prepare("DELETE FROM S WHERE V < 200").Execute(0, nullptr, nullptr, false, plan);
  Append("S", rows(600, 800));
  for (const std::string order : {"G", "G DESC"}) {
    SCOPED_TRACE(order);
    const std::vector<std::string> ordered = Run("SELECT V, G FROM S ORDER BY " + order);
    for (const size_t n : {size_t(1), size_t(150), size_t(450)})
      EXPECT_EQ(Run("SELECT V, G FROM S ORDER BY " + order + " TOP " + std::to_string(n)),
                std::vector<std::string>(ordered.begin(), ordered.begin() + ptrdiff_t(n)));
  }
}

// TOP under an ORDER BY no index serves keeps the same rows, bytes and NULLs as the whole
// ordered result, for columns of every stored type of fixed size, a computed one and a memo.
TEST_F(SelectExecutionTest, TopOverStoredTypesKeepsTheWholeOrdersFirstRows) {
  std::string plan;
  Prepare("CREATE TABLE F (ID INTEGER, M MONEY, D DATE, T TIME, S TIMESTAMP, B BOOLEAN, L LARGEINT, "
          "N NUMERIC(10,2), W SMALLINT, NOTE MEMO, WD WORD, FL FLOAT, A AUTOINC)")
      .Execute(0, nullptr, nullptr, false, plan);
  for (int i = 0; i < 150; ++i) {
    const auto value = [&](const std::string& text) { return i % 11 == 4 ? std::string("NULL") : text; };
    const int k = (i * 37) % 23;  // ties among the rows
    const std::string two = std::to_string(10 + k % 18);
    const std::string hour = (k < 10 ? "0" : "") + std::to_string(k);
    Prepare("INSERT INTO F (ID, M, D, T, S, B, L, N, W, NOTE, WD, FL) VALUES (" + std::to_string(i) + ", " +
            value(std::to_string(k - 9) + ".25") + ", " +
            value("'2024-02-" + two + "'") + ", " + value("'" + hour + ":0" + std::to_string(k % 7) + ":00'") + ", " +
            value("'2023-12-" + two + " 0" + std::to_string(k % 9) + ":30:00'") + ", " +
            value(k % 2 == 0 ? "TRUE" : "FALSE") + ", " + value(std::to_string(int64_t(k - 11) * 4000000000LL)) + ", " +
            value(std::to_string(k * 3 - 30) + ".5") + ", " + value(std::to_string(500 - k * 40)) + ", " +
            value("'n" + std::to_string(i) + "'") + ", " + value(std::to_string(k * 2000)) + ", " +
            value(std::to_string(k - 11) + ".125") + ")")
        .Execute(0, nullptr, nullptr, false, plan);
  }
  // The values' bytes as stored (Run's text form reads four bytes of the narrower types).
  const auto raw = [&](const std::string& text) {
    TQueryStatement& s = Prepare(text);
    s.Execute(0, nullptr, nullptr, false, plan);
    std::vector<std::string> rows;
    for (const auto& row : s.SelectResult().Rows) {
      std::string line;
      for (const auto& value : row)
        line += value.Null ? std::string("~|") : std::string(value.Bytes.begin(), value.Bytes.end()) + "|";
      rows.push_back(line);
    }
    return rows;
  };
  const std::string columns =
      "SELECT ID, M, D, T, S, B, L, N, W, NOTE, WD, FL, A, M * 2 AS M2 FROM F WHERE ID <> 3 ORDER BY ";
  for (const std::string order : {"M DESC, ID", "D", "T DESC", "S", "B, L DESC", "L", "N DESC", "W", "WD DESC",
                                  "FL, ID DESC", "A DESC", "M2, ID DESC"}) {
    SCOPED_TRACE(order);
    const std::vector<std::string> whole = raw(columns + order);
    ASSERT_EQ(whole.size(), 149u);
    for (const size_t n : {size_t(1), size_t(20), size_t(149)})
      EXPECT_EQ(raw(columns + order + " TOP " + std::to_string(n)),
                std::vector<std::string>(whole.begin(), whole.begin() + ptrdiff_t(n)));
  }
}

// A table found by a key of a unique one-field index gives its one record per driving row and
// is not read on past it; a non-unique index still gives every record of the key.
TEST_F(SelectExecutionTest, AUniqueKeyFindsOneRecordPerDrivingRow) {
  MakeTable("P", {{"ID", FLD_INTEGER}, {"N", FLD_STRING}}, 1);
  Append("P", {{"1", "bir"}, {"2", "iki"}, {"3", "\xFC\xE7"}, {"4", "d\xF6rt"}, {"5", "be\xFE"}});
  MakeTable("Q", {{"PID", FLD_INTEGER}, {"X", FLD_INTEGER}});
  Append("Q", {{"1", "10"}, {"1", "11"}, {"3", "12"}, {std::nullopt, "13"}, {"9", "14"}, {"3", "15"}});
  using Rows = std::vector<std::string>;
  EXPECT_EQ(Run("SELECT Q.X, P.N FROM Q INNER JOIN P ON P.ID = Q.PID ORDER BY Q.X"),
            (Rows{"10|bir", "11|bir", "12|\xFC\xE7", "15|\xFC\xE7"}));
  EXPECT_EQ(statement->Counters().RecordsRead, 6u + 4u);
  EXPECT_EQ(statement->Counters().JoinedRowsTested, 4u);
  EXPECT_EQ(Run("SELECT Q.X, P.N FROM Q LEFT OUTER JOIN P ON P.ID = Q.PID ORDER BY Q.X"),
            (Rows{"10|bir", "11|bir", "12|\xFC\xE7", "13|", "14|", "15|\xFC\xE7"}));
  // Found the other way round, through an index on Q.PID that is not unique.
  std::string plan;
  Prepare("CREATE INDEX ByPID ON Q (PID)").Execute(0, nullptr, nullptr, false, plan);
  EXPECT_EQ(Run("SELECT Q.X, P.N FROM P INNER JOIN Q ON Q.PID = P.ID ORDER BY Q.X NOJOINOPTIMIZE"),
            (Rows{"10|bir", "11|bir", "12|\xFC\xE7", "15|\xFC\xE7"}));
  EXPECT_EQ(statement->Counters().JoinedRowsTested, 4u);
  // A unique index over the sought field and another holds several records of the key.
  Prepare("DROP INDEX Q.ByPID").Execute(0, nullptr, nullptr, false, plan);
  Prepare("CREATE UNIQUE INDEX ByPIDX ON Q (PID, X)").Execute(0, nullptr, nullptr, false, plan);
  EXPECT_EQ(Run("SELECT Q.X, P.N FROM P INNER JOIN Q ON Q.PID = P.ID ORDER BY Q.X NOJOINOPTIMIZE"),
            (Rows{"10|bir", "11|bir", "12|\xFC\xE7", "15|\xFC\xE7"}));
  EXPECT_EQ(statement->Counters().JoinedRowsTested, 4u);
}

// A temporary result's indexes are built from its sorted keys (in memory, or from runs spilled
// to disk): the files verify, every index walks as the key-by-key inserts of SELECT INTO give
// it, record numbers agree, and edits of the result afterwards keep all of that.
TEST_F(SelectExecutionTest, ResultIndexesBuiltFromSortedKeysMatchInsertedOnesThroughEdits) {
  MakeTable("B", {{"V", FLD_INTEGER}, {"G", FLD_INTEGER}, {"W", FLD_STRING}});
  std::vector<std::vector<TCell>> rows;
  for (int i = 0; i < 3000; ++i)
    rows.push_back({std::to_string(i * 37 % 101 - 50), i % 7 == 0 ? TCell() : TCell(std::to_string(i % 5 - 2)),
                    std::string(1, char('a' + i % 26))});
  Append("B", rows);
  const auto walk = [](TDataCursor& cursor, std::vector<std::vector<std::string>>& walks) {
    for (int i = 0; i <= cursor.GetIndexCount(); ++i) {
      cursor.SelectIndex(uint8_t(i));
      std::vector<std::string> lines;
      ForEachVisibleRecord(cursor, [&](std::span<const uint8_t> record) {
        std::string line;
        for (int32_t f = 1; f <= cursor.GetFieldCount(); ++f) {
          const TFieldDefinition& field = cursor.GetFieldDef(f);
          line += "|";
          if (record[size_t(field.Offset())] == 0) continue;
          const uint8_t* value = record.data() + field.Offset() + 1;
          line += field.Type() == FLD_STRING ? std::string(reinterpret_cast<const char*>(value))
                                             : std::to_string(int32_t(LoadLE32(value)));
        }
        lines.push_back(line);
      });
      for (uint32_t n = 1; n <= lines.size(); n += 61) {
        EXPECT_TRUE(cursor.SetToRecNo(n));
        EXPECT_EQ(cursor.GetRecordNumber(), n);
      }
      walks.push_back(lines);
    }
    cursor.SelectIndex(0);
  };
  // The first record changed, the second deleted, one appended.
  const auto edit = [](TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.GetRecordSize());
    uint8_t value[4] = {7, 0, 0, 0};
    ASSERT_TRUE(cursor.SetToRecNo(1));
    ASSERT_EQ(cursor.GetCurRecord(record, true), 0);
    cursor.SetFieldData(1, record, false, false, value);
    cursor.ModifyRecord(record);
    ASSERT_TRUE(cursor.SetToRecNo(2));
    ASSERT_EQ(cursor.GetCurRecord(record, false), 0);
    cursor.DeleteRecord(record);
    cursor.InitNewRecord(record);
    cursor.SetFieldData(1, record, false, false, value);
    cursor.AppendRecord(record);
  };
  int copies = 0;
  // The temporary result's files, as they stand, copied under a name of their own and verified.
  const auto verify = [&](TDataCursor& cursor) {
    cursor.FlushBuffers(true, false, true, true, true);
    const std::filesystem::path to = std::filesystem::path(folder.Path()) / ("copy" + std::to_string(++copies));
    std::filesystem::create_directories(to);
    for (const std::string& extension : {engine.TableDataExtension, engine.TableIndexExtension}) {
      std::filesystem::copy_file(std::filesystem::path(folder.Path()) / (cursor.GetTableName() + extension),
                                 to / ("C" + extension));
    }
    TDataDirectory* copy = session->OpenDirectory("", to.string() + "/", false);
    {
      TDataCursor checked(*copy);
      checked.SetTableName("C");
      checked.Exclusive = true;
      EXPECT_TRUE(checked.RepairTable(true, false, false, false, false));
    }
    session->CloseDirectory(copy);
  };
  const std::vector<std::string> queries = {"SELECT V, G, W FROM B ORDER BY V DESC, W",
                                            "SELECT V, G, W FROM B ORDER BY G, V", "SELECT DISTINCT G, W FROM B",
                                            "SELECT G, COUNT(*) FROM B GROUP BY G"};
  int into = 0;
  const int32_t data_budget = engine.MaxTableDataBufferSize, index_budget = engine.MaxTableIndexBufferSize,
                blob_budget = engine.MaxTableBlobBufferSize;
  // With no cache budget in the private folder, at the defaults the smaller results in memory.
  for (const auto& [in_files, memory] :
       std::vector<std::pair<bool, size_t>>{{true, 0}, {true, 256}, {false, 0}, {false, 256}}) {
    engine.MaxTableDataBufferSize = in_files ? 0 : data_budget;
    engine.MaxTableIndexBufferSize = in_files ? 0 : index_budget;
    engine.MaxTableBlobBufferSize = in_files ? 0 : blob_budget;
    const size_t saved = memory == 0 ? 0 : SetDeferredKeyMemory(memory);
    for (const std::string& query : queries) {
      SCOPED_TRACE(query + " " + std::to_string(memory) + (in_files ? " in files" : ""));
      std::string plan;
      std::vector<std::vector<std::string>> temporary, inserted;
      Prepare(query).Execute(0, nullptr, nullptr, false, plan);
      ASSERT_TRUE(statement->ResultCursor()->ResultTable);
      walk(*statement->ResultCursor(), temporary);
      if (in_files) verify(*statement->ResultCursor());
      edit(*statement->ResultCursor());
      walk(*statement->ResultCursor(), temporary);
      if (in_files) verify(*statement->ResultCursor());
      std::string text = query;
      text.insert(text.find(" FROM"), " INTO K" + std::to_string(++into));
      Prepare(text).Execute(0, nullptr, nullptr, false, plan);
      walk(*statement->ResultCursor(), inserted);
      edit(*statement->ResultCursor());
      walk(*statement->ResultCursor(), inserted);
      EXPECT_EQ(temporary, inserted);
    }
    if (memory != 0) SetDeferredKeyMemory(saved);
  }
}

// In a session that flushes every write to disk, a temporary result's files are never synced
// (they go when it closes), while a SELECT INTO table's are.
TEST_F(SelectExecutionTest, OnlyTemporaryResultsGoUnsynced) {
  session->SetForceBufferFlush(true);
  const std::filesystem::path folder_on_disk = std::filesystem::path(folder.Path()) / "db";
  std::filesystem::create_directories(folder_on_disk);
  directory = session->OpenDirectory("", folder_on_disk.string() + "/", false);
  MakeTable("T", {{"ID", FLD_INTEGER}, {"NAME", FLD_STRING}});
  Append("T", {{"1", "b"}, {"2", "a"}});
  Run("SELECT ID, NAME FROM T ORDER BY NAME");
  statement.reset();
  const uint64_t before = OsFlushFileCount();
  EXPECT_EQ(Run("SELECT ID, NAME FROM T ORDER BY NAME"), (std::vector<std::string>{"2|a", "1|b"}));
  statement.reset();
  EXPECT_EQ(OsFlushFileCount(), before);
  Run("SELECT ID, NAME INTO K FROM T ORDER BY NAME");
  EXPECT_GT(OsFlushFileCount(), before);
  // The table's own files flush to disk, not only its journal.
  TDataTable& kept = *statement->ResultCursor()->Table();
  EXPECT_FALSE(kept.DataFile().Transient || kept.IndexFile().Transient || kept.BlobFile().Transient);
}

}  // namespace
}  // namespace tavrix
