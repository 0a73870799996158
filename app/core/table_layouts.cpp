/*
 * Holds the two lists that pair a table name with its minor version and defining function, and
 * creates tables from them. A caller takes an entry from a list or from the name search, and
 * CreateTableFromLayout runs its function on the table and then creates it with the program's
 * options. Both lists are built on first use and stay unchanged, so pointers to their entries
 * remain valid while the program runs.
 */
#include "app/core/table_layouts.h"

#include "app/core/general_tables.h"
#include "app/core/period_tables.h"
#include "app/core/sablon_table.h"
#include "engine/lib/text_utils.h"

namespace pirlev {

const std::vector<TTableLayout>& GeneralTableLayouts() {
  static const std::vector<TTableLayout> layouts = {
      {"USER", 0, DefineUserTable},   {"DONEM", 0, DefineDonemTable},       {"RAPOR", 0, DefineRaporTable},
      {"DOVIZ", 0, DefineDovizTable}, {"TBSUZGEC", 0, DefineTbSuzgecTable},
  };
  return layouts;
}

const std::vector<TTableLayout>& PeriodTableLayouts() {
  // Seven names share DefineCodeListTable, so a change to that function changes all seven tables.
  // A table's version stands apart from its definition and has to be raised here.
  static const std::vector<TTableLayout> layouts = {
      {"AYAR", 15, DefineAyarTable},        {"PIRLEV", 1, DefinePirlevTable},
      {"TELEFON", 0, DefineTelefonTable},   {"CARI", 0, DefineCariTable},
      {"ISLEM", 1, DefineIslemTable},       {"BUTCE", 0, DefineButceTable},
      {"GUNLUK", 0, DefineGunlukTable},     {"CGURUP", 0, DefineCodeListTable},
      {"TGURUP", 0, DefineCodeListTable},   {"ISGURUP", 0, DefineCodeListTable},
      {"VILAYET", 0, DefineCodeListTable},  {"ULKE", 0, DefineCodeListTable},
      {kSablonTableName, 0, DefineSablonTable}, {"BGURUP", 0, DefineCodeListTable},
      {"BANKA", 0, DefineCodeListTable},    {"BHESAP", 0, DefineBhesapTable},
      {"KKART", 0, DefineKkartTable},       {"GOREV", 0, DefineGorevTable},
      {"STOK", 0, DefineStokTable},         {"BIRIM", 0, DefineBirimTable},
      {"SGURUP", 0, DefineSgurupTable},     {"DETAY", 0, DefineDetayTable},
      {"TAKSIT", 0, DefineTaksitTable},
  };
  return layouts;
}

const TTableLayout* FindTableLayout(std::string_view name) {
  for (const auto* list : {&GeneralTableLayouts(), &PeriodTableLayouts()}) {
    for (const TTableLayout& layout : *list) {
      if (tavrix::SameTextAscii(layout.Name, name)) return &layout;
    }
  }
  return nullptr;
}

tavrix::TTableCreateOptions ProgramTableOptions(uint16_t minor_version) {
  tavrix::TTableCreateOptions options;
  options.LocaleID = 1055;
  options.UserMajorVersion = 1;
  options.UserMinorVersion = minor_version;
  options.IndexPageSize = 4096;
  options.BlobBlockSize = 512;
  options.LastAutoIncValue = -1;
  return options;
}

void CreateTableFromLayout(tavrix::TTavrixTable& table, const TTableLayout& layout) {
  // The definitions must be on the table before CreateTable, which is handed only the options.
  layout.Define(table);
  table.CreateTable(LayoutCreateOptions(layout));
}

}  // namespace pirlev
