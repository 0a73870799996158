// TSelectExecution: the source tables, the select list and the joined rows of a SELECT.
#include "engine/sql/select_execution.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/cursor/cursor_storage.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/visible_record_walk.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_tree.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/path_utils.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_execution_parts.h"
#include "engine/sql/select_result_table.h"
#include "engine/sql/table_names.h"

namespace tavrix {

// Opens nothing: Prepare does that, at the first Run or earlier when an enclosing query needs the
// column type. `outer` is the execution of the enclosing query, asked for columns and values that
// this query's tables do not have. A set operand gets the `outer` of its first query, not that
// query itself.
TSelectExecution::TSelectExecution(TDataQuery& query, TSelectExecution* outer) : query_(query), outer_(outer) {}

// Each cursor goes before the database it was opened in is closed. OwnDirectory is null for a
// table of the statement's own database, which this class did not open and so leaves alone.
TSelectExecution::~TSelectExecution() {
  for (auto& table : autoinc_tables_) {
    table->Cursor.reset();
    if (table->OwnDirectory != nullptr) table->OwnDirectory->Session().CloseDirectory(table->OwnDirectory);
  }
  for (auto& table : tables_) {
    table->Cursor.reset();
    if (table->OwnDirectory != nullptr) table->OwnDirectory->Session().CloseDirectory(table->OwnDirectory);
  }
}

void TSelectExecution::Fail(const std::string& message) const { query_.RaiseError(message); }

// Null means that the column's table belongs to another query or that the column has no table. The
// value and text-search methods below take it as the signal to ask outer_.
TSelectExecution::TTableRun* TSelectExecution::RunOf(const TSourceTable* table) {
  for (auto& run : tables_)
    if (run->Source == table) return run.get();
  return nullptr;
}

// Fills tables_ in the order the tables are written. OpenNamedDatabase splits the written name:
// `table_name` receives the table's part, and a null directory means the statement's own database.
void TSelectExecution::OpenTables() {
  for (const auto& source : query_.SourceTables) {
    auto run = std::make_unique<TTableRun>();
    run->Source = source.get();
    std::string table_name;
    CheckTableNameInside(query_, source->WrittenName, source->Position);
    run->OwnDirectory = OpenNamedDatabase(query_.Session(), source->WrittenName, table_name);
    run->Cursor = std::make_unique<TDataCursor>(run->OwnDirectory != nullptr ? *run->OwnDirectory : query_.Directory());
    run->Cursor->SetTableName(table_name);
    run->Cursor->Exclusive = source->Exclusive;
    run->Cursor->ReadOnly = true;
    run->Cursor->Open();
    run->Cursor->SelectIndex(kNaturalOrderIndex);
    run->Cursor->Resync();
    tables_.push_back(std::move(run));
  }
  // Text is compared and ordered by the LOCALE written in the statement, else by that of the first
  // table written. It is settled here, before filters and indexes are chosen by it.
  if (!tables_.empty()) locale_ = query_.LocaleGiven ? query_.Locale : tables_.front()->Cursor->GetLocaleID();
}

// The verifier calls this for each column while a condition or the select list is checked. Own
// tables are searched in written order before outer_ is asked, so an inner table's column hides an
// outer one of the same name, and an unqualified name held by two tables goes to the one written
// first. The node is filled with the field number, table and type that FetchColumnValue and the
// join checks later rely on.
bool TSelectExecution::ResolveColumn(TExpToken& column) {
  auto* sub_query = dynamic_cast<TDataQuery*>(column.Query);
  if (sub_query != nullptr && sub_query != &query_ && sub_query->Parent == &query_ &&
      sub_query->Nesting == kExpressionSubQuery && column.ColumnName.empty()) {
    // The holder of an IN sub-query takes the type of the sub-query's one column.
    if (sub_query->Execution == nullptr) sub_query->Execution = std::make_unique<TSelectExecution>(*sub_query, this);
    TSelectExecution& inner = *sub_query->Execution;
    inner.Prepare();
    // Preparing the sub-query made it the verifier's column callback. Without this line the rest
    // of the outer expression would be resolved against the sub-query's tables.
    query_.Statement.Verifier().SetColumnCallback(this);
    if (inner.columns_.size() > 1)
      query_.ErrorAtNode(inner.columns_[1]->Expression,
                         "The number of columns in an IN sub-query cannot be more than 1");
    const TSelectColumn& first = inner.columns_.front()->Column;
    column.Type = first.Type;
    column.SubType = first.SubType;
    column.Size = first.Size;
    column.Scale = first.Scale;
    return true;
  }
  // The star of COUNT(*) has no field behind it. It passes as a 4-byte integer with no source
  // table, and CollectAggregates later recognises it by its name.
  if (column.ColumnName == "*") {
    column.Type = FLD_INTEGER;
    column.Size = 4;
    return true;
  }
  for (auto& run : tables_) {
    if (!column.TableName.empty() && !SameTextIgnoringCase(column.TableName, run->Source->CorrelationName)) continue;
    const TFieldDefinition* field = run->Cursor->FindFieldDef(column.ColumnName);
    if (field == nullptr || field->Number() == 0) continue;
    column.FieldNumber = uint16_t(field->Number());
    // The written name is replaced by the correlation name, so that ORDER BY C.Name finds a select
    // item written just as Name when that column came from the table called C.
    column.TableName = run->Source->CorrelationName;
    column.SourceTable = run->Source;
    column.Type = field->Type();
    column.SubType = field->Subtype();
    column.Size = field->StorageSize();
    column.Scale = field->Scale();
    return true;
  }
  // Every query level the search passes through is marked, not just the innermost one: a column
  // found two levels up marks both queries in between. SubQueryHasRows then runs a marked query
  // again for each test instead of reusing its rows.
  if (outer_ != nullptr && outer_->ResolveColumn(column)) {
    correlated_ = true;
    return true;
  }
  return false;
}

// Aggregate nodes are looked up first, because CollectAggregates turned the calls into column
// nodes and no table could supply their value. Outside a group they read as NULL. Other columns
// come from the current record of their table, here or in an enclosing query.
bool TSelectExecution::FetchColumnValue(const void*, TExpToken& column) {
  if (auto found = aggregate_nodes_.find(&column); found != aggregate_nodes_.end()) {
    if (current_group_ == nullptr) {
      SetNodeNull(column);
    } else {
      FinishAggregate(found->second->Code, current_group_->States[found->second->Index], column);
    }
    return true;
  }
  TTableRun* run = RunOf(column.SourceTable);
  if (run == nullptr) {
    if (outer_ != nullptr) return outer_->FetchColumnValue(nullptr, column);
    SetNodeNull(column);
    return true;
  }
  // A negative Current other than kHeldRow means that the table has no record in this joined row,
  // so its columns read as NULL.
  if (run->Current < 0 && run->Current != kHeldRow) {
    SetNodeNull(column);
    return true;
  }
  // Kept values are found by the record's position and the field number. The held row has no
  // position in Records, so it skips this lookup and is read through the cursor.
  if (!run->KeptBlobs.empty() && run->Current >= 0)
    if (const auto kept = run->KeptBlobs.find({run->Current, column.FieldNumber}); kept != run->KeptBlobs.end()) {
      column.SetSize(int32_t(kept->second.Bytes.size()));
      std::copy(kept->second.Bytes.begin(), kept->second.Bytes.end(), column.Data());
      column.NullFlag = kept->second.NullFlag;
      return true;
    }
  // Held must be told from Records before indexing: kHeldRow is negative and would be an invalid
  // position.
  return run->Cursor->ReadFieldForExpression(run->Current == kHeldRow ? run->Held : run->Records[size_t(run->Current)],
                                             column);
}

// The table goes to AutoIncTables and not to SourceTables, so OpenTables does not open it, its
// columns cannot be named and it adds no rows to the join. The query owns it, and the returned
// pointer is what LastAutoIncValue uses to find its cursor again.
TSourceTable* TSelectExecution::AddSourceTable(std::string_view table_name) {
  auto table = std::make_unique<TSourceTable>(&query_, 0);
  table->SetTableName(std::string(table_name));
  query_.AutoIncTables.push_back(std::move(table));
  return query_.AutoIncTables.back().get();
}

int32_t TSelectExecution::LastAutoIncValue(TSourceTable& table) {
  TTableRun* run = nullptr;
  for (auto& open : autoinc_tables_)
    if (open->Source == &table) run = open.get();
  if (run == nullptr) {
    auto made = std::make_unique<TTableRun>();
    made->Source = &table;
    std::string name;
    made->OwnDirectory = OpenNamedDatabase(query_.Session(), table.WrittenName, name);
    // The entry is stored before its cursor is opened. If Open raises, the destructor still finds
    // the entry and closes the database opened for it.
    autoinc_tables_.push_back(std::move(made));
    run = autoinc_tables_.back().get();
    run->Cursor = std::make_unique<TDataCursor>(run->OwnDirectory != nullptr ? *run->OwnDirectory : query_.Directory());
    run->Cursor->SetTableName(name);
    run->Cursor->ReadOnly = true;
    run->Cursor->Open();
  }
  // Done on every call and not just after opening, since the cursor is kept between calls and the
  // table's last value may have moved on meanwhile.
  run->Cursor->Resync();
  return int32_t(run->Cursor->Table()->GetLastAutoInc());
}

// TEXTSEARCH and TEXTOCCURS ask the full-text index of the column's own table.
std::string TSelectExecution::ColumnTableName(const TExpToken& column) {
  const TTableRun* run = RunOf(column.SourceTable);
  return run != nullptr ? run->Cursor->GetTableName() : TExpValueFetcher::ColumnTableName(column);
}

// The search goes outward until a query holds the column's table, whose own cursor then answers.
// An empty optional means that no query on the way holds it.
std::optional<bool> TSelectExecution::TextSearch(const TExpToken& column, std::string_view column_text,
                                                 std::string_view words) {
  TTableRun* run = RunOf(column.SourceTable);
  if (run == nullptr) return outer_ != nullptr ? outer_->TextSearch(column, column_text, words) : std::nullopt;
  return run->Cursor->TextSearchColumn(column, column_text, words);
}

std::optional<int32_t> TSelectExecution::TextOccurs(const TExpToken& column, std::string_view column_text,
                                                    std::string_view words) {
  TTableRun* run = RunOf(column.SourceTable);
  if (run == nullptr) return outer_ != nullptr ? outer_->TextOccurs(column, column_text, words) : std::nullopt;
  return run->Cursor->TextOccursColumn(column, column_text, words);
}

// ---- preparation ----

void TSelectExecution::VerifyCondition(TExpToken* condition, const std::string& what) {
  // An absent clause is accepted as it is. The callback is set again for each condition because
  // preparing a sub-query in between points the verifier elsewhere.
  if (condition == nullptr) return;
  TExpressionVerifier& verifier = query_.Statement.Verifier();
  verifier.SetColumnCallback(this);
  // IS NULL compares with an untyped NULL.
  verifier.Verify(condition, true, true);
  if (condition->Type != FLD_BOOLEAN) query_.ErrorAtNode(condition, what + " must be a boolean expression");
}

// Works in two passes. The first turns the select list into columns_, a star giving one column for
// each field that is not hidden; the second gives each column its name, type, size and origin.
// With tables A (2 fields) and B (3 fields), SELECT B.*, A.X gives four columns, B's three first.
void TSelectExecution::ExpandSelectList() {
  TExpressionVerifier& verifier = query_.Statement.Verifier();
  verifier.SetColumnCallback(this);
  for (const auto& item : query_.SelectList) {
    TExpToken* e = item->Expression.get();
    const bool star = e->Kind == EXP_COLUMN && e->ColumnName == "*" && !item->Aggregate;
    if (!star) {
      auto column = std::make_unique<TOutputColumn>();
      column->Item = item.get();
      column->Expression = e;
      verifier.Verify(e, false, false);
      // The bare constant NULL has no type to give a column; an empty text is a text column.
      const bool text = e->Type == FLD_STRING || e->Type == FLD_BYTES || e->Type == FLD_VARBYTES;
      if (e->Kind == EXP_CONSTANT && e->NullFlag != 0 && !text) query_.ErrorAtNode(e, "Invalid column expression");
      // An automatic name is passed on as empty, which leaves the choice to GeneratedDisplayName
      // in the second pass.
      column->Given = item->AutomaticName ? std::string() : item->DisplayName;
      columns_.push_back(std::move(column));
      continue;
    }
    // A star may stand for several columns, so one name given to it has nothing definite to apply
    // to.
    if (!item->AutomaticName) query_.ErrorAtNode(e, "Invalid use of column correlation name " + item->DisplayName);
    // A bare star counts as found from the start. With a qualifier, it takes a table of that
    // correlation name; otherwise the error after the loop is raised.
    bool found = e->TableName.empty();
    for (auto& run : tables_) {
      if (!e->TableName.empty() && !SameTextIgnoringCase(e->TableName, run->Source->CorrelationName)) continue;
      found = true;
      for (const TFieldDefinition& field : run->Cursor->FieldDefinitions()) {
        if (field.HiddenMark()) continue;
        auto column = std::make_unique<TOutputColumn>();
        // No select item holds an expression for this field, so the output column owns a node of
        // its own. It takes the star's position, so that a message about it points to the star in
        // the text.
        column->Owned.reset(new TExpToken);
        column->Owned->Kind = EXP_COLUMN;
        column->Owned->ColumnName = field.Name();
        column->Owned->TableName = run->Source->CorrelationName;
        column->Owned->Line = e->Line;
        column->Owned->Column = e->Column;
        column->Expression = column->Owned.get();
        verifier.Verify(column->Expression, false, false);
        columns_.push_back(std::move(column));
      }
    }
    if (!found) query_.V().ErrorExpectedKind(e, KIND_MASK_COLUMN);
  }
  // The node at index kMaxStatementColumns is the first one over the limit, and the size test
  // guarantees that it exists.
  if (columns_.size() > kMaxStatementColumns)
    query_.ErrorAtNode(columns_[kMaxStatementColumns]->Expression,
                       "Maximum number of columns (" + std::to_string(kMaxStatementColumns) + ") exceeded");
  for (size_t i = 0; i < columns_.size(); ++i) {
    TOutputColumn& column = *columns_[i];
    const TExpToken* e = column.Expression;
    const bool aggregate = e->Kind == EXP_FUNCTION && IsAggregateCode(e->Code);
    const TExpToken* subject = aggregate ? e->GetArg(0) : e;
    std::string name;
    if (subject != nullptr && subject->Kind == EXP_COLUMN) name = subject->ColumnName;
    // The names of earlier columns alone are passed, so when two columns would share a name it is
    // the later one that has to differ.
    std::vector<std::string> taken;
    for (size_t j = 0; j < i; ++j) taken.push_back(columns_[j]->Column.DisplayName);
    column.Column.DisplayName = GeneratedDisplayName(column.Given, name, aggregate ? e->Code : 0, taken);
    column.Column.Type = e->Type;
    column.Column.SubType = e->SubType;
    // The cap of 513 still lets an oversized binary column be noticed: 600 becomes 513, which is
    // over 512, and is refused below. A text of 600 is kept as 513, and a text whose size is 1 or
    // less also gets 513. A binary expression with no positive size gets 512.
    column.Column.Size = std::min<int32_t>(e->Size, 513);
    if (column.Column.Type == FLD_STRING && column.Column.Size <= 1) column.Column.Size = 513;
    if (column.Column.Type == FLD_BYTES || column.Column.Type == FLD_VARBYTES) {
      if (column.Column.Size > 512)
        query_.ErrorAtNode(e, "Maximum field size (512) exceeded for column expression " +
                                  (column.Item != nullptr ? column.Item->Text : e->ColumnName));
      if (column.Column.Size <= 0) column.Column.Size = 512;
    }
    column.Column.Scale = e->Scale;
    // A bare column, or an aggregate of one, names the column it comes from; a computed one none.
    if (subject != nullptr && subject->Kind == EXP_COLUMN && subject->SourceTable != nullptr &&
        subject->ColumnName != "*") {
      // A column of an enclosing query has no run here, and its origin stays empty.
      if (const TTableRun* run = RunOf(subject->SourceTable)) {
        column.Column.Origin = run->Cursor->GetTableName() + "." + subject->ColumnName;
        column.Column.OriginDatabase = run->Cursor->GetDatabaseDirectory();
      }
    }
  }
}

// Finds the aggregate calls below a node and registers each in aggregates_, whose position is also
// the slot of its state in every group. The walk does not enter an aggregate's argument, which is
// evaluated for each source row and may not hold another aggregate: SUM(MAX(X)) is refused.
void TSelectExecution::CollectAggregates(TExpToken* node, std::vector<TAggregate*>& found) {
  if (node == nullptr) return;
  if (node->Kind == EXP_FUNCTION && IsAggregateCode(node->Code)) {
    if (HasAggregate(node->GetArg(0))) query_.ErrorAtNode(node, "Invalid nesting of aggregate functions");
    auto aggregate = std::make_unique<TAggregate>();
    aggregate->Node = node;
    aggregate->Code = node->Code;
    aggregate->Argument = node->GetArg(0);
    aggregate->CountStar = aggregate->Argument != nullptr && aggregate->Argument->Kind == EXP_COLUMN &&
                           aggregate->Argument->ColumnName == "*";
    aggregate->Index = aggregates_.size();
    // The copy must be taken before the node's kind changes on the next lines. HAVING aggregates
    // are compared with this written form, which the altered node no longer has.
    aggregate->Written = CopyExpressionTree(node);
    // The call reads its value from the group from now on.
    node->Kind = EXP_COLUMN;
    aggregate_nodes_[node] = aggregate.get();
    found.push_back(aggregate.get());
    aggregates_.push_back(std::move(aggregate));
    return;
  }
  CollectAggregates(node->Left, found);
  CollectAggregates(node->Right, found);
  for (TExpToken* arg : node->Args) CollectAggregates(arg, found);
}

// The order matters. The checks on the select list need the aggregate calls still in function
// form, so they come before CollectAggregates rewrites them. HAVING is compared with the select
// list's aggregates before its own are added; added first, each would match itself and the check
// would pass everything.
void TSelectExecution::CheckAggregates() {
  bool outside = false;
  TOutputColumn* first_aggregate = nullptr;
  for (auto& column : columns_) {
    if (HasAggregate(column->Expression)) {
      if (first_aggregate == nullptr) first_aggregate = column.get();
      if (HasColumnOutsideAggregate(column->Expression))
        query_.ErrorAtNode(column->Expression, "Invalid use of non-aggregated column in expression");
    } else if (HasColumnOutsideAggregate(column->Expression)) {
      outside = true;
    }
  }
  // SELECT Name, COUNT(*) FROM T is refused here: Name has no single value for the one row the
  // aggregate gives. GROUP BY alone, with no aggregate, also makes the query an aggregated one.
  if (first_aggregate != nullptr && outside && !query_.GroupByGiven)
    query_.ErrorAtNode(first_aggregate->Expression,
                       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
  aggregated_ = first_aggregate != nullptr || query_.GroupByGiven;
  if (query_.HavingGiven && !query_.GroupByGiven)
    query_.ErrorAt("A GROUP BY clause must exist in order to use the HAVING clause", query_.HavingPosition);
  for (auto& column : columns_) {
    std::vector<TAggregate*> found;
    const TExpToken* root = column->Expression;
    CollectAggregates(column->Expression, found);
    // For SUM(X) the aggregate is the column's whole expression and is not hidden. For SUM(X) + 1
    // the root is the addition, so the sum is marked as hidden.
    for (TAggregate* aggregate : found) aggregate->Hidden = aggregate->Node != root;
  }
  VerifyCondition(query_.Having.get(), "HAVING clause");
  CheckHavingAggregates(query_.Having.get());
  CollectAggregates(query_.Having.get(), having_aggregates_);
}

// A JOIN ... ON condition joins its table to tables written before it: it must use a column of
// one of them, and no column of a table written after.
void TSelectExecution::CheckJoinCondition(const TJoinExpression& join) const {
  // Walks the tree with a stack of its own instead of recursion. Columns of an enclosing query and
  // of the joined table itself are passed over, so they do not count as the link. With A, B and C
  // written in that order, B's condition B.X = A.X is accepted, B.X = C.X fails because C comes
  // later, and B.X = 1 fails because it names no other table.
  const TExpToken* condition = join.Condition.get();
  if (condition == nullptr || join.Table == nullptr) return;
  bool other = false;
  std::vector<const TExpToken*> pending{condition};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->Kind == EXP_COLUMN && node->SourceTable != nullptr && node->SourceTable->Query == &query_ &&
        node->SourceTable != join.Table) {
      if (node->SourceTable->TableNumber > join.Table->TableNumber)
        query_.ErrorAtNode(condition, "Table correlation name " + node->SourceTable->CorrelationName +
                                          " in JOIN clause expression is invalid");
      other = true;
    }
    pending.push_back(node->Left);
    pending.push_back(node->Right);
    for (const TExpToken* arg : node->Args) pending.push_back(arg);
  }
  if (!other)
    query_.ErrorAtNode(condition, "JOIN clause expression for table " + join.Table->CorrelationName + " is invalid");
}

// The later of the tables before the joined one that a JOIN ... ON condition names: the table
// the join hangs from.
const TSourceTable* TSelectExecution::JoiningTable(const TJoinExpression& join) const {
  // Null when the condition names no other table of this query. For C joined on C.X = A.X AND C.Y
  // = B.Y, with A written before B, the answer is B. It reads SourceTable, so the condition must
  // have been verified first.
  const TSourceTable* joining = nullptr;
  std::vector<const TExpToken*> pending{join.Condition.get()};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    const TSourceTable* table = node->SourceTable;
    if (node->Kind == EXP_COLUMN && table != nullptr && table->Query == &query_ && table != join.Table &&
        (joining == nullptr || table->TableNumber > joining->TableNumber))
      joining = table;
    pending.push_back(node->Left);
    pending.push_back(node->Right);
    for (const TExpToken* arg : node->Args) pending.push_back(arg);
  }
  return joining;
}

// A comparison of two tables' columns standing alone in WHERE joins the later table to the
// earlier one (either side may be written first). A table may be the target of one join only:
// the target of a LEFT OUTER JOIN from a third table, and the table written before a RIGHT
// OUTER JOIN (turned around, it becomes the target of a LEFT OUTER JOIN from the table
// written after), cannot be joined by WHERE to another table as well. In an UPDATE or DELETE
// the first table cannot be turned around: a RIGHT OUTER JOIN hanging from it is refused.
void TSelectExecution::CheckJoinTargets() const {
  const bool changing = query_.Kind == skUpdate || query_.Kind == skDelete;
  const TSourceTable* first = query_.SourceTables.empty() ? nullptr : query_.SourceTables.front().get();
  for (const auto& join : query_.JoinExpressions) {
    if (!changing || join->Kind != kRightOuterJoin || join->Table == nullptr) continue;
    const TSourceTable* root = JoiningTable(*join);
    // Climbs from join to join towards the table where the chain starts. The limit of 64 steps
    // ends the climb even if the joins should refer to each other in a circle.
    for (int steps = 0; root != nullptr && root->Join != nullptr && root != first && steps < 64; ++steps)
      root = JoiningTable(*root->Join);
    if (root == first)
      query_.ErrorAt(join->Table->TableName + " table cannot be the target of a RIGHT OUTER JOIN", join->Table->Position);
  }
  if (!query_.Where) return;
  std::vector<const TExpToken*> parts;
  Conjuncts(query_.Where.get(), parts);
  for (const TExpToken* part : parts) {
    // The range test relies on the comparison operators having consecutive codes from OP_EQUAL to
    // OP_LESS_EQUAL.
    if (part->Kind != EXP_BINARY || part->Code < OP_EQUAL || part->Code > OP_LESS_EQUAL) continue;
    const TExpToken* left = part->Left;
    const TExpToken* right = part->Right;
    if (left == nullptr || right == nullptr || left->Kind != EXP_COLUMN || right->Kind != EXP_COLUMN) continue;
    const TSourceTable* a = left->SourceTable;
    const TSourceTable* b = right->SourceTable;
    if (a == nullptr || b == nullptr || a == b || a->Query != &query_ || b->Query != &query_) continue;
    // From here on `a` is the earlier table and `b` the later one, whichever side of the
    // comparison each was written on.
    if (b->TableNumber < a->TableNumber) std::swap(a, b);
    const TSourceTable* target = nullptr;
    const TJoinExpression* outer = b->Join;
    // With A, B and C LEFT OUTER JOINed on C.X = B.X, WHERE A.Y = C.Y would join C a second time,
    // to A, and is refused. WHERE B.Y = C.Y links the same pair as the join and passes.
    if (outer != nullptr && outer->Kind == kLeftOuterJoin && JoiningTable(*outer) != a) target = b;
    for (const auto& join : query_.JoinExpressions) {
      if (target != nullptr || join->Kind != kRightOuterJoin) continue;
      const TSourceTable* turned = JoiningTable(*join);
      // With C RIGHT OUTER JOINed on C.X = B.X, the turned table is B. WHERE A.Y = B.Y then names
      // B together with a table other than C, so B becomes the refused target.
      if ((a == turned && b != join->Table) || (b == turned && a != join->Table)) target = turned;
    }
    if (target != nullptr)
      query_.ErrorAtNode(part, "Table correlation name " + target->CorrelationName +
                                   " is the target of multiple join conditions in the WHERE or JOIN clause");
  }
}

// Every aggregate of HAVING must stand in the select list, alone or inside an expression.
void TSelectExecution::CheckHavingAggregates(const TExpToken* node) const {
  // Compares with the Written copies, since the select list's own nodes have been turned into
  // columns by now. A match ends the descent, so the aggregate's argument is not searched.
  if (node == nullptr) return;
  if (node->Kind == EXP_FUNCTION && IsAggregateCode(node->Code)) {
    for (const auto& aggregate : aggregates_)
      if (SameExpressionTree(aggregate->Written.get(), node)) return;
    query_.ErrorAtNode(node, "Expression in HAVING clause not found in source columns");
  }
  CheckHavingAggregates(node->Left);
  CheckHavingAggregates(node->Right);
  for (const TExpToken* arg : node->Args) CheckHavingAggregates(arg);
}

// Gives the zero-based select column for a GROUP BY or ORDER BY item, or -1. A positive number is
// a position counted from 1, so 2 gives 1. Names are tried against bare source columns first and
// display names second: in SELECT B AS A, A the item A means the second column. A qualified name
// is not matched with display names.
int32_t TSelectExecution::OrderingColumn(const std::string& table, const std::string& column, int32_t number,
                                         const std::string& text) const {
  if (number > 0) return number <= int32_t(VisibleColumns()) ? number - 1 : -1;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const TExpToken* e = columns_[i]->Expression;
    // A collected aggregate also has the kind of a column by now, so aggregate_nodes_ is needed to
    // tell it from a real one.
    const bool bare = e->Kind == EXP_COLUMN && aggregate_nodes_.count(e) == 0;
    if (bare && SameTextIgnoringCase(e->ColumnName, column) &&
        (table.empty() || SameTextIgnoringCase(e->TableName, table)))
      return int32_t(i);
  }
  for (size_t i = 0; i < columns_.size(); ++i)
    if (table.empty() && SameTextIgnoringCase(columns_[i]->Column.DisplayName, column)) return int32_t(i);
  (void)text;
  return -1;
}

// Each step builds on the ones before: the select list needs open tables, the join checks need the
// SourceTable that verification fills in, and GROUP BY and ORDER BY need the finished columns_ and
// the collected aggregates. Later calls return at once, so the tables stay open and the tree is
// rewritten once. prepared_ is set at the end, after every check has passed.
void TSelectExecution::Prepare() {
  if (prepared_) return;
  if (query_.IdentityQuery) {
    prepared_ = true;
    return;
  }
  OpenTables();
  ExpandSelectList();
  for (auto& join : query_.JoinExpressions) {
    VerifyCondition(join->Condition.get(), "JOIN clause");
    CheckJoinCondition(*join);
  }
  VerifyCondition(query_.Where.get(), "WHERE clause");
  CheckJoinTargets();
  CheckAggregates();
  FindTableFilters();
  // The result's index keys the ORDER BY (or, without one, the GROUP BY) columns followed by
  // RecordID, in the fields one index holds: a longer list is refused rather than cut.
  constexpr size_t kMaxKeyColumns = kMaxIndexColumns - 1;
  if (query_.GroupBy.size() > kMaxKeyColumns)
    query_.ErrorAtNode(query_.GroupBy[kMaxKeyColumns]->Expression.get(),
                       "Maximum number of GROUP BY columns (" + std::to_string(kMaxKeyColumns) + ") exceeded");
  if (query_.OrderBy.size() > kMaxKeyColumns)
    query_.ErrorAtNode(query_.OrderBy[kMaxKeyColumns]->Expression.get(),
                       "Maximum number of ORDER BY columns (" + std::to_string(kMaxKeyColumns) + ") exceeded");
  for (const auto& item : query_.GroupBy) {
    const int32_t at = OrderingColumn(item->TableName, item->ColumnName, item->ResultColumn, item->Text);
    if (at < 0)
      query_.V().ErrorExpected(item->Expression.get(), item->ResultColumn > 0 ? "column number" : "column name");
    if (columns_[size_t(at)]->Column.Type == FLD_BLOB)
      query_.ErrorAtNode(item->Expression.get(), item->ResultColumn > 0 ? "Invalid GROUP BY BLOB column number"
                                                                        : "Invalid GROUP BY BLOB column name");
    group_columns_.push_back(at);
  }
  for (const auto& item : query_.OrderBy) {
    const int32_t at = OrderingColumn(item->TableName, item->ColumnName, item->ResultColumn, item->Text);
    if (at < 0)
      query_.V().ErrorExpected(item->Expression.get(), item->ResultColumn > 0 ? "column number" : "column name");
    if (columns_[size_t(at)]->Column.Type == FLD_BLOB)
      query_.ErrorAtNode(item->Expression.get(), item->ResultColumn > 0 ? "Invalid ORDER BY BLOB column number"
                                                                        : "Invalid ORDER BY BLOB column name");
    order_columns_.emplace_back(at, item->Descending);
  }
  // An aggregated result is exempt because Run does not remove duplicates from it, so its columns
  // are not compared for DISTINCT.
  if (query_.Distinct && !aggregated_)
    for (const auto& column : columns_)
      if (column->Column.Type == FLD_BLOB) query_.ErrorAtNode(column->Expression, "Invalid DISTINCT BLOB column");
  // Each operand is checked column by column against this query, not against the operand before
  // it. Without ALL, rows have to be compared to drop or match them, so BLOB columns are refused
  // there.
  for (const auto& operand : query_.SetOperands) {
    auto execution = std::make_unique<TSelectExecution>(*operand, outer_);
    execution->Prepare();
    if (execution->VisibleColumns() != VisibleColumns())
      Fail("The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match");
    const bool all = operand->SetOperation == kSetUnionAll || operand->SetOperation == kSetIntersectAll ||
                     operand->SetOperation == kSetExceptAll;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const TExpToken* mine = columns_[i]->Expression;
      const TExpToken* theirs = execution->columns_[i]->Expression;
      const bool blob = mine->Type == FLD_BLOB || theirs->Type == FLD_BLOB;
      if (blob && !all)
        query_.ErrorAtNode(theirs,
                           "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
                           "queries containing BLOB columns");
      if (blob) query_.V().CheckBlob(mine->Type == FLD_BLOB ? theirs : mine, false);
      query_.V().CheckComparable(mine, theirs, false);
    }
    // operands_ must keep the order of query_.SetOperands: MergeSetOperands takes the operation
    // from the entry at the same index.
    operands_.push_back(std::move(execution));
  }
  prepared_ = true;
}

size_t TSelectExecution::VisibleColumns() const { return columns_.size(); }

// ---- joined rows ----

// COUNT(*) alone over one table whose whole WHERE became filters of its cursor: the count of
// the records the filters let through, without reading them.
bool TSelectExecution::CountsWithoutReading() const {
  if (tables_.size() != 1 || columns_.size() != 1 || !where_in_filters_ || query_.GroupByGiven || query_.HavingGiven ||
      !query_.SetOperands.empty() || query_.MaxRowCount >= 0)
    return false;
  // The column's root node itself must be the aggregate. COUNT(*) + 1 has the addition as its
  // root, is not found in the map and takes the ordinary way through the rows.
  const auto found = aggregate_nodes_.find(columns_.front()->Expression);
  return found != aggregate_nodes_.end() && found->second->CountStar;
}

// Whether the table's indexes order values of the type as the statement does: texts only when
// the statement's locale is the table's (a LOCALE written can name another).
bool TSelectExecution::IndexOrdersLikeStatement(const TDataCursor& cursor, uint8_t type) const {
  return type != FLD_STRING || cursor.GetLocaleID() == locale_;
}

// MIN or MAX of a column alone over one table whose whole WHERE became filters of its cursor,
// when an index leads with that column (case-sensitive for text): the column, else none.
const TExpToken* TSelectExecution::ExtremeThroughIndex(uint8_t& index) const {
  // Each condition rules out something that two records from the index ends could not answer, such
  // as groups, set operands or a limit on the source rows. MIN(X + 1) fails too, as its argument
  // is not a bare column. `index` is to be used when the result is not null.
  if (tables_.size() != 1 || columns_.size() != 1 || !where_in_filters_ || query_.GroupByGiven || query_.HavingGiven ||
      !query_.SetOperands.empty() || !query_.SubQueries.empty() || query_.MaxRowCount >= 0)
    return nullptr;
  const auto found = aggregate_nodes_.find(columns_.front()->Expression);
  if (found == aggregate_nodes_.end() || (found->second->Code != FN_MIN && found->second->Code != FN_MAX))
    return nullptr;
  const TExpToken* column = found->second->Argument;
  if (column == nullptr || column->Kind != EXP_COLUMN || column->SourceTable != tables_.front()->Source ||
      !IndexOrdersLikeStatement(*tables_.front()->Cursor, column->Type))
    return nullptr;
  const std::array<uint16_t, 1> fields{column->FieldNumber};
  return tables_.front()->Cursor->FindIndexForFields(fields, index, false, false) ? column : nullptr;
}

// The first record with a value of the column from each end of the index: whichever way the
// index runs, the smallest and the largest value are among them.
void TSelectExecution::ReadIndexEnds(TTableRun& run, uint8_t index, const TExpToken& column) {
  // NULLs are passed over at both ends: with the values NULL, 3 and 9, the walk forward keeps 3
  // and the walk backward keeps 9. A lone value is kept twice, which changes neither MIN nor MAX.
  // If every value is NULL, no record is kept.
  TDataCursor& cursor = *run.Cursor;
  const TFieldDefinition* field = cursor.GetTableFieldDef(column.FieldNumber);
  ReadThroughIndex(cursor, index, [&] {
    for (const bool forward : {true, false}) {
      for (bool first = true;; first = false) {
        if (first)
          forward ? cursor.PositionFirst() : cursor.PositionLast();
        else
          cursor.MoveBy(forward ? 1 : -1);
        cursor.ReadCurrentRecord(forward ? kReadForward : kReadBackward);
        cursor.SkipInvisible(forward ? 1 : 2);
        // The end is tested after SkipInvisible, since skipping records can itself run off the end
        // of the index.
        if (forward ? cursor.AtEnd() : cursor.AtBeginning()) break;
        const std::span<const uint8_t> record = std::as_const(cursor).GetRecordBuffer();
        ++counters_.RecordsRead;
        bool is_null = true;
        TDataCursor::ReadFieldValue(*field, record, is_null, nullptr);
        if (is_null) continue;
        // The record is copied because `record` points into the cursor's buffer, and the cursor
        // moves on to the other end.
        run.Records.emplace_back(record.begin(), record.end());
        break;
      }
    }
  });
}

// No condition lets every row through. A condition that comes out as NULL does not hold, so WHERE
// X > 5 drops a row whose X is NULL.
bool TSelectExecution::Holds(TExpToken* condition) {
  if (condition == nullptr) return true;
  TExpEvaluation with;
  with.LocaleId = locale_;
  with.Fetcher = this;
  EvaluateExpression(condition, with);
  return condition->NullFlag == 0 && ConditionHolds(*condition);
}

TSelectValue TSelectExecution::Evaluate(TExpToken* expression) {
  TSelectValue value;
  EvaluateInto(expression, value);
  return value;
}

void TSelectExecution::EvaluateInto(TExpToken* expression, TSelectValue& value) {
  Compute(expression);
  ValueInto(*expression, value);
}

// The result is left in the expression's own node, where the next row's evaluation replaces it.
// Callers that keep it copy it out, as EvaluateInto does.
void TSelectExecution::Compute(TExpToken* expression) {
  TExpEvaluation with;
  with.LocaleId = locale_;
  with.Fetcher = this;
  EvaluateExpression(expression, with);
}

// Prepares if needed, then takes one of three ways: the identity value, a count taken from the
// cursor, or the full walk. The walk feeds each row that passes WHERE to the groups, the bounded
// top rows or the plain result. After it come duplicates, set operands, ordering, running sums and
// the final TOP cut, in that order. The operands and sub-queries run through this same method with
// their own executions.
void TSelectExecution::Run(TSelectResult& result) {
  Prepare();
  // Sub-query rows are kept for one execution: parameters may differ in the next.
  sub_results_.clear();
  sub_keys_.clear();
  if (query_.IdentityQuery) {
    // SELECT @@IDENTITY: the last auto-increment value an insert of the session assigned.
    result.Columns = {TSelectColumn{"Identity", FLD_INTEGER, 0, 4, 0, false, {}, {}}};
    TSelectValue value;
    value.Null = false;
    value.Bytes.resize(4);
    StoreLE32(value.Bytes.data(), query_.Session().LastAutoIncValue());
    result.Rows = {{value}};
    return;
  }
  bool counts = CountsWithoutReading();
  if (counts) {
    ApplyTableFilters(*tables_.front());
    // A filter that passes more records than its part of WHERE: the rows are read and tested.
    counts = !tables_.front()->FiltersLeft;
  }
  if (counts) {
    result.Columns = {columns_.front()->Column};
    TSelectValue count;
    count.Null = false;
    count.Bytes.resize(4);
    StoreLE32(count.Bytes.data(), tables_.front()->Cursor->GetRecordCount());
    result.Rows = {{count}};
    // This short way still reports completion, so a callback can abort it too, and an abort leaves
    // the columns without a row. Sub-queries and set operands stay silent, as in the full walk.
    bool aborted = false;
    if (query_.Nesting == kOutermostQuery && !query_.IsSetOperand) query_.DoQueryProgress(100, aborted);
    if (aborted) result.Rows.clear();
    return;
  }
  ReadTables();
  result.Columns.clear();
  result.Rows.clear();
  for (const auto& column : columns_) result.Columns.push_back(column->Column);
  AddHiddenColumns(result);
  // The statement's own rows report progress by driver row, and its callback may abort the walk.
  const bool reports = query_.Nesting == kOutermostQuery && !query_.IsSetOperand;
  const int32_t step = std::max<int32_t>(1, query_.GetProgressStepPercent());
  int32_t reported = 0;
  bool aborted = false;
  // MaxRowCount bounds the qualifying source rows taken.
  const int64_t max_rows = query_.MaxRowCount;
  int64_t taken = 0;
  TGroupSet groups;
  TTopRows top;
  const bool bounded = KeepsTopRowsWhileFilling();
  const bool stops_at_top = StopsAtTop();
  top.Limit = size_t(std::max<int32_t>(query_.Top, 0));
  std::vector<uint32_t> added;  // the RecordID of each row, when they are put in that order
  const bool where_tested = WhereTestedByFilters();
  TJoinWalk walk;
  walk.DriverRow = [&](int32_t r, int32_t count) {
    if (!reports) return true;
    // The product is formed in 64 bits, as 30 million rows times 100 would not fit in 32. With
    // 1000 driver rows and a step of 5, the first report comes at row 50 with 5 percent. Returning
    // false from here ends the walk.
    const int32_t percent = int32_t(int64_t(r + 1) * 100 / count);
    if (percent >= reported + step) {
      reported = percent;
      query_.DoQueryProgress(percent, aborted);
    }
    return !aborted;
  };
  walk.Row = [&] {
    // Both limits are tested before the row is used, so a limit of 0 takes nothing. `taken` rises
    // after WHERE has passed and before grouping: with a MaxRowCount of 10, a grouped query sums
    // up at most 10 source rows.
    if (max_rows >= 0 && taken >= max_rows) return false;
    if (stops_at_top && result.Rows.size() >= size_t(query_.Top)) return false;
    if (!where_tested && !Holds(query_.Where.get())) return true;
    ++taken;
    if (aggregated_)
      AccumulateRow(groups);
    else if (bounded)
      AddTopRow(top);
    else
      AddPlainRow(result);
    if (rows_by_record_id_ && !aggregated_ && !bounded) added.push_back(DriverRecordID());
    // Stops as soon as the last wanted row is in, instead of searching on for another match just
    // to refuse it at the top.
    return !stops_at_top || result.Rows.size() < size_t(query_.Top);
  };
  WalkJoinedRows(walk);
  if (bounded) TakeTopRows(top, result);
  if (!added.empty()) PutInAddedOrder(result.Rows, added);
  // Covers a walk whose last report fell short of 100 and one that had no driver rows at all. The
  // callback can still abort here, which is why `aborted` is tested again below.
  if (reports && !aborted && reported != 100) query_.DoQueryProgress(100, aborted);
  // An aborted aggregate gives no row; the rows taken before an abort stay.
  if (aborted && aggregated_) return;
  if (aggregated_) FinishGroups(groups, result);
  if (query_.Distinct && !aggregated_) RemoveDuplicateRows(result);
  // FirstOperandTop cuts this query's own rows before the operands are merged in, while Top cuts
  // the combined and ordered result at the end.
  if (query_.FirstOperandTop >= 0 && result.Rows.size() > size_t(query_.FirstOperandTop))
    result.Rows.resize(size_t(query_.FirstOperandTop));
  MergeSetOperands(result);
  // Sorting must come after the merge, which adds rows, and before the running sums and the TOP
  // cut, both of which depend on which rows come first.
  OrderRows(result);
  result.Order = order_columns_;
  result.OrderNoCase = query_.OrderByNoCase;
  if (order_columns_.empty()) result.DefaultOrder = DefaultOrder();
  if (aggregated_ && query_.GroupByGiven) result.GroupBy = group_columns_;
  result.Distinct = query_.Distinct && !aggregated_;
  if (query_.Encrypted) result.Password = query_.Password;
  result.BlobBlockSize = SourceBlobBlockSize();
  CarryRunningSums(result);
  // TOP leaves a one-row aggregate alone.
  const bool one_row = aggregated_ && !query_.GroupByGiven && operands_.empty();
  // SELECT TOP 0 COUNT(*) therefore still gives its one row, while with GROUP BY or a set operand
  // the cut applies.
  if (query_.Top >= 0 && !one_row && result.Rows.size() > size_t(query_.Top)) result.Rows.resize(size_t(query_.Top));
}

// A lone table read in batches with every part of WHERE on its cursor: the filters tested each
// record of the batch as it was read, and the rows need no second test.
bool TSelectExecution::WhereTestedByFilters() const {
  // Meaningful after ReadTables has run, as it depends on how the table was read. When it is
  // false, Run tests WHERE on each row itself.
  if (tables_.size() != 1 || !where_in_filters_) return false;
  const TTableRun& run = *tables_.front();
  return run.Streamed && !run.FiltersLeft && run.Pending.empty();
}

// The largest block size among the tables that supply a bare column or an aggregate's argument,
// and at least 512. Sources of 1024 and 4096 give 4096; a list of computed expressions gives 512.
uint32_t TSelectExecution::SourceBlobBlockSize() const {
  uint32_t size = 512;
  for (const auto& column : columns_) {
    const auto aggregate = aggregate_nodes_.find(column->Expression);
    const TExpToken* subject = aggregate != aggregate_nodes_.end() ? aggregate->second->Argument : column->Expression;
    if (subject == nullptr || subject->Kind != EXP_COLUMN) continue;
    for (const auto& run : tables_)
      if (run->Source == subject->SourceTable) size = std::max(size, run->Cursor->GetBlobBlockSize());
  }
  return size;
}

// tables_.front() is the table that drives the joins, which need not be the first one written.
// With no record at a position in Records the answer is 0. Needs at least one table.
uint32_t TSelectExecution::DriverRecordID() const {
  const TTableRun& run = *tables_.front();
  return run.Current >= 0 ? TCursorStorage::GetRecordID(run.Records[size_t(run.Current)]) : 0;
}

void TSelectExecution::AddPlainRow(TSelectResult& result) {
  std::vector<TSelectValue> row;
  row.reserve(columns_.size());
  for (auto& column : columns_) row.push_back(Evaluate(column->Expression));
  result.Rows.push_back(std::move(row));
}

// Operands are applied strictly in written order, each to the result so far: A UNION B EXCEPT C
// gives (A UNION B) EXCEPT C. The column types are reconciled before the rows are merged, and rows
// are compared in this query's locale.
void TSelectExecution::MergeSetOperands(TSelectResult& result) {
  for (size_t i = 0; i < operands_.size(); ++i) {
    TSelectResult other;
    operands_[i]->Run(other);
    if (!TakeOperandColumns(result.Columns, other))
      Fail("Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation");
    MergeSetOperation(query_.SetOperands[i]->SetOperation, result, other, locale_);
  }
}

// RUNSUM columns of a grouped result: each row gets the total of its group's sum and the sums
// of the rows before it in the result's order; NULL sums add nothing.
void TSelectExecution::CarryRunningSums(TSelectResult& result) const {
  // Needs rows already in their final order. Group sums of 10, NULL and 5 become 10, 10 and 15.
  // Each RUNSUM column is carried separately, and one inside a larger expression is not touched,
  // because its root is not the aggregate.
  if (!query_.GroupByGiven) return;
  for (size_t at = 0; at < columns_.size(); ++at) {
    const TExpToken* e = columns_[at]->Expression;
    const auto found = aggregate_nodes_.find(e);
    if (found == aggregate_nodes_.end() || found->second->Code != FN_RUNSUM) continue;
    TSelectValue total;
    for (auto& row : result.Rows) {
      total = AddSelectValues(result.Columns[at], total, row[at]);
      row[at] = total;
    }
  }
}

// Without ORDER BY the result keeps the order of its primary index: the GROUP BY columns of a
// grouped result; else the primary key of the first table, as far as its fields are selected
// as bare columns (also after UNION, INTERSECT or EXCEPT); else the order the rows were added in.
std::vector<std::pair<int32_t, bool>> TSelectExecution::DefaultOrder() const {
  std::vector<std::pair<int32_t, bool>> order;
  if (tables_.empty()) return order;
  if (query_.GroupByGiven) {
    for (const int32_t at : group_columns_) order.emplace_back(at, false);
    return order;
  }
  // The first table as written, also when another table drives the joins.
  const TTableRun& first = *tables_[FirstWrittenTable()];
  const TDataCursor& cursor = *first.Cursor;
  if (cursor.IsDefaultPrimaryIndex()) return order;
  const TIndexDescriptor& key = cursor.GetIndexDefinition(0);
  // A key field that is not selected is left out and the following ones still count: for a key on
  // A, B and C with B and C selected, the order is B, then C. A field selected twice is taken at
  // its first place. The key's descending flags are kept, whereas GROUP BY columns order
  // ascending.
  for (int32_t i = 0; i < key.KeyFieldCount(); ++i) {
    for (size_t at = 0; at < columns_.size(); ++at) {
      const TExpToken* e = columns_[at]->Expression;
      if (e->Kind == EXP_COLUMN && e->SourceTable == first.Source && e->FieldNumber == key.FieldNumber(i) &&
          aggregate_nodes_.count(e) == 0) {
        order.emplace_back(int32_t(at), key.FieldDescending(i));
        break;
      }
    }
  }
  return order;
}

void TSelectExecution::OrderRows(TSelectResult& result) {
  // Ignoring case belongs to a written ORDER BY; the default order compares with case.
  const bool no_case = !order_columns_.empty() && query_.OrderByNoCase;
  const auto keys = order_columns_.empty() ? DefaultOrder() : order_columns_;
  if (keys.empty()) return;
  const auto before = [&](const auto& a, const auto& b) {
    for (const auto& [at, descending] : keys) {
      // The first key that differs decides, with its sign reversed for a descending one. Rows
      // equal in all keys are not before each other, and the stable sort keeps them in the order
      // they arrived.
      const int c = CompareSelectValues(result.Columns[size_t(at)], a[size_t(at)], b[size_t(at)], locale_, no_case);
      if (c != 0) return descending ? c > 0 : c < 0;
    }
    return false;
  };
  // Rows read along an index of the order (a join driven by the key it is ordered by) need no sort.
  if (!std::is_sorted(result.Rows.begin(), result.Rows.end(), before))
    std::stable_sort(result.Rows.begin(), result.Rows.end(), before);
}

// Answers whether the tested value of an IN is among the sub-query's rows. An uncorrelated
// sub-query runs once per Run of this query and its rows are reused; a correlated one runs again
// for each test, since its rows depend on the outer row. A tested NULL gives false.
bool TSelectExecution::SubQueryHasRows(TExpToken& sub_query, TExpToken& in_node) {
  auto* query = dynamic_cast<TDataQuery*>(sub_query.Query);
  if (query == nullptr) return TExpValueFetcher::SubQueryHasRows(sub_query, in_node);
  auto& cached = sub_results_[query];
  if (!cached || query->Execution == nullptr || query->Execution->correlated_) {
    if (query->Execution == nullptr) query->Execution = std::make_unique<TSelectExecution>(*query, this);
    cached = std::make_unique<TSelectResult>();
    query->Execution->Run(*cached);
  }
  TExpToken* tested = in_node.GetArg(0);
  if (tested != nullptr) Evaluate(tested);
  if (tested == nullptr || tested->NullFlag != 0 || cached->Columns.empty()) return false;
  // With types of the same class the first column becomes a set of keys, built at the first test,
  // so that later ones are a single lookup. A correlated sub-query has new rows each time and is
  // compared row by row. The set is tied to the cached rows, which is why Run clears both
  // together.
  if (!query->Execution->correlated_ && TypeClassesMatch(tested->Type, cached->Columns[0].Type)) {
    auto [keys, made] = sub_keys_.try_emplace(query);
    if (made) keys->second = FirstColumnKeys(*cached, locale_);
    std::string key;
    ProbeKey(*tested, locale_, key);
    return keys->second.count(key) != 0;
  }
  for (const auto& row : cached->Rows) {
    ++counters_.SubQueryValuesCompared;
    if (SelectValuesEqual(*tested, cached->Columns[0], row[0], locale_)) return true;
  }
  return false;
}

// Runs a query that has no enclosing one. The execution stays with the query, so a second call
// finds its tables open and its checks done. If Run raises, the caller's counters are left as they
// were.
void RunSelect(TDataQuery& query, TSelectResult& result, TSelectCounters* counters) {
  if (query.Execution == nullptr) query.Execution = std::make_unique<TSelectExecution>(query, nullptr);
  query.Execution->Run(result);
  if (counters != nullptr) *counters = query.Execution->Counters();
}

}  // namespace tavrix
