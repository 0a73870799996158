// TDataCursor: import and export of delimited text (the text itself: delimited_text.h).
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/delimited_text.h"
#include "engine/cursor/maintenance/transfer_support.h"

namespace tavrix {

uint32_t TDataCursor::ImportTable(const TDelimitedTextParams& params) {
  uint32_t count = 0;
  try {
    count = ReadDelimitedText(*this, params, [this](std::span<uint8_t> record) { AppendRecord(record, false); });
  } catch (...) {
    try {
      Resync();
    } catch (...) {
      // The import's own error is the one to report.
    }
    throw;
  }
  Resync();
  return count;
}

uint32_t TDataCursor::ExportTable(const TDelimitedTextParams& params) {
  TDelimitedTextWriter writer(*this, params);
  SetToBegin();
  const uint32_t total = GetRecordCount();
  TPercentProgress progress(*this);
  std::vector<uint8_t> record(GetRecordSize());
  while (GetNextRecord(record) == 0) {
    writer.Write(record);
    progress.Report(writer.Count(), total);
  }
  writer.Finish();
  progress.Finish();
  return writer.Count();
}

}  // namespace tavrix
