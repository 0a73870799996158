// Engine sessions made remote against a tavrix-server process: one logs in, opens the server's
// database by name, and its transactions, table names and backups run in the server process (a
// rolled-back transaction takes back what a cursor of the same session added); two sessions of
// this process share their in-memory database there, which another client process cannot reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_server.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_params.h"
#include "engine/core/remote_procedure.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/table_structure.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/dataset_library.h"
#include "engine/dataset/params.h"
#include "engine/dataset/query_component.h"
#include "engine/dataset/session_component.h"
#include "engine/dataset/table_component.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/server/configuration.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tavrix-server/tests/server_process_helpers.h"

namespace tavrix {
namespace {

class RemoteSessionProcessTest : public ::testing::Test {
 protected:
  RemoteSessionProcessTest() {
    // The lock layout the table's locks need comes with activation.
    engine_.Activate(TEngineActivation{});
    engine_.LoadLocales();
    std::filesystem::create_directories(folder_.File("firma"));
    {
      TConfiguration configuration(engine_, nullptr);
      configuration.SetFileName(folder_.File("srv.scf"));
      configuration.Load();
      testing::AddKasaAndFirma(configuration, folder_.File("firma"));
      configuration.AddProcedure("ECHO", "");
      configuration.AddProcedureUser("ECHO", "Kasa", 1);
      EXPECT_TRUE(configuration.Save());
    }
    // The table the server will serve, made here in its folder.
    TDataSession* maker = engine_.CreateSession();
    TDataCursor creator(*maker->OpenDirectory("", folder_.File("firma") + "/", false));
    creator.SetTableName("Kasa");
    creator.Exclusive = true;
    TTableStructure s;
    s.Fields.push_back(TFieldDefinition::Make(1, "NO", FLD_INTEGER));
    s.Indexes[0].SetFieldNumber(0, 1);
    creator.CreateTable(s);
    layout_.emplace(*maker->Directory(0));
    layout_->SetTableName("Kasa");
    layout_->Open();
    layout_session_ = maker;
    // Backups go into the database's folder, or into the transfer folder, which the
    // in-memory database (with no folder on disk) also reaches.
    std::filesystem::create_directories(folder_.File("aktarim"));
    server_ = std::make_unique<testing::TServerProcess>(
        "tavrix-server", folder_, std::vector<std::string>{"--transfer-folder", folder_.File("aktarim")});
  }
  ~RemoteSessionProcessTest() override {
    layout_.reset();
    engine_.FreeSession(layout_session_);
  }
  TRemoteSettings Client() const {
    TRemoteSettings settings;
    settings.Address = "127.0.0.1";
    settings.Port = server_->Port();
    settings.Timeout = 20;
    return settings;
  }
  // The session component "Uzak" of the server's user Kasa with the password given.
  void MakeRemote(TTavrixSession& session, const char* password) const {
    session.SetSessionName("Uzak");
    session.SetSessionType(TSessionType::stRemote);
    session.SetRemotePort(server_->Port());
    session.SetRemoteUser("Kasa");
    session.SetRemotePassword(TSecretText(password));
  }
  std::vector<uint8_t> Record(int32_t number) {
    std::vector<uint8_t> record(layout_->GetRecordSize());
    layout_->InitNewRecord(record);
    uint8_t bytes[4];
    StoreLE32(bytes, static_cast<uint32_t>(number));
    layout_->SetFieldData(1, record, false, false, bytes);
    return record;
  }

  testing::TempFolder folder_;
  TDataEngine engine_;
  TDataSession* layout_session_ = nullptr;
  // A local cursor on the table, for the record layout.
  std::optional<TDataCursor> layout_;
  std::unique_ptr<testing::TServerProcess> server_;
};

TEST_F(RemoteSessionProcessTest, TransactionsTableNamesAndBackupRunInTheServer) {
  TDataSession* session = engine_.CreateSession();
  session->StartRemote(Client(), "Kasa", TSecretText("kasa-1"));
  TDataDirectory* firma = session->OpenDirectory("FIRMA", "", false);
  std::vector<std::string> names;
  firma->GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"kasa"}));

  {
    // The cursor's database is the same database of the same server session.
    TRemoteDatabase database(*session->Connection(), "FIRMA");
    TRemoteCursor cursor(database);
    cursor.Open("Kasa");
    std::vector<uint8_t> first = Record(1);
    cursor.AppendRecord(first);
    firma->StartTransaction(false, {});
    std::vector<uint8_t> second = Record(2);
    cursor.AppendRecord(second);
    EXPECT_EQ(cursor.State().TableRecordCount, 2);
    firma->Rollback();
    cursor.Refresh();
    EXPECT_EQ(cursor.State().TableRecordCount, 1);
    firma->StartTransaction(false, {"Kasa"});
    std::vector<uint8_t> third = Record(3);
    cursor.AppendRecord(third);
    firma->Commit(true, true);
    cursor.Refresh();
    EXPECT_EQ(cursor.State().TableRecordCount, 2);
  }

  std::vector<std::string> steps;
  firma->SetProgressCallback(&steps, [](void* owner, const std::string& step, int32_t) {
    static_cast<std::vector<std::string>*>(owner)->push_back(step);
  });
  ASSERT_TRUE(firma->Backup(folder_.File("firma/yedek.tbk"), "Kasa", 6, {"Kasa"}, true, false));
  EXPECT_FALSE(steps.empty());
  std::string description;
  TDateTime when = 0;
  ASSERT_TRUE(firma->GetBackupInfo(folder_.File("firma/yedek.tbk"), description, names, when));
  EXPECT_EQ(description, "Kasa");
  session->CloseDirectory(firma);
  engine_.FreeSession(session);
}

// The server's built-in procedure ECHO answers its parameters, a BLOB among them, telling each
// as progress; the client's "stop" ends it after the parameters it got to.
TEST_F(RemoteSessionProcessTest, TheServersProcedureAnswersItsParameters) {
  std::vector<std::string> steps;
  size_t stop_after = 0;
  TRemoteSessionEvents events;
  events.ProcedureProgress = [&](const std::string& text, uint16_t percent, bool& go_on) {
    steps.push_back(text + " " + std::to_string(percent));
    if (stop_after > 0 && steps.size() >= stop_after) go_on = false;
  };
  TDataSession* session = engine_.CreateSession();
  session->StartRemote(Client(), "Kasa", TSecretText("kasa-1"), events);
  TParamBlock input;
  const int32_t number = -123456;
  AddParam(input, TFieldDefinition::Make(1, "Sayi", FLD_INTEGER), &number);
  TFieldDefinition text = TFieldDefinition::Make(2, "Metin", FLD_STRING, 0, 9);
  AddParam(input, text, "Şubat\0\0\0\0\0");
  std::string blob(100000, 'x');
  blob[500] = '\0';
  AddBlobParam(input, TFieldDefinition::Make(3, "Veri", FLD_BLOB, SUB_MEMO), blob);
  AddParam(input, TFieldDefinition::Make(4, "Bos", FLD_INTEGER), nullptr);
  const TParamBlock output = RemoteRunProcedure(*session->Connection(), "echo", input);
  ASSERT_EQ(output.Count(), 4);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(output.Definitions[i].Name(), input.Definitions[i].Name());
    EXPECT_EQ(ParamValue(output, i), ParamValue(input, i)) << i;
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"Sayi 25", "Metin 50", "Veri 75", "Bos 100"}));
  steps.clear();
  stop_after = 2;
  EXPECT_EQ(RemoteRunProcedure(*session->Connection(), "ECHO", input).Count(), 2);
  EXPECT_EQ(steps.size(), 2u);
  uint16_t refused = 0;
  try {
    RemoteRunProcedure(*session->Connection(), "ECHO2", input);
  } catch (const ETavrixEngineError& e) {
    refused = e.ErrorCode();
  }
  EXPECT_EQ(refused, 11300);
  engine_.FreeSession(session);
}

// A remote session component runs the server's procedure with a parameter list and gets the
// list back, its progress told to the component's event.
TEST_F(RemoteSessionProcessTest, ASessionComponentRunsTheServersProcedure) {
  StartTavrixDatasets();
  {
    TTavrixSession session;
    MakeRemote(session, "kasa-1");
    std::vector<std::string> steps;
    session.OnRemoteProcedureProgress = [&](TTavrixSession&, const std::string& status, uint16_t, bool& abort) {
      steps.push_back(status);
      EXPECT_FALSE(abort);
    };
    TTavrixParams input, output;
    input.Add("Tutar").SetAsInteger(1250);
    input.Add("Ad").SetAsString("Şükrü Öztürk");
    input.Add("Not").SetAsMemo(std::string(5000, 'n') + "son");
    input.Add("Bos").SetDataType(TFieldType::ftInteger);
    session.RunServerProcedure("ECHO", input, output);
    ASSERT_EQ(output.Count(), 4);
    EXPECT_EQ(output.ParamByName("Tutar").AsLargeInt(), 1250);
    EXPECT_EQ(output.ParamByName("Ad").AsString(), "Şükrü Öztürk");
    EXPECT_EQ(output.ParamByName("Not").AsString(), std::string(5000, 'n') + "son");
    EXPECT_TRUE(output.ParamByName("Bos").IsNull());
    EXPECT_EQ(steps, (std::vector<std::string>{"Tutar", "Ad", "Not", "Bos"}));
    session.Close();
  }
  StopTavrixDatasets();
}

// Real tables in this process's in-memory database on the server (put there by a restore):
// a second session of this process reads them; a tvx process, another client process, finds
// no such table in its own in-memory database, though it reads the same table in FIRMA.
TEST_F(RemoteSessionProcessTest, InMemoryTablesAreSharedOnlyBySessionsOfOneClientProcess) {
  const std::string tvx = std::string(TAVRIX_BIN_DIR) + "/tvx";
  if (!std::filesystem::exists(tvx)) GTEST_SKIP() << "tvx is not built here";
  TDataSession* first = engine_.CreateSession();
  TDataSession* second = engine_.CreateSession();
  first->StartRemote(Client(), "Kasa", TSecretText("kasa-1"));
  second->StartRemote(Client(), "Kasa", TSecretText("kasa-1"));
  {
    TDataDirectory* firma = first->OpenDirectory("FIRMA", "", false);
    TRemoteDatabase database(*first->Connection(), "FIRMA");
    TRemoteCursor cursor(database);
    cursor.Open("Kasa");
    for (int32_t number : {7, 8, 9}) {
      std::vector<uint8_t> record = Record(number);
      cursor.AppendRecord(record);
    }
    ASSERT_TRUE(firma->Backup(folder_.File("aktarim/kasa.tbk"), "", 0, {"Kasa"}, false, false));
  }
  TDataDirectory* memory = first->OpenDirectory("Memory", "", false);
  ASSERT_TRUE(memory->Restore(folder_.File("aktarim/kasa.tbk"), {"Kasa"}, false, false));

  TDataDirectory* shared = second->OpenDirectory("MEMORY", "", false);
  std::vector<std::string> names;
  shared->GetTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"kasa"}));
  {
    TRemoteDatabase database(*second->Connection(), "Memory");
    TRemoteCursor cursor(database);
    cursor.Open("Kasa");
    EXPECT_EQ(cursor.State().TableRecordCount, 3);
  }

  std::ofstream(folder_.File("pw")) << "kasa-1\n";
  const auto count = [&](const std::string& database) {
    testing::RunOptions options;
    options.errors = testing::ErrorOutput::Capture;
    return testing::RunProgram({tvx, "count", "127.0.0.1:" + std::to_string(server_->Port()) + "/" + database,
                                "Kasa", "--user", "Kasa", "--password-file", folder_.File("pw")},
                               options);
  };
  const testing::ProgramResult in_firma = count("FIRMA");
  EXPECT_EQ(in_firma.exitCode, 0) << in_firma.errors;
  EXPECT_EQ(in_firma.output, "3\n");
  const testing::ProgramResult in_memory = count("Memory");
  EXPECT_EQ(in_memory.exitCode, 1);
  EXPECT_EQ(in_memory.errors.rfind("error 11010", 0), 0u) << in_memory.errors;
  engine_.FreeSession(second);
  engine_.FreeSession(first);
}

// The components: a session set to remote logs in when it opens; its database component opens
// the server's database named by RemoteDatabase and runs transactions there; a table of it opens
// on the server.
TEST_F(RemoteSessionProcessTest, ARemoteSessionComponentOpensTheServersDatabase) {
  StartTavrixDatasets();
  {
    TTavrixSession session;
    MakeRemote(session, "yanlis");
    EXPECT_THROW(session.Open(), ETavrixEngineError);
    EXPECT_FALSE(session.Active());
    // The login event answers the refusal.
    int asked = 0;
    session.OnRemoteLogin = [&](TTavrixSession&, std::string& user, TSecretText& password, bool& go_on) {
      ++asked;
      EXPECT_TRUE(go_on);
      user = "Kasa";
      password = TSecretText("kasa-1");
    };
    session.Open();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(session.EngineSession()->IsRemote());

    TTavrixDatabase database(&session);
    database.SetDatabaseName("Firma");
    database.SetRemoteDatabase("\\FIRMA\\");
    database.Open();
    TDataDirectory* directory = database.EngineDirectory();
    ASSERT_NE(directory, nullptr);
    EXPECT_NE(directory->RemoteHandle, 0u);
    database.StartTransaction();
    EXPECT_TRUE(database.InTransaction());
    database.Commit(true);
    EXPECT_FALSE(database.InTransaction());

    TTavrixTable table;
    table.SetSessionName("Uzak");
    table.SetDatabaseName("Firma");
    table.SetTableName("Kasa");
    // Its records are the server's, reached through a remote cursor.
    table.Open();
    EXPECT_EQ(table.RecordCount(), 0);
    table.Close();
    database.Close();
    session.Close();
  }
  StopTavrixDatasets();
}

// The rows of a query component, one text per row with its fields' texts.
std::vector<std::string> QueryRows(TTavrixQuery& query) {
  std::vector<std::string> rows;
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) {
    std::string row;
    for (int i = 0; i < query.FieldCount(); ++i) row += query.Fields()[i].AsString() + "|";
    rows.push_back(row);
  }
  query.Close();
  return rows;
}

// A query component on the server's database runs its parameterised SELECT there and shows
// the rows (a memo among them) a query on the same folder shows here; its result table is
// edited on the server without reaching the table.
TEST_F(RemoteSessionProcessTest, ARemoteQueryGivesTheRowsOfALocalOne) {
  StartTavrixDatasets();
  {
    TTavrixSession local;
    local.SetSessionName("Yerel");
    local.SetPrivateDir(folder_.File("yerel-tmp"));
    std::filesystem::create_directories(folder_.File("yerel-tmp"));
    TTavrixDatabase here(&local);
    here.SetDatabaseName("Burada");
    here.SetDirectory(folder_.File("firma"));
    here.Open();
    here.Execute("CREATE TABLE Cari (No INTEGER, Ad VARCHAR(20), Bakiye DECIMAL(12,2), Notu MEMO, PRIMARY KEY (No))");
    std::string long_note;
    for (int i = 0; i < 500; ++i) long_note += "not " + std::to_string(i) + "; ";
    const std::vector<std::string> rows = {"(1, 'Ayşe', 10.5, 'ilk')", "(2, 'Çetin', -3.25, NULL)",
                                           "(3, 'ali', 0, '" + long_note + "')", "(4, NULL, 99.99, 'son')",
                                           "(5, 'Ömer', 7, '')"};
    for (const std::string& row : rows) here.Execute("INSERT INTO Cari VALUES " + row);

    TTavrixSession remote;
    MakeRemote(remote, "kasa-1");
    remote.Open();
    TTavrixDatabase there(&remote);
    there.SetDatabaseName("Orada");
    there.SetRemoteDatabase("FIRMA");
    there.Open();

    const char* texts[] = {
        "SELECT * FROM Cari WHERE No >= :Alt AND Ad <> :Haric ORDER BY Ad",
        "SELECT Ad, Bakiye * 2 AS Iki, Notu FROM Cari WHERE No >= :Alt OR Ad = :Haric",
        "SELECT COUNT(*) AS N, SUM(Bakiye) AS T FROM Cari WHERE No > :Alt AND Ad <> :Haric",
    };
    for (const char* text : texts) {
      SCOPED_TRACE(text);
      std::vector<std::string> results[2];
      int n = 0;
      for (const char* database : {"Burada", "Orada"}) {
        TTavrixQuery query;
        query.SetSessionName(n == 0 ? "Yerel" : "Uzak");
        query.SetDatabaseName(database);
        query.SetSQLText(text);
        query.ParamByName("Alt").SetAsInteger(2);
        query.ParamByName("Haric").SetAsString("Ömer");
        results[n++] = QueryRows(query);
      }
      EXPECT_FALSE(results[0].empty());
      EXPECT_EQ(results[1], results[0]);
      // The memo's bytes came too.
      if (std::string(text).find("Notu") != std::string::npos || std::string(text).starts_with("SELECT *")) {
        EXPECT_TRUE(std::any_of(results[1].begin(), results[1].end(),
                                [](const std::string& row) { return row.find("not 499; ") != std::string::npos; }));
      }
    }

    // A change runs on the server; the rows of a remote SELECT's result table are edited there,
    // as a local one's are, without reaching the table.
    TTavrixQuery change;
    change.SetSessionName("Uzak");
    change.SetDatabaseName("Orada");
    change.SetSQLText("UPDATE Cari SET Bakiye = Bakiye + :Fark WHERE No = :No");
    change.ParamByName("Fark").SetAsInteger(100);
    change.ParamByName("No").SetAsInteger(2);
    change.ExecSQL();
    EXPECT_EQ(change.RowsAffected(), 1);
    TTavrixQuery check;
    check.SetSessionName("Yerel");
    check.SetDatabaseName("Burada");
    check.SetSQLText("SELECT Bakiye FROM Cari WHERE No = 2");
    EXPECT_EQ(QueryRows(check), (std::vector<std::string>{"96.75|"}));
    TTavrixQuery read;
    read.SetSessionName("Uzak");
    read.SetDatabaseName("Orada");
    read.SetSQLText("SELECT * FROM Cari");
    read.Open();
    ASSERT_TRUE(read.CanModify());
    ASSERT_TRUE(read.Locate("No", TVariant(2), 0));
    read.Edit();
    read.FieldByName("Bakiye").SetAsFloat(1);
    read.Post();
    EXPECT_EQ(read.FieldByName("Bakiye").AsString(), "1");
    read.Close();
    EXPECT_EQ(QueryRows(check), (std::vector<std::string>{"96.75|"}));
    there.Close();
    remote.Close();
    here.Close();
    local.Close();
  }
  StopTavrixDatasets();
}

}  // namespace
}  // namespace tavrix
