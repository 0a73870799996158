// The engine component: its settings with their bounds and refusals on an active engine,
// one component per process, the engine error as a real engine failure raises it, the
// trigger hook turning a handler's failure into the trigger error, and custom-function
// results.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <span>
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

// One setting of the engine component: what ResetDefaults gives it (nullopt: left alone),
// pairs of (value set, value read back) each on a freshly reset engine, and whether a change
// is refused on an active engine. Values are texts; numbers and flags are written in decimal.
// Where the engine object holds the setting at once, the read-back value is the engine
// object's, so a setter that forgets to pass the value on shows.
struct SettingRow {
  // Appears in failure traces, and is also how the row whose reset is removed gets found.
  std::string name;
  std::optional<std::string> reset;
  std::function<void(EngineComp&, const std::string&)> set;
  std::function<std::string(EngineComp&)> get;
  // The first case also serves as the "other value" of the reset check, so the list must not be
  // empty, and at least one case must read back differently from the default.
  std::vector<std::pair<std::string, std::string>> cases;
  // Rows start out as refused; a setting that is only stored has to be switched to false
  // explicitly.
  bool refused_when_active = true;
};

// Builds a row for a number or flag from its setter and getter, which must agree on T. Values
// travel as decimal text and are cast to T on the way in, so a case has to fit T or it would be
// narrowed silently. The pair {8191, 8192} becomes "8191" to set and "8192" to expect.
template <class T>
SettingRow Number(std::string name, int64_t reset, void (EngineComp::*set)(T), T (EngineComp::*get)() const,
                  std::vector<std::pair<int64_t, int64_t>> cases) {
  SettingRow row{std::move(name), std::to_string(reset),
                 [set](EngineComp& e, const std::string& v) { (e.*set)(static_cast<T>(std::stoll(v))); },
                 [get](EngineComp& e) { return std::to_string(static_cast<int64_t>((e.*get)())); }, {}};
  for (const auto& [value, expected] : cases) row.cases.emplace_back(std::to_string(value), std::to_string(expected));
  return row;
}

// A text setting has no bounds to try, so one case is enough: "Other" must come back unchanged.
SettingRow Text(std::string name, std::string reset, void (EngineComp::*set)(std::string_view),
                const std::string& (EngineComp::*get)() const) {
  return {std::move(name), std::move(reset), [set](EngineComp& e, const std::string& v) { (e.*set)(v); },
          [get](EngineComp& e) { return (e.*get)(); }, {{"Other", "Other"}}};
}

// The text is wrapped in TSecretText for the setter and read back through Reveal, so the row can
// compare plain strings like the others.
SettingRow Password(std::string name, void (EngineComp::*set)(const TSecretText&),
                    const TSecretText& (EngineComp::*get)() const) {
  return {std::move(name), "quarnbeltox", [set](EngineComp& e, const std::string& v) { (e.*set)(TSecretText(v)); },
          [get](EngineComp& e) { return (e.*get)().Reveal(); }, {{"other secret", "other secret"}}};
}

// One row per extension kind, with the kind captured by value in both functions. The two cases
// cover a value without its point, where "xyz" becomes ".xyz", and one that has it already, where
// ".abc" stays as it is.
SettingRow Extension(std::string name, EngineComp::TExtension which, std::string reset) {
  return {std::move(name), std::move(reset),
          [which](EngineComp& e, const std::string& v) { e.SetTableExtension(which, v); },
          [which](EngineComp& e) { return e.TableExtension(which); }, {{"xyz", ".xyz"}, {".abc", ".abc"}}};
}

// Every published setting of the engine component.
std::vector<SettingRow> SettingRows() {
  using E = EngineComp;
  using X = EngineComp::TExtension;
  // Numeric cases sit on both sides of a limit. A value below a lower limit is raised to it, as 15
  // becomes 16 for the data buffer count. For TableFilterIndexThreshhold 101 and 150 give 1 while
  // 100 is kept, and for TableMaxReadLockCount 0 gives 100.
  std::vector<SettingRow> rows = {
      {"EngineType", "0/0", [](E& e, const std::string& v) { e.SetEngineType(TEngineType(std::stoi(v))); },
       [](E& e) {
         // Joins the component's value and the engine object's flag, so "1/1" needs both to
         // change; a setter that updated only the component would read "1/0".
         return std::to_string(int(e.EngineType())) + "/" + std::to_string(int(e.Engine().IsServerEngine));
       },
       {{"1", "1/1"}, {"0", "0/0"}}},
      {"EngineSignature", std::string(kDefaultEngineSignature),
       [](E& e, const std::string& v) { e.SetEngineSignature(v); },
       [](E& e) { return e.EngineSignature() == e.Engine().EngineSignature() ? e.EngineSignature() : "(differs)"; },
       {{"OTHER-SIGN", "OTHER-SIGN"}}},
      {"LargeFileSupport", "0/0", [](E& e, const std::string& v) { e.SetLargeFileSupport(v == "1"); },
       [](E& e) {
         // Pairs the component's flag with the engine object's in the same way as EngineType.
         return std::to_string(int(e.LargeFileSupport())) + "/" + std::to_string(int(e.Engine().LargeFileSupport));
       },
       {{"1", "1/1"}}},
      Number("FilterRecordCounts", 1, &E::SetFilterRecordCounts, &E::FilterRecordCounts, {{0, 0}}),
      Text("LockFileName", "tavrix.lck", &E::SetLockFileName, &E::LockFileName),
      Number("MaxTableDataBufferSize", 32768, &E::SetMaxTableDataBufferSize, &E::MaxTableDataBufferSize,
             {{8191, 8192}, {8192, 8192}, {40000, 40000}}),
      Number("MaxTableDataBufferCount", 8192, &E::SetMaxTableDataBufferCount, &E::MaxTableDataBufferCount,
             {{15, 16}, {16, 16}, {17, 17}}),
      Number("MaxTableIndexBufferSize", 65536, &E::SetMaxTableIndexBufferSize, &E::MaxTableIndexBufferSize,
             {{1000, 32768}, {32767, 32768}, {32768, 32768}, {70000, 70000}}),
      Number("MaxTableIndexBufferCount", 8192, &E::SetMaxTableIndexBufferCount, &E::MaxTableIndexBufferCount,
             {{7, 8}, {8, 8}, {9, 9}}),
      Number("MaxTableBlobBufferSize", 32768, &E::SetMaxTableBlobBufferSize, &E::MaxTableBlobBufferSize,
             {{100, 8192}, {8192, 8192}, {9000, 9000}}),
      Number("MaxTableBlobBufferCount", 8192, &E::SetMaxTableBlobBufferCount, &E::MaxTableBlobBufferCount,
             {{5, 32}, {31, 32}, {32, 32}, {33, 33}}),
      Extension("TableDataExtension", X::Data, ".dat"),
      Extension("TableIndexExtension", X::Index, ".idx"),
      Extension("TableBlobExtension", X::Blob, ".blb"),
      Extension("TableDataBackupExtension", X::DataBackup, ".dbk"),
      Extension("TableIndexBackupExtension", X::IndexBackup, ".ibk"),
      Extension("TableBlobBackupExtension", X::BlobBackup, ".bbk"),
      Extension("TableDataUpgradeExtension", X::DataUpgrade, ".dup"),
      Extension("TableIndexUpgradeExtension", X::IndexUpgrade, ".iup"),
      Extension("TableBlobUpgradeExtension", X::BlobUpgrade, ".bup"),
      Extension("TableDataTempExtension", X::DataTemp, ".dat"),
      Extension("TableIndexTempExtension", X::IndexTemp, ".idx"),
      Extension("TableBlobTempExtension", X::BlobTemp, ".blb"),
      Number("CreateTempTablesInDatabase", 0, &E::SetCreateTempTablesInDatabase, &E::CreateTempTablesInDatabase,
             {{1, 1}, {0, 0}}),
      Number("TableFilterIndexThreshhold", 1, &E::SetTableFilterIndexThreshhold, &E::TableFilterIndexThreshhold,
             {{150, 1}, {101, 1}, {100, 100}, {0, 0}}),
      Number("TableReadLockWaitTime", 3, &E::SetTableReadLockWaitTime, &E::TableReadLockWaitTime, {{0, 0}, {500, 500}}),
      Number("TableReadLockRetryCount", 32768, &E::SetTableReadLockRetryCount, &E::TableReadLockRetryCount,
             {{1, 1}, {65535, 65535}}),
      Number("TableWriteLockWaitTime", 3, &E::SetTableWriteLockWaitTime, &E::TableWriteLockWaitTime, {{9, 9}}),
      Number("TableWriteLockRetryCount", 32768, &E::SetTableWriteLockRetryCount, &E::TableWriteLockRetryCount,
             {{1, 1}, {65535, 65535}}),
      Number("TableTransLockWaitTime", 3, &E::SetTableTransLockWaitTime, &E::TableTransLockWaitTime, {{7, 7}}),
      Number("TableTransLockRetryCount", 32768, &E::SetTableTransLockRetryCount, &E::TableTransLockRetryCount,
             {{2, 2}}),
      Number("TableMaxReadLockCount", 100, &E::SetTableMaxReadLockCount, &E::TableMaxReadLockCount,
             {{0, 100}, {1, 1}, {65535, 65535}}),
      Text("ServerName", "TVXSRVR", &E::SetServerName, &E::ServerName),
      Text("ServerDescription", "Tavrix Database Server", &E::SetServerDescription, &E::ServerDescription),
      Text("ServerMainAddress", "", &E::SetServerMainAddress, &E::ServerMainAddress),
      Number("ServerMainPort", 12005, &E::SetServerMainPort, &E::ServerMainPort, {{12345, 12345}}),
      Number("ServerMainThreadCacheSize", 10, &E::SetServerMainThreadCacheSize, &E::ServerMainThreadCacheSize,
             {{4, 4}}),
      Text("ServerAdminAddress", "", &E::SetServerAdminAddress, &E::ServerAdminAddress),
      Number("ServerAdminPort", 12006, &E::SetServerAdminPort, &E::ServerAdminPort, {{12346, 12346}}),
      Number("ServerAdminThreadCacheSize", 1, &E::SetServerAdminThreadCacheSize, &E::ServerAdminThreadCacheSize,
             {{3, 3}}),
      Number("ServerEncryptedOnly", 0, &E::SetServerEncryptedOnly, &E::ServerEncryptedOnly, {{1, 1}}),
      Password("ServerEncryptionPassword", &E::SetServerEncryptionPassword, &E::ServerEncryptionPassword),
      Text("ServerConfigFileName", "tvxsrvr.scf", &E::SetServerConfigFileName, &E::ServerConfigFileName),
      Password("ServerConfigPassword", &E::SetServerConfigPassword, &E::ServerConfigPassword),
  };
  // The index depends on the order of the list above: EngineType is 0, EngineSignature 1,
  // LargeFileSupport 2 and FilterRecordCounts 3. A row inserted before it would move the exemption
  // to another setting.
  rows[3].refused_when_active = false;  // FilterRecordCounts: stored only
  // ResetDefaults leaves CreateTempTablesInDatabase as it is.
  for (SettingRow& row : rows)
    if (row.name == "CreateTempTablesInDatabase") row.reset.reset();
  return rows;
}

using EngineComponentTest = DatasetLibraryFixture;

// Takes each row through three stages: its reset value, its cases on an inactive engine, and then
// one changing value on an active engine. All rows share one engine component, so each stage puts
// the engine back into a known state first.
TEST_F(EngineComponentTest, SettingsKeepTheirBoundsAndAreRefusedOnAnActiveEngine) {
  EngineComp& engine = Engine();
  for (const SettingRow& row : SettingRows()) {
    SCOPED_TRACE(row.name);
    // The default, also after another value.
    if (row.reset) {
      engine.ResetDefaults();
      EXPECT_EQ(row.get(engine), *row.reset);
      // Where the first case reads back as something other than the default, the second reset has
      // to undo it and cannot pass by doing nothing.
      row.set(engine, row.cases.front().first);
      engine.ResetDefaults();
      EXPECT_EQ(row.get(engine), *row.reset) << "after ResetDefaults";
    } else {
      row.set(engine, row.cases.front().first);
      // Keeps what the engine reports after the set, so the check needs no default for a setting
      // that has none in its row.
      const std::string kept = row.get(engine);
      engine.ResetDefaults();
      EXPECT_EQ(row.get(engine), kept) << "ResetDefaults leaves it";
    }
    for (const auto& [value, expected] : row.cases) {
      // Each case starts from the defaults, so one value cannot influence how the next is bounded.
      engine.ResetDefaults();
      row.set(engine, value);
      EXPECT_EQ(row.get(engine), expected) << "set to " << value;
    }

    // On an active engine: a change is refused and leaves the setting alone, or, for a
    // setting only stored, taken; the same value is no change and passes.
    engine.ResetDefaults();
    // Read after the reset, since for the one setting that a reset leaves alone this is whatever
    // the last case stored: 0 for CreateTempTablesInDatabase, so its case 1 is the change.
    const std::string before = row.get(engine);
    // A value that changes the setting, one kept as given where there is one.
    auto change = std::find_if(row.cases.begin(), row.cases.end(),
                               [&](const auto& c) { return c.second != before && c.first == c.second; });
    // EngineType and LargeFileSupport need this second search: they are set with "1" but read back
    // as "1/1", so no case of theirs has equal halves. For the extensions the first search passes
    // over "xyz" and takes ".abc".
    if (change == row.cases.end())
      change = std::find_if(row.cases.begin(), row.cases.end(), [&](const auto& c) { return c.second != before; });
    // Must stop the test here, because the iterator is dereferenced below.
    ASSERT_NE(change, row.cases.end()) << "no case changes the setting";
    engine.SetActive(true);
    if (row.refused_when_active) {
      EXPECT_EQ(MessageOf([&] { row.set(engine, change->first); }),
                "Cannot perform this operation when the engine is active")
          << "set to " << change->first;
      // The refusal has to come before anything is stored, so the old value is still read back.
      EXPECT_EQ(row.get(engine), before);
    } else {
      // MessageOf returns this fixed text when the call raises nothing, which lets acceptance and
      // refusal be compared the same way.
      EXPECT_EQ(MessageOf([&] { row.set(engine, change->first); }), "(nothing raised)");
      EXPECT_EQ(row.get(engine), change->second);
    }
    // The value is stored while the engine is inactive, so that the repeat on the active engine is
    // no change and must pass.
    engine.SetActive(false);
    row.set(engine, change->first);
    engine.SetActive(true);
    EXPECT_EQ(MessageOf([&] { row.set(engine, change->first); }), "(nothing raised)") << "the same value again";
    // The next row assigns values straight away, which an active engine would refuse.
    engine.SetActive(false);
  }
  EXPECT_EQ(engine.EngineVersion(), "4.24 Build 1");
}

TEST_F(EngineComponentTest, ExtensionsGetTheirPointAndTextSettingsFollowTheSameRules) {
  EngineComp& engine = Engine();
  engine.SetTableExtension(EngineComp::TExtension::Data, "xyz");
  EXPECT_EQ(engine.TableExtension(EngineComp::TExtension::Data), ".xyz");
  // The component's own value is not enough: the engine object must hold the extension with its
  // point too.
  EXPECT_EQ(engine.Engine().TableDataExtension, ".xyz");
  engine.SetTableExtension(EngineComp::TExtension::BlobBackup, ".abc");
  EXPECT_EQ(engine.Engine().TableBlobBackupExtension, ".abc");
  engine.ResetDefaults();
  // A reset has to reach the engine object as well as the component.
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
  // The refused lock file name must not have been stored before the exception was raised.
  EXPECT_EQ(engine.LockFileName(), "tavrix.lck");
}

TEST_F(EngineComponentTest, AThirdEngineComponentIsRefused) {
  EngineComp& first = Engine();
  // The started library already holds one acquisition, so this is the second; it returns the same
  // object and makes no new one.
  EngineComp& second = TTavrixEngine::Acquire();
  EXPECT_EQ(&first, &second);
  try {
    // Two acquisitions are the limit, and the third raises instead of returning the shared
    // component.
    TTavrixEngine::Acquire();
    ADD_FAILURE() << "a third engine component was made";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "An engine component already exists");
  }
  // Gives back the second acquisition, without which the Acquire further down would be the refused
  // third.
  TTavrixEngine::Release();
  // A component a designer edits is stopped and reset when the application takes it.
  first.SetDesigning(true);
  // 100 lies above the lower limit of 16 and differs from the default 8192, so the value is kept
  // now and the later reset is visible.
  first.SetMaxTableDataBufferCount(100);
  first.SetActive(true);
  TTavrixEngine::Acquire();
  // Acquire itself stopped the component, since nothing else here deactivates it.
  EXPECT_FALSE(first.Active());
  EXPECT_EQ(first.MaxTableDataBufferCount(), 8192);
  TTavrixEngine::Release();
  // The library's own acquisition still holds it.
  EXPECT_EQ(GetEngineComponent(), &first);
  EXPECT_NE(DefaultSession().SessionName(), "");
}

TEST_F(EngineComponentTest, HookEventsStandInForTheEnginesOwnBehaviourWhileAssigned) {
  TDataEngine& engine = Engine().Engine();
  const std::vector<uint8_t> plain = {'a', 'b', 'c'};
  // Taken before any handler is assigned, as the reference for the engine's own output once the
  // handlers are cleared.
  const std::vector<uint8_t> zlib = engine.Compress(plain, 6);

  // Compression: reversed bytes with the level behind them, and back.
  Engine().SetOnCompress([](TTavrixEngine&, std::span<const uint8_t> in, int level, std::vector<uint8_t>& out) {
    // "abc" at level 6 becomes c, b, a, 6. The level byte at the end shows that the requested
    // level reached the handler.
    out.assign(in.rbegin(), in.rend());
    out.push_back(uint8_t(level));
  });
  Engine().SetOnDecompress([](TTavrixEngine&, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    // Starts one past the reverse beginning to skip the level byte, then reverses the rest: c, b,
    // a, 6 gives a, b, c.
    out.assign(in.rbegin() + 1, in.rend());
  });
  const std::vector<uint8_t> packed = engine.Compress(plain, 6);
  EXPECT_EQ(packed, (std::vector<uint8_t>{'c', 'b', 'a', 6}));
  EXPECT_EQ(engine.Decompress(packed), plain);

  // Encryption: the state made from the key, blocks XORed with its first byte, resets counted.
  int resets = 0;
  Engine().SetOnCryptoInit([](TTavrixEngine&, std::span<const uint8_t> key, std::vector<uint8_t>& state) {
    // The state is a copy of the key, so its first byte is 0x5A, the value the block handler uses.
    state.assign(key.begin(), key.end());
  });
  const auto xor_block = [](TTavrixEngine&, std::span<uint8_t> state, uint8_t block[8]) {
    // XOR with the same byte undoes itself, which is why one handler can serve both directions.
    for (int i = 0; i < 8; ++i) block[i] ^= state[0];
  };
  Engine().SetOnEncryptBlock(xor_block);
  Engine().SetOnDecryptBlock(xor_block);
  Engine().SetOnCryptoReset([&](TTavrixEngine&, std::span<uint8_t>) { ++resets; });
  const std::vector<uint8_t> key(16, 0x5A);
  auto context = engine.CryptoInit(key);
  // Eight bytes are exactly one block for the handler.
  uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  engine.EncryptBuffer(*context, block);
  // Only the handler's XOR gives this value: 1 ^ 0x5A is 0x5B.
  EXPECT_EQ(block[0], 1 ^ 0x5A);
  engine.DecryptBuffer(*context, block);
  EXPECT_EQ(block[7], 8);
  // One reset belongs to the encrypting call and one to the decrypting call.
  EXPECT_EQ(resets, 2);

  // Full-text filters get the table and field names.
  Engine().SetOnTextIndexFilter([](TTavrixEngine&, const std::string& table, const std::string& field,
                                   std::string& text) { text = table + "." + field + ":" + text; });
  // The handler's flag decides whether a word is indexed: here "VE" is left out and other words
  // stay in.
  Engine().SetOnTextIndexTokenFilter([](TTavrixEngine&, const std::string&, const std::string&,
                                        const std::string& word, bool& include) { include = word != "VE"; });
  EXPECT_EQ(engine.DoTextIndexFilter("Notes", "BODY", "kalem"), "Notes.BODY:kalem");
  EXPECT_FALSE(engine.DoTextIndexTokenFilter("Notes", "BODY", "VE"));
  EXPECT_TRUE(engine.DoTextIndexTokenFilter("Notes", "BODY", "KALEM"));

  // Cleared (ResetDefaults clears all eight): the engine's own zlib, Blowfish and indexing.
  Engine().ResetDefaults();
  // Equal bytes show that compression is back to what it gave before the handlers, with no
  // reversed data or level byte.
  EXPECT_EQ(engine.Compress(plain, 6), zlib);
  // A new context is needed, since the earlier one was made while the crypto handlers were
  // assigned.
  auto blowfish = engine.CryptoInit(key);
  EXPECT_FALSE(blowfish->UsesHook);
  EXPECT_EQ(engine.DoTextIndexFilter("Notes", "BODY", "kalem"), "kalem");
  // "VE" is accepted again, so its earlier rejection came from the handler alone.
  EXPECT_TRUE(engine.DoTextIndexTokenFilter("Notes", "BODY", "VE"));
}

TEST_F(EngineComponentTest, ActivationRunsStartupAndShutdown) {
  std::vector<std::string> seen;
  // Each entry records whether the component already counts as active when the handler runs.
  Engine().OnStartup = [&](TTavrixEngine& e) { seen.push_back(e.Active() ? "startup active" : "startup"); };
  Engine().OnShutdown = [&](TTavrixEngine& e) { seen.push_back(e.Active() ? "shutdown active" : "shutdown"); };
  Engine().SetActive(true);
  EXPECT_TRUE(Engine().Engine().Active);
  Engine().SetActive(false);
  // Neither entry says "active": startup runs before the component reports itself active, and
  // shutdown after it has stopped doing so.
  EXPECT_EQ(seen, (std::vector<std::string>{"startup", "shutdown"}));
  // ResetDefaults keeps these two.
  Engine().ResetDefaults();
  EXPECT_TRUE(bool(Engine().OnStartup));
}

// A database component on the test folder, opened.
TTavrixDatabase& OpenWork(TComponent& owner, const std::string& folder) {
  // The database is made under the given owner and handed back by reference, so the owner must
  // stay alive for as long as the caller uses it.
  TTavrixDatabase& database = TComponent::MakeOwned<TTavrixDatabase>(owner);
  database.SetDatabaseName("Work");
  database.SetDirectory(folder);
  database.Open();
  return database;
}

TEST_F(EngineComponentTest, AKeyViolationCarriesTheEngineMessageForm) {
  TComponent form;
  TTavrixDatabase& database = OpenWork(form, folder.Path());
  // The table starts with one record whose CODE is 1, so appending 1 again breaks the unique
  // index.
  CreateItemsTable(*database.EngineDirectory(), "Items", 1);
  try {
    AppendItem(*database.EngineDirectory(), "Items", 1);
    ADD_FAILURE() << "a duplicate key was stored";
  } catch (const EDatabaseError& caught) {
    // Application code that handles database errors sees the engine's too.
    const auto* error = dynamic_cast<const ETavrixEngineError*>(&caught);
    // The handler catches the general database error and casts down, so a null pointer here would
    // mean the engine raised some other kind; the checks below dereference it.
    ASSERT_NE(error, nullptr) << caught.what();
    EXPECT_EQ(error->ErrorCode(), TAVRIX_KEYVIOL);
    // The error carries the table and index names separately as well as inside its message.
    EXPECT_EQ(error->Context().ErrorTableName, "Items");
    EXPECT_EQ(error->Context().ErrorIndexName, "ByCode");
    EXPECT_EQ(std::string(error->what()),
              "Tavrix Engine Error # 9729 Duplicate key found in the index 'ByCode' of the table 'Items'");
  }
}

// Four inserts follow one another: one stopped by a plain exception, one by an engine error, and
// one that succeeds with only an after handler assigned, all on a table that starts with one
// record.
TEST_F(EngineComponentTest, ATriggerHandlersPlainExceptionBecomesTheTriggerError) {
  TComponent form;
  TTavrixDatabase& database = OpenWork(form, folder.Path());
  CreateItemsTable(*database.EngineDirectory(), "Items", 1);
  std::string seen_table;
  std::string seen_session;
  TTavrixDatabase* seen_database = nullptr;
  Engine().BeforeInsertTrigger = [&](TTavrixEngine&, TTavrixSession& session, TTavrixDatabase& trigger_database,
                                     const std::string& table, TTavrixRecord& record) {
    seen_table = table;
    seen_session = session.SessionName();
    // Only the address is kept, for the comparison after the failed write.
    seen_database = &trigger_database;
    EXPECT_TRUE(session.Attached());
    EXPECT_TRUE(record.InEdit());
    // A record that is still being inserted has no number yet and reports -1.
    EXPECT_EQ(record.RecordNumber(), -1);
    // A standard exception rather than an engine error, so the engine has to wrap it; its text
    // comes back as ErrorMessage.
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
  // The handler's session carries the name of the engine session the write ran in.
  EXPECT_EQ(seen_session, DefaultSession().EngineSession()->SessionName());
  // rfind with position 0 tests for a prefix: the engine session's name is "Default_" followed by
  // something more.
  EXPECT_EQ(seen_session.rfind("Default_", 0), 0u) << seen_session;
  ASSERT_NE(seen_database, nullptr);
  // Compares the engine directories and not the components, as the handler may be given a database
  // component other than the test's.
  EXPECT_EQ(seen_database->EngineDirectory(), database.EngineDirectory());
  // The failure in the before handler kept the record out, so only the original one is counted.
  EXPECT_EQ(TableRecordCount(*database.EngineDirectory(), "Items"), 1u);

  // An engine error from a handler passes unchanged; with no handler the record goes in.
  Engine().BeforeInsertTrigger = [&](TTavrixEngine& e, TTavrixSession&, TTavrixDatabase&, const std::string&,
                                     TTavrixRecord&) { e.Engine().RaiseError(TAVRIX_KEYVIOL); };
  try {
    AppendItem(*database.EngineDirectory(), "Items", 3);
    ADD_FAILURE();
  } catch (const ETavrixEngineError& error) {
    // The code is still the handler's own and has not been replaced by the trigger error.
    EXPECT_EQ(error.ErrorCode(), TAVRIX_KEYVIOL);
  }
  int after_inserts = 0;
  // The before handler has to go first, or it would refuse this insert too.
  Engine().BeforeInsertTrigger = nullptr;
  Engine().AfterInsertTrigger = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string&,
                                    TTavrixRecord& record) {
    // By the time the after handler runs, the edit of the trigger record has ended.
    EXPECT_FALSE(record.InEdit());
    ++after_inserts;
  };
  AppendItem(*database.EngineDirectory(), "Items", 4);
  EXPECT_EQ(after_inserts, 1);
  // The original record and CODE 4 make two; CODE 2 and CODE 3 were both stopped by their
  // handlers.
  EXPECT_EQ(TableRecordCount(*database.EngineDirectory(), "Items"), 2u);
}

TEST_F(EngineComponentTest, AWriteThatFailsAfterTheBeforeTriggerLeavesNoEditForTheNextWrite) {
  TComponent form;
  TTavrixDatabase& database = OpenWork(form, folder.Path());
  CreateItemsTable(*database.EngineDirectory(), "Items", 1);
  // No error handler is assigned: the failing write ends the trigger record's edit itself,
  // so the next write's handler sees its own record, not the failed one's.
  std::vector<int32_t> codes;
  Engine().BeforeInsertTrigger = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string&,
                                     TTavrixRecord& record) {
    EXPECT_TRUE(record.InEdit());
    // Reads CODE from the buffer the handler was given, which shows which record each call really
    // saw.
    codes.push_back(GetInt(record.Cursor(), record.Buffer(), "CODE"));
  };
  // Both writes go through this one cursor, so an edit left over from the first could reach the
  // second.
  TDataCursor cursor(*database.EngineDirectory());
  cursor.SetTableName("Items");
  cursor.Open();
  // Both buffers are filled before the first write, so nothing between the two appends could tidy
  // up after the failure.
  TRecordBytes duplicate = NewRecord(cursor);
  SetInt(cursor, duplicate, "CODE", 1);
  TRecordBytes fresh = NewRecord(cursor);
  SetInt(cursor, fresh, "CODE", 5);
  try {
    cursor.AppendRecord(duplicate);
    ADD_FAILURE() << "a duplicate key was stored";
  } catch (const ETavrixEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TAVRIX_KEYVIOL);
  }
  cursor.AppendRecord(fresh);
  // The handler saw CODE 1 although that record was never stored, because it runs before the key
  // check; the second call must see 5 and not 1 again.
  EXPECT_EQ(codes, (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(cursor.GetTableRecordCount(), 2u);
}

TEST_F(EngineComponentTest, UpdateAndDeleteTriggersSeeTheRecordAndMayChangeIt) {
  TComponent form;
  TTavrixDatabase& database = OpenWork(form, folder.Path());
  CreateItemsTable(*database.EngineDirectory(), "Items", 2);
  std::vector<std::string> seen;
  Engine().BeforeUpdateTrigger = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string& table,
                                     TTavrixRecord& record) {
    // The record number goes into the entry, but the check below compares only the text before it.
    seen.push_back("before update " + table + " " + std::to_string(record.RecordNumber()));
    // The field helper works on a TRecordBytes, so the handler edits a copy and writes it back
    // over the trigger record's buffer.
    TRecordBytes bytes(record.Buffer().begin(), record.Buffer().end());
    SetText(record.Cursor(), bytes, "NAME", "changed");
    std::copy(bytes.begin(), bytes.end(), record.Buffer().begin());
    // The buffer was written directly, so the handler marks the record as changed itself.
    record.SetModified();
  };
  Engine().AfterUpdateTrigger = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string&,
                                    TTavrixRecord& record) {
    // The suffix would appear only if the edit were still open, and the exact comparison below
    // would then fail.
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
  // BeginEdit answers 0 when it succeeds; the record buffer must be filled before a field in it is
  // changed.
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  // The caller changes CODE while the handler changes NAME, so the stored record has to hold both
  // changes.
  SetInt(cursor, record, "CODE", 10);
  cursor.ModifyRecord(record);
  // The cursor is placed on the record again before it is read back, so the check uses what was
  // stored and not the edit buffer.
  ASSERT_TRUE(GoToRecordID(cursor, 1));
  TRecordBytes stored(cursor.GetRecordSize());
  ASSERT_EQ(cursor.GetCurRecord(stored, false), 0);
  EXPECT_EQ(GetText(cursor, stored, "NAME"), "changed");
  EXPECT_EQ(GetInt(cursor, stored, "CODE"), 10);
  cursor.DeleteRecord(stored);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].rfind("before update Items ", 0), 0u) << seen[0];
  EXPECT_EQ(seen[1], "after update");
  // The delete handler reads the name the update handler wrote, so it was given the stored record.
  EXPECT_EQ(seen[2], "before delete changed");
  EXPECT_EQ(cursor.GetTableRecordCount(), 1u);
}

TEST_F(EngineComponentTest, UpdateAndDeleteHandlersCanReadTheOldMemoAndNoBlobStaysOpen) {
  TComponent form;
  TTavrixDatabase& database = OpenWork(form, folder.Path());
  TDataCursor cursor(*database.EngineDirectory());
  cursor.SetTableName("Notes");
  {
    // The creating cursor lives only in this block, so its exclusive use of the table has ended
    // before the ordinary cursor opens it.
    TTableStructure s;
    s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
    s.Fields.push_back(TFieldDefinition::Make(2, "NOTE", FLD_BLOB, SUB_MEMO));
    // Makes the index on field 1, ID, in the first index slot.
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
  // The blob is opened for writing in the record buffer first; PutBlob then fills it, and
  // AppendRecord stores it with the record.
  cursor.OpenBlob(2, record, false, false, false, kBlobReadWrite);
  cursor.PutBlob(2, record, false, uint32_t(note.size()), reinterpret_cast<const uint8_t*>(note.data()), 0);
  cursor.AppendRecord(record);
  // Releases the blob opened for the insert, so it cannot add to the open-blob counts checked
  // later.
  cursor.FreeRecordBlobs(record);

  std::vector<std::string> read;
  const auto read_note = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string&,
                             TTavrixRecord& trigger_record) {
    TDataCursor& c = trigger_record.Cursor();
    // The size comes from the old buffer, so the handler reads the memo as it was before the
    // write.
    const int32_t size = c.GetBlobSize(2, trigger_record.OldBuffer(), false);
    // The string gets its full length first, because GetBlob writes straight into its storage.
    std::string text(size_t(size), '\0');
    c.GetBlob(2, trigger_record.OldBuffer(), false, uint32_t(size), reinterpret_cast<uint8_t*>(text.data()), 0);
    read.push_back(text);
  };
  Engine().BeforeUpdateTrigger = read_note;
  Engine().BeforeDeleteTrigger = read_note;
  ASSERT_TRUE(GoToRecordID(cursor, 1));
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  // Only ID changes, from 1 to 2, and the memo is left alone.
  StoreLE32(id, 2);
  cursor.SetFieldData(1, record, false, false, id);
  cursor.ModifyRecord(record);
  // The handler read a blob and released nothing, so the write itself must close whatever was
  // opened.
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
  // The record is read afresh, so that the delete works on its updated state.
  ASSERT_EQ(cursor.GetCurRecord(record, false), 0);
  cursor.DeleteRecord(record);
  EXPECT_EQ(cursor.GetOpenBlobCount(), 0);
  // One entry comes from the update and one from the delete, both with the full text.
  EXPECT_EQ(read, (std::vector<std::string>{note, note}));
}

TEST_F(EngineComponentTest, AnInsertErrorHandlerDecidesTheEnginesAnswer) {
  TComponent form;
  TTavrixDatabase& database = OpenWork(form, folder.Path());
  CreateItemsTable(*database.EngineDirectory(), "Items", 1);
  std::string message;
  Engine().OnInsertError = [&](TTavrixEngine&, TTavrixSession&, TTavrixDatabase&, const std::string&, TTavrixRecord&,
                               const std::exception& error, TDataAction& action) {
    // The engine offers failure as its answer, so a handler that leaves the action alone keeps the
    // error.
    EXPECT_EQ(action, TDataAction::daFail);
    message = error.what();
    // The action is passed by reference; daAbort drops the insert without an exception reaching
    // the caller.
    action = TDataAction::daAbort;
  };
  // A duplicate, abandoned quietly by the handler.
  EXPECT_NO_THROW(AppendItem(*database.EngineDirectory(), "Items", 1));
  EXPECT_NE(message.find("Duplicate key"), std::string::npos) << message;
  // An abandoned insert stores nothing, so the count stays at 1.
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
  // The handler is assigned but the engine is still a client, so the call must return without
  // reaching it.
  Engine().Engine().DoServerLogin("ayse", nullptr);
  EXPECT_TRUE(seen.empty());  // a client engine has no server
  Engine().SetEngineType(TEngineType::etServer);
  Engine().Engine().DoServerLogin("ayse", nullptr);
  Engine().Engine().DoServerScheduledEvent("NIGHTLY", completed);
  EXPECT_EQ(seen, (std::vector<std::string>{"login ayse", "event NIGHTLY"}));
  // The handler's flag was set through a reference and came back through the engine to this
  // variable.
  EXPECT_TRUE(completed);
  Engine().ResetDefaults();
  // Unlike OnStartup and OnShutdown, the server handlers are cleared by a reset.
  EXPECT_FALSE(bool(Engine().OnServerLogin));
}

TEST(SqlTextHelpers, QuoteTextsAndWriteNumbersWithAPoint) {
  EXPECT_EQ(QuotedSQLStr("O'Neil"), "'O''Neil'");
  // A carriage return cannot stay inside the literal, so the text is closed, #13 is joined on and
  // a new literal is opened.
  EXPECT_EQ(QuotedSQLStr("a\rb"), "'a'+#13+'b'");
  EXPECT_EQ(FloatToAnsiStr(1.5), "1.5");
  // The scaled value counts ten-thousandths: 12345 stands for 1.2345.
  EXPECT_EQ(CurrToAnsiStr(TCurrency::FromScaled(12345)), "1.2345");
}

// Gives the eight little-endian bytes expected wherever a result is declared as FLD_FLOAT.
std::vector<uint8_t> DoubleBytesOf(double value) {
  std::vector<uint8_t> bytes(8);
  StoreLEDouble(bytes.data(), value);
  return bytes;
}

// A parameter record as the expression evaluator lays it out: number, name, type at 164,
// storage size at 169, has-value offset at 172; named "Param_" and the number.
std::array<uint8_t, 768> ParamRecord(uint16_t number, uint8_t type, uint16_t size, uint16_t offset) {
  // Bytes that are not written below stay zero.
  std::array<uint8_t, 768> record{};
  StoreLE16(&record[0], number);
  const std::string name = "Param_" + std::to_string(number);
  // The name is stored with its length in front and no terminator: "Param_1" puts 7 at byte 2 and
  // its characters at bytes 3 to 9.
  record[2] = static_cast<uint8_t>(name.size());
  std::memcpy(&record[3], name.data(), name.size());
  record[164] = type;
  StoreLE16(&record[169], size);
  // The offset points to the has-value byte in the data buffer, and the value itself starts one
  // byte later.
  StoreLE16(&record[172], offset);
  return record;
}

TEST_F(EngineComponentTest, ACustomFunctionGetsItsArgumentsAsValuesAndItsResultPacked) {
  std::vector<TVariant> seen;
  std::string seen_name;
  std::vector<TFieldType> types;
  Engine().SetOnCustomFunction([&](TTavrixEngine&, const std::string& name, TTavrixParams& params,
                                   TVariant& result) {
    seen_name = name;
    for (int i = 0; i < params.Count(); ++i) {
      // A NULL argument is recorded as an explicit null variant, without asking the parameter for
      // a value.
      seen.push_back(params[i].IsNull() ? TVariant::Null() : params[i].Value());
      types.push_back(params[i].DataType());
    }
    EXPECT_TRUE(result.IsNull());
    // Returns an integer although the call below declares FLD_FLOAT, so the engine has to convert
    // it.
    result = TVariant(int32_t(params[0].AsLargeInt() * 2));
  });
  // INTEGER 21 (4 bytes), STRING "ab" (size 3), and a NULL INTEGER.
  std::vector<uint8_t> data(1 + 4 + 1 + 3 + 1 + 4, 0);
  // The first argument takes bytes 0 to 4: the has-value byte, then four bytes holding 21.
  data[0] = 1;
  StoreLE32(&data[1], 21);
  data[5] = 1;
  // The second argument has its flag at 5 and its text at 6 to 8; the third text byte stays zero
  // and ends the string.
  std::memcpy(&data[6], "ab", 2);
  auto first = ParamRecord(1, FLD_INTEGER, 4, 0);
  auto second = ParamRecord(2, FLD_STRING, 3, 5);
  // The flag at byte 9 was never set, which makes this argument NULL while its type is still
  // known.
  auto third = ParamRecord(3, FLD_INTEGER, 4, 9);
  // Holds one pointer per parameter record in order; only the first three slots are filled,
  // matching the count of 3 in the call.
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
  EXPECT_EQ(types, (std::vector<TFieldType>{TFieldType::ftInteger, TFieldType::ftString, TFieldType::ftInteger}));
  // 21 doubled is 42, returned as the bytes of a double and not as the four-byte integer the
  // handler produced.
  EXPECT_EQ(result, DoubleBytesOf(42.0));

  // Without a handler the engine has no hook: NULL.
  Engine().SetOnCustomFunction({});
  EXPECT_FALSE(Engine().Engine().CallCustomFunction("TWICE", 0, FLD_FLOAT, data.data(), references.data()));
}

// One conversion: the handler's value, the declared result type and the packed bytes. An empty
// expected value means that the function yields NULL.
struct PackCase {
  TVariant value;
  uint8_t result_type;
  std::optional<std::vector<uint8_t>> expected;
};


TEST(CustomFunctionResult, IsPackedInItsTypeAndConvertedToTheDeclaredOne) {
  std::vector<uint8_t> forty_two_int(4);
  StoreLE32(forty_two_int.data(), 42);
  // Numbers convert between types, so 2.0 becomes the integer 2 and scaled 123456 becomes 12.3456.
  // Texts end with a zero byte and a boolean takes two bytes. A null value, a text of 600
  // characters for FLD_STRING, and pairs without a conversion, such as raw bytes to an integer,
  // give no result.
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
      {TVariant(TCurrency::FromScaled(123456)), FLD_FLOAT, DoubleBytesOf(12.3456)},
      {TVariant(TCurrency::FromScaled(123456)), FLD_STRING, std::vector<uint8_t>{'1', '2', '.', '3', '4', '5', '6', 0}},
  };
  // The index is added to the message because the rows carry no names.
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(PackCustomFunctionResult(cases[i].value, cases[i].result_type), cases[i].expected) << "case " << i;
}

}  // namespace
}  // namespace tavrix
