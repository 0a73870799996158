// The engine's message texts and name tables: the message and symbolic name of each error
// code, the names of the remote request codes, and the version texts of the table formats.
// All of it is constant and needs no lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/lib/engine_error.h"

namespace tavrix {

// Longest formatted message, in characters, as handed to callers.
inline constexpr size_t kMaxErrorMessageLength = 254;

// The message of `code` with its placeholders filled from `context`; "An unknown error
// occurred" for a code without a text. At most kMaxErrorMessageLength characters.
std::string FormatErrorMessage(uint16_t code, const TEngineErrorContext& context);

// Whether `code` has a message text of its own.
bool HasErrorMessage(uint16_t code);

// Symbolic name of an error code ("TAVRIX_KEYVIOL"); empty for a code without a name.
std::string_view ErrorCodeName(uint16_t code);

// Name of a remote request code ("REQUEST_LOGIN"); empty for a code without a name.
std::string_view RequestCodeName(uint16_t code);

// The current table format is version 6; 0 to 6 are the versions this engine knows.
inline constexpr uint8_t kCurrentTableVersion = 6;
bool IsOlderTableVersionByte(uint8_t version);
// "1.00" .. "4.00" for versions 0 .. 6, else empty.
std::string_view TableVersionName(uint8_t version);

// Every code that has a message, in ascending order, for tools and tests that walk the table.
struct TErrorCodeList {
  const uint16_t* Codes;
  size_t Count;
};
TErrorCodeList MessageCodes();

}  // namespace tavrix
