#include "engine/core/backup_file.h"

#include "engine/core/base_file.h"
#include "engine/core/data_engine.h"
#include "engine/core/engine_file.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/short_string.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

[[noreturn]] void RaiseNotValid(TEngineFile& file, const std::string& database_text) {
  TEngineErrorContext context;
  context.ErrorDatabaseName = database_text;
  context.ErrorTableName = file.FileName;
  file.Engine().RaiseError(TAVRIX_BADSIGNATURE, context);
}

}  // namespace

void WriteBackupText(TEngineFile& file, const std::string& text) {
  const std::string stored = ToShortString(text);
  const uint8_t length = static_cast<uint8_t>(stored.size());
  file.Write(&length, 1);
  if (length != 0) file.Write(stored.data(), length);
}

void WriteBackupU32(TEngineFile& file, uint32_t value) {
  uint8_t bytes[4];
  StoreLE32(bytes, value);
  file.Write(bytes, 4);
}

void WriteBackupU64(TEngineFile& file, uint64_t value) {
  uint8_t bytes[8];
  StoreLE64(bytes, value);
  file.Write(bytes, 8);
}

std::string ReadBackupText(TEngineFile& file) {
  uint8_t length = 0;
  file.Read(&length, 1, false);
  std::string text(length, '\0');
  if (length != 0) file.Read(text.data(), length, false);
  return text;
}

uint32_t ReadBackupU32(TEngineFile& file) {
  uint8_t bytes[4];
  file.Read(bytes, 4, false);
  return LoadLE32(bytes);
}

uint64_t ReadBackupU64(TEngineFile& file) {
  uint8_t bytes[8];
  file.Read(bytes, 8, false);
  return LoadLE64(bytes);
}

void WriteBackupHeader(TEngineFile& file, const TBackupHeader& header) {
  file.Write(file.Engine().SignatureDigest().data(), 16);
  WriteBackupU64(file, static_cast<uint64_t>(kBackupEngineVersion));
  uint8_t time[8];
  StoreLEDouble(time, header.Time);
  file.Write(time, 8);
  WriteBackupText(file, header.Description);
  WriteBackupU32(file, static_cast<uint32_t>(header.TableNames.size()));
  for (const std::string& name : header.TableNames) WriteBackupText(file, name);
}

void ReadBackupHeader(TEngineFile& file, const std::string& database_text, TBackupHeader& header) {
  file.Seek(kSeekFromStart, 0);
  TMD5Digest digest{};
  if (file.Read(digest.data(), 16, true) != 16 || !file.Engine().IsAcceptedSignatureDigest(digest))
    RaiseNotValid(file, database_text);
  ReadBackupU64(file);  // the version
  uint8_t time[8];
  file.Read(time, 8, false);
  header.Time = LoadLEDouble(time);
  header.Description = ReadBackupText(file);
  const uint32_t count = ReadBackupU32(file);
  header.TableNames.clear();
  // Grown name by name: the count alone is no promise that the names are there.
  for (uint32_t i = 0; i < count; ++i) header.TableNames.push_back(ReadBackupText(file));
}

bool IsPlainStoredFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return !HasPathComponents(name) && name.find('\0') == std::string::npos;
}

std::string ReadBackupFileName(TEngineFile& file, const std::string& database_text) {
  std::string name = ReadBackupText(file);
  if (!IsPlainStoredFileName(name)) RaiseNotValid(file, database_text);
  return name;
}

std::string ReadCompanionFileName(TEngineFile& file, const std::string& database_text, const std::string& data_name,
                                  const std::string& index_name) {
  std::string name = ReadBackupFileName(file, database_text);
  // Anything else would put one table's bytes into another file of the folder.
  const std::string folded = FoldName(name);
  if (folded == FoldName(data_name) || folded == FoldName(index_name) ||
      FoldName(RemoveFileExtension(name)) != FoldName(RemoveFileExtension(data_name)))
    RaiseNotValid(file, database_text);
  return name;
}

}  // namespace tavrix
