// tvx's transfers against a tavrix-server process started with a transfer folder: copy,
// import and export of a server's file (--server-file), stream-save, stream-load, backup and
// restore give the output and the files that the same commands give on a local folder; files
// named outside the database folder and the transfer folder (by "..", by an absolute path,
// through a link) are refused and nothing is written there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tools/tavrix-server/tests/tvx_remote_fixture.h"

namespace tavrix {
namespace {

std::string FileText(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The server's transfer folder is "aktarim"; "disari" lies outside both it and the database.
class TvxRemoteTransferTest : public testing::TvxRemoteTest {
 protected:
  TvxRemoteTransferTest() : TvxRemoteTest("aktarim") { std::filesystem::create_directories(folder_.File("disari")); }
  // What a backup or restore prints, without what names the side: the database's name, the
  // file's folder and the moment.
  static std::string Neutral(std::string text) {
    text = std::regex_replace(text, std::regex("database [^ \n]+"), "database D");
    text = std::regex_replace(text, std::regex("[^ \n]*/(uzak|yerel)\\.tbk"), "B");
    return std::regex_replace(text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9:.]+"), "T");
  }
};

TEST_F(TvxRemoteTransferTest, TransfersGiveTheSameOutputAndFilesLocallyAndThroughTheServer) {
  for (const char* dir : {"firma", "yerel"}) {
    for (const char* table : {"Cari", "Gelen", "Akis"}) {
      const auto created = Tvx({"create", folder_.File(dir), table,
                                "ID INTEGER, AD VARCHAR(40), TUTAR MONEY, GUN DATE, NOTU MEMO", "--index",
                                "PRIMARY(ID)", "--index", "ByAd(AD)"});
      ASSERT_EQ(created.exitCode, 0) << created.errors;
    }
  }
  std::ofstream(folder_.File("rows.csv")) << "ID,AD,TUTAR,GUN,NOTU\n"
                                          << "1,Çağrı Şahin,12.5,2024-02-29,uzun not\n"
                                          << "2,\"Virgül, ve \"\"tırnak\"\"\",,1999-12-31,\n"
                                          << "3,İğdır,-7.25,,\n"
                                          << "4,,0,2000-01-01,ikinci\n";
  // Each side's FILE: a name in the database folder, a path in the transfer folder, or the
  // client's own file (streams travel in the messages).
  struct TStep {
    std::vector<std::string> command;  // "@" stands for the side's file of that name
    const char* compared_file;         // the file both sides write, compared byte for byte
  };
  const std::vector<TStep> steps = {
      {{"insert", "Cari", folder_.File("rows.csv")}, nullptr},
      {{"export", "Cari", "@cari.txt", "--raw", "--server-file"}, "cari.txt"},
      {{"export", "Cari", "@semi.txt", "--server-file", "--delimiter", ";"}, "semi.txt"},
      {{"import", "Gelen", "@cari.txt", "--raw", "--server-file"}, nullptr},
      {{"dump", "Gelen"}, nullptr},
      {{"copy", "Cari", "Kopya", "--filter", "TUTAR > 0"}, nullptr},
      {{"dump", "Kopya", "--index", "ByAd"}, nullptr},
      {{"copy", "Cari", "Yalin", "--no-indexes"}, nullptr},
      {{"dump", "Yalin"}, nullptr},
      {{"stream-save", "Cari", "@cari.str", "--mode", "1"}, "cari.str"},
      {{"stream-load", "Akis", "@cari.str", "--mode", "1"}, nullptr},
      {{"dump", "Akis", "--with-id"}, nullptr},
      {{"stream-save", "Akis", "@akis.str", "--mode", "2"}, "akis.str"},
      {{"stream-save", "Cari", "@sifir.str"}, "sifir.str"},
  };
  for (const TStep& step : steps) {
    std::vector<std::string> local = step.command, remote = step.command;
    // Locally the file is in the engine's own bytes, as the server's is.
    if (const auto server_file = std::find(local.begin(), local.end(), "--server-file"); server_file != local.end()) {
      local.erase(server_file);
      if (std::find(local.begin(), local.end(), "--raw") == local.end()) local.push_back("--raw");
    }
    const bool streams = step.command[0].rfind("stream-", 0) == 0;
    for (size_t i = 0; i < local.size(); ++i) {
      if (local[i][0] != '@') continue;
      const std::string name = local[i].substr(1);
      // Text files: the server's relative name lies in its database folder, the local one
      // is given in the local database folder; streams: both files are here.
      local[i] = folder_.File("yerel/" + name);
      remote[i] = streams ? folder_.File("uzak-" + name) : name;
    }
    local.insert(local.begin() + 1, folder_.File("yerel"));
    const testing::ProgramResult here = Tvx(local);
    const testing::ProgramResult there = Remote(remote);
    ASSERT_EQ(here.exitCode, 0) << step.command[0] << ": " << here.errors;
    ASSERT_EQ(there.exitCode, 0) << step.command[0] << ": " << there.errors;
    EXPECT_EQ(there.output, here.output) << step.command[0] << " " << step.command[1];
    // An import names the columns it left NULL by reading the file, which is the server's.
    if (step.command[0] != "import") {
      EXPECT_EQ(there.errors, here.errors) << step.command[0] << " " << step.command[1];
    }
    if (step.compared_file) {
      const std::string name = step.compared_file;
      const std::string theirs = FileText(streams ? folder_.File("uzak-" + name) : folder_.File("firma/" + name));
      EXPECT_FALSE(theirs.empty()) << name;
      EXPECT_EQ(theirs, FileText(folder_.File("yerel/" + name))) << name;
    }
  }

  // A bad value: the same error naming its line, and nothing of the file stays in the table.
  for (const char* dir : {"firma", "yerel"})
    std::ofstream(folder_.File(std::string(dir) + "/bozuk.txt"))
        << "ID,AD,TUTAR,GUN,NOTU\r\n10,\"on\",1.5,2024-01-01,\r\n11,\"on bir\",abc,,\r\n";
  const std::string gelen = Remote({"dump", "Gelen"}).output;
  const auto bad_here = Tvx({"import", folder_.File("yerel"), "Gelen", folder_.File("yerel/bozuk.txt"), "--raw"});
  const auto bad_there = Remote({"import", "Gelen", "bozuk.txt", "--server-file"});
  EXPECT_EQ(bad_here.exitCode, 1);
  EXPECT_EQ(bad_there.exitCode, 1);
  EXPECT_NE(bad_here.errors.find("(line 3)"), std::string::npos) << bad_here.errors;
  EXPECT_EQ(bad_there.errors, bad_here.errors);
  EXPECT_EQ(Remote({"dump", "Gelen"}).output, gelen);
  EXPECT_EQ(Tvx({"dump", folder_.File("yerel"), "Gelen"}).output, gelen);

  // Backups in the transfer folder: the same lines, a backup that reads the same, and a
  // restore that brings the table back as it was.
  const testing::ProgramResult backup_here =
      Tvx({"backup", folder_.File("yerel"), folder_.File("aktarim/yerel.tbk"), "Cari", "Akis", "--description",
           "Gün sonu", "--level", "6"});
  const testing::ProgramResult backup_there =
      Remote({"backup", folder_.File("aktarim/uzak.tbk"), "Cari", "Akis", "--description", "Gün sonu", "--level", "6"});
  ASSERT_EQ(backup_here.exitCode, 0) << backup_here.errors;
  ASSERT_EQ(backup_there.exitCode, 0) << backup_there.errors;
  EXPECT_EQ(Neutral(backup_there.output), Neutral(backup_here.output));
  const auto info_here = Tvx({"backup-info", folder_.File("aktarim/yerel.tbk")});
  const auto info_there = Tvx({"backup-info", folder_.File("aktarim/uzak.tbk")});
  EXPECT_EQ(Neutral(info_there.output), Neutral(info_here.output));
  EXPECT_NE(info_here.output.find("tables: 2"), std::string::npos) << info_here.output;

  const std::string before = Tvx({"dump", folder_.File("yerel"), "Cari"}).output;
  ASSERT_EQ(Remote({"insert", "Cari", folder_.File("rows.csv")}).exitCode, 1);  // duplicate keys change nothing
  const auto restore_there = Remote({"restore", folder_.File("aktarim/uzak.tbk"), "Cari"});
  const auto restore_here = Tvx({"restore", folder_.File("yerel"), folder_.File("aktarim/yerel.tbk"), "Cari"});
  ASSERT_EQ(restore_there.exitCode, 0) << restore_there.errors;
  EXPECT_EQ(Neutral(restore_there.output), Neutral(restore_here.output));
  EXPECT_EQ(Remote({"dump", "Cari"}).output, before);
  const auto missing = Remote({"restore", folder_.File("aktarim/uzak.tbk"), "Yok"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.errors.find("holds no table 'Yok'"), std::string::npos) << missing.errors;
}

// Files outside the database folder and the transfer folder are refused by the names the file
// system resolves; nothing is written there, and the database's own files are never written.
TEST_F(TvxRemoteTransferTest, FilesOutsideTheFoldersAreRefused) {
  ASSERT_EQ(Tvx({"create", folder_.File("firma"), "Cari", "ID INTEGER, AD VARCHAR(10)"}).exitCode, 0);
  std::ofstream(folder_.File("rows.csv")) << "ID,AD\n1,bir\n";
  ASSERT_EQ(Remote({"insert", "Cari", folder_.File("rows.csv")}).exitCode, 0);
  std::ofstream(folder_.File("disari/gizli.txt")) << "ID,AD\r\n9,sır\r\n";
  std::filesystem::create_directory_symlink(folder_.File("disari"), folder_.File("firma/kestirme"));
  std::filesystem::create_directory_symlink(folder_.File("disari"), folder_.File("aktarim/kestirme"));
  std::filesystem::create_symlink(folder_.File("disari/gizli.txt"), folder_.File("firma/bag.txt"));
  const std::string dat_before = FileText(folder_.File("firma/cari.dat"));

  struct TCase {
    std::vector<std::string> command;
    const char* written;  // the file that must not appear (empty: none)
  };
  const std::vector<TCase> cases = {
      {{"export", "Cari", "../disari/a.txt", "--server-file"}, "disari/a.txt"},
      {{"export", "Cari", folder_.File("disari/b.txt"), "--server-file"}, "disari/b.txt"},
      {{"export", "Cari", "kestirme/c.txt", "--server-file"}, "disari/c.txt"},
      {{"export", "Cari", folder_.File("aktarim/kestirme/d.txt"), "--server-file"}, "disari/d.txt"},
      {{"export", "Cari", folder_.File("aktarim/../disari/e.txt"), "--server-file"}, "disari/e.txt"},
      {{"export", "Cari", "Cari.DAT", "--server-file"}, ""},
      {{"export", "Cari", "tavrix.lck", "--server-file"}, ""},
      {{"import", "Cari", "../disari/gizli.txt", "--server-file"}, ""},
      {{"import", "Cari", "bag.txt", "--server-file"}, ""},
      {{"backup", "../disari/y.tbk"}, "disari/y.tbk"},
      {{"backup", "cari.idx"}, ""},
      {{"restore", folder_.File("disari/y.tbk")}, ""},
  };
  for (const TCase& c : cases) {
    const testing::ProgramResult run = Remote(c.command);
    // The file is the last item: backup and restore name no table.
    const std::string& file = c.command.back();
    EXPECT_EQ(run.exitCode, 1) << c.command[0] << " " << file << ": " << run.output;
    if (c.command[0] != "restore") {
      EXPECT_NE(run.errors.find("error 11013"), std::string::npos) << file << ": " << run.errors;
    }
    if (*c.written) {
      EXPECT_FALSE(std::filesystem::exists(folder_.File(c.written))) << c.written;
    }
  }
  EXPECT_EQ(FileText(folder_.File("firma/cari.dat")), dat_before);
  EXPECT_EQ(Remote({"count", "Cari"}).output, "1\n");
  // A backup names tables of its own database: one in another folder is no table of it.
  ASSERT_EQ(Tvx({"create", folder_.File("disari"), "Maas", "ID INTEGER"}).exitCode, 0);
  for (const std::string& table : {std::string("../disari/Maas"), folder_.File("disari/Maas")}) {
    const testing::ProgramResult run = Remote({"backup", "yedek.tbk", "Cari", table});
    EXPECT_EQ(run.exitCode, 1) << table << ": " << run.output;
    EXPECT_NE(run.errors.find("error 11308"), std::string::npos) << table << ": " << run.errors;
    EXPECT_FALSE(std::filesystem::exists(folder_.File("firma/yedek.tbk"))) << table;
  }
  // Inside, both folders serve.
  EXPECT_EQ(Remote({"export", "Cari", "alt.txt", "--server-file"}).exitCode, 0);
  EXPECT_EQ(Remote({"export", "Cari", folder_.File("aktarim/alt.txt"), "--server-file", "--raw"}).exitCode, 0);
  EXPECT_EQ(FileText(folder_.File("firma/alt.txt")), FileText(folder_.File("aktarim/alt.txt")));
}

}  // namespace
}  // namespace tavrix
