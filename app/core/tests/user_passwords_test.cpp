// Users' passwords: the stored hash against python3's hashlib, and USER rows that never keep a
// password in the clear: typed ones hashed as they are posted, an older folder's clear value
// accepted once and stored hashed, a table too narrow for the hash left working.
#include "app/core/user_passwords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/program_settings.h"
#include "app/core/scripted_messages.h"
#include "app/core/tests/reference_script_helpers.h"
#include "app/core/user_rights.h"
#include "engine/dataset/dataset_library.h"
#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

// python3: hashlib.pbkdf2_hmac('sha256', 'Şifre1'.encode('cp1254'), bytes(range(16)), 1000, 32)
constexpr const char* kVector = "$pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$oCv5XKj0E5XyRlLTjLGKgFmq4zJbhP8r5plMuEgqAmE=";

std::string Salt() {
  std::string salt;
  for (char byte = 0; byte < 16; ++byte) salt += byte;
  return salt;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

TEST(PasswordHashTest, TheStoredTextIsPbkdf2AsPythonComputesIt) {
  const std::string password = tavrix::Utf8ToWin1254("Şifre1");
  EXPECT_EQ(HashPassword(password, Salt(), 1000), kVector);
  EXPECT_TRUE(PasswordMatches(kVector, password));
  EXPECT_FALSE(PasswordMatches(kVector, tavrix::Utf8ToWin1254("şifre1")));
  EXPECT_FALSE(PasswordMatches(kVector, ""));
  // Damaged stored texts match nothing, not even the password they came from.
  const std::string salt = "AAECAwQFBgcICQoLDA0ODw==";
  const std::string hash = "oCv5XKj0E5XyRlLTjLGKgFmq4zJbhP8r5plMuEgqAmE=";
  for (const std::string& damaged : std::vector<std::string>{"$pbkdf2-sha256$", "$pbkdf2-sha256$1000$" + salt, "$pbkdf2-sha256$0$" + salt + "$" + hash,
        "$pbkdf2-sha256$x1000$" + salt + "$" + hash, "$pbkdf2-sha256$1000$" + salt + "$" + hash.substr(0, 40),
        "$pbkdf2-sha256$1000$" + salt + "$AAAA", "$pbkdf2-sha256$$" + salt + "$" + hash,
        "$pbkdf2-sha256$9999999999$" + salt + "$" + hash})
    EXPECT_FALSE(PasswordMatches(damaged, password)) << damaged;
  // A fresh hash: a new salt each time, the program's count, room in PASS.
  const std::string first = HashPassword("gizli"), second = HashPassword("gizli");
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind("$pbkdf2-sha256$600000$", 0), 0u) << first;
  EXPECT_LE(first.size(), static_cast<size_t>(kPasswordFieldSize));
  EXPECT_TRUE(PasswordMatches(first, "gizli"));
  EXPECT_TRUE(PasswordMatches(second, "gizli"));
  // hashlib reads the fresh texts the same way: the right password, then a wrong one.
  const std::string turkish = tavrix::Utf8ToWin1254("Çığ Öğüş");
  const std::vector<std::vector<std::string>> checked = testing::RunReferenceScript(
      "password_reference.py", {first + "\t" + Hex("gizli"), HashPassword(turkish) + "\t" + Hex(turkish),
                                second + "\t" + Hex("gizl1")});
  EXPECT_EQ(checked, (std::vector<std::vector<std::string>>{{"1"}, {"1"}, {"0"}}));
  // The stored text typed as the password, whole or cut short as a narrow PASS would keep it.
  EXPECT_FALSE(PasswordMatches(kVector, kVector));
  for (size_t size : {7, 10, 20, 60}) {
    const std::string cut(kVector, size);
    EXPECT_FALSE(PasswordMatches(cut, cut)) << cut;
  }
  // An older folder's clear value compares as it stands.
  EXPECT_TRUE(PasswordMatches("eski", "eski"));
  EXPECT_FALSE(PasswordMatches("eski", "ESKI"));
  EXPECT_FALSE(PasswordMatches("eski", "eski2"));
}

struct UserPasswordsTest : ::testing::Test {
  UserPasswordsTest() {
    tavrix::StartTavrixDatasets();
    dm = std::make_unique<TDm1>();
    data = temp.Path() + "/DATA/";
    std::filesystem::create_directories(data);
    dm->CreateGeneralTables(data);
    dm->DBGENEL.Open();
    dm->DBSession.SetPrivateDir(temp.Path());
    dm->USER.Open();
  }
  ~UserPasswordsTest() override {
    GlobalRec() = saved;
    dm.reset();
    tavrix::StopTavrixDatasets();
  }
  // PASS as stored, read by SQL past the module's rules.
  std::string StoredPass(int no) {
    std::unique_ptr<tavrix::TTavrixQuery> query;
    dm->CreateReadQuery(query);
    query->SetSQLText("SELECT PASS FROM USER WHERE NO = " + std::to_string(no));
    EXPECT_EQ(dm->RunQuery(*query, "", true, false, kGeneralDatabaseName), 1);
    const std::string pass = query->FieldByName("PASS").AsString();
    dm->FreeReadQuery(query);
    return pass;
  }
  // A user typed into the row, the password as it stands.
  void AddUser(int no, const char* name, const char* pass) {
    tavrix::TTavrixTable& user = dm->USER;
    user.Append();
    user.FieldByName("NO").SetAsInteger(no);
    user.FieldByName("NAME").SetAsString(name);
    user.FieldByName("PASS").SetAsString(pass);
    user.Post();
  }
  void Sql(const std::string& sql) {
    std::unique_ptr<tavrix::TTavrixQuery> query;
    dm->CreateReadQuery(query);
    query->SetSQLText(sql);
    ASSERT_GE(dm->RunQuery(*query, "", false, true, kGeneralDatabaseName), 0) << dm->LastQueryError();
  }

  TGlobalRec saved = GlobalRec();
  tavrix::testing::TempFolder temp;
  TScriptedMessageService script;
  TMessageServiceScope scope{script};
  std::unique_ptr<TDm1> dm;
  std::string data;
};

TEST_F(UserPasswordsTest, APasswordTypedIntoTheRowIsStoredHashed) {
  tavrix::TTavrixTable& user = dm->USER;
  AddUser(1, "ALI", "gizli");
  const std::string stored = StoredPass(1);
  EXPECT_TRUE(IsPasswordHash(stored)) << stored;
  EXPECT_TRUE(CheckUserPassword(user, "gizli"));
  EXPECT_FALSE(CheckUserPassword(user, "GIZLI"));
  EXPECT_FALSE(CheckUserPassword(user, ""));
  // Other changes of the row keep the hash as it is.
  user.Edit();
  user.FieldByName("KCARI").SetAsBoolean(false);
  user.Post();
  EXPECT_EQ(StoredPass(1), stored);
  // A new password through the routine.
  SetUserPassword(user, tavrix::Utf8ToWin1254("Yeni Şifre 2026"));
  user.Post();
  EXPECT_NE(StoredPass(1), stored);
  EXPECT_TRUE(CheckUserPassword(user, tavrix::Utf8ToWin1254("Yeni Şifre 2026")));
  EXPECT_FALSE(CheckUserPassword(user, "gizli"));
}

TEST_F(UserPasswordsTest, AnOlderClearPasswordIsAcceptedOnceAndStoredHashed) {
  Sql("INSERT INTO USER (NO, NAME, FULLNAME, PASS, AKTIF) VALUES (2, 'VELI', 'VELI TAM', 'eski', TRUE)");
  ASSERT_EQ(StoredPass(2), "eski");
  tavrix::TTavrixTable& user = dm->USER;
  user.Refresh();
  // A wrong password changes nothing.
  EXPECT_EQ(TryUserLogin(user, "VELI", "yanlis"), std::nullopt);
  EXPECT_EQ(StoredPass(2), "eski");
  EXPECT_EQ(TryUserLogin(user, "YOK", "eski"), std::nullopt);
  // The user change through the login's check: the clear value lets the user in and is gone.
  ASSERT_TRUE(ChangeUserLogin(user, [](const TLoginCheck& check) { return check("VELI", "eski").has_value(); }));
  EXPECT_EQ(GlobalRec().UserNo, 2);
  EXPECT_EQ(GlobalRec().UserFullName, "VELI TAM");
  const std::string stored = StoredPass(2);
  EXPECT_TRUE(IsPasswordHash(stored)) << stored;
  EXPECT_TRUE(PasswordMatches(stored, "eski"));
  EXPECT_EQ(TryUserLogin(user, "VELI", "eski"), 2);
  EXPECT_EQ(StoredPass(2), stored);
}

TEST_F(UserPasswordsTest, ATableTooNarrowForTheHashKeepsWorkingUntilItIsUpgraded) {
  Sql("CREATE TABLE ESKIUSER (NO INTEGER, NAME VARCHAR(10), PASS VARCHAR(10))");
  Sql("INSERT INTO ESKIUSER (NO, NAME, PASS) VALUES (1, 'ALI', 'eski')");
  tavrix::TTavrixTable old;
  old.SetSessionName(dm->DBSession.SessionName());
  old.SetDatabaseName(kGeneralDatabaseName);
  old.SetTableName("ESKIUSER");
  old.BeforePost = HashPassOnPost;
  old.Open();
  // A cut hash would lock the user out: refused, and the row is left alone.
  EXPECT_ANY_THROW(SetUserPassword(old, "yeni"));
  EXPECT_EQ(old.State(), tavrix::TDataSetState::dsBrowse);
  EXPECT_EQ(TryUserLogin(old, "ALI", "eski"), 1);
  // A hash cut to the narrow PASS (a table narrowed again) lets nobody in with its text.
  Sql("INSERT INTO ESKIUSER (NO, NAME, PASS) VALUES (2, 'VELI', '" + HashPassword("gizli").substr(0, 10) + "')");
  old.Refresh();
  EXPECT_EQ(TryUserLogin(old, "VELI", HashPassword("gizli").substr(0, 10)), std::nullopt);
  EXPECT_EQ(TryUserLogin(old, "VELI", "gizli"), std::nullopt);
  ASSERT_TRUE(old.Locate("NO", tavrix::TVariant(1), 0));
  old.Edit();
  old.FieldByName("NAME").SetAsString("ALI2");
  old.Post();
  EXPECT_EQ(old.FieldByName("PASS").AsString(), "eski");
  EXPECT_TRUE(CheckUserPassword(old, "eski"));
  old.Close();
}

TEST_F(UserPasswordsTest, AnOlderUserTableIsWidenedKeepingItsValues) {
  dm->USER.Close();
  dm->USER.DeleteTable();
  Sql("CREATE TABLE \"USER\" (NO INTEGER, NAME VARCHAR(10), FULLNAME VARCHAR(30), PASS VARCHAR(10), AKTIF BOOLEAN, "
      "PRIMARY KEY (NO))");
  Sql("INSERT INTO \"USER\" (NO, NAME, PASS, AKTIF) VALUES (1, 'ALI', 'eski10harf', TRUE)");
  Sql("INSERT INTO \"USER\" (NO, NAME, PASS, AKTIF) VALUES (2, 'VELI', NULL, TRUE)");
  Sql("INSERT INTO \"USER\" (NO, NAME, PASS, AKTIF) VALUES (3, 'AYSE', 'ayse', TRUE)");
  dm->USER.Open();
  ASSERT_TRUE(dm->USER.Locate("NO", tavrix::TVariant(3), 0));
  ASSERT_EQ(dm->USER.FieldByName("PASS").Size(), 10);
  ASSERT_TRUE(WidenUserPassField(*dm));
  EXPECT_TRUE(dm->USER.Active());
  EXPECT_EQ(dm->USER.FieldByName("PASS").Size(), kPasswordFieldSize);
  EXPECT_FALSE(dm->USER.FieldByName("PASS").Visible());
  // No clear value is left behind, also of users who never log in; the row stays current.
  EXPECT_EQ(dm->USER.FieldByName("NO").AsInteger(), 3);
  EXPECT_TRUE(PasswordMatches(StoredPass(1), "eski10harf")) << StoredPass(1);
  EXPECT_TRUE(PasswordMatches(StoredPass(3), "ayse")) << StoredPass(3);
  EXPECT_TRUE(IsPasswordHash(StoredPass(1)));
  EXPECT_TRUE(IsPasswordHash(StoredPass(3)));
  EXPECT_EQ(StoredPass(2), "");
  EXPECT_EQ(TryUserLogin(dm->USER, "ALI", "eski10harf"), 1);
  // Already wide: nothing to do, and a closed USER stays closed.
  dm->USER.Close();
  EXPECT_TRUE(WidenUserPassField(*dm));
  EXPECT_FALSE(dm->USER.Active());
}

TEST_F(UserPasswordsTest, AClearValueThatCannotBeStoredHashedNowStillLetsItsUserIn) {
  Sql("INSERT INTO USER (NO, NAME, FULLNAME, PASS, AKTIF) VALUES (2, 'VELI', 'VELI TAM', 'eski', TRUE)");
  dm->USER.Refresh();
  // Another program holds VELI's row.
  TDm1 other;
  other.DBSession.SetPrivateDir(temp.Path());
  other.CreateGeneralTables(data);
  other.USER.Open();
  ASSERT_TRUE(other.USER.Locate("NO", tavrix::TVariant(2), 0));
  other.USER.Edit();
  EXPECT_EQ(TryUserLogin(dm->USER, "VELI", "eski"), 2);
  EXPECT_EQ(dm->USER.State(), tavrix::TDataSetState::dsBrowse);
  EXPECT_EQ(StoredPass(2), "eski");
  EXPECT_EQ(HashClearUserPasswords(dm->USER), 0);
  other.USER.Cancel();
  EXPECT_EQ(TryUserLogin(dm->USER, "VELI", "eski"), 2);
  EXPECT_TRUE(IsPasswordHash(StoredPass(2)));
  EXPECT_TRUE(script.Messages().empty());
}

TEST_F(UserPasswordsTest, ADamagedHashNeverBecomesThePasswordItsTextSpells) {
  const std::string damaged = "$pbkdf2-sha256$600000$kaput", cut = HashPassword("gizli").substr(0, 10);
  Sql("INSERT INTO USER (NO, NAME, PASS, AKTIF) VALUES (1, 'ALI', '" + damaged + "', TRUE)");
  Sql("INSERT INTO USER (NO, NAME, PASS, AKTIF) VALUES (2, 'VELI', '" + cut + "', TRUE)");
  tavrix::TTavrixTable& user = dm->USER;
  user.Refresh();
  // Neither is read as a clear value, at a login, a bulk upgrade or a post of another field.
  EXPECT_EQ(HashClearUserPasswords(user), 0);
  for (int no : {1, 2}) {
    ASSERT_TRUE(user.Locate("NO", tavrix::TVariant(no), 0));
    user.Edit();
    user.FieldByName("FULLNAME").SetAsString("YENI AD");
    user.Post();
  }
  EXPECT_EQ(StoredPass(1), damaged);
  EXPECT_EQ(StoredPass(2), cut);
  EXPECT_EQ(TryUserLogin(user, "ALI", damaged), std::nullopt);
  EXPECT_EQ(TryUserLogin(user, "VELI", cut), std::nullopt);
  EXPECT_EQ(TryUserLogin(user, "VELI", "gizli"), std::nullopt);
  // A new password typed into PASS is hashed also when it starts like a hash.
  for (const std::string& typed : {std::string("$pbkdf2-yeni"), std::string("$pbkdf2-sha256$yeni")}) {
    ASSERT_TRUE(user.Locate("NO", tavrix::TVariant(2), 0));
    user.Edit();
    user.FieldByName("PASS").SetAsString(typed);
    user.Post();
    EXPECT_TRUE(IsPasswordHash(StoredPass(2))) << StoredPass(2);
    EXPECT_EQ(TryUserLogin(user, "VELI", typed), 2) << typed;
  }
}

TEST_F(UserPasswordsTest, AChangedPasswordNeedsTheCurrentOneWhenAsked) {
  tavrix::TTavrixTable& user = dm->USER;
  AddUser(1, "ALI", "eski");
  struct TCase {
    const char* Current;
    const char* Password;
    bool AskCurrent;
    bool Changed;
  } cases[] = {
      {"yanlis", "yeni1", true, false},
      {"", "yeni1", true, false},
      {"eski", "yeni1", true, true},
      {"eski", "yeni2", true, false},  // no longer the current one
      {"", "yeni2", false, true},      // the administrator sets it
  };
  std::string expected = "eski";
  for (const TCase& c : cases) {
    EXPECT_EQ(ChangeUserPassword(user, c.Current, c.Password, c.AskCurrent), c.Changed) << c.Password;
    if (c.Changed) expected = c.Password;
    EXPECT_EQ(user.State(), tavrix::TDataSetState::dsBrowse);
    EXPECT_TRUE(IsPasswordHash(StoredPass(1)));
    EXPECT_TRUE(PasswordMatches(StoredPass(1), expected)) << expected;
  }
}

}  // namespace
}  // namespace pirlev
