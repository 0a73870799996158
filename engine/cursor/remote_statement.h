// The client side of a SQL statement on a database server: the statement lives in the
// server's session; its text is prepared and run there, and a SELECT's result is read through
// a remote cursor on the server's result.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/field_definition.h"
#include "engine/cursor/remote_cursor.h"

namespace tavrix {

class TRemoteStatement {
 public:
  // Request 790 on the database.
  explicit TRemoteStatement(TRemoteDatabase& database);
  // Request 820, which frees the result too; a broken connection does not stop it.
  ~TRemoteStatement();
  TRemoteStatement(const TRemoteStatement&) = delete;
  TRemoteStatement& operator=(const TRemoteStatement&) = delete;

  // Request 800: raises the server's parse error (with its line and column). `request_live`
  // asks for a live result where the server can keep one; `max_rows` -1 for no limit.
  void Prepare(const std::string& text, bool request_live = false, int32_t max_rows = -1, int32_t first_line = 1,
               int32_t first_column = 1);
  // Request 810 without parameters. The plan text comes back when asked. Progress and log
  // call-backs reach the callbacks set.
  void Execute(bool plan_wanted = false) { Execute({}, {}, plan_wanted); }
  // With parameter values for the '?' places, laid out as the SQL engine takes them (a BLOB's
  // slot holds its length and the address of its bytes, which are sent along).
  void Execute(std::span<const TFieldDefinition> params, std::span<const uint8_t> record, bool plan_wanted = false);
  // Request 830: the result saved as a table of the statement's database, or of the database
  // named; progress reaches the progress callback.
  void SaveResult(const std::string& table_name, const std::string& database_name = "");
  // What Execute and SaveResult ask the server to report, each when set: the server sends what
  // the statement's kind reports (a SELECT's, INSERT's, UPDATE's or DELETE's progress goes to
  // the query progress callback when there is one).
  void SetProgressCallback(TRemoteCursor::TPercentCallback callback) { progress_ = std::move(callback); }
  void SetQueryProgressCallback(TQueryProgressCallback callback) { query_progress_ = std::move(callback); }
  void SetStepProgressCallback(TStepProgressCallback callback) { step_progress_ = std::move(callback); }
  void SetLogCallback(TRemoteCursor::TTextCallback callback) { log_ = std::move(callback); }
  // Without one, a loss the statement would cause is decided as without a callback locally.
  void SetDataLostCallback(TDataLostCallback callback) { data_lost_ = std::move(callback); }

  uint8_t Kind() const { return kind_; }
  bool ResultIsLive() const { return live_; }
  int32_t ParamCount() const { return param_count_; }
  // The table a statement other than SELECT acts on.
  const std::string& ResultTableName() const { return result_table_name_; }
  int32_t RowsAffected() const { return rows_affected_; }
  double ExecutionSeconds() const { return seconds_; }
  const std::string& Plan() const { return plan_; }
  // The tables a START TRANSACTION named; empty for all.
  const std::vector<std::string>& TransactionTables() const { return transaction_tables_; }
  // A SELECT's result after Execute; null otherwise.
  TRemoteCursor* Result() const { return result_.get(); }

 private:
  uint16_t SendServingCallbacks(TRemoteConnection& connection, uint16_t code);

  TRemoteDatabase& database_;
  uint32_t handle_ = 0;
  uint8_t kind_ = 0;
  bool live_ = false;
  int32_t param_count_ = 0;
  std::string result_table_name_;
  int32_t rows_affected_ = 0;
  double seconds_ = 0;
  std::string plan_;
  std::vector<std::string> transaction_tables_;
  std::unique_ptr<TRemoteCursor> result_;
  TRemoteCursor::TPercentCallback progress_;
  TQueryProgressCallback query_progress_;
  TStepProgressCallback step_progress_;
  TRemoteCursor::TTextCallback log_;
  TDataLostCallback data_lost_;
};

}  // namespace tavrix
