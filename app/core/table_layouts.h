// The layouts of the main program's tables: the general database (USER, DONEM, RAPOR, DOVIZ,
// TBSUZGEC) and the 23 tables of a period. Each table is defined here once; the data module
// creates the tables from these definitions, and ZORVEL's tests build the general tables
// with them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/dataset/table_component.h"

namespace pirlev {

struct TTableLayout {
  const char* Name;
  // The table's user minor version (its schema version); the major version is always 1.
  uint16_t MinorVersion;
  // Gives a closed table component the table's field and index definitions.
  void (*Define)(tavrix::TTavrixTable& table);
};

// USER, DONEM, RAPOR, DOVIZ, TBSUZGEC. The main program needs the first four at start;
// TBSUZGEC is made when the first grid filter is saved.
const std::vector<TTableLayout>& GeneralTableLayouts();
inline constexpr int kRequiredGeneralTables = 4;

// The 23 period tables in the order of the period-table list.
const std::vector<TTableLayout>& PeriodTableLayouts();
inline constexpr int kPeriodTableCount = 23;

// The layout of a general or period table by name (ASCII case ignored); nullptr for none.
const TTableLayout* FindTableLayout(std::string_view name);

// What the program creates its tables with: locale 1055, index pages of 4096 bytes, BLOB blocks
// of 512 bytes, version 1.<minor>, no encryption, no last auto-increment value.
tavrix::TTableCreateOptions ProgramTableOptions(uint16_t minor_version);
inline tavrix::TTableCreateOptions LayoutCreateOptions(const TTableLayout& layout) {
  return ProgramTableOptions(layout.MinorVersion);
}

// Defines `table` (closed, named) from `layout` and creates it.
void CreateTableFromLayout(tavrix::TTavrixTable& table, const TTableLayout& layout);

}  // namespace pirlev
