/*
 * Keeps an editable list of SQL function declarations and turns it into the table the engine
 * reads. Edits that alter something first ask the list's CheckChange, which an active engine
 * refuses. Functions of one name read their name and result type through the first of that name,
 * which Ref finds and caches until Changed drops the caches. BuildDeclarations writes the list as
 * fixed-size records, and FillEngineTable decodes those into table entries.
 */
#include "engine/dataset/custom_functions.h"

#include <algorithm>
#include <cstring>

#include "engine/dataset/base/component.h"
#include "engine/dataset/engine_component.h"
#include "engine/dataset/table_definitions.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

constexpr size_t kNameAt = 0;
constexpr size_t kResultTypeAt = 129;
constexpr size_t kResultSubtypeAt = 130;
constexpr size_t kParamCountAt = 131;
// Type and subtype per parameter: parameter 0 sits at 132 and 133, parameter 1 at 134 and 135. The
// 64th ends at byte 259, the record's last, so a higher kMaxFunctionParams needs a larger record.
constexpr size_t kParamTypesAt = 132;

}  // namespace

// ---- TTavrixFunctionParam ----

void TTavrixFunctionParam::SetDataType(TFieldType type) {
  if (type == data_type_) return;
  function_.owner_.CheckChange();
  data_type_ = type;
}

std::string TTavrixFunctionParam::DisplayName() const { return "TTavrixFunctionParam"; }

// ---- TTavrixFunctionParams ----

TTavrixFunctionParam& TTavrixFunctionParams::Add() {
  function_.owner_.CheckChange();
  if (Count() >= kMaxFunctionParams)
    DatabaseErrorFmt("Too many parameters for function '%s' (at most 64)", {function_.Name()});
  items_.push_back(std::unique_ptr<TTavrixFunctionParam>(new TTavrixFunctionParam(function_)));
  return *items_.back();
}

void TTavrixFunctionParams::Delete(int index) {
  function_.owner_.CheckChange();
  items_.erase(items_.begin() + index);
}

void TTavrixFunctionParams::Clear() {
  function_.owner_.CheckChange();
  items_.clear();
}

void TTavrixFunctionParams::Assign(const TTavrixFunctionParams& other) {
  if (&other == this) return;
  function_.owner_.CheckChange();
  if (other.Count() > kMaxFunctionParams)
    DatabaseErrorFmt("Too many parameters for function '%s' (at most 64)", {function_.Name()});
  items_.clear();
  for (int i = 0; i < other.Count(); ++i) Add().data_type_ = other[i].DataType();
}

// ---- TTavrixFunction ----

TTavrixFunction& TTavrixFunction::Ref() const {
  // FindFunction compares the stored name_, not Name(), which would come back here and recurse
  // without end. The cached pointer holds only while names and list stay as they are, so a change
  // to either must be followed by Changed.
  if (reference_ == nullptr) {
    TTavrixFunction* first = owner_.FindFunction(name_);
    reference_ = first != nullptr ? first : const_cast<TTavrixFunction*>(this);
  }
  return *reference_;
}

void TTavrixFunction::SetName(std::string_view name) {
  if (Name() == name) return;
  owner_.CheckChange();
  // Only this function is renamed; the functions sharing a name are found afresh.
  name_ = std::string(name);
  // Renaming can regroup other functions too: if this was the first of two named "Calc", the
  // second now answers for itself.
  owner_.Changed();
}

void TTavrixFunction::SetResultType(TFieldType type) {
  if (ResultType() == type) return;
  owner_.CheckChange();
  // Written to the first function of the name, where ResultType reads it, so the change shows in
  // every function sharing that name.
  Ref().result_type_ = type;
}

void TTavrixFunction::Assign(const TTavrixFunction& other) {
  if (&other == this) return;
  SetResultType(other.ResultType());
  SetName(other.Name());
  SetParams(other.Params());
}

std::string TTavrixFunction::DisplayName() const { return Name().empty() ? "TTavrixFunction" : Name(); }

// ---- TTavrixFunctions ----

void TTavrixFunctions::CheckChange() const {
  if (engine_ != nullptr) engine_->CheckInactive();
}

void TTavrixFunctions::Changed() {
  for (auto& item : items_) item->reference_ = nullptr;
}

TTavrixFunction& TTavrixFunctions::Add() {
  CheckChange();
  items_.push_back(std::unique_ptr<TTavrixFunction>(new TTavrixFunction(*this)));
  Changed();
  return *items_.back();
}

void TTavrixFunctions::Delete(int index) {
  CheckChange();
  items_.erase(items_.begin() + index);
  // Other functions may have cached the erased one as their first; without this their next read
  // would follow a dangling pointer.
  Changed();
}

void TTavrixFunctions::Clear() {
  CheckChange();
  items_.clear();
}

void TTavrixFunctions::Assign(const TTavrixFunctions& other) {
  if (&other == this) return;
  CheckChange();
  items_.clear();
  for (int i = 0; i < other.Count(); ++i) {
    TTavrixFunction& function = Add();
    // Copies the stored members, not the values seen through Ref, so a later function of a shared
    // name keeps its own result type for when it is renamed.
    function.name_ = other[i].name_;
    function.result_type_ = other[i].result_type_;
    function.params_.Assign(other[i].params_);
  }
  Changed();
}

TTavrixFunction* TTavrixFunctions::FindFunction(std::string_view name) const {
  for (const auto& item : items_)
    if (SameTextAscii(item->name_, name)) return item.get();
  return nullptr;
}

TTavrixFunction& TTavrixFunctions::FunctionByName(std::string_view name) const {
  TTavrixFunction* function = FindFunction(name);
  if (function == nullptr) DatabaseErrorFmt("Function '%s' not found", {name});
  return *function;
}

int TTavrixFunctions::BuildDeclarations(std::vector<TFunctionRecord>& records) const {
  records.clear();
  for (const auto& item : items_) {
    // A later function of a name already declared gives the first one's declaration.
    const TTavrixFunction& function = item->Ref();
    TFunctionRecord& record = records.emplace_back();
    record.fill(0);
    // Cut to 128 characters, the name ends at byte 128 at the latest, just before the result type.
    // For "Abs" byte 0 holds 3 and bytes 1 to 3 the letters.
    const std::string name = function.name_.substr(0, kMaxFunctionNameLength);
    record[kNameAt] = static_cast<uint8_t>(name.size());
    std::memcpy(&record[kNameAt + 1], name.data(), name.size());
    const TEngineTypeCode result = EngineTypeCode(function.result_type_);
    // A type code of 0 counts as missing. The error stops the build midway, leaving the earlier
    // records and this unfinished one in the caller's vector.
    if (result.Type == 0) DatabaseErrorFmt("No function result type for function '%s'", {function.name_});
    record[kResultTypeAt] = result.Type;
    record[kResultSubtypeAt] = result.Subtype;
    const TTavrixFunctionParams& params = function.params_;
    record[kParamCountAt] = static_cast<uint8_t>(params.Count());
    for (int i = 0; i < params.Count(); ++i) {
      const TEngineTypeCode code = EngineTypeCode(params[i].DataType());
      if (code.Type == 0)
        DatabaseErrorFmt("Function parameter data type missing for function '%s'", {function.name_});
      record[kParamTypesAt + 2 * size_t(i)] = code.Type;
      record[kParamTypesAt + 2 * size_t(i) + 1] = code.Subtype;
    }
  }
  return Count();
}

void TTavrixFunctions::FillEngineTable(TCustomFunctionTable& table, size_t capacity) const {
  // Building every record first means that a missing type or an exceeded capacity raises before
  // the table is touched. Entries are appended, and functions sharing a name each take a place.
  std::vector<TFunctionRecord> records;
  BuildDeclarations(records);
  if (records.size() > capacity) DatabaseError("Too many custom functions");
  for (const TFunctionRecord& record : records) {
    auto function = std::make_unique<TCustomFunction>();
    function->Name.assign(reinterpret_cast<const char*>(&record[kNameAt + 1]), record[kNameAt]);
    function->ResultDataType = record[kResultTypeAt];
    function->ResultSubType = record[kResultSubtypeAt];
    function->ParamCount = record[kParamCountAt];
    for (size_t i = 0; i < function->ParamCount; ++i)
      function->ParamTypes[i] = {record[kParamTypesAt + 2 * i], record[kParamTypesAt + 2 * i + 1]};
    table.push_back(std::move(function));
  }
}

}  // namespace tavrix
