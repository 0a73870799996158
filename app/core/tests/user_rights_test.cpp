// The rights matrix over a real USER table: administrators, ordinary and inactive users and a
// user whose row is gone, asked through CheckRight and HasRight; and the user change.
#include "app/core/user_rights.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/program_clock.h"
#include "app/core/program_settings.h"
#include "app/core/scripted_messages.h"
#include "app/core/user_passwords.h"
#include "engine/dataset/dataset_library.h"
#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }

enum class TMessage { None, Refused, AdminOnly };

struct UserRightsTest : ::testing::Test {
  UserRightsTest() {
    tavrix::StartTavrixDatasets();
    dm = std::make_unique<TDm1>();
    const std::string data = temp.Path() + "/DATA/";
    std::filesystem::create_directories(data);
    dm->CreateGeneralTables(data);
    tavrix::TTavrixTable& user = dm->USER;
    user.Open();
    // 1 an administrator without KCARI; 2 a user with KCARI only; 3 an inactive administrator.
    struct TRow {
      int no;
      const char* name;
      bool admin, active, kcari, others;
    };
    for (const TRow& row : {TRow{1, "ADMIN", true, true, false, true}, TRow{2, "ALI", false, true, true, false},
                            TRow{3, "PASIF", true, false, true, true}}) {
      user.Append();  // every right starts on
      for (const std::string& right : {"KRAPOR", "DONEM_BACKUP", "KPROGRAMAYAR"})
        user.FieldByName(right).SetAsBoolean(row.others);
      user.FieldByName("NO").SetAsInteger(row.no);
      user.FieldByName("NAME").SetAsString(row.name);
      user.FieldByName("FULLNAME").SetAsString(std::string(row.name) + " TAM");
      user.FieldByName("YONETICI").SetAsBoolean(row.admin);
      user.FieldByName("AKTIF").SetAsBoolean(row.active);
      user.FieldByName("KCARI").SetAsBoolean(row.kcari);
      user.Post();
    }
  }
  ~UserRightsTest() override {
    GlobalRec() = saved;
    dm.reset();
    tavrix::StopTavrixDatasets();
  }
  void LogIn(int no, const char* name) {
    GlobalRec().UserNo = no;
    GlobalRec().UserName = name;
  }

  TGlobalRec saved = GlobalRec();
  tavrix::testing::TempFolder temp;
  TScriptedMessageService script;
  TMessageServiceScope scope{script};
  std::unique_ptr<TDm1> dm;
};

TEST_F(UserRightsTest, TheRightsMatrix) {
  struct TCase {
    int user;
    const char* name;
    const char* right;
    bool admin_only;
    bool check;
    TMessage message;
    bool has_admin_passes;
    bool has_own_value;
  };
  const TCase cases[] = {
      // An administrator passes every right, also one that is no field, unless its own value is asked.
      {1, "ADMIN", "KCARI", false, true, TMessage::None, true, false},
      {1, "ADMIN", "KRAPOR", false, true, TMessage::None, true, true},
      {1, "ADMIN", "NO_SUCH_RIGHT", false, true, TMessage::None, true, false},
      {1, "ADMIN", "KCARI", true, true, TMessage::None, true, false},
      // An ordinary user has what the fields say; a missing or non-boolean field is no right.
      {2, "ALI", "KCARI", false, true, TMessage::None, true, true},
      {2, "ALI", "KRAPOR", false, false, TMessage::Refused, false, false},
      {2, "ALI", "NO_SUCH_RIGHT", false, false, TMessage::Refused, false, false},
      {2, "ALI", "NAME", false, false, TMessage::Refused, false, false},
      {2, "ALI", "KCARI", true, false, TMessage::AdminOnly, true, true},
      // An inactive user has no right at all, administrator or not.
      {3, "PASIF", "KCARI", false, false, TMessage::Refused, false, false},
      {3, "PASIF", "KCARI", true, false, TMessage::Refused, false, false},
      // A user whose row is gone is refused under the name kept in memory.
      {9, "GONE", "KCARI", false, false, TMessage::Refused, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.right + (c.admin_only ? " admin-only" : ""));
    LogIn(c.user, c.name);
    dm->USER.First();
    const size_t shown = script.Messages().size();
    if (c.message != TMessage::None) script.PressEnter();
    EXPECT_EQ(CheckRight(dm->USER, c.right, c.admin_only), c.check);
    ASSERT_EQ(script.Messages().size(), shown + (c.message == TMessage::None ? 0 : 1));
    if (c.message != TMessage::None) {
      const TMessageBoxLayout& box = script.Messages().back();
      EXPECT_EQ(U(box.Caption), "YETKİNİZ YOK");
      EXPECT_EQ(box.Icon, TMessageIcon::Information);
      EXPECT_TRUE(box.Bold);
      ASSERT_EQ(box.Buttons.size(), 1u);
      const std::string expected =
          c.message == TMessage::AdminOnly
              ? "Bu işlemi yapmaya veya bu bölüme girmeye yetkiniz yok.\r\r"
                "Sadece YÖNETİCİ kullanıcının bu işleme yetkisi var."
              : "Bu işlemi yapmaya veya bölüme girmeye yetkiniz yok.\r\rKullanıcı = " + std::string(c.name) +
                    "\r\rKullanıcı yetkileri YÖNETİCİ kullanıcı tarafından belirlenir.";
      EXPECT_EQ(U(box.Text), expected);
    }
    EXPECT_EQ(HasRight(dm->USER, c.right, true), c.has_admin_passes);
    EXPECT_EQ(HasRight(dm->USER, c.right, false), c.has_own_value);
  }
  EXPECT_TRUE(script.AllAnswersUsed());
}

TEST_F(UserRightsTest, AUserMadeInactiveLosesTheRightsAlsoOnTheCurrentRow) {
  LogIn(2, "ALI");
  EXPECT_TRUE(HasRight(dm->USER, "KCARI"));
  // The table stays on ALI's row while the administrator switches the account off.
  dm->USER.Edit();
  dm->USER.FieldByName("AKTIF").SetAsBoolean(false);
  dm->USER.Post();
  EXPECT_FALSE(HasRight(dm->USER, "KCARI"));
}

TEST_F(UserRightsTest, ChangingTheUserTakesOnlyAUserWhosePasswordTheLoginChecked) {
  LogIn(1, "ADMIN");
  TProgramClockScope clock([] { return 46000.25; });
  ASSERT_TRUE(dm->USER.Locate("NO", tavrix::TVariant(2), 0));
  SetUserPassword(dm->USER, "ali123");
  dm->USER.Post();
  dm->USER.First();
  // What the dialog does: the tries it checks, then whether it closes with a success.
  using TTries = std::vector<std::pair<const char*, const char*>>;
  struct TCase {
    TTries Tries;
    bool Success;
  } refused[] = {
      {{}, false},                                     // cancelled
      {{}, true},                                      // a success nobody checked
      {{{"ALI", "yanlis"}}, true},                     // a wrong password
      {{{"ALI", "ali123"}, {"ALI", "yanlis"}}, true},  // the last try counts
      {{{"YOK", ""}}, true},                           // no such user
      {{{"PASIF", ""}}, true},                         // a user whose account is off
      {{{"ALI", "ali123"}}, false},                    // checked, then cancelled
  };
  for (const TCase& c : refused) {
    EXPECT_FALSE(ChangeUserLogin(dm->USER, [&](const TLoginCheck& check) {
      for (const auto& [name, password] : c.Tries) check(name, password);
      return c.Success;
    }));
    EXPECT_EQ(GlobalRec().UserNo, 1);
    EXPECT_EQ(GlobalRec().UserName, "ADMIN");
  }
  // Checked and closed with a success; the dialog leaving USER elsewhere changes nothing.
  EXPECT_TRUE(ChangeUserLogin(dm->USER, [this](const TLoginCheck& check) {
    const bool ok = check("ALI", "ali123") == 2;
    dm->USER.First();
    return ok;
  }));
  EXPECT_EQ(GlobalRec().UserNo, 2);
  EXPECT_EQ(GlobalRec().UserName, "ALI");
  EXPECT_EQ(GlobalRec().UserFullName, "ALI TAM");
  EXPECT_EQ(GlobalRec().LoginTime, 46000.25);
  EXPECT_TRUE(HasRight(dm->USER, "KCARI", false));
}

}  // namespace
}  // namespace pirlev

namespace pirlev {
namespace {

// The administrator changes a user's row through another cursor (the user window, or another
// program) while the module's USER table stands on it: the next check sees the change.
TEST_F(UserRightsTest, ARightTakenOrAUserSwitchedOffElsewhereCountsAtTheNextCheck) {
  LogIn(2, "ALI");
  ASSERT_TRUE(HasRight(dm->USER, "KCARI", false));
  tavrix::TTavrixTable other;
  other.SetDatabaseName(kGeneralDatabaseName);
  other.SetSessionName(dm->DBSession.SessionName());
  other.SetTableName("USER");
  other.Open();
  ASSERT_TRUE(other.Locate("NO", tavrix::TVariant(2), 0));
  other.Edit();
  other.FieldByName("KCARI").SetAsBoolean(false);
  other.Post();
  EXPECT_FALSE(HasRight(dm->USER, "KCARI", false));
  other.Edit();
  other.FieldByName("KCARI").SetAsBoolean(true);
  other.FieldByName("AKTIF").SetAsBoolean(false);
  other.Post();
  EXPECT_FALSE(HasRight(dm->USER, "KCARI", false));
  other.Delete();
  script.PressEnter();
  EXPECT_FALSE(CheckRight(dm->USER, "KCARI"));
  other.Close();
}

TEST_F(UserRightsTest, ACheckWhileTheUsersOwnRowIsEditedLeavesTheEditAlone) {
  LogIn(2, "ALI");
  ASSERT_TRUE(dm->USER.Locate("NO", tavrix::TVariant(2), 0));
  dm->USER.Edit();
  dm->USER.FieldByName("KCARI").SetAsBoolean(false);
  EXPECT_FALSE(HasRight(dm->USER, "KCARI", false));
  EXPECT_EQ(dm->USER.State(), tavrix::TDataSetState::dsEdit);
  dm->USER.Cancel();
  EXPECT_TRUE(HasRight(dm->USER, "KCARI", false));
}

}  // namespace
}  // namespace pirlev
