#include "bench/bench_runs.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>

#include "bench/bench_rows.h"
#include "bench/bench_side.h"

namespace tavrix::bench {

namespace {

constexpr int32_t kLookups = 10000;
constexpr int32_t kRangeScans = 20;
constexpr int32_t kRangeDays = 100;  // about 10,000 rows
constexpr int32_t kCountQueries = 5;
constexpr int32_t kCountDays = 30;
constexpr int32_t kReaders = 4;
const char* const kTable = "t";
const char* const kEachTable = "e";

std::unique_ptr<TBenchSide> MakeSide(const std::string& side, const TBenchOptions& options) {
  if (side == "ours") return MakeTavrixSide(options.SpillKib, options.SqlPlans);
  if (side == "sqlite") return MakeSqliteSide();
  if (side == "sqlite-wal") return MakeSqliteSide(true);
  throw std::runtime_error("no side " + side);
}

// A case this short is timed as the median of kRepeats runs.
constexpr double kShortCase = 0.02;
constexpr int kRepeats = 20;
// Rows generated at a time, outside the timed appends.
constexpr int32_t kAppendBatch = 10000;

double SecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peak resident KiB of this process since the last call (or its start); the peak is
// then started again from what is resident now, once freed memory the allocator still held
// went back to the system (else a case would show the largest earlier case's leftovers).
long TakePeakKib() {
  long peak = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return peak;
}

class TResultFile {
 public:
  TResultFile(const std::string& path, int32_t repeats) : out_(path), repeats_(repeats) {
    if (!out_) throw std::runtime_error("cannot write " + path);
    TakePeakKib();
  }
  // `peak_kib` 0: this process's peak since the previous line.
  void Add(const std::string& key, double value, const std::string& answer, long peak_kib = 0) {
    if (peak_kib == 0) peak_kib = TakePeakKib();
    out_ << key << '\t' << value << '\t' << peak_kib << '\t' << (answer.empty() ? "-" : answer) << std::endl;
  }
  // Times `work`; `check`, untimed, adds to the answer what is read back after the work.
  void Time(const std::string& key, const std::function<std::string()>& work,
            const std::function<std::string()>& check = {}) {
    std::string answer;
    const double seconds = SecondsOf([&] { answer = work(); });
    if (check) answer += " " + check();
    Add(key, seconds, answer);
  }
  // Times `work`, which changes nothing; when a run is shorter than kShortCase (or repeats are
  // asked for), the median of kRepeats (the asked) runs, each of which must answer alike.
  void TimeQuestion(const std::string& key, const std::function<std::string()>& work) {
    std::string answer;
    std::vector<double> times = {SecondsOf([&] { answer = work(); })};
    const size_t runs = size_t(repeats_ > 0 ? repeats_ : times.front() < kShortCase ? kRepeats : 1);
    if (runs > 1) {
      while (times.size() < runs) {
        std::string again;
        times.push_back(SecondsOf([&] { again = work(); }));
        if (again != answer) throw std::runtime_error(key + " answered differently when repeated");
      }
      std::sort(times.begin(), times.end());
    }
    const size_t n = times.size();
    Add(key, n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2, answer);
  }

 private:
  std::ofstream out_;
  int32_t repeats_;
};

std::vector<TDateRange> DateRanges(TBenchRandom& random, int32_t rows, int32_t count, int32_t days) {
  const int32_t span = DateSpan(rows);
  std::vector<TDateRange> ranges;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t first = span > days ? int32_t(random.Below(uint32_t(span - days))) : 0;
    ranges.push_back({DateText(first), DateText(first + days - 1)});
  }
  return ranges;
}

// Appends rows 1..count of a table of `rows` rows to `table`: the seconds of the appends
// alone, each batch of rows generated before its appends are timed.
double TimedAppend(TBenchSide& side, const std::string& table, int32_t count, int32_t rows, bool one_transaction) {
  double seconds = SecondsOf([&] { side.BeginAppend(table, one_transaction); });
  std::vector<TBenchRow> batch;
  for (int32_t first = 1; first <= count; first += kAppendBatch) {
    batch.clear();
    for (int32_t id = first; id < first + kAppendBatch && id <= count; ++id) batch.push_back(MakeRow(id, rows));
    seconds += SecondsOf([&] { side.AppendRows(batch); });
  }
  return seconds + SecondsOf([&] { side.EndAppend(); });
}

// The table that the later cases read is appended in any case; its time is written only when
// the case is wanted.
void AppendCases(TBenchSide& side, const std::string& folder, bool durable, const TBenchOptions& options,
                 TResultFile& results) {
  const std::string mode = durable ? "durable" : "relaxed";
  std::filesystem::create_directories(folder);
  side.OpenDatabase(folder, durable, options.CacheKib);
  side.CreateTable(kTable);
  const double all = TimedAppend(side, kTable, options.Rows, options.Rows, true);
  if (WantsCase(options, "append_tx_" + mode))
    results.Add("append_tx_" + mode, all, std::to_string(side.RowCount(kTable)));
  if (WantsCase(options, "append_each_" + mode)) {
    side.CreateTable(kEachTable);
    const double each = TimedAppend(side, kEachTable, std::min(options.EachRows, options.Rows), options.Rows, false);
    results.Add("append_each_" + mode, each, std::to_string(side.RowCount(kEachTable)));
    side.DropTable(kEachTable);
  }
  side.CloseDatabase();
}

void SharedTableCase(const std::string& name, const std::string& folder, const TBenchOptions& options,
                     TResultFile& results) {
  const auto arguments = [&](const std::string& role, int32_t worker) {
    return std::vector<std::string>{"--worker", role, "--side", name, "--index", std::to_string(worker),
                                    "--dir", folder, "--rows", std::to_string(options.Rows),
                                    "--seconds", std::to_string(options.Seconds), "--seed",
                                    std::to_string(options.Seed), "--cache-kib", std::to_string(options.CacheKib),
                                    "--spill-kib", std::to_string(options.SpillKib)};
  };
  std::vector<int> pids;
  for (int32_t i = 0; i <= kReaders; ++i) pids.push_back(SpawnSelf(arguments(i == kReaders ? "writer" : "reader", i)));
  bool failed = false;
  for (const int pid : pids) failed = WaitFor(pid) != 0 || failed;
  if (failed) throw std::runtime_error("a process sharing the table failed");
  double reads = 0, writes = 0;
  long peak = 0;
  for (int32_t i = 0; i <= kReaders; ++i) {
    std::ifstream in(folder + "/worker-" + std::to_string(i) + ".txt");
    double operations = 0, seconds = 0;
    long worker_peak = 0;
    if (!(in >> operations >> seconds >> worker_peak) || seconds <= 0) throw std::runtime_error("a worker wrote no count");
    (i == kReaders ? writes : reads) += operations / seconds;
    peak = std::max(peak, worker_peak);
  }
  // The largest of the sharing processes.
  results.Add("shared_reads", reads, "ok", peak);
  results.Add("shared_writes", writes, "ok", peak);
}

// One statement for our engine's dialect and SQLite's.
struct TSqlText {
  std::string Ours, Sqlite;
};

// The SQL cases, on the durable table after the other questions; the update is undone, untimed,
// before the shared-table case, whose readers check the money values.
void SqlCases(TBenchSide& side, const TBenchOptions& options, const std::string& name, TResultFile& results) {
  const bool ours = name == "ours";
  const auto query = [&](const std::string& key, const TSqlText& text, bool ordered) {
    if (WantsCase(options, key))
      results.TimeQuestion(key, [&] { return side.Sql(ours ? text.Ours : text.Sqlite, ordered); });
  };
  query("sql_group_sum",
        {"SELECT D, SUM(AMOUNT) FROM t GROUP BY D ORDER BY D", "SELECT d, sum(amount) FROM t GROUP BY d ORDER BY d"},
        true);
  if (WantsCase(options, "sql_join")) {
    side.CreateJoinTable("j", JoinRows(options));
    query("sql_join",
          {"SELECT t.ID, t.AMOUNT, j.K FROM t INNER JOIN j ON t.ID = j.ID",
           "SELECT t.id, t.amount, j.k FROM t INNER JOIN j ON t.id = j.id"},
          false);
    side.DropTable("j");
  }
  query("sql_top",
        {"SELECT ID, AMOUNT FROM t ORDER BY AMOUNT DESC, ID TOP 100",
         "SELECT id, amount FROM t ORDER BY amount DESC, id LIMIT 100"},
        true);
  if (WantsCase(options, "sql_update")) {
    const std::string last = " WHERE ID > " + std::to_string(options.Rows - options.Rows / 10);
    results.Time("sql_update", [&] { return side.Sql("UPDATE t SET AMOUNT = AMOUNT + 1" + last, false); },
                 [&] { return side.Sql("SELECT COUNT(*), SUM(AMOUNT) FROM t" + last, false); });
    side.Sql("UPDATE t SET AMOUNT = AMOUNT - 1" + last, false);
  }
  query("sql_distinct", {"SELECT DISTINCT D FROM t", "SELECT DISTINCT d FROM t"}, false);
  if (WantsCase(options, "dataset_scan"))
    results.TimeQuestion("dataset_scan", [&] { return side.DatasetScan(kTable); });
}

}  // namespace

namespace {

// 10000 as "10,000".
std::string Thousands(int64_t number) {
  const std::string digits = std::to_string(number);
  const size_t sign = number < 0 ? 1 : 0;
  std::string text = digits.substr(0, sign);
  for (size_t i = sign; i < digits.size(); ++i) {
    if (i > sign && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace

int32_t JumpCount(const TBenchOptions& options) {
  return std::max<int32_t>(std::min<int64_t>(options.Jumps, kJumpRowBudget / std::max(options.Rows, 1)), 10);
}

int32_t JoinRows(const TBenchOptions& options) { return std::max(options.Rows / 10, 1); }

bool WantsCase(const TBenchOptions& options, const std::string& key) {
  if (options.Cases.empty()) return true;
  return ("," + options.Cases + ",").find("," + key + ",") != std::string::npos;
}

std::vector<TBenchCase> BenchCases(const TBenchOptions& options) {
  return {
      {"append_tx_durable", "append n rows, one transaction (durable)"},
      {"append_each_durable", "append rows, one commit each (durable)"},
      {"append_tx_relaxed", "append n rows, one transaction (relaxed)"},
      {"append_each_relaxed", "append rows, one commit each (relaxed)"},
      {"lookups", "10,000 point lookups by key"},
      {"range_scans", "20 range scans of ~10,000 rows, date order"},
      {"indexed_counts", "5 filtered counts, indexed date"},
      {"unindexed_counts", "5 filtered counts, unindexed money"},
      {"prefix_counts", "5 text-prefix filters"},
      {"jumps", Thousands(JumpCount(options)) + " jumps to a record number"},
      {"word_search", "5 word searches over the memos"},
      {"optimize", "optimize / VACUUM"},
      {"sql_group_sum", "SQL: SUM of the money by date, GROUP BY"},
      {"sql_join", "SQL: inner join on the key, n x " + Thousands(JoinRows(options))},
      {"sql_top", "SQL: TOP 100 by money (no index)"},
      {"sql_update", "SQL: UPDATE of " + Thousands(options.Rows / 10) + " rows"},
      {"sql_distinct", "SQL: DISTINCT dates"},
      {"dataset_scan", "dataset first/next over every record"},
      {"shared_reads", "4 readers + 1 writer: reads/s", true},
      {"shared_writes", "4 readers + 1 writer: writes/s", true},
  };
}

void RunSide(const std::string& name, const TBenchOptions& options, const std::string& out) {
  const std::string root = options.Folder + "/" + name;
  const std::string durable = root + "/durable", relaxed = root + "/relaxed";
  // A kept table says what it was built from; another one is built again.
  const std::string built = durable + "/built-" + std::to_string(options.Rows) + "-" + std::to_string(options.Seed);
  const bool reopened = options.Keep && std::filesystem::exists(built);
  if (!reopened) std::filesystem::remove_all(root);
  TResultFile results(out, options.Repeats);
  std::unique_ptr<TBenchSide> side = MakeSide(name, options);
  if (!reopened) {
    AppendCases(*side, durable, true, options, results);
    std::ofstream{built};
  }
  if (!reopened && (WantsCase(options, "append_tx_relaxed") || WantsCase(options, "append_each_relaxed"))) {
    AppendCases(*side, relaxed, false, options, results);
    std::filesystem::remove_all(relaxed);
  }

  // Every question is drawn whether its case runs or not, so that each case asks the same
  // ones in any selection.
  TBenchRandom random(options.Seed);
  std::vector<int32_t> ids, numbers;
  for (int32_t i = 0; i < kLookups; ++i) ids.push_back(int32_t(random.Below(uint32_t(options.Rows))) + 1);
  const auto scans = DateRanges(random, options.Rows, kRangeScans, kRangeDays);
  const auto counts = DateRanges(random, options.Rows, kCountQueries, kCountDays);
  std::vector<int64_t> amounts;
  for (int32_t i = 0; i < kCountQueries; ++i) amounts.push_back(int64_t(random.Below(100000000)));
  std::vector<std::string> prefixes;
  for (int32_t i = 0; i < kCountQueries; ++i) prefixes.push_back(NameWords()[random.Below(uint32_t(NameWords().size()))]);
  std::vector<std::string> words;
  for (int32_t i = 0; i < kCountQueries; ++i) words.push_back(MemoWords()[random.Below(uint32_t(MemoWords().size()))]);
  // The jumps last: their number is an option, and the other questions stay the same for any.
  for (int32_t i = 0; i < JumpCount(options); ++i) numbers.push_back(int32_t(random.Below(uint32_t(options.Rows))));

  // The appends' peak (when their cases are not shown) belongs to no question.
  TakePeakKib();
  side->OpenDatabase(durable, true, options.CacheKib);
  side->UseTable(kTable);
  const auto run = [&](const std::string& key, const std::function<std::string()>& work) {
    if (WantsCase(options, key)) results.TimeQuestion(key, work);
  };
  run("lookups", [&] { return side->Lookups(ids); });
  run("range_scans", [&] { return side->RangeScans(scans); });
  run("indexed_counts", [&] { return side->IndexedCounts(counts); });
  run("unindexed_counts", [&] { return side->UnindexedCounts(amounts); });
  run("prefix_counts", [&] { return side->PrefixCounts(prefixes); });
  run("jumps", [&] { return side->Jumps(numbers); });
  const bool word_index = WantsCase(options, "word_search") || WantsCase(options, "optimize");
  if (word_index) side->PrepareWordSearch();
  run("word_search", [&] { return side->WordSearch(words); });
  side->ReleaseTable();
  if (WantsCase(options, "optimize")) {
    // Read back untimed: the rows, their order, values and memos, and a word from the
    // rebuilt word index.
    results.Time("optimize", [&] { return side->Optimize(kTable); },
                 [&] { return side->TableDigest(kTable, words.front()); });
  }
  // The shared table is the one the issue describes: no word index.
  if (word_index) side->EndWordSearch();
  TakePeakKib();  // nor that of removing the word index
  SqlCases(*side, options, name, results);
  side->CloseDatabase();
  // Its writer adds rows, each side as many as it manages: not to a kept table.
  if (!options.Keep && (WantsCase(options, "shared_reads") || WantsCase(options, "shared_writes")))
    SharedTableCase(name, durable, options, results);
}

int RunWorker(const std::string& name, const std::string& role, int32_t worker, const TBenchOptions& options,
              const std::string& out) {
  std::unique_ptr<TBenchSide> side = MakeSide(name, options);
  side->OpenDatabase(options.Folder, true, options.CacheKib);
  TBenchRandom random(options.Seed * 1000 + uint64_t(worker));
  int64_t operations = 0;
  bool wrong = false;
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  for (; seconds < options.Seconds; ++operations) {
    if (role == "writer")
      side->WriterStep(options.Rows + 1 + int32_t(operations), options.Rows);
    else
      wrong = !side->ReaderStep(int32_t(random.Below(uint32_t(options.Rows))) + 1) || wrong;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  side->CloseDatabase();
  // Its own peak: what the system counts for a started process includes the image it was
  // forked from.
  std::ofstream(out) << operations << ' ' << seconds << ' ' << TakePeakKib() << '\n';
  if (wrong) std::fprintf(stderr, "%s reader %d read a wrong value\n", name.c_str(), worker);
  return wrong ? 3 : 0;
}

int SpawnSelf(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"/proc/self/exe"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start a process");
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int WaitFor(int pid, long* peak_kib) {
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 127;
  if (peak_kib) *peak_kib = usage.ru_maxrss;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace tavrix::bench
