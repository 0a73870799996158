// The engine object's side of the expression language's link: application functions from the
// engine's function table, value-buffer sizes of field types, and the engine's data-file
// extension. The engine object owns one and installs it while it is the process's engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/expr_engine_link.h"

namespace tavrix {

class TDataEngine;

class TEngineExpressionLink : public TExpressionEngineLink {
 public:
  explicit TEngineExpressionLink(const TDataEngine& engine) : engine_(engine) {}

  const TCustomFunction* FindCustomFunction(std::string_view name) const override;
  int32_t ParamBufferSize(uint8_t type, uint8_t subtype) const override;
  std::string TableDataExtension() const override;
  int64_t MaxTextResultSize() const override;
  std::optional<std::vector<uint8_t>> CallCustomFunction(const std::string& function_name, int argument_count,
                                                         uint8_t result_type, void* data_buffer, void* arguments,
                                                         int high_index) const override;

 private:
  const TDataEngine& engine_;
};

}  // namespace tavrix
