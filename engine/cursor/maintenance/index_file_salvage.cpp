/*
 * Reads what is left of a damaged index file from its raw bytes, without opening it as a table
 * file. The path is built from the cursor's names, the file's length is compared with the end of
 * the descriptor block, and the descriptors that lie completely inside the file are copied out.
 */
#include "engine/cursor/maintenance/index_file_salvage.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/core/buffered_file.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/index_file.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/path_utils.h"
#include "engine/os/os_file_names.h"

namespace tavrix {

namespace {

constexpr size_t kDescriptorsEnd = kTableHeaderSize + size_t(kIndexSlotCount) * kIndexDescriptorSize;

// `path` is engine text (Windows-1254): the stream opens the file system's name of it.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(SystemFileName(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string IndexFilePathOf(const TDataCursor& cursor) {
  const TDataEngine& engine = cursor.Engine();
  const std::string name = cursor.Directory().GetPath() +
                           ForceFileExtension(cursor.GetTableName(), engine.TableDataExtension,
                                              engine.TableIndexExtension);
  return ResolveFileNameCase(name);
}

bool IndexFileCutInHeader(const std::string& path) {
  if (!OsFileExists(path)) return false;
  std::ifstream in(SystemFileName(path), std::ios::binary | std::ios::ate);
  // Opened at its end, the stream's position is the file's length. A file that cannot be opened is
  // reported as not cut.
  return in && size_t(in.tellg()) < kDescriptorsEnd;
}

std::vector<std::pair<int32_t, TIndexDescriptor>> ReadWholeDescriptors(const std::string& path, int32_t& defined) {
  const std::vector<uint8_t> bytes = FileBytes(path);
  std::vector<std::pair<int32_t, TIndexDescriptor>> found;
  defined = 0;
  if (bytes.size() < kTableHeaderSize) return found;
  // The limit keeps a damaged count byte from leading beyond the descriptor block. A count of 2
  // means slots 0 to 2, so `defined` becomes 3.
  const int32_t count = std::min<int32_t>(bytes[index_header::kSecondaryCount], kIndexSlotCount - 2);
  defined = count + 1;
  for (int32_t i = 0; i <= count; ++i) {
    const size_t at = kTableHeaderSize + size_t(i) * kIndexDescriptorSize;
    if (at + kIndexDescriptorSize > bytes.size()) break;
    TIndexDescriptor descriptor;
    std::memcpy(descriptor.Bytes.data(), bytes.data() + at, kIndexDescriptorSize);
    // A slot without key fields is left out, so the slot number travels with each descriptor and
    // the list may be shorter than `defined`.
    if (descriptor.KeyFieldCount() > 0) found.emplace_back(i, descriptor);
  }
  return found;
}

}  // namespace tavrix
