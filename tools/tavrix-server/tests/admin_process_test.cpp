// `tavrix-server admin` against tavrix-server, both processes of their own: entries of every
// kind added, changed and removed from the shell and read back from the configuration file by
// the independent python3 reader; passwords never taken from the command line; the plain
// administration connect refused although the main port takes plain clients.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/core/data_engine.h"
#include "engine/core/remote_connection.h"
#include "engine/lib/error_codes.h"
#include "engine/server/configuration.h"
#include "engine/server/tests/loopback_server_helpers.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tavrix-server/tests/server_process_helpers.h"

namespace tavrix {
namespace {

const std::string kTool = std::string(TAVRIX_SOURCE_DIR) + "/engine/server/tests/config_file_tool.py";

class AdminProcessTest : public ::testing::Test {
 protected:
  // With `events`, the server runs event.sh of the test's folder for each event run and checks
  // the events every second.
  explicit AdminProcessTest(bool events = false)
      : server_("tavrix-server", folder_,
                events ? std::vector<std::string>{"--event-command", folder_.File("event.sh"), "--event-check-seconds", "1"}
                       : std::vector<std::string>{}) {
    std::ofstream(folder_.File("admin.pw")) << kDefaultAdminPassword << "\n";
    std::ofstream(folder_.File("kasa.pw")) << "kasa-sifre\n";
  }
  std::string Where() const { return "127.0.0.1:" + std::to_string(server_.AdminPort()); }
  // Runs `tavrix-server admin` with the administrator's password from its file.
  testing::ProgramResult Admin(const std::vector<std::string>& command, std::vector<std::string> environment = {}) {
    std::vector<std::string> arguments = {std::string(TAVRIX_BIN_DIR) + "/tavrix-server", "admin",
                                          "--password-file", folder_.File("admin.pw"), Where()};
    arguments.insert(arguments.end(), command.begin(), command.end());
    testing::RunOptions options;
    options.environment = std::move(environment);
    options.errors = testing::ErrorOutput::Capture;
    return testing::RunProgram(arguments, options);
  }
  void Ok(const std::vector<std::string>& command) {
    const auto result = Admin(command);
    EXPECT_EQ(result.exitCode, 0) << command[0] << ": " << result.errors;
  }
  std::string File() {
    const auto result =
        testing::RunProgram({"python3", kTool, "summary", folder_.File("srv.scf"), std::string(kDefaultEnginePassword)});
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  testing::TempFolder folder_;
  testing::TServerProcess server_;
};

TEST_F(AdminProcessTest, EntriesAreAddedChangedAndRemovedFromTheShell) {
  Ok({"user-add", "Kasa", "--new-password-file", folder_.File("kasa.pw"), "--description", "till", "--max", "3"});
  Ok({"database-add", "FIRMA", folder_.File("firma"), "--description", "books"});
  Ok({"database-user-add", "FIRMA", "Kasa", "0x3"});
  Ok({"procedure-add", "Kapat", "--description", "close"});
  Ok({"procedure-user-add", "Kapat", "Kasa", "1"});
  Ok({"event-add", "Yedek", "--kind", "2", "--description", "nightly", "--start-time", "02:00", "--end-time",
      "02:59", "--weekdays", "0100100"});
  Ok({"config-set", "--receive-wait", "10", "--allow", "127.0.0.*,10.1.*", "--block", "10.1.9.9"});
  std::string file = File();
  EXPECT_TRUE(Has(file, "user Kasa till 0 3 pw=kasa-sifre")) << file;
  EXPECT_TRUE(Has(file, "db FIRMA books")) << file;
  EXPECT_TRUE(Has(file, "[['Kasa', 3]]")) << file;
  EXPECT_TRUE(Has(file, "proc Kapat close [['Kasa', 1]]")) << file;
  EXPECT_TRUE(Has(file, "event Yedek nightly 2 1 [0, 1, 0, 0, 1, 0, 0] 0 0 0.0")) << file;
  EXPECT_TRUE(Has(file, "config 0 1024 60 30 ['127.0.0.*', '10.1.*'] ['10.1.9.9']")) << file;

  const auto listed = Admin({"user", "Kasa"});
  EXPECT_TRUE(Has(listed.output, "description: till")) << listed.output;
  EXPECT_FALSE(Has(listed.output, "kasa-sifre"));
  EXPECT_TRUE(Has(Admin({"database-users", "FIRMA"}).output, "Kasa 0x00000003"));

  Ok({"user-change", "Kasa", "--admin", "--description", "manager"});
  Ok({"database-user-change", "FIRMA", "Kasa", "all"});
  Ok({"procedure-change", "Kapat", "--description", "year end"});
  Ok({"event-change", "Yedek", "--interval", "3"});
  file = File();
  EXPECT_TRUE(Has(file, "user Kasa manager 1 3 pw=kasa-sifre")) << file;
  EXPECT_TRUE(Has(file, "[['Kasa', 4294967295]]")) << file;
  EXPECT_TRUE(Has(file, "proc Kapat year end")) << file;
  EXPECT_TRUE(Has(file, "event Yedek nightly 2 3")) << file;

  Ok({"procedure-user-delete", "Kapat", "Kasa"});
  Ok({"database-user-delete", "FIRMA", "Kasa"});
  Ok({"event-delete", "Yedek"});
  Ok({"procedure-delete", "Kapat"});
  Ok({"database-delete", "FIRMA"});
  Ok({"user-delete", "Kasa"});
  file = File();
  for (const char* gone : {"Kasa", "FIRMA", "Kapat", "Yedek"}) EXPECT_FALSE(Has(file, gone)) << gone << "\n" << file;
  EXPECT_TRUE(Has(file, "user Admin")) << file;
}

TEST_F(AdminProcessTest, PasswordsAndRefusals) {
  // Never from the command line; nothing without one.
  std::vector<std::string> arguments = {std::string(TAVRIX_BIN_DIR) + "/tavrix-server", "admin", "--password",
                                        "x", Where(), "users"};
  EXPECT_EQ(testing::RunProgram(arguments).exitCode, 2);
  arguments = {std::string(TAVRIX_BIN_DIR) + "/tavrix-server", "admin", Where(), "users"};
  EXPECT_EQ(testing::RunProgram(arguments).exitCode, 2);
  // From the environment.
  testing::RunOptions options;
  options.environment = {"TAVRIX_ADMIN_PASSWORD=" + std::string(kDefaultAdminPassword)};
  const auto from_environment = testing::RunProgram(arguments, options);
  EXPECT_EQ(from_environment.exitCode, 0);
  EXPECT_EQ(from_environment.output, "Admin\n");
  options.environment = {"TAVRIX_ADMIN_PASSWORD=wrong"};
  EXPECT_EQ(testing::RunProgram(arguments, options).exitCode, 1);
  // A user without the administrator flag is refused with the right password.
  Ok({"user-add", "Kasa", "--new-password-file", folder_.File("kasa.pw")});
  arguments = {std::string(TAVRIX_BIN_DIR) + "/tavrix-server", "admin", "--user", "Kasa", "--password-file",
               folder_.File("kasa.pw"), Where(), "users"};
  options.errors = testing::ErrorOutput::Capture;
  options.environment.clear();
  const auto kasa = testing::RunProgram(arguments, options);
  EXPECT_EQ(kasa.exitCode, 1);
  EXPECT_TRUE(Has(kasa.errors, "11289")) << kasa.errors;

  // The main port takes a plain client, the administration port does not.
  TDataEngine engine;
  TRemoteSettings plain;
  plain.Address = "127.0.0.1";
  plain.Timeout = 10;
  plain.Port = server_.Port();
  TRemoteConnection main(engine, plain);
  EXPECT_EQ(testing::ErrorOf([&] { main.Connect(); }), 0);
  plain.Port = server_.AdminPort();
  TRemoteConnection admin(engine, plain);
  EXPECT_EQ(testing::ErrorOf([&] { admin.Connect(); }), TAVRIX_REMOTEENCRYPTREQ);
}

class AdminEventProcessTest : public AdminProcessTest {
 protected:
  AdminEventProcessTest() : AdminProcessTest(true) {
    std::ofstream(folder_.File("event.sh")) << "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/runs.txt\"\n"
                                               "[ \"$1\" != Bozuk ]\n";
    chmod(folder_.File("event.sh").c_str(), 0755);
  }
  std::string Runs() {
    std::ifstream in(folder_.File("runs.txt"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// The server's event command does the work: a run that exits 0 completes and its last run
// reaches the file; one that fails leaves the last run and is started again.
TEST_F(AdminEventProcessTest, TheEventCommandRunsDueEvents) {
  Ok({"event-add", "Yedek", "--kind", "0", "--start-time", "00:00", "--end-time", "23:59:59"});
  Ok({"event-add", "Bozuk", "--kind", "0", "--start-time", "00:00", "--end-time", "23:59:59"});
  std::string file;
  for (int attempt = 0; attempt < 100; ++attempt) {
    file = File();
    const std::string runs = Runs();
    size_t failed_runs = 0;
    for (size_t at = runs.find("Bozuk"); at != std::string::npos; at = runs.find("Bozuk", at + 1)) ++failed_runs;
    if (!Has(file, "event Yedek  0 1 [1, 1, 1, 1, 1, 1, 1] 0 0 0.0") && failed_runs >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_FALSE(Has(file, "event Yedek  0 1 [1, 1, 1, 1, 1, 1, 1] 0 0 0.0")) << file;
  EXPECT_TRUE(Has(file, "event Bozuk  0 1 [1, 1, 1, 1, 1, 1, 1] 0 0 0.0")) << file;
  const std::string runs = Runs();
  // A once event that completed runs no more.
  EXPECT_EQ(runs.find("Yedek"), runs.rfind("Yedek")) << runs;
  EXPECT_TRUE(Has(Admin({"event", "Yedek"}).output, "last run: 20")) << Admin({"event", "Yedek"}).output;
}

// A peer written in python3 from the protocol alone speaks to the administration port, and
// the user it adds reaches the configuration file.
TEST_F(AdminProcessTest, APythonPeerAdministers) {
  const testing::ProgramResult peer = testing::RunProgram(
      {"python3", std::string(TAVRIX_SOURCE_DIR) + "/tools/tavrix-server/tests/admin_peer.py",
       std::to_string(server_.AdminPort()), std::string(kDefaultAdminPassword), std::string(kDefaultEnginePassword)});
  EXPECT_EQ(peer.exitCode, 0) << peer.output;
  EXPECT_TRUE(Has(peer.output, "done")) << peer.output;
  const std::string file = File();
  EXPECT_TRUE(Has(file, "user Peer from python 0 2 pw=peer-pw")) << file;
  EXPECT_TRUE(Has(file, "event Gece nightly 2 1 [0, 1, 0, 0, 0, 0, 0]")) << file;
  EXPECT_TRUE(Has(file, "user Eski old client 0 100 pw=eski-pw")) << file;
}

}  // namespace
}  // namespace tavrix
