// Lists of the files a mask names, as the engine's file dialogs and table lists see them.
#pragma once

#include <string>
#include <vector>

namespace tavrix {

// Clears `names` and adds every file (hidden and read-only ones too, no folders) in the
// mask's folder whose name matches the mask's last component ('*' any run, ASCII letters
// without regard to case), sorted by bytes; with `whole_names` false each without its extension.
void ListFileNames(std::vector<std::string>& names, const std::string& mask, bool whole_names);

}  // namespace tavrix
