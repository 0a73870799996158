// Table transfers through a server in this process: a stream load's failing records asked of
// the client (call-back kind 8) with each answer, save-to-stream requests of clients before
// and after the mode byte, copies into another database by its rights, and requests whose
// sizes and counts lie, which are refused while the server goes on serving; a statement's
// result takes the same transfers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/md5.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_login_block.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/remote_statement.h"
#include "engine/cursor/table_structure.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/core/remote_directory.h"
#include "engine/os/system_info.h"
#include "engine/os/tcp_socket.h"
#include "engine/server/configuration.h"
#include "engine/server/database_rights.h"
#include "engine/server/table_transfer_requests.h"
#include "engine/server/tests/firm_server_fixture.h"

namespace tavrix {
namespace {

using testing::ErrorOf;

std::string FileBytes(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class TableTransferTest : public testing::TFirmServerTest {
 protected:
  TableTransferTest() : TFirmServerTest(TConfiguration::AllRights()) {
    engine_.LoadLocales();
    std::filesystem::create_directories(folder_.File("firma"));
    local_ = engine_.CreateSession();
    firma_ = local_->OpenDirectory("", folder_.File("firma") + "/", false);
    client_ = std::make_unique<TRemoteConnection>(engine_, Client());
    client_->Login("Kasa", TSecretText("kasa-1"));
  }
  ~TableTransferTest() override {
    client_.reset();
    engine_.FreeSession(local_);
  }
  // A table of `count` records NO = 1..count, TEXT = "kayıt N".
  void MakeTable(const std::string& table, int32_t count) {
    {
      TDataCursor creator(*firma_);
      creator.SetTableName(table);
      creator.Exclusive = true;
      TTableStructure s;
      s.Fields.push_back(TFieldDefinition::Make(1, "NO", FLD_INTEGER));
      s.Fields.push_back(TFieldDefinition::Make(2, "TEXT", FLD_STRING, 0, 20));
      creator.CreateTable(s);
    }
    TDataCursor cursor(*firma_);
    cursor.SetTableName(table);
    cursor.Open();
    for (int32_t i = 1; i <= count; ++i) {
      std::vector<uint8_t> record(cursor.GetRecordSize());
      cursor.InitNewRecord(record);
      uint8_t bytes[4];
      StoreLE32(bytes, static_cast<uint32_t>(i));
      cursor.SetFieldData(1, record, false, false, bytes);
      std::string text = "kay\xFDt " + std::to_string(i);
      text.resize(21, '\0');
      cursor.SetFieldData(2, record, false, false, reinterpret_cast<const uint8_t*>(text.data()));
      cursor.AppendRecord(record, true);
    }
  }
  std::vector<uint8_t> LocalStream(const std::string& table, uint8_t mode) {
    TDataCursor cursor(*firma_);
    cursor.SetTableName(table);
    cursor.Open();
    return cursor.SaveToStream(mode);
  }
  // Sends `code` with the items `write` puts on the logged-in client; the reply status.
  uint16_t Send(uint16_t code, const std::function<void(TRemoteMessage&)>& write) {
    auto guard = client_->Lock();
    write(client_->BeginRequest());
    return client_->SendAndReceive(code, TResend::Never);
  }

  // The cursor's handle and a client position at its beginning, as a request starts.
  static void WritePosition(TRemoteMessage& m, const TRemoteCursor& cursor) {
    m.WriteInt32(static_cast<int32_t>(cursor.Handle()));
    m.WriteItem(cursor.State().Key.data(), static_cast<int32_t>(cursor.State().Key.size()));
    m.WriteByte(1);
    m.WriteByte(0);
  }

  TDataSession* local_ = nullptr;
  TDataDirectory* firma_ = nullptr;
  std::unique_ptr<TRemoteConnection> client_;
};

// A mode-2 stream of five slots loaded into a table of two: slots 3 to 5 name no record, so
// each fails and the client is asked. 0 fails the load with the error, 1 stops it quietly, 2
// tries the record again (marked as a retry), any other answer passes the record over and
// the load goes on. Without the callback the error comes at once.
TEST_F(TableTransferTest, RecordErrorsAreAskedOfTheClient) {
  MakeTable("Kaynak", 5);
  MakeTable("Hedef", 2);
  const std::vector<uint8_t> stream = LocalStream("Kaynak", 2);
  TRemoteDatabase firma(*client_, "FIRMA");
  TRemoteCursor cursor(firma);
  cursor.Open("Hedef");
  struct TCase {
    std::vector<uint8_t> answers;
    uint16_t error;
    std::vector<std::string> seen;  // "slot kind retry code"
  };
  const std::vector<TCase> cases = {
      {{0}, TAVRIX_KEYORRECDELETED, {"3 1 0 11285"}},
      {{1}, 0, {"3 1 0 11285"}},
      {{2, 1}, 0, {"3 1 0 11285", "3 1 1 11285"}},
      {{2, 7, 3, 3}, 0, {"3 1 0 11285", "3 1 1 11285", "4 1 0 11285", "5 1 0 11285"}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> seen;
    cursor.SetRecordErrorCallback([&](const TRemoteRecordError& failure) -> uint8_t {
      uint16_t code = 0;
      try {
        std::rethrow_exception(failure.Error);
      } catch (const ETavrixEngineError& error) {
        code = error.ErrorCode();
      }
      EXPECT_EQ(failure.WorkRecord.size(), size_t(cursor.GetRecordSize()));
      EXPECT_EQ(failure.RecordCopy.size(), size_t(cursor.GetRecordSize()));
      seen.push_back(std::to_string(failure.Slot) + " " + std::to_string(failure.ChangeKind) + " " +
                     std::to_string(failure.RepeatedTry) + " " + std::to_string(code));
      return c.answers.at(seen.size() - 1);
    });
    EXPECT_EQ(ErrorOf([&] { cursor.LoadFromStream(stream, 2); }), c.error) << seen.size();
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(cursor.State().TableRecordCount, 2);
  }
  cursor.SetRecordErrorCallback({});
  EXPECT_EQ(ErrorOf([&] { cursor.LoadFromStream(stream, 2); }), TAVRIX_KEYORRECDELETED);
  // The session goes on: a stream of the table reads back the records it holds.
  EXPECT_EQ(cursor.SaveToStream(0), LocalStream("Hedef", 0));
}

// While the server waits for the answer about a failing record, the requests that could
// change or free what the load works on are refused: another load on the same cursor, empty
// and delete table, closing the database, freeing the cursor. A password still serves. The
// load then goes on by the answer.
TEST_F(TableTransferTest, RequestsWhileARecordErrorWaitsAreRefused) {
  MakeTable("Kaynak", 4);
  MakeTable("Hedef", 2);
  const std::vector<uint8_t> stream = LocalStream("Kaynak", 2);
  TRemoteDatabase firma(*client_, "FIRMA");
  TRemoteCursor cursor(firma);
  cursor.Open("Hedef");
  const int32_t handle = static_cast<int32_t>(cursor.Handle());
  const std::vector<std::pair<uint16_t, std::function<void(TRemoteMessage&)>>> nested = {
      {580,
       [&](TRemoteMessage& m) {
         WritePosition(m, cursor);
         m.WriteInt32(static_cast<int32_t>(stream.size()));
         m.WriteItem(stream.data(), static_cast<int32_t>(stream.size()));
         m.WriteByte(0);
         m.WriteByte(0);
         m.WriteByte(0);
       }},
      {510, [&](TRemoteMessage& m) { m.WriteInt32(handle); }},
      {520,
       [&](TRemoteMessage& m) {
         m.WriteInt32(handle);
         m.WriteText("Hedef");
       }},
      {70, [&](TRemoteMessage& m) { m.WriteInt32(static_cast<int32_t>(firma.Handle())); }},
      {160, [&](TRemoteMessage& m) { m.WriteInt32(handle); }},
  };
  std::vector<uint16_t> statuses;
  int asked = 0;
  cursor.SetRecordErrorCallback([&](const TRemoteRecordError&) -> uint8_t {
    if (asked++ == 0) {
      for (const auto& [code, write] : nested) statuses.push_back(Send(code, write));
      statuses.push_back(Send(80, [](TRemoteMessage& m) { m.WriteText("parola"); }));
    }
    return 9;
  });
  EXPECT_EQ(ErrorOf([&] { cursor.LoadFromStream(stream, 2); }), 0);
  EXPECT_EQ(asked, 2);  // slots 3 and 4 name no record of the two
  EXPECT_EQ(statuses, std::vector<uint16_t>({TAVRIX_REMOTEINVREQUEST, TAVRIX_REMOTEINVREQUEST,
                                             TAVRIX_REMOTEINVREQUEST, TAVRIX_REMOTEINVREQUEST,
                                             TAVRIX_REMOTEINVREQUEST, 0}));
  EXPECT_EQ(cursor.State().TableRecordCount, 2);
  EXPECT_EQ(cursor.SaveToStream(0), LocalStream("Hedef", 0));
}

// Each transfer by the user's rights on the database: a copy needs the create right, an import
// and a stream load the insert right, a load in mode 2 (which also changes and deletes the
// records its slots name) the update and delete rights as well; an export and a save need
// only the table open.
TEST_F(TableTransferTest, TransfersNeedTheirRights) {
  MakeTable("Kaynak", 3);
  MakeTable("Hedef", 2);
  const std::vector<uint8_t> appended = LocalStream("Kaynak", 0), slots = LocalStream("Kaynak", 2);
  const TRightsSet read = 1u << drRead, insert = read | 1u << drInsert;
  const TRightsSet all_but_delete = insert | 1u << drUpdate | 1u << drCreate;
  struct TCase {
    const char* name;
    TRightsSet refused_with;  // the rights that are not enough
    TRightsSet enough;
    std::function<void(TRemoteCursor&)> run;
  };
  const std::vector<TCase> cases = {
      {"copy", insert, read | 1u << drCreate, [](TRemoteCursor& c) { c.CopyTable("Kopya", "", true); }},
      {"import", read, insert,
       [](TRemoteCursor& c) {
         TDelimitedTextParams params;
         params.FileName = "giris.txt";
         params.FieldNamesLine = true;
         c.ImportTable(params);
       }},
      {"load, mode 0", read, insert, [&](TRemoteCursor& c) { c.LoadFromStream(appended, 0); }},
      {"load, mode 2", all_but_delete, insert | 1u << drUpdate | 1u << drDelete,
       [&](TRemoteCursor& c) { c.LoadFromStream(slots, 2); }},
      {"export", 0, read,
       [](TRemoteCursor& c) {
         TDelimitedTextParams params;
         params.FileName = "cikis.txt";
         params.FieldNamesLine = true;
         params.Fields.assign(c.FieldDefinitions().begin(), c.FieldDefinitions().end());
         c.ExportTable(params);
       }},
      {"save", 0, read, [](TRemoteCursor& c) { c.SaveToStream(1); }},
  };
  std::ofstream(folder_.File("firma/giris.txt")) << "NO,TEXT\r\n7,yedi\r\n";
  std::filesystem::create_symlink(folder_.File("disari.txt"), folder_.File("firma/bag.txt"));
  std::filesystem::create_directories(folder_.File("disarisi"));
  std::filesystem::create_directory_symlink(folder_.File("disarisi"), folder_.File("firma/bag"));
  for (const TCase& c : cases) {
    for (const TRightsSet rights : {c.refused_with, c.enough}) {
      if (rights == 0) continue;
      SCOPED_TRACE(std::string(c.name) + " with rights " + std::to_string(rights));
      ASSERT_TRUE(server_->Configuration().ModifyDatabaseUser("FIRMA", "Kasa", rights));
      TRemoteDatabase firma(*client_, "FIRMA");
      TRemoteCursor cursor(firma);
      cursor.Open("Hedef");
      const int32_t before = cursor.State().TableRecordCount;
      EXPECT_EQ(ErrorOf([&] { c.run(cursor); }), rights == c.enough ? 0 : TAVRIX_REMOTENOTAUTH);
      if (rights != c.enough) {
        EXPECT_EQ(cursor.State().TableRecordCount, before);
      }
    }
  }
}

// The client that asks for progress gets it while the server works, up to 100 at the end.
TEST_F(TableTransferTest, ProgressReachesTheClientThatAsks) {
  MakeTable("Kaynak", 40);
  TRemoteDatabase firma(*client_, "FIRMA");
  TRemoteCursor cursor(firma);
  cursor.Open("Kaynak");
  std::vector<int32_t> percents;
  cursor.SetProgressCallback([&](int32_t percent) { percents.push_back(percent); });
  const std::vector<std::function<void()>> transfers = {
      [&] { cursor.CopyTable("Kopya", "", true); },
      [&] { cursor.SaveToStream(1); },
      [&] {
        TDelimitedTextParams params;
        params.FileName = "kaynak.txt";
        params.FieldNamesLine = true;
        params.Fields.assign(cursor.FieldDefinitions().begin(), cursor.FieldDefinitions().end());
        cursor.ExportTable(params);
      },
  };
  for (size_t i = 0; i < transfers.size(); ++i) {
    percents.clear();
    transfers[i]();
    ASSERT_FALSE(percents.empty()) << i;
    EXPECT_EQ(percents.back(), 100) << i;
  }
  EXPECT_TRUE(std::filesystem::exists(folder_.File("firma/kaynak.txt")));
}

// A copy into another database needs the create right there: FIRMA serves, GIZLI (no entry
// for the user) does not, and nothing is made there.
TEST_F(TableTransferTest, CopyChecksTheDestinationsRights) {
  MakeTable("Kaynak", 3);
  TRemoteDatabase firma(*client_, "FIRMA");
  TRemoteCursor cursor(firma);
  cursor.Open("Kaynak");
  cursor.CopyTable("Kopya", "", true);
  cursor.CopyTable("Kopya2", "FIRMA", false);
  EXPECT_NE(ErrorOf([&] { cursor.CopyTable("Kopya", "GIZLI", true); }), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("gizli/kopya.dat")));
  EXPECT_NE(ErrorOf([&] { cursor.CopyTable("../Kopya", "", true); }), 0);
  TRemoteCursor copy(firma);
  copy.Open("Kopya2");
  EXPECT_EQ(copy.State().TableRecordCount, 3);
}

// Sizes and counts that do not fit the request are refused before anything is set aside for
// them, and the session serves the next request.
TEST_F(TableTransferTest, HostileSizesAreRefusedAndTheServerGoesOn) {
  MakeTable("Kaynak", 3);
  TRemoteDatabase firma(*client_, "FIRMA");
  TRemoteCursor cursor(firma);
  cursor.Open("Kaynak");
  const auto load = [&](int32_t size, int32_t carried) {
    return Send(580, [&](TRemoteMessage& m) {
      WritePosition(m, cursor);
      m.WriteInt32(size);
      const std::vector<uint8_t> bytes(size_t(carried), 0);
      m.WriteItem(bytes.data(), carried);
      m.WriteByte(0);
      m.WriteByte(0);
      m.WriteByte(0);
    });
  };
  EXPECT_EQ(load(0x7FFFFFFF, 16), TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(load(-5, 16), TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(load(4096, 16), TAVRIX_REMOTEINVREQUEST);
  const auto import = [&](int16_t count, int32_t carried) {
    return Send(560, [&](TRemoteMessage& m) {
      WritePosition(m, cursor);
      m.WriteText("giris.txt");
      m.WriteByte(',');
      m.WriteInt16(count);
      const std::vector<uint8_t> field(768, 0);
      for (int32_t i = 0; i < carried; ++i) m.WriteItem(field.data(), 768);
      m.WriteText("yyyy-mm-dd");
      m.WriteText("hh:nn:ss");
      m.WriteByte('.');
      m.WriteByte(0);
      m.WriteByte(0);
    });
  };
  EXPECT_EQ(import(-1, 1), TAVRIX_REMOTEINVREQUEST);   // 65535 fields
  EXPECT_EQ(import(1000, 2), TAVRIX_REMOTEINVREQUEST);  // more than the request holds
  EXPECT_EQ(Send(560,
                 [&](TRemoteMessage& m) {
                   WritePosition(m, cursor);
                   m.WriteText(std::string(5000, 'a'));
                 }),
            TAVRIX_UNCOMPRESS);
  // A stream too long for one item is refused here, not sent cut to its size modulo 2^32.
  const std::vector<uint8_t> three = LocalStream("Kaynak", 0);
  const std::span<const uint8_t> huge(three.data(), three.size() + (size_t(1) << 32));
  EXPECT_EQ(ErrorOf([&] { cursor.LoadFromStream(huge, 0); }), TAVRIX_OUTOFRANGE);
  EXPECT_EQ(cursor.State().TableRecordCount, 3);
  TDelimitedTextParams cut;
  cut.FileName = std::string("kaynak.txt\0/../../disari.txt", 28);
  cut.FieldNamesLine = true;
  cut.Fields.assign(cursor.FieldDefinitions().begin(), cursor.FieldDefinitions().end());
  EXPECT_EQ(ErrorOf([&] { cursor.ExportTable(cut); }), TAVRIX_OSEACCES);
  EXPECT_TRUE(client_->Connected());
  EXPECT_EQ(cursor.SaveToStream(1), LocalStream("Kaynak", 1));
}

// SQL IMPORT and EXPORT run on the server reach the transfer folder as well as the database
// folder, and nothing else; the engine's own files are never exported to.
TEST_F(TableTransferTest, StatementsReachTheTransferFolder) {
  MakeTable("Kaynak", 3);
  MakeTable("Hedef", 0);
  std::filesystem::create_directories(folder_.File("aktarim"));
  std::filesystem::create_directories(folder_.File("disari"));
  engine_.TransferFolder = folder_.File("aktarim");
  TRemoteDatabase firma(*client_, "FIRMA");
  TRemoteStatement statement(firma);
  const auto run = [&](const std::string& text) {
    return ErrorOf([&] {
      statement.Prepare(text);
      statement.Execute();
    });
  };
  const std::string inside = folder_.File("aktarim/k.txt"), outside = folder_.File("disari/k.txt");
  EXPECT_EQ(run("EXPORT TABLE Kaynak TO [" + inside + "]"), 0);
  EXPECT_TRUE(std::filesystem::exists(inside));
  EXPECT_NE(run("EXPORT TABLE Kaynak TO [" + outside + "]"), 0);
  EXPECT_NE(run("EXPORT TABLE Kaynak TO [" + folder_.File("aktarim/../disari/k.txt") + "]"), 0);
  EXPECT_NE(run("EXPORT TABLE Kaynak TO [" + folder_.File("aktarim/hedef.dat") + "]"), 0);
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_EQ(run("IMPORT TABLE Hedef FROM [" + inside + "]"), 0);
  EXPECT_EQ(statement.RowsAffected(), 3);
  engine_.TransferFolder.clear();
  EXPECT_NE(run("EXPORT TABLE Kaynak TO [" + inside + "]"), 0);
}

// A statement's result takes the transfers a table's cursor takes, its files named in the
// statement's database folder or the transfer folder, wherever the result lies. A result table
// is the client's to fill; a live result is the table's, and an import into it needs the
// insert right there. A result is not copied as a table (its statement saves it).
TEST_F(TableTransferTest, AStatementsResultTransfersInItsStatementsFolders) {
  MakeTable("Kaynak", 3);
  std::filesystem::create_directories(folder_.File("aktarim"));
  engine_.TransferFolder = folder_.File("aktarim");
  std::ofstream(folder_.File("firma/giris.txt")) << "NO,TEXT\r\n7,yedi\r\n";
  std::filesystem::create_symlink(folder_.File("disari.txt"), folder_.File("firma/bag.txt"));
  std::filesystem::create_directories(folder_.File("disarisi"));
  std::filesystem::create_directory_symlink(folder_.File("disarisi"), folder_.File("firma/bag"));
  ASSERT_TRUE(server_->Configuration().ModifyDatabaseUser("FIRMA", "Kasa", 1u << drRead));
  TRemoteDatabase firma(*client_, "FIRMA");
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "result table");
    TRemoteStatement statement(firma);
    statement.Prepare("SELECT * FROM Kaynak WHERE NO >= 2", live);
    statement.Execute();
    ASSERT_EQ(statement.ResultIsLive(), live);
    TRemoteCursor& result = *statement.Result();
    const std::string name = live ? "canli.txt" : "sonuc.txt";
    TDelimitedTextParams params;
    params.FieldNamesLine = true;
    params.Fields.assign(result.FieldDefinitions().begin(), result.FieldDefinitions().end());
    params.FileName = name;
    result.ExportTable(params);
    params.FileName = folder_.File("aktarim/" + name);
    result.ExportTable(params);
    // A link in the database folder leads outside it: refused as a name outside is.
    for (const std::string& outside :
         {std::string("../disari.txt"), folder_.File("disari.txt"), std::string("bag.txt"), std::string("bag/x.txt")}) {
      params.FileName = outside;
      EXPECT_EQ(ErrorOf([&] { result.ExportTable(params); }), TAVRIX_OSEACCES) << outside;
    }
    // Another session of the same user reaches no result of this one.
    TRemoteConnection other(engine_, Client());
    other.Login("Kasa", TSecretText("kasa-1"));
    const auto from_other = [&](uint16_t code, const std::function<void(TRemoteMessage&)>& write) {
      auto guard = other.Lock();
      TRemoteMessage& m = other.BeginRequest();
      WritePosition(m, result);
      write(m);
      return other.SendAndReceive(code, TResend::Never);
    };
    EXPECT_EQ(from_other(590, [](TRemoteMessage& m) {
                m.WriteByte(0);
                m.WriteByte(0);
              }),
              TAVRIX_REMOTEINVREQUEST);
    EXPECT_EQ(from_other(570, [](TRemoteMessage& m) {
                m.WriteText("baska.txt");
                m.WriteByte(',');
                m.WriteInt16(0);
                m.WriteText("yyyy-mm-dd");
                m.WriteText("hh:nn:ss");
                m.WriteByte('.');
                m.WriteByte(1);
                m.WriteByte(0);
              }),
              TAVRIX_REMOTEINVREQUEST);
    EXPECT_FALSE(std::filesystem::exists(folder_.File("firma/baska.txt")));
    EXPECT_EQ(ErrorOf([&] { result.CopyTable("Kopya", "", true); }), TAVRIX_REMOTEINVREQUEST);
    params.FileName = "giris.txt";
    params.Fields.clear();
    EXPECT_EQ(ErrorOf([&] { result.ImportTable(params); }), live ? TAVRIX_REMOTENOTAUTH : 0);
    EXPECT_EQ(result.State().RecordCount, live ? 2 : 3);
    const std::string written = FileBytes(folder_.File("firma/" + name));
    EXPECT_NE(written.find("kay\xFDt 3"), std::string::npos);
    EXPECT_EQ(written.find("kay\xFDt 1"), std::string::npos);
    EXPECT_EQ(FileBytes(folder_.File("aktarim/" + name)), written);
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.File("disari.txt")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("disarisi/x.txt")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("firma/kopya.dat")));
  engine_.TransferFolder.clear();
}

// A backup or restore names tables of its own database only: a name with a folder in it
// (which would reach another database's tables, or write beside them) is refused.
TEST_F(TableTransferTest, BackupTableNamesStayInTheDatabase) {
  std::filesystem::create_directories(folder_.File("gizli"));
  TDataDirectory* gizli = local_->OpenDirectory("", folder_.File("gizli") + "/", false);
  {
    TDataCursor creator(*gizli);
    creator.SetTableName("Maas");
    creator.Exclusive = true;
    TTableStructure s;
    s.Fields.push_back(TFieldDefinition::Make(1, "NO", FLD_INTEGER));
    creator.CreateTable(s);
  }
  MakeTable("Kaynak", 2);
  TRemoteDatabase firma(*client_, "FIRMA");
  for (const std::string& name : {std::string("../gizli/Maas"), folder_.File("gizli/Maas"), std::string("..\\gizli\\Maas")}) {
    EXPECT_EQ(ErrorOf([&] { RemoteBackup(*client_, firma.Handle(), "yedek.tbk", "", 0, {"Kaynak", name}, {}); }),
              TAVRIX_REMOTEINVREQUEST)
        << name;
    EXPECT_FALSE(std::filesystem::exists(folder_.File("firma/yedek.tbk"))) << name;
    EXPECT_EQ(ErrorOf([&] { RemoteRestore(*client_, firma.Handle(), "yedek.tbk", {name}, {}); }),
              TAVRIX_REMOTEINVREQUEST)
        << name;
  }
  EXPECT_EQ(ErrorOf([&] { RemoteBackup(*client_, firma.Handle(), "yedek.tbk", "", 0, {"Kaynak"}, {}); }), 0);
  EXPECT_EQ(ErrorOf([&] { RemoteRestore(*client_, firma.Handle(), "yedek.tbk", {"Kaynak"}, {}); }), 0);
}

// The file checked is the file used: the in-memory database has no folder on disk, so its
// relative names are taken in the transfer folder, and "../x" cannot lead a name into the
// server's current folder.
TEST_F(TableTransferTest, InMemoryNamesAreCheckedWhereTheyAreUsed) {
  namespace fs = std::filesystem;
  fs::create_directories(folder_.File("aktarim"));
  engine_.TransferFolder = folder_.File("aktarim");
  const fs::path escaped = fs::current_path() / ("r64t-kacak-" + std::to_string(CurrentProcessId()) + ".txt");
  struct TCleanUp {
    fs::path file;
    ~TCleanUp() {
      std::error_code error;
      fs::remove(file, error);
    }
  } clean_up{escaped};
  TRemoteDatabase memory(*client_, "Memory");
  TRemoteStatement statement(memory);
  const auto run = [&](const std::string& text) {
    return ErrorOf([&] {
      statement.Prepare(text);
      statement.Execute();
    });
  };
  ASSERT_EQ(run("CREATE TABLE Liste (NO INTEGER)"), 0);
  ASSERT_EQ(run("INSERT INTO Liste (NO) VALUES (1)"), 0);
  const std::string name = "../" + escaped.filename().string();
  EXPECT_NE(run("EXPORT TABLE Liste TO [" + name + "]"), 0);
  TRemoteCursor cursor(memory);
  cursor.Open("Liste");
  TDelimitedTextParams params;
  params.FileName = name;
  params.Fields.assign(cursor.FieldDefinitions().begin(), cursor.FieldDefinitions().end());
  EXPECT_EQ(ErrorOf([&] { cursor.ExportTable(params); }), TAVRIX_OSEACCES);
  EXPECT_FALSE(fs::exists(escaped));
  params.FileName = "liste.txt";
  EXPECT_EQ(ErrorOf([&] { cursor.ExportTable(params); }), 0);
  EXPECT_TRUE(fs::exists(folder_.File("aktarim/liste.txt")));
  // Without a transfer folder the in-memory database has nowhere to put a file.
  engine_.TransferFolder.clear();
  EXPECT_EQ(ErrorOf([&] { cursor.ExportTable(params); }), TAVRIX_OSEACCES);
}

// An export or backup never writes through a link that leads to one of the database's files.
TEST_F(TableTransferTest, LinksToTheDatabasesFilesAreNotWrittenThrough) {
  MakeTable("Kaynak", 3);
  MakeTable("Gizli", 2);
  const std::string data = folder_.File("firma/gizli.dat");
  std::filesystem::create_symlink(data, folder_.File("firma/rapor.txt"));
  std::filesystem::create_symlink(data, folder_.File("firma/rapor2.txt"));
  const std::vector<uint8_t> before = LocalStream("Gizli", 1);
  TRemoteDatabase firma(*client_, "FIRMA");
  TRemoteCursor cursor(firma);
  cursor.Open("Kaynak");
  TDelimitedTextParams params;
  params.FileName = "rapor.txt";
  params.Fields.assign(cursor.FieldDefinitions().begin(), cursor.FieldDefinitions().end());
  EXPECT_EQ(ErrorOf([&] { cursor.ExportTable(params); }), TAVRIX_OSEACCES);
  TRemoteStatement statement(firma);
  EXPECT_NE(ErrorOf([&] {
              statement.Prepare("EXPORT TABLE Kaynak TO [rapor2.txt]");
              statement.Execute();
            }),
            0);
  // Nor a name that the file system finds as one of them without regard to case, a link to a
  // table file not made yet, or the server's configuration file, named or linked.
  const std::string config = ServerConfigFileName(settings_.ConfigFileName);
  std::filesystem::create_symlink(folder_.File("firma/yeni.dat"), folder_.File("firma/bos.txt"));
  std::filesystem::create_symlink(config, folder_.File("firma/ayar.txt"));
  const std::string config_before = FileBytes(config);
  for (const char* name : {"GIZLI.DAT", "gizli.\xDD" "dx", "G\xDDZL\xDD.\xDD" "DX", "TAVRIX.LCK", "bos.txt", "ayar.txt",
                           "tvxsrvr.scf", "Ayar.SCF"}) {
    params.FileName = name;
    EXPECT_EQ(ErrorOf([&] { cursor.ExportTable(params); }), TAVRIX_OSEACCES) << name;
  }
  EXPECT_EQ(ErrorOf([&] { RemoteBackup(*client_, firma.Handle(), "ayar.txt", "", 0, {"Kaynak"}, {}); }),
            TAVRIX_OSEACCES);
  EXPECT_EQ(ErrorOf([&] { RemoteBackup(*client_, firma.Handle(), "yedek.scf", "", 0, {"Kaynak"}, {}); }),
            TAVRIX_OSEACCES);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("firma/yeni.dat")));
  EXPECT_FALSE(config_before.empty());
  EXPECT_EQ(FileBytes(config), config_before);
  EXPECT_EQ(LocalStream("Gizli", 1), before);
}

// Connects and logs in as a client of `version` on raw messages.
class TRawClient {
 public:
  TRawClient(TDataEngine& engine, int port, int64_t version)
      : engine_(engine), cipher_(engine.CryptoInit(MD5Of(std::string(kDefaultEnginePassword)))), version_(version) {
    EXPECT_TRUE(socket_.Connect("127.0.0.1", port, 5000));
    message_.Begin();
    message_.WriteInt64(version);
    message_.WriteByte(0);
    message_.WriteText("HAM-PC1");
    message_.WriteInt32(3);
    EXPECT_EQ(Exchange(REQUEST_CONNECTPARAMS), 0);
    message_.Begin();
    WriteCipheredBlock(engine_, *cipher_, message_, MakeLoginBlock("Kasa", TSecretText("kasa-1")));
    EXPECT_EQ(Exchange(REQUEST_LOGIN), 0);
  }
  uint16_t Send(uint16_t code, const std::function<void(TRemoteMessage&)>& write) {
    message_.Begin();
    write(message_);
    return Exchange(code);
  }
  TRemoteMessage& Reply() { return message_; }
  // Opens the table on a new cursor, read-only unless asked; the cursor's handle.
  int32_t OpenTable(const std::string& database, const std::string& table, bool read_only = true) {
    EXPECT_EQ(Send(60,
                   [&](TRemoteMessage& m) {
                     m.WriteText(database);
                     if (version_ >= 41700) m.WriteByte(0);
                   }),
              0);
    const int32_t directory = message_.ReadInt32();
    EXPECT_EQ(Send(140, [&](TRemoteMessage& m) { m.WriteInt32(directory); }), 0);
    const int32_t cursor = message_.ReadInt32();
    EXPECT_EQ(Send(150,
                   [&](TRemoteMessage& m) {
                     m.WriteInt32(cursor);
                     m.WriteText(table);
                     m.WriteByte(0);
                     m.WriteByte(read_only ? 1 : 0);
                   }),
              0);
    return cursor;
  }

 private:
  uint16_t Exchange(uint16_t code) {
    message_.Encode(engine_, code, 0, 0, nullptr);
    if (!socket_.SendAll(message_.Bytes().data(), static_cast<int32_t>(message_.Bytes().size()), 5000)) return 1;
    if (message_.Receive(engine_, socket_, 10000, 10000, kDefaultMaxMessageSize, nullptr) != TReceiveResult::Received)
      return 1;
    message_.Decode(engine_, nullptr, kDefaultMaxMessageSize);
    return message_.Code();
  }

  TDataEngine& engine_;
  std::unique_ptr<TCryptoContext> cipher_;
  int64_t version_;
  TTcpSocket socket_;
  TRemoteMessage message_;
};

// Save to stream: a 41600 client sends no mode byte (mode 0), a 41700 client sends one and
// must: without it the request is short and refused.
TEST_F(TableTransferTest, SaveToStreamReadsTheModeByteFromClientsThatSendIt) {
  MakeTable("Kaynak", 4);
  struct TCase {
    int64_t version;
    std::vector<uint8_t> items;  // after the position
    uint16_t status;
    int mode;
  };
  const std::vector<TCase> cases = {
      {41600, {0}, 0, 0},
      {41700, {1, 0}, 0, 1},
      {41700, {2, 0}, 0, 2},
      {41700, {0}, TAVRIX_UNCOMPRESS, -1},
  };
  for (const TCase& c : cases) {
    TRawClient client(engine_, server_->MainPort(), c.version);
    const int32_t cursor = client.OpenTable("FIRMA", "Kaynak");
    const uint16_t status = client.Send(590, [&](TRemoteMessage& m) {
      m.WriteInt32(cursor);
      m.WriteItem(nullptr, 0);
      m.WriteByte(1);
      m.WriteByte(0);
      for (const uint8_t item : c.items) m.WriteByte(item);
    });
    EXPECT_EQ(status, c.status) << c.version;
    if (c.mode < 0) continue;
    const int32_t size = client.Reply().ReadInt32();
    ASSERT_GE(size, 0);
    std::vector<uint8_t> stream(size_t(size), 0);
    ASSERT_EQ(client.Reply().ReadItem(stream.data(), size), size);
    EXPECT_EQ(stream, LocalStream("Kaynak", uint8_t(c.mode))) << c.version << " mode " << c.mode;
  }
}

// Load from stream by client version: a 41600 client sends neither the mode byte nor the error
// flag (mode 0: the records are appended); a 41800 client's failing records are asked without
// the retry mark, a 41900 client's with it. Each item of the call-back is read by its length.
TEST_F(TableTransferTest, LoadFromStreamReadsAndAsksByTheClientsVersion) {
  MakeTable("Kaynak", 3);
  const std::vector<uint8_t> appended = LocalStream("Kaynak", 0);
  const std::vector<uint8_t> slots = LocalStream("Kaynak", 2);
  struct TCase {
    int64_t version;
    bool mark;  // the call-back carries the retry mark
  };
  for (const TCase& c : {TCase{41600, false}, TCase{41800, false}, TCase{41900, true}}) {
    SCOPED_TRACE(c.version);
    const std::string table = "Hedef" + std::to_string(c.version);
    MakeTable(table, 1);
    TRawClient client(engine_, server_->MainPort(), c.version);
    const int32_t cursor = client.OpenTable("FIRMA", table, false);
    const bool versioned = c.version >= 41700;
    const std::vector<uint8_t>& stream = versioned ? slots : appended;
    uint16_t status = client.Send(580, [&](TRemoteMessage& m) {
      m.WriteInt32(cursor);
      m.WriteItem(nullptr, 0);
      m.WriteByte(1);
      m.WriteByte(0);
      m.WriteInt32(static_cast<int32_t>(stream.size()));
      m.WriteItem(stream.data(), static_cast<int32_t>(stream.size()));
      if (versioned) m.WriteByte(2);
      m.WriteByte(0);
      if (versioned) m.WriteByte(1);
    });
    int32_t asked = 0;
    while (status == kCallbackStatus) {
      TRemoteMessage& callback = client.Reply();
      EXPECT_EQ(callback.ReadInt16(), kRecordErrorCallbackKind);
      std::vector<uint8_t> record(64);
      const int32_t record_size = callback.ReadItem(record.data(), 64);
      EXPECT_GT(record_size, 0);
      EXPECT_EQ(callback.ReadItem(record.data(), 64), record_size);
      EXPECT_EQ(callback.ReadInt32(), 2 + asked);  // slots 2 and 3 name no record of one
      EXPECT_EQ(callback.ReadByte(), 1);            // a change
      if (c.mark) {
        EXPECT_EQ(callback.ReadByte(), 0);
      }
      // The error's eight texts follow, then at most its line and column.
      for (int i = 0; i < 8; ++i) callback.ReadText();
      int32_t numbers = 0;
      for (; !callback.AtEnd(); ++numbers) callback.ReadInt32();
      EXPECT_LE(numbers, 2);
      ++asked;
      status = client.Send(REQUEST_CALLBACKRESPONSE, [](TRemoteMessage& m) { m.WriteByte(3); });
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(asked, versioned ? 2 : 0);
    TDataCursor check(*firma_);
    check.SetTableName(table);
    check.Open();
    EXPECT_EQ(check.GetRecordCount(), versioned ? 1u : 4u);
  }
}

}  // namespace
}  // namespace tavrix
