// What the expression language needs of the engine object: the application functions
// declared through its function-list hook, the value-buffer size of a field type and the
// data-file extension of tables. The engine object installs itself here when it is
// created; without it there are no application functions and tables end in ".dat".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/custom_function.h"

namespace tavrix {

class TExpressionEngineLink {
 public:
  virtual ~TExpressionEngineLink() = default;
  // The first function whose name equals `name` without case, or null.
  virtual const TCustomFunction* FindCustomFunction(std::string_view name) const = 0;
  // Size of a value buffer of the type in expression nodes and function results.
  virtual int32_t ParamBufferSize(uint8_t type, uint8_t subtype) const = 0;
  // Extension of a table's data file, with its dot.
  virtual std::string TableDataExtension() const = 0;
};

// `link` must stay alive until it is replaced or cleared (null).
void SetExpressionEngineLink(const TExpressionEngineLink* link);
const TExpressionEngineLink* GetExpressionEngineLink();

}  // namespace tavrix
