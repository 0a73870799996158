// A statement object on the in-memory database, and a plain-text summary of a parsed
// statement's tree for table-driven checks.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/lib/engine_error.h"
#include "engine/sql/query_statement.h"

namespace tavrix {

class SqlParseFixture {
 public:
  SqlParseFixture();
  ~SqlParseFixture();

  // A new statement prepared from `text`; raises what Prepare raises.
  TQueryStatement& Prepare(const std::string& text, uint32_t line = 1, int32_t column = 1);

  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
  std::unique_ptr<TQueryStatement> statement;
};

// The summary words of a query and its nested queries ("kind=1", "table=T/A", "item=a",
// "where", "order=#1:desc", ...); nested queries' words carry "sub:" or "op<code>:" before
// them.
std::set<std::string> DescribeQuery(const TDataQuery& query);

// The words joined with blanks, for failure messages.
std::string JoinWords(const std::set<std::string>& words);

}  // namespace tavrix
