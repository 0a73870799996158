// engine_vs_sqlite: the same table in our engine and in SQLite, the same questions to both,
// one table of both times, the ratio (ours / SQLite) and each side's peak memory per case. SQLite runs
// twice: with its rollback journal (the durability our tables have) and with its write-ahead
// log (synchronous=FULL when durable), a column of its own. Answers that differ between the
// engines are an error (exit status 1). `--help` tells the options.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_runs.h"

namespace {

using namespace tavrix::bench;

// Printed at the head of the help and again after every rejected argument, there together with
// exit status 2.
constexpr const char* kUsage =
    "usage: engine_vs_sqlite [--rows N] [--each-rows N] [--seconds S] [--seed N] [--cache-kib N] [--equal-kib N]\n"
    "                        [--jumps N] [--repeats N] [--spill-kib N] [--cases KEY,KEY...] [--dir FOLDER [--keep]] [--sql-plans] [--help]\n";

// Ends with the heading "Cases:", because main prints one line per case from BenchCases right
// after it. The defaults quoted here are plain text, so a changed default in TBenchOptions or
// TArguments has to be changed here too.
constexpr const char* kHelp =
    "Builds the same table of N rows in our engine and in SQLite (rollback journal, and again with\n"
    "the write-ahead log), asks both the same questions, and prints the times, ours / SQLite and\n"
    "each side's peak memory, per case (MiB: the resident peak from the previous case's end to\n"
    "this case's end) and for the whole process. Every side runs in a process of its own. Answers\n"
    "that differ are an error (exit status 1).\n"
    "\n"
    "  --rows N         rows of the table (at least 100; default 100000)\n"
    "  --each-rows N    rows appended one commit each (default 2000)\n"
    "  --seconds S      length of the shared-table case (default 2)\n"
    "  --seed N         seed of the rows and questions (default 30)\n"
    "  --cache-kib N    each side's cache budget in KiB (0: each side's defaults; else at least 64)\n"
    "  --equal-kib N    then every case again with this budget on both sides (SQLite's cache_size\n"
    "                   equal to our three caches' total), shown in columns of its own (default\n"
    "                   2048, near SQLite's own default of 2000; 0: no second run)\n"
    "  --spill-kib N    ours: a transaction's changes past N KiB a table file go to a spill file\n"
    "                   (0: kept in memory; default the engine's setting, 4096)\n"
    "  --jumps N        jumps to a record number, at most 50,000,000 / rows (default 10000)\n"
    "  --repeats N      every question run N times, the median timed (default: 20 times when one\n"
    "                   run is shorter than 20 ms, else once)\n"
    "  --cases KEYS     comma list of the cases to run (the rest show n/a)\n"
    "  --dir FOLDER     work folder (default: a fresh one under /tmp, removed afterwards)\n"
    "  --keep           with --dir: each side's durable table is left in FOLDER, and a later run\n"
    "                   with the same --dir, --rows and --seed opens it again instead of appending\n"
    "                   (the appends show n/a), so that a profiler of one side's process\n"
    "                   (--side ours --out FILE) sees the questions alone; the shared-table\n"
    "                   cases, which add rows, do not run\n"
    "  --sql-plans      ours: each SQL statement's plan, records read, joined rows tested and the\n"
    "                   most source records held at once to stderr, the first time it runs\n"
    "  --help           this text\n"
    "\n"
    "A question shorter than 20 ms is timed as the median of 20 runs; rows are generated before\n"
    "the appends are timed. The SQL cases run statements on the durable table (ours through the\n"
    "SQL engine, SQLite's through sqlite3_step; the join's second table of N / 10 rows is made\n"
    "untimed, the update undone untimed); the dataset scan reads every record through the table\n"
    "component. Cases:\n";

// The whole command line. The same program serves as driver, as one side's process and as a worker
// of the shared-table case: Side and Role are both empty in the driver, Side alone is set in a
// side's process, and a Role marks a worker.
struct TArguments {
  TBenchOptions Options;
  std::string Side, Role;  // set in the processes the program starts
  // Also names the worker's result file: number 3 writes worker-3.txt in the work folder.
  int32_t Worker = 0;
  // Where a side's process writes its result lines; RunSides sets it and reads the file back once
  // the process has ended.
  std::string Out;
  bool Help = false;
  int32_t EqualKib = 2048;  // the second run's budget a side; 0: none
};

// Turns the command line into TArguments, for the driver and for the processes it starts alike, so
// what RunSides passes on goes through the same checks. A bad value throws std::invalid_argument,
// which main answers with the usage text.
TArguments Parse(int argc, char** argv) {
  TArguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // The options without a value come first and continue, so that the step below, which takes the
    // next argument as a value, does not swallow the option after them or complain when they stand
    // last.
    if (word == "--sql-plans") {
      a.Options.SqlPlans = true;
      continue;
    }
    if (word == "--keep") {
      a.Options.Keep = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      a.Help = true;
      continue;
    }
    if (i + 1 >= argc) throw std::invalid_argument(word + " needs a value");
    // Taken as it stands, even when empty or starting with a dash: RunSides passes "--spill-kib
    // -1" for the engine's default and an empty --cases for all cases.
    const std::string value = argv[++i];
    // std::stoi throws std::invalid_argument for text that is no number, which ends like an
    // unknown option, but std::out_of_range for one too large, which main reports as a plain error
    // with status 1.
    if (word == "--rows") a.Options.Rows = std::stoi(value);
    else if (word == "--each-rows") a.Options.EachRows = std::stoi(value);
    else if (word == "--seconds") a.Options.Seconds = std::stod(value);
    else if (word == "--seed") a.Options.Seed = std::stoull(value);
    else if (word == "--dir") a.Options.Folder = value;
    else if (word == "--cache-kib") a.Options.CacheKib = std::stoi(value);
    else if (word == "--equal-kib") a.EqualKib = std::stoi(value);
    else if (word == "--spill-kib") a.Options.SpillKib = std::stoi(value);
    else if (word == "--jumps") a.Options.Jumps = std::stoi(value);
    else if (word == "--repeats") a.Options.Repeats = std::stoi(value);
    else if (word == "--cases") a.Options.Cases = value;
    else if (word == "--side") a.Side = value;
    else if (word == "--worker") a.Role = value;
    else if (word == "--index") a.Worker = std::stoi(value);
    else if (word == "--out") a.Out = value;
    else throw std::invalid_argument("unknown option " + word);
  }
  // The checks wait until all arguments are read, so the order of the options does not matter.
  // They hold for --help as well.
  if (a.Options.Rows < 100 || a.Options.EachRows < 1 || a.Options.Seconds <= 0 || (a.Options.CacheKib != 0 && a.Options.CacheKib < 64))
    throw std::invalid_argument("--rows needs at least 100, --cache-kib 0 or at least 64, --each-rows and --seconds more than 0");
  if (a.EqualKib != 0 && a.EqualKib < 64) throw std::invalid_argument("--equal-kib needs 0 or at least 64");
  if (a.Options.Repeats < 0) throw std::invalid_argument("--repeats needs 0 or more");
  if (a.Options.Jumps < 1) throw std::invalid_argument("--jumps needs at least 1");
  // Walks the comma list and refuses a key that BenchCases does not know, rather than running
  // nothing for it. For "a,b" start goes 0, 2, 4 and the loop ends, as 4 is past the length 3. A
  // trailing comma leaves start equal to the length, which gives one more, empty key, and that is
  // refused.
  for (size_t start = 0; !a.Options.Cases.empty() && start <= a.Options.Cases.size();) {
    // find answers npos after the last comma; the minimum turns that into the end of the text.
    const size_t comma = std::min(a.Options.Cases.find(',', start), a.Options.Cases.size());
    const std::string key = a.Options.Cases.substr(start, comma - start);
    bool known = false;
    for (const TBenchCase& c : BenchCases(a.Options)) known = known || c.Key == key;
    if (!known) throw std::invalid_argument("--cases: no case " + key);
    start = comma + 1;
  }
  return a;
}

// Reads the tab-separated lines a side wrote, keyed by case. A case that did not run has no entry
// here; a key written twice keeps its last line.
std::map<std::string, TCaseResult> ReadResults(const std::string& path) {
  std::map<std::string, TCaseResult> results;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TCaseResult result;
    std::string value;
    std::getline(fields, result.Key, '\t');
    std::getline(fields, value, '\t');
    std::string peak;
    std::getline(fields, peak, '\t');
    // Read without a tab as delimiter, so an answer may itself contain tabs.
    std::getline(fields, result.Answer);
    result.PeakKib = std::stol(peak);
    result.Value = std::stod(value);
    results[result.Key] = result;
  }
  return results;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : value >= 1 ? "%.2f" : "%.4f", value);
  return text;
}

// These names are the --side values, the keys of the result maps and the folder names under the
// work folder. Their order is the order of the runs and of the memory columns, so it must match
// the headings in Compare.
const char* const kSides[] = {"ours", "sqlite", "sqlite-wal"};

// "ours / theirs" in time (for rates, their rate over ours), or "-".
std::string Ratio(const TBenchCase& c, const TCaseResult& ours, const TCaseResult& theirs) {
  // A value of zero counts as not done, which also keeps the division below from dividing by zero.
  const auto done = [](const TCaseResult& r) { return r.Answer != "-" && !r.Answer.empty() && r.Value > 0; };
  if (!done(ours) || !done(theirs)) return "-";
  char text[16];
  // Below 1 means ours is faster in both kinds of case: 0.5 s against 1 s gives 0.50, and so do
  // 200 operations per second against 100, since rates are divided the other way round.
  std::snprintf(text, sizeof text, "%.2f", c.Rate ? theirs.Value / ours.Value : ours.Value / theirs.Value);
  return text;
}

using TSideResults = std::map<std::string, std::map<std::string, TCaseResult>>;

// Runs each side in a process of its own with `options`; false when one failed. `peaks` gets
// each side's whole-run peak.
bool RunSides(const TBenchOptions& options, const std::string& run, TSideResults& results,
              std::map<std::string, long>& peaks) {
  for (const std::string side : kSides) {
    // `run` keeps the two passes apart: ours-results.txt for the first, ours-results-equal.txt for
    // the second.
    const std::string out = options.Folder + "/" + side + "-results" + run + ".txt";
    // The process knows only what is passed here; an option left out would silently fall back to
    // its default there, and the sides would no longer answer the same questions. The folder is
    // passed even when the driver made it, so that all processes work in the same one.
    std::vector<std::string> arguments = {"--side", side, "--dir", options.Folder, "--rows", std::to_string(options.Rows),
                               "--each-rows", std::to_string(options.EachRows), "--seconds",
                               std::to_string(options.Seconds), "--seed", std::to_string(options.Seed),
                               "--cache-kib", std::to_string(options.CacheKib), "--spill-kib",
                               std::to_string(options.SpillKib), "--jumps",
                               std::to_string(options.Jumps), "--repeats", std::to_string(options.Repeats), "--cases", options.Cases, "--out", out};
    if (options.SqlPlans) arguments.push_back("--sql-plans");
    if (options.Keep) arguments.push_back("--keep");
    long peak = 0;
    const int pid = SpawnSelf(arguments);
    // Waiting before the next side starts keeps the sides from competing for processor and disk.
    // The first failure ends the comparison, and the result file is read only after status 0.
    if (const int status = WaitFor(pid, &peak); status != 0) {
      std::fprintf(stderr, "the %s side failed (status %d)\n", side.c_str(), status);
      return false;
    }
    results[side] = ReadResults(out);
    // Its tables are no longer needed: the next side gets the room.
    if (!options.Keep) std::filesystem::remove_all(options.Folder + "/" + side);
    // The per-case peaks start the process's peak again: the whole run's is their largest.
    for (const auto& entry : results[side]) peak = std::max(peak, entry.second.PeakKib);
    // The largest over both passes, since Compare hands the same map to each: 30 MiB in the first
    // and 18 in the second leaves 30.
    peaks[side] = std::max(peaks[side], peak);
  }
  return true;
}

std::string Shown(const TCaseResult& r) { return r.Answer != "-" && !r.Answer.empty() ? Number(r.Value) : std::string("n/a"); }

// Answers of `side` that differ from ours, told on stderr; their number.
int CountMismatches(const TBenchCase& c, const TCaseResult& ours, const TCaseResult& theirs, const std::string& side) {
  // The shared-table rates answer "ok" on every side.
  if (Shown(ours) == "n/a" || Shown(theirs) == "n/a" || ours.Answer == theirs.Answer) return 0;
  // Goes to stderr, so the table on stdout stays whole.
  std::fprintf(stderr, "answers differ in %s:\n  ours:   %s\n  %s: %s\n", c.Key.c_str(), ours.Answer.c_str(), side.c_str(),
               theirs.Answer.c_str());
  return 1;
}

// Runs all sides once with the given caches and, when equal_kib is above 0, once more with that
// budget, then prints one row per case. Answers 1 when a side failed or any answers differ, else
// 0.
int Compare(const TBenchOptions& options, int32_t equal_kib) {
  TSideResults results, equal;
  std::map<std::string, long> peaks;
  if (!RunSides(options, "", results, peaks)) return 1;
  const bool second = equal_kib > 0;
  if (second) {
    // Only the cache budget changes; rows, seed and questions stay the same, so the answers of
    // both passes can be compared.
    TBenchOptions again = options;
    again.CacheKib = equal_kib;
    if (!RunSides(again, "-equal", equal, peaks)) return 1;
  }
  const std::string caches = options.CacheKib > 0 ? std::to_string(options.CacheKib) + " KiB a side" : "as defaults";
  // The appends of one commit each are shown as at most the table's rows: --rows 1000 with the
  // default 2000 prints 1000.
  std::printf("n = %d rows (one commit each: %d rows), caches %s", options.Rows, std::min(options.EachRows, options.Rows),
              caches.c_str());
  if (second) std::printf("; then equal budgets of %d KiB a side", equal_kib);
  std::printf(", %ld cores\n", sysconf(_SC_NPROCESSORS_ONLN));
  // The widths here must stay equal to those of the row formats in the loop below, or the columns
  // drift apart.
  std::printf("%-46s %12s %12s %7s %12s %7s %8s %8s %8s", "case (seconds; rates in operations/s)", "ours", "SQLite",
              "ratio", "SQLite WAL", "ratio", "MiB ours", "SQLite", "WAL");
  if (second) std::printf(" | %10s %10s %7s %9s %8s %8s", "equal: ours", "SQLite", "ratio", "WAL ratio", "MiB ours", "SQLite");
  std::printf("\n");
  int mismatches = 0;
  for (const TBenchCase& c : BenchCases(options)) {
    // Indexing the map adds an empty result for a case that did not run, which then shows as n/a.
    // The reference stays valid while further keys are added, as std::map does not move its
    // elements.
    const TCaseResult& ours = results["ours"][c.Key];
    std::printf("%-46s %12s", c.Label.c_str(), Shown(ours).c_str());
    for (const char* side : {"sqlite", "sqlite-wal"}) {
      const TCaseResult& theirs = results[side][c.Key];
      std::printf(" %12s %7s", Shown(theirs).c_str(), Ratio(c, ours, theirs).c_str());
      mismatches += CountMismatches(c, ours, theirs, side);
    }
    const auto mib = [](const TCaseResult& r) { return r.PeakKib > 0 ? Number(double(r.PeakKib) / 1024) : std::string("-"); };
    for (const char* side : kSides) std::printf(" %8s", mib(results[side][c.Key]).c_str());
    if (second) {
      const TCaseResult& eq_ours = equal["ours"][c.Key];
      const TCaseResult& eq_sqlite = equal["sqlite"][c.Key];
      std::printf(" | %10s %10s %7s %9s %8s %8s", Shown(eq_ours).c_str(), Shown(eq_sqlite).c_str(),
                  Ratio(c, eq_ours, eq_sqlite).c_str(), Ratio(c, eq_ours, equal["sqlite-wal"][c.Key]).c_str(),
                  mib(eq_ours).c_str(), mib(eq_sqlite).c_str());
      // Compared with ours of the first pass, not of this one, and for our own side too: a smaller
      // cache must not change an answer.
      for (const char* side : kSides) mismatches += CountMismatches(c, ours, equal[side][c.Key], std::string(side) + " (equal)");
    }
    std::printf("\n");
  }
  std::printf("peak memory%s: ours %.1f MiB, SQLite %.1f MiB, SQLite WAL %.1f MiB\n", second ? " (both runs)" : "", double(peaks["ours"]) / 1024,
              double(peaks["sqlite"]) / 1024, double(peaks["sqlite-wal"]) / 1024);
  return mismatches == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Parsed inside the try block, so that bad arguments reach the usage handler below.
    TArguments a = Parse(argc, argv);
    if (a.Help) {
      std::printf("%s\n%s", kUsage, kHelp);
      for (const TBenchCase& c : BenchCases(a.Options)) std::printf("  %-22s %s\n", c.Key.c_str(), c.Label.c_str());
      return 0;
    }
    // Must be tested before Side, because a worker is given its side as well and would otherwise
    // run all the cases of that side.
    if (!a.Role.empty())
      return RunWorker(a.Side, a.Role, a.Worker, a.Options, a.Options.Folder + "/worker-" + std::to_string(a.Worker) + ".txt");
    if (!a.Side.empty()) {
      RunSide(a.Side, a.Options, a.Out);
      return 0;
    }
    // Remembered before Folder is filled in below, since it also decides whether the folder is
    // removed at the end.
    const bool own_folder = a.Options.Folder.empty();
    if (own_folder && a.Options.Keep) throw std::invalid_argument("--keep needs --dir");
    if (own_folder) {
      // An array and not a pointer to a literal, because mkdtemp writes the unique name over the
      // X's.
      char pattern[] = "/tmp/engine_vs_sqlite.XXXXXX";
      if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a work folder");
      a.Options.Folder = pattern;
    }
    std::filesystem::create_directories(a.Options.Folder);
    const int status = Compare(a.Options, a.EqualKib);
    // Only a folder made here is removed; one named with --dir stays.
    if (own_folder) std::filesystem::remove_all(a.Options.Folder);
    return status;
  } catch (const std::invalid_argument& error) {
    // This handler must stand before the one for std::exception, its base class, which would
    // otherwise catch bad arguments too. Status 2 tells a wrong call from status 1, a failed run
    // or differing answers.
    std::fprintf(stderr, "%s\n%s", error.what(), kUsage);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return 1;
  }
}
