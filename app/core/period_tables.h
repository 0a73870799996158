// The definitions of the period tables (see table_layouts.h for the list). SABLON's is
// DefineSablonTable (sablon_table.h).
#pragma once

#include "engine/dataset/table_component.h"

namespace pirlev {

// Company card, accounts and transactions.
void DefineAyarTable(tavrix::TTavrixTable& table);
void DefineCariTable(tavrix::TTavrixTable& table);
void DefineIslemTable(tavrix::TTavrixTable& table);
void DefineDetayTable(tavrix::TTavrixTable& table);
void DefineTaksitTable(tavrix::TTavrixTable& table);
void DefineButceTable(tavrix::TTavrixTable& table);

// Organizer, products, banks.
void DefinePirlevTable(tavrix::TTavrixTable& table);
void DefineTelefonTable(tavrix::TTavrixTable& table);
void DefineGunlukTable(tavrix::TTavrixTable& table);
void DefineGorevTable(tavrix::TTavrixTable& table);
void DefineStokTable(tavrix::TTavrixTable& table);
void DefineBhesapTable(tavrix::TTavrixTable& table);
void DefineKkartTable(tavrix::TTavrixTable& table);

// The one-column code lists (ADI VARCHAR(20)): VILAYET, ULKE, CGURUP, TGURUP, ISGURUP, BGURUP
// and BANKA with a primary unique index on ADI; BIRIM and SGURUP without an index.
void DefineCodeListTable(tavrix::TTavrixTable& table);
void DefineBirimTable(tavrix::TTavrixTable& table);
void DefineSgurupTable(tavrix::TTavrixTable& table);

}  // namespace pirlev
