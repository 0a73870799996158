// A query component's statement on a database of a server: the statement is prepared in the
// server's session and run there (again, while its result has not been taken) with the
// query's parameter values. A SELECT's result stays on the
// server, live (the source tables' rows, when asked for and the server can keep one) or as the
// statement's own result table, and the query's dataset reads, edits and transfers it there
// through a remote dataset cursor, which takes the statement with it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/field_definition.h"

namespace tavrix {

class TDatasetCursor;
class TDataDirectory;
class TRemoteDatabase;
class TRemoteStatement;

struct TRemoteQueryText {
  std::string Text;
  int32_t Line = 1;
  int32_t Column = 1;
  int32_t MaxRowCount = -1;
  bool PlanWanted = false;
  bool RequestLive = false;
};

class TRemoteQueryResult {
 public:
  // Prepares the statement on `database` (a database of a remote session on the server); its
  // kind is known from then on.
  TRemoteQueryResult(TDataDirectory& database, const TRemoteQueryText& text);
  ~TRemoteQueryResult();
  TRemoteQueryResult(const TRemoteQueryResult&) = delete;
  TRemoteQueryResult& operator=(const TRemoteQueryResult&) = delete;

  // The prepared statement, until a SELECT's result is taken with it; null afterwards.
  TRemoteStatement* Statement() const { return statement_.get(); }
  // Runs the prepared statement with the parameter values.
  void Execute(std::span<const TFieldDefinition> params, std::span<const uint8_t> record);

  uint8_t Kind() const { return kind_; }
  int32_t RowsAffected() const { return rows_affected_; }
  double ExecutionSeconds() const { return seconds_; }
  const std::string& Plan() const { return plan_; }
  // The tables a START TRANSACTION named; empty for all.
  const std::vector<std::string>& TransactionTables() const { return transaction_tables_; }
  // A SELECT's result on the server until taken; null for another statement.
  const TDatasetCursor* Cursor() const { return cursor_.get(); }
  std::unique_ptr<TDatasetCursor> TakeCursor();

 private:
  std::unique_ptr<TRemoteDatabase> remote_;
  std::unique_ptr<TRemoteStatement> statement_;
  bool plan_wanted_ = false;
  std::vector<std::string> transaction_tables_;
  std::unique_ptr<TDatasetCursor> cursor_;
  uint8_t kind_ = 0;
  int32_t rows_affected_ = 0;
  double seconds_ = 0;
  std::string plan_;
};

}  // namespace tavrix
