// The definitions of the general database's tables (see table_layouts.h for the list).
#pragma once

#include <string>
#include <vector>

#include "engine/dataset/table_component.h"

namespace pirlev {

void DefineUserTable(tavrix::TTavrixTable& table);
void DefineDonemTable(tavrix::TTavrixTable& table);
void DefineRaporTable(tavrix::TTavrixTable& table);
void DefineDovizTable(tavrix::TTavrixTable& table);
void DefineTbSuzgecTable(tavrix::TTavrixTable& table);

// The 44 boolean right fields of USER in table order (YONETICI and AKTIF are not rights).
const std::vector<std::string>& UserRightFields();
// The six exchange rates of DOVIZ: buying and selling of USD, EUR and GBP.
const std::vector<std::string>& DovizRateFields();

}  // namespace pirlev
