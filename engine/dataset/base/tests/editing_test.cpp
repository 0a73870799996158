// Editing: the events of edit, post, insert, cancel and delete in the class library's order,
// the required-field check before the store sees the record, and the error events' answers.
#include <gtest/gtest.h>

#include "engine/dataset/base/data_source.h"
#include "engine/dataset/base/tests/vector_dataset.h"
#include "engine/lib/engine_error.h"

namespace tavrix::testing {
namespace {

// Gives the log a readable word for each state these tests name; the rest share "other".
std::string StateName(TDataSetState state) {
  switch (state) {
    case TDataSetState::dsInactive: return "inactive";
    case TDataSetState::dsBrowse: return "browse";
    case TDataSetState::dsEdit: return "edit";
    case TDataSetState::dsInsert: return "insert";
    case TDataSetState::dsSetKey: return "setkey";
    default: return "other";
  }
}

// Five rows with the second current. Dataset events, the store's internal steps and the source's
// state changes all go into one log, so their order relative to each other can be checked.
class Editing : public ::testing::Test {
 protected:
  void SetUp() override {
    data.SetName("Cari");
    for (int i = 1; i <= 5; ++i) data.AddRow({TVariant(i), TVariant("name " + std::to_string(i))});
    source.SetDataSet(&data);
    data.Open();
    // Moving comes before the handlers are set, so the setup itself leaves the log empty.
    data.Next();  // row 2
    // Builds a handler for a given event name. The name is captured by value as a pointer, which
    // stays valid because each caller passes a string literal.
    auto record = [this](const char* name) { return [this, name](TDataSet&) { log.push_back(name); }; };
    data.BeforeEdit = record("BeforeEdit");
    data.AfterEdit = record("AfterEdit");
    data.BeforeInsert = record("BeforeInsert");
    data.AfterInsert = record("AfterInsert");
    data.BeforePost = record("BeforePost");
    data.AfterPost = record("AfterPost");
    data.BeforeCancel = record("BeforeCancel");
    data.AfterCancel = record("AfterCancel");
    data.BeforeDelete = record("BeforeDelete");
    data.AfterDelete = record("AfterDelete");
    data.BeforeScroll = record("BeforeScroll");
    data.AfterScroll = record("AfterScroll");
    data.OnNewRecord = record("OnNewRecord");
    // The store reports its own steps, such as InternalPost, here; without them the log could not
    // show what runs before or after the store is touched.
    data.Trace = [this](const std::string& step) { log.push_back(step); };
    // Set on the source, so state entries appear only while the source is attached to the dataset.
    source.OnStateChange = [this](TDataSource& s) { log.push_back("state " + StateName(s.State())); };
  }
  int Id() { return data.FieldByName("ID").AsInteger(); }

  // The last value of NAME makes it a required field, which the checks on posting depend on.
  TVectorDataSet data{{{"ID", TFieldType::ftInteger}, {"NAME", TFieldType::ftString, 20, true}}};
  TDataSource source;
  std::vector<std::string> log;
};

TEST_F(Editing, EditThenPostRunsItsEventsInOrder) {
  data.Edit();
  data.FieldByName("NAME").SetAsString("changed");
  data.Post();
  // The state changes between the store's step and the After event, so AfterEdit already sees edit
  // and AfterPost already sees browse. Writing the field adds no entry.
  const std::vector<std::string> expected = {
      "BeforeEdit", "InternalEdit", "state edit", "AfterEdit",
      "BeforePost", "InternalPost", "state browse", "AfterPost",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(data.RowValue(1, "NAME").AsString(), "changed");
}

TEST_F(Editing, InsertThenCancelRunsItsEventsInOrderAndStoresNothing) {
  data.Insert();
  data.FieldByName("ID").SetAsInteger(99);
  data.Cancel();
  // Inserting and cancelling an insert both change the current record, so each carries a scroll
  // pair that a plain edit lacks. OnNewRecord runs once the insert state is set and before
  // AfterInsert.
  const std::vector<std::string> expected = {
      "BeforeInsert", "BeforeScroll", "InternalInsert", "state insert", "OnNewRecord", "AfterInsert", "AfterScroll",
      "BeforeCancel", "BeforeScroll", "InternalCancel", "state browse", "AfterCancel", "AfterScroll",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(data.RowCount(), 5);
  EXPECT_EQ(Id(), 2);
}

TEST_F(Editing, TheRequiredCheckRunsBeforeTheStoreSeesTheRecord) {
  data.Insert();
  data.FieldByName("ID").SetAsInteger(10);
  // Drops the entries of the insert, so the comparison below sees only what Post did.
  log.clear();
  try {
    data.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cari: Field 'NAME' must have a value");
  }
  EXPECT_EQ(log, (std::vector<std::string>{"BeforePost"}));  // InternalPost never ran
  EXPECT_EQ(data.State(), TDataSetState::dsInsert);
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 10);  // the buffer is as it was
  data.FieldByName("NAME").SetAsString("");           // empty is a value
  data.Post();
  EXPECT_EQ(data.RowCount(), 6);
  EXPECT_EQ(Id(), 10);
  // RowValue counts from zero: the new row took index 1, and the old row 2 moved to index 2.
  EXPECT_EQ(data.RowValue(1, "ID").AsInteger(), 10);  // inserted before row 2
}

TEST_F(Editing, AppendGoesAfterTheLastRowAndInsertBeforeTheCurrent) {
  data.Append();
  EXPECT_FALSE(data.Bof());
  data.FieldByName("ID").SetAsInteger(6);
  data.FieldByName("NAME").SetAsString("six");
  data.Post();
  EXPECT_EQ(Id(), 6);
  // Eof is not set by standing on the last row; it takes a Next that finds nothing further.
  data.Next();
  EXPECT_TRUE(data.Eof());
  data.First();
  // Inserts, fills the fields by position and posts in one call, which puts the row ahead of ID 1.
  data.InsertRecord({TVariant(0), TVariant("zero")});
  EXPECT_EQ(Id(), 0);
  EXPECT_EQ(data.RowValue(0, "NAME").AsString(), "zero");
  // Empty leaves the default, so NAME stays null and the required check refuses the record;
  // it stays in insert state with the values given.
  EXPECT_THROW(data.AppendRecord({TVariant(7), TVariant()}), EDatabaseError);
  EXPECT_EQ(data.State(), TDataSetState::dsInsert);
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 7);
  data.Cancel();
  // Five rows at the start plus IDs 6 and 0 make seven; the refused record was never stored.
  EXPECT_EQ(data.RowCount(), 7);
}

TEST_F(Editing, PostErrorAnsweredRetryRunsThePostAgain) {
  int errors = 0;
  // The handler answers through the action reference. The message carries the dataset's name in
  // front, like other database errors.
  data.OnPostError = [&](TDataSet&, const std::exception& e, TDataAction& action) {
    EXPECT_STREQ(e.what(), "Cari: Post failed");
    ++errors;
    action = TDataAction::daRetry;
  };
  // Makes the next two posts fail. The store is therefore called three times, two failures and one
  // success, while the handler is asked only twice.
  data.FailPosts(2);
  data.Edit();
  data.FieldByName("NAME").SetAsString("retried");
  data.Post();
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "InternalPost"), 3);
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(data.RowValue(1, "NAME").AsString(), "retried");
}

TEST_F(Editing, PostErrorAnsweredAbortEndsSilentlyAndKeepsTheEdit) {
  data.OnPostError = [](TDataSet&, const std::exception&, TDataAction& action) { action = TDataAction::daAbort; };
  data.FailPosts(1);
  data.Edit();
  data.FieldByName("NAME").SetAsString("kept");
  // The abort answer replaces the original error with EAbort, which the exception hook does not
  // report. State and buffer stay as they were, so the same edit can be posted again.
  EXPECT_THROW(data.Post(), EAbort);
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  EXPECT_EQ(data.FieldByName("NAME").AsString(), "kept");
  data.Post();  // the next post succeeds
  EXPECT_EQ(data.RowValue(1, "NAME").AsString(), "kept");
}

TEST_F(Editing, PostErrorAnsweredFailPassesTheErrorOn) {
  bool asked = false;
  // Leaves action untouched, which shows that failing is the answer when a handler gives none.
  data.OnPostError = [&](TDataSet&, const std::exception&, TDataAction&) { asked = true; };
  data.FailPosts(1);
  data.Edit();
  data.FieldByName("NAME").SetAsString("lost?");
  EXPECT_THROW(data.Post(), EDatabaseError);
  EXPECT_TRUE(asked);
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  data.Cancel();
  // The failed post left the edit open, so Cancel can still bring back the stored name.
  EXPECT_EQ(data.FieldByName("NAME").AsString(), "name 2");
}

TEST_F(Editing, EditAndDeleteErrorsAnswerLikePostErrors) {
  std::vector<std::string> errors;
  data.OnEditError = [&](TDataSet&, const std::exception& e, TDataAction& action) {
    errors.push_back(e.what());
    // The size is taken after the push, so the first error is answered retry and the second fail.
    // The first Edit below uses up the retry; the second meets the fail.
    action = errors.size() == 1 ? TDataAction::daRetry : TDataAction::daFail;
  };
  data.OnDeleteError = [&](TDataSet&, const std::exception& e, TDataAction& action) {
    errors.push_back(e.what());
    action = TDataAction::daAbort;
  };
  data.FailEdits(1);
  data.Edit();  // retried once, then it succeeds
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  data.Cancel();
  data.FailEdits(1);
  EXPECT_THROW(data.Edit(), EDatabaseError);  // answered fail: the error passes on
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
  data.FailDeletes(1);
  // The refused delete removes nothing and does not move: five rows remain and ID 2 is still
  // current.
  EXPECT_THROW(data.Delete(), EAbort);
  EXPECT_EQ(data.RowCount(), 5);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(errors, (std::vector<std::string>{"Cari: Edit failed", "Cari: Edit failed", "Cari: Delete failed"}));
  // Errors that are not the dataset layer's or the engine's never reach the error events.
  data.OnPostError = [&](TDataSet&, const std::exception&, TDataAction&) { errors.push_back("asked"); };
  // Replaces the fixture's hook, so the store's steps are no longer logged from here on; throwing
  // from it makes the error come from inside the post.
  data.Trace = [](const std::string& step) {
    if (step == "InternalPost") throw std::runtime_error("plain");
  };
  data.Edit();
  data.FieldByName("NAME").SetAsString("x");
  EXPECT_THROW(data.Post(), std::runtime_error);
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  data.Cancel();
  // Still the three errors from above, so the new handler was not asked about the plain one.
  EXPECT_EQ(errors.size(), 3u);
  // The engine's errors do reach them.
  data.Trace = [](const std::string& step) {
    if (step == "InternalPost") RaiseEngineError(9729);
  };
  data.Edit();
  data.FieldByName("NAME").SetAsString("duplicate");
  // The handler is asked, adding the fourth entry, but sets no action, so the engine's error
  // passes on with its own type.
  EXPECT_THROW(data.Post(), ETavrixEngineError);
  EXPECT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors.back(), "asked");
  data.Cancel();
}

TEST_F(Editing, DeleteRunsItsEventsAndLandsOnTheNextRow) {
  data.Delete();
  // No state entry appears: a delete starts and ends in browse state.
  const std::vector<std::string> expected = {"BeforeDelete", "BeforeScroll", "InternalDelete", "AfterDelete",
                                             "AfterScroll"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(Id(), 3);
  data.Last();
  data.Delete();
  // ID 5 was last and has no successor, so the cursor falls back to 4. With ID 2 gone as well,
  // three of the five rows remain.
  EXPECT_EQ(Id(), 4);  // the last row went: the one before it is current
  EXPECT_EQ(data.RowCount(), 3);
}

TEST_F(Editing, CheckBrowseModePostsAModifiedEditAndCancelsAnUntouchedOne) {
  data.Edit();
  // Nothing was written since Edit, so leaving edit mode cancels and the store gets no post.
  data.CheckBrowseMode();
  EXPECT_EQ(std::count(log.begin(), log.end(), "InternalPost"), 0);
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
  data.Edit();
  data.FieldByName("NAME").SetAsString("moved");
  data.Next();  // moving posts the change first
  EXPECT_EQ(std::count(log.begin(), log.end(), "InternalPost"), 1);
  EXPECT_EQ(data.RowValue(1, "NAME").AsString(), "moved");
  EXPECT_EQ(Id(), 3);
}

// With no source to tell, a field's write still marks the record and runs the field's
// OnChange, and a move still posts it.
TEST_F(Editing, AWriteIsNotedWithOrWithoutADataSource) {
  // The passes run on successive rows: the first changes row 2 and moves on, so the second,
  // without a source, works on row 3.
  for (const bool attached : {true, false}) {
    SCOPED_TRACE(attached ? "attached" : "no source");
    source.SetDataSet(attached ? &data : nullptr);
    // Cleared in each pass, so the count of posts below covers one pass only.
    log.clear();
    int changes = 0;
    data.FieldByName("NAME").OnChange = [&](TField&) { ++changes; };
    const int id = Id();
    data.Edit();
    EXPECT_FALSE(data.Modified());
    data.FieldByName("NAME").SetAsString(attached ? "told" : "alone");
    EXPECT_TRUE(data.Modified());
    EXPECT_EQ(changes, 1);
    data.Next();
    EXPECT_EQ(std::count(log.begin(), log.end(), "InternalPost"), 1);
    // IDs equal row numbers here, so id - 1 is the zero-based row: ID 2 is read at index 1.
    EXPECT_EQ(data.RowValue(id - 1, "NAME").AsString(), attached ? "told" : "alone");
    EXPECT_EQ(Id(), id + 1);
  }
}

TEST_F(Editing, EditOfAnEmptyDatasetInserts) {
  TVectorDataSet empty{{{"ID", TFieldType::ftInteger}}};
  empty.Open();
  // With no row there is no record to edit, so the call starts an insert, and the post below
  // stores the first row.
  empty.Edit();
  EXPECT_EQ(empty.State(), TDataSetState::dsInsert);
  empty.FieldByName("ID").SetAsInteger(1);
  empty.Post();
  EXPECT_EQ(empty.RowCount(), 1);
  EXPECT_FALSE(empty.IsEmpty());
}

}  // namespace
}  // namespace tavrix::testing
