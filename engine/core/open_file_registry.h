// TOpenFileRegistry: one of the engine's two registries of open files (disk files and the
// in-memory database's files). It owns exactly one TBaseFile per file name, kept in
// ascending order of the names compared trimmed and without case. The engine guards each
// registry with its own lock; this class takes none.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base_file.h"

namespace tavrix {

// -1, 0 or 1: a registry entry's file name against a name, both trimmed, without case.
int CompareFileEntryNames(std::string_view entry_name, std::string_view name);

class TOpenFileRegistry {
 public:
  TOpenFileRegistry() = default;
  ~TOpenFileRegistry() { Clear(); }
  TOpenFileRegistry(const TOpenFileRegistry&) = delete;
  TOpenFileRegistry& operator=(const TOpenFileRegistry&) = delete;

  // Search by halving: true when found, `position` the entry's index or where the name
  // would be inserted.
  bool Find(std::string_view name, size_t& position) const;
  // The entry of that name, or nullptr.
  TBaseFile* FindFile(std::string_view name) const;
  // Index of the object by identity, -1 when it is not registered.
  int IndexOf(const TBaseFile* file) const;

  TBaseFile* At(size_t position) const { return files_[position].get(); }
  size_t Count() const { return files_.size(); }

  // Inserts the file at its name's sorted position (the name must not be registered).
  TBaseFile* Insert(std::unique_ptr<TBaseFile> file);
  // Frees the entry and removes it.
  void Remove(size_t position);
  // Takes the entry out without freeing it, e.g. to give it a new name.
  std::unique_ptr<TBaseFile> Take(size_t position);
  // Frees every entry, last first.
  void Clear();

 private:
  std::vector<std::unique_ptr<TBaseFile>> files_;
};

}  // namespace tavrix
