// TRemoteCursor: the table transfers a server runs for its client: copy, delimited-text import
// and export in the server's files, and table streams that travel in the messages.
#include <algorithm>
#include <limits>

#include "engine/core/remote_connection.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

constexpr uint16_t kCopyTable = 550;
constexpr uint16_t kImportTable = 560;
constexpr uint16_t kExportTable = 570;
constexpr uint16_t kLoadFromStream = 580;
constexpr uint16_t kSaveToStream = 590;
constexpr size_t kMaxTextFields = 1024;
// Most bytes of a stream one request can carry beside its other items.
constexpr size_t kMaxStreamBytes = size_t(std::numeric_limits<int32_t>::max()) - 4096;

}  // namespace

void TRemoteCursor::CopyTable(const std::string& table, const std::string& database, bool copy_indexes) {
  Call(
      kCopyTable, false,
      [&](TRemoteMessage& m) {
        m.WriteText(table);
        m.WriteText(database);
        m.WriteByte(copy_indexes ? 1 : 0);
        m.WriteByte(progress_ ? 1 : 0);
      },
      [&](TRemoteMessage& m) { ReadState(m); });
  block_count_ = 0;
}

void TRemoteCursor::ImportTable(const TDelimitedTextParams& params) { TextTransfer(kImportTable, params); }

void TRemoteCursor::ExportTable(const TDelimitedTextParams& params) { TextTransfer(kExportTable, params); }

void TRemoteCursor::TextTransfer(uint16_t code, const TDelimitedTextParams& params) {
  if (params.Fields.size() > kMaxTextFields) RaiseEngineError(TAVRIX_OUTOFRANGE);
  Call(
      code, true,
      [&](TRemoteMessage& m) {
        m.WriteText(params.FileName);
        m.WriteByte(static_cast<uint8_t>(params.Delimiter));
        m.WriteInt16(static_cast<int16_t>(params.Fields.size()));
        for (const TFieldDefinition& field : params.Fields)
          m.WriteItem(field.Bytes.data(), int32_t(field.Bytes.size()));
        m.WriteText(params.DateFormat);
        m.WriteText(params.TimeFormat);
        m.WriteByte(static_cast<uint8_t>(params.DecimalChar));
        m.WriteByte(params.FieldNamesLine ? 1 : 0);
        m.WriteByte(progress_ ? 1 : 0);
      },
      [&](TRemoteMessage& m) { ReadState(m); });
  block_count_ = 0;
}

void TRemoteCursor::LoadFromStream(std::span<const uint8_t> stream, uint8_t mode) {
  // The stream travels as one item with a 32-bit size: a longer one would go cut short.
  if (stream.size() > kMaxStreamBytes) RaiseEngineError(TAVRIX_OUTOFRANGE);
  Call(
      kLoadFromStream, true,
      [&](TRemoteMessage& m) {
        m.WriteInt32(static_cast<int32_t>(stream.size()));
        m.WriteItem(stream.data(), static_cast<int32_t>(stream.size()));
        m.WriteByte(mode);
        m.WriteByte(progress_ ? 1 : 0);
        m.WriteByte(record_error_ ? 1 : 0);
      },
      [&](TRemoteMessage& m) { ReadState(m); });
  block_count_ = 0;
}

std::vector<uint8_t> TRemoteCursor::SaveToStream(uint8_t mode) {
  std::vector<uint8_t> stream;
  Call(
      kSaveToStream, true,
      [&](TRemoteMessage& m) {
        m.WriteByte(mode);
        m.WriteByte(progress_ ? 1 : 0);
      },
      [&](TRemoteMessage& m) {
        // The size announced must be the item's, within the reply.
        const int32_t size = m.ReadInt32();
        if (size < 0 || size > m.Total()) RaiseEngineError(TAVRIX_UNCOMPRESS);
        stream.assign(size_t(size), 0);
        if (m.ReadItem(stream.data(), size) != size) RaiseEngineError(TAVRIX_UNCOMPRESS);
        ReadState(m);
      });
  return stream;
}

}  // namespace tavrix
