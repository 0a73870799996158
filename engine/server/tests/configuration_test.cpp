// The configuration's operations: users, databases, procedures, rights, addresses,
// connection counts and events, on a configuration that saves into a temporary folder.
#include "engine/server/configuration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/lib/engine_error.h"
#include "engine/os/os_folders.h"
#include "engine/os/system_info.h"
#include "engine/server/tests/server_test_support.h"

namespace tavrix {
namespace {

using testing::TCollectingLog;

// gtest builds a new fixture for each test, so a change made to users, databases or settings in
// one test is not seen by the next.
class ConfigurationTest : public ::testing::Test {
 protected:
  // The folder is new and holds no tvxsrvr.scf, so loading falls back to the built-in defaults,
  // and that is the state each test starts from.
  void SetUp() override { config_ = testing::LoadedConfiguration(engine_, log_, folder_.File("tvxsrvr.scf")); }

  TDataEngine engine_;
  TCollectingLog log_;
  testing::TempFolder folder_;
  // Declared last, so it is destroyed first, while the engine, log and folder it was created with
  // still exist.
  std::unique_ptr<TConfiguration> config_;
};

TEST_F(ConfigurationTest, MissingFileGivesTheDefaultsAndWritesNothing) {
  std::vector<std::string> users;
  config_->GetUserNames(users);
  EXPECT_EQ(users, std::vector<std::string>{"Admin"});
  EXPECT_TRUE(config_->CheckUserPassword("Admin", TSecretText("Qrxwell")));
  EXPECT_TRUE(config_->IsAdminUser("admin"));
  TServerSettings s;
  config_->GetConfig(s);
  EXPECT_EQ(s.AllowedAddresses, std::vector<std::string>{"*"});
  EXPECT_TRUE(s.BlockedAddresses.empty());
  EXPECT_EQ(s.ReceiveWait, 300);
  EXPECT_EQ(s.SweepInterval, 30);
  EXPECT_EQ(s.DeadSessionExpiry, 43200);
  EXPECT_EQ(s.MaxDeadSessions, 64);
  EXPECT_EQ(s.TempDirectory, TempDirectory());
  // Falling back to the defaults does not count as a change. Save therefore reports success
  // without putting anything in the file, and the read below finds no content.
  EXPECT_FALSE(config_->Modified());
  EXPECT_TRUE(config_->Save());
  EXPECT_TRUE(testing::ReadWholeFile(folder_.File("tvxsrvr.scf")).empty());
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(ConfigurationTest, TheBuiltInAdministratorPasswordIsASetting) {
  TConfiguration other(engine_, &log_);
  other.SetFileName(folder_.File("other.scf"));
  // The password is given before Load, so it is already in place when Load finds no other.scf and
  // sets up the built-in administrator.
  other.SetDefaultAdminPassword(TSecretText("site-chosen"));
  other.Load();
  EXPECT_FALSE(other.CheckUserPassword("Admin", TSecretText("Qrxwell")));
  EXPECT_TRUE(other.CheckUserPassword("Admin", TSecretText("site-chosen")));
}

TEST_F(ConfigurationTest, UsersAreKeyedWithoutCaseAndPasswordsCompareExactly) {
  // Refused because "admin" and the built-in "Admin" are the same key. A name differing only in
  // case never makes a second user.
  EXPECT_FALSE(config_->AddUser("admin", TSecretText("x"), "", false, 5));
  ASSERT_TRUE(config_->AddUser("Clerk", TSecretText("Pw1"), "front desk", false, 2));
  EXPECT_TRUE(config_->CheckUserPassword("CLERK", TSecretText("Pw1")));
  EXPECT_FALSE(config_->CheckUserPassword("Clerk", TSecretText("pw1")));
  // A trailing space counts too: the password is not trimmed before it is compared.
  EXPECT_FALSE(config_->CheckUserPassword("Clerk", TSecretText("Pw1 ")));
  EXPECT_FALSE(config_->CheckUserPassword("Nobody", TSecretText("Pw1")));
  EXPECT_FALSE(config_->IsAdminUser("Clerk"));

  // Connection counts stop at the user's maximum and never go below zero.
  EXPECT_TRUE(config_->AddUserConnection("clerk"));
  EXPECT_TRUE(config_->AddUserConnection("clerk"));
  // Clerk's maximum is 2 and both places are taken, so the third connection is refused. The
  // release brings the count to 1, and the next add makes it 2 again.
  EXPECT_FALSE(config_->AddUserConnection("clerk"));
  config_->ReleaseUserConnection("clerk");
  EXPECT_TRUE(config_->AddUserConnection("clerk"));
  // Five releases meet a count of 2, so three of them find it at zero already. If the count
  // wrapped round to a large number instead, the next add would be refused.
  for (int i = 0; i < 5; ++i) config_->ReleaseUserConnection("clerk");
  EXPECT_TRUE(config_->AddUserConnection("clerk"));
  EXPECT_FALSE(config_->AddUserConnection("ghost"));

  // One call replaces the password, description, administrator flag and maximum together. GetUser
  // then reads back all four, so a field left behind would show.
  ASSERT_TRUE(config_->ModifyUser("clerk", TSecretText("New"), "moved", true, 9));
  TSecretText password;
  std::string description;
  bool admin = false;
  uint16_t max = 0;
  ASSERT_TRUE(config_->GetUser("Clerk", password, description, admin, max));
  EXPECT_EQ(password.Reveal(), "New");
  EXPECT_EQ(description, "moved");
  EXPECT_TRUE(admin);
  EXPECT_EQ(max, 9);
  EXPECT_TRUE(config_->SetUserPassword("Clerk", TSecretText("Third")));
  EXPECT_TRUE(config_->CheckUserPassword("Clerk", TSecretText("Third")));
  // An operation on an unknown name returns false and does not create the user: GetUser still
  // finds no "ghost" after both attempts.
  EXPECT_FALSE(config_->ModifyUser("ghost", TSecretText("x"), "", false, 1));
  EXPECT_FALSE(config_->SetUserPassword("ghost", TSecretText("x")));
  EXPECT_FALSE(config_->GetUser("ghost", password, description, admin, max));
  EXPECT_TRUE(config_->DeleteUser("CLERK"));
  EXPECT_FALSE(config_->DeleteUser("Clerk"));
}

TEST_F(ConfigurationTest, DatabasesStoreBackslashesAndCreateTheirDirectories) {
  // Starts as true so that the check after AddDatabase proves the call cleared it, not merely that
  // it left it alone.
  bool failed = true;
  const std::string dir = folder_.File("books/2024");
  ASSERT_TRUE(config_->AddDatabase("Sales", "sales books", dir, failed));
  EXPECT_FALSE(failed);
  EXPECT_TRUE(OsDirectoryExists(dir));
  std::string description, stored, expanded;
  ASSERT_TRUE(config_->GetDatabase("sales", description, stored));
  EXPECT_EQ(description, "sales books");
  // The stored text has backslashes whatever separator was passed in, so "books/2024" ends in
  // "books\2024". GetDatabaseDirectory turns it back into a path the platform can open.
  EXPECT_EQ(stored.find('/'), std::string::npos);
  EXPECT_NE(stored.find('\\'), std::string::npos);
  ASSERT_TRUE(config_->GetDatabaseDirectory("SALES", "Admin", expanded));
  EXPECT_EQ(expanded, dir);

  // The return value and the flag answer different questions. False with failed clear means the
  // name was the problem, here a duplicate; false with failed set means the directory could not be
  // made.
  EXPECT_FALSE(config_->AddDatabase("sales", "", "", failed));
  EXPECT_FALSE(failed);
  EXPECT_TRUE(config_->AddDatabase("Empty", "", "", failed));  // no directory yet is allowed

  // A directory under a file cannot be made.
  testing::WriteWholeFile(folder_.File("plain"), "x");
  EXPECT_FALSE(config_->AddDatabase("Bad", "", folder_.File("plain/sub"), failed));
  EXPECT_TRUE(failed);
  EXPECT_FALSE(config_->ModifyDatabase("Sales", "x", folder_.File("plain/sub"), failed));
  EXPECT_TRUE(failed);
  // The name is unknown, so the call returns false with the flag clear, which also shows that the
  // true left by the previous call is reset.
  EXPECT_FALSE(config_->ModifyDatabase("Ghost", "x", "", failed));
  EXPECT_FALSE(failed);
  ASSERT_TRUE(config_->GetDatabase("Sales", description, stored));
  EXPECT_EQ(description, "sales books");  // the failed change left it alone

  // A relative directory is made absolute against the current folder.
  ASSERT_TRUE(config_->ModifyDatabase("Empty", "", "config-test-rel\\dir", failed));
  ASSERT_TRUE(config_->GetDatabaseDirectory("Empty", "Admin", expanded));
  EXPECT_EQ(expanded, CurrentDirectory() + "/config-test-rel/dir");
  // The relative path led to a directory outside folder_, so it has to be removed here by hand.
  std::filesystem::remove_all(CurrentDirectory() + "/config-test-rel");
}

TEST_F(ConfigurationTest, DeletingADatabaseTakesItsEntriesDeletingAUserDoesNot) {
  bool failed = false;
  ASSERT_TRUE(config_->AddUser("clerk", TSecretText("p"), "", false, 1));
  ASSERT_TRUE(config_->AddDatabase("Sales", "", "", failed));
  ASSERT_TRUE(config_->AddDatabaseUser("Sales", "clerk", 1));
  // The entry name is compared without case as well, so this is a second "clerk" and is refused.
  // The rights of the first entry are not overwritten by the 3.
  EXPECT_FALSE(config_->AddDatabaseUser("Sales", "CLERK", 3));
  EXPECT_FALSE(config_->AddDatabaseUser("Ghost", "clerk", 3));
  ASSERT_TRUE(config_->AddProcedure("Close", "closing"));
  ASSERT_TRUE(config_->AddProcedureUser("Close", "clerk", 1));
  // Entries hold a name, not a link to a user, and that name may be a pattern or match nobody.
  // Deleting the user therefore leaves both the database entry and the procedure entry in place.
  ASSERT_TRUE(config_->DeleteUser("clerk"));
  std::vector<std::string> names;
  ASSERT_TRUE(config_->GetDatabaseUserNames("Sales", names));
  EXPECT_EQ(names, std::vector<std::string>{"clerk"});
  names.clear();
  ASSERT_TRUE(config_->GetProcedureUserNames("close", names));
  EXPECT_EQ(names, std::vector<std::string>{"clerk"});

  ASSERT_TRUE(config_->DeleteDatabase("SALES"));
  // Creating the database again under the same name shows that its entries were really removed; if
  // they had only been hidden, "clerk" would reappear in the new one.
  ASSERT_TRUE(config_->AddDatabase("Sales", "", "", failed));
  names.clear();
  ASSERT_TRUE(config_->GetDatabaseUserNames("Sales", names));
  EXPECT_TRUE(names.empty());
  // False means there is no such database. A database without entries returns true and an empty
  // list, as just above.
  EXPECT_FALSE(config_->GetDatabaseUserNames("Ghost", names));
}

TEST_F(ConfigurationTest, EntryOperationsUseTheExactNameWithoutCase) {
  bool failed = false;
  ASSERT_TRUE(config_->AddDatabase("Sales", "", "", failed));
  ASSERT_TRUE(config_->AddDatabaseUser("Sales", "a*", 1));
  TRightsSet rights = 0;
  EXPECT_FALSE(config_->GetDatabaseUser("Sales", "anna", rights));  // a pattern is not a lookup
  // "A*" names the entry stored as "a*". The star is plain text here; it acts as a pattern only
  // when a user's rights are worked out.
  EXPECT_TRUE(config_->ModifyDatabaseUser("Sales", "A*", 7));
  ASSERT_TRUE(config_->GetDatabaseUser("sales", "a*", rights));
  EXPECT_EQ(rights, 7u);
  EXPECT_FALSE(config_->ModifyDatabaseUser("Sales", "b*", 7));
  EXPECT_TRUE(config_->DeleteDatabaseUser("Sales", "A*"));
  EXPECT_FALSE(config_->DeleteDatabaseUser("Sales", "A*"));

  ASSERT_TRUE(config_->AddProcedure("Close", "one"));
  EXPECT_FALSE(config_->AddProcedure("CLOSE", "two"));
  EXPECT_TRUE(config_->ModifyProcedure("close", "three"));
  std::string description;
  ASSERT_TRUE(config_->GetProcedure("Close", description));
  EXPECT_EQ(description, "three");
  EXPECT_TRUE(config_->AddProcedureUser("Close", "x", 1));
  // Procedure entries follow the same rule as database entries: "X" finds the entry added as "x",
  // and its rights go from 1 to 3.
  EXPECT_TRUE(config_->ModifyProcedureUser("Close", "X", 3));
  ASSERT_TRUE(config_->GetProcedureUser("Close", "x", rights));
  EXPECT_EQ(rights, 3u);
  EXPECT_TRUE(config_->DeleteProcedureUser("Close", "x"));
  EXPECT_TRUE(config_->DeleteProcedure("Close"));
  EXPECT_FALSE(config_->GetProcedure("Close", description));
}

// A user's own entry decides before any wildcard entry, so "*" (which sorts first) cannot give
// a named user more than his entry does; otherwise the first matching wildcard in name order.
TEST_F(ConfigurationTest, TheUsersOwnEntryElseTheFirstWildcardGivesTheRights) {
  bool failed = false;
  ASSERT_TRUE(config_->AddUser("anna", TSecretText("p"), "", false, 1));
  ASSERT_TRUE(config_->AddUser("adam", TSecretText("p"), "", false, 1));
  ASSERT_TRUE(config_->AddUser("bob", TSecretText("p"), "", false, 1));
  ASSERT_TRUE(config_->AddDatabase("Sales", "", "", failed));
  ASSERT_TRUE(config_->AddDatabaseUser("Sales", "*", 0x001));
  ASSERT_TRUE(config_->AddDatabaseUser("Sales", "a*", 0x003));
  // The entry is written in capitals while the table below asks for "anna", so the user's own
  // entry must also be found without regard to case.
  ASSERT_TRUE(config_->AddDatabaseUser("Sales", "ANNA", 0x000));
  ASSERT_TRUE(config_->AddProcedure("Close", ""));
  ASSERT_TRUE(config_->AddProcedureUser("Close", "*", 1));
  ASSERT_TRUE(config_->AddProcedureUser("Close", "bob", 0));
  const struct {
    const char* user;
    TRightsSet database;
    bool procedure;
  } cases[] = {
      {"anna", 0x000, true},  // own entry with no rights beats "a*" and "*"
      {"adam", 0x001, true},  // "*" sorts before "a*"
      {"bob", 0x001, false},  // "*" for the database, own entry for the procedure
      {"zed", 0x001, true},   // only "*" matches (no such user needed)
      {"Admin", TConfiguration::AllRights(), true},
  };
  for (const auto& c : cases) {
    // For adam the answer is 0x001 although "a*" would give 0x003: the search stops at the first
    // match and does not combine the rights of several entries.
    EXPECT_EQ(config_->GetUserDatabaseRights("sales", c.user), c.database) << c.user;
    EXPECT_EQ(config_->GetUserProcedureRights("close", c.user), c.procedure) << c.user;
  }
  // 0x7FF has the eleven lowest bits set, so a right added above them has to be reflected here.
  EXPECT_EQ(TConfiguration::AllRights(), 0x7FFu);
  // An unknown database or procedure gives no rights at all, and for the procedure this holds even
  // for the administrator.
  EXPECT_EQ(config_->GetUserDatabaseRights("ghost", "adam"), 0u);
  EXPECT_FALSE(config_->GetUserProcedureRights("ghost", "Admin"));

  std::string directory;
  // Anna's own entry carries no rights, so she is refused the directory. Adam has 0x001 from "*",
  // and that is enough.
  EXPECT_FALSE(config_->GetDatabaseDirectory("Sales", "anna", directory));
  EXPECT_TRUE(config_->GetDatabaseDirectory("Sales", "adam", directory));
  std::vector<std::string> names;
  // With true the list holds only databases the user has rights to; with false it holds them
  // whatever his rights, so Sales appears for anna only in the second call.
  config_->GetDatabaseNames("anna", true, names);
  EXPECT_TRUE(names.empty());
  config_->GetDatabaseNames("anna", false, names);
  EXPECT_EQ(names, std::vector<std::string>{"Sales"});
  names.clear();
  config_->GetProcedureNames("bob", true, names);
  EXPECT_TRUE(names.empty());
  config_->GetProcedureNames("Admin", true, names);
  EXPECT_EQ(names, std::vector<std::string>{"Close"});
}

// A blocked pattern always wins over an allowed one.
TEST_F(ConfigurationTest, AnAddressNeedsAnAllowedPatternAndNoBlockedOne) {
  const struct {
    std::vector<std::string> allowed;
    std::vector<std::string> blocked;
    const char* address;
    bool expected;
  } cases[] = {
      {{}, {}, "192.168.1.5", false},
      {{}, {}, "", false},
      {{"*"}, {}, "", true},
      {{"192.168.*"}, {}, "192.168.1.5", true},
      {{"192.168.*"}, {}, "10.0.0.1", false},
      {{"*"}, {"192.168.1.5"}, "192.168.1.5", false},
      {{"*"}, {"192.168.1.5"}, "192.168.1.50", true},
      {{"*"}, {"*"}, "10.0.0.1", false},
      {{"192.168.1.5"}, {"192.168.*"}, "192.168.1.5", false},
      {{"192.168.*"}, {"192.168.1.*"}, "192.168.1.9", false},
      {{"10.*", "192.168.*"}, {"10.0.0.*"}, "192.168.7.7", true},
      {{"HOST-*"}, {}, "host-7", true},                // without regard to case
  };
  for (const auto& c : cases) {
    TServerSettings s;
    // Each case starts from the current settings and replaces both lists, so nothing from the case
    // before it can affect the result.
    config_->GetConfig(s);
    s.AllowedAddresses = c.allowed;
    s.BlockedAddresses = c.blocked;
    config_->ModifyConfig(s);
    EXPECT_EQ(config_->IsAddressAllowed(c.address), c.expected) << c.address;
  }
}

TEST_F(ConfigurationTest, EventsKeepTheirLastRunAcrossChanges) {
  TEventSchedule schedule;
  schedule.Kind = kEventDaily;
  schedule.Interval = 1;
  ASSERT_TRUE(config_->AddEvent("Nightly", schedule));
  EXPECT_FALSE(config_->AddEvent("NIGHTLY", schedule));
  // The run time is only held for now: LastRun stays 0 until CommitEventRun. A run that never gets
  // that far does not count as done.
  ASSERT_TRUE(config_->SetEventRunState("nightly", true, 45000.5));
  TEventState state;
  ASSERT_TRUE(config_->GetEvent("Nightly", state));
  EXPECT_TRUE(state.Running);
  EXPECT_EQ(state.LastRun, 0);
  ASSERT_TRUE(config_->CommitEventRun("Nightly"));
  // Clearing the running state with a time of 0 does not wipe the committed LastRun, which is
  // still there after ModifyEvent has replaced the schedule.
  ASSERT_TRUE(config_->SetEventRunState("Nightly", false, 0));
  schedule.Description = "changed";
  ASSERT_TRUE(config_->ModifyEvent("Nightly", schedule));
  ASSERT_TRUE(config_->GetEvent("Nightly", state));
  EXPECT_EQ(state.LastRun, 45000.0);  // start time 00:00 of that day
  EXPECT_EQ(state.Schedule.Description, "changed");
  EXPECT_FALSE(state.Running);
  EXPECT_TRUE(config_->DeleteEvent("Nightly"));
  // Once the event is deleted, each call that needs it returns false, so a run that outlasts its
  // event cannot bring it back.
  EXPECT_FALSE(config_->SetEventRunState("Nightly", true, 45000.5));
  EXPECT_FALSE(config_->CommitEventRun("Nightly"));
  EXPECT_FALSE(config_->ModifyEvent("Nightly", schedule));
}

TEST_F(ConfigurationTest, TheTemporaryDirectoryIsCreatedOrFallsBack) {
  TServerSettings s;
  config_->GetConfig(s);
  s.TempDirectory = folder_.File("tmp/a/b");
  config_->ModifyConfig(s);
  config_->EnsureTempDirectory();
  // Both missing levels, a and b, have been created below tmp, and the setting still names the
  // same path.
  EXPECT_TRUE(OsDirectoryExists(folder_.File("tmp/a/b")));
  config_->GetConfig(s);
  EXPECT_EQ(s.TempDirectory, folder_.File("tmp/a/b"));

  testing::WriteWholeFile(folder_.File("file"), "x");
  // "file" is a plain file, so no directory can be made below it. The setting itself is then
  // replaced by the system's temporary directory, and later readers of the configuration see the
  // usable path.
  s.TempDirectory = folder_.File("file/sub");
  config_->ModifyConfig(s);
  config_->EnsureTempDirectory();
  config_->GetConfig(s);
  EXPECT_EQ(s.TempDirectory, TempDirectory());
}

}  // namespace
}  // namespace tavrix
