// The session component: automatic names followed by the owner's datasets and databases, the
// default session started first, sessions stopped last first, settings with their bounds and
// refusals, refused remote sessions left inactive, temporary databases and passwords.
#include <string>
#include <vector>

#include "engine/dataset/tests/dataset_components_helpers.h"
#include "engine/lib/error_codes.h"

namespace tavrix {
namespace {

using SessionComponentTest = DatasetLibraryFixture;

TEST_F(SessionComponentTest, AutoSessionNamesAreFollowedByTheOwnersDatasetsAndDatabases) {
  TComponent form;
  // `early` exists before the session has its automatic name, while `dataset` and `late` are made
  // after it. Both orders must end on the same session, so the name is pushed to existing siblings
  // and also picked up by new ones.
  TTavrixDatabase& early = TComponent::MakeOwned<TTavrixDatabase>(form);
  TTavrixSession& session = TComponent::MakeOwned<TTavrixSession>(form);
  session.SetName("DBSession");
  // The session name is the component's name, "_" and a number, so the component is named before
  // the automatic name is turned on.
  session.SetAutoSessionName(true);
  EXPECT_EQ(session.SessionName(), "DBSession_1");
  EXPECT_EQ(early.SessionName(), "DBSession_1");
  EXPECT_EQ(early.Session(), &session);

  TestDBDataSet& dataset = TComponent::MakeOwned<TestDBDataSet>(form);
  TTavrixDatabase& late = TComponent::MakeOwned<TTavrixDatabase>(form);
  EXPECT_EQ(dataset.SessionName(), "DBSession_1");
  EXPECT_EQ(late.Session(), &session);

  // A rename renames the session, and its followers with it.
  session.SetName("Other");
  EXPECT_EQ(session.SessionName(), "Other_1");
  EXPECT_EQ(dataset.SessionName(), "Other_1");
  EXPECT_EQ(early.SessionName(), "Other_1");

  // The name is the auto-session's own; a second auto-session on the form is refused.
  EXPECT_EQ(MessageOf([&] { session.SetSessionName("Mine"); }),
            "Other: Cannot perform this operation on the active auto-session");
  // The new session has not asked for an automatic name yet: adding any session to a form that
  // holds an auto-session is enough to be refused.
  EXPECT_EQ(MessageOf([&] { TComponent::MakeOwned<TTavrixSession>(form); }), "This auto-session already exists");

  // A second form's auto-session takes the next free number, and a freed number comes back.
  TComponent second_form;
  TTavrixSession& second = TComponent::MakeOwned<TTavrixSession>(second_form);
  second.SetName("DBSession");
  second.SetAutoSessionName(true);
  // Nothing is called DBSession_1 any more, yet this session gets 2. The number 1 is still held by
  // "Other_1", so numbers are shared across different names.
  EXPECT_EQ(second.SessionName(), "DBSession_2");
  // Turning the automatic name off gives number 1 back, and the third session takes it although 2
  // is still in use.
  session.SetAutoSessionName(false);
  TComponent third_form;
  TTavrixSession& third = TComponent::MakeOwned<TTavrixSession>(third_form);
  third.SetName("S");
  third.SetAutoSessionName(true);
  EXPECT_EQ(third.SessionName(), "S_1");
}

TEST_F(SessionComponentTest, AnAutoSessionMustBeTheOnlySessionOfItsOwner) {
  TComponent form;
  TComponent::MakeOwned<TTavrixSession>(form).SetSessionName("Plain");
  TTavrixSession& session = TComponent::MakeOwned<TTavrixSession>(form);
  // Here the other session was there first, so the refusal comes when the automatic name is turned
  // on, and the flag must be left off.
  EXPECT_EQ(MessageOf([&] { session.SetAutoSessionName(true); }),
            "The active auto-session can be the only active session");
  EXPECT_FALSE(session.AutoSessionName());
}

TEST_F(SessionComponentTest, StartingASessionStartsTheDefaultSessionFirst) {
  TTavrixSession session;
  session.SetSessionName("Mine");
  // Starts as true so that the check below also fails if the default session's OnStartup is never
  // called.
  bool mine_had_engine_session = true;
  DefaultSession().OnStartup = [&](TTavrixSession&) { mine_had_engine_session = session.EngineSession() != nullptr; };
  session.SetActive(true);
  EXPECT_TRUE(DefaultSession().Active());
  EXPECT_TRUE(Engine().Active());
  EXPECT_FALSE(mine_had_engine_session);
  EXPECT_EQ(Engine().Engine().SessionCount(), 2u);

  // Engine sessions are named after their component, with a number of the component.
  const std::string name = session.EngineSession()->SessionName();
  // rfind from position 0 can match only at the start, so this is a prefix test. "Mine_" has 5
  // characters; everything from position 5 on must be digits.
  EXPECT_EQ(name.rfind("Mine_", 0), 0u) << name;
  ASSERT_GT(name.size(), 5u);
  EXPECT_EQ(name.find_first_not_of("0123456789", 5), std::string::npos) << name;
  TTavrixSession twin;
  twin.SetSessionName("Twin");
  twin.SetActive(true);
  // An active session refuses a new name, so it is stopped for the rename and then gets a new
  // engine session.
  session.SetActive(false);
  session.SetSessionName("Twin2");
  session.SetActive(true);
  // "Twin2_" is 6 characters long, "Mine_" and "Twin_" are 5, so each substr leaves just the
  // number.
  EXPECT_EQ(session.EngineSession()->SessionName().substr(6), name.substr(5)) << "the component keeps its number";
  EXPECT_NE(twin.EngineSession()->SessionName().substr(5), name.substr(5)) << "another component has another";
}

TEST_F(SessionComponentTest, SessionsStopLastFirst) {
  std::vector<std::string> stopped;
  const auto note = [&](TTavrixSession& s) { stopped.push_back(s.SessionName()); };
  TTavrixSession first, second;
  first.SetSessionName("First");
  second.SetSessionName("Second");
  for (TTavrixSession* s : {&DefaultSession(), &first, &second}) s->OnShutdown = note;
  // This also starts the default session, ahead of First. The start order is therefore Default,
  // First, Second, and stopping the engine must give the reverse.
  first.SetActive(true);
  second.SetActive(true);
  Engine().SetActive(false);
  EXPECT_EQ(stopped, (std::vector<std::string>{"Second", "First", "Default"}));
  EXPECT_EQ(Engine().Engine().SessionCount(), 0u);
}

TEST_F(SessionComponentTest, SettingsKeepTheirBoundsAndReachTheEngineSession) {
  TTavrixSession session;
  session.SetSessionName("Mine");
  // 150 ends as 20 although 50 is accepted further down, so a value out of bounds is not cut to
  // the nearest bound.
  session.SetProgressSteps(150);
  EXPECT_EQ(session.ProgressSteps(), 20);
  // Values that are too short are raised: a timeout of 10 becomes 60 and a ping interval of 5
  // becomes 30.
  session.SetRemoteTimeout(10);
  EXPECT_EQ(session.RemoteTimeout(), 60);
  session.SetRemotePingInterval(5);
  EXPECT_EQ(session.RemotePingInterval(), 30);
  // Set before the start, the value is handed to the engine session when it is created; the later
  // changes must reach the running one at once.
  session.SetLockWaitTime(250);
  session.SetActive(true);
  TDataSession& engine_session = *session.EngineSession();
  EXPECT_EQ(engine_session.LockWaitTime(), 250);
  session.SetLockWaitTime(40);
  EXPECT_EQ(engine_session.LockWaitTime(), 40);
  session.SetLockRetryCount(3);
  EXPECT_EQ(engine_session.LockRetryCount(), 3);
  session.SetProgressSteps(50);
  EXPECT_EQ(engine_session.ProgressSteps(), 50);
  EXPECT_EQ(MessageOf([&] { session.SetSessionType(TSessionType::stRemote); }),
            "Cannot perform this operation on an active session");
  EXPECT_EQ(MessageOf([&] { session.SetSessionName("Renamed"); }),
            "Cannot perform this operation on an active session");
}

TEST_F(SessionComponentTest, NamesAreCheckedAndARefusedRemoteSessionStaysInactive) {
  TTavrixSession unnamed;
  EXPECT_EQ(MessageOf([&] { unnamed.SetActive(true); }), "Session name is missing");
  EXPECT_FALSE(unnamed.Active());
  // Session names are compared without regard to case: "default" clashes with "Default", and
  // "DEFAULT" finds it.
  EXPECT_EQ(MessageOf([&] { unnamed.SetSessionName("default"); }), "Session name 'default' already exists");
  EXPECT_EQ(&Engine().GetSession("DEFAULT"), &DefaultSession());
  EXPECT_EQ(&Engine().GetSession(""), &DefaultSession());
  EXPECT_EQ(MessageOf([&] { Engine().GetSession("Nowhere"); }), "Session name 'Nowhere' is not valid");

  // No server at the port.
  TTavrixSession remote;
  remote.SetSessionName("Remote");
  remote.SetSessionType(TSessionType::stRemote);
  remote.SetRemotePort(1);
  // Gives the engine's error code. After a start that should have failed it gives 0, so the
  // comparison with the expected code fails as well.
  const auto refusal = [&] {
    try {
      remote.SetActive(true);
      ADD_FAILURE() << "a remote session started";
    } catch (const ETavrixEngineError& error) {
      return int(error.ErrorCode());
    }
    return 0;
  };
  remote.SetRemoteUser("Kasa");
  remote.SetRemotePassword(TSecretText("kasa-1"));
  EXPECT_EQ(refusal(), TAVRIX_REMOTECONNECT);
  EXPECT_FALSE(remote.Active());
  EXPECT_EQ(Engine().Engine().SessionCount(), 1u);  // the default session's only

  Engine().SetActive(false);
  Engine().SetEngineType(TEngineType::etServer);
  // The same session now gets another refusal: the engine type is reported, not a failed
  // connection.
  EXPECT_EQ(MessageOf([&] { remote.SetActive(true); }), "Cannot activate a remote session with the server engine");
}

TEST_F(SessionComponentTest, APathOpensATemporaryDatabaseFreedWithItsLastUse) {
  TTavrixSession& session = DefaultSession();
  session.SetKeepConnections(false);
  TTavrixDatabase& database = session.OpenDatabase(folder.Path());
  EXPECT_TRUE(database.Temporary());
  EXPECT_EQ(database.Directory(), folder.Path());
  EXPECT_TRUE(database.Connected());
  // The same path gives the same object and raises its use count to 2, so the first close below
  // leaves the database in place.
  EXPECT_EQ(&session.OpenDatabase(folder.Path()), &database);
  EXPECT_EQ(database.UseCount(), 2);
  session.CloseDatabase(database);
  EXPECT_NE(session.FindDatabase(folder.Path()), nullptr);
  // The last use ends here and the object is freed. `database` must not be touched after this; the
  // check looks it up by path instead.
  session.CloseDatabase(database);
  EXPECT_EQ(session.FindDatabase(folder.Path()), nullptr);
}

TEST_F(SessionComponentTest, PasswordsNeedAnActiveSessionAndUnansweredPromptsSayNo) {
  TTavrixSession& session = DefaultSession();
  EXPECT_EQ(MessageOf([&] { session.AddPassword("secret"); }), "Cannot perform this operation on an inactive session");
  session.SetActive(true);
  session.AddPassword("secret");
  EXPECT_TRUE(session.EngineSession()->HasPassword("secret"));
  session.RemoveAllPasswords();
  EXPECT_FALSE(session.EngineSession()->HasPassword("secret"));

  EXPECT_FALSE(session.EngineSession()->AskPassword());
  int asked = 0;
  session.OnPassword = [&](TTavrixSession& s, bool& continue_opening) {
    ++asked;
    s.AddPassword("again");
    continue_opening = true;
  };
  EXPECT_TRUE(session.EngineSession()->AskPassword());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(session.EngineSession()->HasPassword("again"));

  // Without OnPassword the programs' dialog answers, on a client engine.
  session.OnPassword = nullptr;
  // The dialog belongs to the class and not to one session, so it would stay for later tests. The
  // answer is stored first and the dialog removed before anything is checked.
  TTavrixSession::SetPasswordDialog([](TTavrixSession& s) {
    s.AddPassword("typed");
    return true;
  });
  const bool answered = session.EngineSession()->AskPassword();
  TTavrixSession::SetPasswordDialog({});
  EXPECT_TRUE(answered);
  EXPECT_TRUE(session.EngineSession()->HasPassword("typed"));
  EXPECT_FALSE(session.EngineSession()->AskPassword()) << "no dialog: no";
}

}  // namespace
}  // namespace tavrix
