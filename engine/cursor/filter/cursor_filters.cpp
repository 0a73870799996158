// TDataCursor: the filter list. Adding parses, types and prepares a filter text (or takes a
// tree or a routine as given); activating builds the filter's bitmap and the visible set;
// deactivating and dropping only recompute the visible set from the bitmaps that remain.
#include <algorithm>

#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_filter_prep.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_tree_predicates.h"
#include "engine/expr/expr_verifier.h"
#include "engine/lib/error_codes.h"
#include "engine/os/system_info.h"

namespace tavrix {

namespace {

// The type checker's columns: the table's fields.
class TFilterColumns final : public TExpColumnResolver {
 public:
  explicit TFilterColumns(TDataCursor& cursor) : cursor_(cursor) {}
  bool ResolveColumn(TExpToken& column) override { return cursor_.ResolveFilterField(column); }

 private:
  TDataCursor& cursor_;
};

// Folding during preparation reads no record; a column it meets reads as the fetcher has it.
class TPreparationFetcher final : public TExpValueFetcher {
 public:
  explicit TPreparationFetcher(TDataCursor& cursor) : cursor_(cursor) {}
  // A null record is the folding case: the method reports success and leaves the column token as
  // it was, so nothing is read from the cursor. A non-null record must point to at least
  // GetRecordSize() bytes, because the span built from it takes that length without a check.
  bool FetchColumnValue(const void* record, TExpToken& column) override {
    if (record == nullptr) return true;
    return cursor_.ReadFieldForExpression(
        std::span<const uint8_t>(static_cast<const uint8_t*>(record), cursor_.GetRecordSize()), column);
  }

 private:
  TDataCursor& cursor_;
};

}  // namespace

// ---- texts ----

TExpTreePtr TDataCursor::ParseFilterExpression(const std::string& text) {
  return ParseFilterText(text, GetDatabaseDirectory(), GetDisplayName());
}

// Checks the tree in place. Column names are resolved through TFilterColumns, which leads back to
// ResolveFilterField, so the column tokens carry their field numbers and types afterwards. The
// boolean test has to come after Verify, as the root's type is read from the checked tree.
void TDataCursor::VerifyFilterExpression(TExpToken* tree) {
  TExpressionVerifier verifier(this);
  verifier.ErrorCode = TAVRIX_INVALIDFILTER;
  verifier.DatabaseName = GetDatabaseDirectory();
  verifier.TableName = GetDisplayName();
  verifier.ContextText = kFilterContext;
  TFilterColumns columns(*this);
  verifier.SetColumnCallback(&columns);
  verifier.Verify(tree, true, true);
  if (tree->Type != FLD_BOOLEAN)
    RaiseExpressionError(TAVRIX_INVALIDFILTER, GetDatabaseDirectory(), GetDisplayName(),
                         "filter expression must be a boolean expression", tree->Line, tree->Column);
}

// Fills the token from the table's definition. An unknown name and a field numbered 0 are both
// refused with false, and the token is then left untouched.
bool TDataCursor::ResolveFilterField(TExpToken& token) {
  const TFieldDefinition* field = FindFieldDef(token.ColumnName);
  if (field == nullptr || field->Number() == 0) return false;
  token.FieldNumber = uint16_t(field->Number());
  token.TableName.clear();
  token.Type = field->Type();
  token.SubType = field->Subtype();
  token.Size = field->StorageSize();
  token.Scale = field->Scale();
  return true;
}

// Looks only at the comparison at the root, below any unary operators; comparisons under other
// binary nodes are not visited here. One with its column only on the right is turned round, so 5 <
// x becomes x > 5. With columns on both sides or on neither, it stays as written.
void TDataCursor::PrepareFilterComparisons(TExpToken* tree) {
  TExpToken* node = tree;
  while (node != nullptr && node->Kind == EXP_UNARY) node = node->Left;
  // The range test relies on the comparison operators being numbered without gaps from OP_EQUAL to
  // OP_LESS_EQUAL.
  if (node == nullptr || node->Kind != EXP_BINARY || node->Code < OP_EQUAL || node->Code > OP_LESS_EQUAL) return;
  if (!TreeHasColumn(node->Left) && TreeHasColumn(node->Right)) ReverseComparison(*node);
}

// ---- the list ----

TExpTreePtr TDataCursor::PrepareFilter(TExpTreePtr parsed, bool case_insensitive, bool no_partial) {
  // The order matters: verification gives the columns their types, the comparisons are turned
  // next, and PrepareFilterTree works on the result. A null tree is refused first, since the later
  // steps dereference it.
  if (!parsed)
    RaiseExpressionError(TAVRIX_INVALIDFILTER, GetDatabaseDirectory(), GetDisplayName(), "invalid filter specified",
                         0, 0);
  VerifyFilterExpression(parsed.get());
  PrepareFilterComparisons(parsed.get());
  TPreparationFetcher fetcher(*this);
  TFilterPreparation with;
  with.Fetcher = &fetcher;
  with.LocaleId = GetLocaleID();
  with.CaseInsensitive = case_insensitive;
  with.NoPartial = no_partial;
  TExpTreePtr prepared = PrepareFilterTree(parsed.get(), with);
  if (!prepared)
    RaiseExpressionError(TAVRIX_INVALIDFILTER, GetDatabaseDirectory(), GetDisplayName(), "invalid filter specified",
                         0, 0);
  return prepared;
}

// Text wins over a tree, and a tree over a routine. The list owns the new filter; the returned
// pointer is borrowed and dies when the filter is dropped. No bitmap is built here.
TFilter* TDataCursor::AddFilter(void* owner, const std::string* text, TExpToken* tree, bool owns_tree,
                                TFilterRoutine* routine, bool narrow, bool estimate, bool case_insensitive,
                                bool no_partial) {
  if (int32_t(filters_.size()) >= kMaxFilters) RaiseError(TAVRIX_INTERNALLIMIT);
  std::unique_ptr<TFilter> filter;
  if (text != nullptr) {
    TExpTreePtr prepared = PrepareFilter(ParseFilterExpression(*text), case_insensitive, no_partial);
    filter = std::make_unique<TFilter>(*this, nullptr, owner, estimate, narrow, true, prepared.release());
  } else if (tree != nullptr) {
    // A tree handed in is taken as it is, without the verification and preparation a text gets.
    // The flag owns_tree tells the filter whether the tree belongs to it.
    filter = std::make_unique<TFilter>(*this, nullptr, owner, estimate, narrow, owns_tree, tree);
  } else {
    if (routine == nullptr)
      RaiseExpressionError(TAVRIX_INVALIDFILTER, GetDatabaseDirectory(), GetDisplayName(), "invalid filter specified",
                           0, 0);
    filter = std::make_unique<TFilter>(*this, routine, owner, estimate, narrow, false, nullptr);
  }
  TFilter* added = filter.get();
  // Keeps the filters that are not narrow ahead of the narrow ones, each group in order of adding.
  // With A, B, N in the list and N narrow, a plain C goes in before N, while a narrow M goes to
  // the end.
  auto place = filters_.end();
  if (!narrow)
    place = std::find_if(filters_.begin(), filters_.end(), [](const auto& f) { return f->Narrow(); });
  filters_.insert(place, std::move(filter));
  return added;
}

namespace {

// Marks one filter of the list, or all of them for nullptr; false when it is not listed.
bool MarkFilters(std::vector<std::unique_ptr<TFilter>>& filters, TFilter* filter, bool active) {
  // Asking for all filters counts as found even when the list is empty.
  bool found = filter == nullptr;
  for (const auto& f : filters) {
    if (filter != nullptr && f.get() != filter) continue;
    found = true;
    if (active)
      f->Activate();
    else
      f->Deactivate();
  }
  return found;
}

}  // namespace

void TDataCursor::DropFilter(TFilter* filter, bool /*no_request*/) {
  // A dropped filter's bitmap is not needed any more.
  if (filter == nullptr || filter == pending_filter_) pending_filter_ = nullptr;
  bool found = true;
  if (filter == nullptr) {
    filters_.clear();
  } else {
    // Only the pointers are compared, so a filter that is not listed is never dereferenced.
    const auto at = std::find_if(filters_.begin(), filters_.end(), [&](const auto& f) { return f.get() == filter; });
    found = at != filters_.end();
    if (found) filters_.erase(at);
  }
  UpdateFilterState();
  if (!found) RaiseError(TAVRIX_NOSUCHFILTER);
  // The visible set is recounted before the key list is built, and the position is brought back in
  // step last, once both reflect the remaining filters.
  UnderReadPreparation([&] {
    RecalcRange();
    RecountVisibleRecords();
    BuildFilteredKeyList();
    ResyncPosition();
  });
}

void TDataCursor::ActivateFilter(TFilter* filter) { ChangeFilterActivation(filter, true); }
void TDataCursor::DeactivateFilter(TFilter* filter) { ChangeFilterActivation(filter, false); }

// Deactivating builds no bitmap: the other filters' bitmaps stay valid.
void TDataCursor::ChangeFilterActivation(TFilter* filter, bool active) {
  const bool found = MarkFilters(filters_, filter, active);
  UpdateFilterState();
  if (!found) RaiseError(TAVRIX_NOSUCHFILTER);
  UnderReadPreparation([&] {
    RecalcRange();
    if (active) {
      const uint32_t start = TickCount();
      uint32_t count = 0;
      // For a single filter whose count comes from an index range, the bitmap is put off: the
      // filter is remembered as pending, the count is stored directly and the old key list is
      // cleared. The recount, key list and resync below are skipped.
      if (filter != nullptr && CountFromIndexRange(*filter, count)) {
        pending_filter_ = filter;
        visible_count_ = count;
        ClearFilteredKeyList();
        last_activation_time_ = 0.0;
        return;
      }
      if (filter != nullptr)
        BuildFilterBitmap(*filter);
      else
        RebuildFilterBitmaps();
      const uint32_t end = TickCount();
      // Ticks are divided by 1000, so 250 give 0.25. The unsigned subtraction stays right when the
      // counter wraps between the two readings: from 4294967290 to 10 is 16.
      last_activation_time_ = end != start ? double(end - start) / 1000.0 : 0.0;
    }
    RecountVisibleRecords();
    BuildFilteredKeyList();
    ResyncPosition();
  });
}

void TDataCursor::ReevaluateFilter(TFilter* filter, uint32_t locale_id, TExpValueFetcher* fetcher) {
  // Membership is checked before the filter is used, as the steps below dereference it.
  if (std::none_of(filters_.begin(), filters_.end(), [&](const auto& f) { return f.get() == filter; }))
    RaiseError(TAVRIX_NOSUCHFILTER);
  UnderReadPreparation([&] {
    // The outer values must be renewed before the bitmap is built, because the bitmap depends on
    // them.
    filter->ReevaluateOuterReferences(locale_id, fetcher);
    BuildFilterBitmap(*filter);
    RecountVisibleRecords();
    BuildFilteredKeyList();
    ResyncPosition();
  });
}

// Changes only the filters' own marks; unlike ChangeFilterActivation, it builds no bitmap and does
// not recount the visible records.
void TDataCursor::ActivateAllFilters() { MarkFilters(filters_, nullptr, true); }
void TDataCursor::DeactivateAllFilters() { MarkFilters(filters_, nullptr, false); }

void TDataCursor::DropAllFilters() {
  // Cleared along with the list, since it points to a filter the list owns. The visible records
  // are not recounted here, as they are in DropFilter.
  pending_filter_ = nullptr;
  filters_.clear();
  UpdateFilterState();
}

bool TDataCursor::HasActiveCallbackFilter() const {
  return std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->IsCallback() && f->Active(); });
}

}  // namespace tavrix
