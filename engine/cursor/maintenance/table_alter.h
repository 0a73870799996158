// TTableAlter: one run of TDataCursor::AlterTable. It decides what the new structure needs
// and does only that:
//   - full rebuild: a work table of the new structure in the work folder takes every record,
//     converted field by field, then replaces the table's files (the old ones kept under the
//     backup extensions unless no-backup is asked);
//   - index rebuild: the changed indexes are emptied and built again in the table's own index
//     file, a copy of which waits in the work folder until the rebuild is done;
//   - definitions only: field definitions, index descriptors and the data header rewritten.
// Losses go through the cursor's data-lost callback with its answers kept for the run; a run
// the callback stops, or one without a callback that meets a loss, leaves the table's files
// as they were (the latter then raises the loss as an error).
//
// The cursor is closed, exclusive and writable, and outlives the object.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/locale_string_list.h"

namespace tavrix {

class TTableAlter {
 public:
  TTableAlter(TDataCursor& cursor, const TTableStructure& s, bool no_backup);
  TTableAlter(const TTableAlter&) = delete;
  TTableAlter& operator=(const TTableAlter&) = delete;
  ~TTableAlter();

  void Run();

 private:
  // The folder where the work table or the index copy lives, opened as a database.
  void OpenWorkDirectory();
  bool NeedsFullRebuild() const;
  bool NeedsIndexRebuild();
  bool TextParamsChanged();
  void WriteDefinitions();
  void RebuildIndexes();  // table_alter_indexes.cpp
  void RebuildTable();    // table_alter_rebuild.cpp
  void CopyRecords(TDataCursor& work);
  void CopyRecord(TDataCursor& work, std::span<uint8_t> source, std::span<uint8_t> target);
  void AppendCopy(TDataCursor& work, std::span<uint8_t> target);
  // Tells a loss; false when the run is to stop. Without a callback the loss is kept as the
  // error that the run raises once the table's files are safe again.
  bool Lost(TDataLossCause cause, const std::string& context, uint16_t code);
  [[noreturn]] void RaiseUnanswered();
  // The error of a loss nobody agreed to: the code of what went wrong, with a message that
  // says which data would be lost, in which field or index and record, and how to go on.
  [[noreturn]] void RaiseDataLoss(uint16_t code, TDataLossCause cause, const std::string& context,
                                  uint32_t record_id, const std::string& detail);

  TDataCursor& cursor_;
  TTableStructure s_;
  bool no_backup_;
  TDataDirectory* work_directory_ = nullptr;
  TLocaleStringList stop_words_;
  bool continue_ = true;
  bool stop_asking_ = false;
  // The RecordID of the source record being copied, named with each loss.
  uint32_t record_id_ = 0;
  // The loss no callback agreed to: an error, or a code with the field it names.
  std::exception_ptr unanswered_;
  uint16_t unanswered_code_ = 0;
  std::string unanswered_field_;
  TDataLossCause unanswered_cause_ = dlUnknown;
  uint32_t unanswered_record_id_ = 0;
};

}  // namespace tavrix
