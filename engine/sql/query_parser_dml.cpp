// INSERT, UPDATE and DELETE: the changed table is source table 1, target columns and values
// become their own nodes, further tables of UPDATE and DELETE are joined as in SELECT.

#include "engine/expr/expr_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace tavrix {

namespace {

// Shared by the FROM lists of UPDATE and DELETE. The words are those that may follow a table
// there: the lock word, the joins, WHERE, and the options that ParseChangeOptions reads
// afterwards.
const std::vector<std::string_view> kChangeTableStops = {"EXCLUSIVE", "LEFT",   "RIGHT",  "INNER",
                                                         "JOIN",      "WHERE",  "COMMIT", "NOJOINOPTIMIZE"};

// Only the SET options add PARSE_QUALIFIED, as UPDATE may join further tables whose columns its
// values name. Columns in INSERT values are refused later, by CheckInsertValues.
constexpr uint32_t kInsertValueOptions = PARSE_EXTENDED | PARSE_PARAMS;
constexpr uint32_t kSetValueOptions = PARSE_EXTENDED | PARSE_PARAMS | PARSE_QUALIFIED;

}  // namespace

// Serves both the column list of INSERT and the left sides of SET. Room is checked before the node
// is made, so the list stops at kMaxStatementColumns.
void TDataQuery::ParseTargetColumn() {
  TExpressionParser& p = P();
  CheckRoom(TargetColumns.size(), kMaxStatementColumns, "target columns");
  auto target = std::make_unique<TUpdateField>();
  // The mark has to be set before the column is parsed and the text taken right after, so that
  // Text covers this column alone.
  p.MarkClauseStart();
  target->Column = ParseColumnNamePrimary(true);
  target->Text = p.ClauseText();
  target->ColumnName = target->Column->ColumnName;
  target->TableName = target->Column->TableName;
  TargetColumns.push_back(std::move(target));
}

// Accepts COMMIT INTERVAL n, COMMIT INTERVAL n FLUSH and COMMIT FLUSH; COMMIT alone is an error.
// Without COMMIT nothing is consumed or changed. CommitIntervalGiven tells a written interval from
// the field's initial value.
void TDataQuery::ParseCommitInterval() {
  if (!SkipKeyword("COMMIT")) return;
  if (SkipKeyword("INTERVAL")) {
    CommitInterval = ParseInteger();
    CommitIntervalGiven = true;
    if (SkipKeyword("FLUSH")) Flush = true;
  } else if (SkipKeyword("FLUSH")) {
    Flush = true;
  } else {
    P().ErrorExpected("INTERVAL and/or FLUSH");
  }
}

// The options of UPDATE and DELETE, then the statement end.
void TDataQuery::ParseChangeOptions() {
  // Each option is looked for once, in this order, so COMMIT has to be written before the join
  // options.
  ParseCommitInterval();
  ParseJoinOptimizeOptions();
  ParseStatementEnd();
}

void TDataQuery::ParseInsert() {
  TExpressionParser& p = P();
  RequestLive = true;
  p.ExpectKeyword("INTO");
  p.NextToken();
  TTextPosition position;
  const std::string written = ParseTableName(&position);
  TSourceTable* table = NewSourceTable(written, position);
  ParseTableSuffix(*table, {"EXCLUSIVE", "VALUES", "SELECT"}, true, nullptr);
  bool select_in_parentheses = false;
  // A parenthesis after the table opens either a column list or a SELECT, and only the next token
  // tells which. For a SELECT it stays open, and the flag remembers that it must be closed later.
  if (p.IsTokenType('(')) {
    p.NextToken();
    if (p.IsKeyword("SELECT")) {
      select_in_parentheses = true;
    } else {
      do {
        ParseTargetColumn();
      } while (p.SkipTokenType(','));
      p.NeedTokenType(')');
    }
  }
  // Without a column list a single entry "*" stands for the whole row, with Column left unset.
  // Code that walks TargetColumns must expect it, and cannot take the list's length as the number
  // of values.
  if (TargetColumns.empty()) {
    auto all = std::make_unique<TUpdateField>();
    all->ColumnName = all->Text = "*";
    TargetColumns.push_back(std::move(all));
  }
  if (!select_in_parentheses && p.IsKeyword("VALUES")) {
    p.NextToken();
    p.NeedTokenType('(');
    do {
      CheckRoom(Values.size(), kMaxStatementColumns, "values");
      auto value = std::make_unique<TUpdateValue>();
      p.MarkClauseStart();
      value->Expression = p.ParseExpression(kInsertValueOptions);
      value->Text = p.ClauseText();
      Values.push_back(std::move(value));
    } while (p.SkipTokenType(','));
    p.NeedTokenType(')');
  } else if (p.IsKeyword("SELECT")) {
    auto select = std::make_unique<TDataQuery>(Statement, this);
    select->Nesting = kInsertSelectQuery;
    select->RequestLive = true;
    // The reference is taken before the move empties the pointer. The parent owns the subquery
    // before it is parsed, so an error in the SELECT frees it with the rest of the tree, and
    // Prepare reaches it through SubQueries.
    TDataQuery& parsed = *select;
    AddSubQuery(std::move(select));
    ParseNested(parsed);
    // INSERT INTO t (SELECT ...): the parenthesis opened before SELECT closes after it.
    if (select_in_parentheses) p.NeedTokenType(')');
  } else {
    p.ErrorExpected("VALUES or SELECT");
  }
  ParseCommitInterval();
  ParseStatementEnd();
}

void TDataQuery::ParseUpdate() {
  TExpressionParser& p = P();
  RequestLive = true;
  TTextPosition position;
  const std::string written = ParseTableName(&position);
  TSourceTable* table = NewSourceTable(written, position);
  ParseTableSuffix(*table, {"EXCLUSIVE", "SET"}, true, nullptr);
  CheckDuplicateCorrelation(*table);
  p.ExpectKeyword("SET");
  p.NextToken();
  // Each pass adds one target and one value, so equal indexes belong together: SET a = 1, b = a +
  // 2 gives the targets a, b and the values 1, a + 2. The room check in ParseTargetColumn
  // therefore bounds Values too.
  do {
    ParseTargetColumn();
    p.NeedTokenType('=');
    auto value = std::make_unique<TUpdateValue>();
    p.MarkClauseStart();
    value->Expression = p.ParseExpression(kSetValueOptions);
    value->Text = p.ClauseText();
    Values.push_back(std::move(value));
  } while (p.SkipTokenType(','));
  if (p.IsKeyword("FROM")) {
    p.NextToken();
    // The updated table was already read before SET, so it is handed over to be joined with the
    // tables listed here. DELETE passes null, because its own FROM list supplies the changed
    // table.
    ParseTableReferences(kChangeTableStops, true, table);
  }
  ParseWhere();
  ParseChangeOptions();
}

void TDataQuery::ParseDelete() {
  TExpressionParser& p = P();
  RequestLive = true;
  p.ExpectKeyword("FROM");
  p.NextToken();
  ParseTableReferences(kChangeTableStops, true, nullptr);
  ParseWhere();
  ParseChangeOptions();
}

}  // namespace tavrix
