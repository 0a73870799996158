// TDataCursor: evaluating a filter into a record bitmap. Nodes the optimiser graded are
// answered from index ranges and combined as bitmaps (AND narrows, OR unites, NOT inverts);
// everything else is tested record by record, and in an AND only on the records the left
// side let through.
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/cursor/filter/quick_comparison.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_tree_predicates.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"

namespace tavrix {

namespace {

// The evaluator's columns: fields of the record handed to EvaluateExpression.
class TFilterFetcher final : public TExpValueFetcher {
 public:
  explicit TFilterFetcher(TDataCursor& cursor) : cursor_(cursor) {}
  bool FetchColumnValue(const void* record, TExpToken& column) override {
    return cursor_.ReadFieldForExpression(
        std::span<const uint8_t>(static_cast<const uint8_t*>(record), cursor_.GetRecordSize()), column);
  }
  std::string ColumnTableName(const TExpToken& column) override {
    return column.TableName.empty() ? cursor_.GetTableName() : column.TableName;
  }
  std::optional<bool> TextSearch(const TExpToken& column, std::string_view column_text,
                                 std::string_view words) override {
    return cursor_.TextSearchColumn(column, column_text, words);
  }
  std::optional<int32_t> TextOccurs(const TExpToken& column, std::string_view column_text,
                                    std::string_view words) override {
    return cursor_.TextOccursColumn(column, column_text, words);
  }

 private:
  TDataCursor& cursor_;
};

}  // namespace

// ---- reading fields ----

void TDataCursor::ReadFieldIntoToken(const TFieldDefinition& field, std::span<const uint8_t> record,
                                     TExpToken& column) {
  bool is_null = true;
  if (field.Type() == FLD_BLOB) {
    // Only the NULL flag: the content is the cursor's to read (ReadBlobIntoToken).
    const bool memo = field.Subtype() == SUB_MEMO;
    column.SetSize(memo ? 1 : 0);
    if (memo) column.Data()[0] = 0;
    ReadFieldValue(field, record, is_null, nullptr);
  } else if (field.Type() == FLD_STRING) {
    std::vector<uint8_t> text(size_t(field.StorageSize()) + 1, 0);
    ReadFieldValue(field, record, is_null, text.data());
    const size_t length = strnlen(reinterpret_cast<const char*>(text.data()), field.StorageSize());
    column.SetSize(int32_t(length + 1));
    std::memcpy(column.Data(), text.data(), length);
    column.Data()[length] = 0;
  } else {
    column.SetSize(field.StorageSize());
    ReadFieldValue(field, record, is_null, column.Data());
  }
  column.NullFlag = is_null ? 1 : 0;
}

bool TDataCursor::ReadFieldForExpression(std::span<const uint8_t> record, TExpToken& column) {
  const TFieldDefinition* field = GetTableFieldDef(column.FieldNumber);
  if (field == nullptr) return true;
  if (field->Type() == FLD_BLOB)
    ReadBlobIntoToken(*field, record, column);
  else
    ReadFieldIntoToken(*field, record, column);
  return true;
}

// ---- testing records ----

bool TDataCursor::TestRecord(std::span<const uint8_t> record, uint32_t slot, TFilterRoutine* routine, void* owner,
                             TExpToken* tree, TRecordsBitmap& bitmap, const TQuickComparison* quick) {
  bool passes = false;
  if (quick != nullptr) {
    passes = quick->Holds(record);
  } else if (routine != nullptr) {
    passes = routine(owner, GetRecordSize(), record.data(), slot);
  } else if (tree != nullptr) {
    TFilterFetcher fetcher(*this);
    EvaluateExpression(tree, TExpEvaluation{record.data(), GetLocaleID(), &fetcher});
    passes = ConditionHolds(*tree);
  }
  if (!passes) bitmap.ClearBit(int32_t(slot));
  return passes;
}

void TDataCursor::VisitBitmapSlots(TRecordsBitmap& bitmap, int32_t candidates, bool stamp,
                                   const std::function<void(int32_t, std::span<const uint8_t>)>& visit) {
  // A read lock the caller holds stays held throughout; one the walk's reads take is let go
  // of now and then, so that writers get their turn.
  const bool caller_locked = ReadLocked();
  const TSlotPassReads pass_reads(*this);
  const auto finish = [&] {
    UpdateFilterState();
    if (!caller_locked) ReadUnlockTable();
  };
  try {
    const int32_t interval = std::max(1, candidates / std::max<int32_t>(1, Engine().TableMaxReadLockCount));
    int32_t visited = 0;
    for (int32_t slot = 0; bitmap.FindNext(slot, 1);) {
      // Each record is read once: one the block holds needs no cache buffer.
      if (const auto image = PlainReadAheadImage(uint32_t(slot), 0); !image.empty()) {
        visit(slot, image);
        if (++visited % interval == 0 && !caller_locked) ReadUnlockTable();
        continue;
      }
      TRecord* record = nullptr;
      // A read refused for a change takes the read lock; the second one is served.
      if (!ReadRecordBuffer(uint32_t(slot), kReadForward, true, record, stamp) &&
          !ReadRecordBuffer(uint32_t(slot), kReadForward, true, record, stamp))
        RaiseError(TAVRIX_KEYORRECDELETED);
      try {
        visit(slot, record->Data());
      } catch (...) {
        ReleaseRecordBuffer(record);
        throw;
      }
      ReleaseRecordBuffer(record);
      if (++visited % interval == 0 && !caller_locked) ReadUnlockTable();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TDataCursor::ScanIntoBitmap(TRecordsBitmap& bitmap, TExpToken* tree, TFilterRoutine* routine, void* owner,
                                 uint8_t context) {
  if (context != OP_AND) bitmap.SetAll();
  std::vector<uint8_t> image(GetRecordSize(), 0);
  const std::optional<TQuickComparison> quick =
      routine == nullptr ? TQuickComparison::Of(*this, tree) : std::nullopt;
  // Without computed fields the test reads the stored bytes as they are: no copy to test.
  const bool in_place = quick && !has_computed_fields_;
  VisitBitmapSlots(bitmap, context == OP_AND ? bitmap.CountSet() : bitmap.GetCount(), true,
                   [&](int32_t slot, std::span<const uint8_t> record) {
                     if (GetRecordStatus(record) == kSlotFree) {
                       bitmap.ClearBit(slot);
                       return;
                     }
                     if (in_place && record.size() >= image.size()) {
                       if (!quick->Holds(record)) bitmap.ClearBit(slot);
                       return;
                     }
                     std::memcpy(image.data(), record.data(), std::min(record.size(), image.size()));
                     // A cache buffer's record is stamped already, with the same bytes.
                     StampReadAheadCopy(image, uint32_t(slot));
                     ComputeFieldDefaults(image);
                     try {
                       TestRecord(image, uint32_t(slot), routine, owner, tree, bitmap, quick ? &*quick : nullptr);
                     } catch (const ETavrixEngineError& error) {
                       // Changed or deleted by another user meanwhile: it fails the filter.
                       if (error.ErrorCode() != TAVRIX_KEYORRECDELETED) throw;
                       bitmap.ClearBit(slot);
                     }
                   });
}

void TDataCursor::RemoveDeletedFromBitmap(TRecordsBitmap& bitmap) {
  const bool caller_locked = ReadLocked();
  TRecordsBitmap live;
  bool marked = false;
  try {
    marked = MarkLiveSlots(live);
  } catch (...) {
    if (!caller_locked) ReadUnlockTable();
    throw;
  }
  if (marked) {
    live.SetCount(bitmap.GetCount());
    bitmap.AndWith(live);
    UpdateFilterState();
    if (!caller_locked) ReadUnlockTable();
    return;
  }
  VisitBitmapSlots(bitmap, bitmap.CountSet(), false, [&](int32_t slot, std::span<const uint8_t> record) {
    if (GetRecordStatus(record) == kSlotFree) bitmap.ClearBit(slot);
  });
}

// ---- set-wise evaluation ----

void TDataCursor::EvaluateNode(TRecordsBitmap& bitmap, TExpToken* node, uint8_t context) {
  if (node == nullptr || bitmap.GetCount() == 0) return;
  const auto scan = [&] { ScanIntoBitmap(bitmap, node, nullptr, nullptr, context); };
  // Into a copy of the bitmap, with its own context.
  const auto evaluate_copy = [&](TRecordsBitmap& copy, TExpToken* operand, uint8_t operand_context) {
    copy.Assign(bitmap);
    EvaluateNode(copy, operand, operand_context);
  };
  if (!TreeHasColumn(node)) {
    EvaluateExpression(node, TExpEvaluation{nullptr, GetLocaleID(), nullptr});
    if (!ConditionHolds(*node)) {
      bitmap.ClearAll();
    } else if (context != OP_AND) {
      bitmap.SetAll();
      RemoveDeletedFromBitmap(bitmap);
    }
    return;
  }
  switch (node->Kind) {
    case EXP_UNARY: {
      if (node->Grade == 0) return scan();
      TRecordsBitmap operand;
      evaluate_copy(operand, node->Left, node->Code == OP_NOT ? OP_NOT : node->Code);
      bitmap.Assign(operand);
      if (node->Code == OP_NOT) {
        bitmap.Invert();
        RemoveDeletedFromBitmap(bitmap);
      }
      return;
    }
    case EXP_BINARY:
      if (node->Code >= OP_EQUAL && node->Code <= OP_LESS_EQUAL) {
        if (node->Grade == 0) return scan();
        if (EvaluateTextSearchNode(bitmap, node, context)) return;
        return EvaluateIndexedNode(bitmap, node, context);
      }
      if (node->Code == OP_AND) {
        if (node->Grade == 0) return scan();
        // Conditions on one index: one walk over the keys that meet them all.
        if (node->Grade == 2 && EvaluateSingleRange(bitmap, node, context)) return;
        TRecordsBitmap left;
        evaluate_copy(left, node->Left, OP_AND);
        left.AndWith(bitmap);
        TRecordsBitmap right;
        right.Assign(left);
        EvaluateNode(right, node->Right, OP_AND);
        right.AndWith(left);
        bitmap.Assign(right);
        return;
      }
      if (node->Code == OP_OR) {
        if (node->Grade != 2) return scan();
        TRecordsBitmap left;
        evaluate_copy(left, node->Left, OP_OR);
        TRecordsBitmap right;
        right.SetCount(bitmap.GetCount());
        right.SetAll();
        EvaluateNode(right, node->Right, OP_OR);
        left.OrWith(right);
        bitmap.Assign(left);
        return;
      }
      return;
    case EXP_PREFIX:
      if (node->Grade == 0) return scan();
      return EvaluateIndexedNode(bitmap, node, context);
    case EXP_LIST_OPERATOR:
      if (node->Code == OP_LIKE || node->Code == OP_NOT_LIKE || node->Grade == 0) return scan();
      if (node->Code == OP_IN || node->Code == OP_NOT_IN || node->Code == OP_BETWEEN ||
          node->Code == OP_NOT_BETWEEN)
        return EvaluateIndexedNode(bitmap, node, context);
      return scan();
    default:
      return;
  }
}

}  // namespace tavrix
