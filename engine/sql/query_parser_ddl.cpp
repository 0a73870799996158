// CREATE TABLE, CREATE INDEX and ALTER TABLE: column definitions with their attributes in
// their fixed order, index definitions, and the table options in their fixed order.

#include <algorithm>
#include <functional>

#include "engine/expr/expr_verifier.h"
#include "engine/lib/field_types.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace tavrix {

namespace {

// Words that end the column list of CREATE TABLE instead of starting a column.
const std::vector<std::string_view> kColumnListStops = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT",
                                                        "DESCRIPTION", "BLOB",   "LOCALE", "ENCRYPTED", "USER"};
// Words that begin a key item. After ADD or REDEFINE in ALTER TABLE they lead to
// ParsePrimaryKeyItem and not to a column, unless COLUMN stands in between.
const std::vector<std::string_view> kPrimaryKeyWords = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"};
// After REDEFINE's column and type: words that are not a new column name. PRIMARY and UNIQUE
// stop it too, so that they meet the refusal of a column's index in ALTER TABLE instead of
// renaming the column.
const std::vector<std::string_view> kRedefineStops = {
    "PRIMARY", "UNIQUE", "AT",      "DESCRIPTION", "NOT",     "NULLABLE", "DEFAULT", "MIN",   "MINIMUM", "MAX",
    "MAXIMUM", "CHARCASE",    "COMPRESS", "TEXT",    "STOP",    "SPACE", "INCLUDE", "INDEX",
    "BLOB",    "LOCALE",      "ENCRYPTED", "USER",   "LAST",    "NOBACKUP"};

}  // namespace

bool TDataQuery::ParseDataTypeInto(TCreateField& field, bool quiet) {
  TExpressionParser& p = P();
  // The type is read as the target of a CAST of NULL, so the verifier's CAST rules size it.
  TExpTreePtr cast(new TExpToken);
  cast->Kind = EXP_FUNCTION;
  cast->Code = FN_CAST;
  cast->Text = p.TokenText();
  cast->Line = static_cast<int32_t>(p.Line());
  cast->Column = p.TokenColumn();
  cast->Query = this;
  auto* null_value = new TExpToken;
  null_value->Kind = EXP_CONSTANT;
  null_value->NullFlag = 1;
  null_value->Text = "NULL";
  null_value->Line = cast->Line;
  null_value->Column = cast->Column;
  cast->SetArg(0, null_value);
  // False means that no type was found; the field is then left untouched, which REDEFINE and DROP
  // use, as they may name a column without a type.
  if (!p.ParseDataType(*cast, 0, quiet)) return false;
  V().Verify(cast.get(), false, true);
  field.Type = cast->Type;
  field.SubType = cast->SubType;
  // Cleared because REDEFINE can come here twice for one field, and the second type must not
  // inherit a size or scale from the first.
  field.Size = 0;
  field.Scale = 0;
  if (cast->Type == FLD_STRING) {
    // The CAST size of a string is one more than the column's length: a size of 21 gives a column
    // of 20. Byte types need no such step.
    field.Size = cast->Size - 1;
  } else if (cast->Type == FLD_BYTES || cast->Type == FLD_VARBYTES) {
    field.Size = cast->Size;
  } else if (cast->Type == FLD_DECIMAL) {
    field.Scale = cast->Scale;
  }
  return true;
}

void TDataQuery::ParseColumnDefinition(TCreateField& field, bool type_required) {
  TExpressionParser& p = P();
  // The callers add the field to ColumnDefinitions after this returns, so the count does not yet
  // include it.
  CheckRoom(ColumnDefinitions.size(), kMaxStatementColumns, "columns");
  // The callers take ClauseText after the attributes have been read, so nothing in between may
  // mark another clause or Text would lose its beginning.
  p.MarkClauseStart();
  field.Position = {static_cast<int32_t>(p.Line()), p.TokenColumn()};
  field.ColumnToken = ParseColumnNamePrimary(false);
  field.Name = field.ColumnToken->ColumnName;
  // A missing type is an error where `type_required` is set and is passed over quietly otherwise.
  ParseDataTypeInto(field, !type_required);
}

// Reads the value behind DEFAULT, MIN or MAX, stepping over that word first. The value stays text:
// a '-' and 5 come back as "-5", and a word such as CURRENT_DATE is returned as its name without
// being evaluated. Nothing is fitted to the column's type here.
std::string TDataQuery::ParseColumnDefault(std::string_view what) {
  TExpressionParser& p = P();
  p.NextToken();
  std::string sign;
  if (p.IsTokenType('-') || p.IsTokenType('+')) {
    sign = p.TokenText();
    p.NextToken();
  }
  static constexpr std::string_view kWords[] = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
                                                "CURRENT_GUID", "TRUE",         "FALSE"};
  const bool word = std::any_of(std::begin(kWords), std::end(kWords), [&p](std::string_view w) { return p.IsKeyword(w); });
  if (!word && !p.IsStringToken() && !p.IsTokenType(TOK_INTEGER) && !p.IsTokenType(TOK_FLOAT)) p.ErrorExpected(what);
  std::string value = sign + p.TokenValue();
  p.NextToken();
  return value;
}

// Each attribute is optional, but one written out of order is left unread: in DEFAULT 1 NOT NULL
// the NOT is not taken, and CREATE TABLE then stops on it where it needs a comma, an option or
// ')'.
void TDataQuery::ParseColumnDescription(TCreateField& field, bool in_alter) {
  TExpressionParser& p = P();
  if (p.IsKeyword("DESCRIPTION")) {
    p.NextToken();
    // Any token will do as a description; just the end of the text is refused.
    if (p.AtEndOfText()) p.ErrorExpected("description");
    field.Description = p.TokenValue();
    field.DescriptionGiven = true;
    p.NextToken();
  }
  if (p.IsKeyword("NOT")) {
    p.NextToken();
    p.ExpectKeyword("NULL");
    p.NextToken();
    // NullabilityGiven separates a written NULLABLE from no word at all, since Required is false
    // in both cases.
    field.Required = field.NullabilityGiven = true;
  } else if (p.IsKeyword("NULLABLE")) {
    p.NextToken();
    field.Required = false;
    field.NullabilityGiven = true;
  }
  if (p.IsKeyword("PRIMARY") || p.IsKeyword("UNIQUE")) {
    const TTextPosition position{static_cast<int32_t>(p.Line()), p.TokenColumn()};
    // In ALTER TABLE such an index would replace the table's primary index unseen.
    if (in_alter)
      ErrorAt("A column's PRIMARY KEY or UNIQUE is not allowed in ALTER TABLE; use ADD PRIMARY KEY or CREATE INDEX",
              position);
    CheckRoom(IndexDefinitions.size(), kMaxIndexDefinitions, "index definitions");
    // A key or UNIQUE on a column becomes an index definition of its own with that single column,
    // beside those written as separate items.
    auto index = std::make_unique<TCreateIndex>();
    index->Position = position;
    if (p.IsKeyword("PRIMARY")) {
      p.NextToken();
      p.ExpectKeyword("KEY");
    } else {
      // The index of a UNIQUE column takes the column's name. A primary key is given none, just as
      // in ParsePrimaryKeyItem.
      index->Name = field.Name;
      index->Unique = true;
    }
    // Steps past KEY or UNIQUE, whichever branch was taken.
    p.NextToken();
    auto column = std::make_unique<TCreateIndexField>();
    column->ColumnName = column->Text = field.Name;
    index->Fields.push_back(std::move(column));
    IndexDefinitions.push_back(std::move(index));
  }
  if (p.IsKeyword("DEFAULT")) {
    field.Default = ParseColumnDefault("default expression");
    field.DefaultGiven = true;
  }
  if (p.IsKeyword("MIN") || p.IsKeyword("MINIMUM")) {
    field.Minimum = ParseColumnDefault("minimum expression");
    field.MinimumGiven = true;
  }
  if (p.IsKeyword("MAX") || p.IsKeyword("MAXIMUM")) {
    field.Maximum = ParseColumnDefault("maximum expression");
    field.MaximumGiven = true;
  }
  if (p.IsKeyword("CHARCASE")) {
    p.NextToken();
    if (p.IsKeyword("UPPER")) {
      field.CharCase = 2;
    } else if (p.IsKeyword("LOWER")) {
      field.CharCase = 1;
    } else if (p.IsKeyword("NOCHANGE")) {
      // NOCHANGE stores 0; CharCaseGiven below is what tells it from a missing CHARCASE.
      field.CharCase = 0;
    } else {
      p.ErrorExpected("UPPER, LOWER, or NOCHANGE");
    }
    field.CharCaseGiven = true;
    p.NextToken();
  }
  if (p.IsKeyword("COMPRESS")) {
    p.NextToken();
    // Noted before ParseInteger moves on, so that the error points at the number.
    const TTextPosition position{static_cast<int32_t>(p.Line()), p.TokenColumn()};
    const int32_t level = ParseInteger();
    // Checked before the cast to eight bits, where 256 would turn into 0.
    if (level > 255) ErrorAt("Compression level " + std::to_string(level) + " is above 255", position);
    field.Compression = static_cast<uint8_t>(level);
    field.CompressionGiven = true;
  }
}

void TDataQuery::ParseIndexColumns(TCreateIndex& index, bool allow_empty) {
  TExpressionParser& p = P();
  p.NeedTokenType('(');
  // TEXT INDEX () passes with no columns; the other callers require at least one.
  if (allow_empty && p.SkipTokenType(')')) return;
  do {
    // Tested per column, before the new one is added to this index.
    CheckRoom(index.Fields.size(), kMaxIndexColumns, "columns in one index");
    auto column = std::make_unique<TCreateIndexField>();
    p.MarkClauseStart();
    column->ColumnToken = ParseColumnNamePrimary(false);
    column->ColumnName = column->ColumnToken->ColumnName;
    if (p.IsKeyword("ASC") || p.IsKeyword("ASCENDING")) {
      p.NextToken();
    } else if (p.IsKeyword("DESC") || p.IsKeyword("DESCENDING")) {
      column->Descending = true;
      p.NextToken();
    }
    // Taken after the direction word, so unlike an ORDER BY item the text includes ASC or DESC.
    column->Text = p.ClauseText();
    index.Fields.push_back(std::move(column));
  } while (p.SkipTokenType(','));
  p.NeedTokenType(')');
}

void TDataQuery::ParseIndexCompression(TCreateIndex& index) {
  TExpressionParser& p = P();
  // Without COMPRESS the index keeps the compression it was created with.
  if (!p.IsKeyword("COMPRESS")) return;
  p.NextToken();
  if (p.IsKeyword("FULL")) {
    index.Compression = kIndexCompressFull;
  } else if (p.IsKeyword("DUPBYTE")) {
    index.Compression = kIndexCompressDuplicateByte;
  } else if (p.IsKeyword("TRAILBYTE")) {
    index.Compression = kIndexCompressTrailingByte;
  } else if (p.IsKeyword("NONE")) {
    index.Compression = kIndexCompressNone;
  } else {
    p.ErrorExpected("FULL, DUPBYTE, TRAILBYTE, or NONE");
  }
  p.NextToken();
}

// [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY (columns) [COMPRESS ...]
void TDataQuery::ParsePrimaryKeyItem(TCreateIndex& index) {
  TExpressionParser& p = P();
  CheckRoom(IndexDefinitions.size(), kMaxIndexDefinitions, "index definitions");
  // The place where the item starts. ParseAlterTable replaces it with the place of its ADD or
  // REDEFINE.
  index.Position = {static_cast<int32_t>(p.Line()), p.TokenColumn()};
  if (p.IsKeyword("CONSTRAINT")) {
    p.NextToken();
    if (p.AtEndOfText()) p.ErrorExpected("constraint name");
    // The constraint name must be there but is not stored.
    p.NextToken();
  }
  if (SkipKeyword("UNIQUE")) index.Unique = true;
  if (SkipKeyword("NOCASE")) index.NoCase = true;
  p.ExpectKeyword("PRIMARY");
  p.NextToken();
  p.ExpectKeyword("KEY");
  p.NextToken();
  ParseIndexColumns(index, false);
  ParseIndexCompression(index);
}

// A string expression of constants joined with '+', evaluated at once.
std::string TDataQuery::ParseTextOption() {
  TExpTreePtr tree = P().ParseSum(0);
  // A std::function so that the lambda can call itself on both sides of a '+': 'ab' + 'cd' folds
  // to abcd, and a null string counts as empty. Any other node raises an error, and the lambda
  // relies on that call not returning.
  std::function<std::string(const TExpToken*)> fold = [&](const TExpToken* node) -> std::string {
    if (node->Kind == EXP_CONSTANT && node->Type == FLD_STRING) return node->NullFlag != 0 ? "" : node->StringValue();
    if (node->Kind == EXP_BINARY && node->Code == OP_ADD) return fold(node->Left) + fold(node->Right);
    V().ErrorExpected(node, "String");
  };
  return fold(tree.get());
}

// Used by CREATE TABLE and ALTER TABLE. Each option is tested once, from top to bottom, so one
// written too early or too late is left unread and the caller stops on it.
void TDataQuery::ParseCreateTableOptions(bool alter) {
  TExpressionParser& p = P();
  // Call it on the first word: it steps past that word, demands the second and steps past it too.
  // The three-word options check SIZE afterwards.
  auto keyword_pair = [&p](std::string_view second) {
    p.NextToken();
    p.ExpectKeyword(second);
    p.NextToken();
  };
  auto character_set = [this](std::bitset<256>& set) {
    // The cast matters where char is signed: a byte from 0x80 up would become a huge index and
    // set() would throw. Repeated characters make no difference.
    for (const char c : ParseTextOption()) set.set(static_cast<uint8_t>(c));
  };
  if (p.IsKeyword("TEXT")) {
    keyword_pair("INDEX");
    TextIndex = std::make_unique<TCreateIndex>();
    TextIndex->Position = {static_cast<int32_t>(p.Line()), p.TokenColumn()};
    ParseIndexColumns(*TextIndex, true);
  }
  if (p.IsKeyword("STOP")) {
    keyword_pair("WORDS");
    const std::string words = ParseTextOption();
    size_t at = 0;
    while (at < words.size()) {
      // The min turns "not found" into the end of the text. For "the  and" with two blanks, `end`
      // is 3, 4 and 8: the first and last give a word, and the empty piece at 4 is skipped.
      const size_t end = std::min(words.find(' ', at), words.size());
      if (end > at) StopWords.push_back(words.substr(at, end - at));
      at = end + 1;
    }
    StopWordsGiven = true;
  }
  if (p.IsKeyword("SPACE")) {
    keyword_pair("CHARS");
    character_set(SpaceChars);
    SpaceCharsGiven = true;
  }
  if (p.IsKeyword("INCLUDE")) {
    keyword_pair("CHARS");
    character_set(IncludeChars);
    IncludeCharsGiven = true;
  }
  if (p.IsKeyword("DESCRIPTION")) {
    p.NextToken();
    if (p.AtEndOfText()) p.ErrorExpected("description");
    Description = p.TokenValue();
    DescriptionGiven = true;
    p.NextToken();
  }
  if (p.IsKeyword("INDEX")) {
    keyword_pair("PAGE");
    p.ExpectKeyword("SIZE");
    p.NextToken();
    IndexPageSize = ParseInteger();
    IndexPageSizeGiven = true;
  }
  if (p.IsKeyword("BLOB")) {
    keyword_pair("BLOCK");
    p.ExpectKeyword("SIZE");
    p.NextToken();
    BlobBlockSize = ParseInteger();
    BlobBlockSizeGiven = true;
  }
  if (p.IsKeyword("LOCALE")) ParseLocale();
  if (p.IsKeyword("ENCRYPTED")) ParseEncryption();
  // Allows for one MAJOR and one MINOR clause in either order. If the same one is written twice,
  // the second value stays.
  for (int i = 0; i < 2 && p.IsKeyword("USER"); ++i) {
    p.NextToken();
    // Read before keyword_pair moves past the word, since both assignments below depend on it.
    const bool major = p.IsKeyword("MAJOR");
    if (!major && !p.IsKeyword("MINOR")) p.ErrorExpected("MAJOR or MINOR");
    keyword_pair("VERSION");
    (major ? UserMajorVersion : UserMinorVersion) = ParseInteger();
    (major ? UserMajorVersionGiven : UserMinorVersionGiven) = true;
  }
  if (p.IsKeyword("LAST")) {
    keyword_pair("AUTOINC");
    LastAutoInc = ParseInteger();
    LastAutoIncGiven = true;
    // The one option here that sets Changed, and just for ALTER TABLE.
    if (alter) Changed = true;
  }
  // CREATE TABLE leaves NOBACKUP unread and so refuses it at the ')' it needs next.
  if (alter && p.IsKeyword("NOBACKUP")) {
    NoBackup = true;
    p.NextToken();
  }
}

void TDataQuery::ParseIfNotExists() {
  TExpressionParser& p = P();
  if (!p.IsKeyword("IF")) return;
  p.NextToken();
  p.ExpectKeyword("NOT");
  p.NextToken();
  p.ExpectKeyword("EXISTS");
  p.NextToken();
  IfNotExists = true;
}

void TDataQuery::ParseCreateTable() {
  TExpressionParser& p = P();
  ParseIfNotExists();
  TableName = ParseTableName(&TableNamePosition);
  p.NeedTokenType('(');
  bool more = true;
  // Goes on after each comma until a ')' or a word that opens a key item or an option. In (a
  // INTEGER, PRIMARY KEY (a)) the comma sets `more`, and PRIMARY then ends the loop.
  while (more && !p.IsTokenType(')') && !IsOneOf(kColumnListStops)) {
    auto field = std::make_unique<TCreateField>();
    ParseColumnDefinition(*field, true);
    ParseColumnDescription(*field, false);
    field->Text = p.ClauseText();
    ColumnDefinitions.push_back(std::move(field));
    more = p.SkipTokenType(',');
  }
  // One key item at most is read here, after the columns and before the options.
  if (IsOneOf(kPrimaryKeyWords)) {
    auto index = std::make_unique<TCreateIndex>();
    ParsePrimaryKeyItem(*index);
    IndexDefinitions.push_back(std::move(index));
    // The comma between the key and the options may be left out, so the result is ignored.
    p.SkipTokenType(',');
  }
  ParseCreateTableOptions(false);
  p.NeedTokenType(')');
  ParseStatementEnd();
}

void TDataQuery::ParseCreateIndex() {
  TExpressionParser& p = P();
  if (SkipKeyword("UNIQUE")) CreateUnique = true;
  if (SkipKeyword("NOCASE")) CreateNoCase = true;
  // After CREATE UNIQUE or CREATE NOCASE the word INDEX is still to come, while for a plain CREATE
  // INDEX ParseStatement has already passed it.
  if (CreateUnique || CreateNoCase) {
    p.ExpectKeyword("INDEX");
    p.NextToken();
  }
  ParseIfNotExists();
  auto index = std::make_unique<TCreateIndex>();
  index->Position = {static_cast<int32_t>(p.Line()), p.TokenColumn()};
  if (!p.IsNameToken()) p.ErrorExpected("index name");
  index->Name = p.TokenValue();
  p.NextToken();
  p.ExpectKeyword("ON");
  p.NextToken();
  TableName = ParseTableName(&TableNamePosition);
  index->Unique = CreateUnique;
  index->NoCase = CreateNoCase;
  ParseIndexColumns(*index, false);
  ParseIndexCompression(*index);
  IndexDefinitions.push_back(std::move(index));
  ParseStatementEnd();
}

// AT n and the column attributes, unless a comma follows.
void TDataQuery::ParseAlterColumnTail(TCreateField& field) {
  TExpressionParser& p = P();
  if (p.IsTokenType(',')) return;
  if (p.IsKeyword("AT")) {
    p.NextToken();
    // Held at the 16-bit maximum: 70000 becomes 65535, where the bare cast would give 4464.
    field.At = static_cast<uint16_t>(std::min(ParseInteger(), 65535));
  }
  ParseColumnDescription(field, true);
}

void TDataQuery::ParseAlterTable() {
  TExpressionParser& p = P();
  ParseIfExists();
  TableName = ParseTableName(&TableNamePosition);
  while (p.IsKeyword("ADD") || p.IsKeyword("REDEFINE") || p.IsKeyword("DROP")) {
    const bool add = p.IsKeyword("ADD");
    const bool redefine = p.IsKeyword("REDEFINE");
    // The place of ADD, REDEFINE or DROP, which key entries use as their position.
    const TTextPosition position{static_cast<int32_t>(p.Line()), p.TokenColumn()};
    p.NextToken();
    if ((add || redefine) && IsOneOf(kPrimaryKeyWords)) {
      auto index = std::make_unique<TCreateIndex>();
      ParsePrimaryKeyItem(*index);
      index->Position = position;
      index->Add = add;
      index->Redefine = redefine;
      IndexDefinitions.push_back(std::move(index));
    } else if (!add && !redefine && (p.IsKeyword("CONSTRAINT") || p.IsKeyword("PRIMARY"))) {
      if (p.IsKeyword("CONSTRAINT")) {
        p.NextToken();
        if (p.AtEndOfText()) p.ErrorExpected("constraint name");
        p.NextToken();
        // After a constraint name the parser stands on PRIMARY, as it does without one, so the
        // steps below serve both forms.
        p.ExpectKeyword("PRIMARY");
      }
      p.NextToken();
      p.ExpectKeyword("KEY");
      p.NextToken();
      CheckRoom(IndexDefinitions.size(), kMaxIndexDefinitions, "index definitions");
      auto index = std::make_unique<TCreateIndex>();
      index->Position = position;
      // A drop entry carries neither a name nor columns; the flag alone says what to do.
      index->Drop = true;
      IndexDefinitions.push_back(std::move(index));
    } else {
      auto field = std::make_unique<TCreateField>();
      if (p.IsKeyword("COLUMN")) p.NextToken();
      if (add) {
        ParseIfNotExists();
        field->IfNotExists = IfNotExists;
        // ParseIfNotExists sets the flag for the whole query. It is moved to the column and
        // cleared, or in ADD IF NOT EXISTS a ..., ADD b ... the second column would inherit it.
        IfNotExists = false;
      } else if (p.IsKeyword("IF")) {
        p.NextToken();
        p.ExpectKeyword("EXISTS");
        p.NextToken();
        field->IfExists = true;
      }
      // Just ADD insists on a type.
      ParseColumnDefinition(*field, add);
      field->Add = add;
      field->Redefine = redefine;
      field->Drop = !add && !redefine;
      // Anything that is not an attribute, an option or the end of the item is the column's new
      // name. In REDEFINE a b INTEGER no type is found at b, b is not a stop word and becomes
      // NewName, and INTEGER is read as the type.
      if (redefine && !p.IsTokenType(',') && !p.IsTokenType(';') && !p.AtEndOfText() && !IsOneOf(kRedefineStops)) {
        field->NewNameToken = ParseColumnNamePrimary(false);
        field->NewName = field->NewNameToken->ColumnName;
        // A type after the new name replaces one written before it; when none follows, the earlier
        // type stays.
        ParseDataTypeInto(*field, true);
      }
      // A dropped column takes no position or attributes.
      if (!field->Drop) ParseAlterColumnTail(*field);
      field->Text = p.ClauseText();
      ColumnDefinitions.push_back(std::move(field));
    }
    // Actions must be separated by commas; without one the list ends here, and what follows has to
    // be a table option or the end of the statement.
    if (!p.SkipTokenType(',')) break;
  }
  ParseCreateTableOptions(true);
  ParseStatementEnd();
}

}  // namespace tavrix
