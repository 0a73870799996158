// Invoice lines: the line arithmetic, the invoice totals of the current transaction, the VAT
// summary, clearing and moving lines, and the record rules of DETAY and KOPYADETAY.
#include "app/core/transaction_lines.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/core/data_module.h"
#include "app/core/format_float.h"
#include "app/core/memory_tables.h"
#include "app/core/period_tables.h"
#include "app/core/message_box.h"
#include "app/core/record_steps.h"
#include "app/core/rounding.h"
#include "app/core/transaction_kinds.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/lib/number_text.h"
#include "engine/lib/numbers.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using tavrix::TCurrency;
using tavrix::TDataSet;

constexpr int16_t kYes = 6;

std::string W(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// The two lists run in parallel: the sum of line field i goes to invoice field i. Index 4, the
// general total, is also the one UpdateFaturaToplam writes to the debit or credit amount.
const char* const kLineAmounts[] = {"DTARATOPLAM", "DTISKONTOTUTARI", "DTNETTOPLAM", "DTKDVTUTARI", "DTGENELTOPLAM"};
const char* const kInvoiceTotals[] = {"FATURAARATOPLAM", "FATURAISKONTOTUTARI", "FATURANETTOPLAM", "FATURAKDVTUTARI",
                                      "FATURAGENELTOPLAM"};

const char* const kKdvMemoryQueryText =
    "SELECT DTKDV AS KDVORANI, SUM(DTNETTOPLAM) AS KDVMATRAHI, SUM(DTKDVTUTARI) AS KDVTUTARI\r\n"
    "FROM \"\\MEMORY\\KOPYADETAY\"\r\n"
    "GROUP BY KDVORANI  ORDER BY KDVORANI;";

// Writes `values` (SaveRecordValues) into the current row, every data field but `key`; a
// field that refuses its value is skipped.
void WriteValuesExcept(TDataSet& dataset, const tavrix::TVariant& values, const std::string& key) {
  const tavrix::TVariantArray& slots = values.Elements();
  for (int i = 0; i < dataset.FieldCount() && i < static_cast<int>(slots.size()); ++i) {
    tavrix::TField& field = dataset.Fields()[i];
    if (field.FieldKind() != tavrix::TFieldKind::fkData || field.FieldName() == key) continue;
    Quietly([&] { field.SetValue(slots[i]); });
  }
}

// The VAT base and VAT per rate of the lines the VAT query reads, each amount taken to whole
// ten-thousandths as the invoice totals take it, so that a printed summary agrees with the
// totals; a line without a rate has a key of its own. Empty when the lines cannot be read.
using TKdvSums = std::map<std::optional<double>, std::pair<TCurrency, TCurrency>>;
// An `isno` of 0 or more reads the stored lines of that transaction, a negative one the copy in
// memory. An error halfway clears the sums, so the caller gets either a complete set or none.
TKdvSums KdvSumsOfLines(TDm1& dm, int32_t isno) {
  TKdvSums sums;
  std::unique_ptr<tavrix::TTavrixQuery> query;
  dm.CreateReadQuery(query);
  try {
    const std::string lines =
        isno >= 0 ? "DETAY WHERE ISNO=" + std::to_string(isno) + ";" : "\"\\MEMORY\\KOPYADETAY\";";
    query->SetSQLText("SELECT DTKDV, DTNETTOPLAM, DTKDVTUTARI FROM " + lines);
    query->Open();
    const tavrix::TField& rate = query->FieldByName("DTKDV");
    for (query->First(); !query->Eof(); query->Next()) {
      auto& [base, vat] = sums[rate.IsNull() ? std::nullopt : std::optional<double>(rate.AsFloat())];
      base = AddMoney(base, MoneyAddend(query->FieldByName("DTNETTOPLAM").AsFloat()));
      vat = AddMoney(vat, MoneyAddend(query->FieldByName("DTKDVTUTARI").AsFloat()));
    }
  } catch (const std::exception&) {
    sums.clear();
  }
  dm.FreeReadQuery(query);
  return sums;
}

}  // namespace

double RoundByFormat(int decimals, double value) {
  try {
    const std::string digits(static_cast<size_t>(std::max(decimals, 0)), '#');
    const std::string text = FormatFloat("0." + digits + ";-0." + digits, value);
    double result = 0;
    if (!tavrix::TextToFloat(text, result)) return value;
    return result;
  } catch (const std::exception&) {
    return value;
  }
}

// Runs before a line is posted, so an exception from here keeps the line from being stored.
// Amounts are read back from their fields for the next step. With quantity 2, price 120 including
// 20 percent VAT and 10 percent discount: net price 100, subtotal 200, discount 20, net 180, VAT
// 36, general total 216.
void ComputeDetayLine(TDataSet& line) {
  tavrix::TField& quantity = line.FieldByName("DTMIKTAR");
  tavrix::TField& net_price = line.FieldByName("DTFIYATKDVHARIC");
  tavrix::TField& subtotal = line.FieldByName("DTARATOPLAM");
  tavrix::TField& discount = line.FieldByName("DTISKONTOTUTARI");
  tavrix::TField& net = line.FieldByName("DTNETTOPLAM");
  tavrix::TField& vat = line.FieldByName("DTKDVTUTARI");
  const double vat_rate = line.FieldByName("DTKDV").AsFloat();
  const double discount_rate = line.FieldByName("DTISK").AsFloat();

  quantity.SetAsFloat(RoundByFormat(3, quantity.AsFloat()));
  net_price.SetAsFloat(line.FieldByName("DTFIYAT").AsFloat());
  if (line.FieldByName("DTKDVDAHIL").AsBoolean()) {
    if (vat_rate <= -100) throw std::runtime_error(W("KDV oranı -100 veya daha küçük olamaz."));
    net_price.SetAsFloat((100 / (vat_rate + 100)) * net_price.AsFloat());
  }
  subtotal.SetAsFloat(quantity.AsFloat() * net_price.AsFloat());
  discount.SetAsFloat(0);
  if (discount_rate > 0) discount.SetAsFloat((discount_rate / 100) * subtotal.AsFloat());
  net.SetAsFloat(subtotal.AsFloat() - discount.AsFloat());
  vat.SetAsFloat(0);
  if (vat_rate > 0) vat.SetAsFloat((vat_rate / 100) * net.AsFloat());
  line.FieldByName("DTGENELTOPLAM").SetAsFloat(vat.AsFloat() + net.AsFloat());
  // A line whose amounts no money sum can hold is refused here, before it is stored, rather
  // than failing the invoice totals after it.
  for (const char* name : {"DTFIYATKDVHARIC", "DTARATOPLAM", "DTISKONTOTUTARI", "DTNETTOPLAM", "DTKDVTUTARI",
                           "DTGENELTOPLAM"}) {
    if (!tavrix::FloatToCurrencyRounded(4, line.FieldByName(name).AsFloat()))
      throw std::range_error(W("Satırın tutarları çok büyük: bir tutar en çok 922.337.203.685.477 olabilir."));
  }
}

// Takes a field's float to a count of ten-thousandths, 1.23456 to 12346, so that later sums are
// exact integers. A value out of range throws instead of wrapping.
TCurrency MoneyAddend(double value) {
  const auto rounded = tavrix::FloatToCurrencyRounded(4, value);
  if (!rounded) throw std::range_error(W("Tutar çok büyük: en çok 922.337.203.685.477 olabilir."));
  return *rounded;
}

TCurrency AddMoney(TCurrency a, TCurrency b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a.Scaled, b.Scaled, &sum))
    throw std::range_error(W("Toplam tutar çok büyük: en çok 922.337.203.685.477 olabilir."));
  return TCurrency::FromScaled(sum);
}

TCurrency SubtractMoney(TCurrency a, TCurrency b) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(a.Scaled, b.Scaled, &difference))
    throw std::range_error(W("Toplam tutar çok büyük: en çok 922.337.203.685.477 olabilir."));
  return TCurrency::FromScaled(difference);
}

double MoneyToFloat(TCurrency value) { return tavrix::TVariant(value).AsFloat(); }

// Kinds 3, 4 and 14 are purchases and their return and take the purchase price; the others, the
// sales return 15 included, take the sale price. Bulundu is set last, so a caller must test it:
// after an error the other fields may be half filled.
void StokFiyatSec(int kind, const TDataSet& stok, TStokFiyatRec& rec) {
  const bool purchase = kind == 3 || kind == 4 || kind == 14;
  const char* price = purchase ? "STFIYATALIS" : "STFIYATSATIS";
  const char* has_discount = purchase ? "STALISISKVAR" : "STSATISISKVAR";
  const char* discount = purchase ? "STALISISK" : "STSATISISK";
  rec.Bulundu = false;
  try {
    rec.Fiyat = MoneyAddend(stok.FieldByName(price).AsFloat());
    rec.KdvDahil = stok.FieldByName("STKDVDAHIL").AsBoolean();
    rec.KdvOrani = stok.FieldByName("STKDV").AsFloat();
    rec.IskontoOrani = stok.FieldByName(has_discount).AsBoolean() ? stok.FieldByName(discount).AsFloat() : 0;
    rec.Bulundu = true;
  } catch (const std::exception&) {
  }
}

// `key` has to be in upper case, since the field name alone is converted for the comparison. The
// list keeps the names as spelled: DTNO, DTMIKTAR, DTFIYAT with key DTNO gives "DTMIKTAR,DTFIYAT".
std::string CopyFieldList(const std::vector<std::string>& fields, const std::string& key) {
  std::string list;
  for (const std::string& name : fields) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == key) continue;
    if (!list.empty()) list += ',';
    list += name;
  }
  return list;
}

// With 2 decimals this gives ",0.00;-,0.00", and for a report "#,0.00;-#,0.00"; the part after the
// semicolon is for negative amounts.
std::string MoneyDisplayFormat(int decimals, bool report) {
  const std::string zeros(static_cast<size_t>(std::max(decimals, 0)), '0');
  const std::string whole = report ? "#,0." : ",0.";
  return whole + zeros + ";-" + whole + zeros;
}

namespace {

// The price fields of each table whose display follows the unit-price decimals.
void ApplyPriceFormat(TDataSet& dataset, const std::vector<const char*>& fields, const std::string& format) {
  // A closed table is left to the AfterOpen handler that AttachLineRules installs.
  if (format.empty() || !dataset.Active()) return;
  for (const char* name : fields) {
    if (auto* number = dynamic_cast<tavrix::TNumericField*>(dataset.FindField(name))) number->SetDisplayFormat(format);
  }
}

}  // namespace

void TDm1::ApplyParaDecimals(int decimals) {
  unit_price_format_ = MoneyDisplayFormat(decimals, false);
  ApplyPriceFormat(STOK, {"STFIYATALIS", "STFIYATSATIS"}, unit_price_format_);
  for (TDataSet* lines : {static_cast<TDataSet*>(&DETAY), static_cast<TDataSet*>(&KOPYADETAY)})
    ApplyPriceFormat(*lines, {"DTFIYAT", "DTFIYATKDVHARIC"}, unit_price_format_);
}

// Call this once: a second call would wrap the AfterOpen handlers again. A handler assigned to one
// of these events afterwards replaces the rule set here.
void TDm1::AttachLineRules() {
  // The unit-price format also reaches fields made when the tables open later.
  const std::pair<tavrix::TTavrixTable*, std::vector<const char*>> priced[] = {
      {&STOK, {"STFIYATALIS", "STFIYATSATIS"}},
      {&DETAY, {"DTFIYAT", "DTFIYATKDVHARIC"}},
      {&KOPYADETAY, {"DTFIYAT", "DTFIYATKDVHARIC"}}};
  for (const auto& [table, fields] : priced) {
    // The earlier handler is captured by value and runs first. The format is read from the member
    // when the table opens, so a change of decimals made meanwhile is seen.
    table->AfterOpen = [this, own = table->AfterOpen, fields = fields](TDataSet& dataset) {
      if (own) own(dataset);
      ApplyPriceFormat(dataset, fields, unit_price_format_);
    };
  }

  auto new_line = [this](TDataSet& line) {
    Quietly([&] { line.FieldByName("ISNO").SetAsInteger(ISLEM.FieldByName("ISNO").AsInteger()); });
    line.FieldByName("DTMIKTAR").SetAsFloat(1);
    line.FieldByName("DTFIYAT").SetAsFloat(0);
    if (AYAR.Active() && !AYAR.IsEmpty())
      line.FieldByName("DTKDV").SetAsFloat(AYAR.FieldByName("KDVORANI").AsFloat());
    line.FieldByName("DTISK").SetAsFloat(0);
    line.FieldByName("DTKDVDAHIL").SetAsBoolean(false);
    if (BIRIM.Active() && !BIRIM.IsEmpty()) line.FieldByName("DTBIRIM").SetAsString(BIRIM.FieldByName("ADI").AsString());
  };
  DETAY.OnNewRecord = new_line;
  KOPYADETAY.OnNewRecord = new_line;
  DETAY.BeforePost = ComputeDetayLine;
  KOPYADETAY.BeforePost = ComputeDetayLine;
  auto detay_changed = [this](TDataSet& lines) {
    // ClearDetay, in a plain clearing, and MoveDetayLine turn the totals off so that their posts
    // and deletes do not each sum the invoice. DETAY also flushes and sets LinesChanged, which the
    // copy table's handler does not.
    if (LineTotalsOn) UpdateFaturaToplam(lines);
    if (LineFlush) DETAY.FlushBuffers();
    LinesChanged = true;
  };
  DETAY.AfterPost = detay_changed;
  DETAY.AfterDelete = detay_changed;
  auto kopya_changed = [this](TDataSet& lines) {
    if (LineTotalsOn) UpdateFaturaToplam(lines);
  };
  KOPYADETAY.AfterPost = kopya_changed;
  KOPYADETAY.AfterDelete = kopya_changed;
}

// Sums the lines first and touches ISLEM afterwards, so an amount too large to add leaves the
// transaction as it was. Walking the lines moves their cursor, hence the bookmark and the disabled
// controls, both undone on failure too.
void TDm1::UpdateFaturaToplam(TDataSet& lines) {
  TCurrency sums[5] = {};
  lines.DisableControls();
  const tavrix::TBookmark position = lines.GetBookmark();
  const auto restore = [&] {
    Quietly([&] {
      // After a delete the bookmarked row may be gone or the table empty; the cursor then stays
      // where the walk left it.
      if (!position.empty() && lines.BookmarkValid(position)) lines.GotoBookmark(position);
    });
    lines.EnableControls();
  };
  try {
    for (lines.First(); !lines.Eof(); lines.Next()) {
      for (int i = 0; i < 5; ++i) sums[i] = AddMoney(sums[i], MoneyAddend(lines.FieldByName(kLineAmounts[i]).AsFloat()));
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();

  // An edit already open belongs to the caller: the totals are written into it, and posting or
  // cancelling is left to the caller.
  const bool started_edit = !IsEditing(ISLEM);
  if (started_edit) ISLEM.Edit();
  try {
    for (int i = 0; i < 5; ++i) ISLEM.FieldByName(kInvoiceTotals[i]).SetAsFloat(MoneyToFloat(sums[i]));
    if (TotalToAmount) {
      Quietly([&] {
        // Kind 1 has side 1 and writes BORC, kind 3 has side 2 and writes ALACAK; an unknown kind
        // has side 0 and writes neither.
        const int side = IslemTuru(ISLEM.FieldByName("ISTUR").AsInteger()).CariTuru;
        const char* amount = side == 1 ? "BORC" : side == 2 ? "ALACAK" : nullptr;
        if (amount != nullptr)
          ISLEM.FieldByName(amount).SetAsFloat(RoundAwayFromZero(-2, MoneyToFloat(sums[4])));
      });
    }
    if (started_edit) ISLEM.Post();
  } catch (...) {
    // An edit begun here and not posted is not left open: a later post would store its amounts.
    if (started_edit) Quietly([&] { ISLEM.Cancel(); });
    throw;
  }
}

// Returns the number of rates found, 0 also when the query cannot be opened. An `isno` of 0 or
// more sums the stored lines; a negative one swaps in the memory query for this call and puts the
// component's own text back, after an exception as well.
int TDm1::KdvHesapla(int32_t isno, bool to_rapor_par, bool show) {
  Quietly([&] {
    if (KDVQUERY.Active()) KDVQUERY.Close();
  });
  const std::string own_text = KDVQUERY.SQL().Text();
  int count = 0;
  bool opened = false;
  try {
    if (isno >= 0) {
      KDVQUERY.ParamByName("isno").SetAsInteger(isno);
    } else {
      KDVQUERY.SetSQLText(kKdvMemoryQueryText);
    }
    try {
      KDVQUERY.Open();
      count = KDVQUERY.RecordCount();
      opened = true;
    } catch (const std::exception&) {
      count = 0;
    }
    // Also after a failing query the summary row is emptied: a print must not show the VAT of
    // the transaction summed before.
    if (to_rapor_par && OpenMemTable(RAPORPAR, true, true)) {
      RAPORPAR.First();
      RAPORPAR.Edit();
      for (int n = 1; n <= 5; ++n) {
        const std::string suffix = std::to_string(n);
        RAPORPAR.FieldByName("KDVORANI" + suffix).SetAsFloat(0);
        RAPORPAR.FieldByName("KDVMATRAHI" + suffix).SetAsFloat(0);
        RAPORPAR.FieldByName("KDVTUTARI" + suffix).SetAsFloat(0);
      }
      // The rates as the query lists them; the amounts summed exactly (the query's SUM adds
      // binary floats) unless the lines could not be read.
      const TKdvSums exact = opened ? KdvSumsOfLines(*this, isno) : TKdvSums{};
      if (opened) KDVQUERY.First();
      // The row has five sets of fields: with three rates, sets 4 and 5 keep the zeros written
      // above. Rates after the fifth are not copied, although the result counts them.
      for (int n = 1; n <= 5 && opened && !KDVQUERY.Eof(); ++n, KDVQUERY.Next()) {
        const std::string suffix = std::to_string(n);
        const tavrix::TField& rate = KDVQUERY.FieldByName("KDVORANI");
        // Both sides take the rate from DTKDV, so the key can be matched exactly. When it is
        // missing, as after a failed reading of the lines, the query's own sums are used.
        const auto sums = exact.find(rate.IsNull() ? std::nullopt : std::optional<double>(rate.AsFloat()));
        RAPORPAR.FieldByName("KDVORANI" + suffix).SetAsFloat(rate.AsFloat());
        RAPORPAR.FieldByName("KDVMATRAHI" + suffix)
            .SetAsFloat(sums != exact.end() ? MoneyToFloat(sums->second.first)
                                            : KDVQUERY.FieldByName("KDVMATRAHI").AsFloat());
        RAPORPAR.FieldByName("KDVTUTARI" + suffix)
            .SetAsFloat(sums != exact.end() ? MoneyToFloat(sums->second.second)
                                            : KDVQUERY.FieldByName("KDVTUTARI").AsFloat());
      }
      RAPORPAR.Post();
    }
    if (opened && show && KdvDokumWindow) KdvDokumWindow(KDVQUERY);
  } catch (...) {
    Quietly([&] { KDVQUERY.Close(); });
    if (isno < 0) KDVQUERY.SetSQLText(own_text);
    throw;
  }
  Quietly([&] { KDVQUERY.Close(); });
  if (isno < 0) {
    KDVQUERY.SetSQLText(own_text);
    KDVQUERY.ParamByName("isno").SetDataType(tavrix::TFieldType::ftInteger);
  }
  return count;
}

// `adding` says why the lines are cleared: above 0 that many records are to follow, 0 means
// records from a file, below 0 a plain clearing. The result is the number deleted, 0 when the user
// declines.
int TDm1::ClearDetay(TDataSet& lines, int kind, int adding, bool confirm) {
  if (IsEditing(lines)) Quietly([&] { lines.Post(); });
  if (lines.IsEmpty()) return 0;
  // A single line in a plain clearing goes without a question and without switching the totals
  // off, so the table's delete handler can bring the invoice up to date.
  if (lines.RecordCount() == 1 && adding < 0) {
    try {
      lines.First();
      lines.Delete();
      return 1;
    } catch (const std::exception&) {
      return 0;
    }
  }
  if (confirm) {
    int16_t answer = 0;
    if (adding >= 0) {
      answer = ShowMessageBox(
          W("MEVCUT KAYITLAR"),
          IslemTuru(kind).BuyukAdi + W(" işleminde mevcut detay kayıtları var.") + "\r\r" +
              (adding > 0 ? W("Seçilen yeni ") + std::to_string(adding) + W(" kayıt eklenmeden önce")
                          : W("Dosyadan kayıt ekleme işlemi öncesinde")) +
              W(", mevcut kayıtlar silinsin mi?"),
          kHelpIcon, "HE");
    } else {
      answer = ShowMessageBox(W("ONAYLAYINIZ"),
                              W("Detay tablosundaki ") + std::to_string(lines.RecordCount()) +
                                  W(" adet kayıt silinecek ve detay tablosu boşaltılacak.") + "\r\r" +
                                  W("Onaylıyor musunuz?"),
                              kHelpIcon, "HE");
    }
    if (answer != kYes) return 0;
  }
  // In a plain clearing the totals are summed once at the end, one pass for 50 lines instead of
  // 50. When records are to be added, the switch is left as the caller set it.
  const bool bulk = adding < 0;
  if (bulk) {
    DisableFaturaToplam();
    lines.DisableControls();
  }
  int count = 0;
  const auto finish = [&] {
    if (!bulk) return;
    lines.EnableControls();
    EnableFaturaToplam();
    UpdateFaturaToplam(lines);
  };
  try {
    lines.First();
    while (!lines.IsEmpty()) {
      lines.Delete();
      ++count;
    }
  } catch (...) {
    // Lines deleted before the error are gone, so the controls and totals are put right for the
    // lines that remain before the error goes on.
    finish();
    throw;
  }
  finish();
  return count;
}

// Exchanges the values of two neighbouring rows while each row keeps its DTNO. Row 10 with A and
// row 11 with B become 10 with B and 11 with A when A moves down, and the cursor ends on A.
// Direction 1 moves up, any other value down.
bool TDm1::MoveDetayLine(TDataSet& lines, int direction) {
  if (lines.IsEmpty()) return true;
  if (IsEditing(lines)) {
    try {
      lines.Post();
    } catch (const std::exception&) {
      return true;
    }
  }
  if (lines.RecordCount() < 2) return true;
  const int step = direction == 1 ? -1 : 1;
  if (lines.MoveBy(step) == 0) return true;
  const bool totals_were_on = LineTotalsOn;
  lines.DisableControls();
  DisableFaturaToplam();
  tavrix::TVariant moved;
  tavrix::TBookmark line_position;
  bool line_written = false;
  try {
    const tavrix::TVariant neighbour = SaveRecordValues(lines);
    lines.MoveBy(-step);
    moved = SaveRecordValues(lines);
    line_position = lines.GetBookmark();
    lines.Edit();
    WriteValuesExcept(lines, neighbour, "DTNO");
    lines.Post();
    line_written = true;
    lines.MoveBy(step);
    lines.Edit();
    WriteValuesExcept(lines, moved, "DTNO");
    lines.Post();
  } catch (...) {
    // When the neighbour cannot take the moved line, the line gets its own values back: the
    // line would otherwise be lost, the neighbour standing twice.
    Quietly([&] {
      if (IsEditing(lines)) lines.Cancel();
    });
    if (line_written) {
      Quietly([&] {
        lines.GotoBookmark(line_position);
        lines.Edit();
        WriteValuesExcept(lines, moved, "DTNO");
        lines.Post();
      });
    }
    LineTotalsOn = totals_were_on;
    lines.EnableControls();
    throw;
  }
  // The earlier setting is put back rather than the totals switched on, for a caller that had them
  // off. Exchanging two lines leaves the sums as they were, so none are computed.
  LineTotalsOn = totals_were_on;
  lines.EnableControls();
  return true;
}

tavrix::TVariant TDm1::SaveRecordValues(TDataSet& dataset) {
  // There is one slot for each field, with the non-data ones left empty, so that slot i belongs to
  // field i when the values are written back. An error leaves the remaining slots empty.
  tavrix::TVariantArray values(static_cast<size_t>(dataset.FieldCount()));
  try {
    for (int i = 0; i < dataset.FieldCount(); ++i) {
      const tavrix::TField& field = dataset.Fields()[i];
      if (field.FieldKind() == tavrix::TFieldKind::fkData) values[i] = field.Value();
    }
  } catch (const std::exception&) {
  }
  return tavrix::TVariant(std::move(values));
}

// Writes the key as well and stops at the first field that refuses its value, unlike
// WriteValuesExcept. The caller begins the edit and posts.
void TDm1::RestoreRecordValues(TDataSet& dataset, const tavrix::TVariant& values) {
  try {
    const tavrix::TVariantArray& slots = values.Elements();
    for (int i = 0; i < dataset.FieldCount() && i < static_cast<int>(slots.size()); ++i) {
      tavrix::TField& field = dataset.Fields()[i];
      if (field.FieldKind() == tavrix::TFieldKind::fkData) field.SetValue(slots[i]);
    }
  } catch (const std::exception&) {
  }
}

// Takes the names from the table definitions, so a field added there is copied without a change
// here. Each table gets a list without its key and one with the key in front.
void TDm1::BuildCopyFieldLists() {
  const auto names = [](void (*define)(tavrix::TTavrixTable&)) {
    std::vector<std::string> list;
    for (const TFieldSpec& spec : FieldSpecsOf(define)) list.push_back(spec.Name);
    return list;
  };
  TCopyFieldLists& lists = copy_field_lists_;
  lists.Detay = CopyFieldList(names(DefineDetayTable), "DTNO");
  lists.DetayWithKey = "DTNO," + lists.Detay;
  lists.Taksit = CopyFieldList(names(DefineTaksitTable), "KAYITNO");
  lists.TaksitWithKey = "KAYITNO," + lists.Taksit;
  // The transaction's fields as its component has them (without the six VAT-per-rate columns
  // the table also stores), so the list serves KOPYAISLEM too.
  lists.Islem = CopyFieldList(names(DefineKopyaIslemTable), "ISNO");
  lists.IslemWithKey = "ISNO," + lists.Islem;
}

}  // namespace pirlev
