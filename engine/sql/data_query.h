// TDataQuery: one parsed SQL statement, or one sub-query or set operand inside a statement.
// The statement object (TQueryStatement) owns the outermost one; a query owns its sub-queries,
// its set operands and every node of its parse tree. The parsers (query_parser*.cpp) fill it
// from the statement's tokens; Prepare checks what can be checked without opening tables.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_tree.h"
#include "engine/sql/sql_nodes.h"
#include "engine/sql/statement_kinds.h"

namespace tavrix {

class TQueryStatement;
class TDataDirectory;
class TDataSession;
class TExpressionVerifier;
class TSelectExecution;

// Aggregate function codes (SUM to STDDEV), and whether a tree holds one.
bool IsAggregateCode(uint8_t code);
bool HasAggregate(const TExpToken* root);

// Limits of the engine's table structures, checked when a statement is prepared.
inline constexpr size_t kMaxStatementColumns = 1024;
inline constexpr size_t kMaxIndexDefinitions = 31;  // one primary, 30 secondary
inline constexpr size_t kMaxIndexColumns = 128;
// Nesting of queries (sub-queries and parenthesised set operands) and of the parentheses
// before a table reference.
inline constexpr int32_t kMaxQueryNesting = 64;
// Sub-queries and set operands of one statement: each costs about a kilobyte, so this bounds
// the memory a statement text can ask for.
inline constexpr int32_t kMaxNestedQueries = 4096;

// Nesting kinds.
inline constexpr uint8_t kOutermostQuery = 0;
inline constexpr uint8_t kInsertSelectQuery = 1;
inline constexpr uint8_t kExpressionSubQuery = 2;

// Set-operation codes of a set operand.
inline constexpr uint8_t kSetUnion = 1;
inline constexpr uint8_t kSetUnionAll = 2;
inline constexpr uint8_t kSetIntersect = 3;
inline constexpr uint8_t kSetIntersectAll = 4;
inline constexpr uint8_t kSetExcept = 5;
inline constexpr uint8_t kSetExceptAll = 6;

// A name written in EXPORT/IMPORT COLUMNS, with its place.
struct TNamedPosition {
  std::string Name;
  TTextPosition Position;
};

class TDataQuery : public TExpQueryContext {
 public:
  TDataQuery(TQueryStatement& statement, TDataQuery* parent);
  ~TDataQuery() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // ---- identity and nesting ----
  TQueryStatement& Statement;
  TDataQuery* Parent;
  uint8_t Kind = skNone;
  bool CreateUnique = false;  // CREATE UNIQUE ...
  bool CreateNoCase = false;  // CREATE NOCASE ...
  bool BeganWithParenthesis = false;
  uint8_t Nesting = kOutermostQuery;
  uint8_t SetOperation = 0;
  bool IsSetOperand = false;
  std::vector<std::unique_ptr<TDataQuery>> SubQueries;
  std::vector<std::unique_ptr<TDataQuery>> SetOperands;
  bool Executed = false;
  std::string StatementText;

  // ---- parse results ----
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;
  std::vector<std::unique_ptr<TJoinExpression>> JoinExpressions;
  std::vector<std::unique_ptr<TSourceTable>> AutoIncTables;  // LASTAUTOINC(), IDENT_CURRENT()
  std::vector<std::unique_ptr<TResultField>> SelectList;
  std::vector<std::unique_ptr<TUpdateField>> TargetColumns;
  std::vector<std::unique_ptr<TUpdateValue>> Values;
  std::vector<std::unique_ptr<TCreateField>> ColumnDefinitions;
  std::vector<std::unique_ptr<TCreateIndex>> IndexDefinitions;
  std::unique_ptr<TCreateIndex> TextIndex;
  std::vector<std::unique_ptr<TOrderByField>> OrderBy;
  bool OrderByNoCase = false;
  std::vector<std::unique_ptr<TGroupByField>> GroupBy;
  TExpTreePtr Where;
  TExpTreePtr Having;
  TTextPosition HavingPosition;
  TExpTreePtr ScanCondition;
  TExpTreePtr ResidualCondition;
  bool Distinct = false;
  bool WhereGiven = false;
  bool HavingGiven = false;
  bool GroupByGiven = false;
  bool OrderByGiven = false;
  bool ImplicitOrderBy = false;
  bool HasJoins = false;
  bool HasComputedItems = false;
  bool HasAggregateItems = false;
  bool IdentityQuery = false;
  bool SelectAll = false;  // the select list is the single item *
  bool NoJoinOptimize = false;
  bool JoinOptimizeCosts = false;
  bool RequestLive = true;
  int32_t MaxRowCount = -1;
  int32_t Top = -1;
  // The TOP written in the first half of a set operation: it limits that half's rows only.
  int32_t FirstOperandTop = -1;
  std::string TableName;   // INTO table; the table of a DDL or maintenance statement
  TTextPosition TableNamePosition;
  std::string SecondName;  // RENAME's new name
  std::string IndexName;   // OPTIMIZE ON, DROP INDEX
  std::string FileName;
  bool Exclusive = false;
  char Delimiter = ',';
  bool WithHeaders = false;
  std::vector<TNamedPosition> ColumnNames;  // EXPORT/IMPORT COLUMNS; none = all
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
  char DecimalSeparator = '.';
  bool ForceIndexRebuild = false;
  bool NoBackup = false;
  bool IfExists = false;
  bool IfNotExists = false;

  // Table options, each with its given flag.
  uint32_t Locale = 0;
  bool LocaleGiven = false;
  bool Encrypted = false;
  std::string Password;
  bool EncryptionGiven = false;
  int32_t IndexPageSize = 4096;
  bool IndexPageSizeGiven = false;
  int32_t BlobBlockSize = 512;
  bool BlobBlockSizeGiven = false;
  std::string Description;
  bool DescriptionGiven = false;
  int32_t UserMajorVersion = 1;
  bool UserMajorVersionGiven = false;
  int32_t UserMinorVersion = 0;
  bool UserMinorVersionGiven = false;
  int64_t LastAutoInc = -1;
  bool LastAutoIncGiven = false;
  std::vector<std::string> StopWords;
  bool StopWordsGiven = false;
  std::bitset<256> SpaceChars;
  bool SpaceCharsGiven = false;
  std::bitset<256> IncludeChars;
  bool IncludeCharsGiven = false;

  int32_t CommitInterval = 0;
  bool CommitIntervalGiven = false;
  bool Flush = false;
  std::vector<std::string> TransactionTables;  // START TRANSACTION WITH; none = all
  bool Changed = false;  // ALTER TABLE has something to do

  // ---- preparation and execution results ----
  bool ResultIsLive = false;
  bool ResultCursorBorrowed = false;
  // The running state of a SELECT (select_execution.cpp), made at its first execution.
  std::unique_ptr<TSelectExecution> Execution;
  int32_t RowsAffected = 0;
  double ExecutionTime = 0;

  // ---- operations ----
  // Parses one statement from the parser's current token (query_parser.cpp). A query that
  // has produced its result is not parsed again.
  void ParseStatement();
  // Checks sub-queries and set operands first, then this statement, as far as that needs no
  // table (INSERT values that name columns, HAVING without GROUP BY).
  void Prepare();
  // Parses a nested statement (sub-query, set operand, the SELECT of an INSERT), keeping the
  // error context and statement mark of this one.
  void ParseNested(TDataQuery& query);
  void AddSubQuery(std::unique_ptr<TDataQuery> query) { SubQueries.push_back(std::move(query)); }
  void AddSetOperand(std::unique_ptr<TDataQuery> query) { SetOperands.push_back(std::move(query)); }
  // Raises engine error 11950 with the statement's database as context.
  [[noreturn]] void RaiseError(const std::string& message) const;
  TDataSession& Session() const;
  TDataDirectory& Directory() const;
  TSourceTable* FirstSourceTable() const { return SourceTables.empty() ? nullptr : SourceTables.front().get(); }
  // On a server engine, the session checks the right the kind needs on the database.
  void CheckStatementRight(TDataDirectory& database) const;
  bool WantsPlan() const;
  uint16_t GetProgressStepPercent() const;
  // Relays to the owning statement's callbacks, handed to cursors and table operations.
  void DoQueryProgress(int32_t percent, bool& abort);
  void RelayProgress(int32_t percent);
  void RelaySteppedProgress(const std::string& step, int32_t percent);
  void RelayDataLost(uint8_t cause, const std::string& context, bool& continue_work, bool& stop_asking);
  void RelayLog(const std::string& text);

 private:
  friend class TSelectExecution;
  TExpressionParser& P() const;
  TExpressionVerifier& V() const;
  bool IsOutermost() const { return Nesting == kOutermostQuery && !IsSetOperand; }

  // Shared (query_parser.cpp).
  void SetContextFromLeadingWords();
  void ParseStatementEnd();
  std::string ParseTableName(TTextPosition* position = nullptr);
  int32_t ParseInteger();
  // Registers the table's correlation name; one already taken by another table of the query
  // is an error at that table.
  void CheckDuplicateCorrelation(const TSourceTable& table);
  // A table reference with its joins; `stops` end it instead of being its correlation name.
  // `update_table`: the first reference of UPDATE ... FROM, which must name that table.
  TSourceTable* ParseTableReference(const std::vector<std::string_view>& stops, bool exclusive_after_as,
                                    TSourceTable* update_table);
  // Table references separated by commas (a comma marks the query as having joins); the first
  // one names `update_table` when one is given.
  void ParseTableReferences(const std::vector<std::string_view>& stops, bool exclusive_after_as,
                            TSourceTable* update_table);
  void ParseJoins(int32_t& open_parentheses);
  TSourceTable* NewSourceTable(const std::string& written, TTextPosition position);
  // The correlation name and EXCLUSIVE after a table's name; `update_table`: the name must
  // be that table's correlation name.
  void ParseTableSuffix(TSourceTable& table, const std::vector<std::string_view>& stops, bool exclusive_after_as,
                        const TSourceTable* update_table);
  void ParseWhere();
  [[noreturn]] void ErrorAt(const std::string& message, TTextPosition position) const;
  [[noreturn]] void ErrorAtNode(const TExpToken* node, const std::string& message) const;
  // A primary that must be a column name without qualifier.
  TExpTreePtr ParseColumnNamePrimary(bool qualified);
  bool IsOneOf(const std::vector<std::string_view>& words) const;
  // Raises "More than <limit> <what>" at the current token when a list of `count` items is
  // full.
  void CheckRoom(size_t count, size_t limit, const char* what) const;
  // Consumes the keyword when it is the current token.
  bool SkipKeyword(std::string_view word);
  void ParseJoinOptimizeOptions();

  // SELECT.
  void ParseSelect();
  void ParseSelectItem();
  void ParseFromList();
  void ParseGroupBy();
  void ParseOrderBy();
  void ParseSelectOptions();
  void ParseSetOperations();
  void ParseLocale();
  void ParseEncryption();
  // A GROUP BY or ORDER BY item: a column or an integer constant.
  TExpTreePtr ParseOrderingItem(std::string& column, std::string& table, int32_t& result_column);

  // INSERT, UPDATE, DELETE (query_parser_dml.cpp).
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseCommitInterval();
  void ParseChangeOptions();
  void ParseTargetColumn();

  // CREATE TABLE, CREATE INDEX, ALTER TABLE (query_parser_ddl.cpp).
  void ParseCreateTable();
  void ParseCreateIndex();
  void ParseAlterTable();
  void ParseColumnDefinition(TCreateField& field, bool type_required);
  void ParseColumnDescription(TCreateField& field, bool in_alter);
  std::string ParseColumnDefault(std::string_view what);
  void ParseIndexColumns(TCreateIndex& index, bool allow_empty);
  void ParseIndexCompression(TCreateIndex& index);
  void ParsePrimaryKeyItem(TCreateIndex& index);
  void ParseCreateTableOptions(bool alter);
  void ParseIfNotExists();
  void ParseAlterColumnTail(TCreateField& field);
  std::string ParseTextOption();
  bool ParseDataTypeInto(TCreateField& field, bool quiet);

  // Maintenance and transactions (query_parser_maintenance.cpp).
  void ParseMaintenance();
  void ParseIfExists();
  void ParseTransferOptions();
  char ParseCharacterConstant();
  void ParseStartTransaction();

  // The tables of this query by their folded correlation names.
  std::unordered_map<std::string, const TSourceTable*> correlations_;

  // Preparation (query_prepare.cpp).
  void CheckInsertValues() const;
};

}  // namespace tavrix
