/*
 * Turns command-line text into the field definitions and index descriptors of a table.
 * SplitTopLevel cuts a list into trimmed parts, and a TWords reader then walks one part from left
 * to right, each call going on where the last one stopped. ParseColumn checks the words of a
 * column against kTypes and builds its definition; ParseIndexSpec resolves key columns to field
 * numbers, so the fields must be parsed before the indexes. SetIndexSpecs places the finished
 * descriptors in the table structure. Input that a check rejects ends in Fail, which throws
 * std::invalid_argument.
 */
#include "tools/tvx/table_columns.h"

#include <cctype>
#include <stdexcept>

#include "engine/lib/field_types.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix::tvx {

namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::invalid_argument(message); }

// Splits at commas outside parentheses and double quotes.
std::vector<std::string> SplitTopLevel(std::string_view text) {
  std::vector<std::string> parts;
  std::string current;
  int depth = 0;
  bool quoted = false;
  for (char c : text) {
    // The quote marks stay in the part, because TWords needs them later to read a name with blanks
    // in it.
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '(') ++depth;
    if (!quoted && c == ')') --depth;
    // "A DECIMAL(10,2), B INT" gives "A DECIMAL(10,2)" and "B INT": the first comma is met at
    // depth 1 and kept.
    if (!quoted && depth == 0 && c == ',') {
      parts.push_back(TrimBlanks(current));
      current.clear();
      continue;
    }
    current += c;
  }
  if (quoted || depth != 0) Fail("unbalanced quotes or parentheses in \"" + std::string(text) + "\"");
  // The last part has no comma after it and is pushed even when empty, so the result holds at
  // least one part. Empty text gives one empty part and a trailing comma adds one, which
  // ParseColumns rejects.
  parts.push_back(TrimBlanks(current));
  return parts;
}

// Reads words, double-quoted names and parenthesised argument lists.
class TWords {
 public:
  explicit TWords(std::string_view text) : text_(text) {}
  bool AtEnd() {
    SkipBlanks();
    return at_ >= text_.size();
  }
  bool Peek(char c) {
    SkipBlanks();
    return at_ < text_.size() && text_[at_] == c;
  }
  // A name: a double-quoted text or a run of characters up to a blank or parenthesis.
  std::string Name() {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == '"') {
      const size_t end = text_.find('"', at_ + 1);
      std::string name(text_.substr(at_ + 1, end - at_ - 1));
      at_ = end + 1;
      return name;
    }
    const size_t start = at_;
    // isspace needs a value in the range of unsigned char; without the cast a Windows-1254 letter
    // above 127 could reach it as a negative number.
    while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_])) && text_[at_] != '(' &&
           text_[at_] != ')')
      ++at_;
    return std::string(text_.substr(start, at_ - start));
  }
  std::string Word() {
    // An empty word comes back at the end of the text and also before a parenthesis, so a caller
    // that must tell the two apart asks AtEnd() too.
    std::string word = Name();
    for (char& c : word) c = UpperAsciiChar(c);
    return word;
  }
  // "(a, b)" as its comma-separated parts; none when no parenthesis follows.
  std::vector<std::string> Arguments() {
    // Without a parenthesis only blanks are passed, and the next Word() reads on from there. "()"
    // gives one empty part, not none, so it still counts as an argument.
    if (!Peek('(')) return {};
    const size_t end = text_.find(')', at_);
    const std::string inside(text_.substr(at_ + 1, end - at_ - 1));
    at_ = end + 1;
    return SplitTopLevel(inside);
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // A view, not a copy: the text given to the constructor must outlive the reader.
  std::string_view text_;
  size_t at_ = 0;
};

int32_t Integer(const std::string& text, const std::string& context) {
  // At most nine digits keep the result within int32_t, 999999999 being below 2147483647. A sign
  // is no digit, so negative numbers are refused here.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    Fail("expected an integer in " + context);
  return std::stoi(text);
}

struct TTypeName {
  const char* name;
  uint8_t type;
  uint8_t subtype;
  int32_t max_length;  // > 0: a length (n) is required up to this; 0: none
};

// Several words share an engine type and differ in subtype or length: CHAR, VARCHAR and GUID are
// all FLD_STRING. ParseColumn compares the upper-cased word, so names here must be in capitals and
// without blanks.
const TTypeName kTypes[] = {
    {"SMALLINT", FLD_SMALLINT, 0, 0},       {"WORD", FLD_WORD, 0, 0},
    {"INTEGER", FLD_INTEGER, 0, 0},         {"INT", FLD_INTEGER, 0, 0},
    {"AUTOINC", FLD_INTEGER, SUB_AUTOINC, 0}, {"LARGEINT", FLD_LARGEINT, 0, 0},
    {"DECIMAL", FLD_DECIMAL, 0, 0},         {"NUMERIC", FLD_DECIMAL, 0, 0},
    {"FLOAT", FLD_FLOAT, 0, 0},             {"MONEY", FLD_FLOAT, SUB_MONEY, 0},
    {"CHAR", FLD_STRING, SUB_FIXED, 512},   {"CHARACTER", FLD_STRING, SUB_FIXED, 512},
    {"VARCHAR", FLD_STRING, 0, 512},        {"WIDECHAR", FLD_STRING, SUB_WIDE, 256},
    {"GUID", FLD_STRING, SUB_GUID, 0},      {"BYTES", FLD_BYTES, 0, 512},
    {"BINARY", FLD_BYTES, 0, 512},          {"VARBYTES", FLD_VARBYTES, 0, 512},
    {"VARBINARY", FLD_VARBYTES, 0, 512},    {"DATE", FLD_DATE, 0, 0},
    {"TIME", FLD_TIME, 0, 0},               {"TIMESTAMP", FLD_TIMESTAMP, 0, 0},
    {"BOOLEAN", FLD_BOOLEAN, 0, 0},         {"BOOL", FLD_BOOLEAN, 0, 0},
    {"BIT", FLD_BOOLEAN, 0, 0},             {"BLOB", FLD_BLOB, 0, 0},
    {"LONGVARBINARY", FLD_BLOB, 0, 0},      {"MEMO", FLD_BLOB, SUB_MEMO, 0},
    {"LONGVARCHAR", FLD_BLOB, SUB_MEMO, 0}, {"GRAPHIC", FLD_BLOB, SUB_GRAPHIC, 0},
};

constexpr uint16_t kGuidSize = 38;

TFieldDefinition ParseColumn(const std::string& text, int16_t number) {
  TWords words(text);
  const std::string name = words.Name();
  if (name.empty()) Fail("a column without a name in \"" + text + "\"");
  const std::string type_word = words.Word();
  const TTypeName* type = nullptr;
  for (const TTypeName& candidate : kTypes)
    if (type_word == candidate.name) type = &candidate;
  if (type == nullptr) Fail("unknown SQL data type \"" + type_word + "\" of column " + name);
  // GUID takes no length in the text, so its size is set here; other types stay at 0 unless a
  // length is read below.
  uint16_t size = type->subtype == SUB_GUID && type->type == FLD_STRING ? kGuidSize : 0;
  uint8_t scale = 0;
  uint8_t subtype = type->subtype;
  const std::vector<std::string> arguments = words.Arguments();
  if (type->max_length > 0) {
    if (arguments.size() != 1) Fail("column " + name + ": " + type_word + " needs a length (n)");
    const int32_t length = Integer(arguments[0], "the length of column " + name);
    if (length < 1 || length > type->max_length)
      Fail("Length argument must be greater than 0 and less than or equal to " + std::to_string(type->max_length));
    size = uint16_t(length);
  } else if (!arguments.empty()) {
    // Only plain DECIMAL, NUMERIC and FLOAT get past this; MONEY is FLD_FLOAT too, but its subtype
    // rules it out. For DECIMAL(10,2) the 10 is checked to be an integer and not stored, and the 2
    // becomes the scale.
    if ((type->type != FLD_DECIMAL && type->type != FLD_FLOAT) || type->subtype != 0 || arguments.size() > 2)
      Fail("column " + name + ": " + type_word + " takes no arguments");
    Integer(arguments[0], "the precision of column " + name);
    if (arguments.size() == 2 && type->type == FLD_DECIMAL) {
      const int32_t s = Integer(arguments[1], "the scale of column " + name);
      if (s > 4) Fail("Scale argument must be an integer less than or equal to 4 but greater than or equal to 0");
      scale = uint8_t(s);
    }
  }
  bool required = false;
  // From here one word is read ahead: each clause that matches consumes it and fetches the next,
  // so IDENTITY must come before NOT NULL.
  std::string word = words.Word();
  if ((type_word == "INTEGER" || type_word == "INT") && word == "IDENTITY") {
    subtype = SUB_AUTOINC;
    word = words.Word();
  }
  if (word == "NOT") {
    if (words.Word() != "NULL") Fail("column " + name + ": expected NULL after NOT");
    required = true;
    word = words.Word();
  }
  // The empty word alone does not prove the end: in "ID INTEGER NOT NULL (5)" the reader stops
  // before the parenthesis with an empty word, and AtEnd() catches the rest.
  if (!word.empty() || !words.AtEnd()) Fail("column " + name + ": unexpected \"" + word + "\"");
  TFieldDefinition field = TFieldDefinition::Make(number, name, type->type, subtype, size, scale);
  field.SetRequired(required);
  return field;
}

}  // namespace

std::vector<TFieldDefinition> ParseColumns(std::string_view text) {
  std::vector<TFieldDefinition> fields;
  for (const std::string& column : SplitTopLevel(text)) {
    if (column.empty()) Fail("an empty column in \"" + std::string(text) + "\"");
    // Checked before the push, so numbers run from 1 to 1024 and fit int16_t.
    if (fields.size() >= 1024) Fail("more than 1024 columns");
    fields.push_back(ParseColumn(column, int16_t(fields.size() + 1)));
  }
  return fields;
}

TIndexDescriptor ParseIndexSpec(std::string_view text, const std::vector<TFieldDefinition>& fields) {
  TWords words(text);
  TIndexDescriptor index;
  index.SetName(words.Name());
  if (!words.Peek('(')) Fail("index \"" + std::string(text) + "\": expected (fields)");
  const std::vector<std::string> columns = words.Arguments();
  if (columns.size() > size_t(kMaxKeyFieldCount)) Fail("more than 128 fields in index " + index.Name());
  int32_t position = 0;
  for (const std::string& column : columns) {
    TWords parts(column);
    const std::string name = parts.Name();
    const std::string order = parts.Word();
    if (!parts.AtEnd() || (!order.empty() && order != "DESC" && order != "ASC"))
      Fail("index " + index.Name() + ": cannot read \"" + column + "\"");
    int16_t number = 0;
    // The pseudo-fields are tried first and win over a column of the same name; the loop below
    // searches only while number is still 0, which stands for not found.
    if (CompareShortTextNoCase(name, "RecordID") == 0) number = kRecordIDFieldNumber;
    if (CompareShortTextNoCase(name, "RecordHash") == 0) number = kRecordHashFieldNumber;
    for (const TFieldDefinition& field : fields)
      if (number == 0 && CompareShortTextNoCase(field.Name(), name) == 0) number = field.Number();
    if (number == 0) Fail("index " + index.Name() + ": no column named " + name);
    if (order == "DESC") {
      // One DESC marks the whole index as descending and also the single key field, by its
      // position counted from 0. An ASC or missing order sets neither.
      index.SetDescending(true);
      index.SetFieldDescending(position, true);
    }
    index.SetFieldNumber(position++, number);
  }
  // The check for 128 fields above keeps this count within uint8_t.
  index.SetKeyFieldCount(uint8_t(position));
  for (std::string word = words.Word(); !word.empty(); word = words.Word()) {
    if (word == "UNIQUE")
      index.SetUnique(true);
    else if (word == "NOCASE")
      index.SetCaseInsensitive(true);
    else
      Fail("index " + index.Name() + ": unexpected \"" + word + "\"");
  }
  return index;
}

void SetIndexSpecs(const std::vector<std::string>& specs, TTableStructure& s) {
  bool primary_given = false;
  for (const std::string& spec : specs) {
    // The fields of s must be in place already, since names are looked up in them. A spec that
    // fails throws from here and leaves the earlier ones installed.
    TIndexDescriptor index = ParseIndexSpec(spec, s.Fields);
    if (!primary_given && CompareShortTextNoCase(index.Name(), "PRIMARY") == 0) {
      primary_given = true;
      s.Indexes[0] = index;
    } else if (s.SecondaryCount == kMaxSecondaryIndexCount) {
      Fail("more than 30 secondary indexes");
    } else {
      // Slot 0 is kept for the primary index, so the count goes up first: with a count of 0, the
      // first secondary index lands in slot 1.
      s.Indexes[size_t(++s.SecondaryCount)] = index;
    }
  }
}

}  // namespace tavrix::tvx
