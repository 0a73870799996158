// The log of a table file's header check: one line per problem found.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavrix {

using TStructureLog = std::function<void(const std::string& line)>;

// `head` + `name` + `tail` as a short text (255 characters at most): the name is cut so that
// the line fits.
std::string StructureLogLine(std::string_view head, std::string_view name, std::string_view tail);

}  // namespace tavrix
