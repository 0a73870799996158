/*
 * Reads and writes what surrounds the data streams of a backup: a header, length-prefixed texts,
 * little-endian integers and a closing block of CRC-32 sums. The caller records each stream with
 * TBackupStreams::Add() as soon as it has passed its end, then calls WriteBackupChecksums() or,
 * when reading, CheckBackupChecksums(). The text and integer functions work at the current file
 * position, so calls must follow the file's layout. A wrong signature, sum or stored file name is
 * raised as TAVRIX_BADSIGNATURE.
 */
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

// Stored as one length byte and then the text, so "abc" takes four bytes and an empty text a
// single zero byte. The length must fit that byte, which is why the text goes through
// ToShortString first.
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

// ReadBackupHeader reads these fields in the same order, so a change here needs the same change
// there. With an empty description and no tables the header takes 16 + 8 + 8 + 1 + 4 = 37 bytes.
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
  // A file too short to hold the digest is turned down in the same way as one with a foreign
  // digest.
  if (file.Read(digest.data(), 16, true) != 16 || !file.Engine().IsAcceptedSignatureDigest(digest))
    RaiseNotValid(file, database_text);
  // The value is not looked at; the read is needed to move past its eight bytes to the time.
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

constexpr char kChecksumMagic[6] = {'T', 'V', 'X', 'S', 'U', 'M'};
// "01": the stream sums only; "02": also the sum of the bytes outside the streams.
constexpr char kStreamSumsOnly[2] = {'0', '1'};
constexpr char kWithFieldSum[2] = {'0', '2'};

// Passing an earlier result as `crc` continues that sum, so a file summed in chunks gives the same
// value as in one piece.
uint32_t Crc(const uint8_t* bytes, size_t count, uint32_t crc = 0) {
  return uint32_t(crc32(crc, bytes, uInt(count)));
}

// Adds the file's bytes [from, to) to `crc`.
uint32_t AddFileBytes(TEngineFile& file, uint64_t from, uint64_t to, uint32_t crc) {
  std::vector<uint8_t> chunk(size_t(1) << 16);
  TFileAccess access(file);
  file.Seek(kSeekFromStart, int64_t(from));
  // An empty or reversed range adds nothing and returns `crc` unchanged, which FieldCrc relies on
  // for streams that touch or overlap.
  for (uint64_t at = from; at < to;) {
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(chunk.size(), to - at));
    file.Read(chunk.data(), count, false);
    crc = Crc(chunk.data(), count, crc);
    at += count;
  }
  return crc;
}

// The CRC-32 of the bytes of [0, end) that lie in no stream.
uint32_t FieldCrc(TEngineFile& file, uint64_t end, const TBackupStreams& streams) {
  uint32_t crc = 0;
  uint64_t at = 0;
  // Sums the gaps between streams. With spans 100..300 and 320..500 and an end of 540, it takes
  // bytes 0 to 99, 300 to 319 and 500 to 539. Spans must be in rising order of start, because each
  // gap begins where the streams before it stopped.
  for (const auto& [start, stop] : streams.Spans) {
    crc = AddFileBytes(file, at, std::min(start, end), crc);
    at = std::max(at, stop);
  }
  crc = AddFileBytes(file, at, end, crc);
  // Summing moves the file position, and WriteBackupChecksums() appends its block at the current
  // one.
  file.Seek(kSeekFromStart, int64_t(end));
  return crc;
}

}  // namespace

uint32_t PlainFileCrc(TEngineFile& file, uint64_t size) { return AddFileBytes(file, 0, size, 0); }

uint64_t BackupPosition(TEngineFile& file) { return uint64_t(file.Seek(kSeekFromCurrent, 0)); }

// Call it right after the stream's last byte, since the current position is taken as the stream's
// end. The three lists grow together, so one index means the same stream in each. An unchecked
// stream still gets an entry, with 0 as its sum, to keep the count and the offsets right.
void TBackupStreams::Add(TEngineFile& file, uint64_t start, uint32_t sum, bool checked) {
  Spans.emplace_back(start, BackupPosition(file));
  Sums.push_back(checked ? sum : 0);
  Checked.push_back(checked);
}

void WriteBackupChecksums(TEngineFile& file, const TBackupStreams& streams) {
  const uint64_t end = BackupPosition(file);
  // This reads back what has been written so far, so the file must be open for reading too.
  const uint32_t fields = FieldCrc(file, end, streams);
  const size_t count = streams.Sums.size();
  // The block holds the 8-byte mark, the count, one sum per stream, the field sum and the block's
  // own CRC. Two streams give 8 + 4 * 5 = 28 bytes: stream sums at 12 and 16, field sum at 20, CRC
  // at 24.
  std::vector<uint8_t> block(8 + 4 * (count + 3));
  std::memcpy(block.data(), kChecksumMagic, sizeof kChecksumMagic);
  std::memcpy(block.data() + 6, kWithFieldSum, sizeof kWithFieldSum);
  StoreLE32(block.data() + 8, static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) StoreLE32(block.data() + 12 + 4 * i, streams.Sums[i]);
  StoreLE32(block.data() + 12 + 4 * count, fields);
  StoreLE32(block.data() + block.size() - 4, Crc(block.data(), block.size() - 4));
  file.Write(block.data(), static_cast<uint32_t>(block.size()));
}

// Expects the position just behind the last stream. Answers false if the file ends there and so
// holds no sums, true if the sums agree, and raises otherwise.
bool CheckBackupChecksums(TEngineFile& file, const std::string& database_text, const TBackupStreams& streams) {
  const uint64_t at = BackupPosition(file);
  const uint64_t size = file.GetFileSize();
  if (at > size) RaiseNotValid(file, database_text);
  if (at == size) return false;
  if (size - at < 8) RaiseNotValid(file, database_text);
  uint8_t mark[8];
  file.Read(mark, sizeof mark, false);
  const bool with_fields = std::memcmp(mark + 6, kWithFieldSum, 2) == 0;
  if (std::memcmp(mark, kChecksumMagic, sizeof kChecksumMagic) != 0 ||
      (!with_fields && std::memcmp(mark + 6, kStreamSumsOnly, 2) != 0))
    RaiseNotValid(file, database_text);
  const size_t count = streams.Sums.size();
  // A "01" block has no field sum and is four bytes shorter, 24 for two streams. The size must
  // match exactly, so bytes behind the block are refused, and the buffer's size comes from the
  // streams already read, not from a count in the file.
  const uint64_t expected = 8 + 4 * (uint64_t(count) + (with_fields ? 3 : 2));
  if (size - at != expected) RaiseNotValid(file, database_text);
  std::vector<uint8_t> block(expected);
  std::memcpy(block.data(), mark, sizeof mark);
  file.Read(block.data() + 8, static_cast<uint32_t>(block.size() - 8), false);
  // The block's own CRC is tested before its sums are used; it covers the mark too, which is why
  // the mark was copied in front.
  if (LoadLE32(block.data() + 8) != count || LoadLE32(block.data() + block.size() - 4) != Crc(block.data(), block.size() - 4))
    RaiseNotValid(file, database_text);
  for (size_t i = 0; i < count; ++i)
    if (streams.Checked[i] && LoadLE32(block.data() + 12 + 4 * i) != streams.Sums[i]) RaiseNotValid(file, database_text);
  // `at` is where the block begins, the same end that the writer summed up to.
  if (with_fields && LoadLE32(block.data() + 12 + 4 * count) != FieldCrc(file, at, streams))
    RaiseNotValid(file, database_text);
  return true;
}

// Accepts a bare file name only. An embedded NUL is refused because a C path would end there.
bool IsPlainStoredFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return !HasPathComponents(name) && name.find('\0') == std::string::npos;
}

std::string ReadBackupFileName(TEngineFile& file, const std::string& database_text) {
  std::string name = ReadBackupText(file);
  if (!IsPlainStoredFileName(name)) RaiseNotValid(file, database_text);
  return name;
}

// The name must share its base with the data file and be neither the data nor the index file. With
// "orders.dat" and "orders.idx", "orders.blb" passes, while "orders.idx" and "other.blb" raise.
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
