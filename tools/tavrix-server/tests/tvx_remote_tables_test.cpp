// tvx's table, index and record commands against a tavrix-server process: run step by step on
// a local folder and on the server's database, each step prints the same, and the tables stay
// the same (their `info`, `dump` and files). A user who may only read and insert is refused the
// changes with the server's error, and the server's refusals arrive as the local ones do.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tavrix-server/tests/tvx_remote_fixture.h"

namespace tavrix {
namespace {

using testing::TvxRemoteTest;

// `info` without the lines that tell how the table was written rather than what it holds: the
// moment of the last change, and the BLOB revision counters, which a BLOB written through a
// client's buffer on the server advances once and one written locally through the cursor's
// own buffer twice.
std::string InfoWithoutTime(const std::string& info) {
  std::istringstream lines(info);
  std::string line, kept;
  while (std::getline(lines, line))
    if (line.rfind("last update:", 0) != 0 && line.rfind("last BLOB revision:", 0) != 0 &&
        line.rfind("BLOB change counter:", 0) != 0)
      kept += line + "\n";
  return kept;
}

// The moments that verify and repair write in their log lines: each side's own clock.
std::string WithoutMoments(const std::string& text) {
  static const std::regex moment(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  return std::regex_replace(text, moment, "<moment>");
}

class TvxRemoteTablesTest : public TvxRemoteTest {
 protected:
  // The table's files on both sides hold the same bytes, but for the moment of the last change
  // in the data header and the database each field definition names as its origin (each
  // side's own folder).
  void ExpectSameFiles(const std::string& table) {
    SCOPED_TRACE(table);
    const auto read = [&](const char* folder, const std::string& extension) {
      std::ifstream file(folder_.File(folder) + "/" + table + extension, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    for (const char* extension : {".idx", ".blb"}) EXPECT_EQ(read("firma", extension), read("yerel", extension));
    std::string there = read("firma", ".dat"), here = read("yerel", ".dat");
    ASSERT_EQ(there.size(), here.size());
    ASSERT_GT(here.size(), 512u);
    const auto blank = [](std::string& bytes, size_t from, size_t count) {
      bytes.replace(from, count, std::string(count, '\0'));
    };
    constexpr size_t kLastUpdate = 63, kFieldCount = 47, kOriginDatabase = 591, kOriginDatabaseSize = 101;
    const size_t fields = uint8_t(here[kFieldCount]) | size_t(uint8_t(here[kFieldCount + 1])) << 8;
    for (std::string* bytes : {&there, &here}) {
      blank(*bytes, kLastUpdate, 8);
      for (size_t i = 0; i < fields; ++i) blank(*bytes, 512 + 768 * i + kOriginDatabase, kOriginDatabaseSize);
    }
    EXPECT_TRUE(there == here);
  }
  // The table's info (without its time) and rows agree on both sides.
  void ExpectSameTable(const std::string& table) {
    SCOPED_TRACE(table);
    const auto here = Local({"info", table});
    const auto there = Remote({"info", table});
    ASSERT_EQ(there.exitCode, 0) << there.errors;
    EXPECT_EQ(InfoWithoutTime(there.output), InfoWithoutTime(here.output));
    EXPECT_EQ(Remote({"dump", table, "--with-id"}).output, Local({"dump", table, "--with-id"}).output);
  }
};

TEST_F(TvxRemoteTablesTest, EachCommandGivesTheSameOutputAndTableLocallyAndThroughTheServer) {
  std::ofstream(folder_.File("rows.csv")) << "AD,SEHIR,NOTU,RESIM\n"
                                          << "Şükrü Öztürk,İzmir,\"ilk satır, virgüllü\",0x00ff10\n"
                                          << "ayşe,Bursa,,\n"
                                          << "Çağlar,Iğdır,\"\",0x" << std::string(3000, 'a') << "\n"
                                          << "Zeki,Ankara,uzun not,\n";
  std::ofstream(folder_.File("more.csv")) << "AD,SEHIR\nİlker,Van\nÖmer,Muş\n";
  // A step per line: the command after DIR's place, and the output it must give.
  struct TStep {
    std::vector<std::string> command;
    const char* output;  // null: only the same on both sides
  };
  const std::vector<TStep> steps = {
      {{"create", "Cari", "ID AUTOINC, AD VARCHAR(40), SEHIR VARCHAR(20), NOTU MEMO, RESIM BLOB", "--index",
        "PRIMARY(ID)", "--index", "ByAd(AD) NOCASE", "--page-size", "2048"},
       ""},
      {{"create", "Bos", "K INTEGER, T VARCHAR(5)", "--locale", "0"}, ""},
      {{"tables"}, "bos\ncari\n"},
      {{"insert", "Cari", folder_.File("rows.csv")}, "4\n"},
      {{"insert", "Cari", folder_.File("more.csv"), "--transaction"}, "2\n"},
      {{"info", "Cari"}, nullptr},
      {{"dump", "Cari", "--with-id"}, nullptr},
      {{"dump", "Cari", "--index", "ByAd", "--range", "A", "M"}, nullptr},
      {{"ids", "Cari", "--filter", "SEHIR > 'C'"}, nullptr},
      {{"update", "Cari", "--id", "2", "SEHIR=Kütahya", "NOTU=yeni not", "RESIM=0x0102"}, ""},
      {{"update", "Cari", "--id", "1", "NOTU=", "RESIM="}, ""},
      {{"delete", "Cari", "--id", "3"}, ""},
      {{"dump", "Cari", "--with-id"}, nullptr},
      {{"index-add", "Cari", "BySehir(SEHIR DESC, AD) UNIQUE"}, ""},
      {{"index-drop", "Cari", "ByAd"}, ""},
      {{"info", "Cari"}, nullptr},
      {{"dump", "Cari", "--index", "BySehir"}, nullptr},
      {{"alter", "Cari", "ID AUTOINC, AD VARCHAR(50), SEHIR VARCHAR(20), NOTU MEMO, RESIM BLOB, YAS INTEGER",
        "--index", "PRIMARY(ID)", "--index", "BySehir(SEHIR)", "--description", "Cari kartlar"},
       ""},
      {{"optimize", "Cari", "--index", "BySehir", "--no-backup"}, "5\n"},
      // The slots now follow BySehir, not the primary index.
      {{"dump", "Cari", "--with-id"}, nullptr},
      {{"dump", "Cari", "--filter", "ID > 1"}, nullptr},
      {{"verify", "Cari"}, nullptr},
      {{"repair", "Cari", "--rebuild-indexes"}, nullptr},
      {{"upgrade", "Cari"}, "Cari is already at the highest table version of 4.00, upgrade aborted\n"},
      {{"index-add", "Bos", "PRIMARY(K)"}, ""},
      {{"empty", "Cari"}, ""},
      {{"count", "Cari"}, "0\n"},
      {{"rename", "Bos", "Yeni"}, ""},
      {{"tables"}, "cari\nyeni\n"},
  };
  for (const TStep& step : steps) {
    std::string text;
    for (const std::string& word : step.command) text += word + " ";
    SCOPED_TRACE(text);
    const auto here = Local(step.command);
    const auto there = Remote(step.command);
    ASSERT_EQ(here.exitCode, 0) << here.errors;
    ASSERT_EQ(there.exitCode, 0) << there.errors;
    if (step.command[0] == "info")
      EXPECT_EQ(InfoWithoutTime(there.output), InfoWithoutTime(here.output));
    else if (step.command[0] == "verify" || step.command[0] == "repair")
      EXPECT_EQ(WithoutMoments(there.output), WithoutMoments(here.output));
    else
      EXPECT_EQ(there.output, here.output);
    if (step.output) {
      EXPECT_EQ(here.output, step.output);
    }
  }
  ExpectSameTable("Cari");
  ExpectSameTable("Yeni");
  ExpectSameFiles("cari");
  ExpectSameFiles("yeni");
  EXPECT_EQ(Remote({"drop", "Yeni"}).exitCode, 0);
  EXPECT_EQ(Local({"drop", "Yeni"}).exitCode, 0);
  EXPECT_EQ(Remote({"tables"}).output, "cari\n");
}

// The engine's refusals come back as locally, with the same code: a table that exists, an
// index or a record that does not, a unique index over duplicate keys.
TEST_F(TvxRemoteTablesTest, RefusalsGiveTheSameErrorsLocallyAndThroughTheServer) {
  std::ofstream(folder_.File("rows.csv")) << "AD,SEHIR\nAli,Van\nVeli,Van\n";
  for (const auto& create : {Local({"create", "Cari", "ID AUTOINC, AD VARCHAR(20), SEHIR VARCHAR(20)"}),
                             Remote({"create", "Cari", "ID AUTOINC, AD VARCHAR(20), SEHIR VARCHAR(20)"}),
                             Local({"insert", "Cari", folder_.File("rows.csv")}),
                             Remote({"insert", "Cari", folder_.File("rows.csv")})})
    ASSERT_EQ(create.exitCode, 0) << create.errors;
  const std::vector<std::vector<std::string>> refused = {
      {"create", "Cari", "X INTEGER"},
      {"index-add", "Cari", "BySehir(SEHIR) UNIQUE"},
      {"index-drop", "Cari", "Yok"},
      {"update", "Cari", "--id", "9", "AD=Can"},
      {"delete", "Cari", "--id", "9"},
      {"drop", "Yok"},
      {"rename", "Yok", "Var"},
  };
  for (const auto& command : refused) {
    SCOPED_TRACE(command[0]);
    const auto here = Local(command);
    const auto there = Remote(command);
    EXPECT_EQ(here.exitCode, 1) << here.errors;
    EXPECT_EQ(there.exitCode, 1) << there.errors;
    // The same code; the message may name the database as the server knows it.
    EXPECT_EQ(there.errors.substr(0, there.errors.find(':')), here.errors.substr(0, here.errors.find(':')))
        << here.errors << there.errors;
  }
  ExpectSameTable("Cari");
  ExpectSameFiles("cari");
}

// Okur may read and insert: every change of a table's structure is refused with 11288 and
// leaves the table as it was; reading it goes on.
TEST_F(TvxRemoteTablesTest, AUserWithoutTheRightIsRefused) {
  ASSERT_EQ(Remote({"create", "Cari", "ID AUTOINC, AD VARCHAR(20)", "--index", "ByAd(AD)"}).exitCode, 0);
  std::ofstream(folder_.File("rows.csv")) << "AD\nAli\n";
  ASSERT_EQ(Remote({"insert", "Cari", folder_.File("rows.csv")}, "Okur").exitCode, 0);
  const std::string before = Remote({"info", "Cari"}).output;
  const std::vector<std::vector<std::string>> refused = {
      {"create", "Yeni", "X INTEGER"},
      {"alter", "Cari", "ID AUTOINC, AD VARCHAR(30)"},
      {"index-add", "Cari", "ById(ID)"},
      {"index-drop", "Cari", "ByAd"},
      {"empty", "Cari"},
      {"drop", "Cari"},
      {"rename", "Cari", "Kisi"},
      {"optimize", "Cari"},
      {"repair", "Cari"},
      {"update", "Cari", "--id", "1", "AD=Can"},
      {"delete", "Cari", "--id", "1"},
  };
  for (const auto& command : refused) {
    SCOPED_TRACE(command[0]);
    const auto result = Remote(command, "Okur");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors.rfind("error 11288", 0), 0u) << result.errors;
  }
  EXPECT_EQ(InfoWithoutTime(Remote({"info", "Cari"}, "Okur").output), InfoWithoutTime(before));
  EXPECT_EQ(Remote({"dump", "Cari"}, "Okur").output, "ID,AD\n1,Ali\n");
  EXPECT_EQ(Remote({"verify", "Cari"}).exitCode, 0);
}

// An encrypted table made through the server: its header facts without the password, the
// whole of it with the password, as locally.
TEST_F(TvxRemoteTablesTest, AnEncryptedTableShowsTheSameInfoWithAndWithoutItsPassword) {
  std::ofstream(folder_.File("rows.csv")) << "AD\nGizli Ali\n";
  const std::vector<std::vector<std::string>> steps = {
      {"create", "Kasa", "ID AUTOINC, AD VARCHAR(20)", "--password", "şifre-1"},
      {"insert", "Kasa", folder_.File("rows.csv"), "--password", "şifre-1"},
      {"info", "Kasa"},
      {"info", "Kasa", "--password", "şifre-1"},
      {"dump", "Kasa", "--password", "şifre-1"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step[0]);
    const auto here = Local(step);
    const auto there = Remote(step);
    ASSERT_EQ(here.exitCode, 0) << here.errors;
    ASSERT_EQ(there.exitCode, 0) << there.errors;
    EXPECT_EQ(InfoWithoutTime(there.output), InfoWithoutTime(here.output));
  }
  const auto refused = Remote({"dump", "Kasa"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.errors.substr(0, 10), Local({"dump", "Kasa"}).errors.substr(0, 10)) << refused.errors;
}

// lock --transaction takes the table's transaction on the server. What the server's requests
// cannot carry is bad usage there: the other lock kinds (the local process's own locks), an
// alter that accepts lost data, an index build that drops duplicates.
TEST_F(TvxRemoteTablesTest, LockTakesATransactionAndWhatTheServerCannotCarryIsBadUsage) {
  ASSERT_EQ(Remote({"create", "Cari", "AD VARCHAR(20)"}).exitCode, 0);
  const auto held = Remote({"lock", "Cari", "--transaction", "0"});
  EXPECT_EQ(held.exitCode, 0) << held.errors;
  EXPECT_EQ(held.output, "locked\n");
  const std::vector<std::vector<std::string>> refused = {
      {"lock", "Cari", "--write", "0"},
      {"alter", "Cari", "AD VARCHAR(5)", "--continue"},
      {"alter", "Cari", "AD VARCHAR(5)", "--stop-asking"},
      {"index-add", "Cari", "ByAd(AD) UNIQUE", "--drop-duplicates"},
  };
  for (const auto& command : refused) {
    const auto result = Remote(command);
    EXPECT_EQ(result.exitCode, 2) << command[0] << ": " << result.errors;
    EXPECT_TRUE(result.output.empty());
  }
  EXPECT_NE(Remote({"info", "Cari"}).output.find("index count: 1\n"), std::string::npos);
}

}  // namespace
}  // namespace tavrix
