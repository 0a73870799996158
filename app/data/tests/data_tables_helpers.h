// Test helpers of the data-aware layer: engine tables filled fast (one cursor, one
// transaction), a table component on them, and a second process that holds a record lock or
// changes a record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/dataset/base/data_source.h"
#include "engine/dataset/table_component.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"

namespace tavrix {

// "Items" (ID autoinc primary, CODE unique "ByCode", NAME varchar(20) "ByName") as `table`
// with `count` records: CODE i, NAME "item i" (Windows-1254 text from `name_of` when given),
// in byte order or another locale.
void FillItems(TDataDirectory& directory, const std::string& table, int count,
               const std::function<std::string(int)>& name_of = {}, uint32_t locale = 0);

// The library, the database "Work" on a temporary folder, and an open table with a source.
struct DataTableFixture : CursorDataSetFixture {
  // Opens `name` through `table` and `source`.
  void OpenTable(const std::string& name);
  TTavrixTable table;
  TDataSource source;
};

// In another process (forked; an engine of its own on `folder`): runs `body` on an open
// cursor of `table` placed on the record with `code`; the result is the body's (0..255), 1
// when there is no such record.
using TOtherProcessBody = std::function<int(TDataCursor& cursor, std::vector<uint8_t>& record)>;
int RunInOtherProcess(const std::string& folder, const std::string& table, int32_t code, const TOtherProcessBody& body);

// A second process that locks the record with `code` and keeps the lock while it lives.
class TOtherProcessLock {
 public:
  TOtherProcessLock(const std::string& folder, const std::string& table, int32_t code);
  ~TOtherProcessLock();
  TOtherProcessLock(const TOtherProcessLock&) = delete;
  TOtherProcessLock& operator=(const TOtherProcessLock&) = delete;
  bool Held() const;

 private:
  struct Holder;
  std::unique_ptr<Holder> holder_;
};

}  // namespace tavrix
