// Nesting limits of the expression parser: deep texts fail with the parser's own error
// instead of exhausting the stack, and trees at the limit still parse and stream.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_stream.h"
#include "engine/expr/tests/expr_parser_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {
namespace {

using testing::DumpTree;
using testing::FakeStatement;

constexpr uint32_t kAllSql = 63;
constexpr int kFar = 50000;  // well past the limit

std::string Repeat(const std::string& part, int count) {
  std::string text;
  text.reserve(part.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) text += part;
  return text;
}

// `count` terms joined by `op`.
std::string Chain(const std::string& term, const std::string& op, int count) {
  return Repeat(term + op, count - 1) + term;
}

struct DeepCase {
  const char* what;
  std::string text;
  int32_t column;  // 0: anywhere on line 1
};

// Column of the primary that would be one level of nesting too many, or 0 for a tree that
// is found too deep once built.
std::vector<DeepCase> DeepCases() {
  const int n = kMaxParserNesting;
  return {
      {"parentheses", Repeat("(", kFar) + "a" + Repeat(")", kFar), n + 1},
      {"unary minus", Repeat("-(", kFar) + "1" + Repeat(")", kFar), 2 * (n + 1)},
      {"NOT", Repeat("NOT (", kFar) + "a" + Repeat(")", kFar), 5 * (n + 1)},
      {"function calls", Repeat("UPPER(", kFar) + "x" + Repeat(")", kFar), 6 * n + 1},
      {"sub-queries", Repeat("x IN (SELECT a WHERE ", kFar) + "x = 1" + Repeat(")", kFar), 21 * n + 1},
      // A chain fails at the operator that takes it past the depth limit.
      {"OR chain", Chain("a", " OR ", kFar), 5 * (kMaxExpressionDepth - 1) + 3},
      {"AND chain", Chain("a = 1", " AND ", kFar), 10 * (kMaxExpressionDepth - 1) + 7},
      {"sum chain", Chain("1", "+", kFar), 2 * kMaxExpressionDepth},
      {"chain one past the limit", Chain("a", " OR ", kMaxExpressionDepth + 1), 5 * (kMaxExpressionDepth - 1) + 3},
      // A chain within the limit whose terms add a level.
      {"comparisons chain", Chain("a = 1", " AND ", kMaxExpressionDepth), 0},
      // Nesting within its limit adds to a chain within the depth limit.
      {"nesting and chain", Repeat("NOT (", 200) + Chain("a", " AND ", 1900) + Repeat(")", 200), 0},
  };
}

TEST(ExprDepthTest, DeepTextsFailWithTheParsersError) {
  for (const DeepCase& c : DeepCases()) {
    FakeStatement statement;
    try {
      statement.Start(c.text);
      statement.Parser.ParseExpression(kAllSql);
      ADD_FAILURE() << c.what << " parsed";
    } catch (const ETavrixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TAVRIX_SQLPARSE) << c.what;
      EXPECT_EQ(e.Context().ErrorMessage, "Expression nested too deeply in SQL statement") << c.what;
      EXPECT_EQ(e.Context().ErrorLine, 1) << c.what;
      if (c.column != 0) {
        EXPECT_EQ(e.Context().ErrorColumn, c.column) << c.what;
      } else {
        EXPECT_GE(e.Context().ErrorColumn, 1) << c.what;
        EXPECT_LE(e.Context().ErrorColumn, static_cast<int32_t>(c.text.size())) << c.what;
      }
    }
    // The statement's parameters and sub-queries of a failed parse are its own to drop;
    // the parser stays usable.
    statement.Start("a + 1");
    EXPECT_NE(statement.Parser.ParseExpression(kAllSql), nullptr) << c.what;
  }
}

TEST(ExprDepthTest, FiltersAndCaseSelectorsFailTheSameWay) {
  try {
    ParseFilterText("Qty > 5 AND\n" + Repeat("(", kFar) + "a" + Repeat(")", kFar), "DATA", "STOK");
    FAIL() << "deep filter parsed";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TAVRIX_INVALIDFILTER);
    EXPECT_EQ(e.Context().ErrorMessage, "Expression nested too deeply in filter expression");
    EXPECT_EQ(e.Context().ErrorLine, 2);
    EXPECT_EQ(e.Context().ErrorColumn, kMaxParserNesting + 1);
    EXPECT_EQ(e.Context().ErrorTableName, "STOK");
  }
  // Each WHEN compares a copy of the selector, three levels down: only the copy is too deep,
  // and copies have no position.
  const std::string text = "CASE " + Chain("a", "+", kMaxExpressionDepth - 2) + " WHEN 1 THEN 2 END";
  try {
    ParseFilterText(text, "DATA", "STOK");
    FAIL() << "deep CASE parsed";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.Context().ErrorMessage, "Expression nested too deeply in filter expression");
    EXPECT_EQ(e.Context().ErrorLine, 1);
    EXPECT_EQ(e.Context().ErrorColumn, static_cast<int32_t>(text.size()) + 1);
  }
}

TEST(ExprDepthTest, TextsAndTreesAtTheLimitsParseAndStream) {
  const int n = kMaxExpressionDepth;
  FakeStatement statement;
  const int nesting = kMaxParserNesting - 1;  // the outermost primary is a level too
  statement.Start(Repeat("(", nesting) + "a" + Repeat(")", nesting));
  EXPECT_EQ(DumpTree(statement.Parser.ParseExpression(kAllSql).get()), R"(5/0/0/0 "a" 1:256 a)");
  statement.Start(Repeat("x IN (SELECT a WHERE ", nesting) + "x = 1" + Repeat(")", nesting));
  EXPECT_NE(statement.Parser.ParseExpression(kAllSql), nullptr);

  // A chain of 2,048 terms is 2,048 levels deep: the deepest tree a stream may carry.
  TExpTreePtr chain = ParseFilterText(Chain("a", " OR ", n), "DATA", "STOK");
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(FirstNodeDeeperThan(chain.get(), n - 1)->ColumnName, "a");
  EXPECT_EQ(FirstNodeDeeperThan(chain.get(), n), nullptr);
  std::vector<uint8_t> bytes;
  WriteExpressionTree(chain.get(), bytes);
  EXPECT_TRUE(SameExpressionTree(chain.get(), ReadExpressionTree(bytes).get()));

  // Long but shallow: wide IN lists and argument lists are not nesting.
  const std::string wide = "x IN (" + Chain("1", ", ", kFar) + ") AND COALESCE(" + Chain("a", ", ", kFar) + ")";
  EXPECT_NE(ParseFilterText(wide, "DATA", "STOK"), nullptr);
}

// CASE x WHEN 1 THEN 1 ... END, with x itself such a CASE, `depth` levels down: every WHEN
// holds a copy of its selector, so the tree grows as whens^depth from a short text.
std::string NestedCase(int depth, int whens) {
  std::string text = "a";
  for (int level = 0; level < depth; ++level) {
    std::string next = "CASE " + text;
    for (int w = 0; w < whens; ++w) next += " WHEN " + std::to_string(w) + " THEN " + std::to_string(w);
    text = next + " END";
  }
  return text;
}

TEST(ExprSizeTest, CopiedCaseSelectorsAreBoundedByTheParsersError) {
  // About 1,200 characters asking for 9^9 selector copies, and 2,000 characters whose third
  // level alone would copy a tree of thousands of nodes 40 times.
  for (const std::string& text : {NestedCase(9, 9), NestedCase(3, 40)}) {
    ASSERT_LT(text.size(), 2500u);
    for (bool filter : {true, false}) {
      try {
        if (filter) {
          ParseFilterText(text, "DATA", "STOK");
        } else {
          FakeStatement statement;
          statement.Start(text);
          statement.Parser.ParseExpression(kAllSql);
        }
        ADD_FAILURE() << "parsed";
      } catch (const ETavrixEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), filter ? TAVRIX_INVALIDFILTER : TAVRIX_SQLPARSE);
        EXPECT_EQ(e.Context().ErrorMessage,
                  std::string("Expression too large in ") + (filter ? "filter expression" : "SQL statement"));
      }
    }
  }
  // A nested CASE of sensible size still parses, its copies counted with it.
  TExpTreePtr tree = ParseFilterText(NestedCase(3, 4), "DATA", "STOK");
  ASSERT_NE(tree, nullptr);
  EXPECT_LT(ExpressionTreeSize(tree.get()).Nodes, kMaxExpressionNodes);
}

TEST(ExprSizeTest, ManyConstantsPassTheByteBoundWithTheParsersError) {
  // Each constant holds a value buffer: a long flat list runs into the byte bound, and the
  // next parse starts counting afresh.
  const int count = static_cast<int>(kMaxExpressionBytes / kMinValueBuffer);
  FakeStatement statement;
  statement.Start("x IN (" + Chain("1", ",", count) + ")");
  try {
    statement.Parser.ParseExpression(kAllSql);
    ADD_FAILURE() << "parsed";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.Context().ErrorMessage, "Expression too large in SQL statement");
  }
  statement.Start("x IN (" + Chain("1", ",", 1000) + ")");
  EXPECT_NE(statement.Parser.ParseExpression(kAllSql), nullptr);
}

// A statement whose sub-query parse fails with something other than an engine error.
template <typename Failure>
class TFailingSubQuery : public FakeStatement {
 public:
  void ParseSubQuery(TExpQueryContext*, TExpQueryContext*, TExpressionParser&) override { throw Failure("boom"); }
};
struct TNoMemory : std::bad_alloc {
  explicit TNoMemory(const char*) {}
};

TEST(ExprSizeTest, NoForeignExceptionLeavesTheParser) {
  TFailingSubQuery<TNoMemory> no_memory;
  TFailingSubQuery<std::runtime_error> other;
  const std::pair<FakeStatement*, const char*> cases[] = {
      {&no_memory, "Expression too large in SQL statement"}, {&other, "boom in SQL statement"}};
  for (const auto& [statement, message] : cases) {
    statement->Start("a + 1 > 2 AND x IN (SELECT b)");
    try {
      statement->Parser.ParseExpression(kAllSql);
      ADD_FAILURE() << "parsed";
    } catch (const ETavrixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TAVRIX_SQLPARSE);
      EXPECT_EQ(e.Context().ErrorMessage, message);
    }
  }
}

}  // namespace
}  // namespace tavrix
