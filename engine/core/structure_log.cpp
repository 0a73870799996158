// StructureLogLine: log lines of the header checks as short texts.
#include "engine/core/structure_log.h"

#include <algorithm>

#include "engine/lib/short_string.h"

namespace tavrix {

std::string StructureLogLine(std::string_view head, std::string_view name, std::string_view tail) {
  const size_t room = kMaxShortStringLength - std::min(kMaxShortStringLength, head.size() + tail.size());
  std::string line(head);
  line.append(name.substr(0, std::min(room, name.size())));
  line.append(tail);
  return ToShortString(line);
}

}  // namespace tavrix
