// The 416-byte log record, byte by byte: every field at its offset, short strings cut to their
// room, little-endian numbers.
#include "engine/server/server_log_record.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

// Reads a length-prefixed text: the byte at `offset` is the length and the characters start one
// byte later, so bytes left over behind them in the field are not checked.
std::string ShortString(const TServerLogRecord& record, size_t offset) {
  return std::string(reinterpret_cast<const char*>(record.data() + offset + 1), record[offset]);
}

TEST(ServerLogRecord, EveryFieldAtItsOffsetAndCutToItsRoom) {
  TLogEntry entry;
  entry.Time = 46371.5;
  entry.Kind = 2;
  entry.Category = 11;
  // Texts of 300, 70 and 40 characters overrun rooms of 255, 60 and 30, so each must be cut.
  entry.Text = std::string(300, 't');
  entry.ClientVersion = 42400;
  entry.ClientAddress = std::string(70, '1');
  entry.Encrypted = true;
  entry.UserName = std::string(40, 'u');
  entry.RequestCode = 20;
  entry.ThreadId = 0x01020304;
  entry.SessionId = 0xA1B2C3D4;
  const TServerLogRecord record = BuildLogRecord(entry);
  static_assert(sizeof(record) == 416);

  EXPECT_EQ(LoadLEDouble(record.data() + 0), 46371.5);
  EXPECT_EQ(record[8], 2);
  EXPECT_EQ(record[9], 11);
  // Length byte plus room leads to the next offset: 10 + 1 + 255 = 266, and likewise 282 + 1 + 60
  // = 343.
  EXPECT_EQ(ShortString(record, 10), std::string(255, 't'));
  EXPECT_EQ(LoadLE64(record.data() + 266), 42400u);
  EXPECT_EQ(LoadLE64(record.data() + 274), 42400u);
  EXPECT_EQ(ShortString(record, 282), std::string(60, '1'));
  EXPECT_EQ(record[343], 1);
  EXPECT_EQ(ShortString(record, 344), std::string(30, 'u'));
  EXPECT_EQ(LoadLE16(record.data() + 375), 20);
  // The entry was given only code 20; BuildLogRecord supplies the name.
  EXPECT_EQ(ShortString(record, 377), "REQUEST_LOGIN");
  EXPECT_EQ(LoadLE32(record.data() + 408), 0x01020304u);
  EXPECT_EQ(LoadLE32(record.data() + 412), 0xA1B2C3D4u);

  // No request and no client: zeros and empty strings.
  const TServerLogRecord plain = BuildLogRecord(TLogEntry{});
  // Still 42400 with no client version set, which tells this field from the one at 274; in the
  // record above both hold the same number.
  EXPECT_EQ(LoadLE64(plain.data() + 266), 42400u);
  EXPECT_EQ(LoadLE64(plain.data() + 274), 0u);
  EXPECT_EQ(plain[282], 0);
  EXPECT_EQ(LoadLE16(plain.data() + 375), 0);
  EXPECT_EQ(plain[377], 0);
  EXPECT_EQ(LoadLE32(plain.data() + 408), 0u);
  EXPECT_EQ(LoadLE32(plain.data() + 412), 0u);
}

}  // namespace
}  // namespace tavrix
