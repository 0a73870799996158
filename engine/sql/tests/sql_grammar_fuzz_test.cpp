// Grammar fuzzer: random, mutated and recombined statements go through Prepare. Each must
// parse or fail with the parsing error at a place inside the text; nothing else may escape,
// crash or leak (the sanitizer build runs it too). Short by default: set
// TAVRIX_SQL_FUZZ_ITERATIONS for a longer run and TAVRIX_SQL_FUZZ_SEED for another sequence.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/error_codes.h"
#include "engine/sql/tests/sql_parse_helpers.h"

namespace tavrix {
namespace {

// Builds SQL texts and feeds them to TQueryStatement, accepting either a parsed tree or a placed
// parsing error. Generator draws from the seed statements and the vocabulary through one random
// engine, so every choice shifts the ones after it. The test loop prepares each text, walks the
// tree on success, and on an engine error hands text and context to ExpectPlaceInside. The loop
// stops at the first failure and names iteration and seed. Both tables are picked by index, so
// adding or reordering entries changes what a given seed produces.
const std::vector<std::string> kSeeds = {
    "SELECT a, b AS x, c y FROM t WHERE a = 1 AND b LIKE 'x%' ORDER BY 1 DESC NOCASE TOP 5",
    "SELECT DISTINCT t.a, COUNT(*) FROM t JOIN u ON t.k = u.k LEFT OUTER JOIN v x ON x.k = t.k GROUP BY t.a "
    "HAVING COUNT(*) > 1",
    "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = ?) UNION ALL SELECT a FROM v EXCEPT SELECT a FROM w",
    "(SELECT a FROM ((t JOIN u ON t.k = u.k))) INTERSECT (SELECT b FROM z) ORDER BY 1",
    "SELECT @@IDENTITY",
    "SELECT a INTO Memory\\r FROM [t x] \"y\" EXCLUSIVE LOCALE CODE 0 ENCRYPTED WITH 'p' NOJOINOPTIMIZE",
    "SELECT CAST(a AS VARCHAR(10)), SUBSTRING(b FROM 1 FOR 2), CASE WHEN a > 1 THEN 'x' ELSE 'y' END FROM t",
    "INSERT INTO t (a, b) VALUES (1 + 2, 'x' + #65) COMMIT INTERVAL 10 FLUSH",
    "INSERT INTO t SELECT a FROM u WHERE b BETWEEN 1 AND 2 COMMIT FLUSH",
    "INSERT INTO t (SELECT a FROM u)",
    "UPDATE t x SET a = 1, x.b = b * 2 FROM t x, u WHERE x.k = u.k COMMIT INTERVAL 5 JOINOPTIMIZECOSTS",
    "DELETE FROM t AS a EXCLUSIVE, u WHERE a.k = u.k AND a.c IS NOT NULL",
    "CREATE TABLE IF NOT EXISTS t (a AUTOINC PRIMARY KEY, b VARCHAR(20) DESCRIPTION 'x' NOT NULL DEFAULT 'q' "
    "MIN 'a' MAX 'z' CHARCASE UPPER COMPRESS 2, c DECIMAL(10,2), d MEMO, TEXT INDEX (b, d) STOP WORDS 'a b' "
    "SPACE CHARS #9 + ' ' DESCRIPTION 't' INDEX PAGE SIZE 4096 BLOB BLOCK SIZE 512 LOCALE CODE 0 "
    "USER MAJOR VERSION 2 LAST AUTOINC 5)",
    "CREATE TABLE t (a INT, b INT, CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY (a DESC, b) COMPRESS FULL)",
    "CREATE UNIQUE NOCASE INDEX IF NOT EXISTS ix ON t (a, b DESC) COMPRESS DUPBYTE",
    "ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS c INT AT 1 NOT NULL, REDEFINE a b VARCHAR(5), DROP d, "
    "DROP PRIMARY KEY, ADD PRIMARY KEY (a), NOBACKUP",
    "EXPORT TABLE t EXCLUSIVE TO \"f.csv\" DELIMITER ';' WITH HEADERS COLUMNS (a, b) DATE 'yyyy' TIME 'hh' "
    "DECIMAL ','",
    "IMPORT TABLE IF EXISTS t FROM [f.txt]",
    "OPTIMIZE TABLE t ON ix NOBACKUP",
    "REPAIR TABLE t FORCEINDEXREBUILD",
    "DROP INDEX IF EXISTS t.PRIMARY",
    "RENAME TABLE t TO u",
    "START TRANSACTION WITH a, b",
    "COMMIT WORK FLUSH",
    "ROLLBACK",
};

// Words are joined with blanks, so an entry that holds a blank or line break goes in whole;
// "--c\n" brings the newline that ends its own comment. Some entries are out of range on purpose,
// such as #300, which is no valid character constant.
const std::vector<std::string> kVocabulary = {
    "SELECT", "INSERT", "UPDATE", "DELETE", "CREATE", "ALTER", "DROP", "TABLE", "INDEX", "FROM", "WHERE", "INTO",
    "VALUES", "SET", "JOIN", "LEFT", "RIGHT", "INNER", "OUTER", "FULL", "ON", "AS", "UNION", "ALL", "DISTINCT",
    "ORDER", "GROUP", "BY", "HAVING", "TOP", "LOCALE", "CODE", "ENCRYPTED", "WITH", "COMMIT", "INTERVAL", "FLUSH",
    "PRIMARY", "KEY", "UNIQUE", "NOCASE", "CONSTRAINT", "ADD", "REDEFINE", "COLUMN", "IF", "NOT", "EXISTS", "NULL",
    "DEFAULT", "TEXT", "STOP", "WORDS", "USER", "MAJOR", "VERSION", "LAST", "AUTOINC", "IN", "BETWEEN", "LIKE", "IS",
    "AND", "OR", "COUNT", "SUM", "CAST", "VARCHAR", "INTEGER", "DECIMAL", "CHAR", "MEMO", "EXCLUSIVE", "IDENTITY",
    "a", "b", "t", "u", "[x y]", "\"q\"", "'s'", "''", "#9", "#300", "1", "0", "99999999999", "1.5", "1e400", "(",
    ")", ",", ";", ".", "*", "?", "=", "<", ">", "+", "-", "/", "\\", "@", "@@", "--c\n", "/*c*/", "\n", "\r\n",
};

// An unset or empty variable gives the fallback. Otherwise strtoll reads the leading decimal
// digits and stops at the first other character, so "5000x" gives 5000.
int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoll(text, nullptr, 10) : fallback;
}

// Splits a statement at blanks, keeping the pieces.
std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    // Quotes and brackets are not looked at: 'a b' becomes the pieces 'a and b', so moving one of
    // them can leave a literal open.
    if (c == ' ') {
      // Runs of blanks yield no empty pieces.
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

// Holds just the random engine. The distribution's mapping is left to the standard library, so a
// seed repeats its sequence for the same build, not across libraries.
class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  std::string Next() {
    // Values 4 and 5 both reach the default, so piece mutation gets two draws in six and the other
    // forms one each.
    switch (Below(6)) {
      case 0:
        return RandomWords();
      case 1:
        return Recombined();
      case 2:
        return Repeated();
      case 3:
        return ByteMutated(Seed());
      default:
        return PieceMutated(Seed());
    }
  }

 private:
  // Gives 0 to n - 1. n must be at least 1, since 0 - 1 wraps to the largest size_t; callers add 1
  // or test for empty first.
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  const std::string& Seed() { return kSeeds[Below(kSeeds.size())]; }
  const std::string& Word() { return kVocabulary[Below(kVocabulary.size())]; }

  static std::string Join(const std::vector<std::string>& pieces) {
    std::string text;
    for (const auto& p : pieces) text += (text.empty() ? "" : " ") + p;
    return text;
  }

  std::string RandomWords() {
    std::vector<std::string> pieces;
    const size_t count = 1 + Below(40);
    for (size_t i = 0; i < count; ++i) pieces.push_back(Word());
    return Join(pieces);
  }

  std::string Recombined() {
    const std::string& a = Seed();
    const std::string& b = Seed();
    // The cuts fall at any character, even inside a word. The + 1 lets the head be the whole of a
    // and the tail be empty, as substr accepts a start equal to the size.
    return a.substr(0, Below(a.size() + 1)) + b.substr(Below(b.size() + 1));
  }

  // A piece of a statement repeated many times: long lists, deep parentheses, many operands.
  std::string Repeated() {
    static const std::vector<std::pair<std::string, std::string>> forms = {
        {"SELECT a FROM t", " UNION SELECT a FROM t"},
        {"SELECT ", "("},
        {"SELECT a FROM ", "("},
        {"SELECT a FROM t WHERE a IN ", "(SELECT a FROM t WHERE a IN "},
        {"SELECT a FROM t WHERE a = 1", " AND a = 1"},
        {"CREATE TABLE t (a INT", ", c INT UNIQUE"},
        {"INSERT INTO t VALUES (1", ", -1"},
        {"SELECT a FROM t", ", u"},
        {"SELECT CASE a", " WHEN 1 THEN CASE a"},
    };
    const auto& [head, piece] = forms[Below(forms.size())];
    std::string text = head;
    // Half the draws give 1 to 50 repeats, the other half 1 to 3000, so both short and very deep
    // texts appear.
    const size_t count = 1 + Below(Below(2) ? 50 : 3000);
    for (size_t i = 0; i < count; ++i) text += piece;
    // Adds 0 to count closing parentheses, so balance is left to chance: the INSERT form with 2
    // repeats closes properly when exactly one is drawn.
    if (Below(2)) text += std::string(Below(count + 1), ')');
    return text;
  }

  std::string ByteMutated(std::string text) {
    // The explicit length is needed because the first byte is a null, at which a plain conversion
    // would stop. Keep it equal to the number of bytes listed.
    static const std::string bytes = std::string("\0\r\n\t'\"[]#;(),.*?@\\-/\xC7\xFE\xFF", 23);
    const size_t count = 1 + Below(4);
    // Erasing can empty the text, and Below must not be given 0.
    for (size_t i = 0; i < count && !text.empty(); ++i) {
      const size_t at = Below(text.size());
      const char c = bytes[Below(bytes.size())];
      switch (Below(3)) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.insert(at, 1, c);
          break;
        default:
          text.erase(at, 1);
          break;
      }
    }
    return text;
  }

  std::string PieceMutated(const std::string& seed) {
    std::vector<std::string> pieces = Pieces(seed);
    const size_t count = 1 + Below(4);
    for (size_t i = 0; i < count && !pieces.empty(); ++i) {
      const size_t at = Below(pieces.size());
      switch (Below(5)) {
        case 0:
          pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        case 1:
          // Duplicates a piece in place; vector::insert allows its argument to be an element of
          // the same vector.
          pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), pieces[at]);
          break;
        case 2:
          std::swap(pieces[at], pieces[Below(pieces.size())]);
          break;
        case 3:
          pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), Word());
          break;
        default:
          pieces[at] = Word();
          break;
      }
    }
    return Join(pieces);
  }

  std::mt19937_64 random_;
};

// The line and column of an error lie inside the text (the column after a line's last
// character counts: the end of the text).
void ExpectPlaceInside(const std::string& text, const TEngineErrorContext& context) {
  std::vector<size_t> lengths{0};
  // A null byte ends the text for positions, so a place beyond it counts as outside.
  for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lengths.push_back(0);
    } else {
      ++lengths.back();
    }
  }
  // The two ASSERTs return from this function on failure, which keeps the index into lengths below
  // in range.
  ASSERT_GE(context.ErrorLine, 1);
  ASSERT_LE(static_cast<size_t>(context.ErrorLine), lengths.size());
  EXPECT_GE(context.ErrorColumn, 1);
  EXPECT_LE(static_cast<size_t>(context.ErrorColumn), lengths[context.ErrorLine - 1] + 1);
}

TEST(SqlGrammarFuzz, EveryStatementParsesOrFailsWithAPlacedError) {
#ifdef TAVRIX_SLOW_BUILD
  const int64_t default_iterations = 1500;
#else
  const int64_t default_iterations = 4000;
#endif
  const int64_t iterations = EnvNumber("TAVRIX_SQL_FUZZ_ITERATIONS", default_iterations);
  const uint64_t seed = static_cast<uint64_t>(EnvNumber("TAVRIX_SQL_FUZZ_SEED", 20261214));
  SqlParseFixture fixture;
  // Declared after the fixture whose directory it uses, so it is destroyed first.
  TQueryStatement reused(*fixture.directory);
  Generator generator(seed);
  int64_t parsed = 0;
  for (int64_t i = 0; i < iterations; ++i) {
    const std::string text = generator.Next();
    // Mostly one statement object prepared again and again, now and then a new one.
    const bool fresh = i % 7 == 0;
    TQueryStatement* statement = &reused;
    if (fresh) statement = &fixture.Prepare("COMMIT");
    try {
      statement->Prepare(text);
      ++parsed;
      EXPECT_NE(statement->RootQuery(), nullptr);
      (void)DescribeQuery(*statement->RootQuery());
    } catch (const ETavrixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TAVRIX_SQLPARSE) << e.what() << "\n  statement: " << text.substr(0, 400);
      ExpectPlaceInside(text, e.Context());
      // On the reused object this also shows that the tree of an earlier success is gone after a
      // failure.
      EXPECT_EQ(statement->RootQuery(), nullptr);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not an engine error: " << e.what() << "\n  statement: " << text.substr(0, 400);
    }
    // To replay a failure, run from the start with the same seed, since the engine and the reused
    // statement carry state from earlier iterations.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "iteration " << i << " of seed " << seed;
      break;
    }
  }
  // The mutations keep a share of the statements valid, so the parsers' later stages run too.
  EXPECT_GT(parsed, iterations / 50);
}

}  // namespace
}  // namespace tavrix
