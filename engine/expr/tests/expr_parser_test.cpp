/*
 * Feeds literal texts to the expression parser and compares what comes out: the dump of the tree,
 * the fields of the raised error, the tokens, or the bytes of the tree's stream. The tree tests
 * build a FakeStatement, set its text with Start, which also reads the first token, and call one
 * parsing level; the level goes on from that token and leaves the first one it cannot use. The
 * rows of kParseCases are both dumped and sent through the stream. An engine link is registered
 * only where a text may call the application function.
 */
#include "engine/expr/expr_parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "engine/expr/expr_stream.h"
#include "engine/expr/tests/expr_parser_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {
namespace {

using testing::DumpTree;
using testing::FakeEngineLink;
using testing::FakeStatement;

// Bit 16 lies above the option bits of kAllSql, so it can travel in the same number as the
// options; Parse takes it off before the parser sees them.
constexpr uint32_t kFilter = 1u << 16;  // test flag: parse as a filter of table STOK
// Sets the six lowest option bits. The tables take bits out to switch forms off: 59 is 63 without
// 4 and refuses BETWEEN, 15 is 63 without 16 and 32 and refuses a sub-query.
constexpr uint32_t kAllSql = 63;

// The same row serves the dump test and the stream test, so a text added here must also survive
// writing and reading.
struct ParseCase {
  uint32_t options;
  const char* text;
  const char* dump;
};

// Parses as the statement double does, or as a filter with kFilter.
TExpTreePtr Parse(FakeStatement& statement, uint32_t options, const std::string& text) {
  // These fields have to be set before Start: reading the first token can already raise an error,
  // and that error carries the code, the context and the table name. Without kFilter the SQL
  // values from the FakeStatement constructor stay in force.
  if (options & kFilter) {
    statement.Parser.ErrorCode = TAVRIX_INVALIDFILTER;
    statement.Parser.ContextText = kFilterContext;
    statement.Parser.TableName = "STOK";
  }
  statement.Start(text);
  // ParseExpression may stop before the end of the text, so callers that want the whole text used
  // check AtEndOfText themselves.
  return statement.Parser.ParseExpression(options & ~kFilter);
}

// Dump format: kind/code/type/size "text" line:column, "=value" for constants, the column
// for column references, "subN" for a subtype, then [left ; right ; arguments...].
const ParseCase kParseCases[] = {
    // Doubled quotes inside a string are one quote of the value; the text keeps both.
    {kFilter | 4, "Name = 'O''Brien'",
     R"(2/3/4/0 "=" 1:6 [5/0/0/0 "Name" 1:1 Name ; 6/0/1/8 "'O''Brien'" 1:8 ='O'Brien'])"},
    {kFilter | 4, "Price BETWEEN 1 AND 5",
     R"(4/33/4/0 "BETWEEN" 1:7 [5/0/0/0 "Price" 1:1 Price ; 6/0/6/4 "1" 1:15 =1 ; 6/0/6/4 "5" 1:21 =5])"},
    {kFilter | 4, "x = 2147483648", R"(2/3/4/0 "=" 1:3 [5/0/0/0 "x" 1:1 x ; 6/0/18/8 "2147483648" 1:5 =2147483648L])"},
    {kFilter | 4, "x = 2147483647", R"(2/3/4/0 "=" 1:3 [5/0/0/0 "x" 1:1 x ; 6/0/6/4 "2147483647" 1:5 =2147483647])"},
    {kAllSql, "9223372036854775808", R"(6/0/7/8 "9223372036854775808" 1:1 =9223372036854775808.000000F)"},
    {kFilter | 4, "x = 1e3", R"(2/3/4/0 "=" 1:3 [5/0/0/0 "x" 1:1 x ; 6/0/7/8 "1e3" 1:5 =1000.000000F])"},
    {kAllSql, ".5 + 1.5E+3 - 2e-2",
     R"(2/18/7/0 "-" 1:13 [2/17/7/0 "+" 1:4 [6/0/7/8 ".5" 1:1 =0.500000F ; 6/0/7/8 "1.5E+3" 1:6 =1500.000000F] ; )"
     R"(6/0/7/8 "2e-2" 1:15 =0.020000F])"},
    {kFilter | 4, "x = #65", R"(2/3/4/0 "=" 1:3 [5/0/0/0 "x" 1:1 x ; 6/0/1/2 "#65" 1:5 ='A'])"},
    {kFilter | 4, "x = #0066", R"(2/3/4/0 "=" 1:3 [5/0/0/0 "x" 1:1 x ; 6/0/1/2 "#0066" 1:5 ='B'])"},
    // The second '-' is a unary sign.
    {kFilter | 4, "A - -1", R"(2/18/0/0 "-" 1:3 [5/0/0/0 "A" 1:1 A ; 1/15/6/0 "-1" 1:5 [6/0/6/4 "1" 1:6 =1 ; -]])"},
    {kAllSql, "-Qty * +2",
     R"(2/19/0/0 "*" 1:6 [1/15/0/0 "-Qty" 1:1 [5/0/0/0 "Qty" 1:2 Qty ; -] ; 1/16/6/0 "+2" 1:8 [6/0/6/4 "2" 1:9 =2 ; -]])"},
    // CASE with a selector compares a copy of it with each WHEN value; ELSE defaults to NULL.
    {kFilter | 4, "CASE x WHEN 1 THEN 'a' END",
     R"(8/106/0/0 "CASE" 1:1 [8/107/0/0 "WHEN" 1:1 [2/3/4/0 "=" 1:13 [5/0/0/0 "x" 0:0 x ; 6/0/6/4 "1" 1:13 =1]] ; )"
     R"(8/108/0/0 "THEN" 1:1 [6/0/1/2 "'a'" 1:20 ='a' ; 6/0/0/0 "NULL" 1:24 =NULL]])"},
    {kFilter | 4, "CASE WHEN x > 1 THEN 'a' WHEN x IS NULL THEN 'b' ELSE 'c' END",
     R"(8/106/0/0 "CASE" 1:1 [8/107/0/0 "WHEN" 1:1 [2/5/4/0 ">" 1:13 [5/0/0/0 "x" 1:11 x ; 6/0/6/4 "1" 1:15 =1] ; )"
     R"(2/3/4/0 "IS NULL" 1:33 [5/0/0/0 "x" 1:31 x ; 6/0/0/0 "" 1:36 =NULL]] ; 8/108/0/0 "THEN" 1:1 [6/0/1/2 "'a'" 1:22 ='a' ; )"
     R"(6/0/1/2 "'b'" 1:46 ='b' ; 6/0/1/2 "'c'" 1:55 ='c']])"},
    // Comparison characters may stand apart; OR is left-associative.
    {kFilter | 4, "a <> 1 OR b < > 2 OR d >= 3",
     R"(2/11/4/0 "OR" 1:19 [2/11/4/0 "OR" 1:8 [2/4/4/0 "<>" 1:3 [5/0/0/0 "a" 1:1 a ; 6/0/6/4 "1" 1:6 =1] ; )"
     R"(2/4/4/0 "< >" 1:13 [5/0/0/0 "b" 1:11 b ; 6/0/6/4 "2" 1:17 =2]] ; 2/7/4/0 ">=" 1:24 [5/0/0/0 "d" 1:22 d ; 6/0/6/4 "3" 1:27 =3]])"},
    {kFilter | 4, "d > < 4 AND e <= 5 AND f < 6",
     R"(2/10/4/0 "AND" 1:20 [2/10/4/0 "AND" 1:9 [2/4/4/0 "> <" 1:3 [5/0/0/0 "d" 1:1 d ; 6/0/6/4 "4" 1:7 =4] ; )"
     R"(2/8/4/0 "<=" 1:15 [5/0/0/0 "e" 1:13 e ; 6/0/6/4 "5" 1:18 =5]] ; 2/6/4/0 "<" 1:26 [5/0/0/0 "f" 1:24 f ; 6/0/6/4 "6" 1:28 =6]])"},
    {kFilter | 4, "NOT (a > 1) AND b IN (1, 2)",
     R"(2/10/4/0 "AND" 1:13 [1/9/4/0 "NOT" 1:1 [2/5/4/0 ">" 1:8 [5/0/0/0 "a" 1:6 a ; 6/0/6/4 "1" 1:10 =1] ; -] ; )"
     R"(4/29/4/0 "IN" 1:19 [5/0/0/0 "b" 1:17 b ; 6/0/6/4 "1" 1:23 =1 ; 6/0/6/4 "2" 1:26 =2]])"},
    {kAllSql, "a || 'x' + b - c * d / e MOD f",
     R"(2/18/0/0 "-" 1:14 [2/17/0/0 "+" 1:10 [2/17/0/0 "||" 1:3 [5/0/0/0 "a" 1:1 a ; 6/0/1/2 "'x'" 1:6 ='x'] ; )"
     R"(5/0/0/0 "b" 1:12 b] ; 2/72/0/0 "MOD" 1:26 [2/20/0/0 "/" 1:22 [2/19/0/0 "*" 1:18 [5/0/0/0 "c" 1:16 c ; )"
     R"(5/0/0/0 "d" 1:20 d] ; 5/0/0/0 "e" 1:24 e] ; 5/0/0/0 "f" 1:30 f]])"},
    // table.column: the table loses its path and data extension.
    {kAllSql, "T.Col = [C:\\data\\stok.dat].[ Qty ]",
     R"(2/3/4/0 "=" 1:7 [5/0/0/0 "T.Col" 1:1 T.Col ; 5/0/0/0 "[C:\data\stok.dat].[ Qty ]" 1:9 stok.Qty])"},
    {kAllSql, "COUNT(*) + 1", R"(2/17/0/0 "+" 1:10 [8/23/0/0 "COUNT" 1:1 [5/0/0/0 "*" 1:7 *] ; 6/0/6/4 "1" 1:12 =1])"},
    {kAllSql, "*", R"(5/0/0/0 "*" 1:1 *)"},
    {kAllSql, "T.*", R"(5/0/0/0 "T.*" 1:1 T.*)"},
    {kAllSql, "x IN (SELECT a FROM t)", R"(4/30/4/0 "IN" 1:3 [5/0/0/0 "x" 1:1 x ; 5/0/0/0 "SELECT a FROM t" 1:7 ])"},
    {kAllSql, "x NOT IN (SELECT a FROM t)",
     R"(4/37/4/0 "NOT IN" 1:3 [5/0/0/0 "x" 1:1 x ; 5/0/0/0 "SELECT a FROM t" 1:11 ])"},
    {kAllSql, "x NOT LIKE 'a%' OR x LIKE 'b!%' ESCAPE '!'",
     R"(2/11/4/0 "OR" 1:17 [4/35/4/0 "NOT LIKE" 1:3 [5/0/0/0 "x" 1:1 x ; 6/0/1/3 "'a%'" 1:12 ='a%'] ; )"
     R"(4/28/4/0 "LIKE" 1:22 [5/0/0/0 "x" 1:20 x ; 6/0/1/4 "'b!%'" 1:27 ='b!%' ; 6/0/1/2 "'!'" 1:40 ='!']])"},
    {kAllSql, "x NOT BETWEEN 1 AND 2 AND y IS NOT NULL",
     R"(2/10/4/0 "AND" 1:23 [4/34/4/0 "NOT BETWEEN" 1:3 [5/0/0/0 "x" 1:1 x ; 6/0/6/4 "1" 1:15 =1 ; 6/0/6/4 "2" 1:21 =2] ; )"
     R"(2/4/4/0 "IS NOT NULL" 1:29 [5/0/0/0 "y" 1:27 y ; 6/0/0/0 "" 1:36 =NULL]])"},
    {kAllSql, "Name = '' AND Flag = TRUE AND Other = NULL AND p = ?",
     R"(2/10/4/0 "AND" 1:44 [2/10/4/0 "AND" 1:27 [2/10/4/0 "AND" 1:11 [2/3/4/0 "=" 1:6 [5/0/0/0 "Name" 1:1 Name ; )"
     R"(6/0/1/1 "''" 1:8 =NULL] ; 2/3/4/0 "=" 1:20 [5/0/0/0 "Flag" 1:15 Flag ; 6/0/4/2 "TRUE" 1:22 =TRUE]] ; )"
     R"(2/3/4/0 "=" 1:37 [5/0/0/0 "Other" 1:31 Other ; 6/0/0/0 "NULL" 1:39 =NULL]] ; )"
     R"(2/3/4/0 "=" 1:50 [5/0/0/0 "p" 1:48 p ; 6/0/0/0 "?" 1:52 =NULL]])"},
    // Built-in functions: keywords between arguments, or ','.
    {kAllSql, "SUBSTRING(Name FROM 2 FOR 3)",
     R"(8/38/1/0 "SUBSTRING" 1:1 [5/0/0/0 "Name" 1:11 Name ; 6/0/6/4 "2" 1:21 =2 ; 6/0/6/4 "3" 1:27 =3])"},
    {kAllSql, "SUBSTRING(Name, 2)", R"(8/38/1/0 "SUBSTRING" 1:1 [5/0/0/0 "Name" 1:11 Name ; 6/0/6/4 "2" 1:17 =2])"},
    {kAllSql, "TRIM(LEADING '0' FROM Code)",
     R"(8/42/1/0 "TRIM" 1:1 [6/0/1/2 "'0'" 1:14 ='0' ; 5/0/0/0 "Code" 1:23 Code])"},
    {kAllSql, "TRIM(BOTH ' ', Code)", R"(8/44/1/0 "TRIM" 1:1 [6/0/1/2 "' '" 1:11 =' ' ; 5/0/0/0 "Code" 1:16 Code])"},
    {kAllSql, "RTRIM(Code)", R"(8/43/1/0 "RTRIM" 1:1 [6/0/1/2 "' '" 1:1 =' ' ; 5/0/0/0 "Code" 1:7 Code])"},
    {kAllSql, "EXTRACT(DAYOFWEEK FROM d)", R"(8/55/6/4 "EXTRACT" 1:1 [5/0/0/0 "d" 1:24 d])"},
    {kAllSql, "CAST(Qty AS DECIMAL(10,2))",
     R"(8/50/8/0 "CAST" 1:1 [5/0/0/0 "Qty" 1:6 Qty ; 6/0/6/4 "10" 1:21 =10 ; 6/0/6/4 "2" 1:24 =2])"},
    {kAllSql, "CAST(Qty, VARCHAR(20))", R"(8/50/1/0 "CAST" 1:1 [5/0/0/0 "Qty" 1:6 Qty ; 6/0/6/4 "20" 1:19 =20])"},
    {kAllSql, "CAST(Qty AS INTEGER IDENTITY)", R"(8/50/6/0 "CAST" 1:1 sub29 [5/0/0/0 "Qty" 1:6 Qty])"},
    {kAllSql, "CAST(Notes AS MEMO)", R"(8/50/3/0 "CAST" 1:1 sub22 [5/0/0/0 "Notes" 1:6 Notes])"},
    {kAllSql, "IF(a > 1 THEN 'x' ELSE 'y')",
     R"(8/67/0/0 "IF" 1:1 [2/5/4/0 ">" 1:6 [5/0/0/0 "a" 1:4 a ; 6/0/6/4 "1" 1:8 =1] ; 6/0/1/2 "'x'" 1:15 ='x' ; )"
     R"(6/0/1/2 "'y'" 1:24 ='y'])"},
    // IF adds the BETWEEN/LIKE/IN forms even where the clause has none.
    {1, "IF(a IS NULL, 0, a)",
     R"(8/67/0/0 "IF" 1:1 [2/3/4/0 "IS NULL" 1:6 [5/0/0/0 "a" 1:4 a ; 6/0/0/0 "" 1:9 =NULL] ; 6/0/6/4 "0" 1:15 =0 ; )"
     R"(5/0/0/0 "a" 1:18 a])"},
    {kAllSql, "LEFT(Name, 2) || REPEAT('-' FOR 3) || CONCAT(a WITH b)",
     R"(2/17/1/0 "||" 1:36 [2/17/1/0 "||" 1:15 [8/46/1/0 "LEFT" 1:1 [5/0/0/0 "Name" 1:6 Name ; 6/0/6/4 "2" 1:12 =2] ; )"
     R"(8/48/1/0 "REPEAT" 1:18 [6/0/1/2 "'-'" 1:25 ='-' ; 6/0/6/4 "3" 1:33 =3]] ; 8/49/1/0 "CONCAT" 1:39 )"
     R"([5/0/0/0 "a" 1:46 a ; 5/0/0/0 "b" 1:53 b]])"},
    {kAllSql, "RAND() + RAND(RANGE 5) + RAND + PI",
     R"(2/17/7/0 "+" 1:31 [2/17/7/0 "+" 1:24 [2/17/7/0 "+" 1:8 [8/88/7/8 "RAND" 1:1 ; 8/88/7/8 "RAND" 1:10 )"
     R"([6/0/6/4 "5" 1:21 =5]] ; 8/88/7/8 "RAND" 1:26] ; 8/85/7/8 "PI" 1:33])"},
    {kAllSql, "CURRENT_DATE() + CURRENT_TIME + CURRENT_TIMESTAMP + CURRENT_GUID",
     R"(2/17/2/0 "+" 1:51 [2/17/2/0 "+" 1:31 [2/17/2/0 "+" 1:16 [8/99/2/4 "CURRENT_DATE" 1:1 ; 8/100/10/4 "CURRENT_TIME" 1:18] ; )"
     R"(8/101/11/8 "CURRENT_TIMESTAMP" 1:33] ; 8/102/1/39 "CURRENT_GUID" 1:53])"},
    {kAllSql, "POS('a' IN Name) + OCCURS('a', Name) + LENGTH(Name)",
     R"(2/17/6/0 "+" 1:38 [2/17/6/0 "+" 1:18 [8/40/6/4 "POS" 1:1 [6/0/1/2 "'a'" 1:5 ='a' ; 5/0/0/0 "Name" 1:12 Name] ; )"
     R"(8/41/6/4 "OCCURS" 1:20 [6/0/1/2 "'a'" 1:27 ='a' ; 5/0/0/0 "Name" 1:32 Name]] ; 8/45/6/4 "LENGTH" 1:40 )"
     R"([5/0/0/0 "Name" 1:47 Name]])"},
    {kAllSql, "ROUND(x TO 2) + TRUNC(x, 1) + MOD(a, 5) + POWER(2 TO 3)",
     R"(2/17/0/0 "+" 1:41 [2/17/0/0 "+" 1:29 [2/17/0/0 "+" 1:15 [8/71/0/0 "ROUND" 1:1 [5/0/0/0 "x" 1:7 x ; )"
     R"(6/0/6/4 "2" 1:12 =2] ; 8/93/0/0 "TRUNC" 1:17 [5/0/0/0 "x" 1:23 x ; 6/0/6/4 "1" 1:26 =1]] ; 8/72/0/0 "MOD" 1:31 )"
     R"([5/0/0/0 "a" 1:35 a ; 6/0/6/4 "5" 1:38 =5]] ; 8/86/7/8 "POWER" 1:43 [6/0/6/4 "2" 1:49 =2 ; 6/0/6/4 "3" 1:54 =3]])"},
    {kAllSql, "TEXTSEARCH('word' IN Memo) AND LASTAUTOINC(stok) > 1",
     R"(2/10/4/0 "AND" 1:28 [8/94/4/0 "TEXTSEARCH" 1:1 [6/0/1/5 "'word'" 1:12 ='word' ; 5/0/0/0 "Memo" 1:22 Memo] ; )"
     R"(2/5/4/0 ">" 1:50 [8/96/6/4 "LASTAUTOINC" 1:32 [5/0/0/0 "stok" 1:44 stok] ; 6/0/6/4 "1" 1:52 =1]])"},
    {kAllSql, "COALESCE(a, b, 3) + NULLIF(a, b) + IFNULL(a THEN 1 ELSE 2)",
     R"(2/17/0/0 "+" 1:34 [2/17/0/0 "+" 1:19 [8/68/0/0 "COALESCE" 1:1 [5/0/0/0 "a" 1:10 a ; 5/0/0/0 "b" 1:13 b ; )"
     R"(6/0/6/4 "3" 1:16 =3] ; 8/105/0/0 "NULLIF" 1:21 [5/0/0/0 "a" 1:28 a ; 5/0/0/0 "b" 1:31 b]] ; 8/69/0/0 "IFNULL" 1:36 )"
     R"([5/0/0/0 "a" 1:43 a ; 6/0/6/4 "1" 1:50 =1 ; 6/0/6/4 "2" 1:57 =2]])"},
    {kAllSql, "MyFunc('a', 2 + 1)",
     R"(8/98/6/4 "MyFunc" 1:1 [6/0/1/2 "'a'" 1:8 ='a' ; 2/17/6/0 "+" 1:15 [6/0/6/4 "2" 1:13 =2 ; 6/0/6/4 "1" 1:17 =1]])"},
    {kAllSql, "SUM(Qty * Price) / Count(Qty)",
     R"(2/20/0/0 "/" 1:18 [8/21/0/0 "SUM" 1:1 [2/19/0/0 "*" 1:9 [5/0/0/0 "Qty" 1:5 Qty ; 5/0/0/0 "Price" 1:11 Price]] ; )"
     R"(8/23/0/0 "Count" 1:20 [5/0/0/0 "Qty" 1:26 Qty]])"},
    // Comments and line breaks; a "--" comment runs to the end of its line.
    {kAllSql, "a /* one\r\ntwo */ -- rest\n= 1", R"(2/3/4/0 "=" 3:1 [5/0/0/0 "a" 1:1 a ; 6/0/6/4 "1" 3:3 =1])"},
    {kAllSql, "\"Müşteri Adı\" = 'İŞ'",
     R"(2/3/4/0 "=" 1:18 [5/0/0/0 ""Müşteri Adı"" 1:1 Müşteri Adı ; 6/0/1/5 "'İŞ'" 1:20 ='İŞ'])"},
    {kAllSql, "tmp$@1! = 1", R"(2/3/4/0 "=" 1:9 [5/0/0/0 "tmp$@1!" 1:1 tmp$@1! ; 6/0/6/4 "1" 1:11 =1])"},
};

// A dump shows structure and position together. For "A - -1" the root is 2/18 at 1:3, its right
// child is the sign 1/15 at 1:5, and the number under it sits at 1:6 with "-" for the sign's
// missing right side. Integer literals widen as they grow: 2147483647 has type 6, 2147483648 has
// type 18, and 9223372036854775808 becomes a float of type 7.
TEST(ExprParserTest, TreesOfTheEdgeCases) {
  // One row calls MyFunc, and the name is a function only while this object lives.
  FakeEngineLink link;
  for (const ParseCase& c : kParseCases) {
    // A fresh statement for each row keeps the error settings of a filter row out of the SQL rows.
    FakeStatement statement;
    TExpTreePtr tree;
    try {
      tree = Parse(statement, c.options, c.text);
    } catch (const ETavrixEngineError& e) {
      // Recorded without leaving the test, so one bad row does not hide the rows after it.
      ADD_FAILURE() << c.text << ": " << e.Context().ErrorMessage;
      continue;
    }
    EXPECT_EQ(DumpTree(tree.get()), c.dump) << c.text;
    // A parser that stopped early could still give the expected tree, so the end of the text is
    // checked too.
    EXPECT_TRUE(statement.Parser.AtEndOfText()) << c.text;
  }
}

// Every built-in name with its code and the result type and size the parser sets (0 where
// the type checker decides), and its argument count.
TEST(ExprParserTest, BuiltInNamesCodesAndResultTypes) {
  // args counts what the parser stores, not what the text spells out: LTRIM(a) has 2 because the
  // blank to trim is added as a constant, and CASE WHEN a THEN 1 END has 2 because it holds one
  // WHEN list and one THEN list.
  struct NameCase {
    const char* text;
    uint8_t code;
    uint8_t type;
    int32_t size;
    size_t args;
  };
  // The codes and types are written as plain numbers, so renumbering a constant fails here even if
  // the parser agrees with itself. Functions with several spellings appear more than once, and the
  // case of the letters varies to show that it does not matter.
  const NameCase cases[] = {
      {"UPPER(a)", 31, 1, 0, 1},           {"ucase(a)", 31, 1, 0, 1},          {"LOWER(a)", 32, 1, 0, 1},
      {"LCase(a)", 32, 1, 0, 1},           {"SUBSTRING(a, 1, 2)", 38, 1, 0, 3}, {"REPLACE('a', 'b', c)", 39, 1, 0, 3},
      {"POS('a', c)", 40, 6, 4, 2},        {"POSITION('a' IN c)", 40, 6, 4, 2}, {"OCCURS('a' IN c)", 41, 6, 4, 2},
      {"LTRIM(a)", 42, 1, 0, 2},           {"RTRIM(a)", 43, 1, 0, 2},          {"ALLTRIM(a)", 44, 1, 0, 2},
      {"TRIM(LEADING 'x', a)", 42, 1, 0, 2}, {"TRIM(TRAILING 'x' FROM a)", 43, 1, 0, 2},
      {"TRIM(BOTH 'x' FROM a)", 44, 1, 0, 2}, {"LENGTH(a)", 45, 6, 4, 1},       {"LEFT(a FOR 1)", 46, 1, 0, 2},
      {"RIGHT(a, 1)", 47, 1, 0, 2},        {"REPEAT(a FOR 2)", 48, 1, 0, 2},   {"CONCAT(a, b)", 49, 1, 0, 2},
      {"CAST(a AS DATE)", 50, 2, 0, 1},    {"EXTRACT(YEAR FROM d)", 51, 6, 4, 1}, {"EXTRACT(MONTH, d)", 52, 6, 4, 1},
      {"EXTRACT(WEEK FROM d)", 53, 6, 4, 1}, {"EXTRACT(DAY FROM d)", 54, 6, 4, 1},
      {"EXTRACT(DAYOFWEEK FROM d)", 55, 6, 4, 1}, {"EXTRACT(DAYOFYEAR FROM d)", 56, 6, 4, 1},
      {"EXTRACT(HOUR FROM d)", 57, 6, 4, 1}, {"EXTRACT(MINUTE FROM d)", 58, 6, 4, 1},
      {"EXTRACT(SECOND FROM d)", 59, 6, 4, 1}, {"EXTRACT(msecond FROM d)", 60, 6, 4, 1},
      {"YEARSFROMMSECS(m)", 61, 6, 4, 1},  {"DAYSFROMMSECS(m)", 62, 6, 4, 1},  {"HOURSFROMMSECS(m)", 63, 6, 4, 1},
      {"MINSFROMMSECS(m)", 64, 6, 4, 1},   {"SECSFROMMSECS(m)", 65, 6, 4, 1},  {"MSECSFROMMSECS(m)", 66, 6, 4, 1},
      {"IF(a, 1, 2)", 67, 0, 0, 3},        {"COALESCE(a)", 68, 0, 0, 1},       {"IFNULL(a, 1, 2)", 69, 0, 0, 3},
      {"ABS(x)", 70, 0, 0, 1},             {"ROUND(x)", 71, 0, 0, 1},          {"MOD(a, b)", 72, 0, 0, 2},
      {"ACOS(x)", 73, 7, 8, 1},            {"ASIN(x)", 74, 7, 8, 1},           {"ATAN(x)", 75, 7, 8, 1},
      {"ATAN2(y, x)", 76, 7, 8, 2},        {"CEILING(x)", 77, 18, 8, 1},       {"CEIL(x)", 77, 18, 8, 1},
      {"COS(x)", 78, 7, 8, 1},             {"COT(x)", 79, 7, 8, 1},            {"DEGREES(x)", 80, 7, 8, 1},
      {"EXP(x)", 81, 7, 8, 1},             {"FLOOR(x)", 82, 18, 8, 1},         {"LOG(x)", 83, 7, 8, 1},
      {"LOG10(x)", 84, 7, 8, 1},           {"PI", 85, 7, 8, 0},                {"POWER(x, 2)", 86, 7, 8, 2},
      {"RADIANS(x)", 87, 7, 8, 1},         {"RAND(10)", 88, 7, 8, 1},          {"SIGN(x)", 89, 6, 4, 1},
      {"SIN(x)", 90, 7, 8, 1},             {"SQRT(x)", 91, 7, 8, 1},           {"TAN(x)", 92, 7, 8, 1},
      {"TRUNCATE(x TO 2)", 93, 0, 0, 2},   {"TRUNC(x)", 93, 0, 0, 1},          {"TEXTSEARCH('w', m)", 94, 4, 0, 2},
      {"TEXTOCCURS('w' IN m)", 95, 12, 0, 2}, {"LASTAUTOINC(t)", 96, 6, 4, 1},  {"IDENT_CURRENT(t)", 97, 6, 4, 1},
      {"CURRENT_DATE", 99, 2, 4, 0},       {"CURRENT_TIME()", 100, 10, 4, 0},  {"CURRENT_TIMESTAMP", 101, 11, 8, 0},
      {"CURRENT_GUID()", 102, 1, 39, 0},   {"NULLIF(a, b)", 105, 0, 0, 2},     {"CASE WHEN a THEN 1 END", 106, 0, 0, 2},
  };
  for (const NameCase& c : cases) {
    FakeStatement statement;
    TExpTreePtr tree;
    try {
      tree = Parse(statement, kAllSql, c.text);
    } catch (const ETavrixEngineError& e) {
      ADD_FAILURE() << c.text << ": " << e.Context().ErrorMessage;
      continue;
    }
    EXPECT_EQ(tree->Kind, EXP_FUNCTION) << c.text;
    EXPECT_EQ(tree->Code, c.code) << c.text;
    EXPECT_EQ(tree->Type, c.type) << c.text;
    EXPECT_EQ(tree->Size, c.size) << c.text;
    EXPECT_EQ(tree->Args.size(), c.args) << c.text;
    EXPECT_TRUE(statement.Parser.AtEndOfText()) << c.text;
  }
}

// Lines and columns count from 1 and point at the token that broke the rule, not at the start of
// the expression.
struct ErrorCase {
  uint32_t options;
  const char* text;
  uint16_t code;
  const char* message;
  int32_t line;
  int32_t column;
};

// Where the text ends too soon the message says Missing and the column is one past the last
// character: "UPPER" has five letters and fails at column 6. Where another token stands in the way
// it says Expected and quotes that token. An unclosed quote or bracket is reported in the second
// form, because the open name or string is itself the token. A construct that the options or its
// place rule out gives the Invalid form.
const ErrorCase kErrorCases[] = {
    {kFilter | 4, "Qty > 5 /* never closed", TAVRIX_INVALIDFILTER, "Missing / in filter expression", 1, 24},
    // BETWEEN in a clause without option 4: two blanks before "in".
    {59, "Price BETWEEN 1 AND 5", TAVRIX_SQLPARSE, "Invalid expression BETWEEN found  in SQL statement", 1, 7},
    {59, "Price NOT LIKE 'a'", TAVRIX_SQLPARSE, "Invalid expression NOT LIKE found  in SQL statement", 1, 7},
    {59, "Price IS NOT NULL", TAVRIX_SQLPARSE, "Invalid expression IS NOT NULL found  in SQL statement", 1, 7},
    // At the saved span, whose line and column stay those of its first token.
    {59, "Price IS\n  NOT NULL", TAVRIX_SQLPARSE, "Invalid expression IS\n  NOT NULL found  in SQL statement", 1, 7},
    {59, "a +\n  x NOT\r\n LIKE 'b'", TAVRIX_SQLPARSE, "Invalid expression NOT\r\n LIKE found  in SQL statement", 2,
     5},
    {kFilter | 4, "Price BETWEEN 1 OR 5", TAVRIX_INVALIDFILTER,
     "Expected AND but instead found OR in filter expression", 1, 17},
    {kFilter | 4, "x = 12.5.1", TAVRIX_INVALIDFILTER,
     "Expected numeric expression but instead found 12.5.1 in filter expression", 1, 5},
    {kFilter | 4, "x = 1e", TAVRIX_INVALIDFILTER, "Expected numeric expression but instead found 1e in filter expression",
     1, 5},
    {kFilter | 4, "x = #256", TAVRIX_INVALIDFILTER,
     "Expected character constant but instead found #256 in filter expression", 1, 5},
    {kFilter | 4, "x = #99999999999", TAVRIX_INVALIDFILTER,
     "Expected character constant but instead found #99999999999 in filter expression", 1, 5},
    {kFilter | 4, "x = #", TAVRIX_INVALIDFILTER, "Expected character constant but instead found # in filter expression", 1,
     5},
    // A unary sign applies to a primary only.
    {kFilter | 4, "- -1", TAVRIX_INVALIDFILTER, "Expected expression but instead found - in filter expression", 1, 3},
    {kFilter | 4, "UPPER Name = 'X'", TAVRIX_INVALIDFILTER, "Expected ( but instead found Name in filter expression", 1, 7},
    {kFilter | 4, "UPPER", TAVRIX_INVALIDFILTER, "Missing ( in filter expression", 1, 6},
    // An error on the third line counts that line and its columns from 1.
    {kFilter | 4, "Qty > 5 AND\r\n  Name = 'x' AND\n    Price = = 3", TAVRIX_INVALIDFILTER,
     "Expected expression but instead found = in filter expression", 3, 13},
    {kFilter | 4, "Name = 'abc", TAVRIX_INVALIDFILTER, "Expected ' but instead found 'abc in filter expression", 1, 8},
    {kFilter | 4, "Name = 'abc\n'", TAVRIX_INVALIDFILTER, "Expected ' but instead found 'abc in filter expression", 1, 8},
    {kAllSql, "[Name = 1", TAVRIX_SQLPARSE, "Expected ] but instead found [Name = 1 in SQL statement", 1, 1},
    {kAllSql, "\"Name = 1", TAVRIX_SQLPARSE, "Expected \" but instead found \"Name = 1 in SQL statement", 1, 1},
    {kAllSql, "(a + b", TAVRIX_SQLPARSE, "Missing ) in SQL statement", 1, 7},
    {kAllSql, "a | b", TAVRIX_SQLPARSE, "Expected | but instead found b in SQL statement", 1, 5},
    {kAllSql, "", TAVRIX_SQLPARSE, "Missing expression in SQL statement", 1, 1},
    {kAllSql, "x NOT foo", TAVRIX_SQLPARSE, "Expected expression but instead found foo in SQL statement", 1, 7},
    {kAllSql, "x IS foo", TAVRIX_SQLPARSE, "Expected NULL or NOT but instead found foo in SQL statement", 1, 6},
    {kAllSql, "x IS NOT foo", TAVRIX_SQLPARSE, "Expected NULL but instead found foo in SQL statement", 1, 10},
    {kAllSql, "* + 1", TAVRIX_SQLPARSE, "Invalid expression * found  in SQL statement", 1, 1},
    {kAllSql, "a + *", TAVRIX_SQLPARSE, "Invalid expression * found  in SQL statement", 1, 5},
    {kAllSql, "SUM(*)", TAVRIX_SQLPARSE, "Invalid expression * found  in SQL statement", 1, 5},
    {4, "SUM(Qty)", TAVRIX_SQLPARSE, "Invalid expression SUM found  in SQL statement", 1, 1},
    {4, "a = ?", TAVRIX_SQLPARSE, "Invalid expression ? found  in SQL statement", 1, 5},
    {4, "T.Col = 1", TAVRIX_SQLPARSE, "Invalid expression . found  in SQL statement", 1, 2},
    {kAllSql, "T.'x'", TAVRIX_SQLPARSE, "Expected identifier but instead found 'x' in SQL statement", 1, 3},
    {15, "x IN (SELECT a FROM t)", TAVRIX_SQLPARSE, "Invalid expression SELECT found  in SQL statement", 1, 7},
    {kAllSql, "TRIM(x FROM Code)", TAVRIX_SQLPARSE,
     "Expected LEADING, TRAILING, or BOTH but instead found x in SQL statement", 1, 6},
    {kAllSql, "EXTRACT(CENTURY FROM d)", TAVRIX_SQLPARSE,
     "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but instead found "
     "CENTURY in SQL statement",
     1, 9},
    {kAllSql, "LEFT(Name WITH 2)", TAVRIX_SQLPARSE, "Expected FOR or , but instead found WITH in SQL statement", 1, 11},
    {kAllSql, "SUBSTRING(Name 2)", TAVRIX_SQLPARSE, "Expected FROM or , but instead found 2 in SQL statement", 1, 16},
    {kAllSql, "REPLACE('a' WITH 'b' FROM Name)", TAVRIX_SQLPARSE,
     "Expected IN or , but instead found FROM in SQL statement", 1, 22},
    {kAllSql, "CAST(Qty TO INTEGER)", TAVRIX_SQLPARSE, "Expected AS or , but instead found TO in SQL statement", 1, 10},
    {kAllSql, "CAST(Qty AS BANANA)", TAVRIX_SQLPARSE, "Expected SQL data type but instead found BANANA in SQL statement", 1,
     13},
    {kAllSql, "CAST(Qty AS CHAR)", TAVRIX_SQLPARSE, "Expected ( but instead found ) in SQL statement", 1, 17},
    {kAllSql, "POWER(2 3)", TAVRIX_SQLPARSE, "Expected TO or , but instead found 3 in SQL statement", 1, 9},
    {kAllSql, "IF(a THEN 1 2)", TAVRIX_SQLPARSE, "Expected ELSE or , but instead found 2 in SQL statement", 1, 13},
    {kAllSql, "IFNULL(a 1 ELSE 2)", TAVRIX_SQLPARSE, "Expected THEN or , but instead found 1 in SQL statement", 1, 10},
    {kAllSql, "CASE x THEN 1 END", TAVRIX_SQLPARSE, "Expected WHEN but instead found THEN in SQL statement", 1, 8},
    {kAllSql, "CASE WHEN x 1 END", TAVRIX_SQLPARSE, "Expected THEN but instead found 1 in SQL statement", 1, 13},
    {kAllSql, "CASE WHEN x THEN 1", TAVRIX_SQLPARSE, "Missing END in SQL statement", 1, 19},
    {kAllSql, "MyFunc('a')", TAVRIX_SQLPARSE, "Expected , but instead found ) in SQL statement", 1, 11},
    {kAllSql, "MOD(a 5)", TAVRIX_SQLPARSE, "Expected , but instead found 5 in SQL statement", 1, 7},
};

TEST(ExprParserTest, ErrorsCarryCodeMessageLineAndColumn) {
  // The row MyFunc('a') needs the declared function, which takes two parameters; the error is the
  // ',' missing before the second.
  FakeEngineLink link;
  for (const ErrorCase& c : kErrorCases) {
    FakeStatement statement;
    try {
      Parse(statement, c.options, c.text);
      ADD_FAILURE() << c.text << " parsed";
    } catch (const ETavrixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.text;
      // The texts are compared in full, blanks and line breaks included, so a change of wording in
      // the parser has to be made in the table too.
      EXPECT_EQ(e.Context().ErrorMessage, c.message) << c.text;
      EXPECT_EQ(e.Context().ErrorLine, c.line) << c.text;
      EXPECT_EQ(e.Context().ErrorColumn, c.column) << c.text;
      // The database name comes from the FakeStatement constructor for every row; the table name
      // is set by Parse for filters alone.
      EXPECT_EQ(e.Context().ErrorDatabaseName, "DATA") << c.text;
      EXPECT_EQ(e.Context().ErrorTableName, (c.options & kFilter) ? "STOK" : "") << c.text;
    }
  }
}

// ParseFilterText takes a whole filter and needs no statement around it. It treats anything left
// after the expression as an error, where ParseExpression by itself would stop before "garbage"
// and return the tree of the comparison.
TEST(ExprParserTest, AFilterMustEndAfterItsExpression) {
  EXPECT_EQ(DumpTree(ParseFilterText("Qty > 5", "DATA", "STOK").get()),
            R"(2/5/4/0 ">" 1:5 [5/0/0/0 "Qty" 1:1 Qty ; 6/0/6/4 "5" 1:7 =5])");
  try {
    ParseFilterText("Qty > 5 garbage", "DATA", "STOK");
    FAIL() << "trailing text accepted";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TAVRIX_INVALIDFILTER);
    EXPECT_EQ(e.Context().ErrorMessage, "Expected end of text but instead found garbage in filter expression");
    EXPECT_EQ(e.Context().ErrorLine, 1);
    // "Qty > 5 " takes columns 1 to 8, so the leftover word starts at 9.
    EXPECT_EQ(e.Context().ErrorColumn, 9);
    EXPECT_EQ(e.Context().ErrorTableName, "STOK");
  }
  // Filters parse with option 4 only.
  EXPECT_THROW(ParseFilterText("STOK.Qty > 5", "DATA", "STOK"), ETavrixEngineError);
  EXPECT_THROW(ParseFilterText("Qty = ?", "DATA", "STOK"), ETavrixEngineError);
  EXPECT_NE(ParseFilterText("Qty IN (1, 2) AND Name LIKE 'A%'", "DATA", "STOK"), nullptr);
  // Blanks and comments give no tokens, so they do not count as trailing text.
  EXPECT_NE(ParseFilterText("  Qty > 5  -- comment\n", "DATA", "STOK"), nullptr);
}

// The text holds a sub-query inside a sub-query and a parameter after both, so one tree shows the
// nesting of the contexts and the return to the root. FakeStatement creates and parses each
// sub-query when the parser calls it back, and the parser switches CurrentQuery for the time of
// that call.
TEST(ExprParserTest, SubQueriesAndParametersReachTheStatement) {
  FakeStatement statement;
  TExpTreePtr tree = Parse(statement, kAllSql, "x IN (SELECT a FROM t WHERE b IN (SELECT c FROM u)) AND y = ?");
  ASSERT_EQ(statement.Root.SubQueries.size(), 1u);
  // The sub-query pointers are owned by statement.Queries and stay valid as long as the statement
  // does.
  testing::FakeQuery* outer = statement.Root.SubQueries[0];
  ASSERT_EQ(outer->SubQueries.size(), 1u);
  testing::FakeQuery* inner = outer->SubQueries[0];
  EXPECT_EQ(outer->Parent, &statement.Root);
  EXPECT_EQ(inner->Parent, outer);
  // The outer text still starts at its own SELECT although the inner sub-query marked a start of
  // its own in between.
  EXPECT_EQ(outer->StatementText, "SELECT a FROM t WHERE b IN (SELECT c FROM u)");
  EXPECT_EQ(inner->StatementText, "SELECT c FROM u");

  // The root is AND, its left side the IN node. Args[0] of that node is x and Args[1] stands for
  // the whole sub-query: a column node whose Text is the SELECT.
  const TExpToken* holder = tree->Left->Args[1];
  EXPECT_EQ(holder->Kind, EXP_COLUMN);
  EXPECT_EQ(holder->Query, outer);
  EXPECT_EQ(holder->Text, outer->StatementText);
  // The query context is restored after the sub-query.
  EXPECT_EQ(tree->Query, &statement.Root);
  // y was parsed after the sub-query ended, so its node shows which query was current by then.
  EXPECT_EQ(tree->Right->Left->Query, &statement.Root);
  ASSERT_EQ(statement.Params.size(), 1u);
  // The list holds the tree's own node, not a copy, so a pointer in Params is good only while the
  // tree lives.
  EXPECT_EQ(statement.Params[0], tree->Right->Right);

  // A failing sub-query restores the context too.
  FakeStatement failing;
  // The error arises inside the sub-query's WHERE, while the current query is the sub-query and
  // not Root.
  EXPECT_THROW(Parse(failing, kAllSql, "x IN (SELECT a FROM t WHERE b = = 1)"), ETavrixEngineError);
  EXPECT_EQ(failing.Parser.CurrentQuery, &failing.Root);

  // An owner without sub-queries (a filter) refuses them even with the option.
  TExpressionParser filter;
  // This parser is built without an owner, so there is nobody to create or parse a sub-query.
  filter.ErrorCode = TAVRIX_INVALIDFILTER;
  filter.SetText("x IN (SELECT a FROM t)");
  // ParseExpression works on the current token, so the first one must be read beforehand; Start
  // does this in the other tests.
  filter.NextToken();
  EXPECT_THROW(filter.ParseExpression(PARSE_EXTENDED | PARSE_SUBQUERIES), ETavrixEngineError);
}

// The name means two things depending on the link. Inside the block it is found, in lower case
// too, and becomes a function call; the link's destructor unregisters it at the closing brace, and
// the same name outside is an ordinary column.
TEST(ExprParserTest, ApplicationFunctionsNeedTheEngineLink) {
  {
    FakeEngineLink link;
    FakeStatement statement;
    EXPECT_EQ(Parse(statement, kAllSql, "myfunc('a', 1)")->Code, FN_CUSTOM);
  }
  FakeStatement statement;
  TExpTreePtr tree = Parse(statement, kAllSql, "MyFunc");
  EXPECT_EQ(tree->Kind, EXP_COLUMN);  // without the engine it is a column name
}

// Walks one text token by token, so each call depends on the position the calls before it left.
// TokenValue is the meaning of a token and TokenText its spelling: 'It''s' has the value It's and
// keeps its quotes in the text.
TEST(ExprParserTest, TokensPositionsAndTexts) {
  FakeStatement statement;
  TExpressionParser& p = statement.Parser;
  // The first line counts from the starting column, later lines from 1.
  p.SetText("SELECT [My Name], 'It''s', \"A\"\"B\" FROM t\r\nWHERE x", 4, 10);
  EXPECT_EQ(p.NextToken(), TOK_IDENTIFIER);
  EXPECT_TRUE(p.IsKeyword("select"));
  EXPECT_EQ(p.TokenColumn(), 10);
  // The statement mark is taken at the current token, so it must be set while SELECT is still
  // current; the clause mark follows one token later for the same reason.
  p.MarkStatementStart();
  p.NextToken();
  p.MarkClauseStart();
  EXPECT_EQ(p.TokenType(), TOK_BRACKET_NAME);
  EXPECT_EQ(p.TokenValue(), "My Name");
  EXPECT_TRUE(p.IsNameToken());
  // Both calls move on after a match: the first passes the bracketed name, the second the comma,
  // which leaves the string as current token.
  EXPECT_TRUE(p.SkipTokenType(TOK_BRACKET_NAME));
  p.NeedTokenType(',');
  EXPECT_TRUE(p.IsStringToken());
  EXPECT_EQ(p.TokenValue(), "It's");
  EXPECT_EQ(p.TokenText(), "'It''s'");
  p.NextToken();
  p.NextToken();
  EXPECT_EQ(p.TokenType(), TOK_QUOTED_NAME);
  EXPECT_EQ(p.TokenValue(), "A\"B");
  p.NextToken();
  p.NextToken();
  p.NextToken();
  EXPECT_TRUE(p.IsKeyword("WHERE"));
  EXPECT_EQ(p.Line(), 5u);
  EXPECT_EQ(p.TokenColumn(), 1);
  // Both texts end before the current token, and the line break in front of WHERE is dropped.
  EXPECT_EQ(p.StatementText(), "SELECT [My Name], 'It''s', \"A\"\"B\" FROM t");
  EXPECT_EQ(p.ClauseText(), "[My Name], 'It''s', \"A\"\"B\" FROM t");
  p.NextToken();
  EXPECT_EQ(p.TokenType(), TOK_IDENTIFIER);
  EXPECT_EQ(p.NextToken(), TOK_END);
  EXPECT_EQ(p.NextToken(), TOK_END);  // the end stays the end
  // 49 characters, with "\r" and "\n" counted one each: GetText gives the text back as it was set.
  EXPECT_EQ(p.GetText().size(), 49u);

  // The clause text loses its line breaks.
  p.SetText("a,\r\nb FROM", 1, 1);
  p.NextToken();
  p.MarkClauseStart();
  while (!p.IsKeyword("FROM")) p.NextToken();
  // The break is removed and not replaced by a blank, so "a," and "b" close up; the blank before
  // FROM goes as well.
  EXPECT_EQ(p.ClauseText(), "a,b");

  // Single characters and number forms.
  p.SetText("#12 12 1.5 .5 1e+3 ? <", 1, 1);
  // A single-character token has the character itself as its type, and the number tokens differ by
  // spelling alone: 12 is an integer, while a point or an exponent makes a float.
  const uint8_t types[] = {TOK_CHAR, TOK_INTEGER, TOK_FLOAT, TOK_FLOAT, TOK_FLOAT, '?', '<', TOK_END};
  for (uint8_t type : types) EXPECT_EQ(p.NextToken(), type);
  p.ClearText();
  EXPECT_EQ(p.GetText(), "");
}

// The SQL statement parser calls each level directly and goes on from the token the level
// did not use.
TEST(ExprParserTest, EachLevelStopsAtTheFirstTokenItDoesNotUse) {
  struct LevelCase {
    int level;  // 0 ParsePrimary, 1 ParseSum, 2 ParseExpression
    const char* text;
    const char* dump;
    const char* next;
  };
  // Each higher level takes in more of the text: ParsePrimary stops at '+', ParseSum takes + and *
  // but leaves '=' and AND, and ParseExpression leaves ORDER and AS. In "a = b = c" the second '='
  // is left over because comparisons do not chain.
  const LevelCase cases[] = {
      {0, "a + b = c", R"(5/0/0/0 "a" 1:1 a)", "+"},
      {0, "'x' 'y'", R"(6/0/1/2 "'x'" 1:1 ='x')", "'y'"},
      {1, "a + b * 2 = c", R"(2/17/0/0 "+" 1:3 [5/0/0/0 "a" 1:1 a ; 2/19/0/0 "*" 1:7 [5/0/0/0 "b" 1:5 b ; 6/0/6/4 "2" 1:9 =2]])",
       "="},
      {1, "a AND b", R"(5/0/0/0 "a" 1:1 a)", "AND"},
      {2, "a = 1 ORDER BY a", R"(2/3/4/0 "=" 1:3 [5/0/0/0 "a" 1:1 a ; 6/0/6/4 "1" 1:5 =1])", "ORDER"},
      {2, "Qty AS Miktar, Name", R"(5/0/0/0 "Qty" 1:1 Qty)", "AS"},
      {2, "a = b = c", R"(2/3/4/0 "=" 1:3 [5/0/0/0 "a" 1:1 a ; 5/0/0/0 "b" 1:5 b])", "="},
  };
  for (const LevelCase& c : cases) {
    FakeStatement statement;
    statement.Start(c.text);
    TExpressionParser& p = statement.Parser;
    TExpTreePtr tree = c.level == 0 ? p.ParsePrimary(kAllSql) : c.level == 1 ? p.ParseSum(kAllSql) : p.ParseExpression(kAllSql);
    EXPECT_EQ(DumpTree(tree.get()), c.dump) << c.text;
    // The unused token is already read, so a caller looks at it directly and must not call
    // NextToken first.
    EXPECT_EQ(p.TokenText(), c.next) << c.text;
  }
}

TEST(ExprParserTest, ParseDataTypeReadsTypesAndSizes) {
  // args counts the slots of node.Args, in which slot 0 is the place of the value that CAST
  // converts. VARCHAR(40) therefore gives 2 and NUMERIC(12, 4) gives 3, while a type without sizes
  // adds none.
  struct TypeCase {
    const char* text;
    uint8_t type;
    uint8_t subtype;
    size_t args;
  };
  const TypeCase cases[] = {
      {"SMALLINT", FLD_SMALLINT, 0, 0},          {"word", FLD_WORD, 0, 0},
      {"INT", FLD_INTEGER, 0, 0},                {"INTEGER IDENTITY", FLD_INTEGER, SUB_AUTOINC, 0},
      {"LARGEINT", FLD_LARGEINT, 0, 0},          {"AUTOINC", FLD_INTEGER, SUB_AUTOINC, 0},
      {"NUMERIC(12, 4)", FLD_DECIMAL, 0, 3},     {"DECIMAL", FLD_DECIMAL, 0, 0},
      {"FLOAT(8)", FLD_FLOAT, 0, 2},             {"MONEY", FLD_FLOAT, SUB_MONEY, 0},
      {"CHARACTER(4)", FLD_STRING, SUB_FIXED, 2}, {"VARCHAR(40)", FLD_STRING, 0, 2},
      {"WIDECHAR(8)", FLD_STRING, SUB_WIDE, 2},  {"GUID", FLD_STRING, SUB_GUID, 0},
      {"BINARY(16)", FLD_BYTES, 0, 2},           {"VARBINARY(16)", FLD_VARBYTES, 0, 2},
      {"DATE", FLD_DATE, 0, 0},                  {"TIME", FLD_TIME, 0, 0},
      {"TIMESTAMP", FLD_TIMESTAMP, 0, 0},        {"BIT", FLD_BOOLEAN, 0, 0},
      {"LONGVARBINARY", FLD_BLOB, 0, 0},         {"LONGVARCHAR", FLD_BLOB, SUB_MEMO, 0},
      {"GRAPHIC", FLD_BLOB, SUB_GRAPHIC, 0},
  };
  for (const TypeCase& c : cases) {
    FakeStatement statement;
    statement.Start(c.text);
    TExpToken node;
    EXPECT_TRUE(statement.Parser.ParseDataType(node, kAllSql, false)) << c.text;
    EXPECT_EQ(node.Type, c.type) << c.text;
    EXPECT_EQ(node.SubType, c.subtype) << c.text;
    EXPECT_EQ(node.Args.size(), c.args) << c.text;
    EXPECT_TRUE(statement.Parser.AtEndOfText()) << c.text;
    // node is a plain local and not held by a TExpTreePtr, so the arguments the parser attached
    // are freed here.
    for (TExpToken*& arg : node.Args) FreeExpressionTree(arg);
  }
  FakeStatement statement;
  statement.Start("PRIMARY KEY");
  TExpToken node;
  // With true as the last argument a word that is no data type is answered with false, so a caller
  // can try another reading of it; CAST(Qty AS BANANA) in the error table raises an error instead.
  EXPECT_FALSE(statement.Parser.ParseDataType(node, kAllSql, true));
  EXPECT_TRUE(statement.Parser.IsKeyword("PRIMARY"));  // nothing consumed
}

// Works in place over both sides and the arguments, and ends at a null child. The stream drops the
// table names, so a tree must lose them before it is compared with the one read back.
void ClearTableNames(TExpToken* node) {
  if (node == nullptr) return;
  node->TableName.clear();
  ClearTableNames(node->Left);
  ClearTableNames(node->Right);
  for (TExpToken* arg : node->Args) ClearTableNames(arg);
}

// Streams of parsed trees read back equal; the corpus covers every node kind the
// parser makes. Table qualifiers do not travel.
TEST(ExprParserTest, ParsedTreesSurviveTheStream) {
  FakeEngineLink link;
  for (const ParseCase& c : kParseCases) {
    FakeStatement statement;
    TExpTreePtr tree = Parse(statement, c.options, c.text);
    ClearTableNames(tree.get());
    // Writer and reader must be given the same flag; each tree goes through both settings.
    for (bool old_peer : {false, true}) {
      std::vector<uint8_t> bytes;
      const int32_t count = WriteExpressionTree(tree.get(), bytes, old_peer);
      ASSERT_EQ(static_cast<size_t>(count), bytes.size());
      TExpTreePtr back = ReadExpressionTree(bytes, old_peer);
      EXPECT_TRUE(SameExpressionTree(tree.get(), back.get())) << c.text;
      std::vector<uint8_t> again;
      // Writing the copy again checks the bytes as well, which would catch a difference
      // SameExpressionTree does not look at.
      WriteExpressionTree(back.get(), again, old_peer);
      EXPECT_EQ(again, bytes) << c.text;
    }
  }
  // The parser's tree of the stream fixture gives the fixture's bytes.
  std::ifstream in(std::string(TAVRIX_SOURCE_DIR) + "/engine/expr/tests/fixtures/expr_stream_not_and_in.bin",
                   std::ios::binary);
  // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty vector, and
  // the last comparison then fails.
  const std::vector<uint8_t> fixture{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<uint8_t> bytes;
  // The bytes are compared with a stored stream, so a change of the format shows up here even when
  // writer and reader change together and the round trips above still pass.
  WriteExpressionTree(ParseFilterText("NOT (a > 1) AND b IN (1, 2)", "", "").get(), bytes);
  EXPECT_EQ(bytes, fixture);
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// Random token soup either parses, with a tree that streams back equal, or fails with the
// parser's engine error; the sanitizer build checks that nothing leaks or crashes.
TEST(ExprParserTest, RandomTextsParseOrFailCleanly) {
  FakeEngineLink link;
  // The words mix complete operands, operators, and pieces that mean something only in the right
  // place. "--c\n" carries its own line end, so the comment does not swallow the words after it.
  const char* const words[] = {"a",     "Qty",   "T.b",    "1",      "2147483648", "1.5",   "'x'",     "''",  "#65",
                               "(",     ")",     ",",      "+",      "-",          "*",     "/",       "||",  "=",
                               "<",     ">",     "AND",    "OR",     "NOT",        "IS",    "NULL",    "IN",  "LIKE",
                               "BETWEEN", "ESCAPE", "CASE", "WHEN",  "THEN",       "ELSE",  "END",     "SELECT", "?",
                               "UPPER", "SUBSTRING", "FROM", "FOR", "TRIM",        "LEADING", "CAST", "AS",  "VARCHAR",
                               "COUNT", "SUM",   "MyFunc", "IF",     "EXTRACT",    "YEAR",  "/*c*/",   "--c\n", "MOD"};
  // A fixed seed and the plain remainder give the same texts on every platform, so a failing round
  // can be repeated.
  std::mt19937 random(11);
  int parsed = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % 12);
    // The blank after each word keeps neighbours such as "a" and "1" from joining into one token.
    for (int i = 0; i < count; ++i) text += std::string(words[random() % std::size(words)]) + " ";
    FakeStatement statement;
    try {
      statement.Start(text);
      // There is no check that the whole text was used: "a Qty" gives the tree of a and counts as
      // parsed.
      TExpTreePtr tree = statement.Parser.ParseExpression(kAllSql);
      ++parsed;
      ClearTableNames(tree.get());
      std::vector<uint8_t> bytes;
      WriteExpressionTree(tree.get(), bytes);
      EXPECT_TRUE(SameExpressionTree(tree.get(), ReadExpressionTree(bytes).get())) << text;
    } catch (const ETavrixEngineError& e) {
      // An error with another code fails here, and an exception of another type leaves the loop
      // and fails the test.
      EXPECT_EQ(e.ErrorCode(), TAVRIX_SQLPARSE) << text;
      EXPECT_GE(e.Context().ErrorLine, 1) << text;
      EXPECT_GE(e.Context().ErrorColumn, 1) << text;
    }
  }
  // Guards against a run in which nearly every text is refused and the stream check is hardly
  // reached.
  EXPECT_GT(parsed, 100);
}

}  // namespace
}  // namespace tavrix
