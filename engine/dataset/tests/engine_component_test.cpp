// The engine component: its settings with their bounds and refusals on an active engine,
// one component per process, the engine error as a real engine failure raises it, the
// trigger hook turning a handler's failure into the trigger error, and custom-function
// results.
#include <array>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/dataset/tests/dataset_components_helpers.h"
#include "engine/dataset/trigger_record.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

using EngineComp = TTavrixEngine;

struct SettingRow {
  const char* name;
  std::function<void(EngineComp&, int64_t)> set;
  std::function<int64_t(EngineComp&)> get;
  // Pairs of (value set, value read back), each on a freshly reset engine.
  std::vector<std::pair<int64_t, int64_t>> cases;
};

std::vector<SettingRow> SettingRows() {
  return {
      {"MaxTableDataBufferSize", [](EngineComp& e, int64_t v) { e.SetMaxTableDataBufferSize(int32_t(v)); },
       [](EngineComp& e) { return int64_t(e.MaxTableDataBufferSize()); }, {{8191, 8192}, {8192, 8192}, {40000, 40000}}},
      {"MaxTableDataBufferCount", [](EngineComp& e, int64_t v) { e.SetMaxTableDataBufferCount(int32_t(v)); },
       [](EngineComp& e) { return int64_t(e.MaxTableDataBufferCount()); }, {{15, 16}, {16, 16}, {17, 17}}},
      {"MaxTableIndexBufferSize", [](EngineComp& e, int64_t v) { e.SetMaxTableIndexBufferSize(int32_t(v)); },
       [](EngineComp& e) { return int64_t(e.MaxTableIndexBufferSize()); }, {{1000, 32768}, {32768, 32768}, {70000, 70000}}},
      {"MaxTableIndexBufferCount", [](EngineComp& e, int64_t v) { e.SetMaxTableIndexBufferCount(int32_t(v)); },
       [](EngineComp& e) { return int64_t(e.MaxTableIndexBufferCount()); }, {{7, 8}, {8, 8}, {9, 9}}},
      {"MaxTableBlobBufferSize", [](EngineComp& e, int64_t v) { e.SetMaxTableBlobBufferSize(int32_t(v)); },
       [](EngineComp& e) { return int64_t(e.MaxTableBlobBufferSize()); }, {{100, 8192}, {8192, 8192}, {9000, 9000}}},
      {"MaxTableBlobBufferCount", [](EngineComp& e, int64_t v) { e.SetMaxTableBlobBufferCount(int32_t(v)); },
       [](EngineComp& e) { return int64_t(e.MaxTableBlobBufferCount()); }, {{5, 32}, {32, 32}, {33, 33}}},
      {"TableFilterIndexThreshhold", [](EngineComp& e, int64_t v) { e.SetTableFilterIndexThreshhold(uint8_t(v)); },
       [](EngineComp& e) { return int64_t(e.TableFilterIndexThreshhold()); }, {{150, 1}, {101, 1}, {100, 100}, {0, 0}}},
      {"TableMaxReadLockCount", [](EngineComp& e, int64_t v) { e.SetTableMaxReadLockCount(uint16_t(v)); },
       [](EngineComp& e) { return int64_t(e.TableMaxReadLockCount()); }, {{0, 100}, {1, 1}, {65535, 65535}}},
      {"TableReadLockWaitTime", [](EngineComp& e, int64_t v) { e.SetTableReadLockWaitTime(uint16_t(v)); },
       [](EngineComp& e) { return int64_t(e.TableReadLockWaitTime()); }, {{0, 0}, {500, 500}}},
      {"TableWriteLockRetryCount", [](EngineComp& e, int64_t v) { e.SetTableWriteLockRetryCount(uint16_t(v)); },
       [](EngineComp& e) { return int64_t(e.TableWriteLockRetryCount()); }, {{1, 1}, {65535, 65535}}},
      {"TableTransLockWaitTime", [](EngineComp& e, int64_t v) { e.SetTableTransLockWaitTime(uint16_t(v)); },
       [](EngineComp& e) { return int64_t(e.TableTransLockWaitTime()); }, {{7, 7}}},
      {"ServerMainPort", [](EngineComp& e, int64_t v) { e.SetServerMainPort(int32_t(v)); },
       [](EngineComp& e) { return int64_t(e.ServerMainPort()); }, {{12345, 12345}}},
      {"LargeFileSupport", [](EngineComp& e, int64_t v) { e.SetLargeFileSupport(v != 0); },
       [](EngineComp& e) { return int64_t(e.LargeFileSupport() && e.Engine().LargeFileSupport); }, {{1, 1}}},
      {"EngineType", [](EngineComp& e, int64_t v) { e.SetEngineType(TEngineType(v)); },
       [](EngineComp& e) { return int64_t(e.Engine().IsServerEngine); }, {{1, 1}, {0, 0}}},
  };
}

using EngineComponentTest = DatasetLibraryFixture;

TEST_F(EngineComponentTest, SettingsKeepTheirBoundsAndAreRefusedOnAnActiveEngine) {
  EngineComp& engine = Engine();
  for (const SettingRow& row : SettingRows()) {
    for (const auto& [value, expected] : row.cases) {
      engine.ResetDefaults();
      row.set(engine, value);
      EXPECT_EQ(row.get(engine), expected) << row.name << " set to " << value;
    }
    // A changed value on an active engine is refused and leaves the setting alone.
    engine.ResetDefaults();
    const int64_t before = row.get(engine);
    engine.SetActive(true);
    const int64_t changed = row.cases.back().first == before ? row.cases.front().first : row.cases.back().first;
    try {
      row.set(engine, changed);
      if (row.get(engine) != before) ADD_FAILURE() << row.name << " changed on an active engine";
    } catch (const EDatabaseError& error) {
      EXPECT_STREQ(error.what(), "Cannot perform this operation when the engine is active") << row.name;
    }
    EXPECT_EQ(row.get(engine), before) << row.name;
    // The same value is no change and passes.
    EXPECT_NO_THROW(row.set(engine, before)) << row.name;
    engine.SetActive(false);
  }
  // The engine object reads what the component stored.
  engine.ResetDefaults();
  engine.SetMaxTableIndexBufferSize(1000);
  EXPECT_EQ(engine.Engine().MaxTableIndexBufferSize, 32768);
}

TEST_F(EngineComponentTest, ExtensionsGetTheirPointAndTextSettingsFollowTheSameRules) {
  EngineComp& engine = Engine();
  engine.SetTableExtension(EngineComp::TExtension::Data, "xyz");
  EXPECT_EQ(engine.TableExtension(EngineComp::TExtension::Data), ".xyz");
  EXPECT_EQ(engine.Engine().TableDataExtension, ".xyz");
  engine.SetTableExtension(EngineComp::TExtension::BlobBackup, ".abc");
  EXPECT_EQ(engine.Engine().TableBlobBackupExtension, ".abc");
  engine.ResetDefaults();
  EXPECT_EQ(engine.Engine().TableDataExtension, ".dat");
  EXPECT_EQ(engine.TableExtension(EngineComp::TExtension::IndexUpgrade), ".iup");
  EXPECT_EQ(engine.LockFileName(), "tavrix.lck");
  EXPECT_EQ(engine.ServerName(), "TVXSRVR");
  EXPECT_EQ(engine.ServerConfigFileName(), "tvxsrvr.scf");
  EXPECT_EQ(engine.EngineVersion(), "4.24 Build 1");

  engine.SetActive(true);
  EXPECT_THROW(engine.SetLockFileName("other.lck"), EDatabaseError);
  EXPECT_THROW(engine.SetTableExtension(EngineComp::TExtension::Index, ".ix"), EDatabaseError);
  EXPECT_THROW(engine.SetServerName("X"), EDatabaseError);
  EXPECT_THROW(engine.SetEngineSignature("OTHER-SIGN"), EDatabaseError);
  // Stored only: no refusal.
  EXPECT_NO_THROW(engine.SetFilterRecordCounts(false));
  EXPECT_FALSE(engine.FilterRecordCounts());
  EXPECT_EQ(engine.LockFileName(), "tavrix.lck");
}

TEST_F(EngineComponentTest, AThirdEngineComponentIsRefused) {
  EngineComp& first = Engine();
  EngineComp& second = TTavrixEngine::Acquire();
  EXPECT_EQ(&first, &second);
  try {
    TTavrixEngine::Acquire();
    ADD_FAILURE() << "a third engine component was made";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "An engine component already exists");
  }
  TTavrixEngine::Release();
  // A component a designer edits is stopped and reset when the application takes it.
  first.SetDesigning(true);
  first.SetMaxTableDataBufferCount(100);
  first.SetActive(true);
  TTavrixEngine::Acquire();
  EXPECT_FALSE(first.Active());
  EXPECT_EQ(first.MaxTableDataBufferCount(), 8192);
  TTavrixEngine::Release();
  // The library's own acquisition still holds it.
  EXPECT_EQ(GetEngineComponent(), &first);
  EXPECT_NE(DefaultSession().SessionName(), "");
}

TEST_F(EngineComponentTest, ActivationRunsStartupAndShutdown) {
  std::vector<std::string> seen;
  Engine().OnStartup = [&](TTavrixEngine& e) { seen.push_back(e.Active() ? "startup active" : "startup"); };
  Engine().OnShutdown = [&](TTavrixEngine& e) { seen.push_back(e.Active() ? "shutdown active" : "shutdown"); };
  Engine().SetActive(true);
  EXPECT_TRUE(Engine().Engine().Active);
  Engine().SetActive(false);
  EXPECT_EQ(seen, (std::vector<std::string>{"startup", "shutdown"}));
  // ResetDefaults keeps these two.
  Engine().ResetDefaults();
  EXPECT_TRUE(bool(Engine().OnStartup));
}

// A database component on the test folder, opened.
TTavrixDatabase& OpenWork(TComponent& owner, const std::string& folder) {
  TTavrixDatabase& database = TComponent::MakeOwned<TTavrixDatabase>(owner);
  database.SetDatabaseName("Work");
  database.SetDirectory(folder);
  database.Open();
  return database;
}

TEST_F(EngineComponentTest, AKeyViolationCarriesTheEngineMessageForm) {
  TComponent form;
  TTavrixDatabase& database = OpenWork(form, folder.Path());
  CreateItemsTable(*database.EngineDirectory(), "Items", 1);
  try {
    AppendItem(*database.EngineDirectory(), "Items", 1);
    ADD_FAILURE() << "a duplicate key was stored";
  } catch (const ETavrixEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TAVRIX_KEYVIOL);
    EXPECT_EQ(error.Context().ErrorTableName, "Items");
    EXPECT_EQ(error.Context().ErrorIndexName, "ByCode");
    EXPECT_EQ(std::string(error.what()),
              "Tavrix Engine Error # 9729 Duplicate key found in the index 'ByCode' of the table 'Items'");
  }
}

TEST_F(EngineComponentTest, ATriggerHandlersPlainExceptionBecomesTheTriggerError) {
  TComponent form;
  TTavrixDatabase& database = OpenWork(form, folder.Path());
  CreateItemsTable(*database.EngineDirectory(), "Items", 1);
  std::string seen_table;
  TTavrixDatabase* seen_database = nullptr;
  Engine().BeforeInsertTrigger = [&](TTavrixEngine&, TTavrixSession& session, TTavrixDatabase& trigger_database,
                                     const std::string& table, TTavrixRecord& record) {
    seen_table = table;
    seen_database = &trigger_database;
    EXPECT_TRUE(session.Attached());
    EXPECT_TRUE(record.InEdit());
    EXPECT_EQ(record.RecordNumber(), -1);
    throw std::runtime_error("no new items today");
  };
  try {
    AppendItem(*database.EngineDirectory(), "Items", 2);
    ADD_FAILURE() << "the trigger's failure was lost";
  } catch (const ETavrixEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TAVRIX_TRIGGERERROR);
    EXPECT_EQ(error.Context().ErrorTableName, "Items");
    EXPECT_EQ(error.Context().ErrorMessage, "no new items today");
    EXPECT_EQ(std::string(error.what()),
              "Tavrix Engine Error # 11314 An error occurred during a trigger on the table 'Items' - no new items today");
  }
  EXPECT_EQ(seen_table, "Items");
  ASSERT_NE(seen_database, nullptr);
  EXPECT_EQ(seen_database->EngineDirectory(), database.EngineDirectory());
  EXPECT_EQ(TableRecordCount(*database.EngineDirectory(), "Items"), 1u);

  // An engine error from a handler passes unchanged; with no handler the record goes in.
  Engine().BeforeInsertTrigger = [&](TTavrixEngine& e, TTavrixSession&, TTavrixDatabase&, const std::string&,
                                     TTavrixRecord&) { e.Engine().RaiseError(TAVRIX_KEYVIOL); };
  try {
    AppendItem(*database.EngineDirectory(), "Items", 3);
    ADD_FAILURE();
  } catch (const ETavrixEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TAVRIX_KEYVIOL);
  }
  int after_inserts = 0;
  Engine().BeforeInsertTrigger = nullptr;
  Engine().AfterInsertTrigger = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string&,
                                    TTavrixRecord& record) {
    EXPECT_FALSE(record.InEdit());
    ++after_inserts;
  };
  AppendItem(*database.EngineDirectory(), "Items", 4);
  EXPECT_EQ(after_inserts, 1);
  EXPECT_EQ(TableRecordCount(*database.EngineDirectory(), "Items"), 2u);
}

TEST_F(EngineComponentTest, UpdateAndDeleteTriggersSeeTheRecordAndMayChangeIt) {
  TComponent form;
  TTavrixDatabase& database = OpenWork(form, folder.Path());
  CreateItemsTable(*database.EngineDirectory(), "Items", 2);
  std::vector<std::string> seen;
  Engine().BeforeUpdateTrigger = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string& table,
                                     TTavrixRecord& record) {
    seen.push_back("before update " + table + " " + std::to_string(record.RecordNumber()));
    TRecordBytes bytes(record.Buffer().begin(), record.Buffer().end());
    SetText(record.Cursor(), bytes, "NAME", "changed");
    std::copy(bytes.begin(), bytes.end(), record.Buffer().begin());
    record.SetModified();
  };
  Engine().AfterUpdateTrigger = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string&,
                                    TTavrixRecord& record) {
    seen.push_back(std::string("after update") + (record.InEdit() ? " in edit" : ""));
  };
  Engine().BeforeDeleteTrigger = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string&,
                                     TTavrixRecord& record) {
    seen.push_back("before delete " + GetText(record.Cursor(), record.Buffer(), "NAME"));
  };

  TDataCursor cursor(*database.EngineDirectory());
  cursor.SetTableName("Items");
  cursor.Open();
  ASSERT_TRUE(GoToRecordID(cursor, 1));
  TRecordBytes record(cursor.GetRecordSize());
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  SetInt(cursor, record, "CODE", 10);
  cursor.ModifyRecord(record);
  ASSERT_TRUE(GoToRecordID(cursor, 1));
  TRecordBytes stored(cursor.GetRecordSize());
  ASSERT_EQ(cursor.GetCurRecord(stored, false), 0);
  EXPECT_EQ(GetText(cursor, stored, "NAME"), "changed");
  EXPECT_EQ(GetInt(cursor, stored, "CODE"), 10);
  cursor.DeleteRecord(stored);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].rfind("before update Items ", 0), 0u) << seen[0];
  EXPECT_EQ(seen[1], "after update");
  EXPECT_EQ(seen[2], "before delete changed");
  EXPECT_EQ(cursor.GetTableRecordCount(), 1u);
}

TEST_F(EngineComponentTest, UpdateAndDeleteHandlersCanReadTheOldMemoAndNoBlobStaysOpen) {
  TComponent form;
  TTavrixDatabase& database = OpenWork(form, folder.Path());
  TDataCursor cursor(*database.EngineDirectory());
  cursor.SetTableName("Notes");
  {
    TTableStructure s;
    s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
    s.Fields.push_back(TFieldDefinition::Make(2, "NOTE", FLD_BLOB, SUB_MEMO));
    s.Indexes[0].SetFieldNumber(0, 1);
    TDataCursor creator(*database.EngineDirectory());
    creator.SetTableName("Notes");
    creator.Exclusive = true;
    creator.CreateTable(s);
  }
  cursor.Open();
  const std::string note = "first note";
  TRecordBytes record(cursor.GetRecordSize());
  cursor.InitNewRecord(record);
  uint8_t id[4];
  StoreLE32(id, 1);
  cursor.SetFieldData(1, record, false, false, id);
  cursor.OpenBlob(2, record, false, false, false, kBlobReadWrite);
  cursor.PutBlob(2, record, false, uint32_t(note.size()), reinterpret_cast<const uint8_t*>(note.data()), 0);
  cursor.AppendRecord(record);
  cursor.FreeRecordBlobs(record);

  std::vector<std::string> read;
  const auto read_note = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string&,
                             TTavrixRecord& trigger_record) {
    TDataCursor& c = trigger_record.Cursor();
    const int32_t size = c.GetBlobSize(2, trigger_record.OldBuffer(), false);
    std::string text(size_t(size), '\0');
    c.GetBlob(2, trigger_record.OldBuffer(), false, uint32_t(size), reinterpret_cast<uint8_t*>(text.data()), 0);
    read.push_back(text);
  };
  Engine().BeforeUpdateTrigger = read_note;
  Engine().BeforeDeleteTrigger = read_note;
  ASSERT_TRUE(GoToRecordID(cursor, 1));
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  StoreLE32(id, 2);
  cursor.SetFieldData(1, record, false, false, id);
  cursor.ModifyRecord(record);
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
  ASSERT_EQ(cursor.GetCurRecord(record, false), 0);
  cursor.DeleteRecord(record);
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
  EXPECT_EQ(read, (std::vector<std::string>{note, note}));
}

TEST_F(EngineComponentTest, AnInsertErrorHandlerDecidesTheEnginesAnswer) {
  TComponent form;
  TTavrixDatabase& database = OpenWork(form, folder.Path());
  CreateItemsTable(*database.EngineDirectory(), "Items", 1);
  std::string message;
  Engine().OnInsertError = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string&, TTavrixRecord&,
                               const std::exception& error, TDataAction& action) {
    EXPECT_EQ(action, TDataAction::daFail);
    message = error.what();
    action = TDataAction::daAbort;
  };
  // A duplicate, abandoned quietly by the handler.
  EXPECT_NO_THROW(AppendItem(*database.EngineDirectory(), "Items", 1));
  EXPECT_NE(message.find("Duplicate key"), std::string::npos) << message;
  EXPECT_EQ(TableRecordCount(*database.EngineDirectory(), "Items"), 1u);
}

TEST_F(EngineComponentTest, ServerEventsReachTheirHandlersOnAServerEngineOnly) {
  std::vector<std::string> seen;
  Engine().OnServerLogin = [&](TTavrixEngine&, const std::string& user, void*) { seen.push_back("login " + user); };
  Engine().OnServerScheduledEvent = [&](TTavrixEngine&, const std::string& name, bool& completed) {
    seen.push_back("event " + name);
    completed = true;
  };
  bool completed = false;
  Engine().Engine().DoServerLogin("ayse", nullptr);
  EXPECT_TRUE(seen.empty());  // a client engine has no server
  Engine().SetEngineType(TEngineType::etServer);
  Engine().Engine().DoServerLogin("ayse", nullptr);
  Engine().Engine().DoServerScheduledEvent("NIGHTLY", completed);
  EXPECT_EQ(seen, (std::vector<std::string>{"login ayse", "event NIGHTLY"}));
  EXPECT_TRUE(completed);
  Engine().ResetDefaults();
  EXPECT_FALSE(bool(Engine().OnServerLogin));
}

TEST(SqlTextHelpers, QuoteTextsAndWriteNumbersWithAPoint) {
  EXPECT_EQ(QuotedSQLStr("O'Neil"), "'O''Neil'");
  EXPECT_EQ(QuotedSQLStr("a\rb"), "'a'+#13+'b'");
  EXPECT_EQ(FloatToAnsiStr(1.5), "1.5");
  EXPECT_EQ(CurrToAnsiStr(TCurrency::FromScaled(12345)), "1.2345");
}

std::vector<uint8_t> DoubleBytesOf(double value) {
  std::vector<uint8_t> bytes(8);
  StoreLEDouble(bytes.data(), value);
  return bytes;
}

// A parameter record as the expression evaluator lays it out: number, name, type at 164,
// storage size at 169, has-value offset at 172.
std::array<uint8_t, 768> ParamRecord(uint16_t number, uint8_t type, uint16_t size, uint16_t offset) {
  std::array<uint8_t, 768> record{};
  StoreLE16(&record[0], number);
  record[164] = type;
  StoreLE16(&record[169], size);
  StoreLE16(&record[172], offset);
  return record;
}

TEST_F(EngineComponentTest, ACustomFunctionGetsItsArgumentsAsValuesAndItsResultPacked) {
  std::vector<TVariant> seen;
  std::string seen_name;
  Engine().SetOnCustomFunction([&](TTavrixEngine&, const std::string& name, const std::vector<TVariant>& params,
                                   TVariant& result) {
    seen_name = name;
    seen = params;
    EXPECT_TRUE(result.IsNull());
    result = TVariant(int32_t(params[0].AsInteger() * 2));
  });
  // INTEGER 21 (4 bytes), STRING "ab" (size 3), and a NULL INTEGER.
  std::vector<uint8_t> data(1 + 4 + 1 + 3 + 1 + 4, 0);
  data[0] = 1;
  StoreLE32(&data[1], 21);
  data[5] = 1;
  std::memcpy(&data[6], "ab", 2);
  auto first = ParamRecord(1, FLD_INTEGER, 4, 0);
  auto second = ParamRecord(2, FLD_STRING, 3, 5);
  auto third = ParamRecord(3, FLD_INTEGER, 4, 9);
  std::vector<uint8_t*> references(1024, nullptr);
  references[0] = first.data();
  references[1] = second.data();
  references[2] = third.data();
  const auto result = Engine().Engine().CallCustomFunction("TWICE", 3, FLD_FLOAT, data.data(), references.data());
  EXPECT_EQ(seen_name, "TWICE");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].AsInteger(), 21);
  EXPECT_EQ(seen[1].AsString(), "ab");
  EXPECT_TRUE(seen[2].IsNull());
  EXPECT_EQ(result, DoubleBytesOf(42.0));

  // Without a handler the engine has no hook: NULL.
  Engine().SetOnCustomFunction({});
  EXPECT_FALSE(Engine().Engine().CallCustomFunction("TWICE", 0, FLD_FLOAT, data.data(), references.data()));
}

struct PackCase {
  TVariant value;
  uint8_t result_type;
  std::optional<std::vector<uint8_t>> expected;
};


TEST(CustomFunctionResult, IsPackedInItsTypeAndConvertedToTheDeclaredOne) {
  std::vector<uint8_t> forty_two_int(4);
  StoreLE32(forty_two_int.data(), 42);
  const std::vector<PackCase> cases = {
      {TVariant(int32_t(42)), FLD_FLOAT, DoubleBytesOf(42.0)},
      {TVariant(int32_t(42)), FLD_INTEGER, forty_two_int},
      {TVariant(2.0), FLD_INTEGER, std::vector<uint8_t>{2, 0, 0, 0}},
      {TVariant::Null(), FLD_INTEGER, std::nullopt},
      {TVariant(), FLD_STRING, std::nullopt},
      {TVariant::Date(45000.0), FLD_BLOB, std::nullopt},
      {TVariant("abc"), FLD_BLOB, std::vector<uint8_t>{'a', 'b', 'c', 0}},
      {TVariant("abc"), FLD_STRING, std::vector<uint8_t>{'a', 'b', 'c', 0}},
      {TVariant(int32_t(7)), FLD_STRING, std::vector<uint8_t>{'7', 0}},
      {TVariant(true), FLD_BOOLEAN, std::vector<uint8_t>{1, 0}},
      {TVariant(std::string(600, 'x')), FLD_STRING, std::nullopt},
      {TVariant(std::vector<uint8_t>{1, 2}), FLD_INTEGER, std::nullopt},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(PackCustomFunctionResult(cases[i].value, cases[i].result_type), cases[i].expected) << "case " << i;
}

}  // namespace
}  // namespace tavrix
