// The engine object as the expression parser's link: application functions registered with
// the engine parse as function calls, and qualified names lose the engine's data extension.

#include "engine/core/engine_expression_link.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/expr/expr_parser.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {
namespace {

// KDV_TUTARI(amount, rate) -> FLOAT.
void DeclareVatFunction(void*, TCustomFunctionTable& table, size_t) {
  auto f = std::make_unique<TCustomFunction>();
  f->Name = "Kdv_Tutari";
  f->ResultDataType = FLD_FLOAT;
  f->ParamCount = 2;
  f->ParamTypes[0] = {FLD_FLOAT, 0};
  f->ParamTypes[1] = {FLD_INTEGER, 0};
  table.push_back(std::move(f));
}

TExpTreePtr ParseSql(const std::string& text) {
  TExpressionParser parser;
  parser.ErrorCode = TAVRIX_SQLPARSE;
  parser.ContextText = kSqlContext;
  parser.SetText(text);
  parser.NextToken();
  return parser.ParseCompleteExpression(PARSE_EXTENDED | PARSE_QUALIFIED);
}

TEST(EngineExpressionLinkTest, ApplicationFunctionsReachTheParser) {
  ASSERT_EQ(GetExpressionEngineLink(), nullptr);
  {
    TDataEngine engine;
    ASSERT_NE(GetExpressionEngineLink(), nullptr);
    engine.SetFunctionListCallback(nullptr, &DeclareVatFunction);
    engine.LoadCustomFunctions();

    TExpTreePtr tree = ParseFilterText("kdv_tutari(Fiyat, 18) > 100", "DATA", "STOK");
    const TExpToken* call = tree->Left;
    ASSERT_EQ(call->Kind, EXP_FUNCTION);
    EXPECT_EQ(call->Code, FN_CUSTOM);
    EXPECT_EQ(call->Type, FLD_FLOAT);
    EXPECT_EQ(call->Size, 8);  // the engine's buffer size of a FLOAT
    ASSERT_EQ(call->Args.size(), 2u);
    EXPECT_EQ(call->Args[0]->ColumnName, "Fiyat");
    EXPECT_EQ(call->Args[1]->Int32Value(), 18);
    // Its parameter count is the engine's declaration.
    EXPECT_THROW(ParseFilterText("KDV_TUTARI(Fiyat) > 100", "DATA", "STOK"), ETavrixEngineError);

    // The table of a qualified name drops the engine's data extension, whatever it is.
    engine.TableDataExtension = ".tvd";
    tree = ParseSql("[c:\\veri\\stok.tvd].Miktar > 0");
    EXPECT_EQ(tree->Left->TableName, "stok");
    EXPECT_EQ(tree->Left->ColumnName, "Miktar");
    EXPECT_EQ(ParseSql("[stok.dat].Miktar > 0")->Left->TableName, "stok.dat");

    // A second engine object leaves the process's engine as the link.
    const TExpressionEngineLink* link = GetExpressionEngineLink();
    { TDataEngine second; }
    EXPECT_EQ(GetExpressionEngineLink(), link);
  }
  // Without the engine the name is a column again, so the call is a syntax error.
  EXPECT_EQ(GetExpressionEngineLink(), nullptr);
  EXPECT_THROW(ParseFilterText("kdv_tutari(Fiyat, 18) > 100", "DATA", "STOK"), ETavrixEngineError);
  EXPECT_EQ(ParseSql("[stok.dat].Miktar > 0")->Left->TableName, "stok");
}

}  // namespace
}  // namespace tavrix
