#include "app/core/user_rights.h"

#include <exception>

#include "app/core/message_box.h"
#include "app/core/program_clock.h"
#include "app/core/program_settings.h"
#include "app/core/user_passwords.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

constexpr uint8_t kInformationIcon = 2;

std::string W(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// Moves USER to the logged-in user's row; false when there is none or the user is inactive.
// The row is read afresh every time (also when the table already stood on it), so a right taken,
// an account switched off or a user deleted through another cursor or program counts at once;
// only a row being edited on the user's own row is read as it stands (a locate would post it).
bool FindActiveUser(tavrix::TTavrixTable& user) {
  try {
    if (!user.Active()) return false;
    const int32_t number = GlobalRec().UserNo;
    const tavrix::TDataSetState state = user.State();
    const bool editing = state == tavrix::TDataSetState::dsEdit || state == tavrix::TDataSetState::dsInsert;
    const bool on_edited_row = editing && user.FieldByName("NO").AsInteger() == number;
    if (!on_edited_row && !user.Locate("NO", tavrix::TVariant(number), 0)) return false;
    return user.FieldByName("AKTIF").AsBoolean();
  } catch (const std::exception&) {
    return false;
  }
}

bool FieldValue(tavrix::TTavrixTable& user, const std::string& name) {
  try {
    const tavrix::TField* field = user.FindField(name);
    return field != nullptr && field->DataType() == tavrix::TFieldType::ftBoolean && field->AsBoolean();
  } catch (const std::exception&) {
    return false;
  }
}

void TellRefused(const std::string& text) {
  ShowMessageBox(W("YETKİNİZ YOK"), text, kInformationIcon, "T");
}

}  // namespace

bool CheckRight(tavrix::TTavrixTable& user, const std::string& right, bool admin_only) {
  const bool found = FindActiveUser(user);
  if (found && admin_only) {
    if (FieldValue(user, "YONETICI")) return true;
    TellRefused(W("Bu işlemi yapmaya veya bu bölüme girmeye yetkiniz yok.") + "\r\r" +
                W("Sadece YÖNETİCİ kullanıcının bu işleme yetkisi var."));
    return false;
  }
  if (found && (FieldValue(user, "YONETICI") || FieldValue(user, right))) return true;
  TellRefused(W("Bu işlemi yapmaya veya bölüme girmeye yetkiniz yok.") + "\r\r" + W("Kullanıcı = ") +
              GlobalRec().UserName + "\r\r" + W("Kullanıcı yetkileri YÖNETİCİ kullanıcı tarafından belirlenir."));
  return false;
}

bool HasRight(tavrix::TTavrixTable& user, const std::string& right, bool admin_passes) {
  if (!FindActiveUser(user)) return false;
  if (admin_passes && FieldValue(user, "YONETICI")) return true;
  return FieldValue(user, right);
}

bool ChangeUserLogin(tavrix::TTavrixTable& user, const std::function<bool(const TLoginCheck&)>& login) {
  std::optional<int32_t> checked;
  const TLoginCheck check = [&](const std::string& name, const std::string& password) {
    checked = TryUserLogin(user, name, password);
    return checked;
  };
  if (!login(check) || !checked) return false;
  std::string name, full_name;
  try {
    if (!user.Locate("NO", tavrix::TVariant(*checked), 0)) return false;
    name = user.FieldByName("NAME").AsString();
    full_name = user.FieldByName("FULLNAME").AsString();
  } catch (const std::exception&) {
    return false;  // no row to take the names from: the login stays as it was
  }
  TGlobalRec& global = GlobalRec();
  global.UserNo = *checked;
  global.UserName = name;
  global.UserFullName = full_name;
  global.LoginTime = ProgramNow();
  return true;
}

}  // namespace pirlev
