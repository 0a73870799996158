// What the table transfers (delimited text import and export, table streams) share: percent
// progress through the cursor's progress callback, and errors that carry a message and a
// field name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"

namespace tavrix {

// A percent is reported once it has advanced by at least the session's progress step since
// the last report; 100 once at the end.
class TPercentProgress {
 public:
  // `cursor` must outlive the object.
  explicit TPercentProgress(TDataCursor& cursor) : cursor_(cursor), step_(cursor.GetProgressStep()) {}

  // `done` of `total` (nothing when the total is 0).
  void Report(uint64_t done, uint64_t total) {
    if (total == 0) return;
    const int32_t percent = int32_t(done >= total ? 100 : done * 100 / total);
    if (percent - last_ < step_) return;
    last_ = percent;
    cursor_.DoProgress(percent);
  }
  // 100, unless that was the last report.
  void Finish() {
    if (last_ == 100) return;
    last_ = 100;
    cursor_.DoProgress(100);
  }

 private:
  TDataCursor& cursor_;
  int32_t step_;
  int32_t last_ = 0;
};

// Raises `code` naming the cursor's table and database, with `message` and the field.
[[noreturn]] inline void RaiseTransferError(const TDataCursor& cursor, uint16_t code, std::string_view message,
                                            std::string_view field_name = {}) {
  TEngineErrorContext context;
  context.ErrorTableName = cursor.GetDisplayName();
  context.ErrorDatabaseName = cursor.GetDatabaseDirectory();
  context.ErrorMessage = std::string(message);
  context.ErrorFieldName = std::string(field_name);
  cursor.Engine().RaiseError(code, context);
}

}  // namespace tavrix
