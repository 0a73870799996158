// The joined rows of a SELECT, walked depth-first. The driver table (the first in join order)
// is read in batches through its cursor, its filters applied; each joined table is found for
// the current rows before it: through an index range on the key of an equality
// (joined.column = value of the rows before), read in batches too, or, where no index serves,
// from its qualifying records read once and hashed by the key. So only the batches in hand
// and the hashed tables are held, never the tables an index reaches. For a join of INNER
// joins only, the table with the fewest qualifying records drives when an index then reaches
// the others at least as well as in the written order (NOJOINOPTIMIZE keeps the written order).
// A RIGHT OUTER JOIN is walked turned around: its table first, the tables written before it as
// one LEFT OUTER group that either joins together or gives NULLs once.
#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

#include "engine/core/data_table.h"
#include "engine/core/field_routines.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index/key_padding.h"
#include "engine/cursor/visible_record_walk.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_text_form.h"
#include "engine/lib/collation.h"
#include "engine/lib/sql_names.h"
#include "engine/lib/field_types.h"
#include "engine/sql/data_query.h"
#include "engine/sql/select_execution_parts.h"

namespace tavrix {

namespace {

// Records read into a batch at a time: the driver's, and a key range's.
constexpr size_t kBatchRecords = 256;
// The most qualifying records of a joined table that an index reaches that are read and hashed
// instead (when the driver has at least four times as many).
constexpr uint32_t kHashedRecords = 65536;

// The source tables of this query whose columns the tree uses; with `whole` set when it holds
// a sub-query (whose own columns may refer to any of them).
void TablesUsed(const TExpToken* node, const TDataQuery& query, std::vector<const TSourceTable*>& tables,
                bool& whole) {
  if (node == nullptr) return;
  if (node->Kind == EXP_LIST_OPERATOR && (node->Code == OP_IN_SELECT || node->Code == OP_NOT_IN_SELECT)) whole = true;
  if (node->Kind == EXP_COLUMN && node->SourceTable != nullptr && node->SourceTable->Query == &query &&
      std::find(tables.begin(), tables.end(), node->SourceTable) == tables.end())
    tables.push_back(node->SourceTable);
  TablesUsed(node->Left, query, tables, whole);
  TablesUsed(node->Right, query, tables, whole);
  for (const TExpToken* arg : node->Args) TablesUsed(arg, query, tables, whole);
}

bool KeyedType(uint8_t type) {
  switch (type) {
    case FLD_STRING:
    case FLD_DATE:
    case FLD_SMALLINT:
    case FLD_INTEGER:
    case FLD_FLOAT:
    case FLD_TIME:
    case FLD_TIMESTAMP:
    case FLD_WORD:
    case FLD_LARGEINT:
      return true;
    default:
      return false;
  }
}

bool SameCollation(uint32_t a, uint32_t b) { return (a == kTurkishLocaleId) == (b == kTurkishLocaleId); }

// The grade of a join order, as filters are graded: 2 when an index finds every joined
// table, 0 when none, else 1.
uint8_t CombineGrades(uint8_t a, uint8_t b) { return a == b ? a : 1; }

}  // namespace

size_t TSelectExecution::FirstWrittenTable() const {
  for (size_t t = 0; t < tables_.size(); ++t)
    if (!query_.SourceTables.empty() && tables_[t]->Source == query_.SourceTables.front().get()) return t;
  return 0;
}

void TSelectExecution::CountHeld(int64_t change) {
  held_now_ += change;
  counters_.RecordsHeld = std::max<uint64_t>(counters_.RecordsHeld, uint64_t(std::max<int64_t>(held_now_, 0)));
}

// Every table back in natural order, without range or filters, holding no records.
void TSelectExecution::ResetTables() {
  for (auto& run : tables_) {
    run->Cursor->DropFilter(nullptr);
    if (run->Cursor->RangeSet()) run->Cursor->ResetRange();
    if (!run->Cursor->IsNaturalOrder()) run->Cursor->SelectIndex(kNaturalOrderIndex);
    run->Records.clear();
    run->Records.shrink_to_fit();
    run->Spare.clear();
    run->Spare.shrink_to_fit();
    run->Streamed = false;
    run->AtEnd = false;
    run->CountBeforeChange = -1;
    run->SoughtLength = 0;
    run->Current = -1;
  }
  held_now_ = 0;
}

void TSelectExecution::ReadWhole(TTableRun& run) {
  ForEachVisibleRecord(*run.Cursor, [&](std::span<const uint8_t> record) {
    run.Records.emplace_back(record.begin(), record.end());
    ++counters_.RecordsRead;
  });
  CountHeld(int64_t(run.Records.size()));
}

// The next batch of a streamed table's visible records, from its first record when `first`.
void TSelectExecution::FillBatch(TTableRun& run, bool first) {
  CountHeld(-int64_t(run.Records.size()));
  run.DropRecords();
  TDataCursor& cursor = *run.Cursor;
  // A walk that stops at TOP rows reads no more of the driver than that at first.
  const bool driver = &run == tables_.front().get();
  size_t batch = driver && first && StopsAtTop() ? std::clamp<size_t>(size_t(query_.Top), 1, kBatchRecords)
                                                 : kBatchRecords;
  // A change reads each row of the batch again to lock and write it, so the batch's records
  // must still be cached then. The rows written since the last interval commit stay dirty and
  // hold most of the cache's bytes: the byte budget evicted about four in ten of the clean
  // records of a batch half the cache long before their turn (at the default budget), of
  // one an eighth long about one in ten.
  if (driver && changing_ && cursor.Table() != nullptr)
    batch = std::clamp<size_t>(size_t(cursor.Table()->DataFile().BufferLimit() / 8), 1, batch);
  // The seek and the moves walk index pages: under the read lock another process's commit
  // cannot free a page on the way. The tables sought by key hold theirs over a driver batch.
  const bool held = joined_locked_ && !driver;
  const uint32_t ended_on = first ? 0 : cursor.GetCurrentSlot();
  if (!held) {
    cursor.PrepareRead();
    cursor.ReadLockTable();
  }
  // Another's change since the last batch moved the cursor off the record that batch ended
  // on, which went or left the filters, to the next one: that one is not read yet.
  const uint32_t now_on = cursor.GetCurrentSlot();
  bool on_unread = !first && now_on != 0 && now_on != ended_on && (!cursor.IsNaturalOrder() || now_on > ended_on);
  const bool sought = run.SoughtLength > 0;
  // A unique index keyed by the sought field alone holds at most one record of the key.
  const bool one_record = sought && cursor.CurrentIndex().Unique() && cursor.CurrentIndex().KeyFieldCount() == 1;
  std::array<uint8_t, kKeyBufferSize> key;
  try {
    while (run.Records.size() < batch) {
      if (first && sought)
        cursor.SeekKey(run.SoughtKey.data(), true, false);
      else if (first)
        cursor.PositionFirst();
      else if (on_unread)
        on_unread = false;
      else
        cursor.MoveBy(1);
      first = false;
      // The batch keeps a copy of each record, so a forward walk's records need no cache
      // buffer, except for a change, which reads each row again from the cache to write it.
      // A plain walk reads them straight into its rows; the cursor's own record is brought up
      // to date at the batch's last.
      if (!sought && !changing_) {
        if (!cursor.ReadVisibleOnceInto(run.SpareRow(), run.Records.size() + 1 >= batch)) {
          run.AtEnd = true;
          break;
        }
        run.KeepSpareRow();
        ++counters_.RecordsRead;
        continue;
      }
      // One record of a unique key is read with its neighbours kept aside, not each in a
      // buffer as the read-ahead makes them: the next rows' keys need not be near.
      if (one_record)
        cursor.ReadCurrentRecord(kReadNearby);
      else if (changing_)
        cursor.ReadCurrentRecord(kReadForward);
      else
        cursor.ReadCurrentRecordOnce();
      cursor.SkipInvisible(1);
      if (cursor.AtEnd()) {
        run.AtEnd = true;
        break;
      }
      const std::span<const uint8_t> record = std::as_const(cursor).GetRecordBuffer();
      if (sought) {
        cursor.BuildKey(record, key.data());
        if (cursor.CompareKeys(key.data(), run.SoughtKey.data(), run.SoughtLength) != 0) {
          run.AtEnd = true;
          break;
        }
      }
      run.KeepRecord(record);
      ++counters_.RecordsRead;
      if (one_record) {
        run.AtEnd = true;
        break;
      }
    }
  } catch (...) {
    if (!held) cursor.ReadUnlockTable();
    throw;
  }
  if (!held) cursor.ReadUnlockTable();
  CountHeld(int64_t(run.Records.size()));
}

// The read locks of the tables sought by key, taken for one batch of driver rows: one lock a
// batch instead of one a seek. Tables of one name share their lock; a cursor's own range
// change releases it, so the lock is taken again after one.
void TSelectExecution::LockJoinedTables(bool lock) {
  joined_locked_ = lock;
  for (size_t t = 1; t < tables_.size(); ++t) {
    TDataCursor& cursor = *tables_[t]->Cursor;
    if (!tables_[t]->Streamed) continue;
    if (lock) {
      cursor.PrepareRead();
      cursor.ReadLockTable();
    } else {
      cursor.ReadUnlockTable();
    }
  }
}

// Places a streamed joined table before the records its key equality can match for the
// current rows before it: the records whose index keys equal the value's over the key field
// (read from a seek on that key), or, for a NULL value, the cursor's range of NULL keys. False
// when no record can match. The conditions decide on each record read.
bool TSelectExecution::OpenKeyRange(TTableRun& run, const TJoinLevel& level) {
  Compute(level.Probe);
  TDataCursor& cursor = *run.Cursor;
  const TFieldDefinition* field = cursor.GetTableFieldDef(level.Key->FieldNumber);
  run.AtEnd = false;
  // A value of another type than text: its key built here, as the equality's range begins.
  if (level.Probe->NullFlag == 0 && field->Type() != FLD_STRING) {
    const TIndexDescription& index = cursor.CurrentIndex();
    run.SoughtLength = 1 + index.KeyField(0).KeyWidth;
    run.SoughtKey.resize(size_t(kKeyBufferSize));
    run.SoughtKey[0] = 1;
    FieldDataToKey(field->Type(), field->StorageSize(), level.Probe->Data(), run.SoughtKey.data() + 1,
                   cursor.GetLocaleID(), index.CaseInsensitive());
    PadKeyLow(index, cursor.GetSortOrder(), run.SoughtKey.data(), run.SoughtLength);
    return true;
  }
  TKeyRange range = cursor.ComparisonRange(OP_EQUAL, *field, false, level.Probe, 0);
  if (range.Empty) return false;
  if (level.Probe->NullFlag == 0) {
    run.SoughtKey = std::move(range.Low);
    run.SoughtLength = 1 + cursor.CurrentIndex().KeyField(0).KeyWidth;
    return true;
  }
  run.SoughtLength = 0;
  cursor.SetRange(true, range.Low.data(), 0, range.High.data(), 0);
  if (joined_locked_) cursor.ReadLockTable();
  return true;
}

bool TSelectExecution::LevelHolds(TTableRun& run, const TJoinLevel& level) {
  for (TExpToken* test : level.Tests)
    if (!Holds(test)) return false;
  // A table read through a key range has no filters on its cursor: its own conditions are
  // tested here.
  if (run.Streamed)
    for (const TExpToken* filter : run.Filters)
      if (!Holds(const_cast<TExpToken*>(filter))) return false;
  return true;
}

// Among the candidate conditions, the equality whose key finds the rows of table t from the
// rows before it: one an index serves first, else any.
void TSelectExecution::FindLevelKey(size_t t, TJoinLevel& level, const std::vector<TExpToken*>& candidates) {
  TDataCursor& cursor = *tables_[t]->Cursor;
  for (TExpToken* candidate : candidates) {
    TEqualityProbe probe(*this, candidate, t);
    if (!probe.HasKey()) continue;
    TExpToken* key = probe.Key();
    const TFieldDefinition* field = cursor.GetTableFieldDef(key->FieldNumber);
    const std::array<uint16_t, 1> fields{key->FieldNumber};
    uint8_t index = 0;
    // The key's bytes are built from the value as the field stores it: the same type only, of
    // the types whose values have the field's stored size.
    // A text index keys its texts by the table's locale: it finds what '=' pairs only under the
    // statement's own collation.
    const bool alike = field != nullptr && probe.Probe()->Type == field->Type() && KeyedType(field->Type()) &&
                       (field->Type() != FLD_STRING || SameCollation(cursor.GetLocaleID(), locale_));
    const bool indexed = alike && (cursor.FindIndexForFields(fields, index, false, false) ||
                                   (field->Type() == FLD_STRING && cursor.FindIndexForFields(fields, index, false, true)));
    if (level.Key == nullptr || (indexed && !level.Indexed)) {
      level.Key = key;
      level.Probe = probe.Probe();
      level.KeyCondition = candidate;
      level.Indexed = indexed;
      level.Index = index;
    }
    if (level.Indexed) return;
  }
}

// Whether a part of a turned RIGHT join's condition whose last table stands at `at` can be
// tested with that table's rows: the group's first table, or a table of an INNER or comma join
// outside the groups nested in this one, is never left on a NULL row inside the group.
bool TSelectExecution::PlainInGroup(const TRightGroup& group, size_t at) const {
  if (at == group.Start) return true;
  for (const TRightGroup& inner : right_groups_)
    if (group.Start < inner.Start && inner.Start <= at && at < inner.End) return false;
  const TJoinExpression* join = tables_[at]->Source->Join;
  return join == nullptr || join->Kind == kInnerJoin;
}

// The place of table t: in the written order its own join and condition, with a key from that
// condition or, for a table that always gives a row of its own, from WHERE; after reordering
// (INNER joins only) the parts of every join condition whose tables stand at or before it. The
// first table of a turned RIGHT join's group joins the RIGHT join's table as by a LEFT OUTER
// JOIN; each part of the RIGHT join's condition is tested with the last table of the group it
// names, or on the group's whole rows where that table can stand on a NULL row in the group.
TJoinLevel TSelectExecution::LevelAt(size_t t, bool reordered, const std::vector<TExpToken*>& pool) {
  TJoinLevel level;
  if (t == 0) return level;
  const TSourceTable* table = tables_[t]->Source;
  std::vector<TExpToken*> candidates;
  if (!reordered) {
    const TJoinExpression* join = table->Join;
    level.Kind = join != nullptr ? join->Kind : 0;
    for (const TRightGroup& group : right_groups_) {
      if (t < group.Start || t >= group.End) continue;
      if (t == group.Start) {
        // Its own join, when it has one, is the RIGHT join of the group it starts.
        level.Kind = kLeftOuterJoin;
        level.GroupEnd = group.End;
        join = nullptr;
      }
      std::vector<const TExpToken*> parts;
      Conjuncts(group.Join->Condition.get(), parts);
      for (const TExpToken* part : parts) {
        std::vector<const TSourceTable*> used;
        bool whole = false;
        TablesUsed(part, query_, used, whole);
        size_t last = group.Start;
        for (size_t at = group.Start; at < group.End; ++at)
          if (whole || std::find(used.begin(), used.end(), tables_[at]->Source) != used.end()) last = at;
        const bool plain = PlainInGroup(group, last);
        if (plain && last == t) level.Tests.push_back(const_cast<TExpToken*>(part));
        if (!plain && t == group.Start) level.EndTests.push_back(const_cast<TExpToken*>(part));
      }
    }
    if (join != nullptr && join->Condition) level.Tests.insert(level.Tests.begin(), join->Condition.get());
    for (const TExpToken* test : level.Tests) {
      std::vector<const TExpToken*> parts;
      Conjuncts(test, parts);
      for (const TExpToken* part : parts) candidates.push_back(const_cast<TExpToken*>(part));
    }
  } else {
    level.Kind = kInnerJoin;
    for (TExpToken* part : pool) {
      std::vector<const TSourceTable*> used;
      bool whole = false;
      TablesUsed(part, query_, used, whole);
      size_t last = 1;  // a part without columns is tested with the first joined table
      for (size_t at = 0; at < tables_.size(); ++at)
        if (whole || std::find(used.begin(), used.end(), tables_[at]->Source) != used.end()) last = std::max(last, at);
      if (whole) last = tables_.size() - 1;
      if (last == t) {
        level.Tests.push_back(part);
        candidates.push_back(part);
      }
    }
  }
  const std::vector<bool> nullable = NullableTables();
  const bool inner = level.Kind == 0 || level.Kind == kInnerJoin;
  if (inner && !nullable[t]) {
    std::vector<const TExpToken*> parts;
    Conjuncts(query_.Where.get(), parts);
    for (const TExpToken* part : parts) candidates.push_back(const_cast<TExpToken*>(part));
  }
  FindLevelKey(t, level, candidates);
  return level;
}

uint8_t TSelectExecution::JoinLevelsGrade(std::vector<TJoinLevel>& levels, bool reordered) {
  std::vector<TExpToken*> pool;
  if (reordered)
    for (const auto& join : query_.JoinExpressions) {
      std::vector<const TExpToken*> parts;
      Conjuncts(join->Condition.get(), parts);
      for (const TExpToken* part : parts) pool.push_back(const_cast<TExpToken*>(part));
    }
  levels.clear();
  uint8_t grade = 2;
  for (size_t t = 0; t < tables_.size(); ++t) {
    levels.push_back(LevelAt(t, reordered, pool));
    if (t > 0) grade = t == 1 ? (levels[t].Indexed ? 2 : 0) : CombineGrades(grade, levels[t].Indexed ? 2 : 0);
  }
  return grade;
}

// INNER joins only: the tables by their qualifying record counts (their filters applied), the
// smallest first; each that has fewer records than the driver is tried as driver, the others
// following in the order in which a key reaches them. The first order whose joins are graded
// no lower than the written order's (and above un-optimized) is kept. True when reordered.
bool TSelectExecution::OrderJoins() {
  if (query_.NoJoinOptimize || tables_.size() < 2 || reordered_) return false;
  for (const auto& run : tables_)
    if (run->Source->Join != nullptr && run->Source->Join->Kind != kInnerJoin) return false;
  std::vector<uint32_t> counts;
  for (const auto& run : tables_) counts.push_back(run->Cursor->GetRecordCount());
  std::vector<size_t> by_count(tables_.size());
  std::iota(by_count.begin(), by_count.end(), size_t{0});
  std::stable_sort(by_count.begin(), by_count.end(), [&](size_t a, size_t b) { return counts[a] < counts[b]; });
  const uint8_t written_grade = JoinLevelsGrade(levels_, false);
  const std::string written_text = JoinDescription();
  for (const size_t candidate : by_count) {
    if (counts[candidate] >= counts[0]) break;
    std::vector<std::unique_ptr<TTableRun>> before;
    for (auto& run : tables_) before.push_back(std::move(run));
    tables_.clear();
    tables_.push_back(std::move(before[candidate]));
    // Next: the first remaining table (in written order) an index reaches by key, else one
    // any key reaches, else the first remaining.
    while (tables_.size() < before.size()) {
      size_t chosen = before.size();
      for (int pass = 0; pass < 3 && chosen == before.size(); ++pass)
        for (size_t r = 0; r < before.size() && chosen == before.size(); ++r) {
          if (!before[r]) continue;
          if (pass == 2) {
            chosen = r;
            break;
          }
          tables_.push_back(std::move(before[r]));
          std::vector<TJoinLevel> trial;
          JoinLevelsGrade(trial, true);
          const TJoinLevel& last = trial.back();
          const bool fits = last.Key != nullptr && (pass == 1 || last.Indexed);
          before[r] = std::move(tables_.back());
          tables_.pop_back();
          if (fits) chosen = r;
        }
      tables_.push_back(std::move(before[chosen]));
    }
    std::vector<TJoinLevel> trial;
    const uint8_t grade = JoinLevelsGrade(trial, true);
    if (grade > 0 && grade >= written_grade) {
      written_joins_ = written_text;
      return true;
    }
    // Back to the written order.
    std::vector<std::unique_ptr<TTableRun>> moved;
    for (auto& run : tables_) moved.push_back(std::move(run));
    tables_.clear();
    for (const auto& source : query_.SourceTables)
      for (auto& run : moved)
        if (run && run->Source == source.get()) tables_.push_back(std::move(run));
  }
  return false;
}

namespace {

// The written tables [0, n) with every RIGHT join turned around: FROM A ... RIGHT JOIN B ...
// is walked as B, then the tables written before B (themselves turned the same way) as one
// group, then the tables after B as written. `order` gets written positions, `groups` the
// groups' places in it.
void TurnRightJoins(size_t n, const std::vector<const TJoinExpression*>& joins, std::vector<size_t>& order,
                    std::vector<TRightGroup>& groups) {
  size_t right = n - 1;
  while (right > 0 && (joins[right] == nullptr || joins[right]->Kind != kRightOuterJoin)) --right;
  if (right == 0) {
    for (size_t t = 0; t < n; ++t) order.push_back(t);
    return;
  }
  order.push_back(right);
  const size_t start = order.size();
  TurnRightJoins(right, joins, order, groups);
  groups.push_back({start, order.size(), joins[right]});
  for (size_t t = right + 1; t < n; ++t) order.push_back(t);
}

}  // namespace

// The RIGHT joins walked turned around, so that their tables are read as the walk goes instead
// of held whole: from the last written one, every RIGHT join before it turned too, when the
// first table of each group of several tables is found by a key of its RIGHT join's condition
// (else the group would be walked whole for each row). A RIGHT join that is not turned, and
// those after it, stay as written: its table is held, and its rows that nothing joined are
// added after the walk.
void TSelectExecution::ArrangeRightJoins() {
  std::vector<std::unique_ptr<TTableRun>> written = std::move(tables_);
  std::vector<const TJoinExpression*> joins;
  for (const auto& run : written) joins.push_back(run->Source->Join);
  tables_.clear();
  for (size_t n = written.size(); n > 1;) {
    std::vector<size_t> order;
    std::vector<TRightGroup> groups;
    TurnRightJoins(n, joins, order, groups);
    if (groups.empty()) break;
    for (size_t t = n; t < written.size(); ++t) order.push_back(t);
    for (const size_t at : order) tables_.push_back(std::move(written[at]));
    right_groups_ = groups;
    bool keyed = true;
    for (const TRightGroup& group : groups)
      keyed = keyed && group.Join->Condition &&
              (group.End == group.Start + 1 || LevelAt(group.Start, false, {}).Key != nullptr);
    if (keyed) return;
    for (size_t t = 0; t < order.size(); ++t) written[order[t]] = std::move(tables_[t]);
    tables_.clear();
    right_groups_.clear();
    // The last RIGHT join stays as written; those before it may still turn.
    n = order[0];
  }
  tables_ = std::move(written);
}

void TSelectExecution::ReadTables() {
  ResetTables();
  rows_by_record_id_ = false;
  filter_cost_ = 0;
  filter_cost_added_ = false;
  uint8_t extreme_index = 0;
  const TExpToken* extreme = ExtremeThroughIndex(extreme_index);
  const std::optional<uint8_t> distinct = extreme == nullptr ? DistinctThroughIndex() : std::nullopt;
  const std::optional<uint8_t> ordered = extreme == nullptr && !distinct ? TopThroughIndex() : std::nullopt;
  // What an index answers first: the driver's count, by which it is chosen, reflects that
  // only; the rest after the order is settled.
  const bool read_through_index = extreme != nullptr || distinct || ordered;
  for (auto& run : tables_) ApplyTableFilters(*run, read_through_index ? kEveryFilter : 1);
  if (extreme != nullptr) {
    ReadIndexEnds(*tables_.front(), extreme_index, *extreme);
    CountHeld(int64_t(tables_.front()->Records.size()));
    levels_.assign(1, TJoinLevel());
    return;
  }
  // DISTINCT from an index's distinct keys, TOP from the first records of the ORDER BY's
  // index: one table, read before the walk.
  if (distinct) {
    ReadDistinctKeys(*tables_.front(), *distinct);
    CountHeld(int64_t(tables_.front()->Records.size()));
    levels_.assign(1, TJoinLevel());
    return;
  }
  if (ordered) {
    ReadFirstRecords(*tables_.front(), *ordered, size_t(query_.Top));
    CountHeld(int64_t(tables_.front()->Records.size()));
    levels_.assign(1, TJoinLevel());
    return;
  }
  // A change statement walks its tables as written: the first, the one it changes, drives.
  if (!changing_ && !arranged_) {
    ArrangeRightJoins();
    arranged_ = true;
  }
  if (!changing_ && OrderJoins()) reordered_ = true;
  // The driver of a streamed walk may test them row by row; a table read whole or hashed is
  // read once either way, and holds only what they let through. A change statement's driver
  // takes them all as filters: its filters then hold the rows that qualified at the start.
  for (size_t t = 0; t < tables_.size(); ++t)
    ApplyTableFilters(*tables_[t], !changing_ && t == 0 ? 0 : kPendingFilters);
  JoinLevelsGrade(levels_, reordered_);
  const uint32_t driving = tables_.front()->Cursor->GetRecordCount();
  for (size_t t = 0; t < tables_.size(); ++t) {
    TTableRun& run = *tables_[t];
    const TJoinLevel& level = levels_[t];
    // A table with far fewer qualifying records than the driver is read once and hashed
    // rather than sought for every driving row.
    const uint32_t count = t > 0 && level.Indexed ? run.Cursor->GetRecordCount() : 0;
    const bool small = count <= kHashedRecords && uint64_t(count) * 4 <= driving;
    // The rows of a single table come in the order they were added, as through its indexes:
    // read in physical order and put in RecordID order after the walk (Run). A MaxRowCount
    // takes the first rows in that order: then the table is read whole and sorted first. An
    // aggregate's or a sub-query's rows need no order, and TOP without ORDER BY takes the
    // first rows read.
    const bool first_rows_read = query_.Top >= 0 && order_columns_.empty();
    const bool added_order = tables_.size() == 1 && outer_ == nullptr && !aggregated_ && !first_rows_read && !changing_;
    // A joined table that is the changed table itself is read whole before the first change:
    // its rows are those of the table as the statement found it.
    const bool changed_table = changing_ && t > 0 && run.Cursor->Table() == tables_.front()->Cursor->Table();
    run.Streamed = !(added_order && query_.MaxRowCount >= 0) && !changed_table &&
                   (t == 0 || (level.Indexed && !small && level.Kind != kRightOuterJoin));
    rows_by_record_id_ = added_order && run.Streamed;
    if (!run.Streamed) {
      ReadWhole(run);
      if (added_order) SortByRecordID(run.Records);
    } else if (t > 0) {
      run.Cursor->DropFilter(nullptr);
      run.Cursor->SelectIndex(level.Index);
    }
  }
}

TJoinedRow TSelectExecution::CurrentRow() const {
  TJoinedRow row(tables_.size());
  for (size_t t = 0; t < tables_.size(); ++t) {
    const TTableRun& run = *tables_[t];
    if (run.Current == kHeldRow)
      row[t] = run.Held;
    else if (run.Current >= 0)
      row[t] = run.Records[size_t(run.Current)];
  }
  return row;
}

void TSelectExecution::SetCurrent(const TJoinedRow& row) {
  for (size_t t = 0; t < tables_.size(); ++t) {
    TTableRun& run = *tables_[t];
    if (t < row.size() && !row[t].empty()) {
      run.Held = row[t];
      run.Current = kHeldRow;
    } else {
      run.Current = -1;
    }
  }
}

bool TSelectExecution::StepDriver(TJoinWalk& walk) {
  TTableRun& run = *tables_.front();
  if (!run.Streamed) {
    const int32_t count = int32_t(run.Records.size());
    for (int32_t r = 0; r < count; ++r) {
      run.Current = r;
      if (!walk.DriverRow(r, count) || !StepTable(1, walk)) return false;
    }
    run.Current = -1;
    return true;
  }
  const int32_t count = int32_t(run.Cursor->GetRecordCount());
  int32_t taken = 0;
  for (bool first = true; first || !run.AtEnd; first = false) {
    FillBatch(run, first);
    // A change statement writes between the batches' rows: it holds no other table's lock then.
    LockJoinedTables(!changing_);
    bool going = true;
    try {
      for (size_t r = 0; r < run.Records.size() && going; ++r) {
        run.Current = int32_t(r);
        ++taken;
        going = walk.DriverRow(taken - 1, std::max(count, taken)) && StepTable(1, walk);
      }
    } catch (...) {
      LockJoinedTables(false);
      throw;
    }
    LockJoinedTables(false);
    if (!going) return false;
  }
  run.Current = -1;
  return true;
}

// Level t of the depth-first walk: the rows of table t that join the current rows of the
// tables before it, or its NULL row for a LEFT join without a match. A RIGHT join marks the
// rows it matched; the walk adds the others afterwards with NULLs before them.
bool TSelectExecution::StepTable(size_t t, TJoinWalk& walk) {
  // The end of the turned RIGHT joins' groups stepping through their rows: the rest of each
  // one's condition, the innermost first; a row that meets it is one of that group's rows.
  for (auto open = walk.Open.rbegin(); open != walk.Open.rend(); ++open) {
    const TJoinLevel& start = levels_[*open];
    if (start.GroupEnd != t) continue;
    for (TExpToken* test : start.EndTests)
      if (!Holds(test)) return true;
    ++walk.GroupRows[*open];
  }
  if (t == tables_.size()) return walk.Row();
  if (t == 0) return StepDriver(walk);
  TTableRun& run = *tables_[t];
  const TJoinLevel& level = levels_[t];
  const uint64_t group_rows = walk.GroupRows[t];
  if (level.GroupEnd > 0) walk.Open.push_back(t);
  bool matched = false;
  const auto take = [&](int32_t r) {
    run.Current = r;
    ++counters_.JoinedRowsTested;
    if (!LevelHolds(run, level)) return true;
    matched = true;
    if (level.Kind == kRightOuterJoin) walk.Matched[t][size_t(r)] = true;
    return StepTable(t + 1, walk);
  };
  if (run.Streamed) {
    if (OpenKeyRange(run, level))
      for (bool first = true; first || !run.AtEnd; first = false) {
        FillBatch(run, first);
        for (size_t r = 0; r < run.Records.size(); ++r)
          if (!take(int32_t(r))) return false;
      }
    CountHeld(-int64_t(run.Records.size()));
    run.DropRecords();
    if (run.Cursor->RangeSet()) {
      run.Cursor->ResetRange();
      if (joined_locked_) run.Cursor->ReadLockTable();
    }
  } else {
    for (const int32_t r : walk.Probes[t]->Candidates(int32_t(run.Records.size())))
      if (!take(r)) return false;
  }
  run.Current = -1;
  if (level.GroupEnd > 0) {
    walk.Open.pop_back();
    if (walk.GroupRows[t] != group_rows) return true;
    for (size_t rest = t + 1; rest < level.GroupEnd; ++rest) tables_[rest]->Current = -1;
    return StepTable(level.GroupEnd, walk);
  }
  if (!matched && level.Kind == kLeftOuterJoin && !StepTable(t + 1, walk)) return false;
  return true;
}

bool TSelectExecution::WalkJoinedRows(TJoinWalk& walk) {
  if (tables_.empty()) return true;
  walk.GroupRows.assign(tables_.size(), 0);
  walk.Open.clear();
  for (size_t t = 0; t < tables_.size(); ++t) {
    walk.Probes.push_back(std::make_unique<TEqualityProbe>(*this, levels_[t].KeyCondition, t));
    walk.Matched.emplace_back(tables_[t]->Streamed ? 0 : tables_[t]->Records.size(), false);
    tables_[t]->Current = -1;
  }
  if (!StepTable(0, walk)) return false;
  // The rows of RIGHT-joined tables that nothing matched, with NULLs for the tables before.
  for (size_t t = 1; t < tables_.size(); ++t) {
    if (levels_[t].Kind != kRightOuterJoin) continue;
    for (size_t r = 0; r < walk.Matched[t].size(); ++r) {
      if (walk.Matched[t][r]) continue;
      for (size_t before = 0; before < t; ++before) tables_[before]->Current = -1;
      tables_[t]->Current = int32_t(r);
      if (!StepTable(t + 1, walk)) return false;
    }
    tables_[t]->Current = -1;
  }
  return true;
}

// The plan's join description: the driver, then each table with the table it is joined to
// and the conditions tested on its rows.
std::string TSelectExecution::JoinDescription() const {
  const auto text = [](const TSourceTable& table) {
    return table.TableName + " table (" + table.CorrelationName + ")";
  };
  std::string description = "The driver table is the " + text(*tables_.front()->Source);
  std::vector<TJoinLevel> levels = levels_;
  for (size_t t = 1; t < tables_.size(); ++t) {
    const TSourceTable& table = *tables_[t]->Source;
    const bool known = t < levels.size() && (reordered_ || !right_groups_.empty());
    const TJoinExpression* join = table.Join;
    std::vector<const TExpToken*> tests;
    uint8_t kind = known ? levels[t].Kind : (join != nullptr ? join->Kind : 0);
    if (known) {
      for (const TExpToken* test : levels[t].Tests) Conjuncts(test, tests);
      for (const TExpToken* test : levels[t].EndTests) Conjuncts(test, tests);
      // A key taken from WHERE finds the table's rows too.
      const TExpToken* key = levels[t].Key != nullptr ? levels[t].KeyCondition : nullptr;
      if (key != nullptr && std::find(tests.begin(), tests.end(), key) == tests.end()) tests.insert(tests.begin(), key);
    } else if (join != nullptr && join->Condition) {
      tests.push_back(join->Condition.get());
    } else if (t < levels.size() && levels[t].KeyCondition != nullptr) {
      // FROM A, B WHERE A.X = B.Y: the comparison joins B to A.
      tests.push_back(levels[t].KeyCondition);
      kind = kInnerJoin;
    }
    // The table joined to: the last table before it that the conditions name.
    const TSourceTable* target = nullptr;
    for (size_t before = 0; before < t; ++before)
      for (const TExpToken* test : tests) {
        std::vector<const TSourceTable*> used;
        bool whole = false;
        TablesUsed(test, query_, used, whole);
        if (std::find(used.begin(), used.end(), tables_[before]->Source) != used.end())
          target = tables_[before]->Source;
      }
    if (target == nullptr) target = tables_[t - 1]->Source;
    description += "\r\n\r\nThe " + text(table) + " is joined to the " + target->TableName + " table (" +
                   target->CorrelationName;
    if (tests.empty()) {
      description += ") with a " + JoinTypeName(0);
      continue;
    }
    std::string condition;
    for (const TExpToken* test : tests) condition += (condition.empty() ? "" : " AND ") + ExpressionToText(test);
    description += ") with the " + (kind == kRightOuterJoin ? std::string("RIGHT OUTER JOIN") : JoinTypeName(kind)) +
                   " expression:\r\n\r\n" + condition;
  }
  return description;
}

}  // namespace tavrix
