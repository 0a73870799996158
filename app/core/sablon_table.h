// The record-number templates over the period table SABLON: its definition (the data module
// creates the table from it) and TSablonTable over the table component standing on it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/core/record_templates.h"
#include "engine/dataset/table_component.h"

namespace pirlev {

inline constexpr const char* kSablonTableName = "SABLON";

// Gives `table` the fields and the primary index of SABLON (SBNO SMALLINT, SBACIKLAMA
// VARCHAR(100), SBSAYISAL BOOLEAN, SBUZUNLUK SMALLINT, SBCHARS VARCHAR(3), SBRIGHT BOOLEAN,
// SBVALUE INTEGER, SBPADDING BOOLEAN; primary unique on SBNO) for CreateTable.
void DefineSablonTable(tavrix::TTavrixTable& table);

// The template routines' view of an open SABLON table component. The table's own position is
// the current row, so the template editor and the routines share it.
class TSablonDataSetTable : public TSablonTable {
 public:
  explicit TSablonDataSetTable(tavrix::TTavrixTable& table) : table_(table) {}

  bool Locate(int32_t sbno) override;
  bool HasCurrent() const override;
  TSablonRec Current() const override;
  void Insert(const TSablonRec& row) override;
  std::optional<int32_t> UpdateValue(const std::function<std::optional<int32_t>(int32_t stored)>& next) override;

  // Puts the current row into edit, read again under its lock. A row another user changed
  // since it was read is located again first; a lock the engine could not get within its wait,
  // or a row gone, is the engine's error.
  void EditCurrent();

  tavrix::TTavrixTable& Table() { return table_; }

 private:
  tavrix::TTavrixTable& table_;
};

// Writes the row's fields into the table's edit or insert buffer.
void WriteSablonFields(tavrix::TTavrixTable& table, const TSablonRec& row);
// The fields of the record the table shows (in browse or while editing).
TSablonRec ReadSablonFields(const tavrix::TTavrixTable& table);

}  // namespace pirlev
