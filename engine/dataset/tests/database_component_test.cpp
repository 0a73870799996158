// The database component: names and folders, transactions with their refusals, the
// in-memory database, and backup and restore of two tables through the component with
// progress and log events.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/dataset/query_component.h"
#include "engine/dataset/tests/dataset_components_helpers.h"

namespace tavrix {
namespace {

using DatabaseComponentTest = DatasetLibraryFixture;

TEST_F(DatabaseComponentTest, NamesAndFoldersAreCheckedAndTrimmed) {
  TTavrixDatabase database;
  EXPECT_EQ(database.Session(), &DefaultSession());
  EXPECT_EQ(database.SessionName(), "Default");
  // The refused name is not kept: the Open on the next line still finds the component without one.
  // The message shows the name with its backslash already turned into a slash.
  EXPECT_EQ(MessageOf([&] { database.SetDatabaseName("C:\\Data"); }), "Database name 'C:/Data' is not valid");
  EXPECT_EQ(MessageOf([&] { database.Open(); }), "Database name is missing");
  // The folder is normalised when it is set: backslashes become slashes and the trailing separator
  // goes, so ".\DATA\" reads back as "./DATA". The remote name below loses its leading separator
  // too.
  database.SetDirectory(".\\DATA\\");
  EXPECT_EQ(database.Directory(), "./DATA");
  database.SetRemoteDatabase("\\Sales\\");
  EXPECT_EQ(database.RemoteDatabase(), "Sales");

  database.SetDatabaseName("Work");
  TTavrixDatabase twin;
  // Names are compared without regard to case, so "WORK" collides with the "Work" held by the
  // first component, even though that one is still closed.
  EXPECT_EQ(MessageOf([&] { twin.SetDatabaseName("WORK"); }), "Database name 'WORK' already exists");
  EXPECT_EQ(MessageOf([&] { twin.SetSessionName("Nowhere"); twin.BindSession(true); }),
            "Session name 'Nowhere' is not valid");

  // The folder can be changed while the database is closed and is refused once it is open, so it
  // has to be set before Open.
  database.SetDirectory(folder.Path());
  database.Open();
  EXPECT_EQ(MessageOf([&] { database.SetDirectory("/elsewhere"); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(MessageOf([&] { database.SetKeepTablesOpen(true); }), "Cannot perform this operation on an open database");
  database.Close();
  // StartTransaction does not open a closed database by itself, unlike Execute in the last test.
  EXPECT_EQ(MessageOf([&] { database.StartTransaction(); }), "Cannot perform this operation on a closed database");
}

TEST_F(DatabaseComponentTest, TransactionsAreRefusedTwiceAndWithoutOne) {
  TTavrixDatabase database;
  database.SetDatabaseName("Work");
  database.SetDirectory(folder.Path());
  database.Open();
  CreateItemsTable(*database.EngineDirectory(), "Items", 2);
  EXPECT_EQ(MessageOf([&] { database.Commit(true); }), "Database 'Work' has no active transaction");
  EXPECT_EQ(MessageOf([&] { database.Rollback(); }), "Database 'Work' has no active transaction");

  // This first transaction is started with a list of tables, the one after the rollback without a
  // list; appending to Items works in both.
  TStringList tables{"Items"};
  database.StartTransaction(&tables);
  EXPECT_TRUE(database.InTransaction());
  // The refused second start leaves the first transaction running: the append and the rollback
  // below still belong to it.
  EXPECT_EQ(MessageOf([&] { database.StartTransaction(); }), "Database 'Work' already has an active transaction");
  // AppendItem opens its own cursor, but on the same engine directory, so its record falls into
  // the component's transaction. Items goes from 2 to 3 records and the rollback brings it back to
  // 2.
  AppendItem(*database.EngineDirectory(), "Items", 3);
  database.Rollback();
  EXPECT_FALSE(database.InTransaction());
  EXPECT_EQ(TableRecordCount(*database.EngineDirectory(), "Items"), 2u);

  database.StartTransaction();
  // Code 3 is used a second time on purpose. CODE is unique, so this append would be refused if
  // the rollback had left the earlier record or its index entry behind.
  AppendItem(*database.EngineDirectory(), "Items", 3);
  database.Commit(true);
  EXPECT_EQ(TableRecordCount(*database.EngineDirectory(), "Items"), 3u);
}

TEST_F(DatabaseComponentTest, MemoryOpensTheInMemoryDatabaseWhateverTheFolder) {
  TTavrixDatabase database;
  database.SetDatabaseName("MEMORY");
  // The test makes nothing at this path. The open succeeds because the name MEMORY decides where
  // the tables live, not the folder.
  database.SetDirectory(folder.File("not-used"));
  database.Open();
  ASSERT_NE(database.EngineDirectory(), nullptr);
  EXPECT_TRUE(database.EngineDirectory()->IsInMemory());
  CreateItemsTable(*database.EngineDirectory(), "Scratch", 1);
  EXPECT_EQ(TableRecordCount(*database.EngineDirectory(), "Scratch"), 1u);
}

TEST_F(DatabaseComponentTest, BackupAndRestoreOfTwoTablesRoundTrip) {
  TTavrixDatabase database;
  database.SetDatabaseName("Work");
  database.SetDirectory(folder.Path());
  database.Open();
  TDataDirectory& directory = *database.EngineDirectory();
  CreateItemsTable(directory, "Items", 3);
  CreateItemsTable(directory, "Parts", 5);
  const std::string backup = folder.File("work.bck");
  const TStringList tables{"Items", "Parts"};

  // Without a progress handler the engine is asked for no progress; the log handler alone
  // is used. (A progress handler assigned while the backup runs hears nothing of it.)
  std::vector<std::string> log;
  int late_progress = 0;
  // The first log line assigns a progress handler in the middle of the backup; on later lines one
  // is already set, so it is not assigned again.
  database.OnBackupLog = [&](TTavrixDatabase& d, const std::string& line) {
    log.push_back(line);
    if (!d.OnBackupProgress) d.OnBackupProgress = [&](TTavrixDatabase&, const std::string&, uint16_t) { ++late_progress; };
  };
  ASSERT_TRUE(database.Backup(backup, "two tables", 6, tables));
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(late_progress, 0);
  database.OnBackupLog = [&](TTavrixDatabase&, const std::string& line) { log.push_back(line); };

  int progress = 0;
  // Starts at -1, which the unsigned percent of the handler can't deliver, so the check for 100
  // can't pass without a report.
  int last_percent = -1;
  // Replaces the handler that the log event assigned during the first backup. This one is in place
  // before Backup is called, so the engine is asked for progress from the start.
  database.OnBackupProgress = [&](TTavrixDatabase&, const std::string&, uint16_t percent) {
    ++progress;
    last_percent = percent;
  };
  // The file of the first backup is still there and is written over, not refused or extended:
  // GetBackupInfo below finds each table once.
  ASSERT_TRUE(database.Backup(backup, "two tables", 6, tables));
  EXPECT_GT(progress, 0);
  EXPECT_EQ(last_percent, 100);

  std::string description;
  TDateTime when = 0;
  TStringList stored;
  ASSERT_TRUE(database.GetBackupInfo(backup, description, when, stored));
  EXPECT_EQ(description, "two tables");
  EXPECT_GT(when, 0.0);
  EXPECT_EQ(stored.Lines(), (std::vector<std::string>{"Items", "Parts"}));

  // Changes after the backup are undone by the restore.
  AppendItem(directory, "Items", 10);
  AppendItem(directory, "Parts", 10);
  int restore_progress = 0;
  database.OnRestoreProgress = [&](TTavrixDatabase&, const std::string&, uint16_t) { ++restore_progress; };
  // Restore replaces tables that already exist: Items falls from 4 records to 3 and Parts from 6
  // to 5.
  ASSERT_TRUE(database.Restore(backup, tables));
  EXPECT_GT(restore_progress, 0);
  EXPECT_EQ(TableRecordCount(directory, "Items"), 3u);
  EXPECT_EQ(TableRecordCount(directory, "Parts"), 5u);
}

TEST_F(DatabaseComponentTest, AFailingBackupClearsTheHandlersItSet) {
  TTavrixDatabase database;
  database.SetDatabaseName("Work");
  database.SetDirectory(folder.Path());
  database.Open();
  CreateItemsTable(*database.EngineDirectory(), "Items", 1);
  int progress = 0, log = 0;
  database.OnBackupProgress = [&](TTavrixDatabase&, const std::string&, uint16_t) { ++progress; };
  database.OnBackupLog = [&](TTavrixDatabase&, const std::string&) { ++log; };
  // The folder in this path does not exist, so the backup file can't be made. Backup reports that
  // by returning false and by its log event, not by raising.
  EXPECT_FALSE(database.Backup(folder.File("no-such-folder/work.bck"), "", 0, TStringList{"Items"}));
  EXPECT_GT(log, 0);  // the failure is logged
  const int log_after = log, progress_after = progress;
  // Calls the engine directory's own event methods. The component's events are still assigned, so
  // a handler that Backup had left on the directory would move the counters here.
  database.EngineDirectory()->DoLog("after the backup");
  database.EngineDirectory()->DoProgress("Items.dat", 50);
  EXPECT_EQ(log, log_after);
  EXPECT_EQ(progress, progress_after);

  // A backup that raises (here its log handler) clears them as well.
  database.OnBackupLog = [&](TTavrixDatabase&, const std::string&) {
    // Counted before the throw, so the line that raises is included in log_after_raise.
    ++log;
    throw std::runtime_error("log full");
  };
  // An exception from a handler passes through Backup to the caller with its text unchanged; it is
  // not turned into a false result.
  EXPECT_EQ(MessageOf([&] { database.Backup(folder.File("work.bck"), "", 0, TStringList{"Items"}); }), "log full");
  const int log_after_raise = log;
  database.EngineDirectory()->DoLog("after the raise");
  database.EngineDirectory()->DoProgress("Items.dat", 50);
  EXPECT_EQ(log, log_after_raise);
  // Compared with the count taken before the second backup: that one stopped at its log handler
  // before it had reported progress.
  EXPECT_EQ(progress, progress_after);
}

TEST_F(DatabaseComponentTest, ALoadedDatabaseConnectsAfterLoadingAndAnIdleTemporaryGivesWayToItsName) {
  TTavrixDatabase database;
  database.BeginLoading();
  // While loading, the request to connect is only remembered, since the name and the folder may
  // still follow. EndLoading carries it out, so both must be set by then.
  database.SetConnected(true);
  database.SetDatabaseName("C:\\Stored");  // stored as read while loading
  database.SetDatabaseName("Work");
  database.SetDirectory(folder.Path());
  EXPECT_FALSE(database.Connected());
  database.EndLoading();
  EXPECT_TRUE(database.Connected());
  database.Close();

  // A temporary database that nothing uses gives its name to a new component. A plain name
  // is a database in the current folder: the test's folder, for the test.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  // The current folder belongs to the whole process. The destructor puts it back also when an
  // ASSERT leaves the test early or something raises, and it runs before the fixture's folder is
  // destroyed.
  struct Back {
    std::filesystem::path to;
    ~Back() { std::filesystem::current_path(to); }
  } back{was};
  // No component carries this name, so the session makes a temporary database for it and opens it.
  TTavrixDatabase& temporary = DefaultSession().OpenDatabase("Scratch");
  EXPECT_TRUE(temporary.Temporary());
  TTavrixDatabase named;
  EXPECT_EQ(MessageOf([&] { named.SetDatabaseName("scratch"); }), "Database name 'scratch' already exists");
  DefaultSession().CloseDatabase(temporary);  // kept: KeepConnections is on
  ASSERT_NE(DefaultSession().FindDatabase("Scratch"), nullptr);
  // The same call was refused above. The difference is that CloseDatabase has ended the
  // temporary's last use; it was still listed, but now it yields, and the lookup finds the named
  // component.
  named.SetDatabaseName("scratch");
  EXPECT_EQ(DefaultSession().FindDatabase("Scratch"), &named);
}

TEST_F(DatabaseComponentTest, ExecuteRunsAScriptThroughAQuery) {
  TTavrixDatabase database;
  database.SetDatabaseName("Work");
  database.SetDirectory(folder.Path());
  // Execute opens the closed database itself. The result adds up the rows of the script: each
  // INSERT counts 1 and CREATE TABLE nothing, which makes 2.
  EXPECT_EQ(database.Execute("CREATE TABLE N (K INTEGER); INSERT INTO N VALUES (1); INSERT INTO N VALUES (2)"), 2);
  EXPECT_TRUE(database.Connected());
  TTavrixParams params;
  params.Add("K").SetAsInteger(2);
  TTavrixQuery query;
  // The statement runs in the query handed in, which is bound to this database for it and still
  // shows the name "Work" afterwards. The parameter picks the row with K = 2, leaving one row for
  // the last DELETE.
  EXPECT_EQ(database.Execute("DELETE FROM N WHERE K=:K", &params, &query), 1);
  EXPECT_EQ(query.DatabaseName(), "Work");
  EXPECT_EQ(database.Execute("DELETE FROM N"), 1);
}

}  // namespace
}  // namespace tavrix
