// What every statement kind shares: dispatch on the first words, the error context, the end
// of a statement, table and correlation names, table references with their joins, and the
// whole SELECT grammar with its clauses, options and set operations.

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/expr/expr_engine_link.h"
#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_verifier.h"
#include "engine/lib/locale_list.h"
#include "engine/lib/number_text.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_execution.h"

namespace tavrix {

namespace {

// Words that end a table reference of a SELECT instead of naming its correlation.
const std::vector<std::string_view> kSelectTableStops = {
    "EXCLUSIVE", "LEFT",   "RIGHT",     "INNER",          "JOIN",  "WHERE",     "ORDER",  "GROUP", "HAVING",
    "TOP",       "RANGE",  "ENCRYPTED", "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT", "LOCALE"};

// ON has to end the reference here, or it would be read as the joined table's correlation name.
// EXCLUSIVE is listed because ParseTableSuffix looks for it after the name.
const std::vector<std::string_view> kJoinTableStops = {"EXCLUSIVE", "ON"};

// What each clause may contain: the aggregate flag is set for select items and HAVING, the
// sub-query flag for WHERE alone, and the parameter flag for WHERE and join conditions.
constexpr uint32_t kSelectItemOptions = PARSE_AGGREGATES | PARSE_STAR | PARSE_EXTENDED | PARSE_QUALIFIED;
constexpr uint32_t kWhereOptions = PARSE_EXTENDED | PARSE_PARAMS | PARSE_SUBQUERIES | PARSE_QUALIFIED;
constexpr uint32_t kJoinOptions = PARSE_EXTENDED | PARSE_PARAMS | PARSE_QUALIFIED;
constexpr uint32_t kHavingOptions = PARSE_AGGREGATES | PARSE_QUALIFIED;

std::string UpperAscii(std::string text) {
  for (char& c : text) c = UpperAsciiChar(c);
  return text;
}

// Without a registered engine link the extension falls back to .dat. ParseTableReference needs it
// to compare an UPDATE table's name with the one in the FROM list.
std::string DataExtension() {
  const TExpressionEngineLink* link = GetExpressionEngineLink();
  return link != nullptr ? link->TableDataExtension() : ".dat";
}

}  // namespace

// Relies on the aggregate codes lying together from FN_SUM to FN_STDDEV; an aggregate added
// outside that range would be treated as an ordinary function.
bool IsAggregateCode(uint8_t code) { return code >= FN_SUM && code <= FN_STDDEV; }

// Whether any node of the tree is an aggregate function.
bool HasAggregate(const TExpToken* root) {
  // A list of pending nodes replaces recursion, so a deep tree costs heap and not call stack. Null
  // children are pushed as they come and dropped when taken out, so a null root gives false.
  // Queries that nodes refer to are not entered.
  std::vector<const TExpToken*> pending{root};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->Kind == EXP_FUNCTION && IsAggregateCode(node->Code)) return true;
    pending.push_back(node->Left);
    pending.push_back(node->Right);
    for (const TExpToken* arg : node->Args) pending.push_back(arg);
  }
  return false;
}

// Splits at the last slash of either kind: data\sales\orders gives data\sales and orders, and a
// name without a slash gets an empty database.
void SplitTableName(const std::string& written, std::string& database, std::string& table) {
  const size_t slash = written.find_last_of("\\/");
  database = slash == std::string::npos ? std::string() : written.substr(0, slash);
  table = slash == std::string::npos ? written : written.substr(slash + 1);
}

void TSourceTable::SetTableName(const std::string& written) {
  WrittenName = written;
  SplitTableName(written, DatabaseName, TableName);
  // Until a correlation name is written, the table's own name serves as one. A later change of the
  // table name leaves a written correlation alone.
  if (!CorrelationWritten) CorrelationName = TableName;
}

void TResultField::SetColumnName(const std::string& name) {
  ColumnName = name;
  // A display name that is already there stays, which is how an alias survives; "*" gives no
  // display name.
  if (DisplayName.empty() && name != "*") DisplayName = name;
}

TDataQuery::TDataQuery(TQueryStatement& statement, TDataQuery* parent) : Statement(statement), Parent(parent) {}

TDataQuery::~TDataQuery() {
  // Emptied by hand because members would otherwise go in the reverse of their declaration order,
  // which need not be the order wanted here.
  Execution.reset();
  // Joins before their tables, nodes before the queries their sub-query holders name.
  JoinExpressions.clear();
  SourceTables.clear();
  AutoIncTables.clear();
  SelectList.clear();
  TargetColumns.clear();
  Values.clear();
  ColumnDefinitions.clear();
  IndexDefinitions.clear();
  TextIndex.reset();
  OrderBy.clear();
  GroupBy.clear();
  Where.reset();
  Having.reset();
  ScanCondition.reset();
  ResidualCondition.reset();
  SubQueries.clear();
  SetOperands.clear();
}

TExpressionParser& TDataQuery::P() const { return Statement.Parser(); }
TExpressionVerifier& TDataQuery::V() const { return Statement.Verifier(); }
TDataSession& TDataQuery::Session() const { return Statement.Session(); }
TDataDirectory& TDataQuery::Directory() const { return Statement.Directory(); }
void TDataQuery::RaiseError(const std::string& message) const { Statement.RaiseError(message); }

// The message ends with the context that ParseStatement sets, as in "... in CREATE TABLE SQL
// statement".
void TDataQuery::ErrorAt(const std::string& message, TTextPosition position) const {
  const TExpressionParser& p = P();
  RaiseExpressionError(p.ErrorCode, p.DatabaseName, "", message + " in " + p.ContextText, position.Line,
                       position.Column);
}

void TDataQuery::ErrorAtNode(const TExpToken* node, const std::string& message) const {
  V().ErrorAt(node->Line, node->Column, message);
}

// Call it before adding an item: `count` is what is already held, so exactly `limit` items fit and
// the next one is refused at the current token.
void TDataQuery::CheckRoom(size_t count, size_t limit, const char* what) const {
  if (count < limit) return;
  const TExpressionParser& p = P();
  ErrorAt("More than " + std::to_string(limit) + " " + what, {static_cast<int32_t>(p.Line()), p.TokenColumn()});
}

bool TDataQuery::IsOneOf(const std::vector<std::string_view>& words) const {
  return std::any_of(words.begin(), words.end(), [this](std::string_view w) { return P().IsKeyword(w); });
}

// ---- dispatch ----

void TDataQuery::ParseStatement() {
  // A second pass would append to SelectList and the other lists again.
  if (Executed) return;
  TExpressionParser& p = P();
  // Must be set before any expression is read: ParseColumnNamePrimary and ParseOrderingItem accept
  // a column only when its Query is the current one. ParseNested puts the outer query back
  // afterwards.
  p.CurrentQuery = this;
  std::vector<std::string> words;
  // Records the current token and then steps past it, so it has to be called while the keyword is
  // still current. The collected words become the error context below.
  auto word = [&] {
    words.push_back(p.TokenText());
    p.NextToken();
  };
  if (p.IsTokenType('(')) {
    p.NextToken();
    // The closing parenthesis is owed from here on; ParseSelect demands it when this flag is set.
    // The statement mark comes after the '(' and so lies at SELECT.
    BeganWithParenthesis = true;
    p.MarkStatementStart();
    p.ExpectKeyword("SELECT");
    Kind = skSelect;
    word();
  } else if (!IsOutermost()) {
    // A nested query can only be a SELECT, so no other first word is tried.
    p.MarkStatementStart();
    p.ExpectKeyword("SELECT");
    Kind = skSelect;
    word();
  } else {
    p.MarkStatementStart();
    struct Single {
      std::string_view Word;
      uint8_t Kind;
    };
    static constexpr Single kSingle[] = {{"SELECT", skSelect}, {"INSERT", skInsert}, {"UPDATE", skUpdate},
                                         {"DELETE", skDelete}, {"ROLLBACK", skRollback}, {"COMMIT", skCommit}};
    static constexpr Single kTableWords[] = {
        {"ALTER", skAlterTable},      {"EMPTY", skEmptyTable},   {"OPTIMIZE", skOptimizeTable},
        {"EXPORT", skExportTable},    {"IMPORT", skImportTable}, {"VERIFY", skVerifyTable},
        {"REPAIR", skRepairTable},    {"UPGRADE", skUpgradeTable}, {"RENAME", skRenameTable}};
    // Expects Kind to be skNone on entry. When no word matches it stays so, and the branches for
    // CREATE, DROP, START and the table words get their turn.
    for (const Single& s : kSingle) {
      if (p.IsKeyword(s.Word)) Kind = s.Kind;
    }
    if (Kind != skNone) {
      word();
    } else if (p.IsKeyword("CREATE")) {
      word();
      if (p.IsKeyword("TABLE")) {
        Kind = skCreateTable;
      } else if (p.IsKeyword("INDEX")) {
        Kind = skCreateIndex;
      } else if (p.IsKeyword("UNIQUE")) {
        // UNIQUE or NOCASE settles the kind before INDEX has been seen. ParseCreateIndex reads
        // INDEX itself, and before it the other flag word, so CREATE UNIQUE NOCASE INDEX passes
        // with both flags set.
        Kind = skCreateIndex;
        CreateUnique = true;
      } else if (p.IsKeyword("NOCASE")) {
        Kind = skCreateIndex;
        CreateNoCase = true;
      } else {
        p.ErrorExpected("TABLE, INDEX, UNIQUE, or NOCASE");
      }
      word();
    } else if (p.IsKeyword("DROP")) {
      word();
      if (p.IsKeyword("TABLE")) {
        Kind = skDropTable;
      } else if (p.IsKeyword("INDEX")) {
        Kind = skDropIndex;
      } else {
        p.ErrorExpected("TABLE or INDEX");
      }
      word();
    } else if (p.IsKeyword("START")) {
      word();
      p.ExpectKeyword("TRANSACTION");
      Kind = skStartTransaction;
      word();
    } else {
      for (const Single& s : kTableWords) {
        if (p.IsKeyword(s.Word)) Kind = s.Kind;
      }
      if (Kind == skNone) {
        p.ErrorExpected(
            "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, "
            "REPAIR, UPGRADE, START, ROLLBACK, or COMMIT");
      }
      word();
      p.ExpectKeyword("TABLE");
      word();
    }
  }
  // Builds the context from the words as typed: "create table" gives "CREATE TABLE SQL statement".
  // Errors raised above this point still carry the earlier context. Parser and verifier each keep
  // a copy for their own messages.
  std::string leading;
  for (const std::string& w : words) leading += (leading.empty() ? "" : " ") + UpperAscii(w);
  p.ContextText = V().ContextText = leading + " SQL statement";

  switch (Kind) {
    case skSelect:
      ParseSelect();
      break;
    case skInsert:
      ParseInsert();
      break;
    case skUpdate:
      ParseUpdate();
      break;
    case skDelete:
      ParseDelete();
      break;
    case skCreateTable:
      ParseCreateTable();
      break;
    case skAlterTable:
      ParseAlterTable();
      break;
    case skCreateIndex:
      ParseCreateIndex();
      break;
    case skStartTransaction:
      ParseStartTransaction();
      break;
    default:
      // Takes the kinds without a case of their own: DROP, ROLLBACK, COMMIT and the table words
      // other than ALTER.
      ParseMaintenance();
      break;
  }
  StatementText = p.StatementText();
  // Cuts semicolons, blanks and control characters in any mixture from the end, so "DELETE FROM t
  // ; " becomes "DELETE FROM t". The unsigned cast keeps bytes from 0x80 up from counting as below
  // 33.
  while (!StatementText.empty() && (StatementText.back() == ';' || static_cast<uint8_t>(StatementText.back()) < 33))
    StatementText.pop_back();
}

void TDataQuery::ParseNested(TDataQuery& query) {
  TExpressionParser& p = P();
  // Counts this query and its ancestors, so the outermost query stands at depth 1 and a new level
  // is refused once kMaxQueryNesting queries are on the chain.
  int32_t depth = 0;
  for (const TDataQuery* q = this; q != nullptr; q = q->Parent) ++depth;
  if (depth >= kMaxQueryNesting)
    ErrorAt("Query nested too deeply", {static_cast<int32_t>(p.Line()), p.TokenColumn()});
  // The counter belongs to the statement, so it bounds sub-queries and operands in total and not
  // per level. The post-increment hands over the number before this one.
  CheckRoom(static_cast<size_t>(Statement.NestedQueries++), kMaxNestedQueries, "sub-queries and set operands");
  // The nested ParseStatement uses the same parser and overwrites its context, statement mark and
  // current query. All three are saved here and put back, or the rest of the outer query would be
  // read as part of the inner one.
  const std::string context = p.ContextText;
  const size_t mark = p.StatementMark();
  TExpQueryContext* current = p.CurrentQuery;
  query.ParseStatement();
  p.ContextText = V().ContextText = context;
  p.RestoreStatementMark(mark);
  p.CurrentQuery = current;
}

void TQueryStatement::ParseSubQuery(TExpQueryContext* sub_query, TExpQueryContext* parent, TExpressionParser&) {
  // The casts are unchecked: both contexts must be TDataQuery objects.
  auto* query = static_cast<TDataQuery*>(sub_query);
  static_cast<TDataQuery*>(parent)->ParseNested(*query);
}

void TDataQuery::ParseStatementEnd() {
  TExpressionParser& p = P();
  // Text after the semicolon is left unread, while without a semicolon the text has to end here.
  if (p.IsTokenType(';')) {
    p.NextToken();
    return;
  }
  if (!p.AtEndOfText()) p.ErrorExpected("end of statement");
}

// Reads a name or two names joined by a backslash, which come back as one string for
// SplitTableName to take apart. `position`, when wanted, gets the start of the first name.
std::string TDataQuery::ParseTableName(TTextPosition* position) {
  TExpressionParser& p = P();
  if (!p.IsNameToken()) p.ErrorExpected("table name");
  if (position != nullptr) *position = {static_cast<int32_t>(p.Line()), p.TokenColumn()};
  std::string name = p.TokenValue();
  p.NextToken();
  if (p.IsTokenType('\\')) {
    p.NextToken();
    if (!p.IsNameToken()) p.ErrorExpected("table name");
    name += "\\" + p.TokenValue();
    p.NextToken();
  }
  return name;
}

// Accepts values up to 2147483647. Reading into 64 bits first lets 2147483648 be refused instead
// of wrapping in the cast.
int32_t TDataQuery::ParseInteger() {
  TExpressionParser& p = P();
  int64_t value = 0;
  if (!p.IsTokenType(TOK_INTEGER) || !TextToInt64(p.TokenText(), value) ||
      value > std::numeric_limits<int32_t>::max())
    p.ErrorExpected("Integer");
  p.NextToken();
  return static_cast<int32_t>(value);
}

// Reads a name through the expression parser and then refuses anything but a plain column of the
// current query, "*" included. Aliases, new column names and index columns come through here too,
// so they obey the same rules.
TExpTreePtr TDataQuery::ParseColumnNamePrimary(bool qualified) {
  TExpTreePtr node = P().ParsePrimary(qualified ? PARSE_QUALIFIED : 0);
  if (node->Kind != EXP_COLUMN || node->Query != P().CurrentQuery || node->ColumnName == "*")
    V().ErrorExpectedKind(node.get(), KIND_MASK_COLUMN);
  return node;
}

// ---- tables ----

TSourceTable* TDataQuery::NewSourceTable(const std::string& written, TTextPosition position) {
  // Tables are numbered from 1 in the order they are written.
  auto table = std::make_unique<TSourceTable>(this, static_cast<int32_t>(SourceTables.size()) + 1);
  table->SetTableName(written);
  table->Position = position;
  SourceTables.push_back(std::move(table));
  // The vector holds owning pointers, so the returned address stays good when more tables are
  // added; joins and correlations_ keep such addresses.
  return SourceTables.back().get();
}

// Runs after ParseTableSuffix, when the correlation name is final. Names are compared in folded
// form, and the map keeps the table's address, so the table must stay where it is.
void TDataQuery::CheckDuplicateCorrelation(const TSourceTable& table) {
  const auto [at, added] = correlations_.emplace(FoldName(table.CorrelationName), &table);
  // The position reported is that of the table which took the name first.
  if (!added) ErrorAt("Duplicate table or table correlation name " + table.CorrelationName, at->second->Position);
}

void TDataQuery::ParseTableSuffix(TSourceTable& table, const std::vector<std::string_view>& stops,
                                  bool exclusive_after_as, const TSourceTable* update_table) {
  TExpressionParser& p = P();
  bool after_as = false;
  if (p.IsKeyword("AS")) {
    p.NextToken();
    if (!p.IsNameToken()) p.ErrorExpected("table correlation name");
    after_as = true;
  }
  // Without AS, a stop word ends the reference and is left for the next clause. After AS, any name
  // token is taken, even one from the stop list.
  if (after_as || (p.IsNameToken() && !IsOneOf(stops))) {
    const std::string correlation = p.TokenValue();
    // The UPDATE table already has its correlation name; the FROM list may repeat it but not
    // change it.
    if (update_table != nullptr && CompareShortTextNoCase(correlation, update_table->CorrelationName) != 0)
      p.ErrorExpected("UPDATE table correlation name");
    table.CorrelationName = correlation;
    table.CorrelationWritten = true;
    p.NextToken();
  }
  // Callers decide whether EXCLUSIVE may follow an AS name: joins allow it, the FROM list of a
  // SELECT does not and leaves the word unread.
  if (p.IsKeyword("EXCLUSIVE") && (!after_as || exclusive_after_as)) {
    table.Exclusive = true;
    p.NextToken();
  }
}

void TDataQuery::ParseWhere() {
  TExpressionParser& p = P();
  if (!p.IsKeyword("WHERE")) return;
  p.NextToken();
  Where = p.ParseExpression(kWhereOptions);
  WhereGiven = true;
}

TSourceTable* TDataQuery::ParseTableReference(const std::vector<std::string_view>& stops, bool exclusive_after_as,
                                              TSourceTable* update_table) {
  TExpressionParser& p = P();
  // Counts the parentheses opened before the first table; ParseJoins closes them. In ((a JOIN b ON
  // x) JOIN c ON y) it starts at 2, falls to 1 after x and to 0 after y.
  int32_t open = 0;
  while (p.IsTokenType('(')) {
    if (++open > kMaxQueryNesting) ErrorAt("Table reference nested too deeply", {static_cast<int32_t>(p.Line()), p.TokenColumn()});
    p.NextToken();
  }
  TTextPosition position;
  const std::string found = p.TokenText();
  const std::string written = ParseTableName(&position);
  TSourceTable* table = update_table;
  if (update_table != nullptr) {
    const std::string ext = DataExtension();
    // With an UPDATE table given, the first reference must name that table again, and no new
    // source table is made for it. The names are compared without case after TableNameFromPath has
    // reduced both.
    if (CompareShortTextNoCase(TableNameFromPath(written, ext), TableNameFromPath(update_table->WrittenName, ext)) != 0)
      ErrorAt("Expected UPDATE table name but instead found " + found, position);
  } else {
    table = NewSourceTable(written, position);
  }
  ParseTableSuffix(*table, stops, exclusive_after_as, update_table);
  // The UPDATE table is the same object named once more, so its name is no duplicate and is not
  // entered here.
  if (update_table == nullptr) CheckDuplicateCorrelation(*table);
  ParseJoins(open);
  return table;
}

void TDataQuery::ParseJoins(int32_t& open) {
  TExpressionParser& p = P();
  bool joined = false;
  while (p.IsKeyword("JOIN") || p.IsKeyword("INNER") || p.IsKeyword("LEFT") || p.IsKeyword("RIGHT")) {
    // A bare JOIN and INNER JOIN both keep this kind. OUTER is optional, but accepted only after
    // LEFT or RIGHT.
    uint8_t kind = kInnerJoin;
    if (!p.IsKeyword("JOIN")) {
      if (p.IsKeyword("LEFT")) kind = kLeftOuterJoin;
      if (p.IsKeyword("RIGHT")) kind = kRightOuterJoin;
      p.NextToken();
      if (kind != kInnerJoin && p.IsKeyword("OUTER")) p.NextToken();
      p.ExpectKeyword("JOIN");
    }
    p.NextToken();
    TTextPosition position;
    const std::string written = ParseTableName(&position);
    TSourceTable* table = NewSourceTable(written, position);
    ParseTableSuffix(*table, kJoinTableStops, true, nullptr);
    CheckDuplicateCorrelation(*table);
    p.ExpectKeyword("ON");
    p.NextToken();
    auto join = std::make_unique<TJoinExpression>();
    join->Kind = kind;
    join->Table = table;
    // Marked after ON, so that Text holds the condition without the keyword.
    p.MarkClauseStart();
    join->Condition = p.ParseExpression(kJoinOptions);
    join->Text = p.ClauseText();
    // A plain pointer, while JoinExpressions owns the join. It has to be taken before the move
    // below, which leaves `join` empty.
    table->Join = join.get();
    JoinExpressions.push_back(std::move(join));
    HasJoins = joined = true;
    // Stops once the parentheses of this reference are closed: in (SELECT ... FROM a JOIN b ON x)
    // `open` is 0, and the ')' is left for ParseSelect.
    while (open > 0 && p.IsTokenType(')')) {
      --open;
      p.NextToken();
    }
  }
  if (!joined) return;
  if (p.IsKeyword("FULL")) p.ErrorInvalidExpression();
  if (open > 0) p.ErrorExpected(")");
}

// ---- SELECT ----

void TDataQuery::ParseSelect() {
  TExpressionParser& p = P();
  // SELECT @@IDENTITY stands alone: it has no FROM and takes none of the clauses below, so it
  // returns early.
  if (p.IsTokenType('@')) {
    p.NextToken();
    p.ExpectTokenType('@');
    p.NextToken();
    p.ExpectKeyword("IDENTITY");
    p.NextToken();
    IdentityQuery = true;
    if (BeganWithParenthesis) p.NeedTokenType(')');
    // A nested query or set operand leaves the end of the statement to the query around it.
    if (Nesting == kOutermostQuery && !IsSetOperand) ParseStatementEnd();
    return;
  }
  // ALL names the default and changes nothing.
  if (p.IsKeyword("ALL")) p.NextToken();
  if (SkipKeyword("DISTINCT")) Distinct = true;
  do {
    ParseSelectItem();
  } while (p.SkipTokenType(','));
  // Holds for a lone, unqualified "*"; neither t.* nor "*, a" sets it.
  if (SelectList.size() == 1 && SelectList[0]->ColumnName == "*" && SelectList[0]->TableName.empty() &&
      !SelectList[0]->Computed && !SelectList[0]->Aggregate)
    SelectAll = true;
  if (p.IsKeyword("INTO")) {
    if (!IsOutermost()) p.ErrorInvalidExpression();
    p.NextToken();
    TableName = ParseTableName(&TableNamePosition);
    RequestLive = false;
  }
  p.ExpectKeyword("FROM");
  p.NextToken();
  ParseFromList();
  ParseWhere();
  if (p.IsKeyword("GROUP")) ParseGroupBy();
  if (p.IsKeyword("HAVING")) {
    p.NextToken();
    // Taken after HAVING is passed, so it points at the condition's first token.
    HavingPosition = {static_cast<int32_t>(p.Line()), p.TokenColumn()};
    Having = p.ParseExpression(kHavingOptions);
    HavingGiven = true;
  }
  // An operand leaves ORDER unread, since it sorts the combined rows; the first query picks it up
  // in ParseSetOperations.
  if (!IsSetOperand && p.IsKeyword("ORDER")) ParseOrderBy();
  // A sub-query used in an expression and written without an order is sorted by its first result
  // column. This entry has nothing but ResultColumn set here, and ParseSetOperations removes it
  // when an order for the combined rows follows.
  if (Nesting == kExpressionSubQuery && !OrderByGiven && !IsSetOperand) {
    auto first = std::make_unique<TOrderByField>();
    first->ResultColumn = 1;
    OrderBy.push_back(std::move(first));
    ImplicitOrderBy = true;
  }
  ParseSelectOptions();
  if (BeganWithParenthesis) p.NeedTokenType(')');
  // An operand returns before looking for further set operations, so in a UNION b EXCEPT c the
  // first query collects both operands in one flat list from left to right.
  if (IsSetOperand) return;
  // After its own ORDER BY a query takes no set operation; a UNION there is left unread.
  if (!OrderByGiven) ParseSetOperations();
  if (Nesting == kOutermostQuery) ParseStatementEnd();
}

void TDataQuery::ParseSelectItem() {
  TExpressionParser& p = P();
  CheckRoom(SelectList.size(), kMaxStatementColumns, "items in the select list");
  auto item = std::make_unique<TResultField>(this);
  p.MarkClauseStart();
  item->Expression = p.ParseExpression(kSelectItemOptions);
  item->Text = p.ClauseText();
  bool named = false;
  if (p.IsKeyword("AS")) {
    p.NextToken();
    named = true;
  } else if (p.IsNameToken() && !p.IsKeyword("INTO") && !p.IsKeyword("FROM")) {
    // Without AS, any name token but INTO and FROM becomes the display name.
    named = true;
  }
  if (named) {
    item->DisplayNameToken = ParseColumnNamePrimary(false);
    // Has to be set before SetColumnName below, which fills DisplayName only when it is empty: "a
    // AS b" keeps b, while a plain "a" is shown as a.
    item->DisplayName = item->DisplayNameToken->ColumnName;
    item->AutomaticName = false;
  }
  // SUM(a) is an aggregate with its kind, SUM(a) + 1 is both computed and aggregate, and a + 1 is
  // just computed. HasAggregate is true for the first form as well, so the bare aggregate must be
  // tested before it.
  const TExpToken* e = item->Expression.get();
  if (e->Kind == EXP_COLUMN) {
    item->TableName = e->TableName;
    item->SetColumnName(e->ColumnName);
  } else if (e->Kind == EXP_FUNCTION && IsAggregateCode(e->Code)) {
    item->Aggregate = true;
    item->AggregateKind = e->Code;
    HasAggregateItems = true;
  } else if (HasAggregate(e)) {
    item->Computed = item->Aggregate = true;
    HasComputedItems = HasAggregateItems = true;
  } else {
    item->Computed = true;
    HasComputedItems = true;
  }
  SelectList.push_back(std::move(item));
}

void TDataQuery::ParseFromList() {
  // A copy, because the shared list must not gain COMMIT for other SELECT statements.
  std::vector<std::string_view> stops = kSelectTableStops;
  // In INSERT ... SELECT the word COMMIT can follow the tables and must not be taken for a
  // correlation name.
  if (Nesting == kInsertSelectQuery) stops.push_back("COMMIT");
  ParseTableReferences(stops, false, nullptr);
}

void TDataQuery::ParseTableReferences(const std::vector<std::string_view>& stops, bool exclusive_after_as,
                                      TSourceTable* update_table) {
  ParseTableReference(stops, exclusive_after_as, update_table);
  while (P().SkipTokenType(',')) {
    // A comma list counts as a join even without the word JOIN. Just the first reference can stand
    // for the UPDATE table, so the later ones pass null.
    HasJoins = true;
    ParseTableReference(stops, exclusive_after_as, nullptr);
  }
}

// Serves GROUP BY and ORDER BY. A column of the current query fills `column` and `table`, while an
// integer such as 2 fills `result_column`, which is not compared with the select list here. A null
// constant, another type or a column of an outer query is refused.
TExpTreePtr TDataQuery::ParseOrderingItem(std::string& column, std::string& table, int32_t& result_column) {
  TExpressionParser& p = P();
  TExpTreePtr node = p.ParsePrimary(PARSE_QUALIFIED);
  if (node->Kind == EXP_COLUMN && node->Query == p.CurrentQuery) {
    column = node->ColumnName;
    table = node->TableName;
  } else if (node->Kind == EXP_CONSTANT) {
    if (node->NullFlag != 0 || node->Type != FLD_INTEGER) V().ErrorExpected(node.get(), "Integer");
    result_column = node->Int32Value();
  } else {
    V().ErrorExpected(node.get(), "column name or constant value");
  }
  return node;
}

void TDataQuery::ParseGroupBy() {
  TExpressionParser& p = P();
  p.NextToken();
  p.ExpectKeyword("BY");
  p.NextToken();
  do {
    auto item = std::make_unique<TGroupByField>();
    p.MarkClauseStart();
    item->Expression = ParseOrderingItem(item->ColumnName, item->TableName, item->ResultColumn);
    item->Text = p.ClauseText();
    GroupBy.push_back(std::move(item));
  } while (p.SkipTokenType(','));
  GroupByGiven = true;
}

void TDataQuery::ParseOrderBy() {
  TExpressionParser& p = P();
  p.NextToken();
  p.ExpectKeyword("BY");
  p.NextToken();
  do {
    auto item = std::make_unique<TOrderByField>();
    p.MarkClauseStart();
    item->Expression = ParseOrderingItem(item->ColumnName, item->TableName, item->ResultColumn);
    // Taken before the direction word is read, so Text holds just the column or number.
    item->Text = p.ClauseText();
    if (p.IsKeyword("ASC") || p.IsKeyword("ASCENDING")) {
      p.NextToken();
    } else if (p.IsKeyword("DESC") || p.IsKeyword("DESCENDING")) {
      item->Descending = true;
      p.NextToken();
    }
    OrderBy.push_back(std::move(item));
  } while (p.SkipTokenType(','));
  // Written once after the whole list, so it covers all its items.
  if (SkipKeyword("NOCASE")) OrderByNoCase = true;
  OrderByGiven = true;
}

void TDataQuery::ParseLocale() {
  TExpressionParser& p = P();
  p.NextToken();
  if (p.IsKeyword("CODE")) {
    p.NextToken();
    int64_t id = 0;
    // Both range tests must come before the casts, or 4294967297 would wrap to 1 and could pass as
    // a different locale.
    if (!p.IsTokenType(TOK_INTEGER) || !TextToInt64(p.TokenText(), id) || id < 0 ||
        id > std::numeric_limits<uint32_t>::max() || !IsValidLocaleId(static_cast<uint32_t>(id)))
      p.ErrorExpected("locale code");
    Locale = static_cast<uint32_t>(id);
  } else {
    // The name is checked before the lookup, so an unknown one raises an error and leaves Locale
    // as it was.
    if (!p.IsNameToken() || !IsKnownLocaleName(p.TokenValue())) p.ErrorExpected("locale constant");
    Locale = FindLocaleByName(p.TokenValue());
  }
  LocaleGiven = true;
  p.NextToken();
}

void TDataQuery::ParseEncryption() {
  TExpressionParser& p = P();
  p.NextToken();
  p.ExpectKeyword("WITH");
  p.NextToken();
  if (!p.IsStringToken()) p.ErrorExpected("String");
  Password = p.TokenValue();
  // An empty password sets EncryptionGiven but not Encrypted, which keeps "written as empty" apart
  // from "not written".
  Encrypted = !Password.empty();
  EncryptionGiven = true;
  p.NextToken();
}

// Each option may be missing, but the order is fixed: in LOCALE ... TOP 5 the TOP is not read here
// and stops the parse later.
void TDataQuery::ParseSelectOptions() {
  TExpressionParser& p = P();
  if (p.IsKeyword("TOP")) {
    p.NextToken();
    Top = ParseInteger();
  }
  if (p.IsKeyword("LOCALE")) ParseLocale();
  if (p.IsKeyword("ENCRYPTED")) ParseEncryption();
  ParseJoinOptimizeOptions();
}

void TDataQuery::ParseJoinOptimizeOptions() {
  if (SkipKeyword("NOJOINOPTIMIZE")) NoJoinOptimize = true;
  if (SkipKeyword("JOINOPTIMIZECOSTS")) JoinOptimizeCosts = true;
}

bool TDataQuery::SkipKeyword(std::string_view word) {
  if (!P().IsKeyword(word)) return false;
  P().NextToken();
  return true;
}

void TDataQuery::ParseSetOperations() {
  TExpressionParser& p = P();
  bool any = false;
  for (;;) {
    uint8_t code = 0;
    if (p.IsKeyword("UNION")) code = kSetUnion;
    if (p.IsKeyword("INTERSECT")) code = kSetIntersect;
    if (p.IsKeyword("EXCEPT")) code = kSetExcept;
    if (code == 0) break;
    // A TOP read before the first operator limits the first query alone, so it moves aside and -1
    // marks Top as unset. In ... TOP 3 UNION ... ORDER BY 1 TOP 5, FirstOperandTop ends as 3 and
    // Top as 5.
    if (!any) FirstOperandTop = std::exchange(Top, -1);
    p.NextToken();
    if (p.IsKeyword("ALL")) {
      // Relies on the ALL form of each operation having the code right after its plain form.
      ++code;
      p.NextToken();
    } else if (p.IsKeyword("DISTINCT")) {
      p.NextToken();
    }
    auto operand = std::make_unique<TDataQuery>(Statement, this);
    operand->IsSetOperand = true;
    operand->SetOperation = code;
    // The operand shares this query's nesting, and IsSetOperand is what keeps it from reading the
    // ORDER BY or the end of the statement.
    operand->Nesting = Nesting;
    operand->RequestLive = true;
    // Taken before ownership moves to AddSetOperand, after which `operand` is empty.
    TDataQuery& parsed = *operand;
    AddSetOperand(std::move(operand));
    ParseNested(parsed);
    any = true;
  }
  if (!any) return;
  if (p.IsKeyword("ORDER")) {
    // The written ordering of the combined rows takes the place of a sub-query's implicit one.
    if (ImplicitOrderBy) {
      OrderBy.clear();
      ImplicitOrderBy = false;
    }
    ParseOrderBy();
  }
  // Reads the options of the combined result, as after its ORDER BY. Without an ORDER BY, options
  // written behind an unparenthesised last operand have already gone to that operand.
  ParseSelectOptions();
}

}  // namespace tavrix
