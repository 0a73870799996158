// What the expression language needs of the engine object: the application functions
// declared through its function-list hook and their calls, the value-buffer size of a field
// type and the data-file extension of tables. The engine object installs itself here when it is
// created; without it there are no application functions and tables end in ".dat".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/custom_function.h"
#include "engine/lib/field_types.h"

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
  // Bytes of the largest text an expression may compute, its terminating zero counted.
  virtual int64_t MaxTextResultSize() const { return kMaxStoredValueSize; }
  // Runs an application function through the engine's hook: `data_buffer` holds each
  // parameter's has-value byte and value, `arguments` is an array of `high_index` + 1
  // references to 768-byte field definition records. No value means NULL (also without a
  // hook); an exception of the application's routine passes through.
  virtual std::optional<std::vector<uint8_t>> CallCustomFunction(const std::string& function_name,
                                                                 int argument_count, uint8_t result_type,
                                                                 void* data_buffer, void* arguments,
                                                                 int high_index) const {
    (void)function_name, (void)argument_count, (void)result_type, (void)data_buffer, (void)arguments,
        (void)high_index;
    return std::nullopt;
  }
};

// `link` must stay alive until it is replaced or cleared (null).
void SetExpressionEngineLink(const TExpressionEngineLink* link);
const TExpressionEngineLink* GetExpressionEngineLink();

}  // namespace tavrix
