// Whether the logged-in user (GlobalRec) may do something: a right is a boolean field of the
// general table USER named by the caller. CheckRight tells the user of a refusal; HasRight
// only answers. Neither raises; a name that is no field of USER is no right.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/dataset/table_component.h"

namespace pirlev {

// `user` is the data module's open USER table; its current row moves to the user's row.
// With `admin_only` the answer is the user's YONETICI; otherwise an administrator passes and
// anybody else needs the right's field true. An inactive, missing or unreadable user row has
// no right at all.
bool CheckRight(tavrix::TTavrixTable& user, const std::string& right, bool admin_only = false);

// With `admin_passes` an administrator gets true; otherwise the field's own value counts for
// everybody.
bool HasRight(tavrix::TTavrixTable& user, const std::string& right, bool admin_passes = true);

// What the login dialog checks a typed user name and password with: the user's number when the
// password is that user's (TryUserLogin), nothing otherwise. The dialog may ask as often as
// it likes; the last answer counts.
using TLoginCheck = std::function<std::optional<int32_t>(const std::string& name, const std::string& password)>;

// Runs the login dialog (`login` gets the check and answers true when it closed with a
// success). Only a user whose password the check accepted last is taken: the logged-in user's
// number, names and login time become that user's row. After a cancel, a success the check did
// not confirm, or a row that cannot be read, nothing changes.
bool ChangeUserLogin(tavrix::TTavrixTable& user, const std::function<bool(const TLoginCheck&)>& login);

}  // namespace pirlev
