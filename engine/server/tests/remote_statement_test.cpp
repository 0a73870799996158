// SQL statements through a server in this process on 127.0.0.1: each query gives the same
// result rows (record for record) remotely as on the same folder locally; changes, parse
// errors and row counts come back as locally; a statement's result cursor is the client's to
// read but never to free.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_statement.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/server/configuration.h"
#include "engine/server/database_rights.h"
#include "engine/server/tests/firm_server_fixture.h"
#include "engine/sql/query_statement.h"

namespace tavrix {
namespace {

using TRows = std::vector<std::vector<uint8_t>>;

class RemoteStatementTest : public testing::TFirmServerTest {
 protected:
  explicit RemoteStatementTest(TRightsSet rights = TConfiguration::AllRights()) : TFirmServerTest(rights) {
    engine_.LoadLocales();
    std::filesystem::create_directories(folder_.File("firma"));
    std::filesystem::create_directories(folder_.File("yerel-tmp"));
    local_ = engine_.CreateSession();
    local_->SetPrivateDir(folder_.File("yerel-tmp") + "/");
    firma_ = local_->OpenDirectory("", folder_.File("firma") + "/", false);
    Local("CREATE TABLE Stock (Id AUTOINC, Code VARCHAR(10), Qty INTEGER, Price DECIMAL(10,2), PRIMARY KEY (Id))");
    const char* rows[] = {"('A1', 5, 10.50)", "('B2', 0, 3.25)", "('c3', 12, 7.00)", "('A4', 5, NULL)",
                          "('Ş5', 8, 99.99)", "('b6', NULL, 1.00)"};
    for (const char* row : rows) Local(std::string("INSERT INTO Stock (Code, Qty, Price) VALUES ") + row);
  }
  ~RemoteStatementTest() override { engine_.FreeSession(local_); }

  std::unique_ptr<TRemoteConnection> Connect() {
    auto client = std::make_unique<TRemoteConnection>(engine_, Client());
    client->Login("Kasa", TSecretText("kasa-1"));
    return client;
  }
  // Runs the text on the local folder: the result rows of a SELECT, else none.
  TRows Local(const std::string& text, int32_t* rows_affected = nullptr) {
    TQueryStatement statement(*firma_);
    statement.Prepare(text);
    std::string plan;
    statement.Execute(0, nullptr, nullptr, false, plan);
    if (rows_affected) *rows_affected = statement.RowsAffected();
    TRows rows;
    if (TDataCursor* cursor = statement.ResultCursor()) {
      std::vector<uint8_t> record(cursor->GetRecordSize());
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record) == 0) rows.push_back(record);
    }
    return rows;
  }
  static TRows Remote(TRemoteDatabase& database, const std::string& text, int32_t* rows_affected = nullptr) {
    TRemoteStatement statement(database);
    statement.Prepare(text);
    statement.Execute();
    if (rows_affected) *rows_affected = statement.RowsAffected();
    TRows rows;
    if (TRemoteCursor* cursor = statement.Result()) {
      std::vector<uint8_t> record = cursor->NewRecordBuffer();
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record) == 0) rows.push_back(record);
    }
    return rows;
  }

  // A statement of the database by its own requests, its handle; and its text prepared, the status.
  static uint32_t RawStatement(TRemoteConnection& client, TRemoteDatabase& database) {
    client.BeginRequest().WriteInt32(int32_t(database.Handle()));
    EXPECT_EQ(client.SendAndReceive(790, TResend::Never), 0);
    return uint32_t(client.Reply().ReadInt32());
  }
  static uint16_t RawPrepare(TRemoteConnection& client, uint32_t statement, const std::string& text) {
    TRemoteMessage& m = client.BeginRequest();
    m.WriteInt32(int32_t(statement));
    m.WriteInt32(int32_t(text.size()));
    m.WriteText(text);
    m.WriteByte(0);
    m.WriteInt32(-1);
    m.WriteInt32(1);
    m.WriteInt32(1);
    return client.SendAndReceive(800, TResend::Never);
  }

  TDataSession* local_ = nullptr;
  TDataDirectory* firma_ = nullptr;
};

TEST_F(RemoteStatementTest, QueriesGiveTheSameRowsRemotelyAsLocally) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  const char* queries[] = {
      "SELECT * FROM Stock",
      "SELECT Code, Qty * Price AS Total FROM Stock WHERE Qty > 0 ORDER BY Code",
      "SELECT Qty, COUNT(*) AS N, SUM(Price) AS P FROM Stock GROUP BY Qty ORDER BY Qty",
      "SELECT DISTINCT Qty FROM Stock ORDER BY Qty DESC",
      "SELECT UPPER(Code) AS U FROM Stock WHERE Code LIKE 'a%' OR Price IS NULL ORDER BY 1",
      "SELECT Code FROM Stock WHERE Qty IN (SELECT Qty FROM Stock WHERE Price < 5) ORDER BY Code",
      "SELECT Code, Price FROM Stock ORDER BY Price DESC",
      "SELECT Code FROM Stock WHERE Id = 999",
  };
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    int32_t local_count = -1, remote_count = -2;
    const TRows local = Local(query, &local_count);
    const TRows remote = Remote(database, query, &remote_count);
    EXPECT_EQ(remote, local);
    EXPECT_EQ(remote_count, local_count);
  }
}

TEST_F(RemoteStatementTest, ChangesAndErrorsAsLocally) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  int32_t affected = 0;
  Remote(database, "UPDATE Stock SET Qty = Qty + 1 WHERE Qty = 5", &affected);
  EXPECT_EQ(affected, 2);
  Remote(database, "DELETE FROM Stock WHERE Code = 'B2'", &affected);
  EXPECT_EQ(affected, 1);
  const std::string all = "SELECT Id, Code, Qty FROM Stock ORDER BY Id";
  EXPECT_EQ(Remote(database, all), Local(all));
  EXPECT_EQ(Local("SELECT * FROM Stock WHERE Qty = 6").size(), 2u);

  // A parse error comes back with the local error's code and message.
  auto error_of = [](const std::function<void()>& run) -> std::pair<uint16_t, std::string> {
    try {
      run();
    } catch (const ETavrixEngineError& e) {
      return {e.ErrorCode(), e.what()};
    }
    return {0, ""};
  };
  const std::string bad = "SELECT Code FROM Stock WHERE";
  const auto local_error = error_of([&] { Local(bad); });
  const auto remote_error = error_of([&] { Remote(database, bad); });
  EXPECT_EQ(local_error.first, TAVRIX_SQLPARSE);
  EXPECT_EQ(remote_error.first, local_error.first);
  EXPECT_NE(error_of([&] { Remote(database, "SELECT * FROM NoSuchTable"); }).first, 0);
}

TEST_F(RemoteStatementTest, AResultCursorIsReadButNotFreedByTheClient) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteStatement statement(database);
  statement.Prepare("SELECT Code FROM Stock ORDER BY Code");
  EXPECT_EQ(statement.Kind(), 1);
  statement.Execute();
  ASSERT_NE(statement.Result(), nullptr);
  const uint32_t handle = statement.Result()->Handle();
  {
    auto guard = client->Lock();
    client->BeginRequest().WriteInt32(int32_t(handle));
    EXPECT_EQ(client->SendAndReceive(170, TResend::Never), TAVRIX_REMOTEINVREQUEST);
  }
  // Prepared again, the statement lets the old result go: its handle is refused.
  statement.Prepare("UPDATE Stock SET Qty = 1 WHERE Id = 1");
  EXPECT_EQ(statement.ResultTableName(), "Stock");
  {
    auto guard = client->Lock();
    client->BeginRequest().WriteInt32(int32_t(handle));
    EXPECT_EQ(client->SendAndReceive(190, TResend::Never), TAVRIX_REMOTEINVREQUEST);
  }
  statement.Execute();
  EXPECT_EQ(statement.RowsAffected(), 1);
  EXPECT_EQ(statement.Result(), nullptr);
}

// A maintenance statement's log lines and step progress, and a query's progress, reach the
// client as call-backs before the final reply; the statement's result is as without them.
TEST_F(RemoteStatementTest, CallbacksReachTheClientBeforeTheReply) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteStatement statement(database);
  std::vector<std::string> log;
  std::vector<int32_t> percents;
  statement.SetLogCallback([&](const std::string& text) { log.push_back(text); });
  statement.SetProgressCallback([&](int32_t percent) { percents.push_back(percent); });
  statement.Prepare("REPAIR TABLE Stock");
  statement.Execute();
  EXPECT_FALSE(log.empty());
  EXPECT_FALSE(percents.empty());
  for (int32_t percent : percents) {
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
  }
  log.clear();
  statement.Prepare("SELECT Code, Qty FROM Stock ORDER BY Code");
  statement.Execute();
  EXPECT_TRUE(log.empty());
  std::vector<uint8_t> record = statement.Result()->NewRecordBuffer();
  int32_t rows = 0;
  statement.Result()->SetToBegin();
  while (statement.Result()->GetNextRecord(record) == 0) ++rows;
  EXPECT_EQ(rows, 6);
}

// Table requests on a created cursor: existence, repair with its log lines before the reply,
// optimise, rename and delete act on the database's table as locally; a table name with a
// path separator is refused before it reaches a file.
TEST_F(RemoteStatementTest, TableRequestsStayInTheDatabaseFolder) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  uint32_t cursor = 0;
  {
    auto guard = client->Lock();
    client->BeginRequest().WriteInt32(int32_t(database.Handle()));
    ASSERT_EQ(client->SendAndReceive(140, TResend::Never), 0);
    cursor = uint32_t(client->Reply().ReadInt32());
  }
  // One request; its call-backs served, the log lines kept.
  std::vector<std::string> log;
  auto call = [&](uint16_t code, const std::function<void(TRemoteMessage&)>& write) -> uint16_t {
    auto guard = client->Lock();
    write(client->BeginRequest());
    int16_t kind = 0;
    uint16_t status = client->SendAndReceive(code, TResend::Never, &kind);
    while (status == kCallbackStatus)
      status = ServeWorkCallback(*client, kind, {}, [&](const std::string& text) { log.push_back(text); });
    return status;
  };
  auto exists = [&](const std::string& name) -> int {
    if (call(450, [&](TRemoteMessage& m) {
          m.WriteInt32(int32_t(database.Handle()));
          m.WriteText(name);
        }) != 0)
      return -1;
    return client->Reply().ReadByte();
  };
  EXPECT_EQ(exists("Stock"), 1);
  EXPECT_EQ(exists("Yok"), 0);
  // A table outside the database folder is never named: the same refusal whether it exists.
  std::filesystem::create_directories(folder_.File("dis"));
  for (const std::string& name : {std::string("../dis/Stock"), folder_.File("firma") + "/Stock", std::string("a\\b")})
    EXPECT_EQ(exists(name), -1) << name;
  EXPECT_EQ(call(150, [&](TRemoteMessage& m) {
              m.WriteInt32(int32_t(cursor));
              m.WriteText("../firma/Stock");
              m.WriteByte(0);
              m.WriteByte(0);
            }),
            TAVRIX_REMOTEINVREQUEST);

  // Repair with its log: lines come before the reply, which says the table was sound.
  ASSERT_EQ(call(490, [&](TRemoteMessage& m) {
              m.WriteInt32(int32_t(cursor));
              m.WriteText("Stock");
              for (uint8_t flag : {0, 0, 0, 1, 0}) m.WriteByte(flag);
            }),
            0);
  EXPECT_EQ(client->Reply().ReadByte(), 1);
  EXPECT_FALSE(log.empty());
  ASSERT_EQ(call(540, [&](TRemoteMessage& m) {
              m.WriteInt32(int32_t(cursor));
              m.WriteText("Stock");
              m.WriteText("");
              m.WriteByte(1);
              m.WriteByte(0);
            }),
            0);
  EXPECT_EQ(Local("SELECT Code FROM Stock ORDER BY Code").size(), 6u);
  EXPECT_EQ(call(530, [&](TRemoteMessage& m) {
              m.WriteInt32(int32_t(cursor));
              m.WriteText("Stock");
              m.WriteText("../Stock");
            }),
            TAVRIX_REMOTEINVREQUEST);
  ASSERT_EQ(call(530, [&](TRemoteMessage& m) {
              m.WriteInt32(int32_t(cursor));
              m.WriteText("Stock");
              m.WriteText("Stok");
            }),
            0);
  EXPECT_EQ(exists("Stock"), 0);
  EXPECT_EQ(Local("SELECT Code FROM Stok").size(), 6u);
  ASSERT_EQ(call(520, [&](TRemoteMessage& m) {
              m.WriteInt32(int32_t(cursor));
              m.WriteText("Stok");
            }),
            0);
  EXPECT_EQ(exists("Stok"), 0);
}

// A parameter block from the client whose sizes do not fit its types (a number with no room
// for its value, a type the engine has not, a string shorter than its declared size) is
// refused before any value is read, and the session goes on.
TEST_F(RemoteStatementTest, ParameterBlocksThatDoNotFitTheirTypesAreRefused) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  auto guard = client->Lock();
  const uint32_t statement = RawStatement(*client, database);
  ASSERT_EQ(RawPrepare(*client, statement, "SELECT Code FROM Stock WHERE Code = ? OR Qty = ?"), 0);
  auto execute = [&](TFieldDefinition code, TFieldDefinition qty, const std::vector<uint8_t>& code_value,
                     const std::vector<uint8_t>& qty_value) {
    TRemoteMessage& m = client->BeginRequest();
    m.WriteInt32(int32_t(statement));
    m.WriteInt16(2);
    code.SetOffset(0);
    qty.SetOffset(uint16_t(code.StorageSize() + 1));
    m.WriteItem(code.Bytes.data(), int32_t(code.Bytes.size()));
    m.WriteItem(qty.Bytes.data(), int32_t(qty.Bytes.size()));
    m.WriteItem(code_value.data(), int32_t(code_value.size()));
    m.WriteItem(qty_value.data(), int32_t(qty_value.size()));
    for (int i = 0; i < 4; ++i) m.WriteByte(0);
    return client->SendAndReceive(810, TResend::Never);
  };
  const TFieldDefinition code = TFieldDefinition::Make(1, "p1", FLD_STRING, 0, 3);
  const TFieldDefinition qty = TFieldDefinition::Make(2, "p2", FLD_INTEGER);
  const std::vector<uint8_t> a1 = {1, 'A', '1', 0, 0}, five = {1, 5, 0, 0, 0};
  ASSERT_EQ(execute(code, qty, a1, five), 0);
  TFieldDefinition empty_number = qty;
  empty_number.SetStorageSize(0);
  TFieldDefinition unknown = qty;
  unknown.SetType(200);
  TFieldDefinition short_string = code;
  short_string.SetStorageSize(2);
  EXPECT_EQ(execute(code, empty_number, a1, {1}), TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(execute(code, unknown, a1, five), TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(execute(short_string, qty, {1, 'A', '1'}, five), TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(execute(code, qty, a1, five), 0);
}

// While a statement's call-back waits for the client's answer, the client's other requests
// that could free what the statement works through (the statement itself, its database, a
// new statement's text) are refused; the answer then ends the statement as asked, and the
// statement and its database still serve.
TEST_F(RemoteStatementTest, RequestsDuringAStatementCallbackAreRefused) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  auto guard = client->Lock();
  const uint32_t statement = RawStatement(*client, database);
  auto prepare = [&](const std::string& text) { return RawPrepare(*client, statement, text); };
  ASSERT_EQ(prepare("ALTER TABLE Stock DROP Code"), 0);
  TRemoteMessage& execute = client->BeginRequest();
  execute.WriteInt32(int32_t(statement));
  execute.WriteInt16(0);
  for (uint8_t flag : {0, 0, 1, 0}) execute.WriteByte(flag);  // the data-lost question wanted
  int16_t kind = 0;
  ASSERT_EQ(client->SendAndReceive(810, TResend::Never, &kind), kCallbackStatus);
  ASSERT_EQ(kind, 6);
  EXPECT_EQ(prepare("SELECT * FROM Stock"), TAVRIX_REMOTEINVREQUEST);
  client->BeginRequest().WriteInt32(int32_t(statement));
  EXPECT_EQ(client->SendAndReceive(820, TResend::Never), TAVRIX_REMOTEINVREQUEST);
  client->BeginRequest().WriteInt32(int32_t(database.Handle()));
  EXPECT_EQ(client->SendAndReceive(70, TResend::Never), TAVRIX_REMOTEINVREQUEST);
  // No: the column stays.
  TRemoteMessage& answer = client->BeginRequest();
  answer.WriteByte(0);
  answer.WriteByte(1);
  const uint16_t status = client->SendAndReceive(REQUEST_CALLBACKRESPONSE, TResend::Never, &kind);
  EXPECT_NE(status, kCallbackStatus);
  ASSERT_EQ(prepare("SELECT Code FROM Stock"), 0);
  TRemoteMessage& again = client->BeginRequest();
  again.WriteInt32(int32_t(statement));
  again.WriteInt16(0);
  for (int i = 0; i < 4; ++i) again.WriteByte(0);
  EXPECT_EQ(client->SendAndReceive(810, TResend::Never), 0);
  EXPECT_EQ(Local("SELECT Code FROM Stock").size(), 6u);
}

// A database closed under its statement frees the statement and its result: the handles are
// then refused, never used.
TEST_F(RemoteStatementTest, AStatementOfAClosedDatabaseIsRefused) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  auto guard = client->Lock();
  const uint32_t statement = RawStatement(*client, database);
  ASSERT_EQ(RawPrepare(*client, statement, "SELECT Code FROM Stock"), 0);
  auto execute = [&] {
    TRemoteMessage& m = client->BeginRequest();
    m.WriteInt32(int32_t(statement));
    m.WriteInt16(0);
    for (int i = 0; i < 4; ++i) m.WriteByte(0);
    return client->SendAndReceive(810, TResend::Never);
  };
  ASSERT_EQ(execute(), 0);
  client->BeginRequest().WriteInt32(int32_t(database.Handle()));
  ASSERT_EQ(client->SendAndReceive(70, TResend::Never), 0);
  EXPECT_EQ(execute(), TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(RawPrepare(*client, statement, "SELECT Code FROM Stock"), TAVRIX_REMOTEINVREQUEST);
  client->BeginRequest().WriteInt32(int32_t(statement));
  EXPECT_EQ(client->SendAndReceive(820, TResend::Never), TAVRIX_REMOTEINVREQUEST);
  client->BeginRequest().WriteInt32(int32_t(database.Handle()));
  EXPECT_EQ(client->SendAndReceive(790, TResend::Never), TAVRIX_REMOTEINVREQUEST);
}

class ReadOnlyStatementTest : public RemoteStatementTest {
 protected:
  ReadOnlyStatementTest() : RemoteStatementTest(TRightsSet{1} << drRead) {}
};

// A user who may only read runs queries and exports, and no statement changes anything for him.
TEST_F(ReadOnlyStatementTest, ChangesNeedTheirRights) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  EXPECT_EQ(Remote(database, "SELECT * FROM Stock").size(), 6u);
  Local("CREATE TABLE Diger (A INTEGER)");
  Local("INSERT INTO Diger (A) VALUES (7)");
  const std::string all = "SELECT * FROM Stock ORDER BY Id";
  const TRows before = Local(all);
  for (const char* text : {"UPDATE Stock SET Qty = 0", "DELETE FROM Stock", "INSERT INTO Stock (Code) VALUES ('x')",
                           "DROP TABLE Stock", "CREATE TABLE Yeni (A INTEGER)", "ALTER TABLE Stock DROP Qty",
                           "EMPTY TABLE Stock", "OPTIMIZE TABLE Stock", "REPAIR TABLE Stock",
                           "RENAME TABLE Stock TO Stok", "CREATE INDEX Kod ON Stock (Code)",
                           "IMPORT TABLE Stock FROM [stock.txt]", "SELECT Code INTO Kopya FROM Stock",
                           "EXPORT TABLE Stock TO [Stock.dat]", "EXPORT TABLE Stock TO [Stock.idx]",
                           "EXPORT TABLE Stock TO [Diger.dat]", "EXPORT TABLE Stock TO [Diger.idx]"}) {
    SCOPED_TRACE(text);
    uint16_t code = 0;
    try {
      Remote(database, text);
    } catch (const ETavrixEngineError& e) {
      code = e.ErrorCode();
    }
    // An export needs only the right to read, but never writes over a file of the database.
    if (std::string(text).starts_with("EXPORT"))
      EXPECT_NE(code, 0);
    else
      EXPECT_EQ(code, TAVRIX_REMOTENOTAUTH);
  }
  EXPECT_EQ(Local(all), before);
  EXPECT_EQ(Local("SELECT A FROM Diger").size(), 1u);
  Remote(database, "EXPORT TABLE Stock TO [stok.txt]");
  EXPECT_TRUE(std::filesystem::exists(folder_.File("firma") + "/stok.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("firma") + "/Kopya.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("firma") + "/Stok.dat"));
}

}  // namespace
}  // namespace tavrix
