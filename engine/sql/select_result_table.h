// The canned result of a SELECT: a temporary table in the session's private folder holding
// the result rows in their order. Its files go when the table is closed, that is when this
// object is freed (the statement frees it at the next Prepare, the next execution or its own
// end, also after an error).
#pragma once

#include <memory>
#include <string>

#include "engine/sql/select_execution.h"

namespace tavrix {

class TDataCursor;
class TDataDirectory;
class TDataSession;

class TResultTable {
 public:
  // Creates the table for the result's columns and appends its rows.
  TResultTable(TDataSession& session, const TSelectResult& result, uint32_t locale);
  ~TResultTable();
  TResultTable(const TResultTable&) = delete;
  TResultTable& operator=(const TResultTable&) = delete;

  TDataCursor& Cursor() { return *cursor_; }
  const std::string& TableName() const { return table_name_; }
  TDataDirectory& Directory() { return *directory_; }

 private:
  TDataSession& session_;
  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
  std::string table_name_;
};

}  // namespace tavrix
