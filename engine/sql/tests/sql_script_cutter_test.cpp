// The script cutter: statements at the semicolons outside quotes, brackets and comments, named
// parameters turned into markers, and the start line and column of each statement across the
// three kinds of line end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/sql_script_cutter.h"

namespace tavrix {
namespace {

std::vector<std::string> Texts(const std::string& script) {
  std::vector<std::string> texts;
  for (const TScriptStatement& each : CutSqlScript(script)) texts.push_back(each.Text);
  return texts;
}

TEST(SqlScriptCutter, CutsAtSemicolonsOutsideQuotesBracketsAndComments) {
  EXPECT_EQ(Texts("UPDATE T SET A=1;UPDATE T SET B=2"),
            (std::vector<std::string>{"UPDATE T SET A=1", "UPDATE T SET B=2"}));
  EXPECT_EQ(Texts("SELECT 'a;b', \"c;d\", [e;f] FROM T; -- x;y\nSELECT 1 /* ; */;"),
            (std::vector<std::string>{"SELECT 'a;b', \"c;d\", [e;f] FROM T -- x;y\n", "SELECT 1 /* ; */"}));
  // A doubled quote stays inside the text; blank statements and a trailing ';' give nothing.
  EXPECT_EQ(Texts("SELECT 'it''s;' FROM T;;  ;\r\n"), (std::vector<std::string>{"SELECT 'it''s;' FROM T"}));
  EXPECT_TRUE(CutSqlScript("  -- only a comment\n /* and; another */ ").empty());
}

TEST(SqlScriptCutter, NamedParametersBecomeMarkersOfTheSameWidth) {
  const auto statements = CutSqlScript("SELECT * FROM T WHERE A=:K AND B=:\"K\" OR C=:[x y] OR D=:Ön$1");
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(statements[0].Text, "SELECT * FROM T WHERE A=?  AND B=?    OR C=?      OR D=?     ");
  EXPECT_EQ(statements[0].ParamNames, (std::vector<std::string>{"K", "K", "x y", "Ön$1"}));
  // A colon inside quotes or comments is no parameter.
  const auto quoted = CutSqlScript("SELECT ':x', \":y\" FROM T -- :z\n WHERE /* :w */ A=1");
  ASSERT_EQ(quoted.size(), 1u);
  EXPECT_TRUE(quoted[0].ParamNames.empty());
  EXPECT_EQ(quoted[0].Text.find('?'), std::string::npos);
  // A doubled double quote in a quoted name stands for one.
  EXPECT_EQ(CutSqlScript("SELECT :\"a\"\"b\"")[0].ParamNames, (std::vector<std::string>{"a\"b"}));
}

TEST(SqlScriptCutter, AColonWithoutANameStaysAsItStands) {
  for (const std::string text : {"SELECT A::INTEGER FROM T", "SELECT A FROM T WHERE A = :", "SELECT :\"\" FROM T",
                                 "SELECT A FROM T WHERE A=: AND B=1", "SELECT [a:b], \"c:d\", 'e:f' FROM T"}) {
    SCOPED_TRACE(text);
    const auto statements = CutSqlScript(text + ";SELECT 2");
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0].Text, text);
    EXPECT_TRUE(statements[0].ParamNames.empty());
    EXPECT_EQ(statements[1].Column, int32_t(text.size() + 2));
  }
}

TEST(SqlScriptCutter, StartPositionsAcrossCrLfAndCrLf) {
  for (const std::string end : {"\n", "\r", "\r\n"}) {
    SCOPED_TRACE(testing::PrintToString(end));
    const std::string script = "SELECT 1;" + end + "  /* a" + end + "b */ SELECT 2;  SELECT" + end + "3;" + end +
                               "-- c" + end + "SELECT 4";
    const auto statements = CutSqlScript(script);
    ASSERT_EQ(statements.size(), 4u);
    // The blanks and comments after a ';' belong to the statement before it.
    EXPECT_EQ(statements[1].Line, 3);
    EXPECT_EQ(statements[1].Column, 6);
    EXPECT_EQ(statements[2].Line, 3);
    EXPECT_EQ(statements[2].Column, 17);
    EXPECT_EQ(statements[3].Line, 6);
    EXPECT_EQ(statements[3].Column, 1);
  }
}

TEST(SqlScriptCutter, RestartsAndRepeatsFromASavedPosition) {
  TSqlScriptCutter cutter("A;B;C");
  EXPECT_EQ(cutter.Next().Text, "A");
  const auto saved = cutter.Position();
  EXPECT_EQ(cutter.Next().Text, "B");
  cutter.SetPosition(saved);
  EXPECT_EQ(cutter.Next().Text, "B");
  EXPECT_EQ(cutter.Next().Text, "C");
  EXPECT_TRUE(cutter.AtEnd());
  cutter.Restart();
  EXPECT_EQ(cutter.Next().Text, "A");
}

}  // namespace
}  // namespace tavrix
