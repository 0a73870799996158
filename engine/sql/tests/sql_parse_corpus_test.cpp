// The parse corpus: statement texts of every form the grammar has, with the kind and key
// fields of their trees, or the exact error with its line and column.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/lib/error_codes.h"
#include "engine/sql/tests/sql_parse_helpers.h"

namespace tavrix {
namespace {

// Runs tables of SQL statements through the parser and compares what comes out with what each row
// expects. Rows that must parse go through CheckParses, which prepares the text, turns the root
// query into a set of summary words with DescribeQuery and looks up the words the row lists. Rows
// that must fail are prepared by the error test, which compares code, message and place, then
// looks for leftovers in the statement. The last test reads tree fields directly, for a
// sub-query's ordering. Adding a grammar form usually means adding a row, with no new test code.
struct ParseCase {
  std::string Text;
  // The check runs one way: a word the tree yields but the row leaves out does not fail. Words are
  // compared whole, so "order=b" also proves that no ":desc" follows it.
  std::vector<std::string> Words;  // each must be among the summary words
};

// A statement that must be refused, with the whole message and the place it is reported at. Fields
// are filled by position in the table, so a new field belongs at the end or every row has to
// change.
struct ErrorCase {
  std::string Text;
  // Compared for equality, including the closing "in ... SQL statement" part and the two blanks in
  // "found  in" of the "Invalid expression" messages. Tidying those blanks makes the rows fail.
  std::string Message;  // the parsing error's own text
  // Counted from 1. A row with 0 here skips the check of both line and column.
  int32_t Line;
  // Counted from 1. When something is missing at the end, it is the column after the last
  // character: "DROP TABLE" has 10 characters and reports 11.
  int32_t Column;
};

// Joins GoogleTest's fixture with the parse helper, so a TEST_F body can call Prepare and read
// statement as its own members, and can pass *this where a SqlParseFixture is wanted. GoogleTest
// makes a new object for every test, so nothing prepared in one test is left for the next.
class SqlParseCorpus : public ::testing::Test, public SqlParseFixture {};

// Tables read name/correlation name, with the table name repeated when no other is given. Joins
// read as a number, the joined table and the condition: 1 for plain and INNER, 2 for LEFT, 3 for
// RIGHT. Set operations prefix the words of their right-hand query: op1 UNION, op2 UNION ALL, op3
// INTERSECT, op4 INTERSECT ALL, op5 EXCEPT, op6 EXCEPT ALL; a final ORDER BY and TOP stay on the
// outer query without a prefix. FULL is no join word here: in "t FULL JOIN u" it becomes the
// correlation name of t and the join is a plain one. JOINOPTIMIZECOSTS directly after a table is
// taken the same way.
const std::vector<ParseCase> kSelectCases = {
    {"SELECT a, b AS x, c y FROM t", {"kind=1", "item=a", "item=b:as=x", "item=c:as=y", "table=t/t"}},
    {"select * from Customers", {"kind=1", "select-all", "item=*", "table=Customers/Customers"}},
    {"SeLeCt DiStInCt a FrOm t", {"distinct", "item=a"}},
    {"SELECT ALL DISTINCT a FROM t", {"distinct"}},
    {"SELECT ALL a FROM t", {"item=a"}},
    {"SELECT [my col], \"from\" FROM [Order Lines] AS ol", {"item=[my col]", "item=\"from\"", "table=Order Lines/ol"}},
    {"SELECT [select] FROM \"table\" \"where\"", {"item=[select]", "table=table/where"}},
    {"SELECT COUNT(*), SUM(a) + 1, a * 2, MAX(b) m FROM t GROUP BY 1, t.b HAVING COUNT(*) > 1",
     {"item=COUNT(*):agg23", "item=SUM(a) + 1:computed-agg", "item=a * 2:computed", "item=MAX(b):as=m:agg25",
      "group=#1", "group=t.b", "having"}},
    {"SELECT a.x FROM t a LEFT OUTER JOIN u b ON a.k = b.k INNER JOIN v ON v.k = a.k "
     "RIGHT JOIN w AS c EXCLUSIVE ON c.k = a.k LEFT JOIN z ON z.k = a.k RIGHT OUTER JOIN y ON y.k = a.k",
     {"table=t/a", "join2=b:a.k = b.k", "join1=v:v.k = a.k", "table=w/c:exclusive", "join3=c:c.k = a.k",
      "join2=z:z.k = a.k", "join3=y:y.k = a.k", "joins"}},
    {"SELECT * FROM t JOIN u ON t.k = u.k", {"join1=u:t.k = u.k"}},
    {"SELECT * FROM t EXCLUSIVE", {"table=t/t:exclusive"}},
    {"SELECT * FROM t a EXCLUSIVE", {"table=t/a:exclusive"}},
    {"SELECT * FROM t, u WHERE t.k = u.k ORDER BY t.k DESC, 2 ASC NOCASE TOP 10 LOCALE CODE 0 "
     "ENCRYPTED WITH 'pw' NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
     {"joins", "where", "order=t.k:desc", "order=#2", "order-nocase", "top=10", "locale=0", "password=pw",
      "nojoinoptimize", "joinoptimizecosts"}},
    {"SELECT a FROM t ORDER BY a DESCENDING, b ASCENDING", {"order=a:desc", "order=b"}},
    {"SELECT a FROM t LOCALE Turkish", {"locale=1055"}},
    {"SELECT a FROM t LOCALE \"ANSI Standard\"", {"locale=0"}},
    {"SELECT a INTO Memory\\res FROM t", {"name=Memory\\res", "not-live"}},
    {"SELECT @@IDENTITY", {"kind=1", "identity"}},
    {"SELECT @@identity;", {"identity"}},
    {"(SELECT a FROM t)", {"kind=1", "parenthesis", "table=t/t"}},
    {"SELECT a FROM t UNION SELECT a FROM u UNION ALL SELECT a FROM v INTERSECT DISTINCT SELECT a FROM w "
     "EXCEPT ALL SELECT a FROM x INTERSECT ALL SELECT a FROM y EXCEPT SELECT a FROM z ORDER BY 1 TOP 3",
     {"op1:kind=1", "op1:table=u/u", "op2:table=v/v", "op3:table=w/w", "op6:table=x/x", "op4:table=y/y",
      "op5:table=z/z", "order=#1", "top=3"}},
    {"(SELECT a FROM t) UNION (SELECT b FROM u)", {"parenthesis", "op1:parenthesis", "op1:item=b"}},
    {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = ?)",
     {"where", "sub:kind=1", "sub:implicit-order", "sub:order=#1", "sub:where", "sub:table=u/u"}},
    {"SELECT a FROM t WHERE a NOT IN (SELECT b FROM u ORDER BY b DESC)", {"sub:order=b:desc"}},
    {"SELECT a FROM ((t JOIN u ON t.k = u.k))", {"joins", "join1=u:t.k = u.k"}},
    {"SELECT a FROM (t JOIN u ON t.k = u.k) JOIN v ON v.k = t.k", {"join1=v:v.k = t.k"}},
    {"SELECT * FROM t FULL JOIN u ON t.k = u.k", {"table=t/FULL", "join1=u:t.k = u.k"}},
    {"SELECT * FROM t JOINOPTIMIZECOSTS", {"table=t/JOINOPTIMIZECOSTS"}},
    {"SELECT a -- the key\n, /* two\nlines */ b FROM t", {"item=a", "item=b"}},
    {"SELECT a FROM t WHERE a = #65 + #66", {"where"}},
    {"SELECT a FROM db\\t x", {"table=db\\t/x"}},
    {"SELECT a FROM t; this is not looked at (((", {"item=a"}},
    {"SELECT a FROM t WHERE b BETWEEN 1 AND 2 AND c LIKE 'x%' AND d IS NOT NULL", {"where"}},
};

// Without a column list an INSERT has the single target "*". The query of an INSERT ... SELECT
// appears under "sub:", yet a COMMIT INTERVAL written after it belongs to the INSERT, so
// "interval=100" has no prefix. An UPDATE with a FROM clause names its own table again as the
// first one there, with the same correlation name; the error table holds the rows that break this.
// "[t.dat]" is accepted as that repeat of t. Targets and values keep their written form, so "[b]"
// stays bracketed and "+2" keeps its sign.
const std::vector<ParseCase> kChangeCases = {
    {"INSERT INTO t VALUES (1, 'a', ?)", {"kind=2", "target=*", "value=1", "value='a'", "value=?", "table=t/t"}},
    {"insert into t (a, b) values (1 + 2, NULL) COMMIT INTERVAL 100 FLUSH",
     {"target=a", "target=b", "value=1 + 2", "value=NULL", "interval=100", "flush"}},
    {"INSERT INTO t SELECT a FROM u COMMIT INTERVAL 100", {"sub:kind=1", "sub:table=u/u", "interval=100"}},
    {"INSERT INTO t (SELECT a FROM u)", {"target=*", "sub:kind=1", "sub:table=u/u"}},
    {"INSERT INTO t AS x EXCLUSIVE (a) VALUES (LASTAUTOINC(u) + 1)", {"table=t/x:exclusive", "target=a"}},
    {"INSERT INTO t x VALUES (CURRENT_DATE)", {"table=t/x"}},
    {"INSERT INTO t SELECT a FROM u UNION SELECT a FROM v", {"sub:op1:table=v/v"}},
    {"UPDATE t SET a = 1, t.b = b + 1 WHERE c > 2 COMMIT FLUSH NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
     {"kind=3", "target=a", "target=t.b", "value=1", "value=b + 1", "where", "flush", "nojoinoptimize",
      "joinoptimizecosts"}},
    {"UPDATE t SET a = u.a FROM t, u WHERE t.k = u.k", {"table=t/t", "table=u/u", "joins"}},
    {"UPDATE t x SET a = 1 FROM t x JOIN u ON u.k = x.k", {"table=t/x", "join1=u:u.k = x.k"}},
    {"UPDATE t EXCLUSIVE SET a = 1 FROM [t.dat]", {"table=t/t:exclusive"}},
    {"DELETE FROM t WHERE a = 1 COMMIT INTERVAL 5", {"kind=4", "where", "interval=5"}},
    {"DELETE FROM t x JOIN u ON u.k = x.k WHERE u.a = 1 NOJOINOPTIMIZE",
     {"table=t/x", "join1=u:u.k = x.k", "nojoinoptimize"}},
    {"UPDATE t AS x EXCLUSIVE SET x.a = ? COMMIT INTERVAL 1", {"table=t/x:exclusive", "target=x.a", "interval=1"}},
    {"INSERT INTO t (t.a, [b]) VALUES (-1, +2)", {"target=t.a", "target=[b]", "value=-1", "value=+2"}},
    {"DELETE FROM t AS a EXCLUSIVE, u WHERE a.k = u.k JOINOPTIMIZECOSTS",
     {"table=t/a:exclusive", "table=u/u", "joins", "joinoptimizecosts"}},
};

// A column reads name:type/subtype/length, with "s2" for a scale of 2. The length can come from
// the type alone: GUID gives 38 with none written. An index reads name:columns:flags, where "-"
// marks a descending column. A primary key has an empty name, even after CONSTRAINT pk, while a
// UNIQUE column gives an index named after the column. Compression shows as 1 for DUPBYTE, 2 for
// TRAILBYTE, 3 for FULL and nothing for NONE. A DESCRIPTION after a column belongs to that column,
// but after a comma to the table. String constants joined by + are put together before stop words
// are split: 'the a' + ' an' gives three words.
const std::vector<ParseCase> kDefinitionCases = {
    {"CREATE TABLE t (a INTEGER, b VARCHAR(20), PRIMARY KEY (a))",
     {"kind=5", "name=t", "col=a:6/0", "col=b:1/0/20", "index=:a"}},
    {"CREATE TABLE t (a INTEGER UNIQUE, b INTEGER)", {"index=a:a:unique"}},
    {"CREATE TABLE IF NOT EXISTS \"My Table\" (id AUTOINC DESCRIPTION 'Key' NOT NULL PRIMARY KEY, "
     "name CHAR(10) NULLABLE DEFAULT 'x' MIN 'a' MAXIMUM 'z' CHARCASE UPPER COMPRESS 3, "
     "price DECIMAL(10,2) DEFAULT -1.5 MINIMUM +0 MAX 99, g GUID, w WIDECHAR(256), m MEMO, bl BLOB, gr GRAPHIC, "
     "d DATE DEFAULT CURRENT_DATE, tm TIME, ts TIMESTAMP, bo BOOLEAN DEFAULT TRUE, by BYTES(4), vb VARBYTES(8), "
     "sm SMALLINT, wo WORD, li LARGEINT, f FLOAT(10,2), mo MONEY, ii INT IDENTITY, ch CHARACTER(1) CHARCASE LOWER, "
     "nu NUMERIC, bb BINARY(2), vbb VARBINARY(3), lvb LONGVARBINARY, lvc LONGVARCHAR, b1 BOOL, b2 BIT, i2 INT)",
     {"ifnotexists", "name=My Table", "col=id:6/29:notnull:desc=Key", "index=:id",
      "col=name:1/31/10:nullable:default=x:min=a:max=z:case=2:compress=3", "col=price:8/0s2:default=-1.5:min=+0:max=99",
      "col=g:1/50/38", "col=w:1/32/256", "col=m:3/22", "col=bl:3/0", "col=gr:3/26", "col=d:2/0:default=CURRENT_DATE",
      "col=tm:10/0", "col=ts:11/0", "col=bo:4/0:default=TRUE", "col=by:9/0/4", "col=vb:15/0/8", "col=sm:5/0",
      "col=wo:12/0", "col=li:18/0", "col=f:7/0", "col=mo:7/21", "col=ii:6/29", "col=ch:1/31/1:case=1", "col=nu:8/0",
      "col=bb:9/0/2", "col=vbb:15/0/3", "col=lvb:3/0", "col=lvc:3/22", "col=b1:4/0", "col=b2:4/0", "col=i2:6/0"}},
    {"CREATE TABLE t (a VARCHAR(10), b MEMO, TEXT INDEX (a, b) STOP WORDS 'the a' + ' an' SPACE CHARS #9 + ',;' "
     "INCLUDE CHARS '-' DESCRIPTION 'Tbl' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 0 "
     "ENCRYPTED WITH 'pw' USER MINOR VERSION 3 USER MAJOR VERSION 2 LAST AUTOINC 99)",
     {"textindex=:a,b", "stopwords=the|a|an|", "spacechars=3", "includechars=1", "description=Tbl", "pagesize=8192",
      "blobblock=1024", "locale=0", "password=pw", "minor=3", "major=2", "lastautoinc=99"}},
    {"CREATE TABLE t (a INT TEXT INDEX ())", {"textindex=:"}},
    {"CREATE TABLE t (a INT DESCRIPTION 'col', DESCRIPTION 'table')", {"col=a:6/0:desc=col", "description=table"}},
    {"CREATE TABLE t (a INT, b INT, CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (a DESC, b) COMPRESS FULL)",
     {"index=:a-,b:unique:nocase:compress3"}},
    {"CREATE TABLE Memory\\t (a INT)", {"name=Memory\\t"}},
    {"CREATE TABLE t (a GUID DEFAULT CURRENT_GUID CHARCASE NOCHANGE, b BOOLEAN DEFAULT FALSE, "
     "c TIMESTAMP DEFAULT CURRENT_TIMESTAMP MIN '2020-01-01', d TIME DEFAULT CURRENT_TIME LOCALE Turkish)",
     {"col=a:1/50/38:default=CURRENT_GUID:case=0", "col=b:4/0:default=FALSE",
      "col=c:11/0:default=CURRENT_TIMESTAMP:min=2020-01-01", "col=d:10/0:default=CURRENT_TIME", "locale=1055"}},
    {"CREATE INDEX ix ON t (a, b DESCENDING) COMPRESS DUPBYTE", {"kind=16", "name=t", "index=ix:a,b-:compress1"}},
    {"create unique nocase index if not exists ix on t (RecordID) compress trailbyte",
     {"kind=16", "create-unique", "create-nocase", "ifnotexists", "index=ix:RecordID:unique:nocase:compress2"}},
    {"CREATE NOCASE INDEX [my index] ON t (a) COMPRESS NONE", {"index=my index:a:nocase"}},
    {"ALTER TABLE t ADD COLUMN IF NOT EXISTS c VARCHAR(5) AT 2 DEFAULT 'q', REDEFINE a b INTEGER AT 1 NOT NULL, "
     "REDEFINE IF EXISTS d, DROP COLUMN IF EXISTS e, DROP f INTEGER, NOBACKUP",
     {"kind=6", "col=c:1/0/5:default=q:at=2:add:ifnotexists", "col=a:6/0:to=b:notnull:at=1:redefine",
      "col=d:redefine:ifexists", "col=e:drop:ifexists", "col=f:6/0:drop", "nobackup"}},
    {"ALTER TABLE t REDEFINE a VARCHAR(30) DESCRIPTION 'x'", {"col=a:1/0/30:desc=x:redefine"}},
    {"ALTER TABLE IF EXISTS t DROP PRIMARY KEY, ADD PRIMARY KEY (a), DESCRIPTION 'x' LAST AUTOINC 5",
     {"ifexists", "index=::drop", "index=:a:add", "description=x", "lastautoinc=5", "changed"}},
    {"ALTER TABLE t DROP CONSTRAINT pk PRIMARY KEY, REDEFINE UNIQUE PRIMARY KEY (a)",
     {"index=::drop", "index=:a:unique:redefine"}},
    {"ALTER TABLE t", {"kind=6", "name=t"}},
    {"ALTER TABLE t ADD CONSTRAINT pk NOCASE PRIMARY KEY (a ASC) COMPRESS TRAILBYTE, REDEFINE COLUMN b AT 1",
     {"index=:a:nocase:compress2:add", "col=b:at=1:redefine"}},
    {"alter table t user minor version 4", {"minor=4"}},
};

// Kinds 7 to 20 appear here except 16, which is CREATE INDEX and stands with the definitions.
// Names lose their quotes and brackets in these words: "[b c]" is expected as "column=b c", unlike
// the items of a SELECT, which keep them. DELIMITER #9 must arrive as the tab character itself,
// not as its written form. PRIMARY is accepted as an index name in DROP INDEX. WORK is optional
// after ROLLBACK and COMMIT, and a trailing semicolon is allowed.
const std::vector<ParseCase> kMaintenanceCases = {
    {"EMPTY TABLE IF EXISTS t", {"kind=7", "ifexists", "name=t"}},
    {"OPTIMIZE TABLE t ON ix NOBACKUP", {"kind=8", "indexname=ix", "nobackup"}},
    {"OPTIMIZE TABLE t", {"kind=8", "name=t"}},
    {"EXPORT TABLE t EXCLUSIVE TO \"out.csv\" DELIMITER #9 WITH HEADERS COLUMNS (a, [b c]) DATE 'dd.mm.yyyy' "
     "TIME 'hh:mm' DECIMAL ','",
     {"kind=9", "exclusive", "file=out.csv", "delimiter=\t", "headers", "column=a", "column=b c", "date=dd.mm.yyyy",
      "time=hh:mm", "decimal=,"}},
    {"IMPORT TABLE IF EXISTS t FROM [in.txt] DELIMITER ';'", {"kind=10", "ifexists", "file=in.txt", "delimiter=;"}},
    {"VERIFY TABLE t", {"kind=11"}},
    {"REPAIR TABLE t FORCEINDEXREBUILD", {"kind=12", "forceindexrebuild"}},
    {"UPGRADE TABLE t", {"kind=13"}},
    {"DROP TABLE IF EXISTS Memory\\t", {"kind=14", "ifexists", "name=Memory\\t"}},
    {"RENAME TABLE t TO u", {"kind=15", "name=t", "second=u"}},
    {"DROP INDEX t.ix", {"kind=17", "name=t", "indexname=ix"}},
    {"DROP INDEX IF EXISTS t.PRIMARY", {"kind=17", "ifexists", "indexname=PRIMARY"}},
    {"START TRANSACTION", {"kind=18"}},
    {"START TRANSACTION WITH a, Memory\\b", {"kind=18", "with=a", "with=Memory\\b"}},
    {"ROLLBACK", {"kind=19"}},
    {"ROLLBACK WORK", {"kind=19"}},
    {"COMMIT WORK FLUSH", {"kind=20", "flush"}},
    {"commit;", {"kind=20"}},
};

// Shared by the four tests of accepted statements. The try block sits inside the loop, so a row
// that is refused is reported and the remaining rows still run. An exception of a type unrelated
// to ETavrixEngineError is not caught here and ends the test.
void CheckParses(SqlParseFixture& fixture, const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    // Adds the statement's text to any failure raised in this pass of the loop; without it a
    // report would show a missing word but not the row it came from.
    SCOPED_TRACE(c.Text);
    try {
      // The result is a reference, used before the next pass prepares another text.
      TQueryStatement& statement = fixture.Prepare(c.Text);
      // RootQuery is dereferenced without a test, which relies on Prepare either leaving a tree or
      // throwing.
      const std::set<std::string> words = DescribeQuery(*statement.RootQuery());
      // EXPECT rather than ASSERT, so one run lists every missing word of the row. The failure
      // also prints the words that were found, which usually shows at once whether a field is
      // absent or just has another suffix.
      for (const std::string& word : c.Words) EXPECT_TRUE(words.count(word)) << word << "\n  in: " << JoinWords(words);
    } catch (const ETavrixEngineError& e) {
      // An accepted form that is refused counts as a failure of its row, with the parser's message
      // as the explanation.
      ADD_FAILURE() << e.what();
    }
  }
}

// One test per table, so a failure already tells which family of statements broke. The fixture
// object passes itself, being a SqlParseFixture by inheritance.
TEST_F(SqlParseCorpus, SelectForms) { CheckParses(*this, kSelectCases); }
TEST_F(SqlParseCorpus, ChangeForms) { CheckParses(*this, kChangeCases); }
TEST_F(SqlParseCorpus, DefinitionForms) { CheckParses(*this, kDefinitionCases); }
TEST_F(SqlParseCorpus, MaintenanceForms) { CheckParses(*this, kMaintenanceCases); }

// The list of starting words that two kinds of message share: "Missing ..." for an empty text and
// "Expected ... but instead found ..." for a wrong first word. It must stay above kErrorCases,
// whose rows are built from it at start-up: objects at namespace scope in one source file are
// initialized in the order they are defined, so below the table it would be read before it is
// constructed.
const std::string kAllWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, "
    "UPGRADE, START, ROLLBACK, or COMMIT";

// The place is normally the start of the refused token: in "DROP x" that is column 6. Some rows
// differ. A duplicate table is reported at the first table of the FROM clause, column 15 in
// "SELECT a FROM t, t", though the message names the repeated one. A bad length points at the type
// name, column 19, while a bad scale points at the scale itself, column 30. The message names the
// statement once its kind is settled: an open comment after "SELECT a" says "in SELECT SQL
// statement", but directly after SELECT just "in SQL statement".
const std::vector<ErrorCase> kErrorCases = {
    // Dispatch.
    {"", "Missing " + kAllWords + " in SQL statement", 1, 1},
    {"FOO", "Expected " + kAllWords + " but instead found FOO in SQL statement", 1, 1},
    {"[SELECT] a FROM t", "Expected " + kAllWords + " but instead found [SELECT] in SQL statement", 1, 1},
    {"CREATE VIEW v", "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 1, 8},
    {"DROP x", "Expected TABLE or INDEX but instead found x in SQL statement", 1, 6},
    {"START x", "Expected TRANSACTION but instead found x in SQL statement", 1, 7},
    {"ALTER x", "Expected TABLE but instead found x in SQL statement", 1, 7},
    {"(INSERT", "Expected SELECT but instead found INSERT in SQL statement", 1, 2},
    // SELECT.
    {"select a from t order by a union select a from u",
     "Expected end of statement but instead found union in SELECT SQL statement", 1, 28},
    {"SELECT a FROM t AS x EXCLUSIVE", "Expected end of statement but instead found EXCLUSIVE in SELECT SQL statement",
     1, 22},
    {"SELECT a FROM t, t", "Duplicate table or table correlation name t in SELECT SQL statement", 1, 15},
    {"SELECT a FROM t x, u X", "Duplicate table or table correlation name X in SELECT SQL statement", 1, 15},
    {"SELECT a FROM t JOIN t ON a = b", "Duplicate table or table correlation name t in SELECT SQL statement", 1, 15},
    {"(SELECT a FROM t", "Missing ) in SELECT SQL statement", 1, 17},
    {"SELECT * FROM a JOIN b ON a.k = b.k FULL JOIN c ON c.k = a.k",
     "Invalid expression FULL found  in SELECT SQL statement", 1, 37},
    {"SELECT * FROM t FULL OUTER JOIN u ON t.k = u.k",
     "Expected end of statement but instead found OUTER in SELECT SQL statement", 1, 22},
    {"SELECT * FROM (t JOIN u ON t.k = u.k", "Missing ) in SELECT SQL statement", 1, 37},
    {"SELECT * FROM t LEFT u", "Expected JOIN but instead found u in SELECT SQL statement", 1, 22},
    {"SELECT * FROM t JOIN u x", "Missing ON in SELECT SQL statement", 1, 25},
    {"SELECT * FROM t AS", "Missing table correlation name in SELECT SQL statement", 1, 19},
    {"SELECT a FROM t TOP x", "Expected Integer but instead found x in SELECT SQL statement", 1, 21},
    {"SELECT a FROM t TOP 99999999999", "Expected Integer but instead found 99999999999 in SELECT SQL statement", 1,
     21},
    {"SELECT a FROM t WHERE a IN (SELECT b INTO x FROM u)", "Invalid expression INTO found  in SELECT SQL statement",
     1, 38},
    {"SELECT a FROM t UNION SELECT a INTO x FROM u", "Invalid expression INTO found  in SELECT SQL statement", 1, 32},
    {"SELECT a FROM t UNION INSERT", "Expected SELECT but instead found INSERT in SELECT SQL statement", 1, 23},
    {"SELECT COUNT(*) FROM t HAVING COUNT(*) > 1",
     "A GROUP BY clause must exist in order to use the HAVING clause in SELECT SQL statement", 1, 31},
    {"SELECT a FROM t HAVING a > 1",
     "A GROUP BY clause must exist in order to use the HAVING clause in SELECT SQL statement", 1, 24},
    {"SELECT a FROM t GROUP a", "Expected BY but instead found a in SELECT SQL statement", 1, 23},
    {"SELECT a FROM t ORDER BY 'x'", "Expected Integer but instead found 'x' in SELECT SQL statement", 1, 26},
    {"SELECT a FROM t GROUP BY 1.5", "Expected Integer but instead found 1.5 in SELECT SQL statement", 1, 26},
    {"SELECT a AS 'x' FROM t", "Expected column name but instead found 'x' in SELECT SQL statement", 1, 13},
    {"SELECT a 'x' FROM t", "Expected FROM but instead found 'x' in SELECT SQL statement", 1, 10},
    {"SELECT a FROM t LOCALE CODE 12345", "Expected locale code but instead found 12345 in SELECT SQL statement", 1,
     29},
    {"SELECT a FROM t LOCALE Klingon", "Expected locale constant but instead found Klingon in SELECT SQL statement", 1,
     24},
    {"SELECT a FROM t ENCRYPTED 'x'", "Expected WITH but instead found 'x' in SELECT SQL statement", 1, 27},
    {"SELECT a FROM t ENCRYPTED WITH x", "Expected String but instead found x in SELECT SQL statement", 1, 32},
    // The select options stand in their fixed order.
    {"SELECT a FROM t LOCALE CODE 0 TOP 1", "Expected end of statement but instead found TOP in SELECT SQL statement",
     1, 31},
    {"SELECT a FROM t ENCRYPTED WITH 'x' LOCALE CODE 0",
     "Expected end of statement but instead found LOCALE in SELECT SQL statement", 1, 36},
    {"SELECT a FROM t x JOINOPTIMIZECOSTS NOJOINOPTIMIZE",
     "Expected end of statement but instead found NOJOINOPTIMIZE in SELECT SQL statement", 1, 37},
    {"SELECT a FROM t NOJOINOPTIMIZE ENCRYPTED WITH 'x'",
     "Expected end of statement but instead found ENCRYPTED in SELECT SQL statement", 1, 32},
    {"SELECT @x", "Expected @ but instead found x in SELECT SQL statement", 1, 9},
    {"SELECT @@x", "Expected IDENTITY but instead found x in SELECT SQL statement", 1, 10},
    {"SELECT a WHERE a = 1", "Expected FROM but instead found a in SELECT SQL statement", 1, 16},
    {"SELECT ? FROM t", "Invalid expression ? found  in SELECT SQL statement", 1, 8},
    {"SELECT a FROM t JOIN u ON t.k IN (SELECT k FROM v)", "Invalid expression SELECT found  in SELECT SQL statement",
     1, 35},
    // INSERT, UPDATE, DELETE.
    {"UPDATE t SET a = 1 FROM u", "Expected UPDATE table name but instead found u in UPDATE SQL statement", 1, 25},
    {"UPDATE t x SET a = 1 FROM t y",
     "Expected UPDATE table correlation name but instead found y in UPDATE SQL statement", 1, 29},
    {"UPDATE t SET a 1", "Expected = but instead found 1 in UPDATE SQL statement", 1, 16},
    {"UPDATE t a = 1", "Expected SET but instead found = in UPDATE SQL statement", 1, 12},
    {"UPDATE 'x' SET a = 1", "Expected table name but instead found 'x' in UPDATE SQL statement", 1, 8},
    {"UPDATE t SET 1 = 1", "Expected column name but instead found 1 in UPDATE SQL statement", 1, 14},
    {"DELETE FROM t COMMIT", "Missing INTERVAL and/or FLUSH in DELETE SQL statement", 1, 21},
    {"DELETE FROM t COMMIT x", "Expected INTERVAL and/or FLUSH but instead found x in DELETE SQL statement", 1, 22},
    {"DELETE FROM t COMMIT INTERVAL x", "Expected Integer but instead found x in DELETE SQL statement", 1, 31},
    {"DELETE t", "Expected FROM but instead found t in DELETE SQL statement", 1, 8},
    {"INSERT INTO t VALUES (t.a)", "Invalid expression . found  in INSERT SQL statement", 1, 24},
    {"INSERT INTO t VALUES (1, a + 1)", "Column reference a not allowed in VALUES in INSERT SQL statement", 1, 26},
    {"INSERT INTO t VALUES (UPPER([b]))", "Column reference [b] not allowed in VALUES in INSERT SQL statement", 1, 29},
    {"INSERT INTO t VALUES (1 IN (SELECT a FROM u))", "Invalid expression SELECT found  in INSERT SQL statement", 1,
     29},
    {"INSERT t VALUES (1)", "Expected INTO but instead found t in INSERT SQL statement", 1, 8},
    {"INSERT INTO t FROM u", "Expected VALUES or SELECT but instead found u in INSERT SQL statement", 1, 20},
    {"INSERT INTO t (a VALUES (1)", "Expected ) but instead found VALUES in INSERT SQL statement", 1, 18},
    {"INSERT INTO t VALUES 1", "Expected ( but instead found 1 in INSERT SQL statement", 1, 22},
    {"INSERT INTO t (SELECT a FROM u", "Missing ) in INSERT SQL statement", 1, 31},
    {"INSERT INTO t SELECT a FROM u COMMIT", "Missing INTERVAL and/or FLUSH in INSERT SQL statement", 1, 37},
    // CREATE TABLE, CREATE INDEX, ALTER TABLE.
    {"CREATE TABLE t (a VARCHAR(0))",
     "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL statement", 1, 19},
    {"CREATE TABLE t (a VARCHAR(513))",
     "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL statement", 1, 19},
    {"CREATE TABLE t (a WIDECHAR(257))",
     "Length argument must be greater than 0 and less than or equal to 512 in CREATE TABLE SQL statement", 1, 19},
    {"CREATE TABLE t (a DECIMAL(10,5))",
     "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in CREATE TABLE SQL "
     "statement",
     1, 30},
    {"CREATE TABLE t (a FOO)", "Expected SQL data type but instead found FOO in CREATE TABLE SQL statement", 1, 19},
    {"CREATE TABLE t (t.a INT)", "Invalid expression . found  in CREATE TABLE SQL statement", 1, 18},
    {"CREATE TABLE t (a INT CHARCASE BIG)",
     "Expected UPPER, LOWER, or NOCHANGE but instead found BIG in CREATE TABLE SQL statement", 1, 32},
    {"CREATE TABLE t (a INT DEFAULT b)",
     "Expected default expression but instead found b in CREATE TABLE SQL statement", 1, 31},
    {"CREATE TABLE t (a INT MIN b)", "Expected minimum expression but instead found b in CREATE TABLE SQL statement",
     1, 27},
    {"CREATE TABLE t (a INT MAX (1))",
     "Expected maximum expression but instead found ( in CREATE TABLE SQL statement", 1, 27},
    {"CREATE TABLE t (a INT NOT b)", "Expected NULL but instead found b in CREATE TABLE SQL statement", 1, 27},
    {"CREATE TABLE t (a INT PRIMARY b)", "Expected KEY but instead found b in CREATE TABLE SQL statement", 1, 31},
    {"CREATE TABLE t (a INT, CONSTRAINT pk KEY (a))",
     "Expected PRIMARY but instead found KEY in CREATE TABLE SQL statement", 1, 38},
    {"CREATE TABLE t (a INT COMPRESS FULL)", "Expected Integer but instead found FULL in CREATE TABLE SQL statement",
     1, 32},
    {"CREATE TABLE t (a INT) LOCALE", "Expected end of statement but instead found LOCALE in CREATE TABLE SQL statement",
     1, 24},
    {"CREATE TABLE t (a INT INDEX SIZE 5)", "Expected PAGE but instead found SIZE in CREATE TABLE SQL statement", 1,
     29},
    {"CREATE TABLE t (a INT BLOB BLOCK 5)", "Expected SIZE but instead found 5 in CREATE TABLE SQL statement", 1, 34},
    {"CREATE TABLE t (a INT USER VERSION 2)",
     "Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement", 1, 28},
    {"CREATE TABLE t (a INT LAST 5)", "Expected AUTOINC but instead found 5 in CREATE TABLE SQL statement", 1, 28},
    {"CREATE TABLE t (a INT TEXT (a))", "Expected INDEX but instead found ( in CREATE TABLE SQL statement", 1, 28},
    {"CREATE TABLE t (a INT STOP WORDS x)", "Expected String but instead found x in CREATE TABLE SQL statement", 1,
     34},
    // The table options stand in their fixed order.
    {"CREATE TABLE t (a INT LOCALE CODE 0 DESCRIPTION 'x')",
     "Expected ) but instead found DESCRIPTION in CREATE TABLE SQL statement", 1, 37},
    {"CREATE TABLE t (a INT INDEX PAGE SIZE 4096 TEXT INDEX (a))",
     "Expected ) but instead found TEXT in CREATE TABLE SQL statement", 1, 44},
    {"CREATE TABLE t (a INT LAST AUTOINC 5 USER MAJOR VERSION 2)",
     "Expected ) but instead found USER in CREATE TABLE SQL statement", 1, 38},
    {"CREATE TABLE t (a INT, USER MAJOR VERSION 2 USER MINOR VERSION 3 USER MAJOR VERSION 4)",
     "Expected ) but instead found USER in CREATE TABLE SQL statement", 1, 66},
    {"CREATE TABLE t (a INT NOBACKUP)", "Expected ) but instead found NOBACKUP in CREATE TABLE SQL statement", 1, 23},
    {"ALTER TABLE t NOBACKUP DESCRIPTION 'x'",
     "Expected end of statement but instead found DESCRIPTION in ALTER TABLE SQL statement", 1, 24},
    // The column attributes too.
    {"CREATE TABLE t (a INT DEFAULT 1 NOT NULL)", "Expected ) but instead found NOT in CREATE TABLE SQL statement", 1,
     33},
    {"CREATE TABLE t (a INT COMPRESS 1 CHARCASE UPPER)",
     "Expected ) but instead found CHARCASE in CREATE TABLE SQL statement", 1, 34},
    {"CREATE TABLE t a INT", "Expected ( but instead found a in CREATE TABLE SQL statement", 1, 16},
    {"CREATE TABLE IF EXISTS t (a INT)", "Expected NOT but instead found EXISTS in CREATE TABLE SQL statement", 1, 17},
    {"CREATE INDEX 'x' ON t (a)", "Expected index name but instead found 'x' in CREATE INDEX SQL statement", 1, 14},
    {"CREATE INDEX ix t (a)", "Expected ON but instead found t in CREATE INDEX SQL statement", 1, 17},
    {"CREATE UNIQUE ix ON t (a)", "Expected INDEX but instead found ix in CREATE UNIQUE SQL statement", 1, 15},
    {"CREATE INDEX ix ON t (a) COMPRESS HIGH",
     "Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found HIGH in CREATE INDEX SQL statement", 1, 35},
    {"CREATE INDEX ix ON t a", "Expected ( but instead found a in CREATE INDEX SQL statement", 1, 22},
    {"CREATE INDEX ix ON t ()", "Expected expression but instead found ) in CREATE INDEX SQL statement", 1, 23},
    {"ALTER TABLE t ADD c INT PRIMARY KEY",
     "A column's PRIMARY KEY or UNIQUE is not allowed in ALTER TABLE; use ADD PRIMARY KEY or CREATE INDEX in ALTER "
     "TABLE SQL statement",
     1, 25},
    {"ALTER TABLE t REDEFINE c UNIQUE",
     "A column's PRIMARY KEY or UNIQUE is not allowed in ALTER TABLE; use ADD PRIMARY KEY or CREATE INDEX in ALTER "
     "TABLE SQL statement",
     1, 26},
    {"ALTER TABLE t ADD PRIMARY (a)", "Expected KEY but instead found ( in ALTER TABLE SQL statement", 1, 27},
    {"ALTER TABLE t ADD c", "Missing SQL data type in ALTER TABLE SQL statement", 1, 20},
    {"ALTER TABLE t DROP CONSTRAINT pk KEY", "Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement", 1,
     34},
    {"ALTER TABLE IF t", "Expected EXISTS but instead found t in ALTER TABLE SQL statement", 1, 16},
    {"ALTER TABLE t ADD c INT AT x", "Expected Integer but instead found x in ALTER TABLE SQL statement", 1, 28},
    {"ALTER TABLE t NOBACKUP USER", "Expected end of statement but instead found USER in ALTER TABLE SQL statement", 1,
     24},
    // Maintenance and transactions.
    {"EXPORT TABLE t TO 'out.csv'", "Expected file name but instead found 'out.csv' in EXPORT TABLE SQL statement", 1,
     19},
    {"IMPORT TABLE t TO x", "Expected FROM but instead found TO in IMPORT TABLE SQL statement", 1, 16},
    {"EXPORT TABLE t TO f WITH x", "Expected HEADERS but instead found x in EXPORT TABLE SQL statement", 1, 26},
    {"EXPORT TABLE t TO f COLUMNS (a, 'b')", "Expected column name but instead found 'b' in EXPORT TABLE SQL statement",
     1, 33},
    {"EXPORT TABLE t TO f DATE x", "Expected date format string but instead found x in EXPORT TABLE SQL statement", 1,
     26},
    {"EXPORT TABLE t TO f TIME 5", "Expected time format string but instead found 5 in EXPORT TABLE SQL statement", 1,
     26},
    {"EXPORT TABLE t TO f DELIMITER x", "Expected constant value but instead found x in EXPORT TABLE SQL statement", 1,
     31},
    {"EXPORT TABLE t TO f DELIMITER ''", "Expected String but instead found '' in EXPORT TABLE SQL statement", 1, 31},
    {"DROP INDEX t", "Missing . and index name in DROP INDEX SQL statement", 1, 13},
    {"DROP INDEX t ix", "Expected . and index name but instead found ix in DROP INDEX SQL statement", 1, 14},
    {"DROP INDEX t.", "Missing index name in DROP INDEX SQL statement", 1, 14},
    {"OPTIMIZE TABLE t ON", "Missing index name in OPTIMIZE TABLE SQL statement", 1, 20},
    {"RENAME TABLE t u", "Expected TO but instead found u in RENAME TABLE SQL statement", 1, 16},
    {"DROP TABLE", "Missing table name in DROP TABLE SQL statement", 1, 11},
    {"DROP TABLE t\\", "Missing table name in DROP TABLE SQL statement", 1, 14},
    {"VERIFY TABLE t x", "Expected end of statement but instead found x in VERIFY TABLE SQL statement", 1, 16},
    {"EMPTY TABLE IF t", "Expected EXISTS but instead found t in EMPTY TABLE SQL statement", 1, 16},
    {"ROLLBACK x", "Expected end of statement but instead found x in ROLLBACK SQL statement", 1, 10},
    {"COMMIT FLUSH WORK", "Expected end of statement but instead found WORK in COMMIT SQL statement", 1, 14},
    {"START TRANSACTION WITH", "Missing table name in START TRANSACTION SQL statement", 1, 23},
    // Tokens.
    {"SELECT a /* x", "Missing / in SELECT SQL statement", 1, 14},
    {"SELECT /* x", "Missing / in SQL statement", 1, 12},
    {"SELECT 'abc FROM t", "Expected ' but instead found 'abc FROM t in SQL statement", 1, 8},
    {"SELECT a FROM [t", "Expected ] but instead found [t in SELECT SQL statement", 1, 15},
    {"SELECT a FROM t WHERE a = #300", "Expected character constant but instead found #300 in SELECT SQL statement",
     1, 27},
};

// Every row has to throw. The checks inside the handler look at the error, those after it at the
// statement, so a row can fail for a wrong message and for leftovers independently, and later rows
// still run.
TEST_F(SqlParseCorpus, ErrorTextsAndPositions) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.Text);
    try {
      // The returned reference is not needed, since the checks after the handler go through the
      // fixture's statement member.
      Prepare(c.Text);
      // Reached when Prepare returns normally, which for these rows means the grammar has become
      // too lenient.
      ADD_FAILURE() << "no error";
    } catch (const ETavrixEngineError& e) {
      // Checks the code apart from the text, so an engine error of another kind is recognized even
      // before the messages are compared. The full text from what() is printed to show what was
      // raised instead.
      EXPECT_EQ(e.ErrorCode(), TAVRIX_SQLPARSE) << e.what();
      // Compares the parser's own text from the context, not what().
      EXPECT_EQ(e.Context().ErrorMessage, c.Message);
      // Line alone decides whether the place is checked; Column is not looked at when Line is 0.
      if (c.Line != 0) {
        EXPECT_EQ(e.Context().ErrorLine, c.Line);
        EXPECT_EQ(e.Context().ErrorColumn, c.Column);
      }
    }
    // Runs after the handler, when the exception has already left Prepare: a refused statement
    // must not keep a partly built tree that a caller could take for a parsed one.
    EXPECT_EQ(statement->RootQuery(), nullptr);
    // The kinds expected in the tables above run from 1 to 20, so 0 is distinct from all of them.
    EXPECT_EQ(statement->Kind(), 0);
  }
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// A sub-query without ORDER BY is ordered on its first column; an ORDER BY written after its
// set operations orders the combined rows instead of coming after that implicit ordering.
TEST_F(SqlParseCorpus, OrderByAfterSetOperationsReplacesTheImplicitOrder) {
  // The sub-query's first SELECT is the object examined, since the UNION hangs from it. at(0)
  // checks its bound, so a missing sub-query ends the test with an exception instead of an invalid
  // read. sub is a reference, not a copy; keep its checks ahead of the second Prepare below.
  const TDataQuery& sub =
      *Prepare("SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT c FROM v ORDER BY 1 DESC)")
           .RootQuery()
           ->SubQueries.at(0);
  // The implicit flag has to go when a written ORDER BY arrives, even though that clause comes
  // after the second SELECT.
  EXPECT_FALSE(sub.ImplicitOrderBy);
  EXPECT_TRUE(sub.OrderByGiven);
  // One entry, not two: had the written ordering been added to the implicit one, the size would be
  // 2. ASSERT also stops the test before OrderBy[0] is read from an empty list.
  ASSERT_EQ(sub.OrderBy.size(), 1u);
  // The 1 is the position written in ORDER BY 1, counted from 1.
  EXPECT_EQ(sub.OrderBy[0]->ResultColumn, 1);
  // This is what tells the two orderings apart. The implicit one also sorts on the first column,
  // but ascending, so the column number alone would match either of them.
  EXPECT_TRUE(sub.OrderBy[0]->Descending);
  // The same statement without ORDER BY, as the counterpart: it shows that the set operation by
  // itself does not switch the implicit ordering off.
  const TDataQuery& plain = *Prepare("SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT c FROM v)")
                                 .RootQuery()
                                 ->SubQueries.at(0);
  EXPECT_TRUE(plain.ImplicitOrderBy);
  // The implicit ordering is stored as an ordinary entry in the same list, so code that walks
  // OrderBy finds it there without consulting the flag.
  ASSERT_EQ(plain.OrderBy.size(), 1u);
  // Ascending, in contrast to the DESC of the first statement.
  EXPECT_FALSE(plain.OrderBy[0]->Descending);
}

}  // namespace
}  // namespace tavrix
