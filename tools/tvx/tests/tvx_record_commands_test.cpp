// tvx insert, update and delete as real processes. The data file they leave is read by an
// independent python3 reader: every stored RecordHash is the MD5 of the record's bytes, the
// texts of the CSV arrive as Windows-1254, the RecordIDs are those handed out.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// Drives insert, update and delete as child processes and judges them by exit code, both output
// streams and the records that end up in the data file. Each test starts from a new, empty Cari
// table made by the fixture, writes its input with Csv, runs Tvx and usually calls ReadBack to see
// what was stored. Since IDs are handed out from 1 in insertion order, tests can name a record by
// its row's position in the CSV.
const std::string kTvx = std::string(TAVRIX_BIN_DIR) + "/tvx";
const std::string kReader = std::string(TAVRIX_SOURCE_DIR) + "/tools/tvx/tests/read_records.py";

// args is a copy, so putting the program name in front does not touch the caller's list. Standard
// input is empty unless a file is named, so a command that reads it gets end of file instead of
// waiting. Errors are captured apart from the output, which lets tests require an empty output on
// failure.
testing::ProgramResult Tvx(std::vector<std::string> args, const std::string& input = "/dev/null") {
  args.insert(args.begin(), kTvx);
  return testing::RunProgram(args, {{}, input, testing::ErrorOutput::Capture});
}

struct TvxRecords : ::testing::Test {
  TvxRecords() {
    // The schema sets up the failures tested below: the unique ByCode index refuses repeated
    // codes, and NOT NULL on CODE refuses a row without one. EXPECT is used because ASSERT cannot
    // return from a constructor, so the test body still runs if create fails.
    const auto made = Tvx({"create", folder.Path(), "Cari",
                           "ID AUTOINC, CODE INTEGER NOT NULL, NAME VARCHAR(30), CITY VARCHAR(20), "
                           "PRICE DECIMAL(10,2), DAY DATE, OK BOOLEAN, STAMP TIMESTAMP, CODES BYTES(4)",
                           "--index", "PRIMARY(ID)", "--index", "ByCode(CODE) UNIQUE", "--index", "ByName(NAME)"});
    EXPECT_EQ(made.exitCode, 0) << made.errors;
  }
  std::string Csv(const std::string& name, const std::string& text) {
    const std::string path = folder.File(name);
    // Binary mode keeps "\r\n" and raw bytes as given. The temporary stream closes with this
    // statement, so the file is complete before its path is used; an existing file of that name is
    // replaced.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The python reader's lines: RecordID -> the rest of its line.
  std::map<std::string, std::string> ReadBack(std::string* totals = nullptr) {
    const auto read = testing::RunProgram({"python3", kReader, folder.File("cari.dat")},
                                          {{}, "/dev/null", testing::ErrorOutput::Capture});
    EXPECT_EQ(read.exitCode, 0) << read.errors;
    std::map<std::string, std::string> records;
    std::istringstream lines(read.output);
    for (std::string line; std::getline(lines, line);) {
      // The summary line is no record: it goes to the caller if asked for, and totals stays as it
      // was if no such line comes.
      if (line.rfind("count ", 0) == 0) {
        if (totals) *totals = line;
        continue;
      }
      // Splits at the first space: "1 hash-ok ID=1" becomes key "1" and value "hash-ok ID=1". Keys
      // are text, so the map runs "1", "10", "100", and tests look records up by key rather than
      // by position.
      const size_t space = line.find(' ');
      records[line.substr(0, space)] = line.substr(space + 1);
    }
    return records;
  }
  testing::TempFolder folder;
};

TEST_F(TvxRecords, EveryStoredHashIsTheMD5OfTheRecordsBytes) {
  std::string csv = "CODE,NAME,CITY,PRICE,DAY,OK,STAMP,CODES\n";
  // Picked by i % 6, so row 6 gets the first entry and row 5 the empty one. The quoted entry holds
  // a comma that must not split the field.
  const char* cities[] = {"İstanbul", "Çanakkale", "Muğla", "Şırnak", "\"Ağrı, merkez\"", ""};
  for (int i = 1; i <= 200; ++i) {
    // Each date is valid: months run from 01 to 09 and days from 10 to 19, so row 200 gets
    // 2024-03-10. Names end in three blanks to be trimmed, and every third row leaves CODES empty.
    csv += std::to_string(i) + ",Müşteri " + std::to_string(i) + "   ," + cities[i % 6] + "," +
           std::to_string(i) + ".25,2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "," +
           (i % 2 ? "true" : "false") + ",2024-05-06 07:08:09.123," + (i % 3 ? "0x0a0B" : "") + "\n";
  }
  const auto inserted = Tvx({"insert", folder.Path(), "Cari", Csv("rows.csv", csv)});
  ASSERT_EQ(inserted.exitCode, 0) << inserted.errors;
  EXPECT_EQ(inserted.output, "200\n");
  std::string totals;
  const auto records = ReadBack(&totals);
  EXPECT_EQ(totals, "count 200 live 200");
  ASSERT_EQ(records.size(), 200u);
  // The reader's lines show just ID, CODE, NAME and CITY, so this hash check is what covers the
  // stored bytes of the other columns.
  for (const auto& [id, rest] : records) EXPECT_EQ(rest.rfind("hash-ok ", 0), 0u) << id << " " << rest;
  // Trailing blanks go, the texts are Windows-1254 in the file, an empty field is NULL.
  EXPECT_EQ(records.at("1"), "hash-ok ID=1 CODE=1 NAME=Müşteri 1 CITY=Çanakkale");
  EXPECT_EQ(records.at("4"), "hash-ok ID=4 CODE=4 NAME=Müşteri 4 CITY=Ağrı, merkez");
  EXPECT_EQ(records.at("6"), "hash-ok ID=6 CODE=6 NAME=Müşteri 6 CITY=İstanbul");
  EXPECT_EQ(records.at("5"), "hash-ok ID=5 CODE=5 NAME=Müşteri 5 CITY=NULL");

  // Edits and deletes keep the hashes true.
  ASSERT_EQ(Tvx({"update", folder.Path(), "Cari", "--id", "7", "NAME=Yeni ad", "CITY="}).exitCode, 0);
  // Row 8 must vanish from both counts and from the listing, while row 7 keeps its CODE and loses
  // the city it had.
  ASSERT_EQ(Tvx({"delete", folder.Path(), "Cari", "--id", "8"}).exitCode, 0);
  const auto after = ReadBack(&totals);
  EXPECT_EQ(totals, "count 199 live 199");
  EXPECT_EQ(after.count("8"), 0u);
  EXPECT_EQ(after.at("7"), "hash-ok ID=7 CODE=7 NAME=Yeni ad CITY=NULL");
  for (const auto& [id, rest] : after) EXPECT_EQ(rest.rfind("hash-ok ", 0), 0u) << id << " " << rest;
}

TEST_F(TvxRecords, AFailedRowKeepsTheRowsBeforeItUnlessInATransaction) {
  const std::string csv = Csv("dup.csv", "CODE,NAME\n1,a\n2,b\n1,c\n4,d\n");
  const auto plain = Tvx({"insert", folder.Path(), "Cari", csv});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_EQ(plain.output, "");
  // The engine's error names the CSV line, and the rows that stay are counted.
  EXPECT_EQ(plain.errors,
            "error 9729: line 4: Duplicate key found in the index 'ByCode' of the table 'Cari'\n"
            "2 rows appended before line 4\n");
  EXPECT_EQ(ReadBack().size(), 2u);

  const std::string more = Csv("more.csv", "code,name\n10,x\n11,y\n10,z\n");
  const auto whole = Tvx({"insert", folder.Path(), "Cari", more, "--transaction"});
  EXPECT_EQ(whole.exitCode, 1);
  EXPECT_EQ(whole.errors,
            "error 9729: line 4: Duplicate key found in the index 'ByCode' of the table 'Cari'\n"
            "nothing appended: the transaction was rolled back\n");
  EXPECT_EQ(ReadBack().size(), 2u);
  // The same codes 10 and 11 now go in, which shows that the rollback took their keys out of the
  // unique index along with the rows.
  const std::string good = Csv("good.csv", "CODE,NAME\n10,x\n11,y\n");
  const auto done = Tvx({"insert", folder.Path(), "Cari", good, "--transaction"});
  EXPECT_EQ(done.exitCode, 0) << done.errors;
  EXPECT_EQ(done.output, "2\n");
  EXPECT_EQ(ReadBack().size(), 4u);
  // Standard input.
  const auto piped = Tvx({"insert", folder.Path(), "Cari", "-"}, Csv("in.csv", "CODE\n12\n"));
  // "-" reads the CSV from standard input. Only CODE is given, which is enough because it is the
  // one NOT NULL column.
  EXPECT_EQ(piped.output, "1\n") << piped.errors;
}

TEST_F(TvxRecords, ACsvSavedAsUtf8WithAByteOrderMarkIsRead) {
  // The literal is split because a hex escape takes every hex digit that follows, and the C of
  // CODE is one. The "\r" before each line end must not stick to NAME or to the value.
  const std::string csv = Csv("bom.csv", "\xEF\xBB\xBF" "CODE,NAME\r\n5,Gül\r\n");
  const auto inserted = Tvx({"insert", folder.Path(), "Cari", csv});
  EXPECT_EQ(inserted.exitCode, 0) << inserted.errors;
  EXPECT_EQ(inserted.output, "1\n");
  EXPECT_EQ(ReadBack().at("1"), "hash-ok ID=1 CODE=5 NAME=Gül CITY=NULL");
}

// A blank line is a NULL in a one-field file, as tvx dump writes it, and nothing in a file of
// more fields; a partial byte order mark is part of the first field name.
TEST_F(TvxRecords, BlankLinesAndPartialByteOrderMarks) {
  ASSERT_EQ(Tvx({"create", folder.Path(), "Liste", "NAME VARCHAR(10)"}).exitCode, 0);
  // Four rows: a, NULL, b, NULL. The blank line at the end counts as a row, and the dump below
  // must give back exactly this text.
  const std::string one = "NAME\na\n\nb\n\n";
  const auto listed = Tvx({"insert", folder.Path(), "Liste", Csv("one.csv", one)});
  EXPECT_EQ(listed.output, "4\n") << listed.errors;
  EXPECT_EQ(Tvx({"dump", folder.Path(), "Liste"}).output, one);

  // Blank lines stand before the header, between the rows and at the end; with two fields in the
  // header none of them becomes a record.
  const auto several = Tvx({"insert", folder.Path(), "Cari", Csv("two.csv", "\r\nCODE,NAME\r\n7,x\r\n\r\n8,y\r\n\r\n")});
  EXPECT_EQ(several.output, "2\n") << several.errors;
  EXPECT_EQ(ReadBack().size(), 2u);

  // Only the first two bytes match a UTF-8 byte order mark, so nothing is stripped and the header
  // is refused before any row is stored.
  const auto partial = Tvx({"insert", folder.Path(), "Cari", Csv("mark.csv", "\xEF\xBB\x80" "CODE\n1\n")});
  EXPECT_NE(partial.exitCode, 0);
  EXPECT_NE(partial.errors.find("the header line: a field name holds a character"), std::string::npos)
      << partial.errors;
  EXPECT_EQ(ReadBack().size(), 2u);
}

TEST_F(TvxRecords, BadInputIsAClearError) {
  // args holds the command name first and then what follows the table name; csv is used by insert
  // alone, and error is a part of the message, not the whole. Two cases may share an input to
  // check different parts of one message.
  struct Case {
    std::vector<std::string> args;
    std::string csv;
    int exit;
    std::string error;
  };
  // Exit code 1 stands for bad data or an engine error, 2 for a wrong command line. Several rows
  // reuse CODE 1, which the table already holds, yet must fail on their bad value and not as a
  // duplicate key.
  const std::vector<Case> cases = {
      {{"insert"}, "CODE,NOPE\n1,a\n", 1, "the header line: the table Cari has no field 'NOPE'"},
      {{"insert"}, "CODE,NAME\n1\n", 1, "line 2: 1 fields, the header has 2"},
      // A value tvx cannot read says which form it takes.
      {{"insert"}, "CODE\nabc\n", 1,
       "error: line 2: CODE: 'abc' is not an integer the field can hold; expected a whole number such as 1234\n"
       "0 rows appended before line 2\n"},
      {{"insert"}, "CODE,PRICE\n1,\"12,5\"\n", 1, "line 2: PRICE: '12,5' is not a valid"},
      {{"insert"}, "CODE,PRICE\n1,\"12,5\"\n", 1, "; expected a number with '.' such as 1234.56\n"},
      {{"insert"}, "CODE,DAY\n1,2024-13-01\n", 1, "line 2: DAY: '2024-13-01' is not a valid date; expected YYYY-MM-DD"},
      {{"insert"}, "CODE,DAY\n1,13.01.2024\n", 1, "; expected YYYY-MM-DD\n"},
      {{"insert"}, "CODE,STAMP\n1,2024-01-01T10:00\n", 1, "; expected YYYY-MM-DD HH:MM:SS or"},
      {{"insert"}, "CODE,OK\n1,yes\n", 1, "line 2: OK: 'yes' is not a boolean; expected true or false"},
      {{"insert"}, "CODE,CODES\n1,0x0102030405\n", 1, "line 2: CODES: '0x0102030405' is not bytes the field can hold"},
      {{"insert"}, "CODE,CODES\n1,0102\n", 1, "; expected hex bytes with a 0x prefix such as 0x0a1b\n"},
      {{"insert"}, "CODE,NAME\n\"1,x\n", 1, "error: line 2: a quoted field is not closed\n0 rows appended"},
      // A character Windows-1254 lacks is bad data, not bad usage.
      {{"insert"}, "CODE,NAME\n5,a\n6,\xE2\x9C\x93\n", 1,
       "error: line 3: NAME: the value holds a character that Windows-1254 cannot hold: \xE2\x9C\x93\n"
       "1 row appended before line 3\n"},
      {{"insert", "--delimiter", "\xC2\xA7"}, "CODE\n1\n", 2, "tvx: insert takes an ASCII delimiter"},
      {{"insert"}, "NAME\nx\n", 1, "error 9732: "},
      {{"update", "--id", "99", "NAME=x"}, "", 1, "error 8710: Record not found in the table 'Cari'"},
      {{"update", "--id", "1", "NAME"}, "", 2, "tvx: 'NAME' is not FIELD=VALUE"},
      {{"update", "NAME=x"}, "", 2, "tvx: update needs --id N"},
      {{"insert", "extra"}, "CODE\n1\n", 2, "usage: tvx insert DIR TABLE FILE.csv"},
      {{"delete", "--id", "99"}, "", 1, "error 8710: Record not found in the table 'Cari'"},
  };
  // Gives the table one record, with ID 1, so that --id 99 misses in a table that is not empty.
  ASSERT_EQ(Tvx({"insert", folder.Path(), "Cari", Csv("one.csv", "CODE\n1\n")}).exitCode, 0);
  for (const Case& c : cases) {
    // Rebuilds the command line around the folder and table: {"update", "--id", "99", "NAME=x"}
    // becomes update DIR Cari --id 99 NAME=x, and for insert the CSV path comes before the
    // options.
    std::vector<std::string> args = {c.args[0], folder.Path(), "Cari"};
    if (c.args[0] == "insert") args.push_back(Csv("bad.csv", c.csv));
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const auto result = Tvx(args);
    SCOPED_TRACE(c.csv + " " + c.error);
    EXPECT_EQ(result.exitCode, c.exit);
    EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
    EXPECT_EQ(result.output, "");
  }
  // One record is the row inserted before the loop, the other is "5,a" from the case whose next
  // line fails. The other cases must leave nothing behind.
  EXPECT_EQ(ReadBack().size(), 2u);
}

TEST_F(TvxRecords, ADelimiterOtherThanAComma) {
  // With ';' as delimiter a comma is ordinary text, so c,d needs no quotes, while a;b does.
  const auto inserted = Tvx({"insert", folder.Path(), "Cari", Csv("semi.csv", "CODE;NAME;PRICE\n1;\"a;b\";12.5\n2;c,d;\n"),
                             "--delimiter", ";"});
  ASSERT_EQ(inserted.exitCode, 0) << inserted.errors;
  EXPECT_EQ(inserted.output, "2\n");
  EXPECT_EQ(ReadBack().at("2"), "hash-ok ID=2 CODE=2 NAME=c,d CITY=NULL");
  EXPECT_EQ(ReadBack().at("1"), "hash-ok ID=1 CODE=1 NAME=a;b CITY=NULL");
}

}  // namespace
}  // namespace tavrix
