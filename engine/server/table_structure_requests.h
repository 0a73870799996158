// The main port's requests that read or change a table's structure: flush, the data header,
// create and alter (with their attributes, full-text parameters and structure), empty, and
// adding and deleting indexes. Alter relays progress and lost data, an index build its
// progress, when the client asks.
#pragma once

#include <cstdint>

namespace tavrix {

class TServerThread;

// False for a code that is none of these requests. Errors are answered here.
bool DispatchTableStructureRequest(TServerThread& thread, uint16_t code);

}  // namespace tavrix
