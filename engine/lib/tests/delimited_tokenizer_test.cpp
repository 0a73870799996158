/*
 * Drives TImportParser, which hands out a delimited text one field at a time: NextField moves on
 * and returns a kind, and FieldValue, FieldText, Line and Column then describe that field.
 * Delimiters, CR and LF come back as fields whose kind is the character itself. The parser does
 * not end lines by itself outside quotes; the caller calls NextLine after the LF, as ReadRecords
 * does. Errors are thrown as ETavrixEngineError with the position of the current field.
 */
#include "engine/lib/delimited_tokenizer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {
namespace {

// The names and the context text set here come back in the error context and messages that later
// tests compare, so changing them changes those expectations.
TImportParser ImportParser(char delimiter = ',') {
  TImportParser parser;
  parser.Delimiter = delimiter;
  parser.ErrorCode = TAVRIX_IMPORTERROR;
  parser.TableName = "CARI";
  parser.DatabaseName = "DATA";
  parser.ContextText = "import data";
  return parser;
}

// Every field of a text as (kind, value) pairs, up to the end of the text.
std::vector<std::pair<uint8_t, std::string>> Fields(TImportParser& parser) {
  std::vector<std::pair<uint8_t, std::string>> out;
  while (parser.NextField() != FIELD_END) out.emplace_back(parser.FieldKind(), parser.FieldValue());
  return out;
}

// The import's loop: values and delimiters alternate, lines end in CR LF. Returns the
// records' values.
std::vector<std::vector<std::string>> ReadRecords(TImportParser& parser) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  // True at the start of a line and after a delimiter, false right after a value. A delimiter or
  // line end met while it is true therefore stands for an empty field.
  bool want_value = true;
  for (;;) {
    const uint8_t kind = parser.NextField();
    if (kind == FIELD_END || kind == '\r') {
      // Nothing read since the last line end means no record, so the CR LF at the end of the text
      // does not add an empty one. A blank line is dropped in the same way.
      if (!want_value || !record.empty()) {
        // For "a," the line ends while a value is still wanted, which gives the two fields "a" and
        // "".
        if (want_value) record.emplace_back();  // an empty last field
        records.push_back(std::move(record));
        // A moved-from vector has no guaranteed content, so it is cleared before the next line
        // uses it.
        record.clear();
      }
      if (kind == FIELD_END) return records;
      if (parser.NextField() != '\n') parser.ErrorExpectedChar('\n');
      // Called once the LF is consumed, so the next field gets the new line number and columns
      // from 1.
      parser.NextLine();
      want_value = true;
    } else if (kind == static_cast<uint8_t>(parser.Delimiter)) {
      // In "x,,y" the second comma arrives while a value is wanted and adds the empty field
      // between them.
      if (want_value) record.emplace_back();  // an empty field
      want_value = true;
    } else {
      // Two values with no delimiter between them, such as 'a'b, which arrives as a quoted field
      // and then an unquoted one.
      if (!want_value) parser.Error("Invalid number of fields");
      record.push_back(parser.FieldValue());
      want_value = false;
    }
  }
}

TEST(DelimitedTokenizerTest, SplitsQuotedAndUnquotedFields) {
  TImportParser parser = ImportParser();
  // A delimiter inside quotes is data, and a doubled quote inside quotes stands for one.
  parser.SetLine("a,'b,c',\"d\"\"e\"");
  const std::vector<std::pair<uint8_t, std::string>> expected = {
      {FIELD_UNQUOTED, "a"}, {',', ","}, {FIELD_SINGLE_QUOTED, "b,c"}, {',', ","}, {FIELD_DOUBLE_QUOTED, "d\"e"}};
  EXPECT_EQ(Fields(parser), expected);
}

TEST(DelimitedTokenizerTest, EmptyFieldsBlanksAndColumns) {
  TImportParser parser = ImportParser();
  parser.SetLine("x,,  y  ,z");
  EXPECT_EQ(parser.NextField(), FIELD_UNQUOTED);
  EXPECT_EQ(parser.NextField(), ',');
  EXPECT_EQ(parser.NextField(), ',');  // an empty field: two delimiters in a row
  EXPECT_EQ(parser.NextField(), FIELD_UNQUOTED);
  EXPECT_EQ(parser.FieldValue(), "y  ");  // leading blanks skipped, trailing kept
  // Columns count from 1 and include the skipped blanks: x, two commas and two blanks put y at 6.
  EXPECT_EQ(parser.Column(), 6);

  // SetLine starts over on the same parser, so columns count from 1 again.
  parser.SetLine("x,y");
  parser.NextField();
  parser.NextField();
  parser.NextField();
  EXPECT_EQ(parser.FieldText(), "y");
  EXPECT_EQ(parser.Column(), 3);
  EXPECT_EQ(parser.NextField(), FIELD_END);
  EXPECT_EQ(parser.NextField(), FIELD_END);  // the end stays the end

  // Another delimiter; unquoted fields collapse doubled quotes too.
  parser = ImportParser(';');
  // With ';' as delimiter the comma is plain data. The last field is a quoted empty text, which
  // has a kind of its own, unlike the empty field between two delimiters.
  parser.SetLine("1,5;a''b;\"\"");
  const std::vector<std::pair<uint8_t, std::string>> expected = {
      {FIELD_UNQUOTED, "1,5"}, {';', ";"}, {FIELD_UNQUOTED, "a'b"}, {';', ";"}, {FIELD_DOUBLE_QUOTED, ""}};
  EXPECT_EQ(Fields(parser), expected);
}

TEST(DelimitedTokenizerTest, ABlankDelimiterIsNotSkippedAsABlank) {
  TImportParser parser = ImportParser(' ');
  // The two blanks after the closing quote are two delimiters, so an empty field lies between "b
  // c" and "12".
  parser.SetLine("a 'b c'  12\r\nx y\r\n");
  EXPECT_EQ(ReadRecords(parser), (std::vector<std::vector<std::string>>{{"a", "b c", "", "12"}, {"x", "y"}}));

  // Tabs are data to the blank skipping.
  parser = ImportParser('\t');
  // With a tab as delimiter blanks are skipped again before a field, but the one after the a stays
  // in its value.
  parser.SetLine("  a \t\t 'b'");
  const std::vector<std::pair<uint8_t, std::string>> expected = {
      {FIELD_UNQUOTED, "a "}, {'\t', "\t"}, {'\t', "\t"}, {FIELD_SINGLE_QUOTED, "b"}};
  EXPECT_EQ(Fields(parser), expected);
}

TEST(DelimitedTokenizerTest, LinesCountAndColumnsRestart) {
  TImportParser parser = ImportParser();
  parser.SetLine("a,b\r\nc,d\r\n");
  EXPECT_EQ(ReadRecords(parser), (std::vector<std::vector<std::string>>{{"a", "b"}, {"c", "d"}}));
  EXPECT_EQ(parser.Line(), 3);

  parser.SetLine("a\r\nbb,'open\r\n");
  parser.NextField();
  parser.NextField();
  parser.NextField();
  parser.NextLine();
  parser.NextField();
  parser.NextField();
  try {
    parser.NextField();
    FAIL() << "unterminated quote accepted";
  } catch (const ETavrixEngineError& e) {
    // The field starts with the quote: the Expected form, at the field's column.
    EXPECT_EQ(e.ErrorCode(), TAVRIX_IMPORTERROR);
    // A quoted value may hold line ends: this one runs to the end of the text; the message
    // shows its first line.
    EXPECT_EQ(e.Context().ErrorMessage, "Expected ' but instead found 'open in import data");
    EXPECT_EQ(e.Context().ErrorLine, 2);
    EXPECT_EQ(e.Context().ErrorColumn, 4);
    EXPECT_EQ(e.Context().ErrorTableName, "CARI");
    EXPECT_EQ(e.Context().ErrorDatabaseName, "DATA");
  }
}

TEST(DelimitedTokenizerTest, LineEndsInsideQuotedValuesCountAsLines) {
  TImportParser parser = ImportParser();
  parser.SetLine("a,'one\r\ntwo\nthree',x9\r\nb\r\n");
  parser.NextField();  // a
  parser.NextField();  // ,
  EXPECT_EQ(parser.NextField(), FIELD_SINGLE_QUOTED);
  EXPECT_EQ(parser.FieldValue(), "one\r\ntwo\nthree");
  EXPECT_EQ(parser.Line(), 3);
  parser.NextField();  // ,
  parser.NextField();  // x9
  try {
    parser.ErrorInvalidValue();
  } catch (const ETavrixEngineError& e) {
    // The line and column an editor shows for the field.
    EXPECT_EQ(e.Context().ErrorLine, 3);
    EXPECT_EQ(e.Context().ErrorColumn, 8);
  }
  parser.NextField();  // CR
  parser.NextField();  // LF
  parser.NextLine();
  parser.NextField();  // b
  EXPECT_EQ(parser.Line(), 4);
  EXPECT_EQ(parser.Column(), 1);
}

TEST(DelimitedTokenizerTest, ErrorMessages) {
  TImportParser parser = ImportParser();
  // Runs a call that should throw and returns the message with "@line:column". A call that does
  // not throw gives "no error", which matches none of the expected texts.
  auto message = [](auto&& raise) {
    try {
      raise();
    } catch (const ETavrixEngineError& e) {
      return e.Context().ErrorMessage + " @" + std::to_string(e.Context().ErrorLine) + ":" +
             std::to_string(e.Context().ErrorColumn);
    }
    return std::string("no error");
  };
  parser.SetLine("a,12x\r");
  parser.NextField();
  parser.NextField();
  parser.NextField();
  EXPECT_EQ(message([&] { parser.ErrorInvalidValue(); }), "Invalid expression 12x found  in import data @1:3");
  EXPECT_EQ(message([&] { parser.Error("Invalid number of fields"); }), "Invalid number of fields in import data @1:3");
  parser.NextField();                 // CR
  parser.NextField();                 // the end, where LF was wanted
  // The message holds a real line feed. The position is that of the end of the text, one past the
  // CR in column 6.
  EXPECT_EQ(message([&] { parser.ErrorExpectedChar('\n'); }), "Missing \n in import data @1:7");
  parser.SetLine("\"abc");
  EXPECT_EQ(message([&] { parser.NextField(); }), "Expected \" but instead found \"abc in import data @1:1");
}

TEST(DelimitedTokenizerTest, RandomTextsGiveFieldsOrTheImportError) {
  // Every field lies inside the text and the fields cover it; the sanitizer build checks the reads.
  const char pieces[] = {'a', 'b', ' ', ',', ';', '\'', '"', '\r', '\n', 'x'};
  // A fixed seed and plain remainders give the same texts on every run and library, so a failure
  // can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    TImportParser parser = ImportParser(round % 2 ? ',' : ';');
    parser.SetLine(text);
    try {
      size_t covered = 0;
      for (int fields = 0; parser.NextField() != FIELD_END; ++fields) {
        // A field takes at least one character, so more fields than characters means the parser
        // has stopped advancing; the check ends what would be an endless loop.
        ASSERT_LE(fields, length) << text;
        const std::string raw = parser.FieldText();
        // The field must start at the first non-blank after the previous one, so the parser may
        // skip blanks but nothing else.
        EXPECT_EQ(text.find(raw, covered), text.find_first_not_of(' ', covered)) << text;
        covered = text.find(raw, covered) + raw.size();
        EXPECT_GE(parser.Column(), 1) << text;
        if (parser.IsFieldType('\n')) parser.NextLine();
      }
      // Whatever is left after the last field may only be blanks.
      EXPECT_EQ(text.find_first_not_of(' ', covered), std::string::npos) << text;
    } catch (const ETavrixEngineError& e) {
      // An unclosed quote is a normal outcome for random text, but it has to surface as the import
      // error with a valid column.
      EXPECT_EQ(e.ErrorCode(), TAVRIX_IMPORTERROR) << text;
      EXPECT_GE(e.Context().ErrorColumn, 1) << text;
    }
  }
}

// Binary mode keeps the CR LF pairs that the parser needs to see. A file that can't be opened
// gives an empty string, which the caller has to check.
std::string ReadFixture(const char* name) {
  std::ifstream in(std::string(TAVRIX_SOURCE_DIR) + "/engine/lib/tests/fixtures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DelimitedTokenizerTest, ReadsWhatPythonsCsvModuleWrote) {
  // fixtures/make_delimited_fixture.py wrote the file and the fields its own reader sees.
  const std::string csv = ReadFixture("delimited_import.csv");
  const std::string expected_text = ReadFixture("delimited_import.expected");
  ASSERT_FALSE(csv.empty());
  std::vector<std::vector<std::string>> expected;
  std::istringstream lines(expected_text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Each line holds one record, its fields split by the character 0x1F. The rest after the last
    // separator is also a field, so an empty line gives one empty field.
    for (size_t sep; (sep = line.find('\x1f', start)) != std::string::npos; start = sep + 1)
      fields.push_back(line.substr(start, sep - start));
    fields.push_back(line.substr(start));
    expected.push_back(fields);
  }
  TImportParser parser = ImportParser();
  parser.SetLine(csv);
  EXPECT_EQ(ReadRecords(parser), expected);
  // Quoted line ends count as lines too, so this holds only while the fixture keeps each record on
  // a single line.
  EXPECT_EQ(parser.Line(), static_cast<int32_t>(expected.size()) + 1);
}

}  // namespace
}  // namespace tavrix
