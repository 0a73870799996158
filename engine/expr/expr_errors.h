// The one way the parser and the type checker raise a fault in an expression: an engine
// error with the owner's code, the message cut to 255 characters, the source position, and
// the table and database as the error's context.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrix {

[[noreturn]] void RaiseExpressionError(uint16_t code, std::string_view database_name, std::string_view table_name,
                                       std::string_view message, int32_t line, int32_t column);

}  // namespace tavrix
