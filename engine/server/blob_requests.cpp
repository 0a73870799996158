// The main port's BLOB requests: a BLOB field of a record buffer opened through the server's
// cursor, read and written at offsets, sized and closed. The record buffer travels with every
// request, since an open field holds the buffer's negated handle.
#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/server/cursor_requests.h"
#include "engine/server/data_server.h"
#include "engine/server/server_thread.h"

namespace tavrix {

// A BLOB travels whole in one reply when it is opened, so none may grow past what one message
// carries: an offset far out would otherwise make the server set aside that much memory.
void TCursorRequests::CheckBlobLength(uint64_t length) {
  if (length > uint64_t(thread_.Server().MaxMessageSize())) RaiseEngineError(TAVRIX_INVALIDBLOBLEN);
}

void TCursorRequests::Blob(uint16_t code) {
  TDataCursor& cursor = ReadCursor();
  TRemoteMessage& request = thread_.Request();
  TRemoteMessage& reply = thread_.Reply();
  if (code == 660) {  // REQUEST_FREEALLBLOBS
    cursor.FreeAllBlobs(request.ReadByte() != 0);
    Begin();
    End();
    return;
  }
  const int32_t field = request.ReadInt16();
  std::vector<uint8_t> record = ReadRecordItem(cursor);
  switch (code) {
    case 640: {  // REQUEST_OPENBLOB
      const uint8_t mode = request.ReadByte();
      const bool table_field = request.ReadByte() != 0;
      // The record's reference is the table's, not whatever blocks the client wrote there.
      cursor.TakeStoredBlobReference(field, record, table_field);
      const int32_t size = cursor.OpenBlob(field, record, false, false, table_field, mode);
      std::vector<uint8_t> content(size_t(std::max(size, 0)), 0);
      if (size > 0) cursor.GetBlob(field, record, table_field, uint32_t(size), content.data(), 0);
      Begin();
      reply.WriteItem(record.data(), int32_t(record.size()));
      reply.WriteInt32(size);
      reply.WriteItem(content.data(), int32_t(content.size()));
      End();
      return;
    }
    case 650: {  // REQUEST_FREEBLOB
      cursor.FreeBlob(field, record, false, request.ReadByte() != 0);
      Begin();
      End();
      return;
    }
    case 670: {  // REQUEST_GETBLOB
      const auto offset = static_cast<uint32_t>(request.ReadInt32());
      const int32_t asked = request.ReadInt32();
      const bool table_field = request.ReadByte() != 0;
      if (asked < 0) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
      // No more room than the BLOB has past the offset, whatever the client asks.
      const auto size = uint32_t(std::max(cursor.GetBlobSize(field, record, table_field), 0));
      const uint32_t n = offset < size ? std::min(uint32_t(asked), size - offset) : 0;
      std::vector<uint8_t> bytes(n, 0);
      const uint32_t read = n > 0 ? cursor.GetBlob(field, record, table_field, n, bytes.data(), offset) : 0;
      Begin();
      reply.WriteInt32(int32_t(read));
      reply.WriteItem(bytes.data(), int32_t(read));
      End();
      return;
    }
    case 680: {  // REQUEST_PUTBLOB
      const auto offset = static_cast<uint32_t>(request.ReadInt32());
      const int32_t n = request.ReadInt32();
      std::vector<uint8_t> bytes = ReadArrayItem(n < 0 ? -1 : 1, n);
      const bool table_field = request.ReadByte() != 0;
      CheckBlobLength(uint64_t(offset) + uint32_t(n));
      cursor.PutBlob(field, record, table_field, uint32_t(n), bytes.data(), offset);
      break;
    }
    case 690: {  // REQUEST_TRUNCATEBLOB
      const int32_t size = request.ReadInt32();
      const bool table_field = request.ReadByte() != 0;
      if (size < 0) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
      CheckBlobLength(uint64_t(size));
      cursor.TruncateBlob(field, record, table_field, uint32_t(size));
      break;
    }
    default: {  // 700 REQUEST_GETBLOBSIZE
      const bool table_field = request.ReadByte() != 0;
      const int32_t size = cursor.GetBlobSize(field, record, table_field);
      Begin();
      reply.WriteInt32(size);
      End();
      return;
    }
  }
  Begin();
  reply.WriteItem(record.data(), int32_t(record.size()));
  End();
}

}  // namespace tavrix
