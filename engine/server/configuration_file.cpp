// The server configuration file.
//
// Layout (integers little-endian):
//   offset 0, 8 bytes   signed 64-bit version, written as 42400
//   offset 8, the rest  the body: the image below compressed at level 9 (zlib, or the engine's
//                       compression hook), then enciphered in place with the engine's cipher
//                       (Blowfish CBC from a zero vector, keyed with the MD5 digest of the
//                       configuration password; a last partial block of under 8 bytes is plain)
//
// Image, in order (text = signed 32-bit length 0..255 + bytes; count = signed 32-bit):
//   count + texts   allowed address patterns
//   count + texts   blocked address patterns
//   u8 logins refused, u16 maximum connections, u16 receive wait, u16 sweep interval,
//   u16 dead-session expiry, u16 maximum dead sessions, text temporary directory
//   count, users:      text name, text title, text password, text description, u8 administrator,
//                      u16 maximum connections (version 40900 on; older files: 100)
//   count, databases:  text name, text description (42200 on), text directory ('\' delimiters),
//                      count, entries: text name pattern, u32 rights
//   count, procedures: text name, text description (42300 on), count, entries: text name
//                      pattern, u32 rights; absent in versions 40000..40400
//   count, events:     text name, text description, u8 kind, f64 start date, f64 end date,
//                      f64 start time, f64 end time, u16 interval, u8 u8 copies of the Sunday and
//                      Monday flags (ignored on reading), 7 x u8 weekday flags (Sunday first),
//                      u8 day rule, u8 rule weekday, 12 x u8 month flags, f64 last run
// Versions below 40000 use an older, unciphered layout that is not read.
//
// Saving writes the new file beside the old one first; only when it is complete is the old
// file copied to the backup (".scb") and replaced, each step in one move, so a failed save
// leaves the last good file and the last good backup as they were. The new files are made
// private and then take the old file's mode, owner and group; a name that is a symbolic link
// is written through to the file it leads to, so the link stays.
#include <exception>
#include <system_error>

#include "engine/core/physical_file.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "engine/os/os_errors.h"
#include "engine/os/os_file_access.h"
#include "engine/os/os_file_names.h"
#include "engine/os/os_files.h"
#include "engine/os/os_folders.h"
#include "engine/os/system_info.h"
#include "engine/server/configuration.h"

namespace tavrix {

namespace {

// The largest image a file may inflate to; a body that claims more is damaged.
constexpr size_t kMaxImageSize = 64u << 20;
// The largest file read: the version and a body that could inflate to kMaxImageSize (deflate
// adds a few bytes per 16 KB block to data it cannot shrink).
constexpr uint64_t kMaxFileSize = 8 + kMaxImageSize + kMaxImageSize / 64;

[[noreturn]] void RaiseFileError(TDataEngine& engine, int32_t negated, uint16_t fallback, const std::string& name) {
  TEngineErrorContext context;
  context.ErrorTableName = name;
  engine.RaiseError(negated < 0 ? static_cast<uint16_t>(-negated) : fallback, context);
}

[[noreturn]] void RaiseDamaged(TDataEngine& engine, const std::string& why) {
  TEngineErrorContext context;
  context.ErrorMessage = why;
  engine.RaiseError(TAVRIX_UNCOMPRESS, context);
}

// The whole file; one larger than any configuration can be is damaged.
std::vector<uint8_t> ReadWholeFile(TDataEngine& engine, const std::string& name) {
  TPhysicalFile file(&engine);
  file.FileName = name;
  file.ReadOnly = true;
  const int32_t handle = file.OpenFile();
  if (handle < 0) RaiseFileError(engine, handle, TAVRIX_READERR, name);
  const uint64_t size = file.GetSize();
  if (size > kMaxFileSize) {
    file.CloseFile(static_cast<uint32_t>(handle));
    RaiseDamaged(engine, "the configuration file is too large");
  }
  std::vector<uint8_t> bytes(size);
  const int32_t read = file.Read(static_cast<uint32_t>(handle), bytes.data(), static_cast<uint32_t>(bytes.size()));
  file.CloseFile(static_cast<uint32_t>(handle));
  if (read < 0 || static_cast<size_t>(read) != bytes.size()) RaiseFileError(engine, 0, TAVRIX_READERR, name);
  return bytes;
}

// Writes `bytes` as a new private file `name`, then gives it `access` (the access of the file
// it will replace) when there is one.
void WritePrivateFile(TDataEngine& engine, const std::string& name, const std::vector<uint8_t>& bytes,
                      const TOsFileAccess* access) {
  const TOsFileHandle handle = OsCreatePrivateFile(name);
  if (handle == kInvalidFileHandle) RaiseFileError(engine, -engine.TranslateOsError(), TAVRIX_WRITEERR, name);
  const bool written = OsWriteFile(handle, 0, bytes.data(), bytes.size()) == static_cast<int64_t>(bytes.size()) &&
                       (!access || OsSetFileAccess(handle, *access)) && OsFlushFile(handle);
  const uint16_t code = written ? 0 : engine.TranslateOsError();
  OsCloseFile(handle);
  if (!written) RaiseFileError(engine, -static_cast<int32_t>(code), TAVRIX_WRITEERR, name);
}

// The file a save through `name` replaces: the end of its links, so the links stay.
std::string WriteTarget(TDataEngine& engine, const std::string& name) {
  std::string target = OsLinkTarget(name);
  if (target.empty()) RaiseFileError(engine, -engine.TranslateOsError(), TAVRIX_WRITEERR, name);
  return target;
}

void ReplaceOrRaise(TDataEngine& engine, const std::string& source, const std::string& target) {
  if (!OsReplaceFile(source, target)) RaiseFileError(engine, -engine.TranslateOsError(), TAVRIX_WRITEERR, target);
}

// The bytes of the configuration file at `name`, which is there but may be no file.
std::vector<uint8_t> ReadConfigurationBytes(TDataEngine& engine, const std::string& name, TOsEntryKind kind) {
  TEngineErrorContext context;
  context.ErrorTableName = name;
  switch (kind) {
    case TOsEntryKind::kFile:
      return ReadWholeFile(engine, name);
    case TOsEntryKind::kFolder:
      context.ErrorMessage = "a folder stands at the configuration file's name";
      engine.RaiseError(TAVRIX_READERR, context);
    case TOsEntryKind::kOther:
      context.ErrorMessage = "the configuration file's name is no regular file";
      engine.RaiseError(TAVRIX_READERR, context);
    default: {
      const int os_error = OsLastError();
      context.ErrorMessage = "a link or a folder on the configuration file's path leads nowhere or may not be "
                             "searched (" + std::generic_category().message(os_error) + ")";
      engine.RaiseError(engine.TranslateOsError(os_error), context);
    }
  }
}

// The error's text, with the reason the reader gave when it found the file damaged.
std::string DescribeLoadError(const std::exception& error) {
  std::string text = error.what();
  const auto* engine_error = dynamic_cast<const ETavrixEngineError*>(&error);
  if (engine_error && !engine_error->Context().ErrorMessage.empty())
    text += " (" + engine_error->Context().ErrorMessage + ")";
  return text;
}

}  // namespace

void TConfiguration::Load() {
  TGuard guard(lock_);
  ClearItems();
  settings_ = TServerSettings();
  settings_.TempDirectory = TempDirectory();
  load_failed_ = false;
  // Only a file that is not there gives the defaults: a folder in its place, a link to a
  // volume not mounted yet or a folder that may not be searched is a failure like damage.
  const TOsEntryKind kind = OsEntryKind(file_name_);
  if (kind == TOsEntryKind::kMissing) {
    SetDefaults();
  } else {
    bool read = false;
    try {
      const std::vector<uint8_t> bytes = ReadConfigurationBytes(engine_, file_name_, kind);
      read = true;
      ReadFile(bytes);
    } catch (const std::exception& error) {
      // Never fall back to the built-in administrator open to every address: nobody may
      // connect until the file is restored or the right configuration password is given.
      ClearItems();
      settings_ = TServerSettings();
      settings_.TempDirectory = TempDirectory();
      settings_.LoginsRefused = true;
      load_failed_ = true;
      LogLine(kLogError, (read ? "Configuration file corrupted or invalid, server starting without remote access "
                                 "and leaving " + file_name_ +
                                     " unchanged (damaged, of an older layout, or another configuration password) - "
                               : "Configuration file could not be read, server starting without remote access and "
                                 "leaving " + file_name_ + " unchanged - ") +
                             DescribeLoadError(error));
    }
  }
  modified_ = false;
}

void TConfiguration::ReadFile(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 8) RaiseDamaged(engine_, "the configuration file is too short");
  const int64_t version = static_cast<int64_t>(LoadLE64(bytes.data()));
  if (version < kConfigFirstCipheredVersion) RaiseDamaged(engine_, "the configuration file has an older layout");
  std::vector<uint8_t> body(bytes.begin() + 8, bytes.end());
  engine_.DecryptBuffer(*cipher_, body);
  std::vector<uint8_t> plain;
  if (!engine_.Decompress(body, kMaxImageSize, plain)) RaiseDamaged(engine_, "the configuration is too large");
  TConfigImage image(std::move(plain));

  // Read into fresh values and take them only when the whole image was read.
  TServerSettings settings;
  const int32_t allowed = image.ReadCount();
  for (int32_t i = 0; i < allowed; ++i) settings.AllowedAddresses.push_back(image.ReadText());
  const int32_t blocked = image.ReadCount();
  for (int32_t i = 0; i < blocked; ++i) settings.BlockedAddresses.push_back(image.ReadText());
  settings.LoginsRefused = image.ReadU8() != 0;
  settings.MaxConnections = image.ReadU16();
  settings.ReceiveWait = image.ReadU16();
  settings.SweepInterval = image.ReadU16();
  settings.DeadSessionExpiry = image.ReadU16();
  settings.MaxDeadSessions = image.ReadU16();
  settings.TempDirectory = image.ReadText();
  TNamedList<TConfigUser> users;
  TNamedList<TConfigDatabase> databases;
  TNamedList<TConfigProcedure> procedures;
  TNamedList<TConfigEvent> events;
  ReadNamedList(image, version, users);
  ReadNamedList(image, version, databases);
  if (version > kConfigLastWithoutProcedures) ReadNamedList(image, version, procedures);
  ReadNamedList(image, version, events);

  settings_ = std::move(settings);
  users_ = std::move(users);
  databases_ = std::move(databases);
  procedures_ = std::move(procedures);
  events_ = std::move(events);
}

void TConfiguration::WriteFile() {
  TConfigImage image;
  image.WriteI32(static_cast<int32_t>(settings_.AllowedAddresses.size()));
  for (const std::string& pattern : settings_.AllowedAddresses) image.WriteText(pattern);
  image.WriteI32(static_cast<int32_t>(settings_.BlockedAddresses.size()));
  for (const std::string& pattern : settings_.BlockedAddresses) image.WriteText(pattern);
  image.WriteU8(settings_.LoginsRefused ? 1 : 0);
  image.WriteU16(settings_.MaxConnections);
  image.WriteU16(settings_.ReceiveWait);
  image.WriteU16(settings_.SweepInterval);
  image.WriteU16(settings_.DeadSessionExpiry);
  image.WriteU16(settings_.MaxDeadSessions);
  image.WriteText(settings_.TempDirectory);
  WriteNamedList(image, users_);
  WriteNamedList(image, databases_);
  WriteNamedList(image, procedures_);
  WriteNamedList(image, events_);

  std::vector<uint8_t> body = engine_.Compress(image.Bytes(), 9);
  engine_.EncryptBuffer(*cipher_, body);
  std::vector<uint8_t> bytes(8);
  StoreLE64(bytes.data(), static_cast<uint64_t>(kConfigFileVersion));
  bytes.insert(bytes.end(), body.begin(), body.end());

  // Through links to the files they lead to; a new file is private, a replaced one keeps the
  // old file's mode, owner and group, and so does the backup of it.
  const std::string target = WriteTarget(engine_, file_name_);
  const std::string backup = WriteTarget(engine_, BackupFileName());
  const std::string fresh = target + ".tmp";
  const std::string backup_fresh = backup + ".tmp";
  try {
    TOsFileAccess access;
    const TOsEntryKind kind = OsEntryKind(target);
    const bool replacing = kind != TOsEntryKind::kMissing;
    if (replacing && (kind != TOsEntryKind::kFile || !OsGetFileAccess(target, access)))
      RaiseFileError(engine_, kind == TOsEntryKind::kFile ? -engine_.TranslateOsError() : 0, TAVRIX_WRITEERR, target);
    WritePrivateFile(engine_, fresh, bytes, replacing ? &access : nullptr);
    if (replacing) {
      WritePrivateFile(engine_, backup_fresh, ReadWholeFile(engine_, target), &access);
      ReplaceOrRaise(engine_, backup_fresh, backup);
    }
    ReplaceOrRaise(engine_, fresh, target);
  } catch (...) {
    OsDeleteFile(fresh);
    OsDeleteFile(backup_fresh);
    throw;
  }
}

void TConfiguration::SaveOrRaise() {
  if (load_failed_) {
    LogLine(kLogError, "Server did not save configuration file " + file_name_ +
                           " - it could not be read at start and is kept unchanged");
    RaiseFileError(engine_, 0, TAVRIX_WRITEERR, file_name_);
  }
  try {
    WriteFile();
    modified_ = false;
  } catch (const std::exception& error) {
    LogLine(kLogError, std::string("Server could not save configuration file to disk - ") + error.what());
    throw;
  }
}

bool TConfiguration::Save() {
  TGuard guard(lock_);
  if (!modified_) return true;
  try {
    SaveOrRaise();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TConfiguration::SaveChange() {
  modified_ = true;
  SaveOrRaise();
}

}  // namespace tavrix
