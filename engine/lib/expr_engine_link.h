// What the expression language needs of the engine object: the application functions
// declared through its function-list hook, the value-buffer size of a field type and the
// data-file extension of tables. The engine object installs itself here when it is
// created; without it there are no application functions and tables end in ".dat".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrix {

// One declared application function.
struct TCustomFunctionEntry {
  std::string FunctionName;  // at most 128 characters
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  uint8_t ParamCount = 0;  // 0..64
  struct ParamType {
    uint8_t Type = 0;
    uint8_t SubType = 0;
  };
  std::array<ParamType, 64> ParamTypes{};
};

class TExpressionEngineLink {
 public:
  virtual ~TExpressionEngineLink() = default;
  // The first function whose name equals `name` without case, or null.
  virtual const TCustomFunctionEntry* FindCustomFunction(std::string_view name) const = 0;
  // Size of a value buffer of the type in expression nodes and function results.
  virtual int32_t ParamBufferSize(uint8_t type, uint8_t subtype) const = 0;
  // Extension of a table's data file, with its dot.
  virtual std::string TableDataExtension() const = 0;
};

// `link` must stay alive until it is replaced or cleared (null).
void SetExpressionEngineLink(const TExpressionEngineLink* link);
const TExpressionEngineLink* GetExpressionEngineLink();

}  // namespace tavrix
