// TQueryStatement: the handle through which one SQL text is run against one open database.
// It owns a parser, a type checker and the parsed statement (TDataQuery) from one Prepare to
// the next, registers itself with its database for its whole life, and relays the five
// callbacks of the statements that report progress, lost data and log lines.
//
// Prepare parses the text and checks what needs no table; Execute opens the tables and runs
// it. The remote branch comes with the server client: until then a statement on a remote
// database raises a "not available" error (11950).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_verifier.h"
#include "engine/os/safe_object.h"
#include "engine/sql/data_query.h"
#include "engine/sql/select_execution.h"

namespace tavrix {

class TDataSession;
class TDataCursor;
class TResultTable;
struct TFieldDefinition;


using TQueryProgressRoutine = void(void* owner, int32_t percent, bool& abort);
using TProgressRoutine = void(void* owner, int32_t percent);
using TSteppedProgressRoutine = void(void* owner, const std::string& step, int32_t percent);
using TDataLostRoutine = void(void* owner, TDataLossCause cause, const std::string& context, bool& continue_work,
                              bool& stop_asking);
using TLogRoutine = void(void* owner, const std::string& text);

// Longest statement text Prepare accepts, in bytes.
inline constexpr size_t kMaxStatementLength = size_t{1} << 20;

class TQueryStatement : public TSafeObject, public TDirectoryStatement, public TExpressionParserOwner {
 public:
  // Registers with the database. A database freed while statements are still registered
  // frees them, so a statement that may outlive its database is made with new.
  explicit TQueryStatement(TDataDirectory& directory);
  ~TQueryStatement() override;

  void SetMaxRowCount(int32_t count);
  int32_t MaxRowCount() const { return max_row_count_; }
  bool RequestLive = false;

  void SetOnQueryProgress(void* owner, TQueryProgressRoutine* routine) { query_progress_ = {owner, routine}; }
  void SetOnProgress(void* owner, TProgressRoutine* routine) { progress_ = {owner, routine}; }
  void SetOnSteppedProgress(void* owner, TSteppedProgressRoutine* routine) { stepped_ = {owner, routine}; }
  void SetOnDataLost(void* owner, TDataLostRoutine* routine) { data_lost_ = {owner, routine}; }
  void SetOnLog(void* owner, TLogRoutine* routine) { log_ = {owner, routine}; }
  bool HasDataLostCallback() const { return data_lost_.Run != nullptr; }
  void RetargetCallbacks(void* new_owner) override;

  // Parses and prepares the text; positions in messages count from `first_line` and
  // `first_column`. A failed Prepare leaves the statement without a parsed statement.
  void Prepare(std::string_view text, uint32_t first_line = 1, int32_t first_column = 1);
  // Gives the markers their values (AssignParams), then runs the statement: not available
  // until the execution layer lands.
  void Execute(uint16_t param_count, const TFieldDefinition* definitions, const uint8_t* record, bool plan_wanted,
               std::string& plan_text);
  // The result of an executed SELECT: a live result's cursor on its table, or the result
  // table in the session's private folder; null before.
  TDataCursor* ResultCursor() const;
  // The last executed canned SELECT's display names and types, and its rows while they fit the
  // table caches' budget (a larger result's rows are in its table alone).
  const TSelectResult& SelectResult() const { return select_result_; }
  // Records read from the source tables by the last SELECT, UPDATE or DELETE.
  const TSelectCounters& Counters() const { return counters_; }
  // Copies the result rows into a table of the named database (empty: the statement's);
  // `flag`: with the result's indexes.
  void SaveResult(const std::string& table_name, const std::string& database_name, bool flag);
  // The i-th definition's value goes to the i-th '?' marker, for i below both counts.
  void AssignParams(uint16_t param_count, const TFieldDefinition* definitions, const uint8_t* record);

  // After Prepare.
  uint8_t Kind() const { return kind_; }
  bool ResultIsLive() const { return result_is_live_; }
  bool ResultCursorBorrowed() const { return result_cursor_borrowed_; }
  bool SelectAll() const { return select_all_; }
  int32_t ParamCount() const { return param_count_; }
  const std::string& ResultTableName() const { return result_table_name_; }
  double ExecutionTime() const { return execution_time_; }
  int32_t RowsAffected() const { return rows_affected_; }
  bool PlanWanted() const { return plan_wanted_; }
  const std::vector<TExpToken*>& Params() const { return params_; }
  // The parsed statement; null before the first Prepare and after a failed one.
  TDataQuery* RootQuery() const { return root_.get(); }

  TDataDirectory& Directory() const { return directory_; }
  TDataSession& Session() const;
  std::string DatabaseName() const;
  bool IsRemote() const;
  uint16_t GetProgressStepPercent() const;
  TExpressionParser& Parser() { return parser_; }
  TExpressionVerifier& Verifier() { return verifier_; }
  // Sub-queries and set operands parsed by the current Prepare.
  int32_t NestedQueries = 0;

  // Raises engine error 11950 ("SQL execution error - %s") with the database as context.
  [[noreturn]] void RaiseError(const std::string& message) const;

  void DoQueryProgress(int32_t percent, bool& abort);
  void DoProgress(int32_t percent);
  void DoSteppedProgress(const std::string& step, int32_t percent);
  void DoDataLost(TDataLossCause cause, const std::string& context, bool& continue_work, bool& stop_asking);
  void DoLog(const std::string& text);

  // The parser's hooks.
  void AddParameter(TExpToken* node) override { params_.push_back(node); }
  TExpQueryContext* CreateSubQuery(TExpQueryContext* parent) override;
  void ParseSubQuery(TExpQueryContext* sub_query, TExpQueryContext* parent, TExpressionParser& parser) override;
  std::string SubQueryStatementText(TExpQueryContext* sub_query) override;

 private:
  template <typename Routine>
  struct Callback {
    void* Owner = nullptr;
    Routine* Run = nullptr;
  };
  void SetErrorContext(const std::string& context);

  TDataDirectory& directory_;
  TExpressionParser parser_;
  TExpressionVerifier verifier_;
  std::unique_ptr<TDataQuery> root_;
  std::vector<TExpToken*> params_;
  int32_t param_count_ = 0;
  int32_t max_row_count_ = -1;
  Callback<TQueryProgressRoutine> query_progress_;
  Callback<TProgressRoutine> progress_;
  Callback<TSteppedProgressRoutine> stepped_;
  Callback<TDataLostRoutine> data_lost_;
  Callback<TLogRoutine> log_;
  uint8_t kind_ = skNone;
  bool result_is_live_ = false;
  bool result_cursor_borrowed_ = false;
  bool select_all_ = false;
  std::string result_table_name_;
  double execution_time_ = 0;
  int32_t rows_affected_ = 0;
  bool plan_wanted_ = false;
  std::vector<std::string> plan_lines_;
  TSelectResult select_result_;
  TSelectCounters counters_;
  std::unique_ptr<TResultTable> result_table_;
  std::unique_ptr<TDataCursor> live_cursor_;
  void ExecuteSelect();
  // Every kind but SELECT, with its timing and plan text (statement_execution.cpp).
  void ExecuteOtherKind(std::string& plan_text);
  // A SELECT timed, with its plan text when asked for (statement_execution.cpp).
  void ExecuteSelectWithPlan(std::string& plan_text);
};

}  // namespace tavrix
