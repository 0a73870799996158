// The declaration of one application (custom) function, as the engine's function-list hook
// fills it and as the expression parser, type checker and evaluator read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrix {

inline constexpr size_t kMaxCustomFunctions = 1023;
inline constexpr size_t kMaxCustomFunctionNameLength = 128;
inline constexpr size_t kMaxCustomFunctionParams = 64;

struct TCustomFunctionParamType {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
};

struct TCustomFunction {
  std::string Name;  // at most 128 characters
  uint8_t ResultDataType = 0;
  uint8_t ResultSubType = 0;
  uint8_t ParamCount = 0;  // 0..64
  std::array<TCustomFunctionParamType, kMaxCustomFunctionParams> ParamTypes{};
};

}  // namespace tavrix
