// Backup, backup information and restore through a server in this process, with the server's
// progress and log lines relayed to the client while it works; and the in-memory database of
// one client process, whose real tables its sessions share and no other process reaches.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/table_structure.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/os/system_info.h"
#include "engine/server/configuration.h"
#include "engine/server/tests/firm_server_fixture.h"

namespace tavrix {
namespace {

using testing::ErrorOf;

TTableStructure Notes() {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "NO", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(2, "TEXT", FLD_STRING, 0, 20));
  s.Indexes[0].SetFieldNumber(0, 1);
  return s;
}

class RemoteDatabaseTest : public testing::TFirmServerTest {
 protected:
  RemoteDatabaseTest() : TFirmServerTest(TConfiguration::AllRights()) {
    engine_.LoadLocales();
    std::filesystem::create_directories(folder_.File("firma"));
    local_ = engine_.CreateSession();
    firma_ = local_->OpenDirectory("", folder_.File("firma") + "/", false);
  }
  ~RemoteDatabaseTest() override { engine_.FreeSession(local_); }
  std::unique_ptr<TRemoteConnection> Connect(const std::string& user = "Kasa", const std::string& password = "kasa-1") {
    auto client = std::make_unique<TRemoteConnection>(engine_, Client());
    client->Login(user, TSecretText(password));
    return client;
  }
  // Makes the table in `directory` with records 1..count.
  void MakeNotes(TDataDirectory* directory, const std::string& table, int32_t count) {
    {
      TDataCursor creator(*directory);
      creator.SetTableName(table);
      creator.Exclusive = true;
      TTableStructure s = Notes();
      creator.CreateTable(s);
    }
    TDataCursor cursor(*directory);
    cursor.SetTableName(table);
    cursor.Open();
    for (int32_t i = 1; i <= count; ++i) {
      std::vector<uint8_t> record = Record(cursor, i);
      cursor.AppendRecord(record, true);
    }
  }
  // A record with NO = number, in the layout of the cursor's table.
  static std::vector<uint8_t> Record(TDataCursor& layout, int32_t number) {
    std::vector<uint8_t> record(layout.GetRecordSize());
    layout.InitNewRecord(record);
    uint8_t bytes[4];
    StoreLE32(bytes, static_cast<uint32_t>(number));
    layout.SetFieldData(1, record, false, false, bytes);
    return record;
  }
  static int32_t Count(TRemoteDatabase& database, const std::string& table) {
    TRemoteCursor cursor(database);
    cursor.Open(table);
    return cursor.State().TableRecordCount;
  }

  TDataSession* local_ = nullptr;
  TDataDirectory* firma_ = nullptr;
};

// The client asked for progress and log: the server's lines arrive while it works, and the
// final answer follows them. Asking for neither brings no call-back at all.
TEST_F(RemoteDatabaseTest, BackupAndRestoreRelayProgressAndLog) {
  MakeNotes(firma_, "Notes", 30);
  MakeNotes(firma_, "Other", 3);
  auto client = Connect();
  TRemoteDatabase firma(*client, "FIRMA");
  const std::string file = folder_.File("firma/yedek.tbk");
  std::vector<std::pair<std::string, int32_t>> steps;
  std::vector<std::string> lines;
  TRemoteBackupCallbacks callbacks;
  callbacks.Progress = [&](const std::string& step, int32_t percent) { steps.emplace_back(step, percent); };
  callbacks.Log = [&](const std::string& line) { lines.push_back(line); };
  ASSERT_TRUE(RemoteBackup(*client, firma.Handle(), file, "Gün sonu", 6, {"Notes", "Other"}, callbacks));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().first, "Notes (data)");
  EXPECT_EQ(steps.back(), (std::pair<std::string, int32_t>("Other (indexes)", 100)));
  EXPECT_FALSE(lines.empty());

  std::string description;
  double when = 0;
  std::vector<std::string> tables;
  ASSERT_TRUE(RemoteBackupInfo(*client, firma.Handle(), file, description, when, tables));
  EXPECT_EQ(description, "Gün sonu");
  EXPECT_GT(when, 0);
  EXPECT_EQ(tables, (std::vector<std::string>{"Notes", "Other"}));

  // Restore brings back the records deleted since, without relays when none are asked.
  {
    TDataCursor cursor(*firma_);
    cursor.SetTableName("Notes");
    cursor.Exclusive = true;
    cursor.Open();
    cursor.EmptyTable();
  }
  EXPECT_EQ(Count(firma, "Notes"), 0);
  steps.clear();
  lines.clear();
  ASSERT_TRUE(RemoteRestore(*client, firma.Handle(), file, {"Notes"}));
  EXPECT_EQ(Count(firma, "Notes"), 30);

  // A failing restore answers false; its reasons come as log lines, and the session goes on.
  TRemoteBackupCallbacks log_only;
  log_only.Log = callbacks.Log;
  EXPECT_FALSE(RemoteRestore(*client, firma.Handle(), folder_.File("firma/yok.tbk"), {}, log_only));
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(firma.GetTableNames().size(), 2u);
}

// A progress callback that raises in the middle of a backup: the raise reaches the caller
// once the server's answer is in, so the connection stays in step for the next request.
TEST_F(RemoteDatabaseTest, ACallbackThatRaisesLeavesTheConnectionInStep) {
  MakeNotes(firma_, "Notes", 30);
  auto client = Connect();
  TRemoteDatabase firma(*client, "FIRMA");
  int calls = 0;
  TRemoteBackupCallbacks callbacks;
  callbacks.Progress = [&](const std::string&, int32_t) {
    ++calls;
    throw std::runtime_error("durdur");
  };
  callbacks.Log = [&](const std::string&) {};
  EXPECT_THROW(RemoteBackup(*client, firma.Handle(), folder_.File("firma/yedek.tbk"), "", 0, {"Notes"}, callbacks),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(client->Connected());
  EXPECT_EQ(firma.GetTableNames().size(), 1u);
}

// Two sessions of this process open "Memory" and work on the same real table: what one adds
// the other reads, though each logs in as another user. A table in another process's
// in-memory database is not among theirs.
TEST_F(RemoteDatabaseTest, InMemoryTablesAreSharedBySessionsOfOneProcessOnly) {
  const std::string own = ComputerNameStr() + std::to_string(CurrentProcessId()) + "@127.0.0.1";
  TDataDirectory* own_memory = local_->OpenDirectory("Memory", own, false);
  TDataDirectory* other_memory = local_->OpenDirectory("Memory", "BASKA-PC99", false);
  MakeNotes(own_memory, "Sepet", 2);
  MakeNotes(other_memory, "Gizli", 1);

  auto first = Connect();
  auto second = Connect("Muhasebe", "muh-1");
  TRemoteDatabase first_memory(*first, "Memory");
  TRemoteDatabase second_memory(*second, "MEMORY");
  EXPECT_EQ(first_memory.GetTableNames(), (std::vector<std::string>{"Sepet"}));
  EXPECT_EQ(second_memory.GetTableNames(), (std::vector<std::string>{"Sepet"}));

  {
    TDataCursor layout(*own_memory);
    layout.SetTableName("Sepet");
    layout.Open();
    TRemoteCursor writer(first_memory);
    writer.Open("Sepet");
    std::vector<uint8_t> record = Record(layout, 3);
    writer.AppendRecord(record);
  }
  EXPECT_EQ(Count(second_memory, "Sepet"), 3);
  EXPECT_EQ(Count(first_memory, "Sepet"), 3);
  TRemoteCursor stranger(second_memory);
  EXPECT_EQ(ErrorOf([&] { stranger.Open("Gizli"); }), TAVRIX_OSENOENT);
}

}  // namespace
}  // namespace tavrix
