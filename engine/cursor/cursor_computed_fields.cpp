// TDataCursor: computed fields. Each carries a typed expression tree (set by whoever installed
// the definitions); its value is evaluated over the record and stored behind the table's
// record. Columns of the expression read the table's fields of the same record.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/lib/field_types.h"

namespace tavrix {

namespace {

// Sets a flag for as long as it lives.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
};

// The evaluator's column values, read from the record being computed.
class TComputeFetcher final : public TExpValueFetcher {
 public:
  TComputeFetcher(TDataCursor& cursor, std::span<const uint8_t> record) : cursor_(cursor), record_(record) {}
  bool FetchColumnValue(const void*, TExpToken& column) override { return cursor_.ReadFieldForCompute(record_, column); }

 private:
  TDataCursor& cursor_;
  std::span<const uint8_t> record_;
};

}  // namespace

void TDataCursor::ComputeFieldDefaults(std::span<uint8_t> record) {
  if (!has_computed_fields_ || computing_ || evaluating_computed_) return;
  TFlagScope evaluating(evaluating_computed_);
  TComputeFetcher fetcher(*this, record);
  for (size_t i = 0; i < fields_.size(); ++i) {
    const TFieldDefinition& field = fields_[i];
    if (!field.Computed() || field.Expression == nullptr) continue;
    TExpToken* root = static_cast<TExpToken*>(field.Expression);
    EvaluateExpression(root, TExpEvaluation{record.data(), locale_id_, &fetcher});
    if (root->NullFlag != 0) {
      WriteFieldValue(field, record, true, true, nullptr);
      continue;
    }
    // The value as wide as the field stores it, zero-padded.
    std::vector<uint8_t> value(std::max<size_t>(field.StorageSize(), size_t(std::max(root->Size, 0))) + 1, 0);
    std::memcpy(value.data(), root->Data(), size_t(std::min(root->Size, root->BufferCapacity())));
    WriteFieldValue(field, record, false, true, value.data());
  }
}

bool TDataCursor::ReadFieldForCompute(std::span<const uint8_t> record, TExpToken& column) {
  if (computing_) return true;
  TFlagScope computing(computing_);
  const TFieldDefinition* field = GetTableFieldDef(column.FieldNumber);
  if (field) ReadFieldIntoToken(*field, record, column);
  return true;
}

}  // namespace tavrix
