// tvx against a tavrix-server process: `insert`, `count`, `dump` and `find` on a table of the
// server's database give the output they give on the same table in a local folder. The login
// password comes from a file or the environment, never from the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/core/data_engine.h"
#include "engine/core/remote_connection.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/server/configuration.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tavrix-server/tests/tvx_remote_fixture.h"

namespace tavrix {
namespace {

using testing::kPassword;
using testing::TvxRemoteTest;

TEST_F(TvxRemoteTest, CommandsGiveTheSameOutputLocallyAndThroughTheServer) {
  for (const char* dir : {"firma", "yerel"}) {
    const auto created = Tvx({"create", folder_.File(dir), "Cari",
                              "ID AUTOINC, AD VARCHAR(40), SEHIR VARCHAR(20), NOTU MEMO, RESIM BLOB",
                              "--index", "PRIMARY(ID)", "--index", "ByAd(AD)"});
    ASSERT_EQ(created.exitCode, 0) << created.errors;
  }
  std::ofstream(folder_.File("rows.csv")) << "AD,SEHIR,NOTU,RESIM\n"
                                          << "Şükrü Öztürk,İzmir,\"ilk satır, virgüllü\",0x00ff10\n"
                                          << "ayşe,,,\n"
                                          << "Çağlar,Iğdır,\"\",0x" << std::string(3000, 'a') << "\n"
                                          << "Zeki,Ankara,uzun not,\n";
  EXPECT_EQ(Both({"insert", "Cari", folder_.File("rows.csv")}), "4\n");
  EXPECT_EQ(Both({"count", "Cari"}), "4\n");
  const std::string dump = Both({"dump", "Cari", "--with-id"});
  EXPECT_NE(dump.find("Şükrü Öztürk,İzmir,\"ilk satır, virgüllü\",0x00ff10"), std::string::npos) << dump;
  Both({"dump", "Cari", "--index", "ByAd"});
  EXPECT_EQ(Both({"count", "Cari", "--filter", "UPPER(SEHIR) = 'İZMİR' OR SEHIR IS NULL"}), "2\n");
  Both({"dump", "Cari", "--index", "ByAd", "--filter", "AD > 'B'"});
  EXPECT_NE(Both({"find", "Cari", "--index", "ByAd", "Çağlar"}).find("Iğdır"), std::string::npos);
  Both({"find", "Cari", "--index", "ByAd", "B", "--nearest"});
  // A value no record has: the same refusal on both sides.
  const auto missing = Tvx({"find", remote_, "Cari", "--index", "ByAd", "Yok", "--user", "Kasa", "--password-file",
                            folder_.File("pw")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.errors.rfind("error 8710", 0), 0u) << missing.errors;
}

TEST_F(TvxRemoteTest, ThePasswordComesFromAFileOrTheEnvironment) {
  ASSERT_EQ(Tvx({"create", folder_.File("firma"), "Cari", "AD VARCHAR(10)"}).exitCode, 0);
  const auto from_environment =
      Tvx({"count", remote_, "Cari", "--user", "Kasa"}, {std::string("TVX_PASSWORD=") + kPassword});
  EXPECT_EQ(from_environment.exitCode, 0) << from_environment.errors;
  EXPECT_EQ(from_environment.output, "0\n");
  const auto none = Tvx({"count", remote_, "Cari", "--user", "Kasa"}, {"TVX_PASSWORD="});
  EXPECT_EQ(none.exitCode, 2) << none.errors;
  EXPECT_NE(none.errors.find("TVX_PASSWORD"), std::string::npos) << none.errors;
  const auto wrong = Tvx({"count", remote_, "Cari", "--user", "Kasa"}, {"TVX_PASSWORD=yanlış"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.errors.find("error 11287"), std::string::npos) << wrong.errors;
  // The password option of an encrypted table is no login password, and other commands are
  // refused as usage errors.
  const auto other = Tvx({"soak", remote_, "--user", "Kasa"}, {std::string("TVX_PASSWORD=") + kPassword});
  EXPECT_EQ(other.exitCode, 2) << other.errors;
}

// The SQL oracle's statements give the same output through the server as on the same tables
// in a local folder: rows, headers, row counts of changes and parse errors.
TEST_F(TvxRemoteTest, SqlGivesTheSameOutputLocallyAndThroughTheServer) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string oracle = std::string(TAVRIX_SOURCE_DIR) + "/tools/tvx/tests/sql_oracle.py";
  std::filesystem::create_directories(folder_.File("oracle"));
  testing::RunOptions options;
  options.errors = testing::ErrorOutput::Capture;
  const auto generated = testing::RunProgram({"python3", oracle, folder_.File("oracle"), "25", "80", "57"}, options);
  ASSERT_EQ(generated.exitCode, 0) << generated.errors;
  for (const char* dir : {"firma", "yerel"}) {
    for (const char* table : {"T1", "T2", "T3", "T4"}) {
      std::vector<std::string> create = {"create", folder_.File(dir), table,
                                         "ID INTEGER, K INTEGER, N INTEGER, M MONEY, D DATE, S VARCHAR(12)",
                                         "--locale", "0"};
      if (std::string(table) != "T2") create.insert(create.end(), {"--index", "ByK(K)"});
      ASSERT_EQ(Tvx(create).exitCode, 0);
      const auto inserted = Tvx({"insert", folder_.File(dir), table, folder_.File("oracle") + "/" + table + ".csv"});
      ASSERT_EQ(inserted.exitCode, 0) << inserted.errors;
    }
  }
  // Every statement of the oracle's cases in one script: one process on each side.
  std::ifstream cases(folder_.File("oracle") + "/cases.txt");
  std::string line, script;
  int32_t count = 0;
  while (std::getline(cases, line))
    if (line.rfind("Q ", 0) == 0) {
      script += line.substr(2) + ";\n";
      ++count;
    }
  ASSERT_EQ(count, 80);
  const std::string selected = Both({"sql", script});
  EXPECT_GE(std::count(selected.begin(), selected.end(), '\n'), count);
  // Changes report their counts, and leave the same tables.
  EXPECT_EQ(Both({"sql", "UPDATE T1 SET N = N + 1 WHERE K > 2; DELETE FROM T2 WHERE N IS NULL"}).empty(), false);
  Both({"sql", "SELECT * FROM T1 ORDER BY ID"});
  Both({"sql", "SELECT * FROM T2 ORDER BY ID"});
  // A parse error is the same engine error on both sides.
  const auto local = Tvx({"sql", folder_.File("yerel"), "SELECT K FROM T1 WHERE"});
  const auto remote =
      Tvx({"sql", remote_, "SELECT K FROM T1 WHERE", "--user", "Kasa", "--password-file", folder_.File("pw")});
  EXPECT_EQ(local.exitCode, 1);
  EXPECT_EQ(remote.exitCode, local.exitCode);
  EXPECT_EQ(remote.errors, local.errors);
}

// Two clients of the server process and a local tvx process edit one record: a lock held
// through the server refuses the other client and the local process alike, and a client's
// copy that the local process changed since is refused as "record changed".
TEST_F(TvxRemoteTest, RecordLocksBetweenTwoClientsAndALocalProcess) {
  ASSERT_EQ(Tvx({"create", folder_.File("firma"), "Cari", "AD VARCHAR(10)"}).exitCode, 0);
  std::ofstream(folder_.File("one.csv")) << "AD\nilk\n";
  ASSERT_EQ(Tvx({"insert", folder_.File("firma"), "Cari", folder_.File("one.csv")}).exitCode, 0);
  TDataEngine engine;
  engine.Activate(TEngineActivation{});
  TRemoteSettings settings;
  settings.Address = "127.0.0.1";
  settings.Port = server_->Port();
  settings.Timeout = 10;
  // The server drops a connection silent for its receive wait (2 s here): the clients ping.
  settings.Ping = true;
  settings.PingInterval = 1;
  TRemoteConnection client_a(engine, settings), client_b(engine, settings);
  client_a.Login("Kasa", TSecretText(kPassword));
  client_b.Login("Kasa", TSecretText(kPassword));
  client_a.StartPing();
  client_b.StartPing();
  TRemoteDatabase database_a(client_a, "FIRMA"), database_b(client_b, "FIRMA");
  TRemoteCursor a(database_a), b(database_b);
  a.Open("Cari");
  b.Open("Cari");
  const TFieldDefinition& name = a.FieldDefinitions()[0];
  auto text_of = [&](const std::vector<uint8_t>& r) { return std::string(reinterpret_cast<const char*>(&r[name.Offset() + 1])); };
  auto set_text = [&](std::vector<uint8_t>& r, const std::string& text) {
    std::fill_n(r.begin() + name.Offset() + 1, name.StorageSize(), uint8_t(0));
    std::copy(text.begin(), text.end(), r.begin() + name.Offset() + 1);
  };
  auto outcome = [](const std::function<uint16_t()>& read) -> uint16_t {
    try {
      return read();
    } catch (const ETavrixEngineError& e) {
      return e.ErrorCode();
    }
  };
  std::vector<uint8_t> ra(a.GetRecordSize()), rb(b.GetRecordSize());
  a.SetToBegin();
  b.SetToBegin();
  ASSERT_EQ(a.GetNextRecord(ra), 0);
  ASSERT_EQ(b.GetNextRecord(rb), 0);
  ASSERT_EQ(a.GetCurRecord(ra, true), 0);
  EXPECT_EQ(outcome([&] { return b.GetCurRecord(rb, true); }), TAVRIX_RECLOCKFAILED);
  const auto refused = Tvx({"update", folder_.File("firma"), "Cari", "--id", "1", "AD=yerel"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.errors.rfind("error 10258", 0), 0u) << refused.errors;
  set_text(ra, "uzak");
  a.ModifyRecord(ra);
  // Unlocked: the local process changes the record; B's copy is then out of date.
  const auto changed = Tvx({"update", folder_.File("firma"), "Cari", "--id", "1", "AD=yerel"});
  EXPECT_EQ(changed.exitCode, 0) << changed.errors;
  EXPECT_EQ(outcome([&] { return b.GetCurRecord(rb, true); }), TAVRIX_KEYORRECDELETED);
  b.Refresh();
  ASSERT_EQ(b.GetCurRecord(rb, false), 0);
  EXPECT_EQ(text_of(rb), "yerel");
  const auto dump = Tvx({"dump", folder_.File("firma"), "Cari"});
  EXPECT_EQ(dump.output, "AD\nyerel\n");
}

}  // namespace
}  // namespace tavrix
