// Random expressions over non-NULL values, evaluated here and by python3's sqlite3 module.
// Left out where the dialects differ by design: integer division (FLOAT here), empty text
// results (NULL here), case changes beyond ASCII.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/expr/tests/expr_evaluator_helpers.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// Holds one expression in two spellings built from the same operands, so both engines must reach
// the same value. The kind matters only to the Python script, which has to turn SQLite's 1 and 0
// back into TRUE and FALSE.
struct Generated {
  std::string kind;  // bool, int or text: how the outcome is written
  std::string ours;
  std::string theirs;
};

// Every choice is drawn from the one random_ engine, so the cases depend on the seed and on the
// order of the calls. Adding or removing a draw changes every case generated after it.
class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::string IntText() { return std::to_string(Int(-20, 20)); }
  // One to five letters out of A to D and a to d. So small an alphabet makes equal words, matches
  // and trimmed ends frequent, and with no quote, tab or line break a word needs no escaping in
  // SQL or in the tab-separated listing.
  std::string Word() {
    std::string w;
    const int n = Int(1, 5);
    for (int i = 0; i < n; ++i) w += static_cast<char>(Int(0, 3) == 0 ? 'A' + Int(0, 3) : 'a' + Int(0, 3));
    return w;
  }
  std::string TextLiteral() { return "'" + Word() + "'"; }
  // An integer or a text literal, the same kind for every call of one case.
  std::string Literal(bool text) { return text ? TextLiteral() : IntText(); }

  Generated Next() {
    // Drawn once so that a, b, c and d share a kind and a comparison never mixes text with
    // integers. The cases from 7 on draw their own operands.
    const bool text = Int(0, 1) == 1;
    const std::string a = Literal(text), b = Literal(text), c = Literal(text), d = Literal(text);
    static const char* kComparisons[] = {"=", "<>", "<", ">", "<=", ">="};
    switch (Int(0, 14)) {
      case 0: {
        const std::string op = kComparisons[Int(0, 5)];
        return {"bool", a + " " + op + " " + b, a + " " + op + " " + b};
      }
      case 1:
        // The bounds are not sorted, so 5 BETWEEN 9 AND 1 can occur and must be FALSE.
        return {"bool", a + " BETWEEN " + b + " AND " + c, a + " BETWEEN " + b + " AND " + c};
      case 2:
        // The tested value is also the last list item, so the answer is FALSE every time and a
        // match in the final place must not be missed.
        return {"bool", a + " NOT IN (" + b + ", " + c + ", " + a + ")", a + " NOT IN (" + b + ", " + c + ", " + a + ")"};
      case 3:
        return {"bool", a + " IN (" + b + ", " + c + ")", a + " IN (" + b + ", " + c + ")"};
      case 4: {
        const std::string s = "CASE WHEN " + a + " > " + b + " THEN " + c + " WHEN " + a + " = " + b + " THEN " + a +
                              " ELSE " + d + " END";
        return {text ? "text" : "int", s, s};
      }
      case 5:
        return {text ? "text" : "int", "COALESCE(" + a + ", " + b + ")", "COALESCE(" + a + ", " + b + ")"};
      case 6:
        // Equal operands give NULL, which the script writes for Python's None.
        return {text ? "text" : "int", "NULLIF(" + a + ", " + b + ")", "NULLIF(" + a + ", " + b + ")"};
      case 7: {
        const std::string x = IntText(), y = IntText();
        return {"int", "ABS(" + x + " * " + y + ")", "ABS(" + x + " * " + y + ")"};
      }
      case 8: {
        // A word has at most five letters, so start 6 lies past its end and count 0 takes nothing.
        // Both give empty text, which is expected as NULL.
        const std::string s = TextLiteral(), from = std::to_string(Int(1, 6)), count = std::to_string(Int(0, 6));
        return {"text", "SUBSTRING(" + s + " FROM " + from + " FOR " + count + ")",
                "substr(" + s + ", " + from + ", " + count + ")"};
      }
      case 9: {
        // A word has at least one letter, so the search text is never empty, even when substr is
        // asked for two letters of a one-letter word.
        const std::string s = TextLiteral(), search = "'" + Word().substr(0, Int(1, 2)) + "'", with = TextLiteral();
        return {"text", "REPLACE(" + search + " WITH " + with + " IN " + s + ")",
                "replace(" + s + ", " + search + ", " + with + ")"};
      }
      case 10: {
        const std::string s = TextLiteral();
        return {"int", "LENGTH(" + s + ")", "length(" + s + ")"};
      }
      case 11: {
        const std::string s = TextLiteral(), ch = std::string("'") + static_cast<char>('a' + Int(0, 3)) + "'";
        static const char* kOurs[] = {"LEADING", "TRAILING", "BOTH"};
        static const char* kTheirs[] = {"ltrim", "rtrim", "trim"};
        const int k = Int(0, 2);
        return {"text", std::string("TRIM(") + kOurs[k] + " " + ch + " FROM " + s + ")",
                std::string(kTheirs[k]) + "(" + s + ", " + ch + ")"};
      }
      case 12: {
        const std::string s = TextLiteral(), fn = Int(0, 1) ? "UPPER" : "LOWER";
        return {"text", fn + "(" + s + ")", fn + "(" + s + ")"};
      }
      case 13: {
        static const char* kOps[] = {"+", "-", "*"};
        const std::string op = kOps[Int(0, 2)], x = IntText(), y = IntText();
        // Tests precedence as well: 2 + 3 * 1000 must be 3002, not 5000. The spaces around the
        // operator keep 3 - -5 from containing two adjacent minus signs, which would start an SQL
        // comment.
        return {"int", x + " " + op + " " + y + " * 1000", x + " " + op + " " + y + " * 1000"};
      }
      default: {
        // The divisor runs from 1 to 7 with either sign and is never zero. SQLite gives the
        // remainder the sign of the left operand, so -7 MOD 3 must be -1 here too.
        const std::string x = IntText(), y = std::to_string(Int(1, 7) * (Int(0, 1) ? 1 : -1));
        return {"int", x + " MOD " + y, x + " % " + y};
      }
    }
  }

 private:
  std::mt19937 random_;
};

TEST(ExpressionSqliteCompareTest, RandomExpressionsAgreeWithSqlite) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  Generator generator(20240301);
  std::vector<Generated> cases;
  std::string listing;
  for (int i = 0; i < 600; ++i) {
    cases.push_back(generator.Next());
    listing += cases.back().kind + "\t" + cases.back().theirs + "\n";
  }
  testing::TempFolder folder;
  testing::WriteWholeFile(folder.File("cases.txt"), listing);
  // Writes one result line per input line in the same order, as results are matched to cases by
  // position alone. None and empty text both become NULL, because empty text is NULL in this
  // engine.
  const std::string script =
      "import sqlite3, sys\n"
      "db = sqlite3.connect(':memory:')\n"
      "out = []\n"
      "for line in open(sys.argv[1] + '/cases.txt'):\n"
      "    kind, expr = line.rstrip('\\n').split('\\t')\n"
      "    v = db.execute('SELECT ' + expr).fetchone()[0]\n"
      "    if v is None or v == '': out.append('NULL')\n"
      "    elif kind == 'bool': out.append('TRUE' if v else 'FALSE')\n"
      "    else: out.append(str(v))\n"
      "open(sys.argv[1] + '/results.txt', 'w').write('\\n'.join(out) + '\\n')\n";
  // An expression SQLite rejects raises in Python and ends it with a nonzero code, so the test
  // stops here. With -c, the folder arrives as sys.argv[1].
  ASSERT_EQ(testing::RunProgram({"python3", "-c", script, folder.Path()}).exitCode, 0);
  std::istringstream results(testing::ReadWholeFile(folder.File("results.txt")));
  for (const Generated& c : cases) {
    std::string expected;
    ASSERT_TRUE(std::getline(results, expected));
    testing::FakeRow row;
    EXPECT_EQ(testing::Evaluate(c.ours, row), expected) << c.ours << "  vs  " << c.theirs;
  }
}

}  // namespace
}  // namespace tavrix
