// The order of a durable write-back's file calls, as strace sees them in a driver process:
// nothing of a table is overwritten before the journal (and a commit record) is on the disk,
// names included, and the commit point comes only after every written file was synced.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/tests/journal_driver_helpers.h"
#include "test_support/run_program.h"

namespace tavrix {
namespace {

using JournalWriteOrderTest = JournalFixture;

// The faults of the trace's order, one a line; empty when there are none.
std::string OrderFaults(const std::string& trace, const std::string& folder) {
  std::ifstream in(trace);
  // call(fd<path>, ... or call(... "name" ... for openat and unlink.
  const std::regex on_fd(R"(^\d+\s+(\w+)\(\d+<([^>]*)>(?:, (\d+)\))?)");
  const std::regex named(R"(^\d+\s+(openat|unlink)\((?:[^,]*, )?"([^"]*)\")");
  auto is = [](const std::string& path, const char* extension) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, extension) == 0;
  };
  std::string faults;
  std::set<std::string> unsynced_tables;  // table files written and not synced since
  bool journal_dirty = false;             // journal bytes written and not synced
  bool names_unsynced = false;            // a journal or commit record opened since the folder was synced
  bool record_dirty = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::smatch m;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (std::regex_search(line, m, named) && m[1] == "openat") {
      if (is(m[2], ".jnl") || is(m[2], ".jcm")) names_unsynced = true;
    } else if (std::regex_search(line, m, named) && m[1] == "unlink") {
      if (is(m[2], ".jcm") && !unsynced_tables.empty()) faults += where + "commit record removed before the tables were synced\n";
    } else if (std::regex_search(line, m, on_fd)) {
      const std::string call = m[1];
      const std::string path = m[2];
      if (call == "fsync" && (path == folder || path + "/" == folder)) {
        names_unsynced = false;
      } else if (call == "pwrite64" && is(path, ".jnl")) {
        journal_dirty = true;
      } else if (call == "pwrite64" && is(path, ".jcm")) {
        record_dirty = true;
      } else if (call == "pwrite64" && (is(path, ".dat") || is(path, ".idx") || is(path, ".blb"))) {
        if (journal_dirty) faults += where + "table written before the journal was synced\n";
        if (record_dirty) faults += where + "table written before the commit record was synced\n";
        if (names_unsynced) faults += where + "table written before the folder was synced\n";
        unsynced_tables.insert(path);
      } else if (call == "fdatasync" || call == "fsync") {
        if (is(path, ".jnl")) journal_dirty = false;
        if (is(path, ".jcm")) record_dirty = false;
        unsynced_tables.erase(path);
      } else if (call == "ftruncate" && is(path, ".jnl") && m[3] == "0") {
        for (const std::string& table : unsynced_tables) faults += where + "journal emptied before " + table + " was synced\n";
      }
    }
  }
  return faults;
}

TEST_F(JournalWriteOrderTest, ADurableWriteBackSyncsTheJournalAndItsNameBeforeTheTablesAndTheTablesBeforeItsCommit) {
  if (!testing::ProgramAvailable("strace") || testing::RunProgram({"strace", "-o", "/dev/null", "true"}).exitCode != 0)
    GTEST_SKIP() << "strace cannot trace here";
  struct TCase {
    const char* what;
    std::vector<std::string> commands;
  };
  // The first write-back makes the journal, the next ones reuse it; a BLOB write changes two
  // files; a commit over two tables goes through a commit record.
  const std::vector<TCase> cases = {
      {"write-backs one after another", {"open stok", "shift stok 1", "shift stok 1", "append stok 3 100"}},
      {"two files", {"open stok", "blob stok", "blob stok"}},
      {"two tables", {"open stok", "open cari", "start stok cari", "append stok 1 500", "append cari 1 500", "commit"}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreBase();
    const std::string trace = folder.File("trace.txt");
    auto driver = StartTracedDriver(folder.Path(), trace);
    ASSERT_TRUE(Send(*driver, {"durable on"}));
    ASSERT_TRUE(Send(*driver, c.commands));
    // Its exit code is not asked for: a leak check at exit cannot run under strace.
    driver->Wait();
    EXPECT_EQ(OrderFaults(trace, folder.Path()), "");
    std::ifstream in(trace);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(".jnl>, 0)"), std::string::npos) << "no commit seen";
  }
}

}  // namespace
}  // namespace tavrix
