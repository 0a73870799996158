// Delimited-text import and export on real tables: python3's csv module reads what export
// writes; a file several text buffers long imports exactly; the tokenizer's errors carry the
// line of the file; the small cases of lines, fields and field names; the reader and writer
// on a table of the same structure, for records that go elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/maintenance/delimited_text.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// NAME varchar(30), QTY integer, PRICE float, DAY date.
TTableStructure Items() {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "NAME", FLD_STRING, 0, 30));
  s.Fields.push_back(TFieldDefinition::Make(2, "QTY", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(3, "PRICE", FLD_FLOAT));
  s.Fields.push_back(TFieldDefinition::Make(4, "DAY", FLD_DATE));
  return s;
}

struct ImportExport : CursorDatabaseFixture {
  TDataCursor& Table() {
    Create("Items", Items());
    return Open("Items");
  }
  // The table's fields by name; "" drops a column.
  static std::vector<TFieldDefinition> Fields(std::initializer_list<const char*> names) {
    std::vector<TFieldDefinition> fields;
    for (const char* name : names) {
      TFieldDefinition field;
      field.SetName(name);
      fields.push_back(field);
    }
    return fields;
  }
  TDelimitedTextParams Params(const std::string& text, std::vector<TFieldDefinition> fields) {
    testing::WriteWholeFile(folder.File("in.txt"), text);
    TDelimitedTextParams params;
    params.FileName = folder.File("in.txt");
    params.Fields = std::move(fields);
    params.FieldNamesLine = params.Fields.empty();
    return params;
  }
  // "count" or "code message (line N)" of one import.
  std::string Import(TDataCursor& cursor, const std::string& text,
                     std::vector<TFieldDefinition> fields = Fields({"NAME", "QTY"})) {
    try {
      return std::to_string(cursor.ImportTable(Params(text, std::move(fields))));
    } catch (const ETavrixEngineError& error) {
      return std::to_string(error.ErrorCode()) + " " + error.Context().ErrorMessage + " (line " +
             std::to_string(error.Context().ErrorLine) + ")";
    }
  }
  // NAME|QTY of every live record, "-" for NULL.
  static std::vector<std::string> Rows(TDataCursor& cursor) {
    std::vector<std::string> rows;
    for (uint32_t slot = 1; slot <= cursor.GetRecordSlotCount(); ++slot) {
      cursor.ReadRecordBySlot(slot);
      const auto record = std::as_const(cursor).GetRecordBuffer();
      if (TCursorStorage::GetRecordStatus(record) != kSlotInUse) continue;
      rows.push_back((IsNull(cursor, record, "NAME") ? "-" : GetText(cursor, record, "NAME")) + "|" +
                     (IsNull(cursor, record, "QTY") ? "-" : std::to_string(GetInt(cursor, record, "QTY"))));
    }
    return rows;
  }
};

TEST_F(ImportExport, PythonsCsvModuleReadsWhatExportWrites) {
  TDataCursor& cursor = Table();
  const std::string text =
      "NAME,QTY,PRICE,DAY\r\n"
      "\"a\"\"b\",3,2.5,2024-02-29\r\n"
      "\"\xDE" "eker, \xE7" "ay\",,-0.125,\r\n"  // Şeker, çay (Windows-1254)
      ",-7,,1999-12-31\r\n";
  ASSERT_EQ(Import(cursor, text, {}), "3");
  TDelimitedTextParams params;
  params.FileName = folder.File("out.csv");
  params.Fields = Fields({"NAME", "QTY", "PRICE", "DAY"});
  params.FieldNamesLine = true;
  EXPECT_EQ(cursor.ExportTable(params), 3u);
  const std::string written = testing::ReadWholeFile(params.FileName);
  // The string a"b is six characters: a quote, a, two quotes, b, a quote.
  EXPECT_NE(written.find("\r\n\"a\"\"b\",3,"), std::string::npos);
  EXPECT_EQ(written.find("\n\n"), std::string::npos);

  const char* reader =
      "import csv, json, sys\n"
      "with open(sys.argv[1], newline='', encoding='cp1254') as f:\n"
      "    rows = list(csv.reader(f))\n"
      "raw = open(sys.argv[1], 'rb').read()\n"
      "assert raw.count(b'\\r\\n') == 4 and raw.count(b'\\n') == 4, raw\n"
      "print(json.dumps(rows, ensure_ascii=False))\n";
  const auto read = testing::RunProgram({"python3", "-c", reader, params.FileName}, {{}, "/dev/null",
                                                                                   testing::ErrorOutput::Merge});
  ASSERT_EQ(read.exitCode, 0) << read.output;
  EXPECT_EQ(read.output,
            "[[\"NAME\", \"QTY\", \"PRICE\", \"DAY\"], [\"a\\\"b\", \"3\", \"2.5\", \"2024-02-29\"], "
            "[\"Şeker, çay\", \"\", \"-0.125\", \"\"], [\"\", \"-7\", \"\", \"1999-12-31\"]]\n");

  // Without the names line the same three records come back, and the file imports again.
  params.FieldNamesLine = false;
  EXPECT_EQ(cursor.ExportTable(params), 3u);
  const std::string again = testing::ReadWholeFile(params.FileName);
  EXPECT_EQ(again, written.substr(written.find("\r\n") + 2));
  EXPECT_EQ(Import(cursor, again, Fields({"NAME", "QTY", "PRICE", "DAY"})), "3");
  EXPECT_EQ(Rows(cursor), (std::vector<std::string>{"a\"b|3", "\xDE" "eker, \xE7" "ay|-", "-|-7", "a\"b|3",
                                                     "\xDE" "eker, \xE7" "ay|-", "-|-7"}));
  EXPECT_EQ(EngineErrorCodeOf([&] {
              params.Fields.clear();
              cursor.ExportTable(params);
            }),
            TAVRIX_EXPORTERROR);
}

// Lines of every length from 0 to 29 characters cross the 65528-byte fills at every offset.
TEST_F(ImportExport, AFileOfManyBuffersImportsExactly) {
  TDataCursor& cursor = Table();
  std::string text;
  std::vector<std::string> expected;
  for (int32_t i = 0; i < 12000; ++i) {
    const std::string name = std::string(size_t(i % 30), char('a' + i % 26));
    text += (name.empty() ? "" : "\"" + name + "\"") + "," + std::to_string(i) + "\r\n";
    expected.push_back((name.empty() ? "-" : name) + "|" + std::to_string(i));
  }
  text += "son,12000";  // the last line has no line end
  expected.push_back("son|12000");
  ASSERT_GT(text.size(), 3u * 65528);
  std::vector<int32_t> reports;
  cursor.SetProgressCallback(&reports, [](void* owner, int32_t percent) {
    static_cast<std::vector<int32_t>*>(owner)->push_back(percent);
  });
  EXPECT_EQ(Import(cursor, text), "12001");
  EXPECT_EQ(Rows(cursor), expected);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 100);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));

  // A fault far into the file names its line in the file, not in the fill.
  TDataCursor& other = NewCursor("Items");
  other.Open();
  std::string faulty = text.substr(0, text.rfind("son"));
  faulty += "x,1,2\r\n";
  EXPECT_EQ(Import(other, faulty), "11309 Invalid number of fields in import data (line 12001)");
}

// Values holding CR LF, quotes and the delimiter, exported and imported again, with line ends
// inside values at every offset of the 65528-byte fills.
TEST_F(ImportExport, LineEndsInsideValuesComeBackFromExport) {
  TDataCursor& cursor = Table();
  std::vector<std::string> expected;
  for (int32_t i = 0; i < 6000; ++i) {
    std::string name(size_t(i % 23), char('a' + i % 26));
    name.insert(size_t(i % 7) % (name.size() + 1), i % 5 == 0 ? "\"\r\n," : "\r\n");
    TRecordBytes record = NewRecord(cursor);
    SetText(cursor, record, "NAME", name);
    SetInt(cursor, record, "QTY", i);
    cursor.AppendRecord(record);
    expected.push_back(name + "|" + std::to_string(i));
  }
  TDelimitedTextParams params;
  params.FileName = folder.File("out.csv");
  params.Fields = Fields({"NAME", "QTY"});
  EXPECT_EQ(cursor.ExportTable(params), 6000u);
  const std::string written = testing::ReadWholeFile(params.FileName);
  ASSERT_GT(written.size(), 2u * 65528);
  EXPECT_EQ(Import(cursor, written), "6000");
  std::vector<std::string> twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  EXPECT_EQ(Rows(cursor), twice);
}

TEST_F(ImportExport, LinesFieldsAndErrors) {
  TDataCursor& cursor = Table();
  const std::string long_line(70000, 'x');
  const struct {
    std::string text;
    std::vector<TFieldDefinition> fields;
    std::string result;
    std::vector<std::string> rows;  // the table afterwards (it is emptied between cases)
  } cases[] = {
      {"a,1\r\n\r\nb\r\nc,3", Fields({"NAME", "QTY"}), "3", {"a|1", "b|-", "c|3"}},
      {"a,1,2\r\n", Fields({"NAME", "QTY"}), "11309 Invalid number of fields in import data (line 1)", {}},
      {"a,1\r\nb,2,3\r\n", Fields({"NAME", "QTY"}), "11309 Invalid number of fields in import data (line 2)",
       {"a|1"}},
      {"a,x1\r\n", Fields({"NAME", "QTY"}), "11309 Invalid expression x1 found  in import data (line 1)", {}},
      {"a,1\rb\r\n", Fields({"NAME", "QTY"}), "11309 Expected \n but instead found b in import data (line 1)", {}},
      {"a,1\r", Fields({"NAME", "QTY"}), "11309 Missing \n in import data (line 1)", {}},
      {"a,1\nb,2\r\n", Fields({"NAME", "QTY"}), "11309 Missing \r in import data (line 1)", {}},
      {"'a,1\r\n", Fields({"NAME", "QTY"}), "11309 Expected ' but instead found 'a,1 in import data (line 1)", {}},
      {long_line + "\r\nb,2\r\n", Fields({"NAME", "QTY"}), "11309 Invalid expression ", {}},
      {std::string("a,1\r\nb\0,2\r\n", 11), Fields({"NAME", "QTY"}), "11309 Invalid character 0 found in import data",
       {"a|1"}},
      // A dropped column and a names line that maps the columns by name.
      {"1,skip,a\r\n", Fields({"QTY", "", "NAME"}), "1", {"a|1"}},
  };
  int32_t table = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Create("T" + std::to_string(++table), Items());
    TDataCursor& target = Open("T" + std::to_string(table));
    EXPECT_EQ(Import(target, c.text, c.fields).substr(0, c.result.size()), c.result);
    EXPECT_EQ(Rows(target), c.rows);
  }
  EXPECT_EQ(Import(cursor, "QTY,NAME\r\n5,kalem\r\n,silgi\r\n", {}), "2");
  EXPECT_EQ(Rows(cursor), (std::vector<std::string>{"kalem|5", "silgi|-"}));
  EXPECT_EQ(Import(cursor, "QTY,COLOR\r\n5,red\r\n", {}).substr(0, 5), "9985 ");
  EXPECT_EQ(Import(cursor, "\r\n5\r\n", {}), "11309 No fields specified in import data (line 2)");
  TDelimitedTextParams nothing = Params("a,1\r\n", {});
  nothing.FieldNamesLine = false;
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.ImportTable(nothing); }), TAVRIX_IMPORTERROR);
  EXPECT_EQ(Rows(cursor).size(), 2u);
}

// The reader builds records on one table and hands them on (here to another table of the same
// structure), the writer writes records it is given: the same table and the same bytes as the
// import and export of that table.
TEST_F(ImportExport, ReaderAndWriterServeRecordsOfAnotherTable) {
  TDataCursor& layout = Table();
  Create("Target", Items());
  TDataCursor& target = Open("Target");
  Create("Direct", Items());
  TDataCursor& direct = Open("Direct");
  const std::string text = "DAY,NAME,QTY,PRICE\r\n2024-02-29,\"a\"\"b\",3,2.5\r\n,\"\xDE" "eker, \xE7" "ay\",,-0.125\r\n,,-7,";
  const TDelimitedTextParams in = Params(text, {});
  EXPECT_EQ(ReadDelimitedText(layout, in, [&](std::span<uint8_t> record) { target.AppendRecord(record, false); }),
            3u);
  EXPECT_EQ(layout.GetRecordCount(), 0u);
  EXPECT_EQ(direct.ImportTable(in), 3u);
  target.Resync();
  EXPECT_EQ(Rows(target), Rows(direct));

  TDelimitedTextParams out;
  out.Fields = Fields({"PRICE", "", "NAME", "DAY", "QTY"});
  out.FieldNamesLine = true;
  out.Delimiter = ';';
  out.FileName = folder.File("direct.txt");
  EXPECT_EQ(direct.ExportTable(out), 3u);
  out.FileName = folder.File("written.txt");
  {
    TDelimitedTextWriter writer(layout, out);
    std::vector<uint8_t> record(target.GetRecordSize());
    target.SetToBegin();
    while (target.GetNextRecord(record) == 0) writer.Write(record);
    writer.Finish();
    EXPECT_EQ(writer.Count(), 3u);
  }
  EXPECT_EQ(testing::ReadWholeFile(folder.File("written.txt")), testing::ReadWholeFile(folder.File("direct.txt")));
  EXPECT_NE(testing::ReadWholeFile(folder.File("written.txt")).find("2.5;;\"a\"\"b\";2024-02-29;3\r\n"),
            std::string::npos);
  // A bad value names its line, as the import's does; nothing was handed on for it.
  uint32_t handed = 0;
  EXPECT_EQ(EngineErrorCodeOf([&] {
              ReadDelimitedText(layout, Params("NAME,QTY\r\nx,1\r\ny,z\r\n", {}),
                                [&](std::span<uint8_t>) { ++handed; });
            }),
            TAVRIX_IMPORTERROR);
  EXPECT_EQ(handed, 1u);
}

}  // namespace
}  // namespace tavrix
