// The SQLite side: one database file per folder, rollback journal (or, as a second column, the
// write-ahead log), synchronous=FULL when durable and OFF when relaxed; the word search over an
// FTS5 table of the memos.
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/bench_rows.h"
#include "bench/bench_side.h"

namespace tavrix::bench {

namespace {

// Owns one prepared statement. The cycle is Bind, Step, read the columns, Reset, and then Bind
// again for the next item. It must be gone before its connection closes, and it cannot be copied,
// since two owners would finalize the same statement twice.
class TStatement {
 public:
  TStatement(sqlite3* db, const std::string& sql) : db_(db) {
    // The -1 reads the text up to its terminating zero, and only the first statement in it is
    // compiled. On an error SQLite leaves the handle null, so the throw leaves nothing to
    // finalize.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK)
      throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(db)) + " in " + sql);
  }
  ~TStatement() { sqlite3_finalize(statement_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  // Parameters count from 1, while the result columns below count from 0. Callers cast to int64_t
  // because a plain int32_t would convert equally well to int64_t and to double, and the call
  // would not compile.
  TStatement& Bind(int n, int64_t value) {
    sqlite3_bind_int64(statement_, n, value);
    return *this;
  }
  TStatement& Bind(int n, double value) {
    sqlite3_bind_double(statement_, n, value);
    return *this;
  }
  TStatement& Bind(int n, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call. Callers pass temporaries such
    // as std::string(date), which are gone before Step runs.
    sqlite3_bind_text(statement_, n, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // True with a row, false when done.
  bool Step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // Every other code throws, including a lock that was not freed within the busy timeout.
    throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(db_)));
  }
  // sqlite3_reset alone keeps the bound values. Clearing them makes a parameter that is not bound
  // again NULL instead of the value of the round before.
  void Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  int Columns() const { return sqlite3_column_count(statement_); }
  bool Null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
  double Real(int column) const { return sqlite3_column_double(statement_, column); }
  // The view points into SQLite's own memory and holds only until the next Step, Reset or the end
  // of the statement. The text is asked for before its length, so the byte count is that of the
  // UTF-8 form. NULL gives an empty view.
  std::string_view Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text ? std::string_view(text, size_t(sqlite3_column_bytes(statement_, column))) : std::string_view();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// Rounds to the nearest cent, because the cast cuts towards zero: 0.29 * 100 is slightly below 29
// and would become 28, but with the half added it gives 29. Negative amounts need the half
// subtracted.
int64_t Cents(double amount) { return int64_t(amount * 100 + (amount < 0 ? -0.5 : 0.5)); }

// A word as an FTS5 query: quoted, so that it is taken as the word itself and never as an
// operator.
std::string Phrase(const std::string& word) { return "\"" + word + "\""; }

// OpenDatabase comes first, BeginAppend before AppendRows and EndAppend, and UseTable before the
// reads that rely on table_ and lookup_. The answers are texts built like those of the engine's
// side, so the two can be compared as they are.
class TSqliteSide : public TBenchSide {
 public:
  explicit TSqliteSide(bool wal) : wal_(wal) {}
  ~TSqliteSide() override { CloseDatabase(); }

  void OpenDatabase(const std::string& folder, bool durable, int32_t cache_kib) override {
    // Even a failed open can leave a handle in db_; CloseDatabase releases it.
    if (sqlite3_open((folder + "/bench.sqlite").c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("sqlite: cannot open " + folder);
    // Waits up to 10 seconds for another connection's lock. Without it a reader or writer step
    // that meets a lock would throw at once.
    sqlite3_busy_timeout(db_, 10000);
    Exec(wal_ ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    // A negative cache_size is a size in KiB, a positive one a number of pages. Zero or less in
    // cache_kib keeps SQLite's default.
    if (cache_kib > 0) Exec("PRAGMA cache_size=-" + std::to_string(cache_kib));
    Exec(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    // LIKE as the engine's: case-sensitive, which lets the name index answer a prefix.
    Exec("PRAGMA case_sensitive_like=ON");
  }

  void CloseDatabase() override {
    // All statements go before the close, since sqlite3_close refuses while one is still open. A
    // second call, as from the destructor, finds everything null and does nothing.
    append_.reset();
    ReleaseTable();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

  void CreateTable(const std::string& name) override {
    // INTEGER PRIMARY KEY makes id the rowid itself, so a lookup by id needs no separate index.
    // The inserts bind their five values in this column order.
    Exec("CREATE TABLE " + name + " (id INTEGER PRIMARY KEY, d TEXT, amount REAL, name TEXT, memo TEXT)");
    Exec("CREATE INDEX " + name + "_d ON " + name + " (d)");
    Exec("CREATE INDEX " + name + "_name ON " + name + " (name)");
  }

  void DropTable(const std::string& name) override { Exec("DROP TABLE " + name); }

  void BeginAppend(const std::string& name, bool one_transaction) override {
    append_ = std::make_unique<TStatement>(db_, "INSERT INTO " + name + " VALUES (?, ?, ?, ?, ?)");
    one_transaction_ = one_transaction;
    // Without this BEGIN each inserted row is a transaction of its own.
    if (one_transaction) Exec("BEGIN");
  }

  void AppendRows(const std::vector<TBenchRow>& rows) override {
    for (const TBenchRow& row : rows) {
      char date[16];
      // The zero padding makes text order equal date order, as the index on d and the range
      // queries need: "2024-03-07" sorts before "2024-10-01", while "2024-3-7" would not.
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", row.Year, row.Month, row.Day);
      append_->Bind(1, int64_t(row.Id)).Bind(2, std::string(date)).Bind(3, double(row.Cents) / 100);
      append_->Bind(4, row.Name).Bind(5, row.Memo);
      append_->Step();
      append_->Reset();
    }
  }

  void EndAppend() override {
    // one_transaction_ remembers the choice made in BeginAppend, so COMMIT is sent exactly when
    // BEGIN was.
    if (one_transaction_) Exec("COMMIT");
    append_.reset();
  }

  int64_t RowCount(const std::string& name) override {
    TStatement count(db_, "SELECT count(*) FROM " + name);
    count.Step();
    return count.Int(0);
  }

  void UseTable(const std::string& name) override {
    table_ = name;
    // Prepared once and kept for Lookups and ReaderStep, so neither pays for parsing at each id.
    lookup_ = std::make_unique<TStatement>(db_, "SELECT amount FROM " + name + " WHERE id = ?");
  }

  // An id that is not there is left out of both figures. Reset runs in either case, as the
  // statement must be ready for the next id.
  std::string Lookups(const std::vector<int32_t>& ids) override {
    int64_t found = 0, sum = 0;
    for (const int32_t id : ids) {
      lookup_->Bind(1, int64_t(id));
      if (lookup_->Step()) {
        ++found;
        sum += Cents(lookup_->Real(0));
      }
      lookup_->Reset();
    }
    return "found " + std::to_string(found) + " sum " + std::to_string(sum);
  }

  std::string RangeScans(const std::vector<TDateRange>& ranges) override {
    // BETWEEN includes both ends. Ordering by id within a date fixes the order of rows with equal
    // dates, on which the digest depends; the digest runs on over all ranges.
    TStatement scan(db_, "SELECT id, amount FROM " + table_ + " WHERE d BETWEEN ? AND ? ORDER BY d, id");
    int64_t rows = 0, sum = 0;
    uint64_t digest = 0;
    for (const TDateRange& range : ranges) {
      scan.Bind(1, range.first).Bind(2, range.second);
      while (scan.Step()) {
        ++rows;
        digest = MixKey(digest, scan.Int(0));
        sum += Cents(scan.Real(1));
      }
      scan.Reset();
    }
    return "rows " + std::to_string(rows) + " sum " + std::to_string(sum) + " order " + std::to_string(digest);
  }

  std::string IndexedCounts(const std::vector<TDateRange>& ranges) override {
    return CountEach("SELECT count(*) FROM " + table_ + " WHERE d >= ? AND d <= ?", ranges,
                     [](TStatement& count, const TDateRange& range) { count.Bind(1, range.first).Bind(2, range.second); });
  }

  std::string UnindexedCounts(const std::vector<int64_t>& cents) override {
    // CreateTable makes no index on amount, so each count reads the whole table. The bound is
    // cents / 100, the same division as when the rows were stored, so an equal amount compares
    // equal and is left out.
    return CountEach("SELECT count(*) FROM " + table_ + " WHERE amount > ?", cents,
                     [](TStatement& count, int64_t amount) { count.Bind(1, double(amount) / 100); });
  }

  std::string PrefixCounts(const std::vector<std::string>& prefixes) override {
    return CountEach("SELECT count(*) FROM " + table_ + " WHERE name LIKE ?", prefixes,
                     [](TStatement& count, const std::string& prefix) { count.Bind(1, prefix + "%"); });
  }

  std::string Jumps(const std::vector<int32_t>& numbers) override {
    // OFFSET steps over k rows, so 0 gives the first row and the cost grows with k. A number past
    // the end enters the digest as -1.
    TStatement jump(db_, "SELECT id FROM " + table_ + " ORDER BY id LIMIT 1 OFFSET ?");
    uint64_t digest = 0;
    for (const int32_t k : numbers) {
      jump.Bind(1, int64_t(k));
      digest = MixKey(digest, jump.Step() ? jump.Int(0) : -1);
      jump.Reset();
    }
    return std::to_string(digest);
  }

  // An index of the memos' words over the table itself (external content), built in one go.
  void PrepareWordSearch() override {
    Exec("CREATE VIRTUAL TABLE " + table_ + "_fts USING fts5(memo, content='" + table_ + "', content_rowid='id')");
    // Reads all memos from the table into the index. No triggers keep the two in step, so rows
    // added later are not found until the next rebuild.
    Exec("INSERT INTO " + table_ + "_fts(" + table_ + "_fts) VALUES('rebuild')");
  }

  std::string WordSearch(const std::vector<std::string>& words) override {
    return CountEach("SELECT count(*) FROM " + table_ + "_fts WHERE " + table_ + "_fts MATCH ?", words,
                     [](TStatement& count, const std::string& word) { count.Bind(1, Phrase(word)); });
  }

  void EndWordSearch() override { Exec("DROP TABLE " + table_ + "_fts"); }

  std::string Optimize(const std::string& name) override {
    // Rewrites the whole database file and not just the named table. SQLite refuses it inside an
    // open transaction.
    Exec("VACUUM");
    return std::to_string(RowCount(name));
  }

  std::string TableDigest(const std::string& name, const std::string& word) override {
    TStatement rows(db_, "SELECT id, amount, memo FROM " + name + " ORDER BY id");
    int64_t count = 0, sum = 0;
    uint64_t order = 0, memos = kTextDigestStart;
    while (rows.Step()) {
      ++count;
      order = MixKey(order, rows.Int(0));
      sum += Cents(rows.Real(1));
      memos = MixText(memos, rows.Text(2));
    }
    // Needs the table's FTS5 index, so PrepareWordSearch must have run for this table and
    // EndWordSearch not yet.
    TStatement words(db_, "SELECT count(*) FROM " + name + "_fts WHERE " + name + "_fts MATCH ?");
    words.Bind(1, Phrase(word)).Step();
    return "rows " + std::to_string(count) + " order " + std::to_string(order) + " sum " + std::to_string(sum) +
           " memos " + std::to_string(memos) + " word " + std::to_string(words.Int(0));
  }

  void CreateJoinTable(const std::string& name, int32_t count) override {
    Exec("CREATE TABLE " + name + " (id INTEGER PRIMARY KEY, k INTEGER)");
    Exec("BEGIN");
    TStatement insert(db_, "INSERT INTO " + name + " VALUES (?, ?)");
    for (int32_t k = 1; k <= count; ++k) {
      // The ids run in tens and k cycles through 0 to 6: the eighth row is (80, 1).
      insert.Bind(1, int64_t(k) * 10).Bind(2, int64_t(k % 7)).Step();
      insert.Reset();
    }
    Exec("COMMIT");
  }

  std::string Sql(const std::string& sql, bool ordered) override {
    TStatement statement(db_, sql);
    std::vector<std::string> rows;
    while (statement.Step()) {
      std::string row;
      for (int column = 0; column < statement.Columns(); ++column) {
        if (column > 0) row += '|';
        row += statement.Null(column) ? std::string() : SqlValue(statement.Text(column));
      }
      rows.push_back(row);
    }
    // The column count tells a query from a change: a SELECT that finds no row still has columns
    // and goes on to SqlRowsAnswer.
    if (statement.Columns() == 0) return "affected " + std::to_string(sqlite3_changes(db_));
    return SqlRowsAnswer(rows, ordered);
  }

  std::string DatasetScan(const std::string& name) override {
    TStatement rows(db_, "SELECT id, amount FROM " + name + " ORDER BY id");
    int64_t count = 0, sum = 0;
    uint64_t order = 0;
    while (rows.Step()) {
      ++count;
      order = MixKey(order, rows.Int(0));
      sum += Cents(rows.Real(1));
    }
    return "rows " + std::to_string(count) + " order " + std::to_string(order) + " sum " + std::to_string(sum);
  }

  // Leaves append_ alone, which belongs to a running append. The next use prepares lookup_ and
  // insert_ again.
  void ReleaseTable() override {
    lookup_.reset();
    insert_.reset();
  }

  // Falls back to table t when no table is in use. A missing row counts as wrong, since the amount
  // is compared only after a row was found.
  bool ReaderStep(int32_t id) override {
    if (!lookup_) UseTable("t");
    lookup_->Bind(1, int64_t(id));
    const bool right = lookup_->Step() && Cents(lookup_->Real(0)) == RowCents(id);
    lookup_->Reset();
    return right;
  }

  // Opens no transaction, so each call commits its single row by itself.
  void WriterStep(int32_t id, int32_t rows) override {
    if (!insert_) insert_ = std::make_unique<TStatement>(db_, "INSERT INTO t VALUES (?, ?, ?, ?, ?)");
    const TBenchRow row = MakeRow(id, rows);
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", row.Year, row.Month, row.Day);
    insert_->Bind(1, int64_t(row.Id)).Bind(2, std::string(date)).Bind(3, double(row.Cents) / 100);
    insert_->Bind(4, row.Name).Bind(5, row.Memo);
    insert_->Step();
    insert_->Reset();
  }

 private:
  // The count the statement answers for each item, bound by `bind`.
  template <typename TItem, typename TBind>
  std::string CountEach(const std::string& sql, const std::vector<TItem>& items, TBind bind) {
    TStatement count(db_, sql);
    std::string answer;
    for (const TItem& item : items) {
      bind(count, item);
      count.Step();
      answer += std::to_string(count.Int(0)) + " ";
      count.Reset();
    }
    return answer;
  }

  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      // The message is SQLite's memory, so it is copied and freed before the throw.
      const std::string text = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error("sqlite: " + text + " in " + sql);
    }
  }

  sqlite3* db_ = nullptr;
  std::string table_;
  std::unique_ptr<TStatement> lookup_, insert_, append_;
  bool wal_ = false;
  bool one_transaction_ = false;
};

}  // namespace

std::unique_ptr<TBenchSide> MakeSqliteSide(bool wal) { return std::make_unique<TSqliteSide>(wal); }

}  // namespace tavrix::bench
