// The database binding of datasets: every reason set and cleared with the database opened
// once and released once, the refusals, names with the other delimiter, a path as database
// name, opening and closing a dataset, and the provider-support answers; and the library's
// explicit start-up.
#include <string>
#include <vector>

#include "engine/dataset/tests/dataset_components_helpers.h"

namespace tavrix {
namespace {

// Binds one dataset by name to a database on the test folder and counts how often that database
// connects and disconnects. A use reason set on the dataset opens the database, and clearing the
// last one lets it go, so the tests compare the reason set, the database pointer and the two
// counters after each step. Later tests drive the same path through Open and Close, a scoped use
// object, a path instead of a name, and the provider calls. The final test leaves the fixture out
// because it checks the library before it is started.
struct DbDataSetTest : DatasetLibraryFixture {
  DbDataSetTest() {
    database.SetDatabaseName("Work");
    database.SetDirectory(folder.Path());
    // With no kept connection the database disconnects as soon as its last use ends; the release
    // checks depend on this.
    database.SetKeepConnection(false);
    database.AfterConnect = [this](TCustomConnection&) { ++connects; };
    database.AfterDisconnect = [this](TCustomConnection&) { ++disconnects; };
    dataset.SetDatabaseName("Work");
  }
  TTavrixDatabase database;
  TestDBDataSet dataset;
  int connects = 0;
  int disconnects = 0;
};

TEST_F(DbDataSetTest, EachReasonHoldsTheDatabaseOpenedOnceAndReleasedOnce) {
  using D = TTavrixDBDataSet;
  const std::vector<int> reasons = {D::kUseCursor, D::kUsePrepared, D::kUseTableOperation, D::kUseFieldDefs,
                                    D::kUseIndexDefs, D::kUseProvider};
  for (int reason : reasons) {
    // The counters restart for each reason, so the expected single connect and disconnect belong
    // to this pass alone.
    connects = disconnects = 0;
    // UseDatabase returns whether the reason was set before the call: false on the first set, true
    // on a repeat and on the clear, false once it is gone.
    EXPECT_FALSE(dataset.UseDatabase(reason, true)) << reason;
    EXPECT_TRUE(dataset.UsesDatabase(reason));
    EXPECT_EQ(dataset.Database(), &database);
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(dataset.Connection(), &database);
    EXPECT_TRUE(dataset.UseDatabase(reason, true)) << "already set";
    EXPECT_TRUE(dataset.UseDatabase(reason, false)) << reason;
    EXPECT_FALSE(dataset.UseDatabase(reason, false)) << "not set";
    EXPECT_EQ(dataset.Database(), nullptr);
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(dataset.UseSet(), 0);
    // The repeated set and the repeated clear are included in these counts, so neither may open or
    // close again.
    EXPECT_EQ(connects, 1) << reason;
    EXPECT_EQ(disconnects, 1) << reason;
  }

  // Two reasons in turn: one open, one release, at the last.
  connects = disconnects = 0;
  dataset.UseDatabase(D::kUseTableOperation, true);
  dataset.UseDatabase(D::kUseFieldDefs, true);
  // The database counts the dataset once, not once per reason: two reasons are set here and the
  // count is 1.
  EXPECT_EQ(database.UseCount(), 1);
  dataset.UseDatabase(D::kUseTableOperation, false);
  EXPECT_TRUE(database.Connected());
  dataset.UseDatabase(D::kUseFieldDefs, false);
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(disconnects, 1);

  // Reasons beyond 15 do nothing.
  EXPECT_FALSE(dataset.UseDatabase(16, true));
  EXPECT_FALSE(dataset.UseDatabase(40, true));
  // A false return also means "not set before", so the set and the connection are checked to show
  // that the two calls left nothing behind.
  EXPECT_EQ(dataset.UseSet(), 0);
  EXPECT_FALSE(database.Connected());
}

TEST_F(DbDataSetTest, NamesAreRefusedWhileHeldAndAnUnknownSessionChangesNothing) {
  // The use object keeps its reason until it leaves scope, so the database stays held for the name
  // checks.
  TTavrixDBDataSet::TDatabaseUse use(dataset, TTavrixDBDataSet::kUseTableOperation);
  EXPECT_NO_THROW(dataset.SetDatabaseName("Work"));
  EXPECT_EQ(MessageOf([&] { dataset.SetDatabaseName("Other"); }), "Cannot perform this operation on an open database");

  TestDBDataSet stray;
  stray.SetDatabaseName("Work");
  stray.SetSessionName("Nowhere");
  EXPECT_EQ(MessageOf([&] { stray.UseDatabase(TTavrixDBDataSet::kUseCursor, true); }),
            "Session name 'Nowhere' is not valid");
  EXPECT_EQ(stray.UseSet(), 0);
  EXPECT_EQ(stray.Database(), nullptr);

  TestDBDataSet named;
  named.SetDatabaseName("C:\\Data\\Tables");
  EXPECT_EQ(named.DatabaseName(), "C:/Data/Tables");
  // An overlong name is cut rather than refused: 300 characters go in and 255 remain.
  named.SetDatabaseName(std::string(300, 'a'));
  EXPECT_EQ(named.DatabaseName().size(), 255u);
}

TEST_F(DbDataSetTest, APathNameOpensATemporaryDatabaseForTheUse) {
  TestDBDataSet direct;
  direct.SetDatabaseName(folder.Path());
  // With kept connections off, the temporary database goes when its use ends, so the last lookup
  // finds nothing.
  DefaultSession().SetKeepConnections(false);
  {
    TTavrixDBDataSet::TDatabaseUse use(direct, TTavrixDBDataSet::kUseTableOperation);
    ASSERT_NE(direct.Database(), nullptr);
    EXPECT_TRUE(direct.Database()->Temporary());
    EXPECT_EQ(DefaultSession().FindDatabase(folder.Path()), direct.Database());
  }
  EXPECT_EQ(DefaultSession().FindDatabase(folder.Path()), nullptr);
}

TEST_F(DbDataSetTest, OpeningTheDatasetHoldsTheCursorReasonAndTheDatabaseClosesIt) {
  dataset.Open();
  EXPECT_TRUE(dataset.Active());
  EXPECT_TRUE(dataset.UsesDatabase(TTavrixDBDataSet::kUseCursor));
  EXPECT_TRUE(database.Connected());
  dataset.Close();
  EXPECT_EQ(dataset.UseSet(), 0);
  EXPECT_FALSE(database.Connected());

  // Closing the database disconnects its datasets.
  database.SetKeepConnection(true);
  dataset.Open();
  // The connection is now kept, so it is this Close that must shut the dataset and clear its
  // reasons.
  database.Close();
  EXPECT_FALSE(dataset.Active());
  EXPECT_EQ(dataset.UseSet(), 0);
  EXPECT_FALSE(database.Connected());
}

TEST_F(DbDataSetTest, ADatabaseClosedUnderAnOperationIsLetGo) {
  dataset.UseDatabase(TTavrixDBDataSet::kUseTableOperation, true);
  // No cursor is open here, only an operation reason; Close must still detach the dataset and
  // empty its set.
  database.Close();
  EXPECT_EQ(dataset.Database(), nullptr);
  EXPECT_EQ(dataset.UseSet(), 0);
  EXPECT_EQ(database.DataSetCount(), 0);
  // The next use opens it again.
  EXPECT_FALSE(dataset.UseDatabase(TTavrixDBDataSet::kUseTableOperation, true));
  EXPECT_TRUE(database.Connected());
  dataset.UseDatabase(TTavrixDBDataSet::kUseTableOperation, false);
  EXPECT_FALSE(database.Connected());
}

TEST_F(DbDataSetTest, ProviderTransactionsAndStatementsKeepReasonSixRight) {
  dataset.PSStartTransaction();
  EXPECT_TRUE(dataset.UsesDatabase(TTavrixDBDataSet::kUseProvider));
  EXPECT_TRUE(dataset.PSInTransaction());
  // The statement fails inside a transaction, so the provider reason must stay set until
  // PSEndTransaction.
  EXPECT_THROW(dataset.PSExecuteStatement("UPDATE Items SET CODE = 1"), EDatabaseError);
  EXPECT_TRUE(dataset.UsesDatabase(TTavrixDBDataSet::kUseProvider));
  dataset.PSEndTransaction(true);
  EXPECT_FALSE(dataset.UsesDatabase(TTavrixDBDataSet::kUseProvider));
  EXPECT_FALSE(database.Connected());

  // Without a transaction the failing statement has to give back the reason itself, or the set
  // would not be 0.
  EXPECT_THROW(dataset.PSExecuteStatement("UPDATE Items SET CODE = 1"), EDatabaseError);
  EXPECT_EQ(dataset.UseSet(), 0);
  EXPECT_FALSE(dataset.PSIsSQLBased());
  EXPECT_EQ(dataset.PSGetQuoteChar(), "\"");
}

TEST(DatasetLibrary, StartsOnlyWhenAskedAndStopsCleanly) {
  EXPECT_FALSE(TavrixDatasetsStarted());
  EXPECT_EQ(GetEngineComponent(), nullptr);
  EXPECT_THROW(DefaultSession(), std::logic_error);
  StartTavrixDatasets();
  // Starts are not counted: after two of them a single stop removes the engine component.
  StartTavrixDatasets();
  EXPECT_EQ(DefaultSession().SessionName(), "Default");
  EXPECT_FALSE(DefaultSession().Active());
  {
    TTavrixSession own;
    own.SetSessionName("Own");
    own.SetActive(true);
    // Stopping deactivates the session while its object still exists; its destructor then runs
    // with the library already stopped.
    StopTavrixDatasets();
    // The application's session outlives the library without touching it.
    EXPECT_FALSE(own.Active());
  }
  EXPECT_EQ(GetEngineComponent(), nullptr);
  StartTavrixDatasets();
  EXPECT_NE(GetEngineComponent(), nullptr);
  StopTavrixDatasets();
}

}  // namespace
}  // namespace tavrix
