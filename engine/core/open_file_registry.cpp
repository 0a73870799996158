/*
 * Keeps the open files sorted by name, so that Find can halve its way to an entry or to the place
 * for a new one. FindFile and Insert both rest on Find, and every change must preserve the order.
 */
#include "engine/core/open_file_registry.h"

#include "engine/lib/collation.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix {

int CompareFileEntryNames(std::string_view entry_name, std::string_view name) {
  return CompareShortTextNoCase(TrimBlanks(entry_name), TrimBlanks(name));
}

bool TOpenFileRegistry::Find(std::string_view name, size_t& position) const {
  const std::string trimmed = TrimBlanks(name);
  // Entries below low sort before the name and those from high on sort after it. When the two
  // meet, that is the insertion point, 0 for an empty list.
  size_t low = 0;
  size_t high = files_.size();
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int order = CompareShortTextNoCase(TrimBlanks(files_[middle]->FileName), trimmed);
    if (order == 0) {
      position = middle;
      return true;
    }
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  position = low;
  return false;
}

TBaseFile* TOpenFileRegistry::FindFile(std::string_view name) const {
  size_t position = 0;
  return Find(name, position) ? files_[position].get() : nullptr;
}

// Searches by pointer, so it works whatever the file's name.
int TOpenFileRegistry::IndexOf(const TBaseFile* file) const {
  for (size_t i = 0; i < files_.size(); ++i)
    if (files_[i].get() == file) return static_cast<int>(i);
  return -1;
}

TBaseFile* TOpenFileRegistry::Insert(std::unique_ptr<TBaseFile> file) {
  size_t position = 0;
  // Only the position matters here; the result is ignored.
  Find(file->FileName, position);
  TBaseFile* raw = file.get();
  files_.insert(files_.begin() + static_cast<std::ptrdiff_t>(position), std::move(file));
  return raw;
}

// The entry leaves the list before its file is destroyed.
void TOpenFileRegistry::Remove(size_t position) { Take(position).reset(); }

std::unique_ptr<TBaseFile> TOpenFileRegistry::Take(size_t position) {
  std::unique_ptr<TBaseFile> file = std::move(files_[position]);
  // Later entries move down by one, so indexes held from before are stale.
  files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(position));
  return file;
}

void TOpenFileRegistry::Clear() {
  while (!files_.empty()) {
    files_.back().reset();
    files_.pop_back();
  }
}

}  // namespace tavrix
