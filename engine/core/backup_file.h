// The backup file of a database: one stream holding any set of its tables. All numbers are
// little-endian; a text is one length byte followed by that many characters.
//
//   offset  size   content
//   0       16     MD5 digest of the engine signature (the default signature's is accepted too)
//   16      8      engine version, signed: 42400 (written, not checked)
//   24      8      moment of the backup: date-time as f64
//   32      1+n    description (text)
//   then    4      table count c (u32)
//   then           c texts: the table names in backup order (file part, no data extension)
//   then           c table sections, in the same order:
//     text    data file name (file part with its extension)
//     u32     BLOB field count of the table (a u16 value)
//     u64     data size: the plain size of the data file
//     ...     data stream: the file's bytes, plain or as a compressed stream
//             (compressed_stream.h), read by the plain size
//     text, u64, stream    the index file, the same way
//     text, u64, stream    the BLOB file, only when the BLOB field count is not 0
//   then           checksums, only when there is at least one table section:
//     8       "TVXSUM01"
//     u32     stream count n (every stream of every section, in file order)
//     n u32   CRC-32 of each stream's plain bytes (the file as it is restored)
//     u32     CRC-32 of the checksum block's bytes before it
//   Readers that stop after the last section never see the checksums; a backup without them
//   ends right after its last section.
//
// Stored file names are names within the database folder: a reader refuses one that is
// empty, ".", "..", or holds a path delimiter, a drive colon or a zero byte, and index and
// BLOB names that are not the data file's name with another extension (the file is not
// valid, 12036).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/lib/dates.h"

namespace tavrix {

class TEngineFile;

inline constexpr int64_t kBackupEngineVersion = 42400;

struct TBackupHeader {
  std::string Description;
  TDateTime Time = 0;
  std::vector<std::string> TableNames;
};

// Stored fields at the file's position; reads raise 9217 when the file ends first.
void WriteBackupText(TEngineFile& file, const std::string& text);
void WriteBackupU32(TEngineFile& file, uint32_t value);
void WriteBackupU64(TEngineFile& file, uint64_t value);
std::string ReadBackupText(TEngineFile& file);
uint32_t ReadBackupU32(TEngineFile& file);
uint64_t ReadBackupU64(TEngineFile& file);

// Writes the header: the signature digest of the file's engine, the version, and the rest.
void WriteBackupHeader(TEngineFile& file, const TBackupHeader& header);
// Reads the header from the start of the file. A digest that is neither the engine's nor the
// default signature's raises 12036 naming the file, with `database_text` as the database.
void ReadBackupHeader(TEngineFile& file, const std::string& database_text, TBackupHeader& header);

// The CRC-32 of the first `size` bytes of the file; 9217 when it is shorter.
uint32_t PlainFileCrc(TEngineFile& file, uint64_t size);
// Writes the checksum block at the file's position.
void WriteBackupChecksums(TEngineFile& file, const std::vector<uint32_t>& sums);
// Reads the checksum block at the file's position into `sums`: false when the file ends there
// (a backup written without one); 12036 naming the file when what follows is not a sound
// block for `count` streams, or anything follows it.
bool ReadBackupChecksums(TEngineFile& file, const std::string& database_text, size_t count,
                         std::vector<uint32_t>& sums);

// True for a file name a restore may write in the database folder (see above).
bool IsPlainStoredFileName(const std::string& name);
// Reads a stored file name; 12036 naming the backup file when it is not plain.
std::string ReadBackupFileName(TEngineFile& file, const std::string& database_text);
// Reads the stored name of a table's index or BLOB file, which is another file of the table
// whose data file is `data_name`: the same name before the extension, without regard to case,
// and none of the table's names read before (`index_name` for the BLOB file). 12036 otherwise.
std::string ReadCompanionFileName(TEngineFile& file, const std::string& database_text, const std::string& data_name,
                                  const std::string& index_name = {});

}  // namespace tavrix
