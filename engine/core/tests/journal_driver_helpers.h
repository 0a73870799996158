// Test helper: tables "stok" and "cari" (40 records and a BLOB each) made by a
// tavrix_table_driver process, copies of their files as they were made, and drivers that are
// talked to, killed at a chosen journal step, or run as a user without write access.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support/talking_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {

// A driver on `folder`; `as_user` runs it through setpriv as an unprivileged user and group.
std::unique_ptr<testing::TTalkingProgram> StartDriver(const std::string& folder, bool as_user = false);

// A driver on `folder` run under strace, writing its file calls (descriptors named by their
// paths) to `trace`.
std::unique_ptr<testing::TTalkingProgram> StartTracedDriver(const std::string& folder, const std::string& trace);

// Sends the commands one by one, expecting "ok"; false when the driver died on the way.
bool Send(testing::TTalkingProgram& driver, const std::vector<std::string>& commands);

// Whether a driver run through setpriv as an unprivileged user can open the database in
// `folder` here (setpriv is there, and that user may run the driver and enter the folder).
bool CanRunAsUser(const std::string& folder);

// The folder and its files readable by everybody, as a shared database folder is.
void OpenToReaders(const std::string& folder);

class JournalFixture : public ::testing::Test {
 protected:
  static const std::vector<std::string> kTables;
  static const std::string kUnchanged;  // TableStates() of the tables as made

  void SetUp() override;
  // The tables' files as they were made.
  void RestoreBase();
  // The tables' files byte for byte as they were made, but for those named in `except`.
  bool AsBefore(const std::vector<std::string>& except = {});
  // The journal steps of `commands` run to the end after `setup`.
  long CountSteps(const std::vector<std::string>& setup, const std::vector<std::string>& commands);
  // `setup`, then `commands` in a driver that kills itself at step `step`.
  void RunKilled(const std::vector<std::string>& setup, const std::vector<std::string>& commands, long step);
  // The journal steps of the rollback the next user of `stok` runs, the folder as left.
  long CountRecoverySteps();
  // IDs (count and sum) and a verification of each table, by a fresh process.
  std::string TableStates();
  // No journal holding anything, nor a commit record, is left in the folder; with `no_file`
  // not even an empty journal file.
  bool LeftoversGone(bool no_file = false);

  testing::TempFolder folder;
  testing::TempFolder base;
};

}  // namespace tavrix
