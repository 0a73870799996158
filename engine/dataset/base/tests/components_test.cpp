// Components, connections, the database error and the exception hook.
#include <gtest/gtest.h>

#include "engine/dataset/base/connection.h"
#include "engine/dataset/base/tests/vector_dataset.h"

namespace tavrix::testing {
namespace {

// Writes its own destruction and the removals it is told about into a log given by the test, so
// one vector shows the order across several components. The destructor writes too, so the log must
// outlive the recorder.
class Recorder : public TComponent {
 public:
  Recorder(TComponent* owner, std::vector<std::string>* log) : TComponent(owner), log_(log) {}
  ~Recorder() override { log_->push_back("free " + Name()); }

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    // The test on component leaves out a notice about the recorder itself, so the log holds only
    // what it hears of others.
    if (operation == TOperation::opRemove && component != this) log_->push_back(Name() + " sees " + component->Name() + " go");
  }

 private:
  std::vector<std::string>* log_;
};

TEST(Components, OwnersFreeTheirComponentsLastFirstAndTellTheRest) {
  // Stands outside the inner block because the recorders still write to it while owner is
  // destroyed at the closing brace.
  std::vector<std::string> log;
  {
    TComponent owner;
    Recorder& first = TComponent::MakeOwned<Recorder>(owner, &log);
    first.SetName("first");
    Recorder& second = TComponent::MakeOwned<Recorder>(owner, &log);
    second.SetName("second");
    EXPECT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(owner.FindComponent("FIRST"), &first);
    // Names are compared without regard to case, as the lookup of "FIRST" shows, so "First"
    // clashes with the sibling "first" and is refused.
    EXPECT_THROW(second.SetName("First"), EDatabaseError);
  }
  // The body of second's destructor runs before its base destructor, so "free second" comes ahead
  // of the notice to first. When first goes, no sibling is left to hear it, hence three entries
  // and not four.
  EXPECT_EQ(log, (std::vector<std::string>{"free second", "first sees second go", "free first"}));
}

TEST(Components, LoadingOnlyStoresWhatTakesEffectInLoaded) {
  TVectorDataSet data{{{"ID", TFieldType::ftInteger}}};
  data.BeginLoading();
  data.SetActive(true);
  EXPECT_FALSE(data.Active());
  data.EndLoading();
  EXPECT_TRUE(data.Active());
}

TEST(Components, DatabaseErrorsPutTheComponentNameInFront) {
  TComponent named;
  named.SetName("DBPIRLEV");
  try {
    // The name appears twice for two reasons: the argument fills %s, and the component passed last
    // supplies the prefix.
    DatabaseErrorFmt("Database '%s' has no active transaction", {"DBPIRLEV"}, &named);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "DBPIRLEV: Database 'DBPIRLEV' has no active transaction");
  }
  TComponent unnamed;
  try {
    // A component without a name adds nothing, not even the colon.
    DatabaseError("plain", &unnamed);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "plain");
  }
  // The doubled percent sign prints one and uses up no argument, so "x" is left for %s. Arguments
  // are texts even where the format says %d.
  EXPECT_EQ(FormatText("%d%% of %s", {"50", "x"}), "50% of x");
}

TEST(Components, TheExceptionHookGetsErrorsButNeverTheSilentAbort) {
  std::vector<std::string> seen;
  // The handler captures locals by reference, so the previous one must be put back before the test
  // returns.
  auto previous = SetExceptionHandler([&](TComponent* sender, std::exception_ptr error) {
    seen.push_back((sender ? sender->Name() : std::string("-")) + ": " + ExceptionMessage(error));
  });
  TComponent sender;
  sender.SetName("Form");
  try {
    throw EDatabaseError("boom");
  } catch (...) {
    // Only the sender is passed, so the error is the one being handled at that moment; the call
    // has to stand inside the catch block.
    HandleException(&sender);
  }
  try {
    Abort();
  } catch (...) {
    HandleException(&sender);
  }
  SetExceptionHandler(previous);
  EXPECT_EQ(seen, std::vector<std::string>{"Form: boom"});
}

class Connection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  // Disconnects while the object is still a Connection. In the base destructor a virtual call
  // would no longer reach DoDisconnect here.
  ~Connection() override { SetConnected(false); }
  std::vector<std::string>* log = nullptr;

 protected:
  void DoConnect() override {
    log->push_back("DoConnect");
    open = true;
  }
  void DoDisconnect() override {
    log->push_back("DoDisconnect");
    open = false;
  }
  bool GetConnected() const override { return open; }

 private:
  bool open = false;
};

TEST(Connections, ConnectAndDisconnectRunTheirEventsAndTellTheClients) {
  std::vector<std::string> log;
  Connection db;
  db.log = &log;
  db.BeforeConnect = [&](TCustomConnection&) { log.push_back("BeforeConnect"); };
  db.AfterConnect = [&](TCustomConnection&) { log.push_back("AfterConnect"); };
  db.BeforeDisconnect = [&](TCustomConnection&) { log.push_back("BeforeDisconnect"); };
  db.AfterDisconnect = [&](TCustomConnection&) { log.push_back("AfterDisconnect"); };
  TVectorDataSet a{{{"ID", TFieldType::ftInteger}}};
  TVectorDataSet b{{{"ID", TFieldType::ftInteger}}};
  // The callback closes the dataset when told of a disconnect; the connection's Close is what
  // triggers it.
  db.RegisterClient(&a, [&](bool connecting) {
    log.push_back(connecting ? "a connecting" : "a disconnecting");
    if (!connecting) a.Close();
  });
  db.RegisterClient(&b);
  db.RegisterClient(&a);  // once only
  EXPECT_EQ(db.DataSetCount(), 2);
  EXPECT_EQ(db.DataSets(1), &b);
  EXPECT_EQ(a.Connection(), &db);
  db.Open();
  a.Open();
  db.Close();
  EXPECT_FALSE(a.Active());
  // Clients are told after DoConnect but before DoDisconnect, so both times the connection is open
  // while they react. The client b was registered without a callback and leaves no entry.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "a connecting", "AfterConnect",
                                           "BeforeDisconnect", "a disconnecting", "DoDisconnect",
                                           "AfterDisconnect"}));
  db.UnRegisterClient(&b);
  EXPECT_EQ(db.DataSetCount(), 1);
  EXPECT_EQ(b.Connection(), nullptr);
}

TEST(Connections, ADatasetThatGoesFirstLeavesItsConnection) {
  Connection db;
  std::vector<std::string> log;
  db.log = &log;
  {
    // Destroyed at the end of the block while still registered, so its going must take it off the
    // list, or the connection would keep a dangling pointer.
    TVectorDataSet a{{{"ID", TFieldType::ftInteger}}};
    db.RegisterClient(&a);
  }
  EXPECT_EQ(db.DataSetCount(), 0);
}

}  // namespace
}  // namespace tavrix::testing
