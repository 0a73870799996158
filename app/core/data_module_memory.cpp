// Scratch tables: making a memory table ready from its component's definitions, and emptying
// a table.
#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_box.h"
#include "engine/os/name_fold.h"
#include "engine/os/win1254.h"

namespace pirlev {
// Leaves the table open when it returns true. A failed create or clear shows a message and gives
// false, while an exception from Open, Append or Post goes on to the caller.
bool TDm1::OpenMemTable(tavrix::TTavrixTable& table, bool empty, bool add_blank) {
  if (!table.Exists()) {
    try {
      table.CreateTable(ProgramTableOptions(0));
    } catch (const std::exception&) {
      ShowPlainMessage(tavrix::Utf8ToWin1254("Memory tablosu oluşturulamıyor : tablo=") + table.TableName());
      return false;
    }
  }
  if (empty) {
    try {
      // Emptying is done on a closed table, so an open one is closed first. The Open further down
      // brings it back for the caller.
      if (table.Active()) table.Close();
      table.EmptyTable();
    } catch (const std::exception&) {
      ShowPlainMessage(tavrix::Utf8ToWin1254("Memory tablosu boşaltılamıyor : tablo=") + table.TableName());
      return false;
    }
  }
  if (!table.Active()) table.Open();
  // The blank row goes only into a table without rows: with empty false and three rows kept from
  // before, nothing is added.
  if (table.IsEmpty() && add_blank) {
    table.Append();
    table.Post();
  }
  return true;
}

bool TDm1::ClearTable(tavrix::TTavrixTable& table) {
  if (!table.Exists()) return false;
  if (table.Active()) table.Close();
  try {
    table.EmptyTable();
  } catch (const std::exception&) {
    // Not at once (another user has it open): row by row.
    table.Open();
    // Deleting moves the next row up to first place, so the loop ends once no row is left. A
    // Delete that throws leaves the loop and reaches the caller.
    while (!table.IsEmpty()) {
      table.First();
      table.Delete();
    }
    table.Close();
  }
  if (table.Active()) table.Close();
  return true;
}

void TDm1::DropMemTables() {
  for (tavrix::TTavrixTable* table : {&KEYTABLO, &KOPYAISLEM, &KOPYADETAY, &KOPYATAKSIT, &RAPORPAR}) {
    // Each table has its own try, so one that can't be closed or deleted doesn't keep the rest
    // from being dropped.
    try {
      if (table->Active()) table->Close();
      if (!table->Exists()) continue;
      try {
        table->DeleteTable();
      } catch (const std::exception&) {
        ClearTable(*table);
      }
    } catch (const std::exception&) {
    }
  }
}

tavrix::TDataSet* TDm1::PipelineDataSet(const TReportPipeline& pipeline) {
  const std::pair<const char*, tavrix::TDataSet*> components[] = {
      {"RAPOR", &RAPOR},   {"PIRLEV", &PIRLEV},     {"GUNLUK", &GUNLUK}, {"GOREV", &GOREV}, {"AYAR", &AYAR},
      {"TAKSIT", &TAKSIT}, {"RAPORPAR", &RAPORPAR}, {"CARI", &CARI},     {"ISLEM", &ISLEM}, {"DETAY", &DETAY},
      {"BUTCE", &BUTCE},   {"STOK", &STOK},         {"DQUERY", &DQUERY}};
  // Case is ignored in the comparison. A pipeline naming a table outside this list gets null,
  // which the caller has to check for.
  for (const auto& [name, table] : components)
    if (tavrix::CompareShortTextNoCase(name, pipeline.DataSet) == 0) return table;
  return nullptr;
}

}  // namespace pirlev
