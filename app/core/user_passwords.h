// Users' passwords in USER.PASS: stored as a salted, slow hash (PBKDF2-HMAC-SHA256), never in
// the clear. The stored text reads "$pbkdf2-sha256$" iterations "$" salt "$" hash, salt and
// hash in base64, so a later count or salt size still verifies. A PASS that is no such text is
// an older folder's clear password: it is accepted once and stored hashed.
//
// Passwords are the program's Windows-1254 bytes, hashed as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/dataset/table_component.h"

namespace pirlev {

class TDm1;

inline constexpr int kPasswordIterations = 600000;
inline constexpr int kPasswordSaltSize = 16;
// The size PASS needs for the stored text.
inline constexpr int kPasswordFieldSize = 100;

// The stored text of `password` with `salt` (bytes) and `iterations`.
std::string HashPassword(const std::string& password, const std::string& salt, int iterations);
// The same with a fresh random salt and the program's count.
std::string HashPassword(const std::string& password);
// Whether `stored` is a whole, well-formed stored hash.
bool IsPasswordHash(const std::string& stored);
// Whether `password` is the one `stored` holds (a hash, or an older clear value); a damaged
// or cut hash matches nothing, not even its own text.
bool PasswordMatches(const std::string& stored, const std::string& password);

// Puts the hash of `password` into the current row's PASS (the row goes into edit when it is
// not); the caller posts. Raises when PASS is too narrow for the hash (a table not upgraded):
// a cut hash would lock the user out.
void SetUserPassword(tavrix::TTavrixTable& user, const std::string& password);
// Whether `password` is the current row's. A clear value that matches is stored hashed at
// once (and posted) when PASS is wide enough; a failure there does not refuse the login.
bool CheckUserPassword(tavrix::TTavrixTable& user, const std::string& password);
// The password change of the current row: with `ask_current` the row's password must be
// `current` first. The new one is stored hashed and posted. False, with the row as it was, when
// the current password is wrong or the row cannot be changed (locked, PASS too narrow).
bool ChangeUserPassword(tavrix::TTavrixTable& user, const std::string& current, const std::string& password,
                        bool ask_current);
// The login's check: USER goes to the row named `name` and its number is answered when the
// user is active and `password` is that row's (CheckUserPassword); nothing for an unknown name,
// an inactive user or a wrong password.
std::optional<int32_t> TryUserLogin(tavrix::TTavrixTable& user, const std::string& name, const std::string& password);
// Stores every clear PASS of the open `user` hashed (through the record rule), keeping the
// current row; a row that cannot be changed now keeps its value until its user logs in.
// Answers how many it hashed; none when PASS is too narrow for the hash.
int HashClearUserPasswords(tavrix::TTavrixTable& user);
// An older general folder's USER keeps PASS in 10 characters: widens it (ALTER TABLE on the
// general database, USER closed meanwhile), keeping every value, then stores the clear values
// hashed. USER is left open or closed as it was. True when PASS can hold a hash afterwards;
// false, with the failure in dm.LastQueryError(), when it could not be widened.
bool WidenUserPassField(TDm1& dm);
// The record rule of USER before a post, when PASS is wide enough: a password typed into PASS
// (anything but a whole hash) and an older clear value are stored hashed; a damaged stored hash
// is left as it is, matching nothing.
void HashPassOnPost(tavrix::TDataSet& user);

}  // namespace pirlev
