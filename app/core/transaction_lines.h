// The arithmetic of an invoice line, money sums of invoice totals, the price a product offers a
// new line, and the copy field lists of the tables that a transaction's save copies with SQL.
// The record rules and routines of the data module over the line tables are TDm1 members
// (transaction_lines.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dataset/base/dataset.h"
#include "engine/lib/currency.h"

namespace pirlev {

// `value` rounded to `decimals` decimals by formatting it with "0.##…;-0.##…" and reading the
// text back (halves away from zero); `value` itself when that fails.
double RoundByFormat(int decimals, double value);

// The amounts of one line, computed before it is posted: the quantity to three decimals, the
// price without VAT, subtotal, discount, net, VAT and line total, each written into its field
// and read back for the next step. A VAT rate of -100 with VAT included is refused (the price
// without VAT would be infinite).
void ComputeDetayLine(tavrix::TDataSet& line);

// A money amount of a float field as an addend of a sum: the stored binary value rounded once
// to whole ten-thousandths, halves to the even neighbour. Out-of-range values throw.
tavrix::TCurrency MoneyAddend(double value);
// a + b, refused with an error when it leaves the currency range.
tavrix::TCurrency AddMoney(tavrix::TCurrency a, tavrix::TCurrency b);
// a - b, refused in the same way.
tavrix::TCurrency SubtractMoney(tavrix::TCurrency a, tavrix::TCurrency b);
double MoneyToFloat(tavrix::TCurrency value);

// What a product offers a new line.
struct TStokFiyatRec {
  tavrix::TCurrency Fiyat;
  double KdvOrani = 0;      // percent
  double IskontoOrani = 0;  // percent
  bool KdvDahil = false;
  bool Bulundu = false;
};
// Fills `rec` from the product row `stok` stands on: purchase prices for the purchase kinds
// 3, 4 and 14, sale prices otherwise. A failure leaves Bulundu false and what was read so far.
void StokFiyatSec(int kind, const tavrix::TDataSet& stok, TStokFiyatRec& rec);

// The data fields of `fields` in order, without the one named `key` (upper-cased comparison),
// as "A,B,C".
std::string CopyFieldList(const std::vector<std::string>& fields, const std::string& key);

// The money display format with `decimals` decimals: ",0.00;-,0.00" for two, and with
// `report` the report form "#,0.00;-#,0.00".
std::string MoneyDisplayFormat(int decimals, bool report);

// The six copy lists (TDm1::BuildCopyFieldLists).
struct TCopyFieldLists {
  std::string Detay, DetayWithKey;
  std::string Taksit, TaksitWithKey;
  std::string Islem, IslemWithKey;
};

}  // namespace pirlev
