// Built-in function calls, CASE, application functions and SQL data types of
// TExpressionParser. Where a function's syntax has a keyword between arguments
// (SUBSTRING(s FROM n FOR m)), a ',' is accepted instead.

#include <string_view>
#include <utility>

#include "engine/expr/expr_parser.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

// Turns built-in calls, CASE, application functions and SQL type names into expression nodes.
// kBuiltIns maps a function name to a node code, an argument shape and, where it is fixed, a
// result type; ParseBuiltInFunction branches on the shape, so names of one shape share one piece
// of grammar. CASE is passed on to ParseCase, and CAST lets ParseDataType fill in its node. The
// parsing methods start with their first word as the current token and end with the token after
// the construct current. Arguments are kept in source order, and a node under construction stays
// in a TExpTreePtr, so an error frees what was built.
enum class Syntax : uint8_t {
  kOne,          // (x)
  kSubstring,    // (s FROM start [FOR length])
  kReplace,      // (search WITH replacement IN s)
  kInPair,       // (sub IN s)
  kBlankTrim,    // (s), stored with a first argument ' '
  kTrim,         // (LEADING | TRAILING | BOTH c FROM s)
  kForPair,      // (s FOR n)
  kWithPair,     // (a WITH b)
  kCast,         // (expression AS type)
  kExtract,      // (part FROM d)
  kIf,           // (condition THEN a ELSE b)
  kIfNull,       // (x THEN a ELSE b)
  kCoalesce,     // (a, b, ...)
  kCommaPair,    // (a, b): sums
  kNullIf,       // (a, b): full expressions
  kRound,        // (x [TO places])
  kToPair,       // (x TO y)
  kRand,         // [()] or (n) or (RANGE n)
  kNoArguments,  // [()]
  kTextSearch,   // (words IN column)
  kTable,        // (primary)
  kCase,         // CASE ... END
};

// One row of the function table. The parser copies type and size into the node unchanged, so a row
// with type 0 yields a node that has no type yet.
struct BuiltIn {
  std::string_view name;
  // 0 for TRIM and EXTRACT, whose code is known only once the keyword inside the parentheses has
  // been read.
  uint8_t code;
  Syntax syntax;
  uint8_t type;  // result type the parser sets, 0 when the type checker decides
  int32_t size;
};

// Synonyms are separate rows with the same code, such as UPPER and UCASE, so later stages need not
// know both. A new name with an existing shape needs only a row here; a new shape also needs its
// own case in ParseBuiltInFunction, because the default branch reads no argument and the closing
// parenthesis is then demanded at once.
constexpr BuiltIn kBuiltIns[] = {
    {"UPPER", FN_UPPER, Syntax::kOne, FLD_STRING, 0},
    {"UCASE", FN_UPPER, Syntax::kOne, FLD_STRING, 0},
    {"LOWER", FN_LOWER, Syntax::kOne, FLD_STRING, 0},
    {"LCASE", FN_LOWER, Syntax::kOne, FLD_STRING, 0},
    {"SUBSTRING", FN_SUBSTRING, Syntax::kSubstring, FLD_STRING, 0},
    {"REPLACE", FN_REPLACE, Syntax::kReplace, FLD_STRING, 0},
    {"POS", FN_POS, Syntax::kInPair, FLD_INTEGER, 4},
    {"POSITION", FN_POS, Syntax::kInPair, FLD_INTEGER, 4},
    {"OCCURS", FN_OCCURS, Syntax::kInPair, FLD_INTEGER, 4},
    {"LTRIM", FN_LTRIM, Syntax::kBlankTrim, FLD_STRING, 0},
    {"RTRIM", FN_RTRIM, Syntax::kBlankTrim, FLD_STRING, 0},
    {"ALLTRIM", FN_ALLTRIM, Syntax::kBlankTrim, FLD_STRING, 0},
    {"TRIM", 0, Syntax::kTrim, FLD_STRING, 0},
    {"LENGTH", FN_LENGTH, Syntax::kOne, FLD_INTEGER, 4},
    {"LEFT", FN_LEFT, Syntax::kForPair, FLD_STRING, 0},
    {"RIGHT", FN_RIGHT, Syntax::kForPair, FLD_STRING, 0},
    {"REPEAT", FN_REPEAT, Syntax::kForPair, FLD_STRING, 0},
    {"CONCAT", FN_CONCAT, Syntax::kWithPair, FLD_STRING, 0},
    {"CAST", FN_CAST, Syntax::kCast, 0, 0},
    {"EXTRACT", 0, Syntax::kExtract, FLD_INTEGER, 4},
    {"YEARSFROMMSECS", FN_YEARSFROMMSECS, Syntax::kOne, FLD_INTEGER, 4},
    {"DAYSFROMMSECS", FN_DAYSFROMMSECS, Syntax::kOne, FLD_INTEGER, 4},
    {"HOURSFROMMSECS", FN_HOURSFROMMSECS, Syntax::kOne, FLD_INTEGER, 4},
    {"MINSFROMMSECS", FN_MINSFROMMSECS, Syntax::kOne, FLD_INTEGER, 4},
    {"SECSFROMMSECS", FN_SECSFROMMSECS, Syntax::kOne, FLD_INTEGER, 4},
    {"MSECSFROMMSECS", FN_MSECSFROMMSECS, Syntax::kOne, FLD_INTEGER, 4},
    {"IF", FN_IF, Syntax::kIf, 0, 0},
    {"COALESCE", FN_COALESCE, Syntax::kCoalesce, 0, 0},
    {"IFNULL", FN_IFNULL, Syntax::kIfNull, 0, 0},
    {"ABS", FN_ABS, Syntax::kOne, 0, 0},
    {"ROUND", FN_ROUND, Syntax::kRound, 0, 0},
    {"MOD", OP_MOD, Syntax::kCommaPair, 0, 0},
    {"ACOS", FN_ACOS, Syntax::kOne, FLD_FLOAT, 8},
    {"ASIN", FN_ASIN, Syntax::kOne, FLD_FLOAT, 8},
    {"ATAN", FN_ATAN, Syntax::kOne, FLD_FLOAT, 8},
    {"ATAN2", FN_ATAN2, Syntax::kCommaPair, FLD_FLOAT, 8},
    {"CEILING", FN_CEILING, Syntax::kOne, FLD_LARGEINT, 8},
    {"CEIL", FN_CEILING, Syntax::kOne, FLD_LARGEINT, 8},
    {"COS", FN_COS, Syntax::kOne, FLD_FLOAT, 8},
    {"COT", FN_COT, Syntax::kOne, FLD_FLOAT, 8},
    {"DEGREES", FN_DEGREES, Syntax::kOne, FLD_FLOAT, 8},
    {"EXP", FN_EXP, Syntax::kOne, FLD_FLOAT, 8},
    {"FLOOR", FN_FLOOR, Syntax::kOne, FLD_LARGEINT, 8},
    {"LOG", FN_LOG, Syntax::kOne, FLD_FLOAT, 8},
    {"LOG10", FN_LOG10, Syntax::kOne, FLD_FLOAT, 8},
    {"PI", FN_PI, Syntax::kNoArguments, FLD_FLOAT, 8},
    {"POWER", FN_POWER, Syntax::kToPair, FLD_FLOAT, 8},
    {"RADIANS", FN_RADIANS, Syntax::kOne, FLD_FLOAT, 8},
    {"RAND", FN_RAND, Syntax::kRand, FLD_FLOAT, 8},
    {"SIGN", FN_SIGN, Syntax::kOne, FLD_INTEGER, 4},
    {"SIN", FN_SIN, Syntax::kOne, FLD_FLOAT, 8},
    {"SQRT", FN_SQRT, Syntax::kOne, FLD_FLOAT, 8},
    {"TAN", FN_TAN, Syntax::kOne, FLD_FLOAT, 8},
    {"TRUNCATE", FN_TRUNCATE, Syntax::kRound, 0, 0},
    {"TRUNC", FN_TRUNCATE, Syntax::kRound, 0, 0},
    {"TEXTSEARCH", FN_TEXTSEARCH, Syntax::kTextSearch, FLD_BOOLEAN, 0},
    {"TEXTOCCURS", FN_TEXTOCCURS, Syntax::kTextSearch, FLD_WORD, 0},
    {"LASTAUTOINC", FN_LASTAUTOINC, Syntax::kTable, FLD_INTEGER, 4},
    {"IDENT_CURRENT", FN_IDENT_CURRENT, Syntax::kTable, FLD_INTEGER, 4},
    {"CURRENT_DATE", FN_CURRENT_DATE, Syntax::kNoArguments, FLD_DATE, 4},
    {"CURRENT_TIME", FN_CURRENT_TIME, Syntax::kNoArguments, FLD_TIME, 4},
    {"CURRENT_TIMESTAMP", FN_CURRENT_TIMESTAMP, Syntax::kNoArguments, FLD_TIMESTAMP, 8},
    {"CURRENT_GUID", FN_CURRENT_GUID, Syntax::kNoArguments, FLD_STRING, 39},
    {"NULLIF", FN_NULLIF, Syntax::kNullIf, 0, 0},
    {"CASE", FN_CASE, Syntax::kCase, 0, 0},
};

// Scans the table from the top and answers null for an unknown name. The pointer refers to the
// constant table, so it stays valid for the whole run.
const BuiltIn* FindBuiltIn(std::string_view name) {
  for (const BuiltIn& b : kBuiltIns) {
    if (SameTextAscii(name, b.name)) return &b;
  }
  return nullptr;
}

// The order is part of the contract: ParseBuiltInFunction adds the index to FN_EXTRACT_YEAR to get
// the code, so DAY at index 3 becomes FN_EXTRACT_YEAR + 3. Reordering or inserting a part here
// without the same change to the codes would extract the wrong part.
constexpr std::string_view kExtractParts[] = {"YEAR",      "MONTH", "WEEK",   "DAY",    "DAYOFWEEK",
                                              "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};

// One SQL type name with the type and subtype it stands for, and what may follow it in
// parentheses.
struct DataTypeName {
  std::string_view name;
  uint8_t type;
  uint8_t subtype;
  // kNone leaves a following '(' unread for the caller, kPrecisionScale accepts parentheses but
  // does not demand them, and kLength makes them mandatory, so VARCHAR without a length is a
  // syntax error.
  enum SizePart : uint8_t { kNone, kPrecisionScale, kLength } size_part;
};

constexpr DataTypeName kDataTypes[] = {
    {"SMALLINT", FLD_SMALLINT, 0, DataTypeName::kNone},
    {"WORD", FLD_WORD, 0, DataTypeName::kNone},
    {"INTEGER", FLD_INTEGER, 0, DataTypeName::kNone},
    {"INT", FLD_INTEGER, 0, DataTypeName::kNone},
    {"LARGEINT", FLD_LARGEINT, 0, DataTypeName::kNone},
    {"AUTOINC", FLD_INTEGER, SUB_AUTOINC, DataTypeName::kNone},
    {"DECIMAL", FLD_DECIMAL, 0, DataTypeName::kPrecisionScale},
    {"NUMERIC", FLD_DECIMAL, 0, DataTypeName::kPrecisionScale},
    {"FLOAT", FLD_FLOAT, 0, DataTypeName::kPrecisionScale},
    {"MONEY", FLD_FLOAT, SUB_MONEY, DataTypeName::kNone},
    {"CHARACTER", FLD_STRING, SUB_FIXED, DataTypeName::kLength},
    {"CHAR", FLD_STRING, SUB_FIXED, DataTypeName::kLength},
    {"VARCHAR", FLD_STRING, 0, DataTypeName::kLength},
    {"WIDECHAR", FLD_STRING, SUB_WIDE, DataTypeName::kLength},
    {"GUID", FLD_STRING, SUB_GUID, DataTypeName::kNone},
    {"BYTES", FLD_BYTES, 0, DataTypeName::kLength},
    {"BINARY", FLD_BYTES, 0, DataTypeName::kLength},
    {"VARBYTES", FLD_VARBYTES, 0, DataTypeName::kLength},
    {"VARBINARY", FLD_VARBYTES, 0, DataTypeName::kLength},
    {"DATE", FLD_DATE, 0, DataTypeName::kNone},
    {"TIME", FLD_TIME, 0, DataTypeName::kNone},
    {"TIMESTAMP", FLD_TIMESTAMP, 0, DataTypeName::kNone},
    {"BOOLEAN", FLD_BOOLEAN, 0, DataTypeName::kNone},
    {"BOOL", FLD_BOOLEAN, 0, DataTypeName::kNone},
    {"BIT", FLD_BOOLEAN, 0, DataTypeName::kNone},
    {"BLOB", FLD_BLOB, 0, DataTypeName::kNone},
    {"LONGVARBINARY", FLD_BLOB, 0, DataTypeName::kNone},
    {"LONGVARCHAR", FLD_BLOB, SUB_MEMO, DataTypeName::kNone},
    {"MEMO", FLD_BLOB, SUB_MEMO, DataTypeName::kNone},
    {"GRAPHIC", FLD_BLOB, SUB_GRAPHIC, DataTypeName::kNone},
};

}  // namespace

// Looks at the current token alone, not at whether a '(' follows. Bracketed and quoted names have
// other token types, so [Left] is not taken for the function. CASE is in the table and counts as
// built-in too.
bool TExpressionParser::IsBuiltInFunction() const {
  return TokenType() == TOK_IDENTIFIER && FindBuiltIn(TokenView()) != nullptr;
}

// The mandatory form of SkipSeparator; its message offers both spellings, as in "FROM or ,".
void TExpressionParser::NeedSeparator(std::string_view keyword) {
  if (!SkipSeparator(keyword)) ErrorExpected(std::string(keyword) + " or ,");
}

// Consumes one token, either the keyword or a comma, or nothing at all. A false answer leaves the
// current token in place, which lets callers treat it as an omitted optional part. SUBSTRING(s, 2,
// 3) therefore builds the same arguments as SUBSTRING(s FROM 2 FOR 3).
bool TExpressionParser::SkipSeparator(std::string_view keyword) {
  if (!IsKeyword(keyword) && !IsTokenType(',')) return false;
  NextToken();
  return true;
}

// Call it only after IsBuiltInFunction has answered true, because the table lookup is dereferenced
// unchecked. Code, type and size come from the row first; TRIM, EXTRACT and CAST then replace what
// the row could not know.
TExpTreePtr TExpressionParser::ParseBuiltInFunction(uint32_t options) {
  const BuiltIn& fn = *FindBuiltIn(TokenView());
  if (fn.syntax == Syntax::kCase) return ParseCase(options);
  // The star option applies to the call's own place in the text and is not handed down to its
  // arguments.
  const uint32_t operand = options & ~PARSE_STAR;
  TExpTreePtr node = OperatorNode(EXP_FUNCTION, fn.code, fn.type);
  node->Size = fn.size;
  NextToken();
  // The slot is made before the argument is released. If growing the vector throws, the argument
  // still belongs to its smart pointer and is freed.
  auto add = [&node](TExpTreePtr arg) {
    node->Args.push_back(nullptr);
    node->Args.back() = arg.release();
  };

  // Parentheses are optional here, so this shape must be handled before the general '(' is
  // demanded. PI and PI() build the same node.
  if (fn.syntax == Syntax::kNoArguments || fn.syntax == Syntax::kRand) {
    if (SkipTokenType('(')) {
      if (fn.syntax == Syntax::kRand && !IsTokenType(')')) {
        // RANGE is read and not recorded: RAND(RANGE 10) and RAND(10) both give a node with the
        // single argument 10.
        if (IsKeyword("RANGE")) NextToken();
        add(ParseSum(operand));
      }
      NeedTokenType(')');
    }
    return node;
  }

  NeedTokenType('(');
  switch (fn.syntax) {
    case Syntax::kOne:
      add(ParseSum(operand));
      break;
    case Syntax::kSubstring:
      add(ParseSum(operand));
      NeedSeparator("FROM");
      add(ParseSum(operand));
      if (SkipSeparator("FOR")) add(ParseSum(operand));
      break;
    case Syntax::kReplace:
      add(ParseSum(operand));
      NeedSeparator("WITH");
      add(ParseSum(operand));
      NeedSeparator("IN");
      add(ParseSum(operand));
      break;
    case Syntax::kInPair:
      add(ParseSum(operand));
      NeedSeparator("IN");
      add(ParseSum(operand));
      break;
    // LTRIM(s) gets a made-up first argument, so its node has the same two-argument layout as
    // TRIM(LEADING ' ' FROM s) and one evaluation rule can serve both. The blank has no token of
    // its own and borrows the position of the function name.
    case Syntax::kBlankTrim: {
      TExpTreePtr blank(new TExpToken);
      blank->Kind = EXP_CONSTANT;
      blank->SetStringValue(" ");
      blank->Text = "' '";
      blank->Line = node->Line;
      blank->Column = node->Column;
      blank->Query = CurrentQuery;
      add(std::move(blank));
      add(ParseSum(operand));
      break;
    }
    // The keyword picks the code that replaces the row's 0, so no separate TRIM code reaches the
    // tree. TRIM(BOTH 'x' FROM s) becomes FN_ALLTRIM with the arguments 'x' and s.
    case Syntax::kTrim:
      if (IsKeyword("LEADING")) {
        node->Code = FN_LTRIM;
      } else if (IsKeyword("TRAILING")) {
        node->Code = FN_RTRIM;
      } else if (IsKeyword("BOTH")) {
        node->Code = FN_ALLTRIM;
      } else {
        ErrorExpected("LEADING, TRAILING, or BOTH");
      }
      NextToken();
      add(ParsePrimary(operand));
      NeedSeparator("FROM");
      add(ParseSum(operand));
      break;
    case Syntax::kForPair:
      add(ParseSum(operand));
      NeedSeparator("FOR");
      add(ParseSum(operand));
      break;
    case Syntax::kWithPair:
      add(ParseSum(operand));
      NeedSeparator("WITH");
      add(ParseSum(operand));
      break;
    // The expression must be added first, as it takes slot 0 while ParseDataType writes slots 1
    // and 2. CAST(x AS DECIMAL(10,2)) ends with the arguments x, 10 and 2, and the node's type is
    // the target type.
    case Syntax::kCast:
      add(ParseExpression(operand));
      NeedSeparator("AS");
      ParseDataType(*node, operand, false);
      break;
    case Syntax::kExtract: {
      uint8_t code = 0;
      // A code of 0 means no part has matched yet, and any other value ends the loop. HOUR is at
      // index 6 and gives FN_EXTRACT_YEAR + 6.
      for (size_t i = 0; i < std::size(kExtractParts) && code == 0; ++i) {
        if (IsKeyword(kExtractParts[i])) code = static_cast<uint8_t>(FN_EXTRACT_YEAR + i);
      }
      if (code == 0) ErrorExpected("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
      node->Code = code;
      NextToken();
      NeedSeparator("FROM");
      add(ParseSum(operand));
      break;
    }
    case Syntax::kIf:
    case Syntax::kIfNull: {
      // IF parses its condition and both results with PARSE_EXTENDED added; IFNULL uses the
      // caller's options without adding it.
      const uint32_t full = fn.syntax == Syntax::kIf ? (operand | PARSE_EXTENDED) : operand;
      add(ParseExpression(full));
      NeedSeparator("THEN");
      add(ParseExpression(full));
      NeedSeparator("ELSE");
      add(ParseExpression(full));
      break;
    }
    // Needs at least one argument and sets no upper limit on their number.
    case Syntax::kCoalesce:
      do {
        add(ParseExpression(operand));
      } while (SkipTokenType(','));
      break;
    case Syntax::kCommaPair:
      add(ParseSum(operand));
      NeedTokenType(',');
      add(ParseSum(operand));
      break;
    case Syntax::kNullIf:
      add(ParseExpression(operand));
      NeedTokenType(',');
      add(ParseExpression(operand));
      break;
    case Syntax::kRound:
      add(ParseSum(operand));
      // With the places left out the node has one argument instead of a default second one, so the
      // number of arguments tells the two forms apart.
      if (SkipSeparator("TO")) add(ParsePrimary(operand));
      break;
    case Syntax::kToPair:
      add(ParseSum(operand));
      NeedSeparator("TO");
      add(ParseSum(operand));
      break;
    case Syntax::kTextSearch:
      add(ParseSum(operand));
      NeedSeparator("IN");
      add(ParsePrimary(operand));
      break;
    case Syntax::kTable:
      add(ParsePrimary(operand));
      break;
    // The shapes without a case above, kNoArguments, kRand and kCase, have already returned before
    // the switch.
    default:
      break;
  }
  NeedTokenType(')');
  return node;
}

// Builds a node with two arguments: a list of conditions and a list of results, matched by index.
// The result list is one longer, its last entry being the ELSE value. CASE x WHEN 1 THEN 'a' ELSE
// 'b' END gives the conditions [x = 1] and the results ['a', 'b'].
TExpTreePtr TExpressionParser::ParseCase(uint32_t options) {
  const uint32_t operand = options & ~PARSE_STAR;
  TExpTreePtr node = OperatorNode(EXP_FUNCTION, FN_CASE, 0);
  // The lists have no token of their own in the text, so they carry the position of CASE for error
  // messages.
  auto list = [&node, this](uint8_t code, const char* text) {
    TExpTreePtr l(new TExpToken);
    l->Kind = EXP_FUNCTION;
    l->Code = code;
    l->Text = text;
    l->Line = node->Line;
    l->Column = node->Column;
    l->Query = CurrentQuery;
    return l;
  };
  // From here on the node owns both lists; when_list and then_list are only borrowed and must not
  // be used after the node is gone.
  TExpToken* when_list = list(FN_CASE_WHEN_LIST, "WHEN").release();
  node->SetArg(0, when_list);
  TExpToken* then_list = list(FN_CASE_THEN_LIST, "THEN").release();
  node->SetArg(1, then_list);
  NextToken();

  TExpTreePtr selector;
  // Anything other than WHEN after CASE starts a selector. It stays outside the tree and is freed
  // on return, since the conditions receive copies.
  if (!IsKeyword("WHEN")) selector = ParseExpression(operand);
  // Guarantees at least one branch, so the condition list is never empty.
  if (!IsKeyword("WHEN")) ErrorExpected("WHEN");
  while (IsKeyword("WHEN")) {
    NextToken();
    when_list->Args.push_back(nullptr);
    // Conditions are parsed with PARSE_EXTENDED, results without it being added.
    when_list->Args.back() = ParseExpression(operand | PARSE_EXTENDED).release();
    ExpectKeyword("THEN");
    NextToken();
    then_list->Args.push_back(nullptr);
    then_list->Args.back() = ParseExpression(operand).release();
  }
  if (selector) {
    // Every WHEN compares its own copy of the selector. The copies are counted toward the
    // tree's size before any is made, so a CASE too large is refused without building it.
    const TExpTreeSize size = ExpressionTreeSize(selector.get());
    const auto count = static_cast<int64_t>(when_list->Args.size());
    // Each WHEN adds one copy of the selector and one '=' node. A selector of 3 nodes with 4 WHEN
    // branches is charged 4 * (3 + 1) = 16 nodes.
    ChargeTreeSize(count * (size.Nodes + 1), count * (size.Bytes + static_cast<int64_t>(sizeof(TExpToken))));
    // The slot is taken by reference, so the finished comparison replaces the bare WHEN value in
    // place and the pairing with the results is kept.
    for (TExpToken*& condition : when_list->Args) {
      TExpTreePtr equal(new TExpToken);
      equal->Kind = EXP_BINARY;
      equal->Code = OP_EQUAL;
      equal->Type = FLD_BOOLEAN;
      equal->Text = "=";
      equal->Line = condition->Line;
      equal->Column = condition->Column;
      equal->Query = CurrentQuery;
      // Emptying the slot also keeps the list from freeing the same condition a second time.
      equal->Right = std::exchange(condition, nullptr);  // owned by `equal` should the copy fail
      equal->Left = CopyExpressionTree(selector.get()).release();
      condition = equal.release();
    }
  }
  if (IsKeyword("ELSE")) {
    NextToken();
    then_list->Args.push_back(nullptr);
    then_list->Args.back() = ParseExpression(operand).release();
  } else {
    // Without an ELSE a NULL constant is appended, which keeps the rule that the last result is
    // the fallback. It is placed at the current token, normally END, as there is no text of its
    // own to point to.
    TExpTreePtr null_constant(new TExpToken);
    null_constant->Kind = EXP_CONSTANT;
    null_constant->NullFlag = 1;
    null_constant->Text = "NULL";
    null_constant->Line = static_cast<int32_t>(Line());
    null_constant->Column = TokenColumn();
    null_constant->Query = CurrentQuery;
    then_list->Args.push_back(null_constant.release());
  }
  ExpectKeyword("END");
  NextToken();
  return node;
}

// The number of arguments is fixed by the entry. With two parameters, f(a) fails where the comma
// is expected and f(a, b, c) where the closing parenthesis is. The parentheses are required even
// when there are no parameters.
TExpTreePtr TExpressionParser::ParseCustomFunction(const TCustomFunction& entry, uint32_t options) {
  TExpTreePtr node = OperatorNode(EXP_FUNCTION, FN_CUSTOM, entry.ResultDataType);
  node->SubType = entry.ResultSubType;
  // Without an engine link the size stays as OperatorNode left it.
  if (const TExpressionEngineLink* link = GetExpressionEngineLink())
    node->Size = link->ParamBufferSize(entry.ResultDataType, entry.ResultSubType);
  NextToken();
  NeedTokenType('(');
  for (uint8_t i = 0; i < entry.ParamCount; ++i) {
    if (i > 0) NeedTokenType(',');
    node->Args.push_back(nullptr);
    node->Args.back() = ParseExpression(options & ~PARSE_STAR).release();
  }
  NeedTokenType(')');
  return node;
}

// Writes the type into the given node and a length, or precision and scale, into argument slots 1
// and 2; slot 0 is left to the caller. With quiet set, a token that names no type answers false
// with the node and the position unchanged. Quiet covers only that case: once a type name is
// accepted, errors in its parentheses are still raised.
bool TExpressionParser::ParseDataType(TExpToken& node, uint32_t options, bool quiet) {
  const DataTypeName* found = nullptr;
  if (TokenType() == TOK_IDENTIFIER) {
    for (const DataTypeName& t : kDataTypes) {
      if (IsKeyword(t.name)) {
        found = &t;
        break;
      }
    }
  }
  if (found == nullptr) {
    if (quiet) return false;
    // Must not return, since `found` is dereferenced right after.
    ErrorExpected("SQL data type");
  }
  node.Type = found->type;
  node.SubType = found->subtype;
  NextToken();
  // INTEGER IDENTITY and AUTOINC give the same type and subtype. After AUTOINC the subtype is
  // already set, so a following IDENTITY is left unread.
  if (found->type == FLD_INTEGER && found->subtype == 0 && IsKeyword("IDENTITY")) {
    node.SubType = SUB_AUTOINC;
    NextToken();
  }
  const uint32_t operand = options & ~PARSE_STAR;
  // Replaces whatever the slot held and frees it, so a node that already has a size can be given a
  // new one. The new argument is parsed before this runs, so a syntax error leaves the old one in
  // place.
  auto store = [&node](size_t i, TExpTreePtr arg) {
    TExpToken* old = node.GetArg(i);
    FreeExpressionTree(old);
    node.SetArg(i, arg.release());
  };
  if (found->size_part == DataTypeName::kLength) {
    NeedTokenType('(');
    store(1, ParsePrimary(operand));
    NeedTokenType(')');
  } else if (found->size_part == DataTypeName::kPrecisionScale && SkipTokenType('(')) {
    store(1, ParsePrimary(operand));
    if (SkipTokenType(',')) store(2, ParsePrimary(operand));
    NeedTokenType(')');
  }
  return true;
}

}  // namespace tavrix
