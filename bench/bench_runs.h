// The runs of engine_vs_sqlite: each side runs every case in a process of its own (so that
// its peak memory is its own) and writes one line per case; the shared-table case starts
// reader and writer processes of the same side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::bench {

struct TBenchOptions {
  int32_t Rows = 100000;
  int32_t EachRows = 2000;  // rows appended one commit at a time
  double Seconds = 2;       // of the shared-table case
  uint64_t Seed = 30;
  int32_t CacheKib = 0;  // each side's cache budget; 0: each side's own defaults
  int32_t SpillKib = -1;  // ours: the transaction spill size; 0 none, below 0 the engine's default
  int32_t Jumps = 10000;    // jumps to a record number (capped: JumpCount)
  int32_t Repeats = 0;      // runs of every question, the median timed; 0: 20 for a short one, else 1
  bool SqlPlans = false;    // ours: each SQL statement's plan and counters to stderr, once
  std::string Cases;        // comma list of case keys to run; empty: all
  std::string Folder;       // work folder, emptied first (unless Keep)
  bool Keep = false;        // the durable tables kept in Folder and opened again by a later run
};

// A case the table shows: times are seconds (lower is better), rates operations per second.
struct TBenchCase {
  std::string Key;
  std::string Label;
  bool Rate = false;
};
// The cases in the order of the table; labels show the counts `options` asks for.
std::vector<TBenchCase> BenchCases(const TBenchOptions& options);
// Jumps to a record number the case makes: --jumps, but at most kJumpRowBudget / rows (at
// least 10), since SQLite's OFFSET steps over every row before the one asked for.
inline constexpr int64_t kJumpRowBudget = 50000000;
int32_t JumpCount(const TBenchOptions& options);
// Rows of the join's second table: a tenth of the table's.
int32_t JoinRows(const TBenchOptions& options);
// The case is to run: `options.Cases` is empty or names it.
bool WantsCase(const TBenchOptions& options, const std::string& key);

// One line of a side's results: the key, seconds or operations per second, peak memory and the answer
// (a case that did not run has no line).
// The peak is the process's resident peak from the previous case's end to this case's end
// (of the shared-table case: the largest sharing process's).
struct TCaseResult {
  std::string Key;
  double Value = 0;
  long PeakKib = 0;
  std::string Answer;
};

// `side` is "ours" or "sqlite". Results go to `out`, one "KEY\tVALUE\tPEAK_KIB\tANSWER" line each.
void RunSide(const std::string& side, const TBenchOptions& options, const std::string& out);
// A process sharing the table: `role` "reader" or "writer", number `worker`; writes
// "OPERATIONS SECONDS PEAK_KIB" to `out`. Exit status 3 when a reader saw a wrong value.
int RunWorker(const std::string& side, const std::string& role, int32_t worker, const TBenchOptions& options,
              const std::string& out);

// Starts this program again with `arguments`; answers the process id.
int SpawnSelf(const std::vector<std::string>& arguments);
// Waits for the process; its exit status (128 + signal when killed) and peak resident KiB.
int WaitFor(int pid, long* peak_kib = nullptr);

}  // namespace tavrix::bench
