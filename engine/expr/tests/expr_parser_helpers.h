// Test doubles and a compact tree dump for the expression parser tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/expr/expr_engine_link.h"
#include "engine/expr/expr_parser.h"

namespace tavrix::testing {

// Pre-order dump: "kind/code/type/size "text" line:col" per node, constants with "=value",
// column references with their table and column, children (left, right, arguments) in
// brackets; "-" for an absent child.
std::string DumpTree(const TExpToken* node);

// A query of the statement double.
class FakeQuery : public TExpQueryContext {
 public:
  std::string StatementText;
  TExpQueryContext* Parent = nullptr;
  std::vector<FakeQuery*> SubQueries;
};

// An SQL statement that owns its parser: '?' parameters in a list, sub-queries parsed as
// "SELECT" followed by anything up to the ')' that closes the IN list.
class FakeStatement : public TExpressionParserOwner {
 public:
  FakeStatement();
  TExpressionParser Parser;
  FakeQuery Root;
  std::vector<std::unique_ptr<FakeQuery>> Queries;
  std::vector<TExpToken*> Params;

  // Sets the text and reads its first token.
  void Start(const std::string& text, uint32_t line = 1, int32_t column = 1);

  void AddParameter(TExpToken* node) override { Params.push_back(node); }
  TExpQueryContext* CreateSubQuery(TExpQueryContext* parent) override;
  void ParseSubQuery(TExpQueryContext* sub_query, TExpQueryContext* parent, TExpressionParser& parser) override;
  std::string SubQueryStatementText(TExpQueryContext* sub_query) override;
};

// Declares the application function MYFUNC(a, b) -> INTEGER, buffer sizes by type, and
// ".dat" tables while it lives.
class FakeEngineLink : public TExpressionEngineLink {
 public:
  FakeEngineLink();
  ~FakeEngineLink() override;
  const TCustomFunction* FindCustomFunction(std::string_view name) const override;
  int32_t ParamBufferSize(uint8_t type, uint8_t subtype) const override;
  std::string TableDataExtension() const override { return ".dat"; }

 private:
  TCustomFunction my_func_;
};

}  // namespace tavrix::testing
