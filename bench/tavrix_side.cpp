// Our engine's side: a database folder opened as tvx opens one, tables made and read
// through TDataCursor. Durable is the session's forced flushing: every write-back reaches
// the disk before it returns.
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>

#include "bench/bench_rows.h"
#include "bench/bench_side.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/visible_record_walk.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/dataset_library.h"
#include "engine/dataset/table_component.h"
#include "engine/sql/query_statement.h"
#include "engine/cursor/table_structure.h"
#include "engine/lib/dates.h"
#include "tools/tvx/table_columns.h"
#include "tools/tvx/tvx_database.h"
#include "tools/tvx/tvx_row_commands.h"

namespace tavrix::bench {

namespace {

using tvx::EngineText;

// Field numbers follow the column order in Structure, counted from 1; the two must change
// together.
constexpr int32_t kIdField = 1, kDateField = 2, kAmountField = 3, kNameField = 4, kMemoField = 5;
// Slots of Structure's Indexes array. The name index in slot 2 has no constant because no method
// here selects it directly.
constexpr uint8_t kPrimary = 0, kByDate = 1;

int64_t Cents(double amount) { return int64_t(amount * 100 + (amount < 0 ? -0.5 : 0.5)); }

// Writes the amount from whole numbers, so no rounding enters: 1205 gives "12", ".", then "0" and
// "5". Takes amounts of zero or more, as the remainder of a negative number is negative.
std::string CentsText(int64_t cents) {
  return std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
}

// cursor_ serves the reads and WriterStep, append_ the bulk load between BeginAppend and
// EndAppend. Methods share cursor_ and leave it on different indexes, so those that need a certain
// one select it first.
class TTavrixSide : public TBenchSide {
 public:
  TTavrixSide(int32_t spill_kib, bool sql_plans) : spill_kib_(spill_kib), sql_plans_(sql_plans) {}

  ~TTavrixSide() override {
    CloseDatabase();
    // The dataset layer runs only if DatasetScan started it, and it is stopped after this side's
    // own database is closed.
    if (TavrixDatasetsStarted()) StopTavrixDatasets();
  }

  void OpenDatabase(const std::string& folder, bool durable, int32_t cache_kib) override {
    database_ = std::make_unique<tvx::TTvxDatabase>(EngineText(folder, "the folder"), "");
    database_->Session().SetForceBufferFlush(durable);
    folder_ = folder;
    // Kept because EndAppend and CreateJoinTable pass it on to Commit.
    durable_ = durable;
    // Half of the budget for index pages, a quarter each for records and BLOB blocks.
    TDataEngine& engine = database_->Engine();
    // A negative value keeps the engine's own setting. The value is widened before the shift from
    // KiB to bytes, so 2097152 KiB, which is 2 GiB, does not overflow.
    if (spill_kib_ >= 0) engine.TransactionSpillSize = int64_t(spill_kib_) << 10;
    if (cache_kib <= 0) return;
    // KiB times 512 is half the budget in bytes: 8192 KiB gives 4194304 for index pages and
    // 2097152 each for records and BLOB blocks. The product is a 32-bit one, so cache_kib must
    // stay below 4194304.
    engine.MaxTableIndexBufferSize = cache_kib * 512;
    engine.MaxTableDataBufferSize = cache_kib * 256;
    engine.MaxTableBlobBufferSize = cache_kib * 256;
  }

  void CloseDatabase() override {
    // The cursors were made on the database's directory, so they go first.
    ReleaseTable();
    append_.reset();
    database_.reset();
  }

  void CreateTable(const std::string& name) override {
    TDataCursor cursor(database_->Directory());
    cursor.SetTableName(name);
    cursor.Exclusive = true;
    // Made without the full-text index, which PrepareWordSearch adds later, so the bulk load does
    // no word indexing.
    TTableStructure s = Structure(false);
    cursor.CreateTable(s);
  }

  void DropTable(const std::string& name) override {
    TDataCursor cursor(database_->Directory());
    cursor.SetTableName(name);
    cursor.DeleteTable();
  }

  void BeginAppend(const std::string& name, bool one_transaction) override {
    // The load gets a cursor of its own, so a table in use through cursor_ keeps its position. The
    // record buffer is sized once and serves all rows.
    append_ = std::make_unique<TDataCursor>(database_->Directory());
    append_->SetTableName(name);
    append_->Open();
    append_record_.assign(append_->GetRecordSize(), 0);
    one_transaction_ = one_transaction;
    if (one_transaction) database_->Directory().StartTransaction(false, {name});
  }

  void AppendRows(const std::vector<TBenchRow>& rows) override {
    // A row that fails ends the whole append: the transaction is rolled back and the cursor closed
    // before the caller sees the exception.
    try {
      for (const TBenchRow& row : rows) AppendRow(*append_, append_record_, row);
    } catch (...) {
      EndAppendAfterFailure();
      throw;
    }
  }

  void EndAppend() override {
    try {
      // Rows appended without the one transaction need no commit here. A commit that throws goes
      // through the same clean-up as a failed row.
      if (one_transaction_) database_->Directory().Commit(durable_, true);
    } catch (...) {
      EndAppendAfterFailure();
      throw;
    }
    append_.reset();
  }

  int64_t RowCount(const std::string& name) override {
    // A separate cursor, so that counting does not move cursor_ or change its index.
    TDataCursor cursor(database_->Directory());
    cursor.SetTableName(name);
    cursor.Open();
    return cursor.GetTableRecordCount();
  }

  // Opens the table on its primary index and sizes both record buffers to its records. It has to
  // be called again after ReleaseTable.
  void UseTable(const std::string& name) override {
    table_ = name;
    cursor_ = std::make_unique<TDataCursor>(database_->Directory());
    cursor_->SetTableName(name);
    cursor_->Open();
    search_.assign(cursor_->GetRecordSize(), 0);
    found_.assign(cursor_->GetRecordSize(), 0);
    UseIndex(kPrimary);
  }

  std::string Lookups(const std::vector<int32_t>& ids) override {
    // FindId searches whichever index is selected, and RangeScans or a filtered count may have
    // left another one.
    UseIndex(kPrimary);
    int64_t found = 0, sum = 0;
    for (const int32_t id : ids) {
      if (!FindId(id)) continue;
      ++found;
      sum += Cents(Amount(found_));
    }
    return "found " + std::to_string(found) + " sum " + std::to_string(sum);
  }

  std::string RangeScans(const std::vector<TDateRange>& ranges) override {
    UseIndex(kByDate);
    int64_t rows = 0, sum = 0;
    uint64_t digest = 0;
    // The bounds are passed as whole record buffers in which only D is filled, because ByDate has
    // no other field.
    std::vector<uint8_t> low(cursor_->GetRecordSize(), 0), high(cursor_->GetRecordSize(), 0);
    for (const TDateRange& range : ranges) {
      SetDate(low, range.first);
      SetDate(high, range.second);
      cursor_->SetRange(false, low.data(), 1, high.data(), 1);
      cursor_->SetToBegin();
      tvx::ForEachVisibleRecord(*cursor_, [&](std::span<const uint8_t> record) {
        ++rows;
        // The digest depends on the order of the walk. It matches the SQLite side, which sorts by
        // d and id, only if rows of the same date come in id order here too.
        digest = MixKey(digest, Id(record));
        sum += Cents(Amount(record));
      });
    }
    // Each SetRange replaces the one before, but the last would stay on cursor_ and limit the
    // reads that follow.
    cursor_->ResetRange();
    return "rows " + std::to_string(rows) + " sum " + std::to_string(sum) + " order " + std::to_string(digest);
  }

  std::string IndexedCounts(const std::vector<TDateRange>& ranges) override {
    std::string answer;
    for (const TDateRange& range : ranges)
      answer += std::to_string(FilteredCount("D >= '" + range.first + "' AND D <= '" + range.second + "'")) + " ";
    return answer;
  }

  // The bound is written by CentsText, so 1999 becomes AMOUNT > 19.99. AMOUNT has no index in
  // Structure.
  std::string UnindexedCounts(const std::vector<int64_t>& cents) override {
    std::string answer;
    for (const int64_t amount : cents)
      answer += std::to_string(FilteredCount("AMOUNT > " + CentsText(amount))) + " ";
    return answer;
  }

  std::string PrefixCounts(const std::vector<std::string>& prefixes) override {
    std::string answer;
    for (const std::string& prefix : prefixes)
      answer += std::to_string(FilteredCount("NAME LIKE '" + EngineText(prefix, "a prefix") + "%'")) + " ";
    return answer;
  }

  std::string Jumps(const std::vector<int32_t>& numbers) override {
    UseIndex(kPrimary);
    uint64_t digest = 0;
    // Record numbers start at 1 and the jump numbers at 0, hence the + 1: jump 0 goes to the first
    // record. A jump that fails enters the digest as -1, as on the SQLite side.
    for (const int32_t k : numbers)
      digest = MixKey(digest, cursor_->SetToRecNo(uint32_t(k) + 1) ? Id(cursor_->GetRecordBuffer()) : -1);
    return std::to_string(digest);
  }

  // The memo field joins the full-text index; the index alone is built, from the records.
  void PrepareWordSearch() override {
    // AlterTable needs the table closed, so cursor_ goes first and is opened again afterwards.
    // table_ keeps the name meanwhile.
    ReleaseTable();
    AlterTable(table_, Structure(true));
    UseTable(table_);
  }

  // As an application asks: a filter that the full-text index answers.
  std::string WordSearch(const std::vector<std::string>& words) override {
    std::string answer;
    for (const std::string& word : words) answer += std::to_string(WordCount(word)) + " ";
    return answer;
  }

  // The table must already be closed here, since AlterTable takes it exclusively; TableDigest
  // leaves it that way.
  void EndWordSearch() override { AlterTable(table_, Structure(false)); }

  std::string Optimize(const std::string& name) override {
    TDataCursor cursor(database_->Directory());
    cursor.SetTableName(name);
    cursor.Exclusive = true;
    // No backup files are kept, as VACUUM keeps none.
    cursor.OptimizeTable("", true);
    return std::to_string(RowCount(name));
  }

  std::string TableDigest(const std::string& name, const std::string& word) override {
    // UseTable puts the cursor on the primary index, so the walk goes by id, which the order
    // digest needs to equal the one from ORDER BY id.
    UseTable(name);
    int64_t count = 0, sum = 0;
    uint64_t order = 0, memos = kTextDigestStart;
    std::vector<uint8_t> record;
    tvx::ForEachVisibleRecord(*cursor_, [&](std::span<const uint8_t> row) {
      ++count;
      order = MixKey(order, Id(row));
      sum += Cents(Amount(row));
      // The walk hands out a read-only span, so the row is copied into a buffer kept from row to
      // row, and ReadBlobContent takes the memo from that.
      record.assign(row.begin(), row.end());
      const std::vector<uint8_t> memo = cursor_->ReadBlobContent(kMemoField, record, false);
      // The memo was stored through EngineText, so it is converted back before it enters the
      // digest that is compared with the SQLite side.
      memos = MixText(memos, tvx::PeopleText(std::string(memo.begin(), memo.end())));
    });
    // Runs after the walk, because the filtered count selects another index on the same cursor.
    const uint32_t words = WordCount(word);
    ReleaseTable();
    return "rows " + std::to_string(count) + " order " + std::to_string(order) + " sum " + std::to_string(sum) +
           " memos " + std::to_string(memos) + " word " + std::to_string(words);
  }

  void ReleaseTable() override { cursor_.reset(); }

  void CreateJoinTable(const std::string& name, int32_t count) override {
    TDataCursor cursor(database_->Directory());
    cursor.SetTableName(name);
    cursor.Exclusive = true;
    TTableStructure s;
    s.Fields = tvx::ParseColumns("ID INTEGER NOT NULL, K INTEGER");
    s.Indexes[0] = tvx::ParseIndexSpec("PRIMARY(ID)", s.Fields);
    cursor.CreateTable(s);
    // Exclusive use is needed only to create the table; it is dropped before the normal Open.
    cursor.Exclusive = false;
    cursor.Open();
    std::vector<uint8_t> record(cursor.GetRecordSize());
    database_->Directory().StartTransaction(false, {name});
    for (int32_t k = 1; k <= count; ++k) {
      // The same rows as on the SQLite side, which the join answers depend on: k = 8 gives id 80
      // and kind 1.
      const int32_t id = k * 10, kind = k % 7;
      cursor.InitNewRecord(record);
      cursor.SetFieldData(1, record, false, false, reinterpret_cast<const uint8_t*>(&id));
      cursor.SetFieldData(2, record, false, false, reinterpret_cast<const uint8_t*>(&kind));
      cursor.AppendRecord(record);
    }
    database_->Directory().Commit(durable_, true);
  }

  std::string Sql(const std::string& text, bool ordered) override {
    TQueryStatement statement(database_->Directory());
    statement.Prepare(EngineText(text, "the statement"));
    std::string plan;
    // insert(...).second is true only for a text not seen before, so the plan of a repeated
    // statement is printed once. With sql_plans_ off the set is not touched.
    const bool show = sql_plans_ && planned_.insert(text).second;
    statement.Execute(0, nullptr, nullptr, show, plan);
    if (show) {
      const TSelectCounters& counters = statement.Counters();
      // Goes to stderr, apart from whatever is written to stdout.
      std::fprintf(stderr, "%s\n%s\nrecords read %llu, joined rows tested %llu, most records held %llu\n",
                   text.c_str(), tvx::PeopleText(plan).c_str(), static_cast<unsigned long long>(counters.RecordsRead),
                   static_cast<unsigned long long>(counters.JoinedRowsTested),
                   static_cast<unsigned long long>(counters.RecordsHeld));
    }
    // Only a SELECT has rows to read; the other kinds leave here, before the result cursor is
    // used.
    if (statement.Kind() != skSelect) return "affected " + std::to_string(statement.RowsAffected());
    TDataCursor& result = *statement.ResultCursor();
    std::vector<std::string> rows;
    ForEachVisibleRecord(result, [&](std::span<const uint8_t> record) {
      // The values as tvx shows them, a comma between; no text value here holds one.
      const std::string csv = tvx::CsvRow(result, record, false);
      std::string row;
      // Splits the line at its commas and joins the values with bars. "10,,3" gives "10", an empty
      // value and "3", so "10||3". The <= lets an empty value after a final comma count as well;
      // with < it would be lost.
      for (size_t start = 0; start <= csv.size();) {
        // After the last comma find returns npos, which min turns into the end of the line.
        const size_t comma = std::min(csv.find(',', start), csv.size());
        std::string value = csv.substr(start, comma - start);
        // Takes off one pair of enclosing quotes. The size test keeps a lone quote from being
        // taken for a pair.
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        row += (start > 0 ? "|" : "") + SqlValue(value);
        start = comma + 1;
      }
      rows.push_back(row);
    });
    return SqlRowsAnswer(rows, ordered);
  }

  // As an application reads a table: the components of the dataset layer, the fields by name.
  std::string DatasetScan(const std::string& name) override {
    // Started at the first scan and left running for later ones; the destructor stops it.
    if (!TavrixDatasetsStarted()) StartTavrixDatasets();
    TTavrixDatabase database;
    // The table finds its database by this name, so both components must be given the same one.
    database.SetDatabaseName("Bench");
    database.SetDirectory(folder_);
    database.Open();
    TTavrixTable table;
    table.SetDatabaseName("Bench");
    table.SetTableName(name);
    table.Open();
    int64_t count = 0, sum = 0;
    uint64_t order = 0;
    // The fields are looked up by name once; the references then give the values of whichever
    // record the table stands on.
    TField& id = table.FieldByName("ID");
    TField& amount = table.FieldByName("AMOUNT");
    for (table.First(); !table.Eof(); table.Next()) {
      ++count;
      order = MixKey(order, id.AsInteger());
      sum += Cents(amount.AsFloat());
    }
    // The table is closed before the database it reads through.
    table.Close();
    database.Close();
    return "rows " + std::to_string(count) + " order " + std::to_string(order) + " sum " + std::to_string(sum);
  }

  bool ReaderStep(int32_t id) override {
    if (!cursor_) UseTable("t");
    // The order matters: after a failed search found_ may still hold an earlier row. The search
    // relies on the primary index, which UseTable selects and this method does not.
    return FindId(id) && Cents(Amount(found_)) == RowCents(id);
  }

  void WriterStep(int32_t id, int32_t rows) override {
    if (!cursor_) UseTable("t");
    std::vector<uint8_t> record(cursor_->GetRecordSize());
    // No transaction is started here, so each call appends its row on its own. The insert goes
    // through cursor_, the cursor that ReaderStep uses.
    AppendRow(*cursor_, record, MakeRow(id, rows));
  }

 private:
  // The bench table: key, date, money, name and memo, the key as primary index, the date and
  // the name as secondary ones; with `words` the memo in the full-text index.
  static TTableStructure Structure(bool words) {
    TTableStructure s;
    // The order of the columns fixes the field numbers declared at the top, and the types fix what
    // AppendRow must pass: a day number for D and a double for AMOUNT.
    s.Fields = tvx::ParseColumns("ID INTEGER NOT NULL, D DATE, AMOUNT MONEY, NAME VARCHAR(40), NOTE MEMO");
    s.Indexes[0] = tvx::ParseIndexSpec("PRIMARY(ID)", s.Fields);
    s.Indexes[1] = tvx::ParseIndexSpec("ByDate(D)", s.Fields);
    s.Indexes[2] = tvx::ParseIndexSpec("ByName(NAME)", s.Fields);
    s.SecondaryCount = 2;
    // The full-text index has a fixed slot of its own and is not counted in SecondaryCount, which
    // stays 2.
    if (words) s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, kMemoField);
    return s;
  }

  // Table `name`, closed, takes the structure `s`.
  void AlterTable(const std::string& name, const TTableStructure& s) {
    TDataCursor cursor(database_->Directory());
    cursor.SetTableName(name);
    cursor.Exclusive = true;
    cursor.AlterTable(s, true);
  }

  uint32_t WordCount(const std::string& word) {
    return FilteredCount("TEXTSEARCH('" + EngineText(word, "a word") + "' IN NOTE)");
  }

  // The range and the filters are worked out again for the new index before the cursor goes to its
  // first record. TableDigest walks straight after this, with no SetToBegin of its own.
  void UseIndex(uint8_t index) {
    cursor_->SelectIndex(index);
    cursor_->RecalcRangeAndFilters();
    cursor_->SetToBegin();
  }

  // Passes a record buffer with only ID filled instead of a built key. The row lands in found_,
  // which is to be read only when the result is true.
  bool FindId(int32_t id) {
    cursor_->SetFieldData(kIdField, search_, false, false, reinterpret_cast<const uint8_t*>(&id));
    return cursor_->FindKey(false, search_.data(), 1, false, 0, found_);
  }

  void SetDate(std::vector<uint8_t>& record, const std::string& text) {
    int year = 0, month = 0, day = 0;
    // The three numbers start at 0, so a text that does not match the pattern leaves no value
    // undefined.
    std::sscanf(text.c_str(), "%d-%d-%d", &year, &month, &day);
    int32_t number = 0;
    if (!TryEncodeDayNumber(year, month, day, number)) throw std::runtime_error("no date " + text);
    cursor_->SetFieldData(kDateField, record, false, false, reinterpret_cast<const uint8_t*>(&number));
  }

  // Reads through cursor_'s field layout, so the record must come from the table that cursor_ has
  // open. The null flag is not looked at, as ID is declared NOT NULL.
  int32_t Id(std::span<const uint8_t> record) const {
    bool null = false;
    int32_t id = 0;
    cursor_->GetFieldData(kIdField, record, null, reinterpret_cast<uint8_t*>(&id));
    return id;
  }

  double Amount(std::span<const uint8_t> record) const {
    bool null = false;
    double amount = 0;
    cursor_->GetFieldData(kAmountField, record, null, reinterpret_cast<uint8_t*>(&amount));
    return amount;
  }

  // Visible records in natural order with the filter text active.
  uint32_t FilteredCount(const std::string& text) {
    // Leaves the cursor in natural order, so a method that needs another index has to select it
    // again.
    cursor_->SelectIndex(kNaturalOrderIndex);
    cursor_->Resync();
    TFilter* filter = cursor_->AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false);
    cursor_->ActivateFilter(filter);
    const uint32_t count = cursor_->GetRecordCount();
    // The filter is removed before returning, or it would go on hiding records from later reads on
    // this cursor.
    cursor_->DropFilter(filter);
    return count;
  }

  // Shared by the bulk load and WriterStep. The caller supplies the buffer, which InitNewRecord
  // prepares anew for each row.
  void AppendRow(TDataCursor& cursor, std::vector<uint8_t>& record, const TBenchRow& row) {
    cursor.InitNewRecord(record);
    cursor.SetFieldData(kIdField, record, false, false, reinterpret_cast<const uint8_t*>(&row.Id));
    int32_t day = 0;
    TryEncodeDayNumber(row.Year, row.Month, row.Day, day);
    cursor.SetFieldData(kDateField, record, false, false, reinterpret_cast<const uint8_t*>(&day));
    const double amount = double(row.Cents) / 100;
    cursor.SetFieldData(kAmountField, record, false, false, reinterpret_cast<const uint8_t*>(&amount));
    // The texts converted into buffers kept from row to row.
    EngineText(row.Name, "a name", name_text_);
    // The name goes in as zero-terminated text with no length, while the memo below is passed with
    // its exact size.
    cursor.SetFieldData(kNameField, record, false, false, reinterpret_cast<const uint8_t*>(name_text_.c_str()));
    EngineText(row.Memo, "a memo", memo_text_);
    cursor.WriteBlobContent(kMemoField, record, false,
                            std::span(reinterpret_cast<const uint8_t*>(memo_text_.data()), memo_text_.size()));
    cursor.AppendRecord(record);
    // The buffer is used again for the next row, so what it holds for this row's memo is released
    // once the record is appended.
    cursor.FreeRecordBlobs(record);
  }

  void EndAppendAfterFailure() {
    TDataDirectory& directory = database_->Directory();
    // An append without the one transaction has nothing to roll back, hence the test. The rollback
    // comes before the cursor is closed.
    if (directory.TransactionActive()) directory.Rollback();
    append_.reset();
  }

  // Declared before the cursors, so that it is destroyed after them.
  std::unique_ptr<tvx::TTvxDatabase> database_;
  std::unique_ptr<TDataCursor> cursor_;
  std::unique_ptr<TDataCursor> append_;
  std::vector<uint8_t> append_record_;
  std::string name_text_, memo_text_;
  bool one_transaction_ = false;
  std::string table_;
  std::vector<uint8_t> search_, found_;
  bool durable_ = false;
  int32_t spill_kib_ = -1;
  std::string folder_;
  bool sql_plans_ = false;
  // Statement texts whose plan Sql has already printed.
  std::set<std::string> planned_;
};

}  // namespace

// The side starts without a database; OpenDatabase must be called before any other work.
std::unique_ptr<TBenchSide> MakeTavrixSide(int32_t spill_kib, bool sql_plans) {
  return std::make_unique<TTavrixSide>(spill_kib, sql_plans);
}

}  // namespace tavrix::bench
