/*
 * Turns passwords into salted hash texts that carry their own parameters, checks typed passwords
 * against them, and moves a USER table's clear values over to that form. HashPassword and
 * PasswordMatches share Derive; ParseHash gives the latter the count and salt to repeat the
 * derivation with. A clear value gets hashed by a matching login, by the sweep over the table or
 * by the rule that runs before a post. All three wait until PASS is wide enough, which
 * WidenUserPassField brings about.
 */
#include "app/core/user_passwords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/core/data_module.h"
#include "engine/dataset/base/field.h"

namespace pirlev {
namespace {

constexpr const char* kPrefix = "$pbkdf2-sha256$";
// What every stored hash starts with, also when it was cut short.
constexpr const char* kHashMark = "$pbkdf2";
constexpr int kHashSize = 32;

std::string Base64(const std::string& bytes) {
  // Four characters for every three bytes begun, and one more for the zero byte EVP_EncodeBlock
  // puts at the end: a 16-byte salt needs 24 + 1, a 32-byte hash 44 + 1. The resize then drops
  // that last one.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(written));
  return text;
}

// False for text that is no padded base64.
bool FromBase64(const std::string& text, std::string& bytes) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::string out(text.size() / 4 * 3, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0) return false;
  // EVP_DecodeBlock counts padding as zero bytes, so its answer is a multiple of three. The '='
  // signs tell how many to take off: 44 characters with one '=' decode to 33 bytes, of which 32
  // are real.
  size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  out.resize(static_cast<size_t>(written) - padding);
  bytes = std::move(out);
  return true;
}

// The same password, salt and count give the same 32 bytes, which is what lets a stored hash be
// checked without the password being kept.
std::string Derive(const std::string& password, const std::string& salt, int iterations) {
  std::string key(kHashSize, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                        EVP_sha256(), kHashSize, reinterpret_cast<unsigned char*>(key.data())) != 1)
    throw std::runtime_error("password hash failed");
  return key;
}

// A text from the program's own settings takes 91 characters: 15 for the prefix, 6 for 600000, 24
// for the salt, 44 for the hash and two '$' between them.
bool FitsHash(tavrix::TField& pass) { return pass.Size() >= kPasswordFieldSize; }

// An older folder's clear value: anything that does not even start like a hash. A hash that is
// damaged or was cut short is no clear value.
bool IsClearPassword(const std::string& stored) { return stored.rfind(kHashMark, 0) != 0; }

// The parts of a well-formed stored hash; false for anything else.
bool ParseHash(const std::string& stored, int& iterations, std::string& salt, std::string& hash) {
  if (stored.rfind(kPrefix, 0) != 0) return false;
  const std::string rest = stored.substr(std::char_traits<char>::length(kPrefix));
  const size_t dollar1 = rest.find('$');
  const size_t dollar2 = dollar1 == std::string::npos ? dollar1 : rest.find('$', dollar1 + 1);
  // The count may have at most nine digits: 999999999 still fits an int, so std::stoi below cannot
  // overflow and throw on a damaged text.
  if (dollar2 == std::string::npos || dollar1 == 0 || dollar1 > 9) return false;
  const std::string count = rest.substr(0, dollar1);
  if (count.find_first_not_of("0123456789") != std::string::npos) return false;
  iterations = std::stoi(count);
  // PasswordMatches compares kHashSize bytes of `hash`, so a shorter one must be refused here or
  // it would read past the end.
  return iterations >= 1 && FromBase64(rest.substr(dollar1 + 1, dollar2 - dollar1 - 1), salt) &&
         FromBase64(rest.substr(dollar2 + 1), hash) && hash.size() == kHashSize;
}

}  // namespace

std::string HashPassword(const std::string& password, const std::string& salt, int iterations) {
  if (iterations < 1) throw std::invalid_argument("password hash iterations");
  return kPrefix + std::to_string(iterations) + "$" + Base64(salt) + "$" + Base64(Derive(password, salt, iterations));
}

std::string HashPassword(const std::string& password) {
  std::string salt(kPasswordSaltSize, '\0');
  // A failed draw raises: going on with the unfilled salt would give equal passwords equal hashes.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kPasswordSaltSize) != 1)
    throw std::runtime_error("no random salt for the password");
  return HashPassword(password, salt, kPasswordIterations);
}

bool IsPasswordHash(const std::string& stored) {
  int iterations = 0;
  std::string salt, hash;
  return ParseHash(stored, iterations, salt, hash);
}

bool PasswordMatches(const std::string& stored, const std::string& password) {
  if (IsClearPassword(stored)) {
    // An older folder's clear value; the same length first, then every byte.
    return stored.size() == password.size() && CRYPTO_memcmp(stored.data(), password.data(), stored.size()) == 0;
  }
  // A damaged or cut hash matches nothing: typing its text must not log in.
  int iterations = 0;
  std::string salt, hash;
  if (!ParseHash(stored, iterations, salt, hash)) return false;
  const std::string key = Derive(password, salt, iterations);
  // CRYPTO_memcmp takes the same time wherever the first difference lies, so the timing does not
  // tell how much of the hash agreed.
  return CRYPTO_memcmp(key.data(), hash.data(), kHashSize) == 0;
}

void SetUserPassword(tavrix::TTavrixTable& user, const std::string& password) {
  tavrix::TField& pass = user.FieldByName("PASS");
  if (!FitsHash(pass))
    throw std::runtime_error("USER.PASS holds " + std::to_string(pass.Size()) + " characters, the password needs " +
                             std::to_string(kPasswordFieldSize) + ": the table must be upgraded first");
  // Hashed before the row goes into edit, so a failure in the derivation leaves the row's state
  // alone.
  const std::string hash = HashPassword(password);
  if (user.State() != tavrix::TDataSetState::dsEdit && user.State() != tavrix::TDataSetState::dsInsert) user.Edit();
  pass.SetAsString(hash);
}

bool CheckUserPassword(tavrix::TTavrixTable& user, const std::string& password) {
  tavrix::TField& pass = user.FieldByName("PASS");
  const std::string stored = pass.AsString();
  if (!PasswordMatches(stored, password)) return false;
  // Only from browse state: with an edit already under way, the Post would also write the caller's
  // unfinished changes.
  if (IsClearPassword(stored) && FitsHash(pass) && user.State() == tavrix::TDataSetState::dsBrowse) {
    try {
      SetUserPassword(user, password);
      user.Post();
    } catch (const std::exception&) {
      // The password has already matched, so a failed rewrite is just dropped and the clear value
      // stays for the next login.
      try {
        user.Cancel();
      } catch (const std::exception&) {
      }
    }
  }
  return true;
}

std::optional<int32_t> TryUserLogin(tavrix::TTavrixTable& user, const std::string& name, const std::string& password) {
  if (!user.Active() || !user.Locate("NAME", tavrix::TVariant(name), 0)) return std::nullopt;
  const tavrix::TField* active = user.FindField("AKTIF");
  // Tested before the password, so an inactive user's clear value is not rewritten by a login
  // attempt. A table without the AKTIF field skips this test.
  if (active != nullptr && !active->AsBoolean()) return std::nullopt;
  if (!CheckUserPassword(user, password)) return std::nullopt;
  return user.FieldByName("NO").AsInteger();
}

bool ChangeUserPassword(tavrix::TTavrixTable& user, const std::string& current, const std::string& password,
                        bool ask_current) {
  // An edit already open is refused, since the Cancel below would throw away its changes along
  // with the new password.
  if (user.State() != tavrix::TDataSetState::dsBrowse || user.IsEmpty()) return false;
  if (ask_current && !CheckUserPassword(user, current)) return false;
  try {
    SetUserPassword(user, password);
    user.Post();
    return true;
  } catch (const std::exception&) {
    try {
      user.Cancel();
    } catch (const std::exception&) {
    }
    return false;
  }
}

int HashClearUserPasswords(tavrix::TTavrixTable& user) {
  if (user.State() != tavrix::TDataSetState::dsBrowse || !FitsHash(user.FieldByName("PASS"))) return 0;
  int hashed = 0;
  const tavrix::TVariant position = user.FieldByName("NO").Value();
  for (user.First(); !user.Eof(); user.Next()) {
    tavrix::TField& pass = user.FieldByName("PASS");
    if (pass.IsNull() || !IsClearPassword(pass.AsString())) continue;
    try {
      // PASS is not assigned here: posting the unchanged row lets HashPassOnPost find the clear
      // value and replace it. Each such row costs a full derivation, so a long table takes
      // noticeable time.
      user.Edit();
      user.Post();  // the record rule stores it hashed
      ++hashed;
    } catch (const std::exception&) {
      try {
        user.Cancel();
      } catch (const std::exception&) {
      }
    }
  }
  try {
    if (!position.IsNull()) user.Locate("NO", position, 0);
  } catch (const std::exception&) {
  }
  return hashed;
}

bool WidenUserPassField(TDm1& dm) {
  tavrix::TTavrixTable& user = dm.USER;
  const bool was_open = user.Active();
  if (!was_open) user.Open();
  bool wide = FitsHash(user.FieldByName("PASS"));
  if (!wide) {
    // The row is remembered by its NO, because closing the table loses the current position; an
    // empty table has none to remember.
    const tavrix::TVariant position = user.IsEmpty() ? tavrix::TVariant() : user.FieldByName("NO").Value();
    user.Close();
    std::unique_ptr<tavrix::TTavrixQuery> query;
    dm.CreateReadQuery(query);
    query->SetSQLText("ALTER TABLE \"USER\" REDEFINE PASS VARCHAR(" + std::to_string(kPasswordFieldSize) + ")");
    wide = dm.RunQuery(*query, "", false, true, kGeneralDatabaseName) >= 0;
    dm.FreeReadQuery(query);
    // Reopened whether or not the ALTER TABLE worked, so that the row can be found again and the
    // table left as it was.
    user.Open();
    if (!position.IsNull()) user.Locate("NO", position, 0);
  }
  // Also runs when PASS was wide from the start, picking up clear values that an earlier sweep
  // could not change.
  if (wide) HashClearUserPasswords(user);
  if (!was_open) user.Close();
  return wide;
}

void HashPassOnPost(tavrix::TDataSet& user) {
  tavrix::TField* pass = user.FindField("PASS");
  if (pass == nullptr || !FitsHash(*pass) || pass->IsNull()) return;
  const std::string value = pass->AsString();
  // A value typed now is hashed unless it is a whole hash; a stored one only when it is clear,
  // so a damaged hash never becomes the password its text spells.
  const bool typed = user.State() == tavrix::TDataSetState::dsInsert || pass->OldValue().IsNull() ||
                     pass->OldValue().AsString() != value;
  // A typed "1234" is hashed; a whole hash, as SetUserPassword puts in, passes unchanged and so is
  // not hashed twice. A cut "$pbkdf2-sha256$6000" stays when it was already stored, but is hashed
  // as a password when newly typed.
  if (IsClearPassword(value) || (typed && !IsPasswordHash(value))) pass->SetAsString(HashPassword(value));
}

}  // namespace pirlev
