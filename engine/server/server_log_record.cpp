// The server's log record layout.
#include "engine/server/server_log_record.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/remote_message.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// Writes a length byte, then the text without a terminator, filling at most max_length + 1 bytes
// from offset. Longer text is cut by bytes: 300 bytes with a limit of 255 store 255 and the first
// 255 bytes. max_length must not exceed 255, or the length byte would wrap.
void PutShortString(TServerLogRecord& record, size_t offset, const std::string& text, size_t max_length) {
  const size_t length = std::min(text.size(), max_length);
  record[offset] = static_cast<uint8_t>(length);
  std::memcpy(record.data() + offset + 1, text.data(), length);
}

}  // namespace

TServerLogRecord BuildLogRecord(const TLogEntry& entry) {
  using namespace log_record;
  // Zeroed first, so the bytes behind a short text stay 0.
  TServerLogRecord record{};
  StoreLEDouble(record.data() + kTime, entry.Time);
  record[kKind] = entry.Kind;
  record[kCategory] = entry.Category;
  PutShortString(record, kText, entry.Text, 255);
  StoreLE64(record.data() + kServerVersion, static_cast<uint64_t>(kEngineVersion));
  StoreLE64(record.data() + kClientVersion, static_cast<uint64_t>(entry.ClientVersion));
  PutShortString(record, kAddress, entry.ClientAddress, 60);
  record[kEncrypted] = entry.Encrypted ? 1 : 0;
  PutShortString(record, kUser, entry.UserName, 30);
  StoreLE16(record.data() + kRequestCode, entry.RequestCode);
  // Request code 0 means no request, and leaves the name empty.
  PutShortString(record, kRequestName, entry.RequestCode ? TDataEngine::GetRequestTraceName(entry.RequestCode) : "",
                 30);
  StoreLE32(record.data() + kThreadId, entry.ThreadId);
  StoreLE32(record.data() + kSessionId, entry.SessionId);
  return record;
}

std::string LogRecordText(const TServerLogRecord& record) {
  // The length byte cannot exceed 255, the limit BuildLogRecord uses for this field, so the read
  // stays within it.
  const uint8_t length = record[log_record::kText];
  return std::string(reinterpret_cast<const char*>(record.data() + log_record::kText + 1), length);
}

}  // namespace tavrix
