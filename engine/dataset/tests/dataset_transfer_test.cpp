// File and stream transfer of the engine's datasets: delimited text exported by a table and
// read back by python3's csv module and by an import into a second table, the import made
// all or nothing with its failing line named, refused field lists, table streams, the
// transfer events, the update object and the provider answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/dataset/base/streams.h"
#include "engine/dataset/table_component.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/lib/dates.h"
#include "engine/lib/engine_error.h"
#include "engine/os/win1254.h"
#include "test_support/run_program.h"

namespace tavrix {
namespace {

// The literals here are UTF-8 while the tables and the text files hold Windows-1254, so texts with
// Turkish letters are converted before they are stored or compared.
std::string W(std::string_view utf8) { return Utf8ToWin1254(utf8); }

struct TransferTest : CursorDataSetFixture {
  // "Cari": ID autoinc (primary), NAME varchar(60), NOTE varchar(60), D date, T timestamp,
  // AMOUNT money, QTY integer, FLAG boolean.
  void CreateCari(TTavrixTable& table, const std::string& name) {
    // Also binds the table object to its database and name, so the caller can open it right after
    // the creation.
    table.SetDatabaseName("Work");
    table.SetTableName(name);
    TTavrixFieldDefs fields(nullptr);
    fields.Add(1, "ID", TFieldType::ftAutoInc, 0, false);
    fields.Add(2, "NAME", TFieldType::ftString, 60, false);
    fields.Add(3, "NOTE", TFieldType::ftString, 60, false);
    fields.Add(4, "D", TFieldType::ftDate, 0, false);
    fields.Add(5, "T", TFieldType::ftDateTime, 0, false);
    fields.Add(6, "AMOUNT", TFieldType::ftCurrency, 0, false);
    fields.Add(7, "QTY", TFieldType::ftInteger, 0, false);
    fields.Add(8, "FLAG", TFieldType::ftBoolean, 0, false);
    table.SetTableFieldDefs(fields);
    TTavrixIndexDefs indexes(nullptr);
    indexes.Add("", "ID", ixPrimary | ixUnique);
    table.SetIndexDefs(indexes);
    table.CreateTable();
  }

  // The result of TryEncodeDate is not looked at, so callers must pass dates that exist.
  // 2024-02-29 does, as 2024 is a leap year.
  static TDateTime Date(int y, int m, int d) {
    TDateTime value = 0;
    TryEncodeDate(y, m, d, value);
    return value;
  }

  // Rows whose texts hold what delimited text finds hard.
  void FillCari(TTavrixTable& table) {
    struct Row {
      std::string name, note;
      bool note_null;
      int y, m, d;
      double amount;
      int qty;
      bool flag;
    };
    // The first row brings Turkish letters, a leap day and four decimals of money; the second
    // quotes, a NULL and negative numbers; the third both delimiters next to quotes, and line ends
    // of both kinds inside one text.
    const Row rows[] = {
        {W("Şükrü Öztürk İĞÇ ı"), W("düz"), false, 2024, 2, 29, 1234.5678, 7, true},
        {W("He said \"merhaba\""), "", true, 1999, 12, 31, -0.01, -3, false},
        {W("a,b;c \"x\",\"y\""), W("satır1\r\nsatır2\nsatır3"), false, 2000, 1, 1, 0, 0, true},
    };
    table.Open();
    for (const Row& row : rows) {
      table.Append();
      table.FieldByName("NAME").SetAsString(row.name);
      // A note that is not assigned stays NULL, which Rows shows as "<null>" and not as an empty
      // text. ID is not assigned either: the autoinc field numbers the rows 1, 2, 3.
      if (!row.note_null) table.FieldByName("NOTE").SetAsString(row.note);
      table.FieldByName("D").SetAsDateTime(Date(row.y, row.m, row.d));
      TDateTime time = 0;
      TryEncodeTime(23, 59, 58, 500, time);
      // The date is a whole number of days and the time a fraction of one, so they are added:
      // 23:59:58.500 is about 0.99998. So late a time with milliseconds would show rounding or a
      // slip into the next day.
      table.FieldByName("T").SetAsDateTime(Date(row.y, row.m, row.d) + time);
      table.FieldByName("AMOUNT").SetAsFloat(row.amount);
      table.FieldByName("QTY").SetAsInteger(row.qty);
      table.FieldByName("FLAG").SetAsBoolean(row.flag);
      table.Post();
    }
    table.Close();
  }

  void FilledCari(TTavrixTable& table) {
    CreateCari(table, "Cari");
    FillCari(table);
  }

  // Every record as "v1|v2|...", a NULL as "<null>".
  static std::vector<std::string> Rows(TTavrixTable& table) {
    // A closed table is opened for the reading and closed again. An open one stays open but is
    // left at its end, so tests that check the current record do so before they call this.
    const bool was_active = table.Active();
    if (!was_active) table.Open();
    std::vector<std::string> out;
    for (table.First(); !table.Eof(); table.Next()) {
      std::string row;
      for (int i = 0; i < table.Fields().Count(); ++i) {
        const TField& field = table.Fields()[i];
        row += (i ? "|" : "") + (field.IsNull() ? std::string("<null>") : field.AsString());
      }
      out.push_back(row);
    }
    if (!was_active) table.Close();
    return out;
  }

  std::string FilePath(const std::string& name) { return folder.Path() + "/" + name; }
};

// Reads the file with python3's csv module (Windows-1254, quotes doubled, line ends inside
// quotes) and prints the fields of each row separated by 0x1F, rows ending in 0x1E.
const char* const kCsvReader = R"(import csv, sys
with open(sys.argv[1], newline='', encoding='cp1254') as f:
    for row in csv.reader(f, delimiter=sys.argv[2]):
        sys.stdout.buffer.write('\x1f'.join(row).encode('cp1254') + b'\x1e')
)";

std::vector<std::vector<std::string>> ReadWithPythonCsv(const std::string& file, char delimiter) {
  const auto result = testing::RunProgram({"python3", "-c", kCsvReader, file, std::string(1, delimiter)});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  std::vector<std::vector<std::string>> rows;
  // The fields may hold line ends, commas and quotes, so the output is cut at two control
  // characters that the test texts don't contain. Each row ends in 0x1E, so nothing is left over
  // after the last one.
  size_t start = 0;
  for (size_t end; (end = result.output.find('\x1e', start)) != std::string::npos; start = end + 1) {
    std::vector<std::string> fields;
    const std::string line = result.output.substr(start, end - start);
    size_t from = 0;
    for (size_t at; (at = line.find('\x1f', from)) != std::string::npos; from = at + 1)
      fields.push_back(line.substr(from, at - from));
    // No separator follows the last field, so it is added after the loop; a row without fields
    // comes out as one empty field.
    fields.push_back(line.substr(from));
    rows.push_back(fields);
  }
  return rows;
}

TEST_F(TransferTest, ExportReadByPythonCsvAndImportedBackUnchanged) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 missing";
  TTavrixTable table;
  FilledCari(table);
  for (const char delimiter : {',', ';', '\t'}) {
    SCOPED_TRACE(std::string(1, delimiter));
    // The same file serves all three delimiters. Each export replaces the one before it, or the
    // reader would find more than 4 rows.
    const std::string file = FilePath("cari.txt");
    TTextTransferOptions options;
    options.Delimiter = delimiter;
    options.Headers = true;
    // The result counts records, not lines: 3 here, while the reader below gets 4 rows with the
    // header.
    EXPECT_EQ(table.ExportTable(file, options), 3u);

    const auto rows = ReadWithPythonCsv(file, delimiter);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"ID", "NAME", "NOTE", "D", "T", "AMOUNT", "QTY", "FLAG"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"1", W("Şükrü Öztürk İĞÇ ı"), W("düz"), "2024-02-29",
                                                 "2024-02-29 23:59:58.500", "1234.5678", "7", "True"}));
    // The NULL note arrives as an empty field, which the csv module can't tell from an empty text.
    // The comparison of Rows below is what shows that the import makes it NULL again.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"2", W("He said \"merhaba\""), "", "1999-12-31",
                                                 "1999-12-31 23:59:58.500", "-0.01", "-3", "False"}));
    EXPECT_EQ(rows[3][1], W("a,b;c \"x\",\"y\""));
    EXPECT_EQ(rows[3][2], W("satır1\r\nsatır2\nsatır3"));

    TTavrixTable copy;
    CreateCari(copy, "CariCopy");
    EXPECT_EQ(copy.ImportTable(file, options), 3u);
    EXPECT_EQ(Rows(copy), Rows(table));
    // The next delimiter creates CariCopy anew, so the table has to be gone by then.
    copy.DeleteTable();
  }
}

TEST_F(TransferTest, AFailedImportLeavesNothingAndNamesItsLine) {
  TTavrixTable table;
  FilledCari(table);
  const auto before = Rows(table);
  const std::string file = FilePath("bad.txt");
  {
    // The block closes the file, so its contents are written out before the import reads it.
    // Binary mode keeps the line ends exactly as given.
    std::ofstream out(file, std::ios::binary);
    out << "NAME,QTY\r\n\"ok 1\",1\r\n\"two\r\nlines\",2\r\n\"bad\",x3\r\n\"never\",4\r\n";
  }
  TTextTransferOptions options;
  options.Headers = true;
  try {
    table.ImportTable(file, options);
    FAIL() << "the import went through";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11309);
    // The line as an editor shows it: the line end inside "two lines" counts too.
    EXPECT_NE(std::string(e.what()).find("Invalid expression x3 found  in import data (line 5)"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Rows(table), before);
  // A long faulty value is cut from the message, the line it stands on is not.
  {
    std::ofstream out(FilePath("long.txt"), std::ios::binary);
    out << "NAME,QTY\r\n\"ok\",1\r\n\"bad\"," << std::string(400, '7') << "x\r\n";
  }
  try {
    table.ImportTable(FilePath("long.txt"), options);
    FAIL() << "the import went through";
  } catch (const ETavrixEngineError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.substr(message.size() - 9), " (line 3)") << message;
    EXPECT_EQ(message.rfind("Tavrix Engine Error # 11309 An error occurred during the import into the table", 0), 0u);
  }
  EXPECT_EQ(Rows(table), before);

  // Open: the same, and the dataset stays on its record.
  table.Open();
  table.First();
  table.Next();
  // The table is open and on its second record here; the failed import must leave it there, with
  // ID 2.
  EXPECT_NE(EngineErrorOf([&] { table.ImportTable(file, options); }), 0);
  EXPECT_EQ(table.FieldByName("ID").AsInteger(), 2);
  table.Close();
  EXPECT_EQ(Rows(table), before);

  // Inside the caller's transaction the records so far stay for the caller to roll back.
  database.StartTransaction();
  EXPECT_EQ(EngineErrorOf([&] { table.ImportTable(file, options); }), 11309);
  EXPECT_TRUE(database.InTransaction());
  // The import does not roll back a transaction it did not start. The two records before the
  // faulty line stay, 3 + 2 = 5, until the caller's rollback.
  EXPECT_EQ(Rows(table).size(), before.size() + 2);
  database.Rollback();
  EXPECT_EQ(Rows(table), before);

  // The in-memory database's tables too.
  TTavrixDatabase memory;
  memory.SetDatabaseName("MEMORY");
  memory.Open();
  CreateItemsTable(*memory.EngineDirectory(), "Scratch", 2);
  TTavrixTable scratch;
  scratch.SetDatabaseName("MEMORY");
  scratch.SetTableName("Scratch");
  {
    std::ofstream out(file, std::ios::binary);
    // The first record is sound and the second is not, so the count of 2 below shows that the
    // record with code 5 was taken back.
    out << "NAME,CODE\r\n\"a\",5\r\n\"b\",x\r\n";
  }
  EXPECT_EQ(EngineErrorOf([&] { scratch.ImportTable(file, options); }), 11309);
  EXPECT_EQ(TableRecordCount(*memory.EngineDirectory(), "Scratch"), 2u);

  // A sound file goes in whole.
  {
    std::ofstream out(file, std::ios::binary);
    out << "NAME,QTY\r\n\"ok 1\",1\r\n\"ok 2\",2\r\n";
  }
  EXPECT_EQ(table.ImportTable(file, options), 2u);
  EXPECT_EQ(Rows(table).size(), before.size() + 2);
  // An open table sees the records at once and stays on its record.
  table.Open();
  table.First();
  table.Next();
  // The same file goes in a second time. It brings no ID and the names need not be unique, so
  // nothing collides: 3 records, 2 from the import before and 2 now make 7.
  EXPECT_EQ(table.ImportTable(file, options), 2u);
  EXPECT_EQ(table.FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(table.RecordCount(), int(before.size()) + 4);
  table.Last();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "ok 2");
  table.Close();
}

TEST_F(TransferTest, FieldListsOfImportAndExport) {
  TTavrixTable table;
  FilledCari(table);
  const std::string file = FilePath("list.txt");
  TStringList names{"NAME", "MISSING"};
  TTextTransferOptions options;
  // The options hold a pointer to the list, not the list itself, so it must outlive the calls that
  // use them.
  options.Fields = &names;
  // Export: a name the table lacks is refused before any file is made.
  EXPECT_EQ(EngineErrorOf([&] { table.ExportTable(file, options); }), 9985);
  EXPECT_FALSE(std::filesystem::exists(file));

  // Import: a column whose name the table lacks is read and dropped.
  {
    std::ofstream out(file, std::ios::binary);
    out << "\"first\",\"dropped\",11\r\n\"second\",\"dropped\",12\r\n";
  }
  // The file has no header line, so this list names its columns by position: text, dropped text,
  // number. The fields not listed stay NULL, and ID gets its autoinc value.
  TStringList with_missing{"NAME", "MISSING", "QTY"};
  options.Fields = &with_missing;
  TTavrixTable copy;
  CreateCari(copy, "CariCopy");
  EXPECT_EQ(copy.ImportTable(file, options), 2u);
  EXPECT_EQ(Rows(copy), (std::vector<std::string>{"1|first|<null>|<null>|<null>|<null>|11|<null>",
                                                  "2|second|<null>|<null>|<null>|<null>|12|<null>"}));

  // An export list picks and orders the columns.
  TStringList two{"QTY", "NAME"};
  options.Fields = &two;
  EXPECT_EQ(copy.ExportTable(file, options), 2u);
  std::ifstream in(file, std::ios::binary);
  // The columns follow the list and not the table, where NAME comes before QTY. Texts are quoted,
  // numbers are not, and without Headers the first line is already a record.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "11,\"first\"\r\n12,\"second\"\r\n");

  // More names than a table can have fields are refused.
  TStringList many;
  // The loop includes 1024 and so adds 1025 names, one too many. Deleting one leaves exactly the
  // limit, which passes, even though the same field is named each time.
  for (int i = 0; i <= 1024; ++i) many.Add("NAME");
  options.Fields = &many;
  EXPECT_EQ(MessageOf([&] { copy.ExportTable(file, options); }), "Too many fields to transfer (at most 1024)");
  many.Delete(0);
  EXPECT_EQ(EngineErrorOf([&] { copy.ExportTable(file, options); }), 0);
}

TEST_F(TransferTest, StreamsReplaceTheirContentsAndLoadFromPositionZero) {
  TTavrixTable table;
  FilledCari(table);
  TMemoryStream stream;
  // The old contents are larger than the saved table and the position stands inside them. A save
  // that appended, or wrote over a part, would leave the stream at 100000 bytes or more.
  stream.WriteText(std::string(100000, 'x'));
  stream.SetPosition(17);
  std::vector<int32_t> saved_percents;
  table.OnSaveToStreamProgress = [&](TTavrixDataSet&, int32_t percent) { saved_percents.push_back(percent); };
  table.SaveToStream(stream);
  EXPECT_LT(stream.Size(), 100000);
  EXPECT_EQ(stream.Memory().front() == 'x' && stream.Memory().back() == 'x', false);
  ASSERT_FALSE(saved_percents.empty());
  EXPECT_EQ(saved_percents.back(), 100);

  // Saved again from an open table on its second record: the same bytes, the same place.
  const std::vector<uint8_t> first = stream.Memory();
  table.Open();
  table.First();
  table.Next();
  table.SaveToStream(stream);
  EXPECT_EQ(stream.Memory(), first);
  EXPECT_EQ(table.FieldByName("ID").AsInteger(), 2);
  // Moving on to ID 3 shows that the table's real position was kept, not just the values of the
  // current record.
  table.Next();
  EXPECT_EQ(table.FieldByName("ID").AsInteger(), 3);
  table.Close();

  TTavrixTable copy;
  CreateCari(copy, "CariCopy");
  // At the end of the stream there is nothing left to read, so the load succeeds only because it
  // goes back to the start first.
  stream.Seek(0, TSeekOrigin::soEnd);
  int loaded_reports = 0;
  copy.OnLoadFromStreamProgress = [&](TTavrixDataSet&, int32_t) { ++loaded_reports; };
  copy.LoadFromStream(stream);
  EXPECT_GT(loaded_reports, 0);
  EXPECT_EQ(Rows(copy), Rows(table));

  // A damaged stream adds nothing.
  TMemoryStream cut(std::string_view(reinterpret_cast<const char*>(first.data()), first.size() - 5));
  EXPECT_NE(EngineErrorOf([&] { copy.LoadFromStream(cut); }), 0);
  EXPECT_EQ(Rows(copy), Rows(table));
}

TEST_F(TransferTest, ImportAndExportProgressReachAssignedEventsOnly) {
  TTavrixTable table;
  FilledCari(table);
  const std::string file = FilePath("p.txt");
  // ID is left out because the file is later imported into the table it came from, where the same
  // primary key values would collide.
  TStringList no_id{"NAME", "QTY"};
  TTextTransferOptions options;
  options.Fields = &no_id;
  std::vector<int32_t> exported, imported;
  table.OnExportProgress = [&](TTavrixDataSet& sender, int32_t percent) {
    EXPECT_EQ(&sender, &table);
    exported.push_back(percent);
  };
  table.ExportTable(file, options);
  ASSERT_FALSE(exported.empty());
  EXPECT_EQ(exported.back(), 100);
  table.OnImportProgress = [&](TTavrixDataSet&, int32_t percent) { imported.push_back(percent); };
  // Taking the handler away silences the next export, though the import handler is assigned by
  // now: the two events are separate.
  table.OnExportProgress = nullptr;
  exported.clear();
  table.ExportTable(file, options);
  EXPECT_TRUE(exported.empty());
  TTavrixTable copy;
  CreateCari(copy, "CariCopy");
  // The handler is assigned on the other table, so this import reports nothing to it. The import
  // into that table itself does.
  copy.ImportTable(file, options);
  EXPECT_TRUE(imported.empty());
  table.ImportTable(file, options);
  ASSERT_FALSE(imported.empty());
  EXPECT_EQ(imported.back(), 100);
}

// Holds just the back pointer. The datasets set and clear it through SetDataSet as the object is
// attached and detached, and the test reads it with GetDataSet.
class TestUpdateObject : public TTavrixDataSetUpdateObject {
 public:
  using TTavrixDataSetUpdateObject::TTavrixDataSetUpdateObject;
  TDataSet* GetDataSet() const override { return dataset_; }
  void SetDataSet(TDataSet* dataset) override { dataset_ = dataset; }
  void Apply(uint8_t) override {}

 private:
  TDataSet* dataset_ = nullptr;
};

TEST_F(TransferTest, UpdateObjectServesOneDatasetAndProviderAnswers) {
  TTavrixTable first, second;
  auto object = std::make_unique<TestUpdateObject>();
  first.SetUpdateObject(object.get());
  EXPECT_EQ(object->GetDataSet(), &first);
  // An update object serves one dataset at a time: giving it to the second takes it from the
  // first, so both sides of the old link are cleared.
  second.SetUpdateObject(object.get());
  EXPECT_EQ(first.UpdateObject(), nullptr);
  EXPECT_EQ(object->GetDataSet(), &second);
  second.SetUpdateObject(nullptr);
  EXPECT_EQ(object->GetDataSet(), nullptr);
  second.SetUpdateObject(object.get());
  // Destroying the object must clear the dataset's pointer to it, or the dataset would keep a
  // dangling one. The block below checks the other order, where the dataset goes first.
  object.reset();
  EXPECT_EQ(second.UpdateObject(), nullptr);
  {
    TestUpdateObject kept;
    {
      TTavrixTable gone;
      gone.SetUpdateObject(&kept);
    }
    EXPECT_EQ(kept.GetDataSet(), nullptr);
  }

  EXPECT_TRUE(first.PSIsSQLSupported());
  // Without a handler the answer is false, so the update is not reported as done.
  EXPECT_FALSE(first.PSUpdateRecord(TUpdateKind::ukInsert, second));
  // Starts with a kind that this test does not pass, so the check for ukInsert shows that the
  // handler ran.
  TUpdateKind seen = TUpdateKind::ukModify;
  first.OnUpdateRecord = [&](TDataSet& delta, TUpdateKind kind, TUpdateAction& action) {
    EXPECT_EQ(&delta, &second);
    EXPECT_EQ(action, TUpdateAction::uaFail);
    seen = kind;
    // The action comes in as uaFail and the handler's choice decides the answer: uaApplied for the
    // delete gives true, uaSkip for the insert gives false.
    action = kind == TUpdateKind::ukDelete ? TUpdateAction::uaApplied : TUpdateAction::uaSkip;
  };
  EXPECT_FALSE(first.PSUpdateRecord(TUpdateKind::ukInsert, second));
  EXPECT_EQ(seen, TUpdateKind::ukInsert);
  EXPECT_TRUE(first.PSUpdateRecord(TUpdateKind::ukDelete, second));

  try {
    // Raised just to get a real engine exception to convert.
    RaiseEngineError(9729);
  } catch (const ETavrixEngineError& e) {
    const EUpdateError first_error = TTavrixDataSet::PSGetUpdateException(e, nullptr);
    EXPECT_EQ(first_error.ErrorCode(), 9729);
    EXPECT_EQ(first_error.PreviousError(), 0);
    EXPECT_EQ(std::string(first_error.what()), e.what());
    // The error converted before is handed in as the previous one, so its code 9729 shows up as
    // PreviousError; with a null pointer above it was 0.
    const EUpdateError next = TTavrixDataSet::PSGetUpdateException(e, &first_error);
    EXPECT_EQ(next.PreviousError(), 9729);
    EXPECT_TRUE(next.OriginalException() != nullptr);
  }
}

}  // namespace
}  // namespace tavrix
