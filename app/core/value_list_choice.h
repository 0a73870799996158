// The rules of the value-list question ("İstediklerinizi Seçiniz"): the rows of its built-in
// list sources, the query behind any other source, what confirming checks, and how the ticked
// rows become a TOzelTarihSecimRec. The dialog itself only shows the rows and passes the ticks.
// Texts are Windows-1254.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/date_ranges.h"

namespace pirlev {

struct TSecimSatiri {
  std::string Adi;
  std::optional<int32_t> No;  // rows read by a query have none
  bool Secili = false;
};

// Rows of "ISLEMTURU" (kinds 1..17), "DETAYLIISLEMTURU" (the kinds with invoice lines) and
// "CEKSENETTURU" (10..13), named by the kinds' upper-case names, unticked. False for any other
// source. ("RANDEVURESOURCE" lists the appointment book's resources, which the dialog asks of
// the scheduler.)
bool BuiltInSecimRows(const std::string& source, std::vector<TSecimSatiri>& rows);
// The query of any other source: the text itself when it starts with SELECT, else the table
// name's "SELECT ADI FROM <name> ORDER BY ADI". Each result row's ADI is a row's name.
std::string SecimListSql(const std::string& source);

// Where the rows of the other sources come from. The SQL of a source runs through the query
// runner (the ADI of each result row, in order; failures are exceptions); the data module installs
// its own while it lives, and without one such a source fails. "RANDEVURESOURCE" asks
// the resource source (the appointment book's resources: caption and identifier). Empty
// functions put the defaults back.
using TSecimQueryRunner = std::function<std::vector<std::string>(const std::string& sql)>;
void SetSecimQueryRunner(TSecimQueryRunner runner);
using TSecimResourceSource = std::function<std::vector<TSecimSatiri>()>;
void SetSecimResourceSource(TSecimResourceSource source);

// The unticked rows of `source`: built-in, the resources, or its query. A failing query is
// told to the user ("Seçim Sorgusu Yapılamadı") and gives false.
bool FillSecimRows(const std::string& source, std::vector<TSecimSatiri>& rows);

// Confirming. With dates shown (`start` and `end` given) both must read as a range (the user is
// told otherwise) and `dates` receives it. No ticked row is refused with "Seçim Yapılmadı";
// every one of several rows ticked, unless `allow_all`, asks whether to go on. True when the
// choice stands.
bool ConfirmSecim(const std::vector<TSecimSatiri>& rows, bool allow_all, TDateEdit* start = nullptr,
                  TDateEdit* end = nullptr, TTarihSecimRec* dates = nullptr);

// The ticked rows in list order: their numbers when `numbers` (rows without one count as
// null), else their names (an empty name as null); Baslik the names joined by "," (an empty
// one as "boş"), begun with "DEĞİL: " when `negate`; Liste the same names joined by ";".
void FillOzelTarihSecimRec(const std::vector<TSecimSatiri>& rows, bool numbers, bool negate, int32_t ek_secim,
                           TOzelTarihSecimRec& rec);

}  // namespace pirlev
