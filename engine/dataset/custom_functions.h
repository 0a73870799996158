// The application's own functions for SQL and filter expressions, as the engine component's
// Functions list declares them: a name, a result type and parameter types. The engine reads
// them as 260-byte declaration records:
//
//   0    129  name: length byte and up to 128 characters
//   129  1    engine type of the result      130  1  its subtype
//   131  1    number of parameters (at most 64)
//   132  128  per parameter, in order, two bytes: engine type, subtype
//
// The rest of the record is zero. Functions of one name (compared without case) share the
// first one's declaration. The list changes only while the engine is inactive.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/dataset/base/field_types.h"

namespace tavrix {

class TTavrixEngine;
class TTavrixFunction;
class TTavrixFunctions;

inline constexpr size_t kFunctionRecordSize = 260;
inline constexpr int kMaxFunctionParams = 64;
inline constexpr size_t kMaxFunctionNameLength = 128;
using TFunctionRecord = std::array<uint8_t, kFunctionRecordSize>;

class TTavrixFunctionParam {
 public:
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type);
  void Assign(const TTavrixFunctionParam& other) { SetDataType(other.DataType()); }
  // The class library's default for a collection item.
  std::string DisplayName() const;

 private:
  friend class TTavrixFunctionParams;
  explicit TTavrixFunctionParam(TTavrixFunction& function) : function_(function) {}
  TTavrixFunction& function_;
  TFieldType data_type_ = TFieldType::ftUnknown;
};

class TTavrixFunctionParams {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TTavrixFunctionParam& operator[](int index) const { return *items_.at(static_cast<size_t>(index)); }
  // "Too many parameters for function '%s' (at most 64)" when the record's room is full.
  TTavrixFunctionParam& Add();
  void Delete(int index);
  void Clear();
  void Assign(const TTavrixFunctionParams& other);

 private:
  friend class TTavrixFunction;
  explicit TTavrixFunctionParams(TTavrixFunction& function) : function_(function) {}
  TTavrixFunction& function_;
  std::vector<std::unique_ptr<TTavrixFunctionParam>> items_;
};

class TTavrixFunction {
 public:
  const std::string& Name() const { return Ref().name_; }
  // A value equal to the current one (with case) changes nothing.
  void SetName(std::string_view name);
  TFieldType ResultType() const { return Ref().result_type_; }
  void SetResultType(TFieldType type);
  TTavrixFunctionParams& Params() { return params_; }
  const TTavrixFunctionParams& Params() const { return params_; }
  void SetParams(const TTavrixFunctionParams& params) { params_.Assign(params); }
  // Result type, name and parameters of `other`.
  void Assign(const TTavrixFunction& other);
  // Name, or the class library's default when it is empty.
  std::string DisplayName() const;

 private:
  friend class TTavrixFunctions;
  friend class TTavrixFunctionParam;
  friend class TTavrixFunctionParams;
  explicit TTavrixFunction(TTavrixFunctions& owner) : owner_(owner), params_(*this) {}
  // The first function of this name in the list (this one when it is the first).
  TTavrixFunction& Ref() const;

  TTavrixFunctions& owner_;
  std::string name_;
  TFieldType result_type_ = TFieldType::ftUnknown;
  TTavrixFunctionParams params_;
  mutable TTavrixFunction* reference_ = nullptr;
};

class TTavrixFunctions {
 public:
  // `engine` (may be nullptr) refuses changes while it is active.
  explicit TTavrixFunctions(TTavrixEngine* engine = nullptr) : engine_(engine) {}
  TTavrixFunctions(const TTavrixFunctions&) = delete;
  TTavrixFunctions& operator=(const TTavrixFunctions&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TTavrixFunction& operator[](int index) const { return *items_.at(static_cast<size_t>(index)); }
  TTavrixFunction& Add();
  void Delete(int index);
  void Clear();
  // Copies every function of `other`.
  void Assign(const TTavrixFunctions& other);
  // The first function of that name (without case), or nullptr.
  TTavrixFunction* FindFunction(std::string_view name) const;
  // The same, "Function '%s' not found" when there is none.
  TTavrixFunction& FunctionByName(std::string_view name) const;

  // One declaration record per function, in list order ("No function result type for
  // function '%s'", "Function parameter data type missing for function '%s'"); the count.
  int BuildDeclarations(std::vector<TFunctionRecord>& records) const;
  // What the engine's function-list request receives: the declarations read back from their
  // records, at most `capacity`.
  void FillEngineTable(TCustomFunctionTable& table, size_t capacity) const;

  // "Cannot perform this operation when the engine is active" (not while the engine loads).
  void CheckChange() const;

 private:
  friend class TTavrixFunction;
  void Changed();

  TTavrixEngine* engine_;
  std::vector<std::unique_ptr<TTavrixFunction>> items_;
};

}  // namespace tavrix
