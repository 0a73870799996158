// An import that fails half-way into a result or a table held alone: what its first lines
// added is taken back, and the dataset shows the rows and the count it had.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/dataset/query_component.h"
#include "engine/dataset/table_component.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/dataset/tests/query_test_helpers.h"
#include "engine/lib/error_codes.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

struct FailedImportTest : CursorDataSetFixture {
  FailedImportTest() {
    RunScript("Work", "CREATE TABLE T (ID INTEGER, NAME VARCHAR(10), PRIMARY KEY (ID));"
                      "INSERT INTO T VALUES (1, 'a'); INSERT INTO T VALUES (2, 'b'); INSERT INTO T VALUES (3, 'c');");
    // Two good lines, then a bad number.
    testing::WriteWholeFile(folder.File("bad.txt"), "ID;NAME\r\n7;x\r\n8;y\r\nz;w\r\n");
  }
  static std::vector<std::string> Rows(TTavrixDataSet& data) {
    std::vector<std::string> rows;
    for (data.First(); !data.Eof(); data.Next())
      rows.push_back(data.FieldByName("ID").AsString() + "|" + data.FieldByName("NAME").AsString());
    return rows;
  }
};

TEST_F(FailedImportTest, TheCountAndRowsAreThoseBeforeTheImport) {
  TTavrixQuery canned;
  canned.SetDatabaseName("Work");
  canned.SetSQLText("SELECT ID, NAME FROM T ORDER BY NAME DESC");
  TTavrixQuery live;
  live.SetDatabaseName("Work");
  live.RequestLive = true;
  live.SetSQLText("SELECT * FROM T");
  TTavrixTable alone;
  alone.SetDatabaseName("Work");
  alone.SetTableName("T");
  alone.SetExclusive(true);
  const struct {
    const char* name;
    TTavrixDataSet& data;
  } cases[] = {{"result table", canned}, {"live result", live}, {"table held alone", alone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.data.Open();
    const std::vector<std::string> before = Rows(c.data);
    ASSERT_EQ(before.size(), 3u);
    TTextTransferOptions options;
    options.Headers = true;
    options.Delimiter = ';';
    EXPECT_EQ(EngineErrorOf([&] { c.data.ImportTable(folder.File("bad.txt"), options); }), TAVRIX_IMPORTERROR);
    EXPECT_EQ(c.data.RecordCount(), 3);
    EXPECT_EQ(Rows(c.data), before);
    EXPECT_EQ(c.data.RecordCount(), 3);
    c.data.Close();
  }
}

}  // namespace
}  // namespace tavrix
