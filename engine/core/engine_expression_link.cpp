/*
 * Forwards custom function lookups and calls, along with two settings, to the engine behind
 * engine_, and parameter sizing to a free function. The settings are read on each call, so later
 * changes in the engine show up here.
 */
#include "engine/core/engine_expression_link.h"

#include "engine/core/data_engine.h"
#include "engine/core/field_routines.h"

namespace tavrix {

const TCustomFunction* TEngineExpressionLink::FindCustomFunction(std::string_view name) const {
  return engine_.FindCustomFunction(name);
}

int32_t TEngineExpressionLink::ParamBufferSize(uint8_t type, uint8_t subtype) const {
  // The namespace qualifier is required: unqualified, the name would resolve to this member and
  // recurse without end.
  return tavrix::ParamBufferSize(type, subtype);
}

std::string TEngineExpressionLink::TableDataExtension() const { return engine_.TableDataExtension; }

int64_t TEngineExpressionLink::MaxTextResultSize() const { return engine_.MaxTextResultSize; }

std::optional<std::vector<uint8_t>> TEngineExpressionLink::CallCustomFunction(const std::string& function_name,
                                                                              int argument_count, uint8_t result_type,
                                                                              void* data_buffer, void* arguments,
                                                                              int high_index) const {
  // Both pointers are passed on without copying, so they must stay valid throughout the call.
  return engine_.CallCustomFunction(function_name, argument_count, result_type, data_buffer, arguments, high_index);
}

}  // namespace tavrix
