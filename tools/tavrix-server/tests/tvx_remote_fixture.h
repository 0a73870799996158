// A tavrix-server process for tvx tests, with the database FIRMA (folder "firma") on which the
// user Kasa (password kPassword, in the file "pw") has every right and Okur (kReaderPassword,
// in "okur-pw") may read and insert, and a local folder "yerel" to run the same commands on;
// when asked, with a transfer folder of the test's as well.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/server/configuration.h"
#include "engine/server/database_rights.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tavrix-server/tests/server_process_helpers.h"

namespace tavrix::testing {

inline constexpr const char* kPassword = "Çekmece-42";
// The user who may only read and insert on FIRMA.
inline constexpr const char* kReaderPassword = "okur-7";

class TvxRemoteTest : public ::testing::Test {
 protected:
  // `transfer_folder`: a folder of the test's that the server takes as its transfer folder;
  // `more_options`: further options of the server.
  explicit TvxRemoteTest(const char* transfer_folder = nullptr, std::vector<std::string> more_options = {}) {
    if (!std::filesystem::exists(std::string(TAVRIX_BIN_DIR) + "/tvx")) return;
    std::filesystem::create_directories(folder_.File("firma"));
    std::filesystem::create_directories(folder_.File("yerel"));
    std::vector<std::string> server_options = std::move(more_options);
    if (transfer_folder) {
      std::filesystem::create_directories(folder_.File(transfer_folder));
      server_options.insert(server_options.end(), {"--transfer-folder", folder_.File(transfer_folder)});
    }
    TDataEngine engine;
    TConfiguration configuration(engine, nullptr);
    configuration.SetFileName(folder_.File("srv.scf"));
    configuration.Load();
    configuration.AddUser("Kasa", TSecretText(kPassword), "", false, 4);
    bool failed = false;
    EXPECT_TRUE(configuration.AddDatabase("FIRMA", "", folder_.File("firma"), failed));
    configuration.AddDatabaseUser("FIRMA", "Kasa", TConfiguration::AllRights());
    configuration.AddUser("Okur", TSecretText(kReaderPassword), "", false, 4);
    configuration.AddDatabaseUser("FIRMA", "Okur", (TRightsSet(1) << drRead) | (TRightsSet(1) << drInsert));
    EXPECT_TRUE(configuration.Save());
    std::ofstream(folder_.File("pw")) << kPassword << "\n";
    std::ofstream(folder_.File("okur-pw")) << kReaderPassword << "\n";
    server_ = std::make_unique<TServerProcess>("tavrix-server", folder_, server_options);
    remote_ = "127.0.0.1:" + std::to_string(server_->Port()) + "/FIRMA";
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "tvx is not built here";
  }
  ProgramResult Tvx(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
    arguments.insert(arguments.begin(), std::string(TAVRIX_BIN_DIR) + "/tvx");
    RunOptions options;
    options.errors = ErrorOutput::Capture;
    options.environment = std::move(environment);
    return RunProgram(arguments, options);
  }
  // The command on the server as `user`: DIR after the command name, the login options at the end.
  ProgramResult Remote(std::vector<std::string> command, const std::string& user = "Kasa") {
    command.insert(command.begin() + 1, remote_);
    command.insert(command.end(), {"--user", user, "--password-file", folder_.File(user == "Kasa" ? "pw" : "okur-pw")});
    return Tvx(command);
  }
  // The command on the local folder "yerel".
  ProgramResult Local(std::vector<std::string> command) {
    command.insert(command.begin() + 1, folder_.File("yerel"));
    return Tvx(command);
  }
  // The same command on the local folder and on the server; both must succeed.
  std::string Both(const std::vector<std::string>& command) {
    const ProgramResult here = Local(command);
    const ProgramResult there = Remote(command);
    EXPECT_EQ(here.exitCode, 0) << here.errors;
    EXPECT_EQ(there.exitCode, 0) << there.errors;
    EXPECT_EQ(there.output, here.output) << command[0];
    return here.output;
  }

  TempFolder folder_;
  std::unique_ptr<TServerProcess> server_;
  std::string remote_;
};

}  // namespace tavrix::testing
