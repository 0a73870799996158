// SQL statements through a server in this process on 127.0.0.1: each query gives the same
// result rows (record for record) remotely as on the same folder locally; changes, parse
// errors and row counts come back as locally; a statement's result cursor is the client's to
// read but never to free.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/core/remote_params.h"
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

// A local statement's rows with the parameter block's values.
TRows RunLocal(TDataDirectory& database, const std::string& text, const TParamBlock& params, bool live = false,
               int32_t max_rows = -1, bool* was_live = nullptr, int32_t* rows_affected = nullptr) {
  TQueryStatement statement(database);
  statement.RequestLive = live;
  statement.SetMaxRowCount(max_rows);
  statement.Prepare(text);
  std::string plan;
  statement.Execute(params.Count(), params.Definitions.data(), params.Record.data(), false, plan);
  // Whether the result is live: what the prepare reply tells the client ahead.
  if (was_live) *was_live = statement.ResultIsLive();
  if (rows_affected) *rows_affected = statement.RowsAffected();
  TRows rows;
  if (TDataCursor* cursor = statement.ResultCursor()) {
    std::vector<uint8_t> record(cursor->GetRecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) rows.push_back(record);
  }
  return rows;
}

TRows RunRemote(TRemoteDatabase& database, const std::string& text, const TParamBlock& params, bool live = false,
                int32_t max_rows = -1, bool* was_live = nullptr, int32_t* rows_affected = nullptr) {
  TRemoteStatement statement(database);
  statement.Prepare(text, live, max_rows);
  statement.Execute(params.Definitions, params.Record);
  if (was_live) *was_live = statement.ResultIsLive();
  if (rows_affected) *rows_affected = statement.RowsAffected();
  TRows rows;
  if (TRemoteCursor* cursor = statement.Result()) {
    std::vector<uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) rows.push_back(record);
  }
  return rows;
}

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

  // Kasa's connection, telling the server the engine version given.
  std::unique_ptr<TRemoteConnection> Connect(int64_t version = kEngineVersion) {
    TRemoteSettings settings = Client();
    settings.Version = version;
    auto client = std::make_unique<TRemoteConnection>(engine_, settings);
    client->Login("Kasa", TSecretText("kasa-1"));
    return client;
  }
  // Runs the text on the local folder: the result rows of a SELECT, else none.
  TRows Local(const std::string& text, int32_t* rows_affected = nullptr) {
    return RunLocal(*firma_, text, {}, false, -1, nullptr, rows_affected);
  }
  static TRows Remote(TRemoteDatabase& database, const std::string& text, int32_t* rows_affected = nullptr) {
    return RunRemote(database, text, {}, false, -1, nullptr, rows_affected);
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

TParamBlock CodeAndQty(const std::string& code, std::optional<int32_t> qty) {
  TParamBlock block;
  TFieldDefinition text = TFieldDefinition::Make(1, "p1", FLD_STRING, 0, 10);
  std::string stored = code;
  stored.resize(text.StorageSize(), '\0');
  AddParam(block, text, stored.data());
  AddParam(block, TFieldDefinition::Make(2, "p2", FLD_INTEGER), qty ? &*qty : nullptr);
  return block;
}

// Parameterised statements, a live result asked for and a row limit give remotely what they
// give locally, and the prepare reply tells whether the result will be live.
TEST_F(RemoteStatementTest, ParametersLiveResultsAndRowLimitsAsLocally) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  const struct {
    const char* text;
    TParamBlock params;
    bool live;
    int32_t max_rows;
  } cases[] = {
      {"SELECT * FROM Stock WHERE Code >= ? AND Qty = ?", CodeAndQty("A", 5), false, -1},
      {"SELECT * FROM Stock WHERE Code >= ? OR Qty = ? ORDER BY Code", CodeAndQty("b", 0), false, -1},
      {"SELECT * FROM Stock WHERE Code = ? OR Qty IS NULL OR Qty = ?", CodeAndQty("Ş5", std::nullopt), true, -1},
      {"SELECT Code, Qty FROM Stock WHERE Code >= ? OR Qty = ?", CodeAndQty("", 100), true, 2},
      {"SELECT Qty, COUNT(*) FROM Stock WHERE Code <> ? OR Qty = ? GROUP BY Qty", CodeAndQty("A1", 0), true, -1},
      {"SELECT * FROM Stock ORDER BY Price DESC", TParamBlock{}, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bool local_live = false, remote_live = true;
    const TRows local = RunLocal(*firma_, c.text, c.params, c.live, c.max_rows, &local_live);
    const TRows remote = RunRemote(database, c.text, c.params, c.live, c.max_rows, &remote_live);
    EXPECT_EQ(remote, local);
    EXPECT_EQ(remote_live, local_live);
    // The limit cuts a result table; a live result is the table's rows themselves.
    if (c.max_rows > 0 && !c.live) {
      EXPECT_EQ(local.size(), size_t(c.max_rows));
    }
  }
}

// A memo parameter's bytes reach the table, and a memo column comes back as stored.
TEST_F(RemoteStatementTest, BlobParametersReachTheTable) {
  Local("CREATE TABLE Notlar (Id INTEGER, Metin MEMO)");
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "satır " + std::to_string(i) + "\r\n";
  TParamBlock params;
  const int32_t id = 7;
  AddParam(params, TFieldDefinition::Make(1, "p1", FLD_INTEGER), &id);
  AddBlobParam(params, TFieldDefinition::Make(2, "p2", FLD_BLOB, SUB_MEMO), text);
  RunRemote(database, "INSERT INTO Notlar (Id, Metin) VALUES (?, ?)", params);
  EXPECT_EQ(Local("SELECT Id FROM Notlar WHERE LENGTH(Metin) = " + std::to_string(text.size()) +
                  " AND Metin LIKE 'satır 0%satır 2999%'")
                .size(),
            1u);
  // A null BLOB parameter stores no text.
  TParamBlock null_blob;
  const int32_t other = 8;
  AddParam(null_blob, TFieldDefinition::Make(1, "p1", FLD_INTEGER), &other);
  TFieldDefinition memo = TFieldDefinition::Make(2, "p2", FLD_BLOB, SUB_MEMO);
  memo.SetStorageSize(uint16_t(kParamBlobSlotSize));
  AddParam(null_blob, memo, nullptr);
  RunRemote(database, "INSERT INTO Notlar (Id, Metin) VALUES (?, ?)", null_blob);
  EXPECT_EQ(Local("SELECT Id FROM Notlar WHERE Metin IS NULL").size(), 1u);
}

// The result saved as a table needs the create right on the statement's database; the table
// name names a table of a database of the server only.
TEST_F(RemoteStatementTest, SavingAResultMakesATableOfTheDatabase) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteStatement statement(database);
  std::vector<int32_t> percents;
  statement.SetProgressCallback([&](int32_t percent) { percents.push_back(percent); });
  statement.Prepare("SELECT Code, Qty FROM Stock WHERE Qty > 0 ORDER BY Code");
  statement.Execute();
  statement.SaveResult("Kopya");
  EXPECT_EQ(Local("SELECT * FROM Kopya"), Local("SELECT Code, Qty FROM Stock WHERE Qty > 0 ORDER BY Code"));
  EXPECT_FALSE(percents.empty());
  for (const char* name : {"../Kopya2", "a/b", "..\\x", ""}) {
    uint16_t code = 0;
    try {
      statement.SaveResult(name);
    } catch (const ETavrixEngineError& e) {
      code = e.ErrorCode();
    }
    EXPECT_EQ(code, TAVRIX_REMOTEINVREQUEST) << name;
  }
  // Saved over a table that exists, it replaces it: that needs the drop right (the read-only
  // user's case below).
  Local("CREATE TABLE Diger (A INTEGER)");
  statement.SaveResult("Diger");
  EXPECT_EQ(Local("SELECT * FROM Diger"), Local("SELECT * FROM Kopya"));
  // Nobody has a right on GIZLI: its folder is never written.
  uint16_t code = 0;
  try {
    statement.SaveResult("Kopya3", "GIZLI");
  } catch (const ETavrixEngineError& e) {
    code = e.ErrorCode();
  }
  EXPECT_NE(code, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("gizli") + "/Kopya3.dat"));
}

// Items that depend on the client's engine version: the plan (41100 and later), the tables of a
// START TRANSACTION (40600 and later) and the start position of a statement's text (40900 and
// later).
TEST_F(RemoteStatementTest, VersionDependentItems) {
  Local("CREATE TABLE Diger (A INTEGER)");
  struct TCase {
    int64_t version;
    const char* text;
    bool plan_flag;
    bool plan_expected;
    std::vector<std::string> tables;  // the list the reply carries; none when empty
    bool tables_expected;
  } cases[] = {
      {41000, "UPDATE Stock SET Qty = Qty WHERE Id = 1", true, false, {}, false},
      {41100, "UPDATE Stock SET Qty = Qty WHERE Id = 1", true, true, {}, false},
      {41100, "UPDATE Stock SET Qty = Qty WHERE Id = 1", false, false, {}, false},
      {42400, "SELECT Code FROM Stock", true, true, {}, false},
      {40500, "START TRANSACTION WITH Stock, Diger", false, false, {}, false},
      {40600, "START TRANSACTION WITH Stock, Diger", false, false, {"Stock", "Diger"}, true},
      {42400, "START TRANSACTION", false, false, {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.text);
    const auto connection = Connect(c.version);
    TRemoteConnection& client = *connection;
    TRemoteDatabase database(client, "FIRMA");
    auto guard = client.Lock();
    const uint32_t statement = RawStatement(client, database);
    ASSERT_EQ(RawPrepare(client, statement, c.text), 0);
    TRemoteMessage& m = client.BeginRequest();
    m.WriteInt32(int32_t(statement));
    m.WriteInt16(0);
    // Older clients send no plan flag.
    if (c.version >= 41100) m.WriteByte(c.plan_flag ? 1 : 0);
    for (int i = 0; i < 3; ++i) m.WriteByte(0);
    ASSERT_EQ(client.SendAndReceive(810, TResend::Never), 0);
    TRemoteMessage& reply = client.Reply();
    double seconds = -1;
    reply.ReadItem(&seconds, sizeof seconds);
    EXPECT_GE(seconds, 0);
    reply.ReadInt32();
    if (c.plan_expected) {
      const int32_t length = reply.ReadInt32();
      const std::string plan = reply.ReadText(length);
      EXPECT_GT(length, 0);
      EXPECT_EQ(int32_t(plan.size()), length);
    }
    if (std::string(c.text).starts_with("SELECT")) {
      TRemoteCursor result(database, reply);
    }
    if (c.tables_expected) {
      const int32_t count = reply.ReadInt32();
      ASSERT_EQ(count, int32_t(c.tables.size()));
      for (const std::string& table : c.tables) EXPECT_EQ(reply.ReadText(), table);
    }
    EXPECT_TRUE(reply.AtEnd());
  }
  // The start position: read from 40900 on, where a parse error's line counts from it.
  struct TPositionCase {
    int64_t version;
    bool send_position;
    uint16_t status;
  } positions[] = {{40800, false, 0}, {40900, true, 0}, {40900, false, TAVRIX_UNCOMPRESS}};
  for (const TPositionCase& c : positions) {
    SCOPED_TRACE(c.version);
    const auto connection = Connect(c.version);
    TRemoteConnection& client = *connection;
    TRemoteDatabase database(client, "FIRMA");
    auto guard = client.Lock();
    const uint32_t statement = RawStatement(client, database);
    TRemoteMessage& m = client.BeginRequest();
    const std::string text = "SELECT Code FROM Stock";
    m.WriteInt32(int32_t(statement));
    m.WriteInt32(int32_t(text.size()));
    m.WriteText(text);
    m.WriteByte(0);
    m.WriteInt32(-1);
    if (c.send_position) {
      m.WriteInt32(1);
      m.WriteInt32(1);
    }
    EXPECT_EQ(client.SendAndReceive(800, TResend::Never), c.status);
  }
  auto error_line = [&](int32_t first_line) {
    auto client = Connect();
    TRemoteDatabase database(*client, "FIRMA");
    TRemoteStatement statement(database);
    try {
      statement.Prepare("SELECT Code\nFROM Stock WHERE", false, -1, first_line, 1);
    } catch (const ETavrixEngineError& e) {
      return e.Context().ErrorLine;
    }
    return -1;
  };
  EXPECT_EQ(error_line(10) - error_line(1), 9);
}

// The statement object of a client that tells an older version sends and reads the items of
// that version: no plan flag or plan text before 41100, no table list before 40600, no
// parameter count up to 40300; what runs is the same.
TEST_F(RemoteStatementTest, TheStatementObjectSpeaksTheVersionItTells) {
  Local("CREATE TABLE Diger (A INTEGER)");
  int32_t rows_now = -1;
  for (const int64_t version : {kEngineVersion, int64_t(41000), int64_t(40500), int64_t(40300)}) {
    SCOPED_TRACE(version);
    const auto client = Connect(version);
    TRemoteDatabase database(*client, "FIRMA");
    TRemoteStatement statement(database);
    statement.Prepare("SELECT Code FROM Stock WHERE Qty >= ?", false, -1, 1, 1);
    EXPECT_EQ(statement.ParamCount(), version > 40300 ? 1 : 0);
    statement.Prepare("UPDATE Stock SET Qty = Qty WHERE Qty >= 0", false, -1, 1, 1);
    statement.Execute({}, {}, true);
    if (rows_now < 0) rows_now = statement.RowsAffected();
    EXPECT_EQ(statement.RowsAffected(), rows_now);
    EXPECT_EQ(statement.Plan().empty(), version < 41100);
    statement.Prepare("START TRANSACTION WITH Stock, Diger", false, -1, 1, 1);
    statement.Execute({}, {}, false);
    const std::vector<std::string> tables =
        version >= 40600 ? std::vector<std::string>{"Stock", "Diger"} : std::vector<std::string>{};
    EXPECT_EQ(statement.TransactionTables(), tables);
    statement.Prepare("ROLLBACK", false, -1, 1, 1);
    statement.Execute({}, {}, false);
  }
  EXPECT_GT(rows_now, 0);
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

class CreateOnlyStatementTest : public RemoteStatementTest {
 protected:
  CreateOnlyStatementTest() : RemoteStatementTest((TRightsSet{1} << drRead) | (TRightsSet{1} << drCreate)) {}
};

// The right to create tables saves a result as a new table, but not over one that exists,
// whichever way the database is named.
TEST_F(CreateOnlyStatementTest, SavingOverATableNeedsTheDropRight) {
  Local("CREATE TABLE Diger (A INTEGER)");
  Local("INSERT INTO Diger (A) VALUES (7)");
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteStatement statement(database);
  statement.Prepare("SELECT Code FROM Stock");
  statement.Execute();
  statement.SaveResult("Yeni");
  EXPECT_EQ(Local("SELECT * FROM Yeni").size(), 6u);
  for (const char* name : {"", "FIRMA", " firma "}) {
    uint16_t code = 0;
    try {
      statement.SaveResult("Diger", name);
    } catch (const ETavrixEngineError& e) {
      code = e.ErrorCode();
    }
    EXPECT_EQ(code, TAVRIX_REMOTENOTAUTH) << name;
  }
  EXPECT_EQ(Local("SELECT A FROM Diger").size(), 1u);
}

}  // namespace
}  // namespace tavrix
