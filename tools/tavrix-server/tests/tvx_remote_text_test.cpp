// tvx import and export through a tavrix-server process with the client's own file: the same
// UTF-8 (or --raw) text leaves the same table as the same command on a local folder (its dump
// with RecordIDs and its info), an export writes the same bytes, and a bad file gives the
// same error naming its line while nothing of it stays in the table.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support/temp_folder.h"
#include "tools/tavrix-server/tests/tvx_remote_fixture.h"

namespace tavrix {
namespace {

using testing::ReadWholeFile;

// `info` without the moment of the last change, each side's own clock.
std::string InfoWithoutTime(const std::string& info) {
  std::istringstream lines(info);
  std::string line, kept;
  while (std::getline(lines, line))
    if (line.rfind("last update:", 0) != 0) kept += line + "\n";
  return kept;
}

constexpr const char* kColumns =
    "NO AUTOINC, ID INTEGER, AD VARCHAR(40), TUTAR MONEY, GUN DATE, SAAT TIME, ANI TIMESTAMP, ORAN FLOAT, "
    "ADET SMALLINT, AKTIF BOOLEAN, NOTU MEMO";

class TvxRemoteTextTest : public testing::TvxRemoteTest {
 protected:
  void CreateBoth(const std::string& table) {
    for (const char* dir : {"firma", "yerel"}) {
      const auto created =
          Tvx({"create", folder_.File(dir), table, kColumns, "--index", "PRIMARY(ID)", "--index", "ByAd(AD)"});
      ASSERT_EQ(created.exitCode, 0) << created.errors;
    }
  }
  // The same command on both sides, FILE the same local file: the same exit code, output and
  // standard error.
  testing::ProgramResult Same(const std::vector<std::string>& command) {
    const testing::ProgramResult here = Local(command);
    const testing::ProgramResult there = Remote(command);
    EXPECT_EQ(there.exitCode, here.exitCode) << command[0] << ": " << here.errors << " | " << there.errors;
    EXPECT_EQ(there.output, here.output) << command[0];
    EXPECT_EQ(there.errors, here.errors) << command[0];
    return here;
  }
  // Both sides' table holds the same records with the same RecordIDs and header facts.
  void ExpectSameTable(const std::string& table) {
    const auto dump_here = Local({"dump", table, "--with-id"});
    const auto dump_there = Remote({"dump", table, "--with-id"});
    ASSERT_EQ(dump_here.exitCode, 0) << dump_here.errors;
    EXPECT_EQ(dump_there.output, dump_here.output) << table;
    const auto info_here = Local({"info", table});
    const auto info_there = Remote({"info", table});
    ASSERT_EQ(info_here.exitCode, 0) << info_here.errors;
    EXPECT_EQ(InfoWithoutTime(info_there.output), InfoWithoutTime(info_here.output)) << table;
  }
  // A UTF-8 file of the test's, named in the test's folder (not a database folder).
  std::string Write(const std::string& name, const std::string& text) {
    testing::WriteWholeFile(folder_.File(name), text);
    return folder_.File(name);
  }
};

TEST_F(TvxRemoteTextTest, AUtf8FileGivesTheSameTableAndTheSameExportedBytes) {
  CreateBoth("Cari");
  // A byte order mark, LF and CR LF record ends, Turkish letters, doubled quotes, delimiters
  // and a line end inside quoted values, NULLs, dates, money and a memo column (left NULL).
  const std::string rows = Write(
      "rows.txt",
      "\xEF\xBB\xBF"
      "ID,AD,TUTAR,GUN,SAAT,ANI,ORAN,ADET,AKTIF,NOTU\n"
      "1,\"Çağrı Şahin, Iğdır\",12.5,2024-02-29,08:30:00.000,2024-02-29 23:59:59.500,0.25,-3,true,uzun not\r\n"
      "2,\"Virgül, ve \"\"tırnak\"\"\",,1999-12-31,,,,,,\n"
      "3,\"İki\nsatır ğüşöçİı\",-7.25,,,,1e10,32767,false,\"ikinci\"\n"
      "4,,0,2000-01-01,23:59:59.999,,,,,\n"
      "5,\"ĞÜŞİÖÇ ğüşıöç\",99999999.99,1900-01-01,00:00:00.000,1900-01-01 00:00:00.000,-0.5,0,true,\n");
  EXPECT_EQ(Same({"import", "Cari", rows}).output, "5\n");
  ExpectSameTable("Cari");
  // A memo value that an export leaves empty, counted on both sides.
  EXPECT_EQ(Same({"insert", "Cari", Write("notlu.csv", "ID,AD,NOTU\n6,notlu,bir not\n")}).output, "1\n");

  // Exports: UTF-8, another delimiter, and the engine's own bytes; the same bytes on both sides.
  const std::vector<std::vector<std::string>> exports = {
      {}, {"--delimiter", ";"}, {"--raw"}, {"--raw", "--delimiter", "ş"}};
  for (const auto& options : exports) {
    std::vector<std::string> here = {"export", "Cari", folder_.File("yerel.txt")};
    std::vector<std::string> there = {"export", "Cari", folder_.File("uzak.txt")};
    here.insert(here.end(), options.begin(), options.end());
    there.insert(there.end(), options.begin(), options.end());
    const auto local = Local(here);
    const auto remote = Remote(there);
    ASSERT_EQ(local.exitCode, 0) << local.errors;
    ASSERT_EQ(remote.exitCode, 0) << remote.errors;
    EXPECT_EQ(remote.output, "6\n");
    EXPECT_NE(remote.errors.find("NOTU; 1 value written empty"), std::string::npos) << remote.errors;
    EXPECT_EQ(remote.output, local.output);
    EXPECT_EQ(remote.errors, local.errors);
    const std::string written = ReadWholeFile(folder_.File("yerel.txt"));
    EXPECT_EQ(ReadWholeFile(folder_.File("uzak.txt")), written) << (options.empty() ? "UTF-8" : options[0]);
  }
  EXPECT_NE(ReadWholeFile(folder_.File("uzak.txt")).find("\xFE"), std::string::npos);  // 'ş' in Windows-1254

  // The UTF-8 export read back, and the raw one read back with --raw, both sides.
  ASSERT_EQ(Remote({"export", "Cari", folder_.File("geri.txt")}).exitCode, 0);
  EXPECT_EQ(ReadWholeFile(folder_.File("geri.txt")).substr(0, 9), "NO,ID,AD,");
  ASSERT_EQ(Remote({"export", "Cari", folder_.File("geri.raw"), "--raw"}).exitCode, 0);
  CreateBoth("Geri");
  CreateBoth("Ham");
  ASSERT_EQ(Remote({"empty", "Cari"}).exitCode, 0);
  ASSERT_EQ(Local({"empty", "Cari"}).exitCode, 0);
  EXPECT_EQ(Same({"import", "Geri", folder_.File("geri.txt"), "--delimiter", ","}).output, "6\n");
  EXPECT_EQ(Same({"import", "Ham", folder_.File("geri.raw"), "--raw"}).output, "6\n");
  ExpectSameTable("Geri");
  ExpectSameTable("Ham");
  EXPECT_EQ(Remote({"dump", "Ham"}).output, Remote({"dump", "Geri"}).output);
  const std::string dump = Remote({"dump", "Geri"}).output;
  EXPECT_NE(dump.find("\"Virgül, ve \"\"tırnak\"\"\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("İki\nsatır ğüşöçİı"), std::string::npos) << dump;

  // A file of several fills of the engine's text buffer, lines of varied lengths.
  std::string many = "ID,AD,TUTAR\n";
  const char* pieces[] = {"ğ", ",", "\"\"", "ş"};
  for (int i = 1; i <= 3000; ++i) {
    std::string name;
    for (int n = 0; n < i % 13; ++n) name += pieces[(i + n) % 4];
    many += std::to_string(i) + ",\"" + name + "Çarşı " + std::to_string(i) + "\"," + std::to_string(i) + ".25\n";
  }
  CreateBoth("Cok");
  EXPECT_EQ(Same({"import", "Cok", Write("cok.txt", many)}).output, "3000\n");
  ExpectSameTable("Cok");
}

TEST_F(TvxRemoteTextTest, ABadFileGivesTheSameErrorAndLeavesTheTableAsItWas) {
  CreateBoth("Cari");
  const std::string good = Write("iyi.txt", "ID,AD\n1,bir\n2,iki\n");
  ASSERT_EQ(Same({"import", "Cari", good}).output, "2\n");

  // A bad value after two fills of the engine's text buffer.
  std::string long_file = "ID,AD\n";
  for (int i = 100; i < 2600; ++i) long_file += std::to_string(i) + ",\"" + std::string(30, 'x') + " ğüşiöç\"\n";
  long_file += "2600,x,fazla\n";
  struct TCase {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    const char* error;  // a piece of the error both sides print
    bool missing = false;  // no file at all
  };
  const std::vector<TCase> cases = {
      {"a bad money value", "ID,AD,TUTAR\n10,on,1.5\n11,\"on bir\",abc\n", {}, "(line 3)"},
      {"a bad date", "ID,AD,GUN\r\n10,on,2024-01-01\r\n11,on bir,2024-13-01\r\n12,x,\r\n", {}, "(line 3)"},
      {"too many values", "ID,AD\n10,on\n11,on bir,fazla\n", {}, "Invalid number of fields"},
      {"an unknown field", "ID,YOK\n10,on\n", {}, "error 9985"},
      {"a duplicate key", "ID,AD\n10,on\n1,bir yine\n", {}, "error 9729"},
      {"a character Windows-1254 lacks", "ID,AD\n10,on\n11,\xE4\xB8\xAD\n", {}, "line 3: a character"},
      {"no UTF-8", "ID,AD\n10,on\n11,\xFE\n", {}, "line 3: a character"},
      {"a bad value in engine bytes", "ID,AD,TUTAR\r\n10,\xFE,1\r\n11,x,y\r\n", {"--raw"}, "(line 3)"},
      {"a bad line after two fills", long_file, {}, "Invalid number of fields in import data (line 2502)"},
      {"a missing file", "", {}, "cannot open", true},
  };
  const std::string dump = Remote({"dump", "Cari", "--with-id"}).output;
  for (const TCase& c : cases) {
    const std::string file = c.missing ? folder_.File("yok.txt") : Write("bozuk.txt", c.text);
    std::vector<std::string> command = {"import", "Cari", file};
    command.insert(command.end(), c.options.begin(), c.options.end());
    const testing::ProgramResult run = Same(command);
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_NE(run.errors.find(c.error), std::string::npos) << c.name << ": " << run.errors;
    EXPECT_EQ(Remote({"dump", "Cari", "--with-id"}).output, dump) << c.name;
  }
  ExpectSameTable("Cari");
  // The right to insert is enough, as for an import of a server's file.
  const auto reader = Remote({"import", "Cari", Write("okur.txt", "ID,AD\n20,yirmi\n")}, "Okur");
  EXPECT_EQ(reader.exitCode, 0) << reader.errors;
  EXPECT_EQ(reader.output, "1\n");
}

TEST_F(TvxRemoteTextTest, AServerFileStaysAvailableWithItsOption) {
  CreateBoth("Cari");
  ASSERT_EQ(Same({"import", "Cari", Write("iyi.txt", "ID,AD\n1,bir\n2,İki\n")}).output, "2\n");
  // --server-file: FILE is the server's, in its database folder, in the engine's own bytes.
  const auto saved = Remote({"export", "Cari", "sunucu.txt", "--server-file"});
  ASSERT_EQ(saved.exitCode, 0) << saved.errors;
  ASSERT_EQ(Local({"export", "Cari", folder_.File("yerel.txt"), "--raw"}).exitCode, 0);
  EXPECT_EQ(ReadWholeFile(folder_.File("firma/sunucu.txt")), ReadWholeFile(folder_.File("yerel.txt")));
  CreateBoth("Geri");
  const auto loaded = Remote({"import", "Geri", "sunucu.txt", "--server-file", "--raw"});
  ASSERT_EQ(loaded.exitCode, 0) << loaded.errors;
  EXPECT_EQ(loaded.output, "2\n");
  EXPECT_EQ(Remote({"dump", "Geri"}).output, Local({"dump", "Cari"}).output);
  // Without it the name is a file here, which does not exist.
  EXPECT_EQ(Remote({"import", "Geri", "sunucu.txt", "--raw"}).exitCode, 1);
  // A local folder has no server file.
  const auto local = Local({"export", "Cari", folder_.File("x.txt"), "--server-file"});
  EXPECT_EQ(local.exitCode, 2) << local.errors;
  EXPECT_NE(local.errors.find("--server-file"), std::string::npos) << local.errors;
  // Both commands' help says what --server-file does (the help's lines joined).
  for (const char* command : {"import", "export"}) {
    std::istringstream help(Tvx({command, "--help"}).output);
    std::string word, words;
    while (help >> word) words += word + " ";
    EXPECT_NE(words.find("unless --server-file names the server's file"), std::string::npos) << words;
  }
}

}  // namespace
}  // namespace tavrix
