/*
 * Gathers an expression fault's message, position and names into one error context and raises it.
 */
#include "engine/expr/expr_errors.h"

#include "engine/lib/engine_error.h"
#include "engine/lib/short_string.h"

namespace tavrix {

void RaiseExpressionError(uint16_t code, std::string_view database_name, std::string_view table_name,
                          std::string_view message, int32_t line, int32_t column) {
  TEngineErrorContext context;
  context.ErrorMessage = ToShortString(message);
  context.ErrorLine = line;
  context.ErrorColumn = column;
  context.ErrorTableName = table_name;
  context.ErrorDatabaseName = database_name;
  // This call must not return: the function is declared noreturn and nothing follows it.
  RaiseEngineError(code, context);
}

}  // namespace tavrix
