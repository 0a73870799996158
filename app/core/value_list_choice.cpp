/*
 * Supplies the rows of a value list and turns the ticked ones into a filter record. FillSecimRows
 * tries the built-in kinds first, then the resource source, then a query worded by SecimListSql.
 * ConfirmSecim checks the dates and ticks before FillOzelTarihSecimRec writes the record. The
 * query runner and the resource source are shared by the whole process and stay empty until a
 * setter installs them.
 */
#include "app/core/value_list_choice.h"

#include <stdexcept>

#include "app/core/message_box.h"
#include "app/core/transaction_kinds.h"
#include "app/core/turkish_text.h"
#include "engine/lib/text_utils.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// A static inside the function is built at the first call, so a setter may run during another
// file's static initialization.
TSecimQueryRunner& QueryRunner() {
  static TSecimQueryRunner runner;
  return runner;
}

TSecimResourceSource& ResourceSource() {
  static TSecimResourceSource source;
  return source;
}

}  // namespace

void SetSecimQueryRunner(TSecimQueryRunner runner) { QueryRunner() = std::move(runner); }
void SetSecimResourceSource(TSecimResourceSource source) { ResourceSource() = std::move(source); }

bool FillSecimRows(const std::string& source, std::vector<TSecimSatiri>& rows) {
  if (BuiltInSecimRows(source, rows)) return true;
  rows.clear();
  if (UpperCaseTr(tavrix::TrimBlanks(source)) == "RANDEVURESOURCE") {
    // Without an installed source the list is empty, yet the answer is still true: this is not a
    // failure to report.
    if (ResourceSource()) rows = ResourceSource()();
    for (TSecimSatiri& row : rows) row.Secili = false;
    return true;
  }
  try {
    // Thrown inside the try so that a missing runner reaches the user through the same message as
    // a failed query.
    if (!QueryRunner()) throw std::runtime_error("SQL queries cannot be run in this build");
    for (std::string& name : QueryRunner()(SecimListSql(source))) rows.push_back({std::move(name), std::nullopt, false});
    return true;
  } catch (const std::exception& error) {
    rows.clear();
    ShowMessageBox(Cp("Seçim Sorgusu Yapılamadı"),
                   Cp("Seçilecek değerleri oluşturan sorgu yapılamadı.") + "\r\r" + Cp("Mesaj : ") + error.what(), 1,
                   "T");
    return false;
  }
}

bool BuiltInSecimRows(const std::string& source, std::vector<TSecimSatiri>& rows) {
  const std::string s = UpperCaseTr(tavrix::TrimBlanks(source));
  int first = 1, last = kIslemTurCount;
  bool only_lines = false;
  if (s == "DETAYLIISLEMTURU") {
    only_lines = true;
  } else if (s == "CEKSENETTURU") {
    first = 10;
    last = 13;
  } else if (s != "ISLEMTURU") {
    // Leaves before the clear, so `rows` is untouched when the source is not a built-in one.
    return false;
  }
  rows.clear();
  for (int kind = first; kind <= last; ++kind) {
    if (only_lines && !IslemTuru(kind).DetayVar) continue;
    rows.push_back({IslemTuru(kind).BuyukAdi, kind, false});
  }
  return true;
}

std::string SecimListSql(const std::string& source) {
  if (UpperCaseTr(tavrix::TrimBlanks(source.substr(0, 6))) == "SELECT") return source;
  return "SELECT ADI FROM " + source + " ORDER BY ADI";
}

bool ConfirmSecim(const std::vector<TSecimSatiri>& rows, bool allow_all, TDateEdit* start, TDateEdit* end,
                  TTarihSecimRec* dates) {
  if (start != nullptr && end != nullptr) {
    TTarihSecimRec read;
    ReadDateRangeEdits(*start, *end, "", read);
    if (!read.Secili) return false;
    // Only the two dates are copied; the other fields of `dates` keep their values. This happens
    // before the ticks are checked, so `dates` can change even when the answer is false.
    if (dates != nullptr) {
      dates->IlkTarih = read.IlkTarih;
      dates->SonTarih = read.SonTarih;
    }
  }
  size_t ticked = 0;
  for (const TSecimSatiri& row : rows) ticked += row.Secili ? 1 : 0;
  if (ticked == 0) {
    ShowMessageBox(Cp("Seçim Yapılmadı"),
                   Cp("Listeden en az bir seçim yapmalısınız.") + "\r\r" + Cp("Şu anda seçim yapılmamış durumda."), 0,
                   "T");
    return false;
  }
  // A list of one row is exempt, as ticking that row is the only choice it offers.
  if (!allow_all && rows.size() > 1 && ticked == rows.size()) {
    const std::string text =
        Cp("Süzgeç için listedeki tüm değerler seçilmiş durumda.") + "\r\r" +
        Cp("Tüm değerler seçiliyken seçilenler/seçilmeyenler şeklinde süzgeç uygulamak anlamsız olur.") + "\r\r" +
        Cp("Yine de süzgecin uygulanmasını istiyor musunuz?");
    if (ShowMessageBox(Cp("Tüm Değerler Seçildi"), text, 3, "HE") != mrYes) return false;
  }
  return true;
}

void FillOzelTarihSecimRec(const std::vector<TSecimSatiri>& rows, bool numbers, bool negate, int32_t ek_secim,
                           TOzelTarihSecimRec& rec) {
  rec.Secili = true;
  rec.Degil = negate;
  rec.EkSecim = ek_secim;
  rec.Degerler.clear();
  rec.Baslik = negate ? Cp("DEĞİL: ") : std::string();
  rec.Liste.clear();
  bool first = true;
  for (const TSecimSatiri& row : rows) {
    if (!row.Secili) continue;
    // The new value keeps its default state when the number is missing or the name empty, so each
    // ticked row still has its place in Degerler.
    TSecimDeger& value = rec.Degerler.emplace_back();
    if (numbers && row.No) {
      value.emplace<int32_t>(*row.No);
    } else if (!numbers && !row.Adi.empty()) {
      value.emplace<std::string>(row.Adi);
    }
    // With `negate`, ticked rows "A" and "" give Baslik "DEĞİL: A,boş", Liste "A;boş" and Sayi 2.
    // The flag is needed because Baslik may already hold the negation text before the first name.
    if (!first) {
      rec.Baslik += ",";
      rec.Liste += ";";
    }
    const std::string name = row.Adi.empty() ? Cp("boş") : row.Adi;
    rec.Baslik += name;
    rec.Liste += name;
    first = false;
  }
  rec.Sayi = static_cast<int32_t>(rec.Degerler.size());
}

}  // namespace pirlev
