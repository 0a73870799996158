// TTableUpgrade: converts a table of versions 0 to 5 (layouts in old_table_layouts.h) into
// the current version. New data, index and BLOB files are written as work files, then each
// old file moves to its upgrade extension (".dup", ".iup", ".bup") and the new one takes its
// name; a table repair then rebuilds the indexes and completes the record count, the free
// chain and the BLOB revisions. Logs and step progress go through the cursor's callbacks.
//
// The cursor must be closed, exclusive and writable (TDataCursor::UpgradeTable checks) and
// outlive the object. Encrypted old tables are refused (12035): their scrambled parts cannot
// be read here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/field_definition.h"
#include "engine/cursor/maintenance/old_table_layouts.h"

namespace tavrix {

class TDataCursor;
class TDataEngine;
class TEngineFile;

// The version text that upgraded tables get.
inline constexpr const char* kUpgradeVersionText = "4.00";

class TTableUpgrade {
 public:
  TTableUpgrade(TDataCursor& cursor, bool send_progress, bool send_log);
  TTableUpgrade(const TTableUpgrade&) = delete;
  TTableUpgrade& operator=(const TTableUpgrade&) = delete;

  void Run();

 private:
  std::string TableFile(const std::string& extension) const;
  std::string WorkFile(const std::string& extension) const;
  void ConvertFieldDefinitions(TEngineFile& old_data, TEngineFile& new_data);
  void ConvertRecords(TEngineFile& old_data, TEngineFile& new_data);
  // False when the table has no index file.
  bool ConvertIndexFile(const std::string& work_name);
  // Also points the records of `data_work` at the chains' new first blocks.
  void ConvertBlobFile(const std::string& work_name, const std::string& data_work);
  void ReplaceTableFile(const std::string& work_name, const std::string& extension,
                        const std::string& upgrade_extension);
  void Log(const std::string& text);
  std::string Suffix() const;

  TDataCursor& cursor_;
  TDataEngine& engine_;
  bool send_progress_;
  bool send_log_;
  bool in_memory_;
  std::string table_;
  TOldDataHeader old_;
  std::vector<TOldFieldDefinition> old_fields_;
  std::vector<TFieldDefinition> fields_;
  uint16_t record_size_ = 0;
  uint32_t block_size_ = 0;  // the new, rounded one
};

}  // namespace tavrix
