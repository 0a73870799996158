// A second program on a database folder for the tests of sharing between processes. It
// reads one command a line from standard input and answers each with one line: "ok ..." or
// "error CODE". Usage: tavrix_table_driver DIR [LOCK_RETRIES [LOCK_WAIT_MS [READ_LOCK_RETRIES]]]
//
//   create T | open T [exclusive] | close T | drop T | rename T NEW
//   backup [LEVEL] FILE T ... | restore FILE T ... (the error's code when either fails)
//   append T COUNT FIRST_ID | ids T (count and sum) | changed T | blob T
//   append-locked T COUNT FIRST_ID (each new slot record-locked while it is written, as a
//     cursor's append does)
//   start [T ...] | commit | commit-keep | rollback
//   cycles N T ... (N transactions over the tables, each appending one record to every one)
//   keep-appending T ... (such transactions, record IDs 0, 1, ..., one after another: "ok
//     running" after the first, then on until a line comes in, then "ok CYCLES")
//   lockrecord T SLOT | unlockrecord T SLOT | locktable T | unlocktable T | exit
//   shift T DELTA (adds DELTA to every record's ID in place) | verify T ("ok clean" or the faults)
//   keep-shifting T DELTA (such shifts one after another: "ok running" after the first, then
//     on until a line comes in, then "ok SHIFTS")
//   keep-reopening T (opens and closes the table one time after another: "ok running" after
//     the first, then on until a line comes in, then "ok TIMES")
//   durable on|off (every write-back forced to the disk, or not)
//   journal T ("ok none", or "ok SIZE" of the journal file beside the table)
//   rename-field T POSITION NAME
//   lock-file ("ok on|off ATTEMPTS": whether the lock file is used, and the attempts its
//     open made)
//   kill-at N (the process kills itself at the N-th journal step; 0 only counts) | steps
//   pause-at N (at the N-th journal step the process answers "paused" and waits for a line)
//   pause-in-copy (the first copy of a later backup or restore answers "paused" and waits for
//     a line)
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <exception>
#include <thread>
#include <iostream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/table_journal.h"
#include "engine/core/tests/table_records_helpers.h"

namespace tavrix {
namespace {

class TDriver {
 public:
  TDriver(const std::string& folder, int retries, int wait, int read_retries) {
    engine_.Activate(TEngineActivation{});
    if (read_retries >= 0) {
      engine_.TableReadLockRetryCount = static_cast<uint16_t>(read_retries);
      engine_.TableReadLockWaitTime = static_cast<uint16_t>(wait);
    }
    // Locks that cannot be had are reported soon; the defaults would wait for minutes.
    engine_.TableWriteLockRetryCount = engine_.TableTransLockRetryCount = static_cast<uint16_t>(retries * 10);
    engine_.TableWriteLockWaitTime = engine_.TableTransLockWaitTime = static_cast<uint16_t>(wait);
    session_ = engine_.CreateSession();
    session_->SetLockRetryCount(static_cast<uint8_t>(retries));
    session_->SetLockWaitTime(static_cast<uint16_t>(wait));
    directory_ = session_->OpenDirectory("", folder, false);
  }

  std::string Run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    const std::string table_name = words.empty() ? "" : words[0];
    try {
      if (command == "create") {
        directory_->CloseTable(directory_->CreateTable(table_name, false, SampleTableCreation()), false, false,
                               false, false);
      } else if (command == "open") {
        const bool exclusive = words.size() > 1 && words[1] == "exclusive";
        tables_[table_name] =
            directory_->OpenTable(table_name, table_name, exclusive, false, false, false, false, true);
      } else if (command == "close") {
        directory_->CloseTable(&Table(table_name), false, false, false, false);
        tables_.erase(table_name);
      } else if (command == "drop") {
        directory_->DeleteTable(table_name);
      } else if (command == "rename") {
        directory_->RenameTableFiles(table_name, *directory_, false, words.at(1));
      } else if (command == "backup" || command == "restore") {
        // A backup's first word may be its compression level.
        const bool level_given = command == "backup" && !words.empty() && words[0].size() == 1 && isdigit(words[0][0]);
        const uint8_t level = level_given ? uint8_t(words[0][0] - '0') : 0;
        if (level_given) words.erase(words.begin());
        const std::vector<std::string> names(words.begin() + 1, words.end());
        const bool done = command == "backup" ? directory_->Backup(words.at(0), "", level, names, false, false)
                                              : directory_->Restore(words.at(0), names, false, false);
        if (!done) std::rethrow_exception(directory_->LastMaintenanceError());
      } else if (command == "append") {
        AppendRecords(Table(table_name), std::stoi(words.at(1)), std::stoi(words.at(2)));
      } else if (command == "append-locked") {
        TDataTable& table = Table(table_name);
        for (int32_t i = 0; i < std::stoi(words.at(1)); ++i) {
          const int32_t slot = table.GetRecordSlotCount() + 1;
          table.LockRecord(slot, &table);
          table.ReadUnlock();
          AppendRecords(table, 1, std::stoi(words.at(2)) + i);
          table.UnlockRecord(slot, &table);
        }
      } else if (command == "ids") {
        const std::vector<int32_t> ids = ReadRecordIds(Table(table_name));
        return "ok " + std::to_string(ids.size()) + " " + std::to_string(std::accumulate(ids.begin(), ids.end(), 0LL));
      } else if (command == "changed") {
        TDataTable& table = Table(table_name);
        const bool changed = table.ReadLock();
        table.ReadUnlock();
        return changed ? "ok changed" : "ok unchanged";
      } else if (command == "blob") {
        WriteBlobOnly(Table(table_name));
      } else if (command == "start") {
        directory_->StartTransaction(false, words);
      } else if (command == "commit" || command == "commit-keep") {
        directory_->Commit(false, command == "commit");
      } else if (command == "rollback") {
        directory_->Rollback();
      } else if (command == "cycles") {
        const std::vector<std::string> names(words.begin() + 1, words.end());
        for (int cycle = 0; cycle < std::stoi(words.at(0)); ++cycle) {
          directory_->StartTransaction(false, names);
          for (const std::string& name : names) AppendRecords(Table(name), 1, cycle);
          directory_->Commit(false, true);
        }
      } else if (command == "keep-appending") {
        int cycles = 0;
        for (;; ++cycles) {
          directory_->StartTransaction(false, words);
          for (const std::string& name : words) AppendRecords(Table(name), 1, cycles);
          directory_->Commit(false, true);
          if (cycles == 0) std::cout << "ok running" << std::endl;
          if (LineWaiting()) break;
          // A moment between transactions lets whole-database locks in.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::string stop;
        std::getline(std::cin, stop);
        return "ok " + std::to_string(cycles + 1);
      } else if (command == "shift") {
        ShiftRecordIds(Table(table_name), std::stoi(words.at(1)));
      } else if (command == "keep-shifting") {
        int shifts = 0;
        for (;; ++shifts) {
          ShiftRecordIds(Table(table_name), std::stoi(words.at(1)));
          if (shifts == 0) std::cout << "ok running" << std::endl;
          if (LineWaiting()) break;
          // A moment between write-backs lets readers in.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::string stop;
        std::getline(std::cin, stop);
        return "ok " + std::to_string(shifts + 1);
      } else if (command == "keep-reopening") {
        int times = 0;
        for (;; ++times) {
          directory_->CloseTable(
              directory_->OpenTable(table_name, table_name, false, false, false, false, false, true), false, false,
              false, false);
          if (times == 0) std::cout << "ok running" << std::endl;
          if (LineWaiting()) break;
        }
        std::string stop;
        std::getline(std::cin, stop);
        return "ok " + std::to_string(times + 1);
      } else if (command == "durable") {
        session_->SetForceBufferFlush(words.at(0) == "on");
      } else if (command == "journal") {
        struct stat info;
        const std::string path = Table(table_name).Journal().Path();
        return stat(path.c_str(), &info) == 0 ? "ok " + std::to_string(info.st_size) : "ok none";
      } else if (command == "rename-field") {
        RenameField(Table(table_name), std::stoi(words.at(1)), words.at(2));
      } else if (command == "verify") {
        std::string faults;
        bool data_ok = true, index_ok = true, blob_ok = true;
        Table(table_name).VerifyFileHeaders([&](const std::string& text) { faults += " " + text; }, true, data_ok,
                                            index_ok, blob_ok);
        return faults.empty() && data_ok && index_ok && blob_ok ? "ok clean" : "ok faults" + faults;
      } else if (command == "lock-file") {
        TDataDirectoryLocks& locks = directory_->Locks();
        return std::string("ok ") + (locks.LockingOff() ? "off " : "on ") + std::to_string(locks.OpenAttemptsMade());
      } else if (command == "kill-at") {
        kill_at_ = std::stol(words.at(0));
        steps_ = 0;
        SetJournalStepHook([this] {
          if (++steps_ == kill_at_) raise(SIGKILL);
        });
      } else if (command == "pause-at") {
        const long pause_at = std::stol(words.at(0));
        steps_ = 0;
        SetJournalStepHook([this, pause_at] {
          if (++steps_ != pause_at) return;
          std::cout << "paused" << std::endl;
          std::string go;
          std::getline(std::cin, go);
        });
      } else if (command == "pause-in-copy") {
        directory_->SetProgressCallback(this, [](void*, const std::string&, int32_t) {
          static bool paused = false;
          if (paused) return;
          paused = true;
          std::cout << "paused" << std::endl;
          std::string go;
          std::getline(std::cin, go);
        });
      } else if (command == "steps") {
        return "ok " + std::to_string(steps_);
      } else if (command == "lockrecord") {
        TDataTable& table = Table(table_name);
        table.LockRecord(std::stoi(words.at(1)), &table);
        table.ReadUnlock();
      } else if (command == "unlockrecord") {
        Table(table_name).UnlockRecord(std::stoi(words.at(1)), &Table(table_name));
      } else if (command == "locktable") {
        Table(table_name).LockTable();
      } else if (command == "unlocktable") {
        Table(table_name).UnlockTable();
      } else {
        return "error usage";
      }
    } catch (const ETavrixEngineError& error) {
      return "error " + std::to_string(error.ErrorCode());
    } catch (const std::exception& error) {
      return std::string("error ") + error.what();
    }
    return "ok";
  }

 private:
  static bool LineWaiting() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0;
  }

  TDataTable& Table(const std::string& name) {
    const auto found = tables_.find(name);
    if (found == tables_.end()) throw std::runtime_error("not-open");
    return *found->second;
  }

  TDataEngine engine_;
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  std::map<std::string, TDataTable*> tables_;
  long kill_at_ = 0;
  long steps_ = 0;
};

}  // namespace
}  // namespace tavrix

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tavrix_table_driver DIR [LOCK_RETRIES [LOCK_WAIT_MS [READ_LOCK_RETRIES]]]\n";
    return 2;
  }
  tavrix::TDriver driver(argv[1], argc > 2 ? std::stoi(argv[2]) : 2, argc > 3 ? std::stoi(argv[3]) : 1,
                         argc > 4 ? std::stoi(argv[4]) : -1);
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "exit") break;
    std::cout << driver.Run(line) << std::endl;
  }
  return 0;
}
