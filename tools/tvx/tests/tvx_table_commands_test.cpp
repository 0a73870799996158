// tvx create, drop and rename as real processes: the definitions another process wrote are
// the ones the checks complete here, byte for byte; a python3 reader of the data header
// agrees with what a cursor reads; the column syntax with every SQL type name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/field_types.h"
#include "engine/os/win1254.h"
#include "test_support/child_process.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/table_columns.h"

namespace tavrix {
namespace {

// The path comes from a macro set at compile time, so the tests run the tvx in that binary folder.
const std::string kTvx = std::string(TAVRIX_BIN_DIR) + "/tvx";
// The script prints lines of the form name=value, which the create test splits into a map.
const std::string kHeaderReader = std::string(TAVRIX_SOURCE_DIR) + "/engine/core/tests/read_data_header.py";

// The arguments are taken by value, so putting the program's path in front changes only this copy.
// Error text is captured, since many tests compare it.
testing::ProgramResult Tvx(std::vector<std::string> args) {
  args.insert(args.begin(), kTvx);
  return testing::RunProgram(args, {{}, "/dev/null", testing::ErrorOutput::Capture});
}

// A file counts as present only if reading it gives at least one byte, so an empty file is
// reported as absent.
bool Exists(const std::string& path) { return !testing::ReadWholeFile(path).empty(); }

// MEMO and GRAPHIC are the two BLOB columns that the header check counts. The last name is not
// ASCII, so it has to survive the way from UTF-8 to Windows-1254 and back.
const char* kColumns =
    "ID AUTOINC, NAME VARCHAR(40) NOT NULL, TUTAR MONEY, NOTLAR MEMO, KOD CHAR(10), "
    "FIYAT DECIMAL(10,2), RESIM GRAPHIC, \"ÜNVAN\" WIDECHAR(20)";

// The parser is called directly here, without a tvx process, first with column lists and then with
// an index specification.
TEST(TvxColumns, EveryTypeName) {
  struct Case {
    const char* written;
    uint8_t type, subtype;
    uint16_t size;
    uint8_t scale;
  };
  // Synonyms must give the same definition. The precision of a DECIMAL is dropped and only the
  // scale stays: DECIMAL(12,4) gives size 0 and scale 4. FLOAT(8,2) keeps neither number, and GUID
  // gets its size 38 without being given one.
  const std::vector<Case> cases = {
      {"SMALLINT", FLD_SMALLINT, 0, 0, 0},         {"WORD", FLD_WORD, 0, 0, 0},
      {"INTEGER", FLD_INTEGER, 0, 0, 0},           {"int", FLD_INTEGER, 0, 0, 0},
      {"INTEGER IDENTITY", FLD_INTEGER, SUB_AUTOINC, 0, 0}, {"AUTOINC", FLD_INTEGER, SUB_AUTOINC, 0, 0},
      {"LARGEINT", FLD_LARGEINT, 0, 0, 0},         {"DECIMAL(12,4)", FLD_DECIMAL, 0, 0, 4},
      {"NUMERIC", FLD_DECIMAL, 0, 0, 0},           {"FLOAT(8,2)", FLD_FLOAT, 0, 0, 0},
      {"MONEY", FLD_FLOAT, SUB_MONEY, 0, 0},       {"CHAR(5)", FLD_STRING, SUB_FIXED, 5, 0},
      {"CHARACTER(6)", FLD_STRING, SUB_FIXED, 6, 0}, {"VARCHAR(512)", FLD_STRING, 0, 512, 0},
      {"WIDECHAR(256)", FLD_STRING, SUB_WIDE, 256, 0}, {"GUID", FLD_STRING, SUB_GUID, 38, 0},
      {"BYTES(16)", FLD_BYTES, 0, 16, 0},          {"BINARY(2)", FLD_BYTES, 0, 2, 0},
      {"VARBYTES(30)", FLD_VARBYTES, 0, 30, 0},    {"VARBINARY(1)", FLD_VARBYTES, 0, 1, 0},
      {"DATE", FLD_DATE, 0, 0, 0},                 {"TIME", FLD_TIME, 0, 0, 0},
      {"TIMESTAMP", FLD_TIMESTAMP, 0, 0, 0},       {"BOOLEAN", FLD_BOOLEAN, 0, 0, 0},
      {"BOOL", FLD_BOOLEAN, 0, 0, 0},              {"BIT", FLD_BOOLEAN, 0, 0, 0},
      {"BLOB", FLD_BLOB, 0, 0, 0},                 {"LONGVARBINARY", FLD_BLOB, 0, 0, 0},
      {"MEMO", FLD_BLOB, SUB_MEMO, 0, 0},          {"LONGVARCHAR", FLD_BLOB, SUB_MEMO, 0, 0},
      {"GRAPHIC", FLD_BLOB, SUB_GRAPHIC, 0, 0},
  };
  for (const Case& c : cases) {
    // NOT NULL is added to each type, so the parser must also find the end of forms such as
    // INTEGER IDENTITY or DECIMAL(12,4) correctly.
    const auto fields = tvx::ParseColumns(std::string("F ") + c.written + " NOT NULL");
    ASSERT_EQ(fields.size(), 1u) << c.written;
    EXPECT_EQ(fields[0].Type(), c.type) << c.written;
    EXPECT_EQ(fields[0].Subtype(), c.subtype) << c.written;
    EXPECT_EQ(fields[0].Size(), c.size) << c.written;
    EXPECT_EQ(fields[0].Scale(), c.scale) << c.written;
    EXPECT_TRUE(fields[0].Required()) << c.written;
  }
  // These sit just past the limits accepted above: 513 after VARCHAR(512), 257 after
  // WIDECHAR(256), scale 5 after scale 4. The others lack a size, name an unknown type, carry
  // stray words or end in a comma.
  for (const char* wrong : {"F VARCHAR", "F VARCHAR(0)", "F VARCHAR(513)", "F WIDECHAR(257)", "F DECIMAL(10,5)",
                            "F TEXT", "F INTEGER NOT", "F INTEGER EXTRA", "F INTEGER,", "F MONEY(3)"})
    EXPECT_THROW(tvx::ParseColumns(wrong), std::invalid_argument) << wrong;
  const auto fields = tvx::ParseColumns("A INTEGER, B VARCHAR(9)");
  // The lower-case b has to find column B, and RecordID is accepted although it is not in the
  // list.
  const TIndexDescriptor index = tvx::ParseIndexSpec("ByB(b DESC, RecordID) UNIQUE NOCASE", fields);
  EXPECT_EQ(index.Name(), "ByB");
  // Field numbers count from 1, so B, the second column, is 2. RecordID has the number -1.
  EXPECT_EQ(index.FieldNumber(0), 2);
  EXPECT_EQ(index.FieldNumber(1), -1);
  EXPECT_TRUE(index.FieldDescending(0));
  EXPECT_TRUE(index.Unique());
  EXPECT_TRUE(index.CaseInsensitive());
  // C is not among the parsed fields, so the specification is refused at parsing.
  EXPECT_THROW(tvx::ParseIndexSpec("X(C)", fields), std::invalid_argument);
}

// The fixture gives each test its own folder and an engine inside the test process, so that what
// tvx wrote can be checked without going through tvx again.
struct TvxFixture : ::testing::Test {
  TvxFixture() {
    engine.Activate(TEngineActivation{});
    engine.LoadLocales();
  }
  // This body runs before the members are destroyed, so the sessions close while the engine and
  // the folder still exist.
  ~TvxFixture() override { engine.FreeSessions(); }
  // The directory is opened at the first call and reused after that. Tests that only start tvx
  // never open a session here.
  TDataDirectory& Directory() {
    if (!directory) directory = engine.CreateSession()->OpenDirectory("", folder.Path() + "/", false);
    return *directory;
  }
  // Members are destroyed in reverse order, so the folder, declared first, outlives the engine
  // that may have files open in it.
  testing::TempFolder folder;
  TDataEngine engine;
  // Null until Directory() is called. The fixture never deletes it: it comes from a session of the
  // engine.
  TDataDirectory* directory = nullptr;
};

TEST_F(TvxFixture, CreateInOneProcessReadsBackIdenticallyInAnother) {
  // The page size 1020 and the BLOB block size 100 are deliberately uneven: the table stores them
  // as 1024 and 104, which the header checks below confirm.
  const auto created = Tvx({"create", folder.Path(), "Cari", kColumns, "--index", "PRIMARY(ID)", "--index",
                            "ByName(NAME DESC) NOCASE", "--page-size", "1020", "--blob-block", "100", "--locale",
                            "1055"});
  ASSERT_EQ(created.exitCode, 0) << created.errors;
  EXPECT_EQ(created.output, "");

  // What the checks complete here from the same columns...
  TTableStructure s;
  // The engine keeps names in Windows-1254, so the column text is converted first. Otherwise the
  // stored bytes of the last column's name would differ.
  s.Fields = tvx::ParseColumns(Utf8ToWin1254(kColumns));
  TDataDirectory& directory = Directory();
  TTableErrors errors(engine, "Cari", directory.GetNameOrPath());
  // This mirrors PRIMARY(ID): the first part of the first index is field 1.
  s.Indexes[0].SetFieldNumber(0, 1);
  // The sizes are passed as they end up, 1024 and 104. The call fills in the remaining parts of
  // the fields, so it must come before the byte comparison.
  CheckTableStructure(errors, 1055, false, "", 1024, 104, s.Fields, 0, s.Indexes, false);
  // ...is what the other process stored, byte for byte.
  const std::vector<uint8_t> file = testing::ReadFileBytes(folder.File("cari.dat"));
  // The field definitions start at byte 512 and take 768 bytes each. With 8 fields the file needs
  // at least 6656 bytes, and this check keeps the iterators below inside the buffer.
  ASSERT_GE(file.size(), 512 + 768 * s.Fields.size());
  // The field at index i starts at 512 + 768 * i, so the third one starts at byte 2048.
  for (size_t i = 0; i < s.Fields.size(); ++i)
    EXPECT_TRUE(std::equal(s.Fields[i].Bytes.begin(), s.Fields[i].Bytes.end(), file.begin() + 512 + 768 * long(i)))
        << "field " << i + 1;

  TDataCursor cursor(directory);
  // The table was created as Cari and is opened as CARI, so this also checks that case does not
  // matter.
  cursor.SetTableName("CARI");
  cursor.Open();
  ASSERT_EQ(cursor.GetFieldCount(), s.Fields.size());
  // Indexes keep the order of the --index options: PRIMARY is 0 and ByName is 1.
  EXPECT_EQ(cursor.Table()->GetIndexDefinition(1).Name(), "ByName");
  EXPECT_TRUE(cursor.Table()->GetIndexDefinition(1).CaseInsensitive());
  EXPECT_EQ(cursor.Table()->GetIndexDefinition(1).KeyLength(), 42 + 4);

  // A python3 reader of the header agrees with the cursor.
  const auto read = testing::RunProgram({"python3", kHeaderReader, folder.File("cari.dat")});
  ASSERT_EQ(read.exitCode, 0);
  std::map<std::string, std::string> values;
  std::istringstream lines(read.output);
  for (std::string line; std::getline(lines, line);) {
    // The line is cut at its first equals sign, so a value may contain another one.
    const size_t eq = line.find('=');
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  EXPECT_EQ(values["version"], "6");
  EXPECT_EQ(values["record_count"], "0");
  EXPECT_EQ(values["record_size"], std::to_string(cursor.GetRecordSize()));
  EXPECT_EQ(values["field_count"], std::to_string(cursor.GetFieldCount()));
  EXPECT_EQ(values["blob_field_count"], "2");
  EXPECT_EQ(values["index_page_size"], std::to_string(cursor.GetIndexPageSize()));
  // The cursor and the script are first compared with each other, then with a fixed number, so the
  // two cannot pass by agreeing on a wrong value.
  EXPECT_EQ(values["index_page_size"], "1024");
  EXPECT_EQ(values["blob_block_size"], "104");
  EXPECT_EQ(values["locale"], "1055");
  EXPECT_EQ(values["encrypted"], "0");
  for (size_t i = 0; i < s.Fields.size(); ++i) {
    const TFieldDefinition& f = cursor.FieldDefinitions()[i];
    std::ostringstream expected;
    // A field line holds number, name, type, size, offset and storage size. The type is cast to
    // int because a stream would print a uint8_t as a character.
    expected << f.Number() << "," << Win1254ToUtf8(f.Name()) << "," << int(f.Type()) << "," << f.Size() << ","
             << f.Offset() << "," << f.StorageSize();
    EXPECT_EQ(values["field" + std::to_string(i + 1)], expected.str());
  }
  // The cursor is closed before further tvx processes work on the same table.
  cursor.Close();

  // `tvx info` (a third process) tells the same facts as the python3 reader.
  const auto info = Tvx({"info", folder.Path(), "Cari"});
  ASSERT_EQ(info.exitCode, 0) << info.errors;
  std::map<std::string, std::string> facts;
  std::vector<std::string> info_fields;
  std::istringstream info_lines(info.output);
  for (std::string line; std::getline(info_lines, line);) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    // The comparison covers everything before the colon, so "field count" does not pass for
    // "field". From a field line only the name is kept, up to the next blank, which works because
    // none of these column names contains one.
    if (line.compare(0, colon, "field") == 0)
      info_fields.push_back(line.substr(colon + 2, line.find(' ', colon + 2) - colon - 2));
    else
      facts[line.substr(0, colon)] = line.substr(colon + 2);
  }
  EXPECT_EQ(facts["version"], values["version"]);
  EXPECT_EQ(facts["record count"], values["record_count"]);
  EXPECT_EQ(facts["record size"], values["record_size"]);
  EXPECT_EQ(facts["page size"], values["index_page_size"]);
  EXPECT_EQ(facts["BLOB block size"], values["blob_block_size"]);
  EXPECT_EQ(facts["locale"], values["locale"]);
  // The header stores 0 or 1 where info prints false or true, so the value is translated before
  // comparing.
  EXPECT_EQ(facts["encrypted"], values["encrypted"] == "1" ? "true" : "false");
  EXPECT_EQ(facts["field count"], values["field_count"]);
  EXPECT_EQ(facts["BLOB field count"], values["blob_field_count"]);
  EXPECT_EQ(facts["last autoinc"], values["last_autoinc"]);
  EXPECT_EQ(facts["user version"], values["user_major"] + "." + values["user_minor"]);
  ASSERT_EQ(info_fields.size(), s.Fields.size());
  for (size_t i = 0; i < s.Fields.size(); ++i) {
    const std::string line = values["field" + std::to_string(i + 1)];
    // The name is the text between the first and second comma: a line starting "2,NAME," gives
    // NAME.
    const size_t first = line.find(',');
    EXPECT_EQ(info_fields[i], line.substr(first + 1, line.find(',', first + 1) - first - 1));
  }

  // The name differs from the existing table's only in case, so the second create has to be
  // refused.
  const auto again = Tvx({"create", folder.Path(), "CARI", "A INTEGER"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.errors.rfind("error 13060: ", 0), 0u) << again.errors;
  EXPECT_NE(again.errors.find("The table 'CARI' already exists"), std::string::npos) << again.errors;
}

// The field and index lines of `tvx info` in the form `create` takes.
std::pair<std::string, std::vector<std::string>> StructureOfInfo(const std::string& info) {
  std::string columns;
  std::vector<std::string> indexes;
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);) {
    // The prefix includes the colon and the blank, 7 characters, so lines such as "index count: 2"
    // are not taken. Columns are joined with commas because create takes them as one argument,
    // while each index needs its own --index.
    if (line.rfind("field: ", 0) == 0) columns += (columns.empty() ? "" : ", ") + line.substr(7);
    if (line.rfind("index: ", 0) == 0) indexes.push_back(line.substr(7));
  }
  return {columns, indexes};
}

TEST_F(TvxFixture, InfoTellsTheStructureInTheFormCreateTakes) {
  // The first column's name and the second index's name contain a blank and so need quotes, inside
  // the index specification as well.
  ASSERT_EQ(Tvx({"create", folder.Path(), "Cari",
                 "\"Adı Soyadı\" VARCHAR(40) NOT NULL, Ünvan WIDECHAR(10), KOD INTEGER, B BYTES(8), D DECIMAL(10,2)",
                 "--index", "PRIMARY(KOD)", "--index", "\"Ad Kod\"(\"Adı Soyadı\" DESC, KOD) NOCASE", "--index",
                 "ByB(B, Ünvan DESC) UNIQUE"})
                .exitCode,
            0);
  const auto first = Tvx({"info", folder.Path(), "Cari"});
  ASSERT_EQ(first.exitCode, 0) << first.errors;
  const auto [columns, indexes] = StructureOfInfo(first.output);
  // Quotes come back only where a name needs them. DECIMAL(10,2) returns as DECIMAL(0,2), because
  // the precision is not kept.
  EXPECT_EQ(columns,
            "\"Adı Soyadı\" VARCHAR(40) NOT NULL, Ünvan WIDECHAR(10), KOD INTEGER, B BYTES(8), D DECIMAL(0,2)");
  EXPECT_EQ(indexes, (std::vector<std::string>{"PRIMARY(KOD)", "\"Ad Kod\"(\"Adı Soyadı\" DESC, KOD) NOCASE",
                                                "ByB(B, Ünvan DESC) UNIQUE"}));

  // Written back, the same lines make the same table.
  std::vector<std::string> args = {"create", folder.Path(), "Kopya", columns};
  for (const std::string& index : indexes) args.insert(args.end(), {"--index", index});
  const auto again = Tvx(args);
  ASSERT_EQ(again.exitCode, 0) << again.errors;
  // The pair compares columns and indexes at once. Only the structure is compared, as the rest of
  // the output names a different table.
  EXPECT_EQ(StructureOfInfo(Tvx({"info", folder.Path(), "Kopya"}).output), StructureOfInfo(first.output));
}

// Exit code 2 means that tvx refused the command line itself, and 1 that the engine refused a
// well-formed request.
TEST_F(TvxFixture, UsageErrorsExitTwo) {
  EXPECT_EQ(Tvx({"create", folder.Path(), "T", "A TEXT"}).exitCode, 2);
  EXPECT_EQ(Tvx({"create", folder.Path(), "T", "A\xE5\x90\x8D INTEGER"}).exitCode, 2) << "not Windows-1254";
  // The option stands last and has no value.
  EXPECT_EQ(Tvx({"create", folder.Path(), "T", "A INTEGER", "--page-size"}).exitCode, 2);
  // The index names a column B that the table does not have.
  EXPECT_EQ(Tvx({"create", folder.Path(), "T", "A INTEGER", "--index", "X(B)"}).exitCode, 2);
  EXPECT_EQ(Tvx({"drop", folder.Path()}).exitCode, 2);
  EXPECT_EQ(Tvx({"rename", folder.Path(), "T"}).exitCode, 2);
  EXPECT_EQ(Tvx({"frobnicate", folder.Path()}).exitCode, 2);
  // Words past the command's own are refused, not ignored: "drop DIR A B" would drop A alone.
  ASSERT_EQ(Tvx({"create", folder.Path(), "A", "X INTEGER"}).exitCode, 0);
  EXPECT_EQ(Tvx({"create", folder.Path(), "B", "X INTEGER", "Y INTEGER"}).exitCode, 2);
  EXPECT_EQ(Tvx({"drop", folder.Path(), "A", "B"}).exitCode, 2);
  EXPECT_EQ(Tvx({"rename", folder.Path(), "A", "B", "C"}).exitCode, 2);
  EXPECT_EQ(Tvx({"info", folder.Path(), "A", "B"}).exitCode, 2);
  // Table A still exists and B never came into being, so the commands with extra words were
  // refused before they changed anything.
  EXPECT_TRUE(Exists(folder.File("a.dat")));
  EXPECT_FALSE(Exists(folder.File("b.dat")));
  // RecordID parses as a column name, but the engine's structure check refuses it. That is why the
  // exit code is 1 here and not 2.
  const auto checked = Tvx({"create", folder.Path(), "T", "RecordID INTEGER"});
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_EQ(checked.errors.rfind("error 10038: ", 0), 0u) << checked.errors;
  EXPECT_FALSE(Exists(folder.File("t.dat")));
}

TEST_F(TvxFixture, RenameAndDropTurkishNames) {
  // The MEMO column gives the table a .blb file, so rename and drop have three files to handle.
  ASSERT_EQ(Tvx({"create", folder.Path(), "Müşteri", "AD VARCHAR(20), NOT MEMO"}).exitCode, 0);
  EXPECT_TRUE(Exists(folder.File("müşteri.dat")));
  ASSERT_EQ(Tvx({"create", folder.Path(), "Banka", "AD VARCHAR(20)"}).exitCode, 0);
  // The source is found although it is written with other letters. Error 13060 shows that the
  // refusal is about the target banka, which is taken.
  const auto taken = Tvx({"rename", folder.Path(), "MÜŞTERI", "banka"});
  EXPECT_EQ(taken.exitCode, 1);
  EXPECT_EQ(taken.errors.rfind("error 13060: ", 0), 0u) << taken.errors;
  ASSERT_EQ(Tvx({"rename", folder.Path(), "müşteri", "Cari"}).exitCode, 0);
  EXPECT_FALSE(Exists(folder.File("müşteri.dat")));
  for (const char* name : {"cari.dat", "cari.idx", "cari.blb"}) EXPECT_TRUE(Exists(folder.File(name))) << name;

  {
    // Another process holds the table open: nothing may be dropped or renamed.
    testing::TChildHolder holder([&] {
      // The engine and the cursor are created with new and never deleted, so the table stays open
      // after this function returns, for as long as the child lives.
      auto* engine = new TDataEngine;
      engine->Activate(TEngineActivation{});
      TDataDirectory* d = engine->CreateSession()->OpenDirectory("", folder.Path() + "/", false);
      auto* held = new TDataCursor(*d);
      held->SetTableName("Cari");
      held->Open();
      return 0;
    });
    // The refusals below prove something only if the child really opened the table, so its return
    // value is checked first.
    ASSERT_EQ(holder.SetupResult(), 0);
    EXPECT_EQ(Tvx({"drop", folder.Path(), "Cari"}).exitCode, 1);
    EXPECT_EQ(Tvx({"rename", folder.Path(), "Cari", "Eski"}).exitCode, 1);
  }
  // The holder's block has ended by now. The refused commands must have left all three files under
  // their old names.
  for (const char* name : {"cari.dat", "cari.idx", "cari.blb"}) EXPECT_TRUE(Exists(folder.File(name))) << name;

  // With the other process gone the same drop succeeds, which shows that the open table was the
  // reason for the refusal.
  ASSERT_EQ(Tvx({"drop", folder.Path(), "CARI"}).exitCode, 0);
  for (const char* name : {"cari.dat", "cari.idx", "cari.blb"}) EXPECT_FALSE(Exists(folder.File(name))) << name;
  // A table that was already dropped gives error 11010, as a SELECT from an unknown table does.
  const auto gone = Tvx({"drop", folder.Path(), "Cari"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_EQ(gone.errors.rfind("error 11010: ", 0), 0u) << gone.errors;
}

// One name, however its Turkish letters are cased, is one table: its files, `tables` and
// `info` spell it alike, and files an older fold left with an İ in their names are found.
TEST_F(TvxFixture, TurkishNamesFoldAlikeEverywhere) {
  ASSERT_EQ(Tvx({"create", folder.Path(), "MÜŞTERİ", "AD VARCHAR(20)"}).exitCode, 0);
  EXPECT_TRUE(Exists(folder.File("müşteri.dat")));
  ASSERT_EQ(Tvx({"create", folder.Path(), "CARI", "AD VARCHAR(20)"}).exitCode, 0);
  EXPECT_EQ(Tvx({"create", folder.Path(), "Müşteri", "AD VARCHAR(20)"}).exitCode, 1);
  EXPECT_EQ(Tvx({"tables", folder.Path()}).output, "cari\nmüşteri\n");
  const auto first_line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
  for (const char* name : {"müşteri", "MÜŞTERİ", "Müşteri", "MÜŞTERI"}) {
    const auto info = Tvx({"info", folder.Path(), name});
    ASSERT_EQ(info.exitCode, 0) << name << ": " << info.errors;
    EXPECT_EQ(first_line(info.output), "table: müşteri") << name;
  }
  EXPECT_EQ(first_line(Tvx({"info", folder.Path(), "Cari"}).output), "table: cari");
  // ı is a letter of its own.
  EXPECT_EQ(Tvx({"info", folder.Path(), "müşterı"}).exitCode, 1);

  // Renaming the files imitates a table from the older fold. Two extensions are enough, as a table
  // without BLOB columns needs no .blb file here.
  for (const char* extension : {".dat", ".idx"})
    ASSERT_EQ(std::rename(folder.File(std::string("müşteri") + extension).c_str(),
                          folder.File(std::string("müşterİ") + extension).c_str()),
              0);
  // The list shows the spelling found on disk, not the one today's fold would give.
  EXPECT_EQ(Tvx({"tables", folder.Path()}).output, "cari\nmüşterİ\n");
  const auto old = Tvx({"info", folder.Path(), "müşteri"});
  ASSERT_EQ(old.exitCode, 0) << old.errors;
  EXPECT_EQ(first_line(old.output), "table: müşterİ");
}

// A folder from before İ folded to i may hold `carİ` beside `cari`: two tables then, one name
// now. Neither is opened, dropped or restored in the other's place; renaming one's files on
// disk ends it.
TEST_F(TvxFixture, TablesThatTheDottedIFoldJoinsAreNotTakenForEachOther) {
  // The single row, "new" or "old", later tells which of the two tables a command really read.
  for (const auto& [table, row] : {std::pair{"cari", "new"}, std::pair{"eski", "old"}}) {
    ASSERT_EQ(Tvx({"create", folder.Path(), table, "AD VARCHAR(20)"}).exitCode, 0);
    const std::string csv = folder.File(std::string(table) + ".csv");
    testing::WriteWholeFile(csv, std::string("AD\n") + row + "\n");
    ASSERT_EQ(Tvx({"insert", folder.Path(), table, csv}).exitCode, 0);
  }
  // The files of eski take the name carİ, which today's fold makes equal to cari.
  for (const char* extension : {".dat", ".idx"})
    ASSERT_EQ(std::rename(folder.File(std::string("eski") + extension).c_str(),
                          folder.File(std::string("carİ") + extension).c_str()),
              0);
  const std::string backup = folder.File("both.bak");
  ASSERT_EQ(Tvx({"tables", folder.Path()}).output, "cari\ncarİ\n");
  // Even the exact spellings are refused, since both files answer to each of these names.
  for (const char* name : {"cari", "CARI", "carİ", "CARİ"}) {
    SCOPED_TRACE(name);
    const auto dump = Tvx({"dump", folder.Path(), name});
    EXPECT_EQ(dump.exitCode, 1);
    // The refusal comes before any row is printed, so no data of the wrong table can be taken for
    // the right one.
    EXPECT_EQ(dump.output, "");
    EXPECT_NE(dump.errors.find("error 13060: The table '"), std::string::npos) << dump.errors;
    EXPECT_EQ(Tvx({"drop", folder.Path(), name}).exitCode, 1);
    EXPECT_EQ(Tvx({"rename", folder.Path(), name, "yeni"}).exitCode, 1);
    EXPECT_EQ(Tvx({"backup", folder.Path(), backup, name}).exitCode, 1);
  }

  // Renamed apart, each is itself again.
  for (const char* extension : {".dat", ".idx"})
    ASSERT_EQ(std::rename(folder.File(std::string("carİ") + extension).c_str(),
                          folder.File(std::string("eski") + extension).c_str()),
              0);
  // With one file set left under the name, the spelling CARİ leads to cari again, and both tables
  // still hold their own row.
  EXPECT_EQ(Tvx({"dump", folder.Path(), "CARİ"}).output, "AD\nnew\n");
  EXPECT_EQ(Tvx({"dump", folder.Path(), "eski"}).output, "AD\nold\n");

  // A backup made before the fold holds both (here `eski` respelled `carİ` in the file, as the
  // backup stores names in Windows-1254 and both are four letters): each name restores the
  // table spelled as it, and restoring both, whose files would be one, is refused whole.
  ASSERT_EQ(Tvx({"backup", folder.Path(), backup}).exitCode, 0);
  std::string bytes = testing::ReadWholeFile(backup);
  // The byte DD is İ in Windows-1254. The replacement has the same length, so nothing else in the
  // backup moves. Searching on from the same position ends, because the replaced text no longer
  // matches.
  for (size_t at = bytes.find("eski"); at != std::string::npos; at = bytes.find("eski", at)) bytes.replace(at, 4, "car\xDD");
  testing::WriteWholeFile(backup, bytes);
  // This confirms that the backup can still be read after the change and now lists both names.
  ASSERT_NE(Tvx({"backup-info", backup}).output.find("table: cari\ntable: carİ\n"), std::string::npos);
  // The last case has no name, which restores the whole backup, and no rows, which marks it as the
  // one to be refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cari", "new"}, {"CARI", "new"}, {"carİ", "old"}, {"CARİ", "old"}, {"", ""}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& [name, rows] = cases[i];
    SCOPED_TRACE(name);
    // Each case restores into a new folder, so a table from an earlier case cannot cause a clash.
    const std::string target = folder.File("restored-" + std::to_string(i));
    ASSERT_EQ(mkdir(target.c_str(), 0777), 0);
    std::vector<std::string> restore = {"restore", target, backup};
    if (!name.empty()) restore.push_back(name);
    const auto restored = Tvx(restore);
    if (rows.empty()) {
      EXPECT_EQ(restored.exitCode, 1);
      // The message must be the last line of the errors, whatever comes before it. Taking the
      // smaller of the two sizes keeps the start position from going below zero when the error
      // text is shorter than expected.
      const std::string refusal = "\nerror 13060: The table 'carİ' already exists\n";
      EXPECT_EQ(restored.errors.substr(restored.errors.size() - std::min(restored.errors.size(), refusal.size())),
                refusal);
      // The folder lists no table at all, so the first table does not stay behind when the second
      // one clashes.
      EXPECT_EQ(Tvx({"tables", target}).output, "");
    } else {
      EXPECT_EQ(restored.exitCode, 0) << restored.errors;
      // The restored table is listed as cari even when it was asked for as carİ: restore writes
      // the files under the folded name.
      EXPECT_EQ(Tvx({"tables", target}).output, "cari\n");
      EXPECT_EQ(Tvx({"dump", target, name}).output, "AD\n" + rows + "\n");
    }
  }
}

// tvx is a Turkish tool: its tables sort and compare names by the Turkish collation unless
// --locale 0 asks for byte order.
TEST_F(TvxFixture, CreateMakesTurkishTablesUnlessTold) {
  const std::string csv = folder.File("rows.csv");
  testing::WriteWholeFile(csv, "AD,SEHIR\nZeynep,Van\nÇelik,izmir\nCem,İzmir\nılgın,Iğdır\n");
  // The empty string stands for leaving the option out. It also ends the table's name, which gives
  // Cari and Cari0 in the same folder.
  for (const char* locale : {"", "0"}) {
    SCOPED_TRACE(locale);
    const std::string table = std::string("Cari") + locale;
    std::vector<std::string> create = {"create", folder.Path(), table, "AD VARCHAR(20), SEHIR VARCHAR(20)",
                                       "--index", "ByAd(AD)"};
    // This tests whether the string is empty by its first character. The digit '0' is not the zero
    // that ends a string, so "0" does add the option.
    if (*locale != 0) create.insert(create.end(), {"--locale", locale});
    ASSERT_EQ(Tvx(create).exitCode, 0);
    // Insert prints the number of rows it added.
    ASSERT_EQ(Tvx({"insert", folder.Path(), table, csv}).output, "4\n");
    const auto info = Tvx({"info", folder.Path(), table}).output;
    EXPECT_NE(info.find(*locale != 0 ? "\nlocale: 0\n" : "\nlocale: 1055\n"), std::string::npos) << info;
    const auto order = Tvx({"dump", folder.Path(), table, "--index", "ByAd"}).output;
    // Only the Turkish rule turns the i of izmir into İ, so both izmir and İzmir are counted
    // there.
    const auto izmir = Tvx({"count", folder.Path(), table, "--filter", "UPPER(SEHIR) = 'İZMİR'"}).output;
    if (*locale == 0) {
      // In the Turkish alphabet Ç follows C, and ı stands well before z.
      EXPECT_EQ(order, "AD,SEHIR\nCem,İzmir\nÇelik,izmir\nılgın,Iğdır\nZeynep,Van\n");
      EXPECT_EQ(izmir, "2\n");
    } else {
      // In Windows-1254 Ç is C7 and ı is FD, both above Z with 5A, so by bytes these names come
      // last.
      EXPECT_EQ(order, "AD,SEHIR\nCem,İzmir\nZeynep,Van\nÇelik,izmir\nılgın,Iğdır\n");
    }
  }
}

}  // namespace
}  // namespace tavrix
