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

// Runs the login dialog (`login` answers the chosen user number, with USER left on that
// user's row, or nothing when cancelled). After a login the logged-in user's number, names and
// login time are those of the row; after a cancel, or when the row cannot be read, nothing
// changes.
bool ChangeUserLogin(tavrix::TTavrixTable& user, const std::function<std::optional<int32_t>()>& login);

}  // namespace pirlev
