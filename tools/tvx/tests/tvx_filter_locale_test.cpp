// Filters on a Turkish (1055) table with indexes, run through tvx as separate processes: the
// ranges answered from the indexes must let through exactly the records that the same filter
// finds on an unindexed copy of the table, record by record. The program sets up its engine
// as any caller does; nothing here loads the locales for it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/field_types.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

constexpr const char* kColumns = "ID INTEGER, CODE VARCHAR(20), FLAG BOOLEAN, SM SMALLINT, QTY INTEGER";

// Texts that sort apart only under the Turkish collation, NULLs in every column, and the
// lowest and highest values of each numeric type.
constexpr const char* kRows[] = {
    "1,ZZE,true,1,-2147483648",     "2,Z,false,-32768,5",          "3,,,,",
    "4,ZA,true,5,7",                "5,zz,true,,-2147483648",      "6,ZÜ,,32767,2147483647",
    "7,Çay,false,-32768,0",         "8,çay,true,2,",               "9,İstanbul,,-1,-1",
    "10,ışık,false,,1",             "11,Iğdır,true,-32768,2147483647", "12,Zÿ,,7,3",
    "13,ZZ,false,32767,-2147483648", "14,Ab,true,0,0",             "15,aZ,,,9",
    "16,Straße,false,4,4",          "17,Æble,true,-2,-2",          "18,Œuvre,,6,6",
    "19,Y,true,-32768,",            "20,zZa,false,8,8",            "21,,true,-32768,-2147483648",
};

class TvxFilterLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream csv(folder_.Path() + "/rows.csv");
    csv << "ID,CODE,FLAG,SM,QTY\n";
    for (const char* row : kRows) csv << row << "\n";
    csv.close();
    const std::string dir = folder_.Path();
    ASSERT_EQ(Tvx({"create", dir, "T", kColumns, "--locale", "1055", "--index", "PRIMARY(ID) UNIQUE", "--index",
                   "CODE(CODE)", "--index", "CODEDESC(CODE DESC)", "--index", "CODENC(CODE) NOCASE", "--index",
                   "FLAG(FLAG)", "--index", "SM(SM)", "--index", "SMDESC(SM DESC)", "--index", "QTY(QTY)"})
                  .exitCode,
              0);
    ASSERT_EQ(Tvx({"create", dir, "PLAIN", kColumns, "--locale", "1055"}).exitCode, 0);
    for (const char* table : {"T", "PLAIN"})
      ASSERT_EQ(Tvx({"insert", dir, table, dir + "/rows.csv"}).exitCode, 0) << table;
  }

  std::string Ids(const std::string& table, const std::string& filter) {
    const testing::ProgramResult run = Tvx({"ids", folder_.Path(), table, "--filter", filter});
    EXPECT_EQ(run.exitCode, 0) << filter << ": " << run.errors;
    return run.output;
  }

  std::string Count(const std::string& table, const std::string& filter) {
    const testing::ProgramResult run = Tvx({"count", folder_.Path(), table, "--filter", filter});
    EXPECT_EQ(run.exitCode, 0) << filter << ": " << run.errors;
    return run.output;
  }

  testing::TempFolder folder_;
};

std::string Joined(const std::string& lines) {
  std::string joined;
  for (const std::string& line : Lines(lines)) joined += (joined.empty() ? "" : " ") + line;
  return joined;
}

TEST_F(TvxFilterLocaleTest, IndexedFiltersEqualTheUnindexedCopy) {
  const char* filters[] = {
      "CODE LIKE 'Z%'",        "CODE IS NOT NULL",          "CODE IS NULL",
      "CODE > 'Z'",            "CODE >= 'Z'",               "CODE <= 'ZZ'",
      "CODE <> 'Z'",           "CODE BETWEEN 'A' AND 'Z'",  "UPPER(CODE) LIKE 'Z%'",
      "UPPER(CODE) = 'ZZ'",    "CODE IN ('Z', 'ZA')",       "CODE NOT IN ('Z', 'Çay')",
      "CODE LIKE 'Ç%'",        "UPPER(CODE) LIKE 'I%'",     "UPPER(CODE) LIKE 'İ%'",
      "FLAG <> FALSE",         "FLAG = TRUE",               "FLAG <> TRUE",
      "SM <> -32768",          "SM NOT IN (-32768, 5)",     "SM <> 32767",
      "SM < -32768",           "SM > 32767",                "SM <= -32768",
      "QTY <> -2147483648",    "QTY NOT IN (-2147483648)",  "QTY <> 2147483647",
      "QTY NOT BETWEEN -2147483648 AND 0", "QTY < -2147483648", "QTY > 2147483647",
  };
  for (const char* filter : filters) {
    const std::string expected = Ids("PLAIN", filter);
    EXPECT_EQ(Ids("T", filter), expected) << filter;
    EXPECT_EQ(Count("T", filter), std::to_string(Lines(expected).size()) + "\n") << filter;
  }
}

// The cases found lost, against the rows written out by hand.
TEST_F(TvxFilterLocaleTest, TextRangesKeepEveryRowUnderTheTurkishCollation) {
  EXPECT_EQ(Joined(Ids("T", "CODE LIKE 'Z%'")), "1 2 4 6 12 13");
  EXPECT_EQ(Count("T", "CODE IS NOT NULL"), "19\n");
  EXPECT_EQ(Joined(Ids("T", "FLAG <> FALSE")), "1 3 4 5 6 8 9 11 12 14 15 17 18 19 21");
  EXPECT_EQ(Joined(Ids("T", "SM <> -32768")), "1 3 4 5 6 8 9 10 12 13 14 15 16 17 18 20");
  EXPECT_EQ(Joined(Ids("T", "QTY <> -2147483648")), "2 3 4 6 7 8 9 10 11 12 14 15 16 17 18 19 20");
}

TEST_F(TvxFilterLocaleTest, CopyWithAFilterCopiesEveryMatchingRow) {
  const std::string dir = folder_.Path();
  int n = 0;
  for (const char* filter : {"CODE LIKE 'Z%'", "CODE IS NOT NULL", "SM <> -32768"}) {
    const std::string part = "PART" + std::to_string(++n);
    const testing::ProgramResult copy = Tvx({"copy", dir, "T", part, "--filter", filter});
    ASSERT_EQ(copy.exitCode, 0) << filter << ": " << copy.errors;
    EXPECT_EQ(Count(part, "ID > 0"), Count("PLAIN", filter)) << filter;
  }
}

// TEXTSEARCH answered from the full-text index and TEXTOCCURS tested record by record find the
// same words for a prefix, also over letters the collation expands (Æ as AE, Œ as OE, ß as SS).
// tvx cannot define a full-text index, so the table is made here; the rows and the filters go
// through tvx.
TEST(TvxTextSearchLocale, PrefixesOverExpandingLettersAgreeWithTheIndex) {
  testing::TempFolder folder;
  const std::string dir = folder.Path();
  {
    TDataEngine engine;
    engine.Activate(TEngineActivation{});
    TDataDirectory* directory = engine.CreateSession()->OpenDirectory("", dir + "/", false);
    TTableStructure s;
    s.LocaleID = 1055;
    s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
    s.Fields.push_back(TFieldDefinition::Make(2, "TITLE", FLD_STRING, 0, 40));
    s.Indexes[0].SetFieldNumber(0, 1);
    s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 2);
    TDataCursor cursor(*directory);
    cursor.SetTableName("NOTLAR");
    cursor.Exclusive = true;
    cursor.CreateTable(s);
  }
  std::ofstream csv(dir + "/rows.csv");
  csv << "ID,TITLE\n1,Æble\n2,aerial\n3,Œuvre\n4,oeil\n5,Straße\n6,strasse\n7,ssh\n8,szene\n9,ada\n10,ßx\n";
  csv.close();
  ASSERT_EQ(Tvx({"insert", dir, "NOTLAR", dir + "/rows.csv"}).exitCode, 0);
  const auto ids = [&](const std::string& filter) {
    const testing::ProgramResult run = Tvx({"ids", dir, "NOTLAR", "--filter", filter});
    EXPECT_EQ(run.exitCode, 0) << filter << ": " << run.errors;
    return Joined(run.output);
  };
  const struct {
    const char* words;
    const char* expected;
  } cases[] = {{"AE*", "1 2"}, {"Æ*", "1 2"}, {"OE*", "3 4"}, {"Œ*", "3 4"}, {"SS*", "7 10"}, {"ß*", "7 10"},
               {"STRASS*", "5 6"}, {"S*", "5 6 7 8 10"}, {"A*", "1 2 9"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ids(std::string("TEXTSEARCH('") + c.words + "' IN TITLE)"), c.expected) << c.words;
    EXPECT_EQ(ids(std::string("TEXTOCCURS('") + c.words + "' IN TITLE) > 0"), c.expected) << c.words;
  }
}

}  // namespace
}  // namespace tavrix
