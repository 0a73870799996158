// One engine's side of the comparison. The driver asks both sides the same questions, times
// each call and compares the answers: a text that both sides must produce alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_rows.h"

namespace tavrix::bench {

// Dates as "YYYY-MM-DD", both bounds included.
using TDateRange = std::pair<std::string, std::string>;

class TBenchSide {
 public:
  virtual ~TBenchSide() = default;

  // The database in `folder` (made when missing). Durable: every commit reaches the disk
  // before it returns; relaxed: the system writes back when it likes. The side's caches
  // together hold about `cache_kib` KiB.
  virtual void OpenDatabase(const std::string& folder, bool durable, int32_t cache_kib) = 0;
  virtual void CloseDatabase() = 0;
  // An empty table `name` with the key, the two secondary indexes and (where the side has
  // one) the full-text index of the memos.
  virtual void CreateTable(const std::string& name) = 0;
  virtual void DropTable(const std::string& name) = 0;
  // Appends to table `name`: BeginAppend, AppendRows with the rows in batches, EndAppend; with
  // `one_transaction` all of them in one transaction (committed at EndAppend), else one commit
  // each. The driver generates each batch before it times AppendRows.
  virtual void BeginAppend(const std::string& name, bool one_transaction) = 0;
  virtual void AppendRows(const std::vector<TBenchRow>& rows) = 0;
  virtual void EndAppend() = 0;
  virtual int64_t RowCount(const std::string& name) = 0;

  // The questions, on table `name`; each answers a text to compare.
  virtual void UseTable(const std::string& name) = 0;
  // The money value of each key; a key not found counts as such.
  virtual std::string Lookups(const std::vector<int32_t>& ids) = 0;
  // Keys in date order (ties by key) within each range.
  virtual std::string RangeScans(const std::vector<TDateRange>& ranges) = 0;
  // Rows of each date range, by a filter the date index can answer.
  virtual std::string IndexedCounts(const std::vector<TDateRange>& ranges) = 0;
  // Rows whose money value is above each amount (no index).
  virtual std::string UnindexedCounts(const std::vector<int64_t>& cents) = 0;
  // Rows whose name begins with each prefix (UTF-8).
  virtual std::string PrefixCounts(const std::vector<std::string>& prefixes) = 0;
  // The key of record number k (0-based) in key order, for each k.
  virtual std::string Jumps(const std::vector<int32_t>& numbers) = 0;
  // Builds the word index of the memos that the word search needs, outside the timed part.
  virtual void PrepareWordSearch() = 0;
  // Rows whose memo holds each word (a whole word, in any case).
  virtual std::string WordSearch(const std::vector<std::string>& words) = 0;
  // Removes what PrepareWordSearch built; the table is open through no handle of UseTable.
  virtual void EndWordSearch() = 0;
  // Rewrites table `name` compactly with its indexes and its word index; answers the row count
  // after. The table is open through no handle of UseTable.
  virtual std::string Optimize(const std::string& name) = 0;
  // What table `name` holds, read back in key order: the rows, the order of their keys, the
  // sum of their money values, a digest of their memos (FNV-1a of the UTF-8 texts), and how
  // many memos hold `word` by the word index.
  virtual std::string TableDigest(const std::string& name, const std::string& word) = 0;
  virtual void ReleaseTable() = 0;

  // The SQL cases. A second table `name` of `count` rows, ID = 10·k and K = k % 7 for k = 1..count
  // (the join's), made outside the timed part.
  virtual void CreateJoinTable(const std::string& name, int32_t count) = 0;
  // Runs one SQL statement: a SELECT answers its rows (SqlRowsAnswer), a change the rows it
  // affected.
  virtual std::string Sql(const std::string& statement, bool ordered) = 0;
  // Reads every record of table `name` in key order, first to last, through the dataset layer's
  // table component (SQLite: sqlite3_step over a SELECT): the rows, the order of their keys and
  // the sum of their money values.
  virtual std::string DatasetScan(const std::string& name) = 0;

  // The work of the processes that share one table: one key read (false when its value is
  // wrong or missing) and one appended row.
  virtual bool ReaderStep(int32_t id) = 0;
  virtual void WriterStep(int32_t id, int32_t rows) = 0;
};

// `spill_kib`: the engine's transaction spill size in KiB (0: none; below 0: the engine's default);
// `sql_plans`: each SQL statement's plan and what it read go to stderr, the first time it runs.
std::unique_ptr<TBenchSide> MakeTavrixSide(int32_t spill_kib = -1, bool sql_plans = false);
// `wal`: the write-ahead log instead of the rollback journal (synchronous=FULL when durable).
std::unique_ptr<TBenchSide> MakeSqliteSide(bool wal = false);

}  // namespace tavrix::bench
