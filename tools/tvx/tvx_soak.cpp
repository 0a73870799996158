/*
 * Puts one table under load from several processes, some killed midway if asked, and then compares
 * its rows with what the processes logged. `RunSoak` creates the table and starts this same
 * program once per worker; each `TSoakWorker` logs its intents, applies them through the engine
 * and logs the outcome. Afterwards `ReadLog` replays the logs into the values each row may hold,
 * `ReadTable` collects the rows and faults actually found, and `RunSoak` counts the differences.
 * The logs are the only link between the two halves, so the order of log lines and engine calls
 * must stay as it is.
 */
#include "tools/tvx/tvx_soak.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/field_types.h"
#include "tools/tvx/tvx_database.h"

namespace tavrix::tvx {

// --check-only: no workers; the table of an earlier run is checked against its logs again
// (tests plant a lost and a phantom row in between).
const TOptionArity kSoakOptions = {{"--procs", 1}, {"--seconds", 1}, {"--crash", 0}, {"--check-only", 0}};
const TOptionArity kSoakWorkerOptions = {{"--worker", 1}, {"--seed", 1}, {"--seconds", 1}};

namespace {

constexpr const char* kSoakTable = "SOAK";
// Keeps the workers' IDs apart: the third row that worker 2 appends is 20000003. With the limit of
// 64 workers in `RunSoak` the last range starts at 640000000, well within int32_t.
constexpr int32_t kRowsPerWorker = 10000000;
// Cannot be mistaken for a stored V, since an append writes 0 and each edit adds 1.
constexpr int32_t kAbsent = -1;

std::string LogPath(const std::string& folder, long worker) {
  return folder + "/soak-" + std::to_string(worker) + ".log";
}

// ---- the worker ----

class TSoakWorker {
 public:
  TSoakWorker(TTvxDatabase& database, long worker, unsigned seed)
      : database_(database), cursor_(database.Directory()), worker_(worker), random_(seed) {
    // A lock not had within these limits comes back as an engine error, which `RunGroup` logs as a
    // refused group.
    database.Session().SetLockRetryCount(250);
    database.Session().SetLockWaitTime(2);
    cursor_.SetTableName(kSoakTable);
    cursor_.Open();
    const std::string path = LogPath(database.Directory().GetPath(), worker);
    // Lines are appended without a user-space buffer, so a killed process loses none that `write`
    // has taken. `RunSoakWorkers` removes old logs first, so runs do not mix.
    log_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log_ < 0) throw std::runtime_error("cannot write the soak log " + path);
  }
  ~TSoakWorker() {
    if (log_ >= 0) ::close(log_);
  }

  void Run(std::chrono::steady_clock::time_point until) {
    // The time is looked at only between groups; a group once begun runs on to its outcome.
    while (std::chrono::steady_clock::now() < until) {
      // 0 to 7 make a single change without a transaction, 8 a transaction that commits, and 9 one
      // that is rolled back on purpose.
      const int kind = std::uniform_int_distribution<int>(0, 9)(random_);
      const bool transaction = kind >= 8;
      const int changes = transaction ? std::uniform_int_distribution<int>(1, 3)(random_) : 1;
      RunGroup(transaction, changes, transaction && kind == 9);
    }
  }

 private:
  struct TChange {
    char Kind;  // A, E, D
    int32_t Id;
    int32_t Value;
  };

  void Line(const std::string& text) {
    const std::string line = text + "\n";
    if (::write(log_, line.data(), line.size()) != ssize_t(line.size())) throw std::runtime_error("soak log write");
  }

  TChange Choose() {
    const int pick = std::uniform_int_distribution<int>(0, 9)(random_);
    // 0 to 3 append, 4 to 7 edit, 8 and 9 delete; with no live rows an append is the only choice.
    // `appended_` is not taken back when a group fails, so an ID is never used twice and a
    // leftover row cannot pass for a later one.
    if (live_.empty() || pick < 4) return {'A', int32_t(worker_) * kRowsPerWorker + ++appended_, 0};
    auto at = live_.begin();
    std::advance(at, std::uniform_int_distribution<size_t>(0, live_.size() - 1)(random_));
    if (pick < 8) return {'E', at->first, at->second + 1};
    return {'D', at->first, 0};
  }

  // Positions on the row and reads it into `record`; false when it is not there.
  bool Find(int32_t id, std::vector<uint8_t>& record) {
    // The key is built from an otherwise blank record that holds just the ID. `record` must
    // already have the cursor's record size, because the probe copies its length.
    std::vector<uint8_t> probe(record.size(), 0);
    cursor_.SetFieldData(1, probe, false, false, reinterpret_cast<const uint8_t*>(&id));
    std::vector<uint8_t> key(kKeyBufferSize, 0);
    cursor_.BuildKey(probe, key.data());
    cursor_.PrepareRead();
    const bool found = cursor_.SeekKey(key.data(), false, false);
    // Ends the read on both outcomes, before the result is looked at.
    cursor_.ReadUnlockTable();
    if (!found) return false;
    return cursor_.GetCurRecord(record, false) == 0;
  }

  void Apply(const TChange& change) {
    std::vector<uint8_t> record(cursor_.GetRecordBuffer().size(), 0);
    if (change.Kind == 'A') {
      cursor_.InitNewRecord(record);
      // `worker_` is a long, but field 2 takes the bytes of a 32-bit integer.
      const int32_t w = int32_t(worker_);
      cursor_.SetFieldData(1, record, false, false, reinterpret_cast<const uint8_t*>(&change.Id));
      cursor_.SetFieldData(2, record, false, false, reinterpret_cast<const uint8_t*>(&w));
      cursor_.SetFieldData(3, record, false, false, reinterpret_cast<const uint8_t*>(&change.Value));
      cursor_.AppendRecord(record);
      return;
    }
    // Only this worker changes its rows, so a missing one is no conflict with others. This
    // exception is not an engine error: it passes the handler in `RunGroup` and ends the worker's
    // run.
    if (!Find(change.Id, record)) throw std::runtime_error("soak row " + std::to_string(change.Id) + " is missing");
    if (change.Kind == 'D') {
      cursor_.DeleteRecord(record);
      return;
    }
    if (cursor_.GetCurRecord(record, true) != 0) throw std::runtime_error("soak row lost its position");
    cursor_.SetFieldData(3, record, false, false, reinterpret_cast<const uint8_t*>(&change.Value));
    cursor_.ModifyRecord(record);
  }

  // Runs one group: plan and log the intents, apply them, log the outcome. `live_` changes only
  // after the C line, so a refused or rolled back group leaves the next choices based on committed
  // rows.
  void RunGroup(bool transaction, int changes, bool roll_back) {
    const long group = ++groups_;
    std::vector<TChange> planned;
    std::map<int32_t, int32_t> state = live_;
    for (int i = 0; i < changes; ++i) {
      TChange change = Choose();
      // Within one group a row changes once (choices see the state before the group).
      bool repeated = false;
      // A repeat is dropped before it is logged, so a group drawn with three changes may hold
      // fewer. The first choice always stays, so no group is empty.
      for (const TChange& earlier : planned) repeated = repeated || earlier.Id == change.Id;
      if (repeated) continue;
      planned.push_back(change);
      // Must come before the change itself: a kill in between then leaves an open group, for which
      // the check accepts both states. A change made before its intent could show up as an
      // unexplained row.
      Line("I " + std::to_string(group) + " " + change.Kind + " " + std::to_string(change.Id) + " " +
           std::to_string(change.Value));
    }
    TDataDirectory& directory = database_.Directory();
    try {
      if (transaction) directory.StartTransaction(false, {kSoakTable});
      for (const TChange& change : planned) Apply(change);
      if (transaction && roll_back) {
        directory.Rollback();
        // Written only after the rollback has returned; until then the group counts as open.
        Line("R " + std::to_string(group));
        cursor_.Resync();
        return;
      }
      if (transaction) directory.Commit(false, true);
    } catch (const ETavrixEngineError& error) {
      // Refused (a lock not had in time): nothing of the group stays.
      if (directory.TransactionActive()) directory.Rollback();
      // A failing resync must not keep the R line below from being written, or the refused group
      // would look cut short.
      try {
        cursor_.Resync();
      } catch (const ETavrixEngineError&) {
      }
      // The error code is for the reader of the log; `ReadLog` stops at the group number.
      Line("R " + std::to_string(group) + " " + std::to_string(error.ErrorCode()));
      return;
    }
    // A kill between the commit and this line leaves a saved group without outcome, which the
    // check allows for.
    Line("C " + std::to_string(group));
    for (const TChange& change : planned) {
      if (change.Kind == 'D')
        live_.erase(change.Id);
      else
        live_[change.Id] = change.Value;
    }
  }

  TTvxDatabase& database_;
  TDataCursor cursor_;
  long worker_;
  std::mt19937 random_;
  int log_ = -1;
  long groups_ = 0;
  int32_t appended_ = 0;
  std::map<int32_t, int32_t> live_;  // this worker's rows: ID -> V
};

// ---- the check ----

struct TExpected {
  // Rows that must hold one value, and rows that may hold any of several (kAbsent: gone).
  std::map<int32_t, std::set<int32_t>> Allowed;
  // Counts changes, not groups: a committed transaction of three adds 3.
  long Committed = 0;
};

// Replays one worker's log in order. Intents wait in `open` under their group number until a C
// applies them to `rows` or an R drops them.
void ReadLog(const std::string& path, TExpected& expected) {
  std::ifstream in(path);
  std::map<int32_t, int32_t> rows;  // committed state: ID -> V
  std::map<long, std::vector<std::tuple<char, int32_t, int32_t>>> open;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    char kind = 0;
    long group = 0;
    words >> kind >> group;
    if (kind == 'I') {
      char change = 0;
      int32_t id = 0, value = 0;
      words >> change >> id >> value;
      open[group].emplace_back(change, id, value);
    } else if (kind == 'C') {
      for (const auto& [change, id, value] : open[group]) {
        if (change == 'D')
          rows.erase(id);
        else
          rows[id] = value;
        ++expected.Committed;
      }
      open.erase(group);
    } else if (kind == 'R') {
      open.erase(group);
    }
  }
  for (const auto& [id, value] : rows) expected.Allowed[id] = {value};
  // A group without an outcome was cut short: its rows may be as before or as after.
  for (const auto& [group, changes] : open) {
    for (const auto& [change, id, value] : changes) {
      std::set<int32_t>& allowed = expected.Allowed[id];
      // A committed row already has its value in the set, so an empty set means a row that was not
      // there before. Cut short, an edit from 4 to 5 allows {4, 5}, a first append {-1, 0}, and a
      // delete of a row at 4 {4, -1}.
      if (allowed.empty()) allowed.insert(rows.count(id) ? rows[id] : kAbsent);
      allowed.insert(change == 'D' ? kAbsent : value);
    }
  }
}

// The table's rows (ID -> V) read through a cursor, and whether its files and indexes verify.
struct TTableState {
  std::map<int32_t, int32_t> Rows;
  std::vector<std::string> Faults;
};

// Collects faults instead of stopping at the first, so that one run reports them together. An
// engine error still gets out, and `RunSoak` then goes on with no rows at all.
TTableState ReadTable(TTvxDatabase& database) {
  TTableState state;
  TDataTable& table = database.OpenTable(kSoakTable);
  bool data_ok = true, index_ok = true, blob_ok = true;
  table.VerifyFileHeaders([&](const std::string& text) { state.Faults.push_back(text); }, true, data_ok, index_ok,
                          blob_ok);
  // `blob_ok` is not judged, as the soak table has integer fields only.
  if (!data_ok || !index_ok) state.Faults.push_back("the table's file headers do not verify");
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(kSoakTable);
  cursor.Open();
  const uint32_t count = cursor.GetTableRecordCount();
  for (int32_t index = 0; index <= cursor.GetIndexCount(); ++index) {
    cursor.SelectIndex(uint8_t(index));
    const uint32_t root = cursor.GetIndexRootPage();
    // A root page of 0 means that the index has no tree, which is right only for an empty table.
    // Otherwise the tree must verify against the table's record count.
    if ((root == 0 && count != 0) || (root != 0 && !cursor.IndexTree().VerifyIndexPage(root, nullptr, count)))
      state.Faults.push_back("index " + std::to_string(index) + " does not verify");
  }
  cursor.SelectIndex(kNaturalOrderIndex);
  cursor.Resync();
  // Goes through the slots, numbered from 1, rather than through an index, so a row that an index
  // has lost is still found.
  for (uint32_t slot = 1; slot <= cursor.GetRecordSlotCount(); ++slot) {
    cursor.ReadRecordBySlot(slot);
    const auto record = std::as_const(cursor).GetRecordBuffer();
    if (TCursorStorage::GetRecordStatus(record) == kSlotFree) continue;
    bool id_null = true, v_null = true;
    int32_t id = 0, value = 0;
    cursor.GetFieldData(1, cursor.GetRecordBuffer(), id_null, reinterpret_cast<uint8_t*>(&id));
    cursor.GetFieldData(3, cursor.GetRecordBuffer(), v_null, reinterpret_cast<uint8_t*>(&value));
    // The map keeps the first V of a repeated ID. The repeat also makes the count below disagree:
    // 5 records with one ID twice leave 4 entries and give two faults.
    if (!state.Rows.emplace(id, value).second) state.Faults.push_back("row " + std::to_string(id) + " twice");
  }
  if (state.Rows.size() != count)
    state.Faults.push_back("record count " + std::to_string(count) + " but " + std::to_string(state.Rows.size()) +
                           " live rows");
  return state;
}

// Index 0 on ID is what `Find` seeks in. In ByW the rows of one worker share a single key value,
// so that index holds many duplicates.
void CreateSoakTable(TTvxDatabase& database) {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(2, "W", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(3, "V", FLD_INTEGER));
  s.Indexes[0].SetFieldNumber(0, 1);
  s.Indexes[1].SetName("ByW");
  s.Indexes[1].SetFieldNumber(0, 2);
  s.SecondaryCount = 1;
  s.IndexPageSize = 1024;
  TDataCursor cursor(database.Directory());
  cursor.SetTableName(kSoakTable);
  cursor.Exclusive = true;
  cursor.CreateTable(s);
}

pid_t StartWorker(const std::string& folder, long worker, unsigned seed, long seconds) {
  const std::vector<std::string> words = {"tvx", "soak-worker", folder, "--worker", std::to_string(worker),
                                          "--seed", std::to_string(seed), "--seconds", std::to_string(seconds)};
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    // The pointers lead into `words`, which must stay alive and unchanged until `execv`; the list
    // has to end with a null pointer.
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    // Reached only if `execv` fails. `_exit` leaves without running the parent's exit handlers or
    // flushing its copied buffers, and 127 makes the parent count a failed worker.
    _exit(127);
  }
  if (pid < 0) throw std::runtime_error("cannot start a soak worker");
  return pid;
}

}  // namespace

void RunSoakWorker(TTvxDatabase& database, const TCommandLine& line, std::ostream&) {
  const long worker = ParseCount(line.Value("--worker"), "--worker", 1000);
  const long seconds = ParseCount(line.Value("--seconds"), "--seconds", 3600);
  TSoakWorker soak(database, worker, unsigned(ParseCount(line.Value("--seed"), "--seed", 0x7fffffff)));
  // The time starts after the constructor has opened the table and the log.
  soak.Run(std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
}

namespace {

// Starts the workers on a new table, kills them at random moments with `crash`, and waits
// for all of them.
void RunSoakWorkers(TTvxDatabase& database, const std::string& folder, long procs, long seconds, bool crash,
                    long& failed, long& killed) {
  // Workers append to their logs and number groups from 1 again, so old lines would mix with new
  // groups of the same number.
  for (long worker = 1; worker <= procs; ++worker) ::unlink(LogPath(folder, worker).c_str());
  // Must be done before the first worker starts, since each opens the table at once.
  CreateSoakTable(database);
  std::mt19937 random(std::random_device{}());
  const auto start = std::chrono::steady_clock::now();
  std::map<pid_t, std::chrono::steady_clock::time_point> kill_at;
  std::vector<pid_t> workers;
  for (long worker = 1; worker <= procs; ++worker) {
    const pid_t pid = StartWorker(folder, worker, unsigned(random() & 0x7fffffff), seconds);
    workers.push_back(pid);
    if (crash) {
      // Each worker gets its own moment, from 200 ms after the common start up to the full run
      // time. One that ends earlier is not killed.
      const auto after = std::chrono::milliseconds(std::uniform_int_distribution<long>(200, seconds * 1000)(random));
      kill_at[pid] = start + after;
    }
  }
  std::set<pid_t> running(workers.begin(), workers.end());
  while (!running.empty()) {
    int status = 0;
    // Does not block, so the same loop can also watch the kill times.
    const pid_t done = waitpid(-1, &status, WNOHANG);
    if (done > 0 && running.erase(done)) {
      // Exit code 0 and death by SIGKILL are the expected ends; another signal or exit code is a
      // failure.
      if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        ++failed;
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    for (auto& [pid, when] : kill_at) {
      // A worker already waited for is passed over, because the system may have given its pid to
      // another process.
      if (running.count(pid) && now >= when) {
        ::kill(pid, SIGKILL);
        // Keeps the next rounds from sending and counting the kill again before the worker has
        // been collected.
        when = std::chrono::steady_clock::time_point::max();
        ++killed;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

void RunSoak(TTvxDatabase& database, const TCommandLine& line, std::ostream& out) {
  const long procs = ParseCount(line.Value("--procs"), "--procs", 64);
  const long seconds = ParseCount(line.Value("--seconds"), "--seconds", 3600);
  const bool crash = line.Has("--crash");
  if (procs < 1) throw EUsage("--procs must be at least 1");
  const std::string folder = database.Directory().GetPath();
  long failed = 0, killed = 0;
  // With --check-only, --procs must match the earlier run: only logs 1 to `procs` are read, and
  // rows of further workers would count as phantom.
  if (!line.Has("--check-only")) RunSoakWorkers(database, folder, procs, seconds, crash, failed, killed);

  TExpected expected;
  for (long worker = 1; worker <= procs; ++worker) ReadLog(LogPath(folder, worker), expected);
  TTableState table;
  try {
    table = ReadTable(database);
  } catch (const ETavrixEngineError& error) {
    table.Faults.push_back(std::string("the table does not open: ") + error.what());
  }
  long lost = 0, phantom = 0;
  for (const auto& [id, allowed] : expected.Allowed) {
    const auto row = table.Rows.find(id);
    const int32_t found = row == table.Rows.end() ? kAbsent : row->second;
    // A row that is gone without leave is lost, and so is one with a wrong value that had to
    // exist: allowed {4}, found 3. If the row could also be gone, a wrong value is phantom:
    // allowed {-1, 0}, found 7.
    if (allowed.count(found) == 0) ++(found == kAbsent || allowed.count(kAbsent) == 0 ? lost : phantom);
  }
  // A committed delete leaves no entry in `Allowed`, so a deleted row that is still in the table
  // is counted here.
  for (const auto& [id, value] : table.Rows)
    if (expected.Allowed.count(id) == 0) ++phantom;
  out << "committed " << expected.Committed << " lost " << lost << " phantom " << phantom << "\n";
  if (crash) out << "killed " << killed << "\n";
  for (const std::string& fault : table.Faults) out << "fault: " << PeopleText(fault) << "\n";
  if (failed > 0) out << "fault: " << failed << " worker(s) failed\n";
  // Thrown last, so the totals and faults are already printed.
  if (lost != 0 || phantom != 0 || !table.Faults.empty() || failed > 0) throw ESoakFaults{};
}

}  // namespace tavrix::tvx
