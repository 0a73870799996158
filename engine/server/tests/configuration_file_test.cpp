// The configuration file: round trips, the backup copy, an independent python3 reader and
// writer (zlib and openssl's Blowfish), damaged and undecipherable files, failed saves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "engine/lib/engine_error.h"
#include "engine/lib/little_endian.h"
#include "engine/os/win1254.h"
#include "engine/server/configuration.h"
#include "engine/server/tests/server_test_support.h"
#include "test_support/run_program.h"

namespace tavrix {
namespace {

using testing::TCollectingLog;

// Engine text is Windows-1254.
const std::string kCigdem = Utf8ToWin1254("Çiğdem");
// Held as Windows-1254 bytes, where the first letter takes one byte instead of the two it has in
// UTF-8. Tests that go through the C++ side compare with this constant, while the fragments
// expected from the python reader are UTF-8 literals.
const std::string kSifre = Utf8ToWin1254("Şifre1");

// Run as a script with "read" or "write", then the file and the password; "write" also takes a
// version number. The test of out-of-range counts imports it as a module instead.
const std::string kTool = std::string(TAVRIX_SOURCE_DIR) + "/engine/server/tests/config_file_tool.py";

// Both programs are needed, so tests that use the tool skip when one is missing instead of
// failing.
bool ToolsAvailable() { return testing::ProgramAvailable("python3") && testing::ProgramAvailable("openssl"); }

// gtest builds a new fixture for each test, so every test starts with an empty folder and an empty
// log and cannot see files another one left.
class ConfigurationFileTest : public ::testing::Test {
 protected:
  std::string File() const { return folder_.File("tvxsrvr.scf"); }
  // Each call builds a new object that loads from disk, so opening again after a change checks
  // what was really written. Without an argument the file is read with the default key. All
  // objects opened here write to the same log_.
  std::unique_ptr<TConfiguration> Open(const std::string& password = "") {
    return testing::LoadedConfiguration(engine_, log_, File(), password);
  }
  // Every kind of item with fields that differ from the defaults.
  void Fill(TConfiguration& c) {
    // Starts from the settings in force, because ModifyConfig takes the whole structure: a field
    // not set below keeps its present value.
    TServerSettings s;
    c.GetConfig(s);
    // The repeated pattern is intended: the list must come back with its order and its duplicates,
    // not as a set.
    s.AllowedAddresses = {"192.168.*", "10.0.0.7", "192.168.*"};
    s.BlockedAddresses = {"192.168.1.66"};
    s.LoginsRefused = true;
    s.MaxConnections = 77;
    s.ReceiveWait = 120;
    s.SweepInterval = 15;
    // Zero must survive as a value of its own and not be replaced by a default on load.
    s.DeadSessionExpiry = 0;
    s.MaxDeadSessions = 3;
    s.TempDirectory = "/var/tmp/tvx";
    c.ModifyConfig(s);
    ASSERT_TRUE(c.AddUser(kCigdem, TSecretText(kSifre), "muhasebe", false, 4));
    bool failed = false;
    ASSERT_TRUE(c.AddDatabase("Sales", "sales books", folder_.File("sales"), failed));
    ASSERT_TRUE(c.AddDatabaseUser("Sales", "*", 1));
    // 0x7FF is the 2047 that the python reader must print for this user.
    ASSERT_TRUE(c.AddDatabaseUser("Sales", kCigdem, 0x7FF));
    ASSERT_TRUE(c.AddProcedure("Close", ""));
    // Top and bottom bit set: the reader must show 2147483649. Handled as a signed 32-bit number
    // anywhere on the way, it would turn negative.
    ASSERT_TRUE(c.AddProcedureUser("Close", kCigdem, 0x80000001u));
    TEventSchedule e;
    e.Description = "monthly close";
    e.Kind = kEventMonthly;
    e.StartDate = 45000;
    // The fractions used here, .75, .25 and .5, are exact in binary, so the tests can compare the
    // doubles with plain equality after a round trip.
    e.EndDate = 46000.75;
    e.StartTime = 0.25;
    e.EndTime = 0.5;
    // 513 is 0x0201, two different bytes, so a swapped byte order would show up as 258.
    e.Interval = 513;
    // Values other than 0 and 1, here 2 and 9 and below 255, must come back unchanged: the flags
    // are kept as bytes and not reduced to true or false.
    e.Weekdays = {1, 0, 2, 0, 0, 9, 1};
    e.DayRule = 0x24;
    e.RuleWeekday = 6;
    e.Months = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 255};
    ASSERT_TRUE(c.AddEvent("Close", e));
    // The run is started at 45123.75, but after the commit the last run reads 45123.25: the whole
    // day 45123 plus the StartTime of 0.25.
    ASSERT_TRUE(c.SetEventRunState("Close", true, 45123.75));
    ASSERT_TRUE(c.CommitEventRun("Close"));
  }

  TDataEngine engine_;
  TCollectingLog log_;
  testing::TempFolder folder_;
};

// The first object is destroyed before the second one loads, so the values checked can only have
// come from the file. Strings, integers, doubles and byte arrays are compared exactly.
TEST_F(ConfigurationFileTest, SaveThenLoadGivesBackEveryField) {
  {
    auto c = Open();
    Fill(*c);
  }
  auto c = Open();
  EXPECT_FALSE(c->LoadFailed());
  TServerSettings s;
  c->GetConfig(s);
  EXPECT_EQ(s.AllowedAddresses, (std::vector<std::string>{"192.168.*", "10.0.0.7", "192.168.*"}));
  EXPECT_EQ(s.BlockedAddresses, std::vector<std::string>{"192.168.1.66"});
  EXPECT_TRUE(s.LoginsRefused);
  EXPECT_EQ(s.MaxConnections, 77);
  EXPECT_EQ(s.ReceiveWait, 120);
  EXPECT_EQ(s.SweepInterval, 15);
  EXPECT_EQ(s.DeadSessionExpiry, 0);
  EXPECT_EQ(s.MaxDeadSessions, 3);
  EXPECT_EQ(s.TempDirectory, "/var/tmp/tvx");

  std::vector<std::string> users;
  c->GetUserNames(users);
  // Admin was not added by Fill; it comes from the defaults that a missing file gives, and was
  // saved along with the new user.
  EXPECT_EQ(users, (std::vector<std::string>{"Admin", kCigdem}));
  TSecretText password;
  std::string text, directory;
  // Starts as the opposite of the expected value, so the check below fails if GetUser leaves it
  // untouched.
  bool admin = true;
  uint16_t max = 0;
  ASSERT_TRUE(c->GetUser(kCigdem, password, text, admin, max));
  EXPECT_EQ(password.Reveal(), kSifre);
  EXPECT_EQ(text, "muhasebe");
  EXPECT_FALSE(admin);
  EXPECT_EQ(max, 4);
  ASSERT_TRUE(c->GetDatabase("Sales", text, directory));
  EXPECT_EQ(text, "sales books");
  // Fill passed a path with '/'. It is kept with '\' instead, so no '/' may be left in what comes
  // back.
  EXPECT_EQ(directory.find('/'), std::string::npos);
  TRightsSet rights = 0;
  ASSERT_TRUE(c->GetDatabaseUser("Sales", "*", rights));
  EXPECT_EQ(rights, 1u);
  ASSERT_TRUE(c->GetDatabaseUser("Sales", kCigdem, rights));
  EXPECT_EQ(rights, 0x7FFu);
  ASSERT_TRUE(c->GetProcedureUser("Close", kCigdem, rights));
  EXPECT_EQ(rights, 0x80000001u);
  TEventState e;
  ASSERT_TRUE(c->GetEvent("Close", e));
  EXPECT_EQ(e.Schedule.Description, "monthly close");
  EXPECT_EQ(e.Schedule.Kind, kEventMonthly);
  EXPECT_EQ(e.Schedule.StartDate, 45000);
  EXPECT_EQ(e.Schedule.EndDate, 46000.75);
  EXPECT_EQ(e.Schedule.StartTime, 0.25);
  EXPECT_EQ(e.Schedule.EndTime, 0.5);
  EXPECT_EQ(e.Schedule.Interval, 513);
  EXPECT_EQ(e.Schedule.Weekdays, (std::array<uint8_t, 7>{1, 0, 2, 0, 0, 9, 1}));
  EXPECT_EQ(e.Schedule.DayRule, 0x24);
  EXPECT_EQ(e.Schedule.RuleWeekday, 6);
  EXPECT_EQ(e.Schedule.Months, (std::array<uint8_t, 12>{1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 255}));
  EXPECT_EQ(e.LastRun, 45123.25);  // the slot: that day at the start time
  EXPECT_FALSE(e.Running);
}

// Each successful AddUser saves at once. The first save creates the file, the second turns those
// bytes into the backup, and the third does the same with the second file's bytes.
TEST_F(ConfigurationFileTest, TheBackupHoldsThePreviousFilesBytes) {
  auto c = Open();
  ASSERT_TRUE(c->AddUser("one", TSecretText("p"), "", false, 1));
  const std::vector<uint8_t> first = testing::ReadFileBytes(File());
  ASSERT_TRUE(c->AddUser("two", TSecretText("p"), "", false, 1));
  const std::vector<uint8_t> second = testing::ReadFileBytes(File());
  EXPECT_EQ(testing::ReadFileBytes(folder_.File("tvxsrvr.scb")), first);
  ASSERT_TRUE(c->AddUser("three", TSecretText("p"), "", false, 1));
  EXPECT_EQ(testing::ReadFileBytes(folder_.File("tvxsrvr.scb")), second);
  // The file begins with its version as eight little-endian bytes, readable without the password.
  EXPECT_EQ(LoadLE64(second.data()), 42400u);
  // The new file is first written under this name, which must be gone once the save has succeeded.
  EXPECT_FALSE(std::filesystem::exists(File() + ".tmp"));
  // Nothing changed: closing writes nothing.
  c.reset();
  // Another save on closing would have put the third file's bytes here, so finding the second's
  // proves that none took place.
  EXPECT_EQ(testing::ReadFileBytes(folder_.File("tvxsrvr.scb")), second);
}

TEST_F(ConfigurationFileTest, BackupNamesFollowTheExtension) {
  const struct {
    const char* file;
    const char* backup;
  } cases[] = {{"a/tvxsrvr.scf", "a/tvxsrvr.scb"}, {"a/SERVER.SCF", "a/SERVER.scb"}, {"a/server.cfg", "a/server.cfg.scb"}};
  for (const auto& c : cases) {
    TConfiguration config(engine_, &log_);
    config.SetFileName(c.file);
    EXPECT_EQ(config.BackupFileName(), c.backup);
  }
}

TEST_F(ConfigurationFileTest, AnIndependentReaderFindsEverySection) {
  if (!ToolsAvailable()) GTEST_SKIP() << "python3 or openssl missing";
  {
    // A password other than the default, so the reader succeeds only if the key really follows
    // from the password given.
    auto c = Open("Gizli-Anahtar");
    Fill(*c);
  }
  const auto result = testing::RunProgram({"python3", kTool, "read", File(), "Gizli-Anahtar"});
  ASSERT_EQ(result.exitCode, 0);
  const std::string& out = result.output;
  // Many fragments span several neighbouring fields, so they check the order of the fields and not
  // just their values. A change to the tool's output format breaks them as well.
  for (const char* part : {
           R"("version": 42400)", R"("allowed": ["192.168.*", "10.0.0.7", "192.168.*"])",
           R"("blocked": ["192.168.1.66"])", R"("logins_refused": 1)", R"("max_connections": 77)",
           R"("receive_wait": 120)", R"("sweep_interval": 15)", R"("expiry": 0)", R"("max_dead_sessions": 3)",
           R"("temp_directory": "/var/tmp/tvx")",
           R"({"name": "Admin", "title": "Server Administrator", "password": "Qrxwell")",
           R"({"name": "Çiğdem", "title": "", "password": "Şifre1", "description": "muhasebe", "admin": 0, "max_connections": 4})",
           R"("description": "sales books")", R"("users": [["*", 1], ["Çiğdem", 2047]])",
           R"("procedures": [{"name": "Close", "description": "", "users": [["Çiğdem", 2147483649]]}])",
           R"("kind": 4, "start_date": 45000.0, "end_date": 46000.75, "start_time": 0.25, "end_time": 0.5, "interval": 513)",
           R"("weekdays": [1, 0, 2, 0, 0, 9, 1], "copied_flags": [1, 0], "day_rule": 36, "rule_weekday": 6)",
           R"("months": [1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 255], "last_run": 45123.25)", R"("rest": 0)"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part << "\nin " << out;
  }
  // The stored directory uses '\'.
  EXPECT_NE(out.find("\\\\sales\""), std::string::npos) << out;
}

// Files of older versions, written from the layout by python3: the optional fields take
// their defaults, and the next save writes the current layout with every section.
TEST_F(ConfigurationFileTest, OlderVersionsLoadAndSaveInTheCurrentLayout) {
  if (!ToolsAvailable()) GTEST_SKIP() << "python3 or openssl missing";
  // Each row gives what must be seen after loading that version. Up to 40500 the connection limit
  // is not taken from the file and becomes 100, from 40900 the stored 7 appears; procedures start
  // with 40500, and the database description is seen only at 42300.
  const struct {
    int version;
    uint16_t max_connections;
    const char* database_description;
    bool procedures;
  } cases[] = {{40200, 100, "", false}, {40500, 100, "", true}, {40900, 7, "", true}, {42300, 7, "sales books", true}};
  for (const auto& v : cases) {
    SCOPED_TRACE(v.version);
    // The password passed here is the default one, which is why Open() below needs no argument.
    // Each round overwrites the file the previous round saved.
    ASSERT_EQ(testing::RunProgram({"python3", kTool, "write", File(), "quarnbeltox", std::to_string(v.version)}).exitCode, 0);
    auto c = Open();
    ASSERT_FALSE(c->LoadFailed()) << log_.AllText();
    TSecretText password;
    std::string text, directory;
    bool admin = false;
    uint16_t max = 0;
    ASSERT_TRUE(c->GetUser("boss", password, text, admin, max));
    EXPECT_EQ(password.Reveal(), "BossPw");
    EXPECT_TRUE(admin);
    EXPECT_EQ(max, v.max_connections);
    ASSERT_TRUE(c->GetDatabase("Sales", text, directory));
    EXPECT_EQ(text, v.database_description);
    EXPECT_EQ(directory, "data\\sales");
    std::vector<std::string> procedures;
    c->GetProcedureNames("", false, procedures);
    EXPECT_EQ(procedures.size(), v.procedures ? 1u : 0u);
    EXPECT_EQ(c->GetUserDatabaseRights("Sales", "clerk"), 0x7FFu);
    EXPECT_EQ(c->GetUserDatabaseRights("Sales", "someone"), 1u);
    EXPECT_TRUE(c->IsAddressAllowed("192.168.4.4"));
    EXPECT_FALSE(c->IsAddressAllowed("192.168.1.66"));
    TEventState e;
    ASSERT_TRUE(c->GetEvent("nightly", e));
    EXPECT_EQ(e.Schedule.Kind, kEventDaily);
    EXPECT_EQ(e.Schedule.Weekdays, (std::array<uint8_t, 7>{1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(e.LastRun, 45100.5);

    // Taken before the save, because the first save in the current layout must leave the old file
    // byte for byte as the backup.
    const std::vector<uint8_t> old_bytes = testing::ReadFileBytes(File());
    ASSERT_TRUE(c->AddUser("new", TSecretText("p"), "", false, 1));
    EXPECT_EQ(testing::ReadFileBytes(folder_.File("tvxsrvr.scb")), old_bytes);
    const auto read = testing::RunProgram({"python3", kTool, "read", File(), "quarnbeltox"});
    ASSERT_EQ(read.exitCode, 0);
    EXPECT_NE(read.output.find(R"("version": 42400)"), std::string::npos);
    // Compares two booleans: the procedure must be present for versions that had procedures and
    // absent for 40200, where the section is written but empty.
    EXPECT_EQ(read.output.find(R"("name": "Close")") != std::string::npos, v.procedures);
    // The fragment stops before the value of max_connections, since that number depends on the
    // version loaded.
    EXPECT_NE(read.output.find(R"("name": "clerk", "title": "", "password": "ClerkPw", "description": "front desk", "admin": 0, "max_connections")"),
              std::string::npos);
    EXPECT_NE(read.output.find(R"("rest": 0)"), std::string::npos);
  }
}

// A damaged file or a wrong configuration password must not open the server to everybody
// with the built-in administrator: nobody may connect, the log says why, and the file and
// its backup stay as they were.
TEST_F(ConfigurationFileTest, AnUnreadableFileLeavesTheServerClosed) {
  {
    auto c = Open("right-password");
    Fill(*c);
    // One more save, so the file and its backup differ: only the file knows the user "later".
    // Mixing the two up would be noticed below.
    ASSERT_TRUE(c->AddUser("later", TSecretText("p"), "", false, 1));
  }
  const std::vector<uint8_t> good = testing::ReadFileBytes(File());
  const std::vector<uint8_t> backup = testing::ReadFileBytes(folder_.File("tvxsrvr.scb"));

  std::vector<uint8_t> damaged = good;
  // XOR with a nonzero value is sure to change the byte, and the middle of the file lies in the
  // enciphered body, well past the eight version bytes.
  damaged[damaged.size() / 2] ^= 0x5A;
  // Five bytes do not even hold the eight-byte version.
  std::vector<uint8_t> short_file(good.begin(), good.begin() + 5);
  std::vector<uint8_t> old_layout = good;
  // Only the version changes, to one below the 40200 that still loads. The body and password stay
  // right, so the refusal must come from the version.
  StoreLE64(old_layout.data(), 30000);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* password;
  } cases[] = {{"wrong password", good, "wrong-password"},
               {"damaged body", damaged, "right-password"},
               {"short file", short_file, "right-password"},
               {"older layout", old_layout, "right-password"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    testing::WriteFileBytes(File(), k.bytes);
    // A log for each case, so that exactly one line can be demanded below.
    TCollectingLog log;
    auto c = testing::LoadedConfiguration(engine_, log, File(), k.password);
    EXPECT_TRUE(c->LoadFailed());
    std::vector<std::string> names;
    c->GetUserNames(names);
    EXPECT_TRUE(names.empty());
    // The name getters append to the list, so one check after both calls covers databases and
    // events.
    c->GetDatabaseNames("", false, names);
    c->GetEventNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(c->IsAddressAllowed("127.0.0.1"));
    EXPECT_FALSE(c->CheckUserPassword("Admin", TSecretText("Qrxwell")));
    TServerSettings s;
    c->GetConfig(s);
    EXPECT_TRUE(s.LoginsRefused);
    // Fill stored 3 in the file, so a 3 here would mean that part of a refused file had been
    // applied.
    EXPECT_EQ(s.MaxDeadSessions, 64);  // defaults, nothing read before the failure
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].kind, kLogError);
    EXPECT_EQ(log.Lines()[0].category, kLogCategoryConfiguration);
    EXPECT_EQ(log.Lines()[0].text.find("Configuration file corrupted or invalid, server starting without remote access"),
              0u);
    // Neither the right nor the wrong password may reach the log.
    EXPECT_EQ(log.AllText().find("right-password"), std::string::npos);
    EXPECT_EQ(log.AllText().find("wrong-password"), std::string::npos);

    // A change cannot be saved over the unread file.
    EXPECT_THROW(c->AddUser("x", TSecretText("p"), "", true, 1), ETavrixEngineError);
    // The two report failure differently: a change throws, while a direct Save returns false.
    EXPECT_FALSE(c->Save());
    // Closing must not write either, even after the refused change; the byte comparisons that
    // follow cover this.
    c.reset();
    EXPECT_EQ(testing::ReadFileBytes(File()), k.bytes);
    EXPECT_EQ(testing::ReadFileBytes(folder_.File("tvxsrvr.scb")), backup);
  }
  // With the right password and the good file everything is back.
  testing::WriteFileBytes(File(), good);
  auto c = Open("right-password");
  EXPECT_FALSE(c->LoadFailed());
  EXPECT_TRUE(c->CheckUserPassword(kCigdem, TSecretText(kSifre)));
}

TEST_F(ConfigurationFileTest, TextsAndCountsOutOfRangeAreDamage) {
  if (!ToolsAvailable()) GTEST_SKIP() << "python3 or openssl missing";
  // Well-enciphered images: a text claiming 300 bytes, a negative count, a count far beyond
  // the items that follow, a text running past the end.
  const struct {
    const char* what;
    const char* image;
  } cases[] = {
      {"text of 300 bytes", "struct.pack('<ii', 1, 300) + b'x' * 300"},
      {"negative count", "struct.pack('<i', -1)"},
      {"count beyond the items", "struct.pack('<ii', 0x7FFFFFFF, 1) + b'x'"},
      {"text past the end", "struct.pack('<ii', 1, 20) + b'x' * 5"},
  };
  // Passed to the script as its first argument, so that it can import the tool as a module.
  const std::string folder = std::string(TAVRIX_SOURCE_DIR) + "/engine/server/tests";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Puts the case's image, a Python expression, into a file with a valid version, compression
    // and cipher. Only the counts inside are wrong, so the load gets past the outer layers and
    // must fail on them: a length of 300 is over the limit of 255, and 20 bytes are claimed where
    // 5 follow.
    const std::string script = std::string(R"(
import sys, struct, zlib
sys.path.insert(0, sys.argv[1])
import config_file_tool as t
img = )") + k.image + R"(
open(sys.argv[2], 'wb').write(struct.pack('<q', 42400) + t.blowfish(zlib.compress(img, 9), 'quarnbeltox', False))
)";
    ASSERT_EQ(testing::RunProgram({"python3", "-c", script, folder, File()}).exitCode, 0);
    auto c = Open();
    EXPECT_TRUE(c->LoadFailed());
  }
}

// A file far larger than any configuration is refused before it is read into memory.
TEST_F(ConfigurationFileTest, AnOversizedFileIsDamage) {
  // The eight bytes are version 42400, that is 0xA5A0 with the low byte first, so the file is not
  // refused for its version.
  testing::WriteFileBytes(File(), std::vector<uint8_t>{0xA0, 0xA5, 0, 0, 0, 0, 0, 0});
  // 3 GiB. The shift is done in 64 bits because the result, 3221225472, does not fit a 32-bit int.
  std::filesystem::resize_file(File(), uint64_t{3} << 30);  // sparse
  auto c = Open();
  EXPECT_TRUE(c->LoadFailed());
  // The reason is checked too, since the zeros after the version would fail to load anyway.
  EXPECT_NE(log_.AllText().find("the configuration file is too large"), std::string::npos) << log_.AllText();
}

TEST_F(ConfigurationFileTest, AFailedSaveIsReportedAndKeepsTheLastGoodFiles) {
  auto c = Open();
  ASSERT_TRUE(c->AddUser("one", TSecretText("p"), "", false, 1));
  // The second save creates the backup, so both files exist before saving is made to fail.
  ASSERT_TRUE(c->AddUser("two", TSecretText("p"), "", false, 1));
  const std::vector<uint8_t> file = testing::ReadFileBytes(File());
  const std::vector<uint8_t> backup = testing::ReadFileBytes(folder_.File("tvxsrvr.scb"));
  // A folder where the new file would be written makes the save fail.
  ASSERT_EQ(mkdir((File() + ".tmp").c_str(), 0700), 0);
  EXPECT_THROW(c->AddUser("three", TSecretText("secret-3"), "", false, 1), ETavrixEngineError);
  // AddUser threw, yet the new user stays in memory and the configuration stays marked as unsaved,
  // which is what lets a later Save write it.
  EXPECT_TRUE(c->Modified());
  EXPECT_FALSE(c->Save());
  EXPECT_EQ(testing::ReadFileBytes(File()), file);
  EXPECT_EQ(testing::ReadFileBytes(folder_.File("tvxsrvr.scb")), backup);
  const std::string log = log_.AllText();
  EXPECT_NE(log.find("Server could not save configuration file to disk - "), std::string::npos);
  EXPECT_EQ(log.find("secret-3"), std::string::npos);
  // The change stays in memory and reaches the disk once saving works again.
  std::vector<std::string> users;
  c->GetUserNames(users);
  // Admin, "one", "two" and the unsaved "three".
  EXPECT_EQ(users.size(), 4u);
  rmdir((File() + ".tmp").c_str());
  // No further change is made: the retry alone must write what the failed save left pending.
  EXPECT_TRUE(c->Save());
  auto again = Open();
  EXPECT_TRUE(again->CheckUserPassword("three", TSecretText("secret-3")));
}

// A password that differs only in case keeps the key; another password makes a new one.
TEST_F(ConfigurationFileTest, ThePasswordDecidesTheKey) {
  {
    // The default password in capitals. The file it writes must open below with no password given.
    auto c = Open("QUARNBELTOX");
    ASSERT_TRUE(c->AddUser("x", TSecretText("p"), "", false, 1));
  }
  EXPECT_FALSE(Open()->LoadFailed());  // written with the default key
  {
    auto c = Open("Another");
    // The refused load leaves the file alone, so the last load below still finds it readable.
    EXPECT_TRUE(c->LoadFailed());
  }
  // Built step by step, because the file name and the password must both be set before Load uses
  // them.
  TConfiguration c(engine_, &log_);
  c.SetFileName(File());
  c.SetPassword(TSecretText(""));  // an empty password changes nothing
  c.Load();
  EXPECT_FALSE(c.LoadFailed());
}

}  // namespace
}  // namespace tavrix
