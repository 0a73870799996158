// Where the configuration file is and who may read it: only a missing file gives the defaults,
// a save keeps the file's mode and owner (a new file is private), a symbolic link stays a link,
// and texts the file cannot keep whole are refused. Real files, folders, links and modes; the
// case of a folder that may not be searched runs as an unprivileged user (setpriv) when the
// tests run as root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/server/configuration.h"
#include "engine/server/tests/server_test_support.h"
#include "test_support/run_program.h"

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using testing::TCollectingLog;

constexpr const char* kChildFileVariable = "TAVRIX_CONFIG_CHILD_FILE";
constexpr uid_t kUnprivileged = 65534;  // nobody / nogroup

class ConfigurationFileAccessTest : public ::testing::Test {
 protected:
  std::string File() const { return folder_.File("tvxsrvr.scf"); }
  std::unique_ptr<TConfiguration> Open(const std::string& file) {
    return testing::LoadedConfiguration(engine_, log_, file);
  }
  // A configuration saved once at `file`, holding the user "one".
  void Make(const std::string& file) {
    TCollectingLog log;
    auto c = testing::LoadedConfiguration(engine_, log, file);
    ASSERT_TRUE(c->AddUser("one", TSecretText("p1"), "", false, 1));
  }

  TDataEngine engine_;
  TCollectingLog log_;
  testing::TempFolder folder_;
};

// A load that is refused: nobody may connect, the log says the file could not be read, and a
// change is not saved over what stands at the name.
void ExpectRefused(TConfiguration& c, TCollectingLog& log) {
  EXPECT_TRUE(c.LoadFailed());
  EXPECT_FALSE(c.IsAddressAllowed("127.0.0.1"));
  EXPECT_FALSE(c.CheckUserPassword("Admin", TSecretText("Qrxwell")));
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(log.Lines()[0].text.find("Configuration file could not be read, server starting without remote access"),
            0u)
      << log.AllText();
  EXPECT_THROW(c.AddUser("x", TSecretText("p"), "", true, 1), ETavrixEngineError);
}

TEST_F(ConfigurationFileAccessTest, OnlyAMissingFileGivesTheDefaults) {
  // Missing, in a folder that exists: the defaults, nothing written.
  {
    auto c = Open(File());
    EXPECT_FALSE(c->LoadFailed());
    EXPECT_TRUE(c->CheckUserPassword("Admin", TSecretText("Qrxwell")));
  }
  ASSERT_TRUE(fs::create_directory(folder_.File("a-folder")));
  fs::create_symlink(folder_.File("unmounted/tvxsrvr.scf"), folder_.File("dangling.scf"));
  fs::create_symlink(folder_.File("a-folder"), folder_.File("to-folder.scf"));
  fs::create_symlink(folder_.File("unmounted"), folder_.File("volume"));
  testing::WriteFileBytes(folder_.File("plain-file"), {1, 2, 3});
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"a folder at the name", folder_.File("a-folder")},
      {"a link to a folder", folder_.File("to-folder.scf")},
      {"a dangling link", folder_.File("dangling.scf")},
      {"a folder of the path is a dangling link", folder_.File("volume/tvxsrvr.scf")},
      {"a folder of the path is missing", folder_.File("no-such-folder/tvxsrvr.scf")},
      {"a file of the path is no folder", folder_.File("plain-file/tvxsrvr.scf")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TCollectingLog log;
    auto c = testing::LoadedConfiguration(engine_, log, k.file);
    ExpectRefused(*c, log);
    EXPECT_FALSE(c->Save());
  }
  // Nothing was made in place of what stood there.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder_.File("a-folder"))));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder_.File("dangling.scf"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_.File("unmounted"))));
  EXPECT_TRUE(fs::is_empty(folder_.File("a-folder")));
  EXPECT_EQ(testing::ReadFileBytes(folder_.File("plain-file")), (std::vector<uint8_t>{1, 2, 3}));
}

// In the child run: loads the file named by the environment and reports the outcome.
TEST(ConfigurationFileChild, LoadsTheNamedFile) {
  const char* file = std::getenv(kChildFileVariable);
  if (!file) GTEST_SKIP() << "only run by OnlyAMissingFileGivesTheDefaultsAlsoBehindAClosedFolder";
  TDataEngine engine;
  TCollectingLog log;
  auto c = testing::LoadedConfiguration(engine, log, file);
  std::printf("RESULT failed=%d admin=%d\n%s", c->LoadFailed() ? 1 : 0,
              c->CheckUserPassword("Admin", TSecretText("Qrxwell")) ? 1 : 0, log.AllText().c_str());
}

// Loads `file` as a user who may not search the folder "closed": in this process when it does
// not run as root, else in a child run of this test program under setpriv. Empty when that
// cannot be arranged.
std::string LoadAsUnprivileged(const std::string& file) {
  if (geteuid() != 0) {
    TDataEngine engine;
    TCollectingLog log;
    auto c = testing::LoadedConfiguration(engine, log, file);
    return std::string("RESULT failed=") + (c->LoadFailed() ? "1" : "0") + " admin=" +
           (c->CheckUserPassword("Admin", TSecretText("Qrxwell")) ? "1" : "0") + "\n" + log.AllText();
  }
  if (!testing::ProgramAvailable("setpriv")) return {};
  const std::string self = fs::read_symlink("/proc/self/exe");
  testing::RunOptions options;
  options.environment = {std::string(kChildFileVariable) + "=" + file};
  const testing::ProgramResult r = testing::RunProgram(
      {"setpriv", "--reuid=" + std::to_string(kUnprivileged), "--regid=" + std::to_string(kUnprivileged),
       "--clear-groups", self, "--gtest_filter=ConfigurationFileChild.LoadsTheNamedFile"},
      options);
  if (r.exitCode != 0 || r.output.find("RESULT ") == std::string::npos) return {};
  return r.output.substr(r.output.find("RESULT "));
}

TEST_F(ConfigurationFileAccessTest, OnlyAMissingFileGivesTheDefaultsAlsoBehindAClosedFolder) {
  // "open" may be searched by everybody and holds no file; "closed" holds one that only its
  // owner may reach.
  fs::permissions(folder_.Path(), fs::perms(0755));
  ASSERT_TRUE(fs::create_directory(folder_.File("open")));
  fs::permissions(folder_.File("open"), fs::perms(0777));
  ASSERT_TRUE(fs::create_directory(folder_.File("closed")));
  Make(folder_.File("closed/tvxsrvr.scf"));
  fs::permissions(folder_.File("closed"), fs::perms(0700));
  if (geteuid() != 0) fs::permissions(folder_.File("closed"), fs::perms(0));

  const std::string open = LoadAsUnprivileged(folder_.File("open/tvxsrvr.scf"));
  if (open.empty()) GTEST_SKIP() << "cannot run a load as an unprivileged user (setpriv missing or refused)";
  EXPECT_EQ(open.find("RESULT failed=0 admin=1\n"), 0u) << open;

  const std::string closed = LoadAsUnprivileged(folder_.File("closed/tvxsrvr.scf"));
  fs::permissions(folder_.File("closed"), fs::perms(0700));
  EXPECT_EQ(closed.find("RESULT failed=1 admin=0\n"), 0u) << closed;
  EXPECT_NE(closed.find("Configuration file could not be read"), std::string::npos) << closed;
  EXPECT_NE(closed.find("may not be searched"), std::string::npos) << closed;
}

uint32_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(ConfigurationFileAccessTest, ANewFileAndItsBackupArePrivate) {
  const mode_t old_umask = umask(0);  // what the process would allow does not matter
  Make(File());
  umask(old_umask);
  EXPECT_EQ(ModeOf(File()), 0600u);
  auto c = Open(File());
  ASSERT_TRUE(c->AddUser("two", TSecretText("p2"), "", false, 1));
  EXPECT_EQ(ModeOf(File()), 0600u);
  EXPECT_EQ(ModeOf(folder_.File("tvxsrvr.scb")), 0600u);
}

TEST_F(ConfigurationFileAccessTest, ASaveKeepsTheFilesModeAndOwner) {
  Make(File());
  ASSERT_EQ(chmod(File().c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  const uid_t owner = root ? 4321 : geteuid();
  const gid_t group = root ? 8765 : getegid();
  ASSERT_EQ(chown(File().c_str(), owner, group), 0);
  auto c = Open(File());
  ASSERT_TRUE(c->AddUser("two", TSecretText("p2"), "", false, 1));
  for (const std::string& path : {File(), folder_.File("tvxsrvr.scb")}) {
    SCOPED_TRACE(path);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
  }
  EXPECT_TRUE(Open(File())->CheckUserPassword("two", TSecretText("p2")));
  EXPECT_FALSE(fs::exists(File() + ".tmp"));
}

TEST_F(ConfigurationFileAccessTest, ASymbolicLinkIsWrittenThrough) {
  ASSERT_TRUE(fs::create_directory(folder_.File("volume")));
  Make(folder_.File("volume/server.scf"));
  ASSERT_EQ(chmod(folder_.File("volume/server.scf").c_str(), 0640), 0);
  // One absolute link, one relative.
  const std::string absolute = File();
  const std::string relative = folder_.File("relative.scf");
  fs::create_symlink(folder_.File("volume/server.scf"), absolute);
  fs::create_symlink("volume/server.scf", relative);
  int users = 1;
  for (const std::string& link : {absolute, relative}) {
    SCOPED_TRACE(link);
    const std::string name = "user" + std::to_string(++users);
    {
      auto c = Open(link);
      ASSERT_FALSE(c->LoadFailed());
      ASSERT_TRUE(c->AddUser(name, TSecretText("p"), "", false, 1));
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(ModeOf(folder_.File("volume/server.scf")), 0640u);
    // The change is in the file the link leads to.
    EXPECT_TRUE(Open(folder_.File("volume/server.scf"))->CheckUserPassword(name, TSecretText("p")));
  }
  // Each backup is written beside its link's name, holding the file as it was.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_.File("tvxsrvr.scb"))));
  EXPECT_TRUE(Open(folder_.File("relative.scb"))->CheckUserPassword("user2", TSecretText("p")));
  EXPECT_FALSE(Open(folder_.File("relative.scb"))->CheckUserPassword("user3", TSecretText("p")));
  // A backup name that is a link is written through as well.
  fs::remove(folder_.File("tvxsrvr.scb"));
  fs::create_symlink(folder_.File("volume/server.scb"), folder_.File("tvxsrvr.scb"));
  ASSERT_TRUE(Open(absolute)->AddUser("user4", TSecretText("p"), "", false, 1));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder_.File("tvxsrvr.scb"))));
  EXPECT_TRUE(Open(folder_.File("volume/server.scb"))->CheckUserPassword("user3", TSecretText("p")));
  EXPECT_EQ(ModeOf(folder_.File("volume/server.scb")), 0640u);
  EXPECT_TRUE(log_.Lines().empty()) << log_.AllText();
}

TEST_F(ConfigurationFileAccessTest, TextsTheFileCannotKeepAreRefused) {
  const std::string longest(255, 'x');
  const std::string too_long(256, 'x');
  auto c = Open(File());
  ASSERT_TRUE(c->AddUser("user", TSecretText(longest), longest, false, 1));
  bool failed = false;
  ASSERT_TRUE(c->AddDatabase("db", "", "", failed));
  ASSERT_TRUE(c->AddProcedure("proc", ""));
  ASSERT_TRUE(c->AddEvent("event", TEventSchedule()));
  const std::vector<uint8_t> saved = testing::ReadFileBytes(File());
  TServerSettings long_pattern;
  c->GetConfig(long_pattern);
  long_pattern.AllowedAddresses.push_back(too_long);
  TServerSettings long_temp;
  c->GetConfig(long_temp);
  long_temp.TempDirectory = "/" + too_long;
  TEventSchedule long_description;
  long_description.Description = too_long;
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"AddUser password", [&] { c->AddUser("new", TSecretText(too_long), "", false, 1); }},
      {"AddUser name", [&] { c->AddUser(too_long, TSecretText("p"), "", false, 1); }},
      {"ModifyUser password", [&] { c->ModifyUser("user", TSecretText(too_long), "", false, 1); }},
      {"ModifyUser description", [&] { c->ModifyUser("user", TSecretText("p"), too_long, false, 1); }},
      {"SetUserPassword", [&] { c->SetUserPassword("user", TSecretText(too_long)); }},
      {"AddDatabase description", [&] { c->AddDatabase("db2", too_long, "", failed); }},
      {"ModifyDatabase directory", [&] { c->ModifyDatabase("db", "", "/" + too_long, failed); }},
      {"AddDatabaseUser", [&] { c->AddDatabaseUser("db", too_long, 1); }},
      {"ModifyProcedure", [&] { c->ModifyProcedure("proc", too_long); }},
      {"AddProcedureUser", [&] { c->AddProcedureUser("proc", too_long, 1); }},
      {"AddEvent", [&] { c->AddEvent("event2", long_description); }},
      {"ModifyEvent", [&] { c->ModifyEvent("event", long_description); }},
      {"ModifyConfig pattern", [&] { c->ModifyConfig(long_pattern); }},
      {"ModifyConfig temporary directory", [&] { c->ModifyConfig(long_temp); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    try {
      k.change();
      ADD_FAILURE() << "accepted";
    } catch (const ETavrixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), TAVRIX_REMOTEINVREQUEST);
      EXPECT_NE(e.Context().ErrorMessage.find("longer than 255 bytes"), std::string::npos);
    }
    EXPECT_FALSE(c->Modified());
  }
  // Nothing changed in memory or on disk; the longest texts come back whole.
  EXPECT_EQ(testing::ReadFileBytes(File()), saved);
  EXPECT_TRUE(c->CheckUserPassword("user", TSecretText(longest)));
  std::vector<std::string> names;
  c->GetUserNames(names);
  c->GetDatabaseNames("", false, names);
  c->GetEventNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Admin", "user", "db", "event"}));
  auto again = Open(File());
  EXPECT_TRUE(again->CheckUserPassword("user", TSecretText(longest)));
  TSecretText password;
  std::string description;
  bool administrator = false;
  uint16_t connections = 0;
  ASSERT_TRUE(again->GetUser("user", password, description, administrator, connections));
  EXPECT_EQ(description, longest);
}

}  // namespace
}  // namespace tavrix
