// Turning element widths into module strings, shared by the
// bar-width encoders. Elements alternate bar, space, bar, ... starting with a bar.
#pragma once

#include <string>
#include <string_view>

namespace morvanix {

// `widths` holds one digit per element ("212222"): that many "1" (bar) or "0" (space)
// modules; with `longBars` the bars are written "2".
std::string WidthsToModules(std::string_view widths, bool longBars = false);

// `wide` holds one flag per element ('1' = wide): a narrow element is one module, a wide
// one `wideModules` modules.
std::string WideFlagsToModules(std::string_view wide, int wideModules = 2, bool longBars = false);

// Every "1" of a module string written as a long bar "2".
std::string WithLongBars(std::string modules);

}  // namespace morvanix
