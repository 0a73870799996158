// Transaction rows (ISLEM, CARIISLEM, KOPYAISLEM): the payment-type text with the card or POS
// payment date, copying an account's card data into the row, and the account's present title.
// The record rules themselves are attached by the data module (transaction_records.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/data_module.h"

namespace pirlev {

// ODEMETURUSTR from ODEMETURU; for a card payment (2) POSVADETARIHI from the POS account
// (money-in kinds) or the credit card (money-out kinds) that POSKODU names; for other payment
// types POSKODU 0 and no POS date. `row` is a transaction or budget row being edited.
void Set_OdemeTuruStr(TDm1& dm, tavrix::TDataSet& row);

// Copies the account `code` (or, with code 0, the account titled `title`) into the row being
// edited or inserted. With neither a code nor a title there is no account to find. A text longer
// than the row's field is refused with a message naming the field, rather than cut. True when
// the account was found and copied.
bool FillIslemCariBilgi(TDm1& dm, tavrix::TDataSet& row, int mode, int32_t code, bool docs_only,
                        const std::string& title = {});

// What the user typed into the window's account lookup: the lookup's key field (KOD or a title
// field) and its text.
struct TCariLookupText {
  std::string KeyField;
  std::string Text;
};
// Resolves the account typed in `lookup` (or, without one, picks it with the account picker)
// and copies it with FillIslemCariBilgi; `code` receives the account's code when it was above 0
// and the copy succeeded.
bool SetIslemCari(TDm1& dm, tavrix::TDataSet& row, int mode, int32_t& code, const TCariLookupText* lookup);

// The present UNVAN of the row's account CRKOD; empty when there is none or the query fails.
std::string GetCariUnvanOfIslem(TDm1& dm, const tavrix::TDataSet& row);

// The message of a text that does not fit its field, or nothing when it fits.
std::optional<std::string> TextTooLong(const tavrix::TField& field, const std::string& text);

}  // namespace pirlev
