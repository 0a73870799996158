/*
 * Each test process here is driven by a conversation: a command line goes in, one answer line
 * comes back, and "<eof>" in place of an answer means the process is gone. The fixture works in
 * `folder` and keeps pristine table files in `base`, which SetUp fills once and the other methods
 * only read. A crash test counts the steps of a command list with CountSteps, calls RestoreBase,
 * then passes a step number to RunKilled. What the crash left is judged afterwards by TableStates,
 * AsBefore and LeftoversGone.
 */
#include "engine/core/tests/journal_driver_helpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "test_support/run_program.h"

namespace tavrix {

namespace fs = std::filesystem;

namespace {

const std::string kDriver = std::string(TAVRIX_BIN_DIR) + "/tavrix_table_driver";
// nobody:nogroup
constexpr const char* kUser = "65534";

// The setpriv words go in front, so setpriv starts the driver with the changed IDs. Clearing the
// supplementary groups keeps the caller's group rights from still granting access.
std::vector<std::string> AsUser(std::vector<std::string> arguments) {
  const std::vector<std::string> setpriv = {"setpriv", std::string("--reuid=") + kUser,
                                            std::string("--regid=") + kUser, "--clear-groups"};
  arguments.insert(arguments.begin(), setpriv.begin(), setpriv.end());
  return arguments;
}

// A file that cannot be opened reads as an empty string, so AsBefore sees no difference between a
// missing and an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

const std::vector<std::string> JournalFixture::kTables = {"stok", "cari"};
// IDs 1 to 40 add up to 40 * 41 / 2 = 820.
const std::string JournalFixture::kUnchanged = "stok ok 40 820 ok clean\ncari ok 40 820 ok clean\n";

std::unique_ptr<testing::TTalkingProgram> StartDriver(const std::string& folder, bool as_user) {
  std::vector<std::string> arguments = {kDriver, folder, "2", "1"};
  if (as_user) arguments = AsUser(arguments);
  auto driver = std::make_unique<testing::TTalkingProgram>(arguments);
  EXPECT_EQ(driver->ReadLine(), "ready");
  return driver;
}

std::unique_ptr<testing::TTalkingProgram> StartTracedDriver(const std::string& folder, const std::string& trace) {
  // OrderFaults parses this output: -f with -o puts the process ID at the start of each line, and
  // -y adds the path after the descriptor.
  auto driver = std::make_unique<testing::TTalkingProgram>(std::vector<std::string>{
      "strace", "-y", "-f", "-qq", "-e", "trace=openat,pwrite64,fdatasync,fsync,ftruncate,unlink", "-o", trace,
      kDriver, folder, "2", "1"});
  EXPECT_EQ(driver->ReadLine(), "ready");
  return driver;
}

bool Send(testing::TTalkingProgram& driver, const std::vector<std::string>& commands) {
  for (const std::string& command : commands) {
    const std::string answer = driver.Ask(command);
    if (answer == "<eof>") return false;
    // A refused command fails the test but does not stop the loop; only a dead driver makes the
    // result false.
    EXPECT_EQ(answer.substr(0, 2), "ok") << command << ": " << answer;
  }
  return true;
}

bool CanRunAsUser(const std::string& folder) {
  return testing::ProgramAvailable("setpriv") && testing::RunProgram(AsUser({kDriver, folder})).exitCode == 0;
}

void OpenToReaders(const std::string& folder) {
  chmod(folder.c_str(), 0755);
  for (const auto& entry : fs::directory_iterator(folder)) chmod(entry.path().c_str(), 0644);
}

void JournalFixture::SetUp() {
  auto maker = StartDriver(folder.Path());
  for (const std::string& table : kTables)
    ASSERT_TRUE(Send(*maker, {"create " + table, "open " + table, "append " + table + " 40 1", "blob " + table}));
  // The copies are taken after the driver has ended, so no process is still changing the files.
  maker->Wait();
  for (const std::string& table : kTables)
    for (const char* extension : {".dat", ".idx", ".blb"})
      fs::copy_file(folder.File(table + extension), base.File(table + extension));
}

void JournalFixture::RestoreBase() {
  for (const std::string& table : kTables)
    for (const char* extension : {".dat", ".idx", ".blb"})
      fs::copy_file(base.File(table + extension), folder.File(table + extension), fs::copy_options::overwrite_existing);
}

bool JournalFixture::AsBefore(const std::vector<std::string>& except) {
  for (const std::string& table : kTables)
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      const std::string name = table + extension;
      if (std::find(except.begin(), except.end(), name) != except.end()) continue;
      if (ReadFile(folder.File(name)) != ReadFile(base.File(name))) return false;
    }
  return true;
}

// The "kill-at" command follows `setup` here just as in RunKilled, so both number the steps from
// the same point.
long JournalFixture::CountSteps(const std::vector<std::string>& setup, const std::vector<std::string>& commands) {
  RestoreBase();
  auto driver = StartDriver(folder.Path());
  EXPECT_TRUE(Send(*driver, setup));
  EXPECT_TRUE(Send(*driver, {"kill-at 0"}));
  EXPECT_TRUE(Send(*driver, commands));
  const std::string steps = driver->Ask("steps");
  driver->Wait();
  // Skips the three characters of "ok ", so "ok 12" gives 12.
  return std::stol(steps.substr(3));
}

// RestoreBase is not called, since the journal a killed driver left is what gets counted. Opening
// the table consumes it, so a second call would not repeat the count.
long JournalFixture::CountRecoverySteps() {
  auto counter = StartDriver(folder.Path());
  EXPECT_TRUE(Send(*counter, {"kill-at 0", "open stok"}));
  const std::string steps = counter->Ask("steps");
  counter->Wait();
  return std::stol(steps.substr(3));
}

void JournalFixture::RunKilled(const std::vector<std::string>& setup, const std::vector<std::string>& commands,
                               long step) {
  auto driver = StartDriver(folder.Path());
  ASSERT_TRUE(Send(*driver, setup));
  ASSERT_TRUE(Send(*driver, {"kill-at " + std::to_string(step)}));
  EXPECT_FALSE(Send(*driver, commands)) << "step " << step << " was never reached";
  driver->Wait();
}

std::string JournalFixture::TableStates() {
  auto checker = StartDriver(folder.Path());
  std::string states;
  for (const std::string& table : kTables) {
    checker->Ask("open " + table);
    states += table + " " + checker->Ask("ids " + table) + " " + checker->Ask("verify " + table) + "\n";
  }
  checker->Wait();
  return states;
}

bool JournalFixture::LeftoversGone(bool no_file) {
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".jcm") return false;
    // An empty journal file is no journal.
    if (extension == ".jnl" && (no_file || fs::file_size(entry.path()) != 0)) return false;
  }
  return true;
}

}  // namespace tavrix
