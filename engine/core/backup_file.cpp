#include "engine/core/backup_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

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

namespace {

constexpr char kChecksumMagic[8] = {'T', 'V', 'X', 'S', 'U', 'M', '0', '1'};

uint32_t Crc(const uint8_t* bytes, size_t count, uint32_t crc = 0) {
  return uint32_t(crc32(crc, bytes, uInt(count)));
}

}  // namespace

uint32_t PlainFileCrc(TEngineFile& file, uint64_t size) {
  std::vector<uint8_t> chunk(size_t(1) << 16);
  uint32_t crc = 0;
  TFileAccess access(file);
  file.Seek(kSeekFromStart, 0);
  for (uint64_t done = 0; done < size;) {
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(chunk.size(), size - done));
    file.Read(chunk.data(), count, false);
    crc = Crc(chunk.data(), count, crc);
    done += count;
  }
  return crc;
}

void WriteBackupChecksums(TEngineFile& file, const std::vector<uint32_t>& sums) {
  std::vector<uint8_t> block(kChecksumMagic, kChecksumMagic + sizeof kChecksumMagic);
  block.resize(block.size() + 4 * (sums.size() + 2));
  StoreLE32(block.data() + 8, static_cast<uint32_t>(sums.size()));
  for (size_t i = 0; i < sums.size(); ++i) StoreLE32(block.data() + 12 + 4 * i, sums[i]);
  StoreLE32(block.data() + block.size() - 4, Crc(block.data(), block.size() - 4));
  file.Write(block.data(), static_cast<uint32_t>(block.size()));
}

bool ReadBackupChecksums(TEngineFile& file, const std::string& database_text, size_t count,
                         std::vector<uint32_t>& sums) {
  const int64_t at = file.Seek(kSeekFromCurrent, 0);
  const uint64_t size = file.GetFileSize();
  if (at < 0 || uint64_t(at) > size) RaiseNotValid(file, database_text);
  if (uint64_t(at) == size) return false;
  const uint64_t expected = 8 + 4 * (uint64_t(count) + 2);
  if (size - uint64_t(at) != expected) RaiseNotValid(file, database_text);
  std::vector<uint8_t> block(expected);
  file.Read(block.data(), static_cast<uint32_t>(block.size()), false);
  if (std::memcmp(block.data(), kChecksumMagic, sizeof kChecksumMagic) != 0 || LoadLE32(block.data() + 8) != count ||
      LoadLE32(block.data() + block.size() - 4) != Crc(block.data(), block.size() - 4))
    RaiseNotValid(file, database_text);
  sums.resize(count);
  for (size_t i = 0; i < count; ++i) sums[i] = LoadLE32(block.data() + 12 + 4 * i);
  return true;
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
