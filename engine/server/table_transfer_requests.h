// The main port's table transfers: copying a table (550), importing and exporting delimited
// text in the server's files (560, 570), and loading and saving a table as a stream that
// travels in the request or the reply (580, 590). Long ones relay their progress when the
// client asks; a stream load in mode 2 may ask the client about each record that fails
// (call-back kind 8).
//
// The files a client names (these transfers, backup, backup information and restore) are the
// server's: they must lie inside the database's folder or the server's transfer folder, as
// the file system resolves them (`..`, absolute paths elsewhere and links that lead out are
// refused), and a file written is never one of the database's own.
#pragma once

#include <cstdint>
#include <string>

namespace tavrix {

class TDataDirectory;
class TServerThread;

// Client versions from which the stream requests carry their mode byte and error flag, and
// from which the record-error call-back carries the retry mark.
inline constexpr int64_t kStreamModeVersion = 41700;
inline constexpr int64_t kRetryMarkVersion = 41900;
inline constexpr int16_t kRecordErrorCallbackKind = 8;

// The full path of a file that a client names for `database`; engine error 11013 with the
// name when it lies outside the database folder and the transfer folder, or, when `written`,
// is one of the database's own files.
std::string ClientTransferFile(const TDataDirectory& database, const std::string& file_name, bool written);

// False for a code that is none of these requests. Errors are answered here.
bool DispatchTableTransferRequest(TServerThread& thread, uint16_t code);

}  // namespace tavrix
