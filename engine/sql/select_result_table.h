// The canned result of a SELECT: a temporary table holding the result rows in their order, in
// the in-memory database while it is small against the table caches' budget, else in the
// session's private folder. Its files go when the table is closed, that is when this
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

// The database a table name written with a path part ("Memory\\T", "/data/2024/T") names,
// opened for one more use (close it with the session's CloseDirectory); null when the name has
// no path part (the statement's own database). `table` gets the name without path and data
// extension.
TDataDirectory* OpenNamedDatabase(TDataSession& session, const std::string& written, std::string& table);

// A password the session lacks, in its list only while this object lives (creating an
// encrypted table puts its password in force for good).
class TLentPassword {
 public:
  TLentPassword(TDataSession& session, const std::string& password);
  ~TLentPassword();
  TLentPassword(const TLentPassword&) = delete;
  TLentPassword& operator=(const TLentPassword&) = delete;

 private:
  TDataSession& session_;
  std::string password_;
};

class TResultTable {
 public:
  // Creates the table for the result's columns and appends its rows: a temporary table (in
  // memory or in the private folder), or, for SELECT ... INTO, the named table (never one that
  // exists already) in `into` or in the statement's database `own`.
  TResultTable(TDataSession& session, const TSelectResult& result, uint32_t locale, TDataDirectory& own,
               const std::string& into = std::string());
  ~TResultTable();
  TResultTable(const TResultTable&) = delete;
  TResultTable& operator=(const TResultTable&) = delete;

  TDataCursor& Cursor() { return *cursor_; }
  bool Temporary() const { return temporary_; }
  // The rows fit the table caches' budget, counted as for a result made in memory.
  bool WithinBudget() const { return within_budget_; }
  const std::string& TableName() const { return table_name_; }
  TDataDirectory& Directory() { return *directory_; }

 private:
  TDataSession& session_;
  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
  std::string table_name_;
  bool temporary_ = true;
  bool within_budget_ = false;
  bool own_directory_ = true;
};

}  // namespace tavrix
