// The administration port against a server in this process on 127.0.0.1: connect and login
// refusals, every kind of configuration entry added, changed and removed (read back from the
// file by the independent python3 reader), the server requests, the built-in administrator,
// scheduled events on an injected clock, and main sessions disconnected or removed while
// their requests run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <future>
#include <thread>

#include "engine/core/remote_connection.h"
#include "engine/lib/dates.h"
#include "engine/lib/error_codes.h"
#include "engine/server/admin_client.h"
#include "engine/server/admin_session.h"
#include "engine/server/data_server.h"
#include "engine/server/server_thread.h"
#include "engine/server/tests/loopback_server_helpers.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using testing::ErrorOf;

// One engine serves as both server and client here, so this password is set as its server
// encryption password and its remote one, and the two ends share a key.
const char kCipherPassword[] = "kipher-77";
// Set on the engine before the server starts and also passed to the python3 reader, which needs
// the same text to open the configuration file.
const char kConfigPassword[] = "konfig-42";
// Taken from the source tree at run time, so the tests that call ReadBack need both that tree and
// a python3 on the path.
const std::string kTool = std::string(TAVRIX_SOURCE_DIR) + "/engine/server/tests/config_file_tool.py";

// Counts completed event runs. The static callback reaches the counter through its owner pointer,
// and it must set `completed`, because a run left incomplete does not move the event's last run.
// The count is atomic so that the test can read it whichever thread made the call.
struct TEventRuns {
  std::atomic<int> count{0};
  static void Complete(void* owner, const std::string&, bool& completed) {
    ++static_cast<TEventRuns*>(owner)->count;
    completed = true;
  }
};

// Each test gets a fresh folder, engine and running server. The members are declared so that the
// engine, log and folder outlive the server that uses them, and the server outlives the clients
// connected to it.
class AdminChannelTest : public ::testing::Test {
 protected:
  // The order matters: the passwords go in before the engine is activated, the helper prepares the
  // settings next, and the two names are set before StartServer, because the server is built from
  // `settings_`.
  AdminChannelTest() {
    engine_.SetServerEncryptionPassword(TSecretText(kCipherPassword));
    engine_.SetRemoteEncryptionPassword(TSecretText(kCipherPassword));
    engine_.SetServerConfigPassword(TSecretText(kConfigPassword));
    engine_.Activate(TEngineActivation{});
    testing::PrepareLoopbackServer(engine_, log_, settings_, folder_.File("server"));
    settings_.ServerName = "Merkez";
    settings_.ServerDescription = "Ana sunucu";
    StartServer();
  }
  // Clients go first, while there is still a server to end their connections with. Tests that
  // restart the server by hand follow the same order where they no longer need their clients.
  ~AdminChannelTest() override {
    clients_.clear();
    server_.reset();
  }
  // Also used for restarts: the same settings and folder bring the same configuration file back. A
  // test resets `server_` before calling this again, since make_unique builds the new server
  // before the assignment destroys the old one. Ports are asked of the new server each time and
  // not remembered.
  void StartServer() {
    server_ = std::make_unique<TDataServer>(engine_, settings_);
    server_->StartAdminServer();
    server_->StartServer();
  }
  // The base name matches the "server" path given to PrepareLoopbackServer in the constructor;
  // change both together.
  std::string ConfigFile() const { return folder_.File("server.scf"); }
  // Pass true for `encrypted` on the administration port, which refuses a plain connection; the
  // main port takes a plain one in these tests.
  TRemoteSettings Settings(int port, bool encrypted) {
    TRemoteSettings s;
    s.Address = "127.0.0.1";
    s.Port = port;
    s.Timeout = 10;
    s.Encryption = encrypted;
    return s;
  }
  // Opens and logs in a new connection on each call, so two calls give two independent
  // administrators. The reference stays valid while `clients_` grows, because the vector moves the
  // pointers and not the clients, and it ends when `clients_` is cleared. A login error passes to
  // the caller, with the client already in the list.
  TAdminClient& Admin(const std::string& user = "Admin", const std::string& password = std::string(kDefaultAdminPassword)) {
    clients_.push_back(std::make_unique<TAdminClient>(engine_, Settings(server_->AdminPort(), true)));
    clients_.back()->Login(user, TSecretText(password));
    return *clients_.back();
  }
  // Lines the python3 reader makes of the configuration file: one per entry.
  std::string ReadBack() {
    // Reads the file itself and not the server's memory, so a change that was answered but not
    // written shows up. A failed run is reported here and its output is still returned, for the
    // caller's own checks to print.
    const auto result = testing::RunProgram({"python3", kTool, "summary", ConfigFile(), kConfigPassword});
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
  }

  testing::TempFolder folder_;
  TDataEngine engine_;
  testing::TLogBook log_;
  TEngineActivation settings_;
  std::unique_ptr<TDataServer> server_;
  std::vector<std::unique_ptr<TAdminClient>> clients_;
};

// Dates and times are encoded apart and added by the callers, as in EncodeDate(2026, 3, 10) +
// EncodeTime(2, 0, 40, 0). Invalid parts fail the test here.
TDateTime EncodeDate(int year, int month, int day) {
  TDateTime date = 0;
  EXPECT_TRUE(TryEncodeDate(year, month, day, date));
  return date;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime time = 0;
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, msec, time));
  return time;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Refusals come in layers: first the unencrypted connection, then the login, then a request sent
// without a login, and last a main port request from a logged-in administrator.
TEST_F(AdminChannelTest, ConnectNeedsEncryptionAndLoginNeedsAnAdministrator) {
  ASSERT_FALSE(server_->EncryptedOnly());
  // The main port takes a plain client; the administration port does not.
  TRemoteConnection plain_main(engine_, Settings(server_->MainPort(), false));
  EXPECT_EQ(ErrorOf([&] { plain_main.Connect(); }), 0);
  TRemoteConnection plain_admin(engine_, Settings(server_->AdminPort(), false));
  EXPECT_EQ(ErrorOf([&] { plain_admin.Connect(); }), TAVRIX_REMOTEENCRYPTREQ);
  EXPECT_TRUE(log_.Has("Admin connection rejected, encrypted connection required"));

  // The `false` makes Kasa an ordinary user. Her correct password therefore gives a different
  // error from the wrong password tried below, although the log has the same text for both.
  server_->Configuration().AddUser("Kasa", TSecretText("kasa-1"), "", false, 4);
  TAdminClient kasa(engine_, Settings(server_->AdminPort(), true));
  EXPECT_EQ(ErrorOf([&] { kasa.Login("Kasa", TSecretText("kasa-1")); }), TAVRIX_REMOTENOTADMIN);
  EXPECT_EQ(log_.Count("Invalid admin login"), 1);
  EXPECT_EQ(ErrorOf([&] { kasa.Login("Admin", TSecretText("wrong")); }), TAVRIX_REMOTEINVLOGIN);
  EXPECT_EQ(log_.Count("Invalid admin login"), 2);
  // Without a login every administration request is invalid.
  EXPECT_EQ(ErrorOf([&] { kasa.Call(REQUEST_GETUSERNAMES); }), TAVRIX_REMOTEINVREQUEST);
  // The main port's requests are not served here.
  TAdminClient& admin = Admin();
  // Sent by a logged-in administrator, so the refusal can only come from the code itself and not
  // from a lacking login.
  for (const uint16_t code : {uint16_t{60}, uint16_t{1171}, uint16_t{1181}, uint16_t{995}})
    EXPECT_EQ(ErrorOf([&] { admin.Call(code); }), TAVRIX_REMOTEINVREQUEST) << code;
  // The session parameters request reads nothing and answers an empty reply.
  EXPECT_EQ(ErrorOf([&] { admin.Call(REQUEST_SESSIONPARAMS); }), 0);
  EXPECT_EQ(admin.Names(REQUEST_GETUSERNAMES), (std::vector<std::string>{"Admin", "Kasa"}));
  // Both the entry and a login attempt used this password, and neither may leave it in the log.
  EXPECT_FALSE(log_.Mentions("kasa-1"));
}

// Follows one set of entries through add, change and delete. After each stage the file is read by
// the python3 tool, so the written format is checked apart from the server's own reading code.
TEST_F(AdminChannelTest, EveryKindOfEntryIsAddedChangedAndRemovedInTheFile) {
  TAdminClient& admin = Admin();
  const std::string sales = folder_.File("sales");
  // Field order of a user: name, password, description, administrator flag, connection limit.
  // These values come out of the reader as "user Kasa till 0 7 pw=kasa-1".
  admin.Call(REQUEST_ADDUSER, [](TRemoteMessage& m) {
    m.WriteText("Kasa");
    m.WriteText("kasa-1");
    m.WriteText("till");
    m.WriteByte(0);
    m.WriteInt16(7);
  });
  admin.Call(REQUEST_ADDDB, [&](TRemoteMessage& m) {
    m.WriteText("SATIS");
    m.WriteText("sales");
    m.WriteText(sales);
  });
  // The database entry must exist by now: adding a user to an unknown database answers
  // TAVRIX_REMOTENODB. The 3 is the rights value, read back as [['Kasa', 3]].
  admin.Call(REQUEST_ADDDBUSER, [](TRemoteMessage& m) {
    m.WriteText("SATIS");
    m.WriteText("Kasa");
    m.WriteInt32(3);
  });
  admin.Call(REQUEST_ADDPROC, [](TRemoteMessage& m) {
    m.WriteText("Kapat");
    m.WriteText("month end");
  });
  admin.Call(REQUEST_ADDPROCUSER, [](TRemoteMessage& m) {
    m.WriteText("Kapat");
    m.WriteText("Kasa");
    m.WriteInt32(1);
  });
  // The start date and start time are left at their defaults.
  TEventSchedule schedule;
  schedule.Description = "nightly";
  schedule.Kind = kEventDaily;
  schedule.Interval = 1;
  schedule.EndDate = 60000;
  schedule.EndTime = 0.99;
  schedule.Weekdays = {0, 1, 0, 0, 1, 0, 0};
  admin.Call(REQUEST_ADDEVENT, [&](TRemoteMessage& m) {
    m.WriteText("Yedek");
    WriteEventSchedule(m, schedule);
  });
  // The whole settings block is read, changed and sent back, because the request carries all of
  // it; the fields not set here return as they came.
  TServerSettings settings = ReadServerSettings(admin.Call(REQUEST_GETCONFIG));
  settings.ReceiveWait = 10;  // raised to the least allowed
  settings.SweepInterval = 5;
  settings.AllowedAddresses = {"127.0.0.*", "10.1.*"};
  settings.BlockedAddresses = {"10.1.9.9"};
  admin.Call(REQUEST_MODIFYCONFIG, [&](TRemoteMessage& m) { WriteServerSettings(m, settings); });

  std::string file = ReadBack();
  EXPECT_TRUE(Has(file, "user Kasa till 0 7 pw=kasa-1")) << file;
  EXPECT_TRUE(Has(file, "db SATIS sales")) << file;
  EXPECT_TRUE(Has(file, "[['Kasa', 3]]")) << file;
  EXPECT_TRUE(Has(file, "proc Kapat month end [['Kasa', 1]]")) << file;
  // After the description come the kind, 2 for daily, the interval, 1, and the weekday marks. The
  // weekly change below reads "3 2" in the same place.
  EXPECT_TRUE(Has(file, "event Yedek nightly 2 1 [0, 1, 0, 0, 1, 0, 0] 0 0 0.0")) << file;
  // The receive wait was sent as 10 and is stored as 60; the 5 after it is the sweep interval as
  // sent.
  EXPECT_TRUE(Has(file, "config 0 1024 60 5 ['127.0.0.*', '10.1.*'] ['10.1.9.9']")) << file;

  // Changes; a user change without a password keeps the stored one.
  admin.Call(REQUEST_MODIFYUSER, [](TRemoteMessage& m) {
    m.WriteText("Kasa");
    m.WriteText("");
    m.WriteText("front till");
    m.WriteByte(1);
    m.WriteInt16(9);
  });
  admin.Call(REQUEST_MODIFYDB, [&](TRemoteMessage& m) {
    m.WriteText("SATIS");
    m.WriteText("old sales");
    m.WriteText(sales);
  });
  // All eleven low bits set, which the reader prints as 2047.
  admin.Call(REQUEST_MODIFYDBUSER, [](TRemoteMessage& m) {
    m.WriteText("SATIS");
    m.WriteText("Kasa");
    m.WriteInt32(0x7FF);
  });
  admin.Call(REQUEST_MODIFYPROC, [](TRemoteMessage& m) {
    m.WriteText("Kapat");
    m.WriteText("year end");
  });
  // Rights of 0 keep the entry with no rights in it, shown as [['Kasa', 0]]; removing the user
  // from the procedure is a separate request.
  admin.Call(REQUEST_MODIFYPROCUSER, [](TRemoteMessage& m) {
    m.WriteText("Kapat");
    m.WriteText("Kasa");
    m.WriteInt32(0);
  });
  // The same object is changed and sent again, so the dates and weekdays stay as they were added.
  schedule.Description = "weekly";
  schedule.Kind = kEventWeekly;
  schedule.Interval = 2;
  admin.Call(REQUEST_MODIFYEVENT, [&](TRemoteMessage& m) {
    m.WriteText("Yedek");
    WriteEventSchedule(m, schedule);
  });
  file = ReadBack();
  EXPECT_TRUE(Has(file, "user Kasa front till 1 9 pw=kasa-1")) << file;
  EXPECT_TRUE(Has(file, "db SATIS old sales")) << file;
  EXPECT_TRUE(Has(file, "[['Kasa', 2047]]")) << file;
  EXPECT_TRUE(Has(file, "proc Kapat year end [['Kasa', 0]]")) << file;
  EXPECT_TRUE(Has(file, "event Yedek weekly 3 2")) << file;

  // Read back through the channel: the password never comes back.
  TRemoteMessage& user = admin.CallWith(REQUEST_GETUSER, "Kasa");
  // Fields come out in the order they were written, so the empty password has to be read before
  // the description. The reply is held by reference, so it is read to its end before this client
  // sends its next request.
  EXPECT_EQ(user.ReadText(), "");
  EXPECT_EQ(user.ReadText(), "front till");
  EXPECT_EQ(user.ReadByte(), 1);
  EXPECT_EQ(user.ReadInt16(), 9);
  EXPECT_EQ(admin.CallWith(REQUEST_GETPROC, "Kapat").ReadText(), "year end");
  EXPECT_EQ(admin.Names(REQUEST_GETDBUSERNAMES, [](TRemoteMessage& m) { m.WriteText("SATIS"); }),
            std::vector<std::string>{"Kasa"});
  TRemoteMessage& event = admin.CallWith(REQUEST_GETEVENT, "Yedek");
  EXPECT_EQ(ReadEventSchedule(event).Description, "weekly");
  // The last run follows the schedule in the reply, so the schedule must be read first. It is 0
  // because the event has not run.
  EXPECT_EQ(ReadDate(event), 0);

  // Removals.
  admin.Call(REQUEST_DELETEDBUSER, [](TRemoteMessage& m) {
    m.WriteText("SATIS");
    m.WriteText("Kasa");
  });
  admin.Call(REQUEST_DELETEPROCUSER, [](TRemoteMessage& m) {
    m.WriteText("Kapat");
    m.WriteText("Kasa");
  });
  admin.CallWith(REQUEST_DELETEEVENT, "Yedek");
  admin.CallWith(REQUEST_DELETEPROC, "Kapat");
  file = ReadBack();
  EXPECT_TRUE(Has(file, "db SATIS old sales")) << file;
  EXPECT_TRUE(Has(file, "proc Kapat") == false) << file;
  EXPECT_TRUE(Has(file, "event Yedek") == false) << file;
  EXPECT_TRUE(Has(file, "[]")) << file;
  admin.CallWith(REQUEST_DELETEDB, "SATIS");
  admin.CallWith(REQUEST_DELETEUSER, "Kasa");
  file = ReadBack();
  EXPECT_FALSE(Has(file, "db SATIS")) << file;
  EXPECT_FALSE(Has(file, "user Kasa")) << file;
}

// Each case is one request and the code it must answer. The procedure and event errors have no
// names here and stand as numbers.
TEST_F(AdminChannelTest, EntryErrorsCarryTheirCodes) {
  TAdminClient& admin = Admin();
  // Sends an empty description, so a refusal comes from the name or the directory.
  const auto add_db = [&](const std::string& name, const std::string& directory) {
    return ErrorOf([&] {
      admin.Call(REQUEST_ADDDB, [&](TRemoteMessage& m) {
        m.WriteText(name);
        m.WriteText("");
        m.WriteText(directory);
      });
    });
  };
  // Serves both database users and procedure users, whose requests share one layout: the entry's
  // name, the user's name and a 32-bit rights value, here 1.
  const auto entry = [&](uint16_t code, const std::string& item, const std::string& user) {
    return ErrorOf([&] {
      admin.Call(code, [&](TRemoteMessage& m) {
        m.WriteText(item);
        m.WriteText(user);
        m.WriteInt32(1);
      });
    });
  };
  // The schedule is a default one, so what varies between the event cases is the request code and
  // the name.
  const auto event = [&](uint16_t code, const std::string& name) {
    return ErrorOf([&] {
      admin.Call(code, [&](TRemoteMessage& m) {
        m.WriteText(name);
        WriteEventSchedule(m, TEventSchedule{});
      });
    });
  };
  // Set up directly in the configuration, so that the cases have a procedure, a procedure user and
  // an event to collide with.
  server_->Configuration().AddProcedure("Kapat", "");
  server_->Configuration().AddProcedureUser("Kapat", "*", 1);
  server_->Configuration().AddEvent("Yedek", TEventSchedule{});
  // A plain file. No folder can exist below it, which makes `blocker + "/below"` a directory that
  // cannot be created.
  const std::string blocker = folder_.File("file");
  testing::WriteFileBytes(blocker, std::vector<uint8_t>{1});
  // The rows run in order and build on each other: "Empty" is added before "empty" is refused as
  // its duplicate, and "*" is added to it before the second "*" is refused. An empty directory is
  // accepted for "Empty", so "mEmOrY" and "remote_query" are refused for their names. Adding an
  // empty user to the unknown "Yok" gives the invalid-user code, so the user's name is checked
  // before the database is looked up.
  struct {
    uint16_t code;
    std::function<uint16_t()> call;
  } cases[] = {
      {TAVRIX_REMOTEINVDB, [&] { return add_db("mEmOrY", ""); }},
      {TAVRIX_REMOTEINVDB, [&] { return add_db("remote_query", ""); }},
      {TAVRIX_REMOTEINVDB, [&] { return add_db("", ""); }},
      {TAVRIX_REMOTEINVDB, [&] { return add_db("Bad", blocker + "/below"); }},
      {0, [&] { return add_db("Empty", ""); }},
      {0, [&] { return entry(REQUEST_ADDDBUSER, "Empty", "*"); }},
      {TAVRIX_REMOTEDUPDB, [&] { return add_db("empty", ""); }},
      {TAVRIX_REMOTENODB, [&] { return ErrorOf([&] { admin.CallWith(REQUEST_GETDB, "Yok"); }); }},
      {TAVRIX_REMOTENOUSER, [&] { return ErrorOf([&] { admin.CallWith(REQUEST_GETUSER, "Yok"); }); }},
      {TAVRIX_REMOTEDUPUSER,
       [&] {
         // Differs from the built-in "Admin" only in case, and still counts as the same user.
         return ErrorOf([&] {
           admin.Call(REQUEST_ADDUSER, [](TRemoteMessage& m) {
             m.WriteText("ADMIN");
             m.WriteText("x");
             m.WriteText("");
             m.WriteByte(0);
             m.WriteInt16(1);
           });
         });
       }},
      {TAVRIX_REMOTENODBUSER,
       [&] {
         // The database exists and the user is not in it, so the answer is the code for a missing
         // database user and not for a missing database.
         return ErrorOf([&] {
           admin.Call(REQUEST_GETDBUSER, [](TRemoteMessage& m) {
             m.WriteText("Empty");
             m.WriteText("Yok");
           });
         });
       }},
      {11300, [&] { return ErrorOf([&] { admin.CallWith(REQUEST_DELETEPROC, "Yok"); }); }},
      {TAVRIX_REMOTEINVDBUSER, [&] { return entry(REQUEST_ADDDBUSER, "Yok", ""); }},
      {TAVRIX_REMOTENODB, [&] { return entry(REQUEST_ADDDBUSER, "Yok", "Kasa"); }},
      {TAVRIX_REMOTEDUPDBUSER, [&] { return entry(REQUEST_ADDDBUSER, "Empty", "*"); }},
      {11302, [&] { return entry(REQUEST_ADDPROCUSER, "Yok", ""); }},
      {11304, [&] { return entry(REQUEST_ADDPROCUSER, "Kapat", "*"); }},
      {11303, [&] { return entry(REQUEST_MODIFYPROCUSER, "Kapat", "Yok"); }},
      {11299, [&] { return ErrorOf([&] { admin.Call(REQUEST_ADDPROC, [](TRemoteMessage& m) { m.WriteText(""); m.WriteText(""); }); }); }},
      {11305, [&] { return event(REQUEST_ADDEVENT, ""); }},
      {11307, [&] { return event(REQUEST_ADDEVENT, "yedek"); }},
      {11306, [&] { return event(REQUEST_MODIFYEVENT, "Yok"); }},
      {11306, [&] { return ErrorOf([&] { admin.CallWith(REQUEST_GETEVENT, "Yok"); }); }},
  };
  // The row number is printed on failure, since several rows expect the same code.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].call(), cases[i].code) << "case " << i;
  // Errors keep the connection.
  EXPECT_EQ(admin.Names(REQUEST_GETDBNAMES), std::vector<std::string>{"Empty"});
}

// Walks one administrator through the server's information, its log, its sessions, a stop and a
// start, and a logout. The steps share the same server, so later counts depend on the earlier
// ones.
TEST_F(AdminChannelTest, ServerRequestsStartStopAndSessions) {
  TAdminClient& admin = Admin();
  EXPECT_EQ(admin.Call(REQUEST_GETMAINPORT).ReadInt32(), server_->MainPort());
  EXPECT_EQ(admin.Call(REQUEST_GETADMINPORT).ReadInt32(), server_->AdminPort());
  EXPECT_EQ(admin.Call(REQUEST_GETMAINADDRESS).ReadText(), "127.0.0.1");
  EXPECT_GE(admin.Call(REQUEST_GETUPTIME).ReadInt64(), 0);
  EXPECT_EQ(admin.Call(REQUEST_GETMEMORYUSAGE).ReadInt64(), 0);
  // The log is the host's: its count and its records, by number from 1.
  engine_.SetServerLogCountCallback(&log_, [](void* owner, int32_t& count) {
    auto* book = static_cast<testing::TLogBook*>(owner);
    std::lock_guard guard(book->lock);
    count = static_cast<int32_t>(book->records.size());
  });
  // Records are numbered from 1 and the vector from 0, hence the subtraction; `at` throws for a
  // number outside the log.
  engine_.SetServerLogRecordCallback(&log_, [](void* owner, int32_t number, TServerLogRecord& record) {
    auto* book = static_cast<testing::TLogBook*>(owner);
    std::lock_guard guard(book->lock);
    record = book->records.at(static_cast<size_t>(number - 1));
  });
  const int32_t log_count = admin.Call(REQUEST_GETLOGCOUNT).ReadInt32();
  // Holds only while the requests themselves log nothing. For the same reason the last record,
  // read next, is still this administrator's login.
  EXPECT_EQ(log_count, static_cast<int32_t>(log_.Texts().size()));
  TServerLogRecord record{};
  // ReadItem returns the number of bytes it read, so this also checks that a whole record arrived.
  EXPECT_EQ(admin.Call(REQUEST_GETLOGRECORD, [&](TRemoteMessage& m) { m.WriteInt32(log_count); })
                .ReadItem(record.data(), static_cast<int32_t>(record.size())),
            static_cast<int32_t>(record.size()));
  EXPECT_EQ(LogRecordText(record), "Admin login");
  // A re-connect keeps the logged-in session.
  admin.Connection().Reconnect();
  EXPECT_TRUE(log_.Has("Admin re-connection accepted"));
  EXPECT_EQ(admin.Call(REQUEST_GETSERVERDESC).ReadText(), settings_.ServerDescription);
  // The administrator's own session is not counted among the main port's sessions.
  EXPECT_EQ(admin.Call(REQUEST_GETSESSIONS).ReadInt32(), 0);
  // Sessions are numbered from 1 too. A number outside the list, 0 here and 2 further down, is
  // answered with a 0 byte and not with an error.
  EXPECT_EQ(admin.Call(REQUEST_GETSESSIONINFO, [](TRemoteMessage& m) { m.WriteInt32(0); }).ReadByte(), 0);

  TRemoteConnection main(engine_, Settings(server_->MainPort(), false));
  main.Login("Admin", TSecretText(kDefaultAdminPassword));
  EXPECT_EQ(admin.Call(REQUEST_GETCONNECTEDSESSIONS).ReadInt32(), 1);
  TRemoteMessage& info = admin.Call(REQUEST_GETSESSIONINFO, [](TRemoteMessage& m) { m.WriteInt32(1); });
  ASSERT_EQ(info.ReadByte(), 1);
  EXPECT_EQ(static_cast<uint32_t>(info.ReadInt32()), main.SessionId());
  // Two dates stand between the identifier and the user name and have to be read past.
  ReadDate(info);
  ReadDate(info);
  EXPECT_EQ(info.ReadText(), "Admin");
  EXPECT_EQ(admin.Call(REQUEST_GETSESSIONINFO, [](TRemoteMessage& m) { m.WriteInt32(2); }).ReadByte(), 0);

  admin.Call(REQUEST_STOPSERVER);
  // A stopped server answers -1. The administration port goes on serving, which is what lets the
  // same connection start the main server again.
  EXPECT_EQ(admin.Call(REQUEST_GETUPTIME).ReadInt64(), -1);
  EXPECT_EQ(admin.Call(REQUEST_GETCONNECTEDSESSIONS).ReadInt32(), 0);
  admin.Call(REQUEST_STARTSERVER);
  admin.Call(REQUEST_STARTSERVER);  // nothing when running
  TRemoteConnection again(engine_, Settings(server_->MainPort(), false));
  EXPECT_EQ(ErrorOf([&] { again.Connect(); }), 0);

  // An unknown session identifier answers 0; the known one is removed.
  EXPECT_EQ(admin.Call(REQUEST_REMOVESESSION, [](TRemoteMessage& m) { m.WriteInt32(12345); }).ReadByte(), 0);
  // The session outlived the stop and the start, with no connection attached. Removing it answers
  // 1, and the disconnect after that answers 0, as the identifier is no longer known.
  const auto id = static_cast<int32_t>(main.SessionId());
  EXPECT_EQ(admin.Call(REQUEST_REMOVESESSION, [&](TRemoteMessage& m) { m.WriteInt32(id); }).ReadByte(), 1);
  EXPECT_EQ(admin.Call(REQUEST_DISCONNECTSESSION, [&](TRemoteMessage& m) { m.WriteInt32(id); }).ReadByte(), 0);

  // Logout closes the connection without a reply; its end releases nothing twice.
  admin.Logout();
  TAdminClient& second = Admin();
  EXPECT_EQ(second.Call(REQUEST_GETSERVERNAME).ReadText(), settings_.ServerName);
  // Logout gets no reply, so the client can be ahead of the server's log; this waits for the text
  // where the other checks look at once.
  EXPECT_TRUE(log_.WaitFor("Logout"));
  EXPECT_TRUE(log_.Has("Admin login"));
}

// The built-in password opens the server to this machine only. The rule is checked directly with
// sample addresses, since the test's own connections are all local.
TEST_F(AdminChannelTest, TheBuiltInAdministratorIsLocalUntilItsPasswordChanges) {
  EXPECT_TRUE(log_.Mentions("has its built-in password; it may log in from this machine only"));
  const TConfiguration& configuration = server_->Configuration();
  // Local means the whole 127 range, the IPv6 loopback and an IPv4 loopback written as IPv6.
  // "admin" in lower case meets the same rule.
  for (const char* local : {"127.0.0.1", "127.8.0.2", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(MayLogInFrom(configuration, "admin", local)) << local;
  // An empty address counts as remote, so an unknown origin is refused.
  for (const char* remote : {"192.168.1.9", "::ffff:10.0.0.1", "fe80::1", ""})
    EXPECT_FALSE(MayLogInFrom(configuration, "Admin", remote)) << remote;
  // No such user is in this configuration: the function judges the address rule alone and leaves
  // the existence of the user to the login.
  EXPECT_TRUE(MayLogInFrom(configuration, "Kasa", "192.168.1.9"));

  TAdminClient& admin = Admin();
  // The administrator flag is sent as 1 again, because the request replaces it along with the
  // password, and the login at the end needs it.
  admin.Call(REQUEST_MODIFYUSER, [](TRemoteMessage& m) {
    m.WriteText("Admin");
    m.WriteText("uzun-ve-yeni");
    m.WriteText("");
    m.WriteByte(1);
    m.WriteInt16(5);
  });
  EXPECT_TRUE(MayLogInFrom(configuration, "Admin", "192.168.1.9"));
  server_.reset();
  // Drops the warning that the first start wrote; otherwise the check after the restart would find
  // the old one.
  log_.records.clear();
  StartServer();
  EXPECT_FALSE(log_.Mentions("has its built-in password"));
  EXPECT_EQ(ErrorOf([&] { Admin("Admin", "uzun-ve-yeni"); }), 0);
}

// Two administrators stop and start the main server at the same time; the listener is
// started and stopped by one of them at a time and ends running.
TEST_F(AdminChannelTest, ConcurrentStopAndStartLeaveTheServerWhole) {
  TAdminClient& first = Admin();
  TAdminClient& second = Admin();
  std::atomic<int> failures{0};
  // Failures are added up in an atomic and checked once after the join. The port is asked between
  // the stop and the start, and must be answered whether or not the other administrator has the
  // server running at that moment.
  auto flip = [&](TAdminClient& admin) {
    for (int i = 0; i < 15; ++i) {
      failures += ErrorOf([&] { admin.Call(REQUEST_STOPSERVER); }) != 0;
      failures += ErrorOf([&] { admin.Call(REQUEST_GETMAINPORT); }) != 0;
      failures += ErrorOf([&] { admin.Call(REQUEST_STARTSERVER); }) != 0;
    }
  };
  std::thread other([&] { flip(second); });
  flip(first);
  other.join();
  EXPECT_EQ(failures, 0);
  // Each thread's last request is a start, so the later of the two leaves the server running. This
  // further start must change nothing.
  first.Call(REQUEST_STARTSERVER);
  EXPECT_GE(first.Call(REQUEST_GETUPTIME).ReadInt64(), 0);
  TRemoteConnection main(engine_, Settings(server_->MainPort(), false));
  EXPECT_EQ(ErrorOf([&] { main.Connect(); }), 0);
}

// An administrator asks for a start while the server is being destroyed (here from the
// host's stop hook): the administration port is already closed, so the main server is not
// started again behind the server's back.
TEST_F(AdminChannelTest, NoStartWhileTheServerIsDestroyed) {
  // Armed by setting `admin`. A stop while it is null does nothing, and the hook disarms itself
  // after its first call, so the request is sent once.
  struct TProbe {
    TAdminClient* admin = nullptr;
    uint16_t status = 0;
    static void OnStop(void* owner) {
      auto* probe = static_cast<TProbe*>(owner);
      if (!probe->admin) return;
      probe->status = ErrorOf([&] { probe->admin->Call(REQUEST_STARTSERVER); });
      probe->admin = nullptr;
    }
  } probe;
  TAdminClient& admin = Admin();
  engine_.SetServerStopCallback(&probe, &TProbe::OnStop);
  // Counted before the server is destroyed, so that the comparison at the end shows whether the
  // refused request started anything.
  const int starts = log_.Count("Starting server");
  probe.admin = &admin;
  server_.reset();
  // The engine outlives the local probe, so its pointer must not stay registered.
  engine_.SetServerStopCallback(nullptr, nullptr);
  // The status starts at 0, so this also proves that the hook ran.
  EXPECT_NE(probe.status, 0);
  EXPECT_EQ(log_.Count("Starting server"), starts);
}

// Administrators keep changing the settings (which also reset the sweep timer) while the
// server is destroyed: the timers outlive every administration request.
TEST_F(AdminChannelTest, SettingsChangedWhileTheServerIsDestroyed) {
  // Counts the changes of all three threads together. Destruction begins after six, when the
  // requests are known to be flowing.
  std::atomic<int> changes{0};
  std::vector<std::thread> changers;
  for (int c = 0; c < 3; ++c) {
    // Clients are made on this thread alone, as Admin adds to `clients_`. The thread's captured
    // reference names the client itself, so it stays good after this loop pass ends.
    TAdminClient& admin = Admin();
    changers.emplace_back([&changes, &admin] {
      try {
        const TServerSettings settings = ReadServerSettings(admin.Call(REQUEST_GETCONFIG));
        // Ends only by an exception: once the server is gone the call fails and the handler lets
        // the thread finish.
        for (;;) {
          admin.Call(REQUEST_MODIFYCONFIG, [&](TRemoteMessage& m) { WriteServerSettings(m, settings); });
          ++changes;
        }
      } catch (...) {
        // The server went away.
      }
    });
  }
  while (changes.load() < 6) std::this_thread::yield();
  server_.reset();
  // The threads are joined after the server is destroyed, which is what stops them, and before the
  // clients they use are cleared.
  for (std::thread& changer : changers) changer.join();
  clients_.clear();
}

// The built-in password is only the default of an engine setting.
TEST(AdminInitialPassword, AFreshConfigurationTakesTheEnginesSetting) {
  // Built without the fixture, whose constructor would already have started a server and written a
  // configuration with the built-in password.
  testing::TempFolder folder;
  TDataEngine engine;
  engine.SetServerAdminPassword(TSecretText("ilk-sifre"));
  engine.Activate(TEngineActivation{});
  testing::TLogBook log;
  TEngineActivation settings;
  testing::PrepareLoopbackServer(engine, log, settings, folder.File("server"));
  TDataServer server(engine, settings);
  EXPECT_TRUE(server.Configuration().CheckUserPassword("Admin", TSecretText("ilk-sifre")));
  EXPECT_FALSE(server.Configuration().CheckUserPassword("Admin", TSecretText(kDefaultAdminPassword)));
  // A password other than the built-in one lifts the local-only rule from the start, so no warning
  // is logged either.
  EXPECT_TRUE(MayLogInFrom(server.Configuration(), "Admin", "192.168.1.9"));
  EXPECT_FALSE(log.Mentions("has its built-in password"));
}

// The test sets the time and calls the scheduler's check itself, then waits for the runs, so the
// results do not depend on the real clock or a timer.
TEST_F(AdminChannelTest, EventsRunOnTheInjectedClockAndKeepTheirLastRun) {
  TEventRuns runs;
  engine_.SetServerScheduledEventCallback(&runs, &TEventRuns::Complete);
  TDateTime now = EncodeDate(2026, 3, 10) + EncodeTime(2, 0, 40, 0);
  // Captures `now` by reference, so later changes to the variable move the server's clock. The
  // clock belongs to this server object and has to be set again after the restart.
  server_->SetEventClock([&] { return now; });
  TAdminClient& admin = Admin();
  TEventSchedule daily;
  daily.Kind = kEventDaily;
  daily.Interval = 1;
  daily.StartDate = EncodeDate(2026, 1, 1);
  daily.EndDate = EncodeDate(2026, 12, 31);
  daily.StartTime = EncodeTime(2, 0, 0, 0);
  daily.EndTime = EncodeTime(2, 59, 0, 0);
  admin.Call(REQUEST_ADDEVENT, [&](TRemoteMessage& m) {
    m.WriteText("Yedek");
    WriteEventSchedule(m, daily);
  });
  server_->Scheduler().CheckScheduledEvents();
  server_->Scheduler().WaitForRuns();
  EXPECT_EQ(runs.count, 1);
  EXPECT_TRUE(log_.Has("Scheduled event Yedek started"));
  EXPECT_TRUE(log_.Has("Scheduled event Yedek completed"));
  // The clock read 02:00:40, and the stored last run is 02:00:00.
  const TDateTime slot = EncodeDate(2026, 3, 10) + EncodeTime(2, 0, 0, 0);
  {
    TRemoteMessage& event = admin.CallWith(REQUEST_GETEVENT, "Yedek");
    ReadEventSchedule(event);
    EXPECT_DOUBLE_EQ(ReadDate(event), slot);
  }
  // Not due again the same day.
  now += EncodeTime(0, 30, 0, 0);
  // The clock now reads 02:30:40, still inside the window of 02:00 to 02:59, so it is the stored
  // last run that holds the event back.
  server_->Scheduler().CheckScheduledEvents();
  server_->Scheduler().WaitForRuns();
  EXPECT_EQ(runs.count, 1);

  // The last run survives a restart, in the file and through the channel.
  clients_.clear();
  server_.reset();
  StartServer();
  // The two spaces are the empty description between the name and the kind.
  EXPECT_TRUE(Has(ReadBack(), "event Yedek  2 1"));
  {
    TRemoteMessage& event = Admin().CallWith(REQUEST_GETEVENT, "Yedek");
    ReadEventSchedule(event);
    EXPECT_DOUBLE_EQ(ReadDate(event), slot);
  }

  // Without a handler the next day's run does not complete and the last run stays.
  engine_.SetServerScheduledEventCallback(nullptr, nullptr);
  now = EncodeDate(2026, 3, 11) + EncodeTime(2, 1, 0, 0);
  server_->SetEventClock([&] { return now; });
  server_->Scheduler().CheckScheduledEvents();
  server_->Scheduler().WaitForRuns();
  EXPECT_TRUE(log_.Has("Scheduled event Yedek did not complete"));
  TEventState state;
  ASSERT_TRUE(server_->Configuration().GetEvent("Yedek", state));
  // Still the run of 10 March, although the attempt was made on 11 March at 02:01. The running
  // mark is cleared even so, or the event would look busy after a failed run.
  EXPECT_DOUBLE_EQ(state.LastRun, slot);
  EXPECT_FALSE(state.Running);
}

// Main sessions are disconnected and removed by an administrator while their clients keep
// sending requests that use the session's open databases. TAVRIX_ADMIN_STRESS_ROUNDS sets the
// number of rounds (run it high in the sanitizer builds).
TEST_F(AdminChannelTest, SessionsDisconnectedOrRemovedMidRequestStayWhole) {
  bool failed = false;
  ASSERT_TRUE(server_->Configuration().AddDatabase("FIRMA", "", folder_.File("firma"), failed));
  // The limit of 4 leaves one login beyond the three workers. A login that was not given back
  // would use this up and show at the end.
  server_->Configuration().AddUser("Kasa", TSecretText("kasa-1"), "", false, 4);
  server_->Configuration().AddDatabaseUser("FIRMA", "Kasa", TConfiguration::AllRights());
  int rounds = 20;
  // Text that is not a number reads as 0 and is raised to 1, so at least one round is run.
  if (const char* env = std::getenv("TAVRIX_ADMIN_STRESS_ROUNDS")) rounds = std::max(1, std::atoi(env));
  std::atomic<bool> stop{false};
  std::atomic<int> requests{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&] {
      while (!stop) {
        try {
          // A new connection and login on each pass, since the administrator may have taken the
          // previous session away.
          TRemoteConnection client(engine_, Settings(server_->MainPort(), false));
          client.Login("Kasa", TSecretText("kasa-1"));
          for (int i = 0; i < 50 && !stop; ++i) {
            auto guard = client.Lock();
            client.BeginRequest().WriteText("FIRMA");
            client.Request().WriteByte(0);
            // The reply to this request carries the handle that the next two use. An error means
            // there is no handle to read, so the worker leaves the loop and logs in again.
            if (client.SendAndReceive(60, TResend::Never) != 0) break;
            const int32_t handle = client.Reply().ReadInt32();
            client.BeginRequest().WriteInt32(handle);
            // The status is not looked at, here or below: the session may vanish between any two
            // requests, and the test is about the server staying whole.
            client.SendAndReceive(50, TResend::Never);
            client.BeginRequest().WriteInt32(handle);
            client.SendAndReceive(70, TResend::Never);
            ++requests;
          }
        } catch (...) {
          // The administrator took the session away; start again.
        }
      }
    });
  }
  // Joins the workers if an assertion or an exception leaves the test early, because destroying a
  // running std::thread ends the program. It is declared after the vector and the flag, so it runs
  // before they are destroyed.
  struct TJoin {
    std::atomic<bool>& stop;
    std::vector<std::thread>& workers;
    ~TJoin() {
      stop = true;
      for (std::thread& worker : workers) worker.join();
    }
  } join{stop, workers};
  TAdminClient& admin = Admin();
  while (requests.load() == 0) std::this_thread::yield();
  for (int round = 0; round < rounds; ++round) {
    // The count is out of date as soon as it is read. A session number that has gone since then
    // answers 0 and ends this pass.
    const int32_t count = admin.Call(REQUEST_GETSESSIONS).ReadInt32();
    for (int32_t n = 1; n <= count; ++n) {
      TRemoteMessage& info = admin.Call(REQUEST_GETSESSIONINFO, [&](TRemoteMessage& m) { m.WriteInt32(n); });
      if (info.ReadByte() == 0) break;
      const int32_t id = info.ReadInt32();
      // Alternates by session and by round: in round 0 session 1 is removed and session 2
      // disconnected, in round 1 the other way about.
      const uint16_t code = (round + n) % 2 ? REQUEST_REMOVESESSION : REQUEST_DISCONNECTSESSION;
      admin.Call(code, [&](TRemoteMessage& m) { m.WriteInt32(id); });
    }
    std::this_thread::yield();
  }
  stop = true;
  for (std::thread& worker : workers) worker.join();
  // Emptied so that the TJoin destructor finds nothing left; joining a thread twice throws.
  workers.clear();
  // The server still serves, and every user count came back (the last connection threads
  // may still be ending).
  TRemoteConnection last(engine_, Settings(server_->MainPort(), false));
  // Starts as the error that is retried, so the loop runs at least once. Any other answer ends it,
  // and the pauses add up to 2 seconds at most.
  uint16_t status = TAVRIX_REMOTEMAXCONNECT;
  for (int attempt = 0; attempt < 100 && status == TAVRIX_REMOTEMAXCONNECT; ++attempt) {
    status = ErrorOf([&] { last.Login("Kasa", TSecretText("kasa-1")); });
    if (status != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 0);
  last.Logout();
}

// An administrator removes or disconnects a logged-in session while its connection is ending
// (held there by the end-of-connection hook): the user's login is given back exactly once, so
// the per-user limit still holds for the user's other connection.
TEST_F(AdminChannelTest, ASessionRemovedWhileItsConnectionEndsGivesItsLoginBackOnce) {
  TAdminClient& admin = Admin();
  for (const uint16_t code : {REQUEST_REMOVESESSION, REQUEST_DISCONNECTSESSION}) {
    // A separate user for each request code, so logins still held from the first round cannot
    // affect the second round's count.
    const std::string user = "Kasa" + std::to_string(code);
    // The limit of 2 is filled by the two connections below, so one login given back too few or
    // too many changes who gets in afterwards.
    server_->Configuration().AddUser(user, TSecretText("kasa-1"), "", false, 2);
    TRemoteConnection ending(engine_, Settings(server_->MainPort(), false));
    ending.Login(user, TSecretText("kasa-1"));
    TRemoteConnection staying(engine_, Settings(server_->MainPort(), false));
    staying.Login(user, TSecretText("kasa-1"));
    // Taken before the disconnect, while the client still has its session; the hook uses it to
    // pick out this connection.
    const uint32_t id = ending.SessionId();
    // Shared with the hook, which other connections' ends may still call after this round.
    struct THold {
      // Set by the first matching call, so the hook blocks once and both promises are used once
      // from there.
      std::atomic<bool> held{false};
      std::promise<void> reached, go;
    };
    auto hold = std::make_shared<THold>();
    // A future can be taken from a promise once, so it is taken here and shared by copies of the
    // hook.
    std::shared_future<void> released = hold->go.get_future().share();
    TServerThread::SetEndConnectionHook([hold, released, id](TServerThread& thread) {
      const TServerSession* session = thread.Session();
      // Connections without a session, or with another one, pass straight through; `exchange` also
      // lets a second call for the same session pass.
      if (!session || session->Handle() != id || hold->held.exchange(true)) return;
      hold->reached.set_value();
      released.wait();
    });
    // If an assertion leaves the round early, this removes the hook and frees the held server
    // thread, which would otherwise wait without limit and block the server's end. On the normal
    // path the promise is already set, and the second set_value throws the error that is caught
    // here.
    struct TLetGo {
      THold& hold;
      ~TLetGo() {
        TServerThread::SetEndConnectionHook(nullptr);
        try {
          hold.go.set_value();
        } catch (const std::future_error&) {
        }
      }
    } let_go{*hold};
    ending.Disconnect();
    // From here the connection's thread stands in the hook with its session attached, so the
    // administrator's request arrives in the middle of the ending.
    ASSERT_EQ(hold->reached.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(admin.Call(code, [&](TRemoteMessage& m) { m.WriteInt32(static_cast<int32_t>(id)); }).ReadByte(), 1);
    hold->go.set_value();
    // A disconnected session gives its login back as the connection lets go of it.
    for (int i = 0; i < 500 && server_->ConnectedSessionCount() != 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Only `staying` is left. The wait above is up to 500 steps of 10 ms, as the held thread
    // finishes in its own time.
    ASSERT_EQ(server_->ConnectedSessionCount(), 1);
    // One login of the user is left: one more is taken, the next is over the limit.
    TRemoteConnection second(engine_, Settings(server_->MainPort(), false));
    // With `staying` this makes two, the limit, so the third must be refused. Had the login not
    // been given back, this one would fail; had it been given back twice, the third would get in.
    EXPECT_EQ(ErrorOf([&] { second.Login(user, TSecretText("kasa-1")); }), 0) << code;
    TRemoteConnection third(engine_, Settings(server_->MainPort(), false));
    EXPECT_EQ(ErrorOf([&] { third.Login(user, TSecretText("kasa-1")); }), TAVRIX_REMOTEMAXCONNECT) << code;
  }
}

}  // namespace
}  // namespace tavrix
