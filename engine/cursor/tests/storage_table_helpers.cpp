/*
 * Builds a table's files for cursor tests and keeps the storage access attached to them across a
 * close and reopen.
 */
#include "engine/cursor/tests/storage_table_helpers.h"

namespace tavrix {

namespace {
TDataEngine& Activated(TDataEngine& engine) {
  engine.Activate(TEngineActivation{});
  return engine;
}
}  // namespace

TStorageTable::TStorageTable(std::vector<TFieldDefinition> fields, uint32_t page_size, uint32_t block_size)
    : files(Activated(engine), folder.Path()) {
  files.Create(std::move(fields), page_size, block_size);
  storage.AttachFiles(files.data, files.index, &files.blob);
}

void TStorageTable::Reopen() {
  // Detach first, so the storage holds no files while they are closed.
  storage.DetachFiles();
  files.Flush();
  files.Close();
  files.Open();
  storage.AttachFiles(files.data, files.index, &files.blob);
}

}  // namespace tavrix
