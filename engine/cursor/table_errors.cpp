/*
 * Joins the stored table and database names with the caller's field and index names in one context
 * and raises the code through the engine.
 */
#include "engine/cursor/table_errors.h"

#include "engine/core/data_engine.h"

namespace tavrix {

void TTableErrors::Raise(uint16_t code, std::string_view field_name, std::string_view index_name) const {
  TEngineErrorContext context;
  context.ErrorTableName = table_;
  context.ErrorDatabaseName = database_;
  context.ErrorFieldName = std::string(field_name);
  context.ErrorIndexName = std::string(index_name);
  engine_.RaiseError(code, context);
}

}  // namespace tavrix
