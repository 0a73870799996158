// engine_vs_sqlite: the same table in our engine and in SQLite, the same questions to both,
// one table of both times, the ratio (ours / SQLite) and each side's peak memory. Answers
// that differ between the two are an error (exit status 1).
//
// usage: engine_vs_sqlite [--rows N] [--each-rows N] [--seconds S] [--seed N] [--cache-kib N] [--jumps N]
//                         [--cases KEY,KEY...] [--dir FOLDER]
// --cases runs only the cases named by their keys (the rest show n/a), for profiling one of them.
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

constexpr const char* kUsage =
    "usage: engine_vs_sqlite [--rows N] [--each-rows N] [--seconds S] [--seed N] [--cache-kib N] [--jumps N]\n"
    "                        [--cases KEY,KEY...] [--dir FOLDER]\n";

struct TArguments {
  TBenchOptions Options;
  std::string Side, Role;  // set in the processes the program starts
  int32_t Worker = 0;
  std::string Out;
};

TArguments Parse(int argc, char** argv) {
  TArguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(word + " needs a value");
    const std::string value = argv[++i];
    if (word == "--rows") a.Options.Rows = std::stoi(value);
    else if (word == "--each-rows") a.Options.EachRows = std::stoi(value);
    else if (word == "--seconds") a.Options.Seconds = std::stod(value);
    else if (word == "--seed") a.Options.Seed = std::stoull(value);
    else if (word == "--dir") a.Options.Folder = value;
    else if (word == "--cache-kib") a.Options.CacheKib = std::stoi(value);
    else if (word == "--jumps") a.Options.Jumps = std::stoi(value);
    else if (word == "--cases") a.Options.Cases = value;
    else if (word == "--side") a.Side = value;
    else if (word == "--worker") a.Role = value;
    else if (word == "--index") a.Worker = std::stoi(value);
    else if (word == "--out") a.Out = value;
    else throw std::invalid_argument("unknown option " + word);
  }
  if (a.Options.Rows < 100 || a.Options.EachRows < 1 || a.Options.Seconds <= 0 || (a.Options.CacheKib != 0 && a.Options.CacheKib < 64))
    throw std::invalid_argument("--rows needs at least 100, --cache-kib 0 or at least 64, --each-rows and --seconds more than 0");
  if (a.Options.Jumps < 1) throw std::invalid_argument("--jumps needs at least 1");
  for (size_t start = 0; !a.Options.Cases.empty() && start <= a.Options.Cases.size();) {
    const size_t comma = std::min(a.Options.Cases.find(',', start), a.Options.Cases.size());
    const std::string key = a.Options.Cases.substr(start, comma - start);
    bool known = false;
    for (const TBenchCase& c : BenchCases(a.Options)) known = known || c.Key == key;
    if (!known) throw std::invalid_argument("--cases: no case " + key);
    start = comma + 1;
  }
  return a;
}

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
    std::getline(fields, result.Answer);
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

int Compare(const TBenchOptions& options) {
  std::map<std::string, std::map<std::string, TCaseResult>> results;
  std::map<std::string, long> peaks;
  for (const std::string side : {"ours", "sqlite"}) {
    const std::string out = options.Folder + "/" + side + "-results.txt";
    const int pid = SpawnSelf({"--side", side, "--dir", options.Folder, "--rows", std::to_string(options.Rows),
                               "--each-rows", std::to_string(options.EachRows), "--seconds",
                               std::to_string(options.Seconds), "--seed", std::to_string(options.Seed),
                               "--cache-kib", std::to_string(options.CacheKib), "--jumps",
                               std::to_string(options.Jumps), "--cases", options.Cases, "--out", out});
    if (const int status = WaitFor(pid, &peaks[side]); status != 0) {
      std::fprintf(stderr, "the %s side failed (status %d)\n", side.c_str(), status);
      return 1;
    }
    results[side] = ReadResults(out);
  }
  const std::string caches = options.CacheKib > 0 ? std::to_string(options.CacheKib) + " KiB a side" : "as defaults";
  std::printf("n = %d rows (one commit each: %d rows), caches %s, %ld cores\n", options.Rows,
              std::min(options.EachRows, options.Rows), caches.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-46s %12s %12s %7s\n", "case (seconds; rates in operations/s)", "ours", "SQLite", "ratio");
  int mismatches = 0;
  for (const TBenchCase& c : BenchCases(options)) {
    const TCaseResult& ours = results["ours"][c.Key];
    const TCaseResult& theirs = results["sqlite"][c.Key];
    const bool ours_done = ours.Answer != "-" && !ours.Answer.empty();
    const bool theirs_done = theirs.Answer != "-" && !theirs.Answer.empty();
    std::string ratio = "-";
    // The ratio is always ours / SQLite in time: for rates, SQLite's rate over ours.
    if (ours_done && theirs_done && ours.Value > 0 && theirs.Value > 0) {
      char text[16];
      std::snprintf(text, sizeof text, "%.2f", c.Rate ? theirs.Value / ours.Value : ours.Value / theirs.Value);
      ratio = text;
    }
    std::printf("%-46s %12s %12s %7s\n", c.Label.c_str(), ours_done ? Number(ours.Value).c_str() : "n/a",
                theirs_done ? Number(theirs.Value).c_str() : "n/a", ratio.c_str());
    if (ours_done && theirs_done && ours.Answer != theirs.Answer) {
      ++mismatches;
      std::fprintf(stderr, "answers differ in %s:\n  ours:   %s\n  SQLite: %s\n", c.Key.c_str(), ours.Answer.c_str(),
                   theirs.Answer.c_str());
    }
  }
  std::printf("peak memory: ours %.1f MiB, SQLite %.1f MiB\n", double(peaks["ours"]) / 1024,
              double(peaks["sqlite"]) / 1024);
  return mismatches == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    TArguments a = Parse(argc, argv);
    if (!a.Role.empty())
      return RunWorker(a.Side, a.Role, a.Worker, a.Options, a.Options.Folder + "/worker-" + std::to_string(a.Worker) + ".txt");
    if (!a.Side.empty()) {
      RunSide(a.Side, a.Options, a.Out);
      return 0;
    }
    const bool own_folder = a.Options.Folder.empty();
    if (own_folder) {
      char pattern[] = "/tmp/engine_vs_sqlite.XXXXXX";
      if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a work folder");
      a.Options.Folder = pattern;
    }
    std::filesystem::create_directories(a.Options.Folder);
    const int status = Compare(a.Options);
    if (own_folder) std::filesystem::remove_all(a.Options.Folder);
    return status;
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "%s\n%s", error.what(), kUsage);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: %s\n", error.what());
    return 1;
  }
}
