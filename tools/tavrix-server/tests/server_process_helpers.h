// A tavrix-server process (or the test server) of the host tests, on free ports of 127.0.0.1.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/server/configuration.h"
#include "test_support/process_status.h"
#include "test_support/run_program.h"
#include "test_support/talking_program.h"
#include "test_support/temp_folder.h"

namespace tavrix::testing {

inline constexpr int32_t kReceiveWait = 2;  // seconds, the server's setting in these tests

// Configures the user Kasa (password "kasa-1") with every right on the database FIRMA in
// `folder`, in the loaded `configuration`.
inline void AddKasaAndFirma(TConfiguration& configuration, const std::string& folder) {
  configuration.AddUser("Kasa", TSecretText("kasa-1"), "", false, 4);
  bool failed = false;
  configuration.AddDatabase("FIRMA", "", folder, failed);
  configuration.AddDatabaseUser("FIRMA", "Kasa", TConfiguration::AllRights());
}

// Saves the configuration srv.scf in `folder`, which a TServerProcess on `folder` reads: the
// user Kasa with every right on FIRMA, the folder "firma" in `folder`, and what `more` adds.
inline void SaveKasaAndFirma(TDataEngine& engine, const TempFolder& folder,
                             const std::function<void(TConfiguration&)>& more = {}) {
  TConfiguration configuration(engine, nullptr);
  configuration.SetFileName(folder.File("srv.scf"));
  configuration.Load();
  AddKasaAndFirma(configuration, folder.File("firma"));
  if (more) more(configuration);
  EXPECT_TRUE(configuration.Save());
}

// The thread-sanitizer build has the server but not tvx.
inline bool TvxBuilt() { return std::filesystem::exists(std::string(TAVRIX_BIN_DIR) + "/tvx"); }

// What `tvx ARGUMENTS...` prints (it must succeed).
inline std::string RunTvx(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {std::string(TAVRIX_BIN_DIR) + "/tvx"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.errors = ErrorOutput::Capture;
  const ProgramResult run = RunProgram(command, options);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  return run.output;
}

// A server process on free ports of 127.0.0.1.
class TServerProcess {
 public:
  TServerProcess(const std::string& program, const TempFolder& folder,
                 const std::vector<std::string>& more = {})
      : program_(Arguments(program, folder, more)) {
    std::istringstream ready(program_.ReadLine());
    std::string word;
    while (ready >> word) {
      if (word.rfind("main=", 0) == 0) port_ = std::stoi(word.substr(5));
      if (word.rfind("admin=", 0) == 0) admin_port_ = std::stoi(word.substr(6));
      if (word.rfind("pid=", 0) == 0) pid_ = std::stoi(word.substr(4));
    }
  }
  int Port() const { return port_; }
  int AdminPort() const { return admin_port_; }
  // Resident memory in KiB.
  long ResidentKiB() const { return ProcessStatusKiB("VmRSS", pid_); }
  int Terminate() { return program_.Kill(SIGTERM); }

 private:
  static std::vector<std::string> Arguments(const std::string& program, const TempFolder& folder,
                                            const std::vector<std::string>& more) {
    std::vector<std::string> arguments = {std::string(TAVRIX_BIN_DIR) + "/" + program,
                                          "--config", folder.File("srv"), "--address", "127.0.0.1",
                                          "--admin-address", "127.0.0.1", "--port", "0", "--admin-port", "0",
                                          "--threads", "4", "--receive-wait", std::to_string(kReceiveWait)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }
  TTalkingProgram program_;
  int port_ = 0;
  int admin_port_ = 0;
  int pid_ = 0;
};

}  // namespace tavrix::testing
