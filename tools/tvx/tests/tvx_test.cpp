// tvx as a program: its exit codes and error lines, `tables`, `info` checked against a
// python3 reader of the data header, and `lock` holding locks against another process
// (tavrix_table_driver, stepped line by line).
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/talking_program.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"
#include "tools/tvx/tvx_command_line.h"

namespace tavrix {
namespace {

const std::string kBin = TAVRIX_BIN_DIR;
const std::string kHeaderReader = std::string(TAVRIX_SOURCE_DIR) + "/engine/core/tests/read_data_header.py";

std::unique_ptr<testing::TTalkingProgram> StartDriver(const std::string& folder) {
  auto driver = std::make_unique<testing::TTalkingProgram>(
      std::vector<std::string>{kBin + "/tavrix_table_driver", folder, "2", "1"});
  EXPECT_EQ(driver->ReadLine(), "ready");
  return driver;
}

// "key: value" lines (repeated keys joined with '|').
std::map<std::string, std::string> KeyValues(const std::string& text, const std::string& separator) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(separator);
    if (at == std::string::npos) continue;
    std::string& value = values[line.substr(0, at)];
    value += (value.empty() ? "" : "|") + line.substr(at + separator.size());
  }
  return values;
}

class TvxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = StartDriver(folder_.Path());
    ASSERT_EQ(driver_->Ask("create stok"), "ok");
    ASSERT_EQ(driver_->Ask("create alfa"), "ok");
    ASSERT_EQ(driver_->Ask("open stok"), "ok");
    ASSERT_EQ(driver_->Ask("append stok 7 1"), "ok");
    ASSERT_EQ(driver_->Ask("blob stok"), "ok");
  }

  testing::TempFolder folder_;
  std::unique_ptr<testing::TTalkingProgram> driver_;
};

TEST_F(TvxTest, TablesListsTheDatabasesTablesOneALine) {
  const auto result = Tvx({"tables", folder_.Path()});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output, "alfa\nstok\n");
}

TEST_F(TvxTest, InfoPrintsTheHeaderFactsAPython3ReaderFindsInTheFile) {
  const auto info = Tvx({"info", folder_.Path(), "STOK"});
  ASSERT_EQ(info.exitCode, 0) << info.errors;
  const auto facts = KeyValues(info.output, ": ");
  const auto reader = testing::RunProgram({"python3", kHeaderReader, folder_.File("stok.dat")});
  ASSERT_EQ(reader.exitCode, 0);
  const auto header = KeyValues(reader.output, "=");
  const std::vector<std::pair<std::string, std::string>> same = {
      {"version", "version"},
      {"record count", "record_count"},
      {"record size", "record_size"},
      {"page size", "index_page_size"},
      {"BLOB block size", "blob_block_size"},
      {"locale", "locale"},
      {"description", "description"},
      {"last RecordID", "last_record_id"},
      {"last autoinc", "last_autoinc"},
      {"data change counter", "change_counter"},
      {"field count", "field_count"},
      {"BLOB field count", "blob_field_count"},
  };
  for (const auto& [ours, theirs] : same) EXPECT_EQ(facts.at(ours), header.at(theirs)) << ours;
  EXPECT_EQ(facts.at("record count"), "7");
  EXPECT_EQ(facts.at("encrypted"), header.at("encrypted") == "0" ? "false" : "true");
  EXPECT_EQ(facts.at("user version"), header.at("user_major") + "." + header.at("user_minor"));
  EXPECT_EQ(std::to_string(std::stoi(header.at("next_slot")) - 1), facts.at("record slots"));
  EXPECT_EQ(facts.at("field"), "ID INTEGER|NAME VARCHAR(20)|NOTE MEMO");
  EXPECT_EQ(facts.at("index"), "PRIMARY(RecordID)");
  EXPECT_EQ(facts.at("text index"), "none");
  EXPECT_NE(facts.at("BLOB blocks"), "0");
}

TEST_F(TvxTest, ErrorsAndUsage) {
  struct TCase {
    std::vector<std::string> arguments;
    int exit_code;
    std::string error_start;
  };
  const std::string dir = folder_.Path();
  const std::vector<TCase> cases = {
      {{}, 2, "usage: tvx"},
      {{"frobnicate", dir}, 2, "tvx: unknown command 'frobnicate'"},
      {{"sql", dir, "SELECT 1"}, 2, "tvx: the command 'sql' is not built yet"},
      {{"info", dir}, 2, "tvx: info needs DIR and TABLE"},
      {{"info", dir + "/nowhere", "stok"}, 2, "tvx: no database folder"},
      {{"info", dir, "stok", "--bogus"}, 2, "tvx: unknown option --bogus"},
      {{"info", dir, "\xE8\xA1\xA8"}, 2, "tvx: TABLE holds a character that Windows-1254 cannot hold"},
      {{"lock", dir, "stok", "5"}, 2, "tvx: lock needs one of"},
      {{"lock", dir, "stok", "--read", "--write", "5"}, 2, "tvx: lock needs one of"},
      {{"lock", dir, "stok", "--write", "soon"}, 2, "tvx: SECONDS must be a whole number"},
      {{"lock", dir, "stok", "--record"}, 2, "tvx: option --record needs 1 value"},
      {{"info", dir, "\xC3\x87" "ARI"}, 1, "error 11010: Table or backup file '\xC3\x87" "ARI' does not exist"},
  };
  for (const TCase& c : cases) {
    const auto result = Tvx(c.arguments);
    EXPECT_EQ(result.exitCode, c.exit_code) << result.errors;
    EXPECT_EQ(result.errors.substr(0, c.error_start.size()), c.error_start);
    EXPECT_EQ(result.output, "") << c.error_start;
  }
}

// Every command tells its own usage, in the full usage too, without touching DIR.
TEST(TvxHelp, EveryCommandHasItsUsage) {
  const auto all = Tvx({"--help"});
  ASSERT_EQ(all.exitCode, 0);
  const std::vector<std::string> commands = {
      "tables", "info", "lock", "create", "drop", "rename", "optimize", "copy", "empty", "alter", "backup",
      "backup-info", "restore", "insert", "update", "delete", "dump", "count", "soak", "index-add", "index-drop",
      "find", "ids", "import", "export", "stream-save", "stream-load", "verify", "repair", "upgrade"};
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const auto help = Tvx({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << help.errors;
    EXPECT_EQ(help.output.rfind("usage:\n  " + command + " ", 0), 0u) << help.output;
    EXPECT_EQ(Tvx({"help", command}).output, help.output);
    EXPECT_EQ(Tvx({command, "/nowhere", "T", "--help"}).output, help.output);
    // The full usage holds the command's lines.
    EXPECT_NE(all.output.find(help.output.substr(help.output.find('\n') + 1, 20)), std::string::npos);
  }
  EXPECT_EQ(Tvx({"lock", "--help"}).output.rfind(
                "usage:\n  lock DIR TABLE (--read | --write | --record N | --transaction) SECONDS\n", 0),
            0u);
}

TEST_F(TvxTest, AHeldWriteLockMakesAnotherProcessesWriteFailAfterItsRetries) {
  testing::TTalkingProgram lock({kBin + "/tvx", "lock", folder_.Path(), "STOK", "--write", "120"});
  ASSERT_EQ(lock.ReadLine(), "locked");
  EXPECT_EQ(driver_->Ask("append stok 1 100"), "error 10227");
  lock.Kill(SIGTERM);
  EXPECT_EQ(driver_->Ask("append stok 1 100"), "ok");
  EXPECT_EQ(driver_->Ask("ids stok"), "ok 8 128");
}

TEST_F(TvxTest, HeldRecordLocksAndTransactionsKeepOtherProcessesOut) {
  {
    testing::TTalkingProgram lock({kBin + "/tvx", "lock", folder_.Path(), "stok", "--record", "3", "120"});
    ASSERT_EQ(lock.ReadLine(), "locked");
    EXPECT_EQ(driver_->Ask("lockrecord stok 3"), "error 10258");
    EXPECT_EQ(driver_->Ask("locktable stok"), "error 10241");
    EXPECT_EQ(driver_->Ask("lockrecord stok 4"), "ok");
    EXPECT_EQ(driver_->Ask("unlockrecord stok 4"), "ok");
  }
  {
    testing::TTalkingProgram lock({kBin + "/tvx", "lock", folder_.Path(), "stok", "--transaction", "120"});
    ASSERT_EQ(lock.ReadLine(), "locked");
    EXPECT_EQ(driver_->Ask("start stok"), "error 10229");
    EXPECT_EQ(driver_->Ask("ids stok"), "ok 7 28");
  }
  // A hold of 0 seconds lets go by itself.
  const auto result = Tvx({"lock", folder_.Path(), "stok", "--write", "0"});
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output, "locked\n");
  EXPECT_EQ(driver_->Ask("lockrecord stok 3"), "ok");
}

TEST(TvxCommandLineTest, OptionsTakeTheValuesTheirCommandDeclares) {
  const tvx::TOptionArity arity = {{"--record", 1}, {"--write", 0}, {"--range", 2}};
  const auto line = tvx::ParseCommandLine("lock", {"d", "--record", "3", "t", "--write", "--range", "a", "b", "9"}, arity);
  EXPECT_EQ(line.Positional, (std::vector<std::string>{"d", "t", "9"}));
  EXPECT_EQ(line.Value("--record"), "3");
  EXPECT_TRUE(line.Has("--write"));
  EXPECT_EQ(line.Options.at("--range"), (std::vector<std::string>{"a", "b"}));
  const auto ended = tvx::ParseCommandLine("lock", {"--", "--write"}, arity);
  EXPECT_EQ(ended.Positional, std::vector<std::string>{"--write"});
  EXPECT_THROW(tvx::ParseCommandLine("lock", {"--range", "a"}, arity), tvx::EUsage);
  EXPECT_EQ(tvx::EngineText("\xC4\xB0stanbul \xC5\x9F", "x"), "\xDDstanbul \xFE");
  EXPECT_THROW(tvx::EngineText("\xE2\x82", "x"), tvx::EUsage);
  EXPECT_EQ(tvx::PeopleText("\xDD\xFE\xF0"), "\xC4\xB0\xC5\x9F\xC4\x9F");
}

}  // namespace
}  // namespace tavrix
