// An index file cut short inside its header or its descriptor block: what can still be read
// of it, for repair to make the file anew around the table's data file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/index_descriptor.h"

namespace tavrix {

class TDataCursor;

// The path of the table's index file as the file system spells it (the cursor names the
// table; it need not be open).
std::string IndexFilePathOf(const TDataCursor& cursor);

// True when the file exists and ends before the end of its descriptor block.
bool IndexFileCutInHeader(const std::string& path);

// The descriptors (slot number, descriptor) that lie whole in the file: index 0 and the
// secondary indexes up to the header's count, none when the header itself is cut. `defined`:
// how many the header counts (0 when it is cut). The bytes are taken as they stand: of no use
// for an encrypted table, whose header and descriptor block are enciphered whole.
std::vector<std::pair<int32_t, TIndexDescriptor>> ReadWholeDescriptors(const std::string& path, int32_t& defined);

}  // namespace tavrix
