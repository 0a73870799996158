/*
 * Turns table and index operations into one request each, nearly all sent through a remote cursor.
 * A method hands the cursor's Call a request number, a function that writes the items and one that
 * reads the reply, with an empty one where there is nothing to write or read. Emptying the table
 * and changing its indexes end by letting the cursor read its new state from the reply; operations
 * that name a table leave that state alone. Items are written without names, so the order of the
 * writes is the format.
 */
#include "engine/cursor/remote_table_operations.h"

#include <cstring>

#include "engine/core/remote_connection.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/table_structure_wire.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

void WriteFlag(TRemoteMessage& m, bool on) { m.WriteByte(on ? 1 : 0); }

}  // namespace

// Needs no cursor, so it does the locking and the status check for itself. The lock lasts until
// the answer byte is read, and a server error raises instead of counting as a missing table.
bool RemoteTableExists(TRemoteDatabase& database, const std::string& table) {
  TRemoteConnection& connection = database.Connection();
  auto guard = connection.Lock();
  TRemoteMessage& request = connection.BeginRequest();
  request.WriteInt32(int32_t(database.Handle()));
  request.WriteText(table);
  connection.CheckReplyError(connection.SendAndReceive(450, TResend::Never));
  return connection.Reply().ReadByte() != 0;
}

void TRemoteTableOperations::FlushBuffers(bool write_when_exclusive, bool trim, bool touch_data, bool touch_index,
                                          bool touch_blob) {
  cursor_.Call(
      310, false,
      [&](TRemoteMessage& m) {
        // Five bytes in the order of the parameters: trim alone sends 0, 1, 0, 0, 0.
        for (bool option : {write_when_exclusive, trim, touch_data, touch_index, touch_blob}) WriteFlag(m, option);
      },
      {});
}

void TRemoteTableOperations::FlushOSBuffers() { cursor_.Call(320, false, {}, {}); }

int64_t TRemoteTableOperations::TableSize() {
  int64_t size = 0;
  cursor_.Call(451, false, {}, [&](TRemoteMessage& m) { size = m.ReadInt64(); });
  return size;
}

void TRemoteTableOperations::EmptyTable() {
  // Without the new state the cursor would go on with the record count it had before the table was
  // emptied.
  cursor_.Call(510, false, {}, [&](TRemoteMessage& m) { cursor_.ReadState(m); });
}

void TRemoteTableOperations::AddIndex(const TIndexDescriptor& descriptor, bool primary, bool progress) {
  // Both requests carry the same items; the number alone tells the server whether the index is the
  // primary one.
  cursor_.Call(
      primary ? 600 : 610, true,
      [&](TRemoteMessage& m) {
        m.WriteItem(descriptor.Bytes.data(), int32_t(descriptor.Bytes.size()));
        WriteFlag(m, progress);
      },
      [&](TRemoteMessage& m) { cursor_.ReadState(m); });
}

void TRemoteTableOperations::DeleteIndex(const std::string& name) {
  cursor_.Call(620, true, [&](TRemoteMessage& m) { m.WriteText(name); },
               [&](TRemoteMessage& m) { cursor_.ReadState(m); });
}

void TRemoteTableOperations::DeleteAllIndexes() {
  cursor_.Call(630, true, {}, [&](TRemoteMessage& m) { cursor_.ReadState(m); });
}

std::array<uint8_t, 512> TRemoteTableOperations::GetDataHeader(const std::string& table, std::string* password) {
  std::array<uint8_t, 512> header{};
  cursor_.Call(
      440, false, [&](TRemoteMessage& m) { m.WriteText(table); },
      [&](TRemoteMessage& m) {
        // The whole header or nothing.
        if (m.ReadItem(header.data(), int32_t(header.size())) != int32_t(header.size()))
          RaiseEngineError(TAVRIX_UNCOMPRESS);
        // The text is read even when the caller passed no pointer; the caller's string is set only
        // once the whole header has arrived.
        const std::string text = m.ReadText();
        if (password) *password = text;
      });
  return header;
}

void TRemoteTableOperations::CreateTable(const std::string& table, const TTableStructure& s, bool temporary) {
  cursor_.Call(
      470, false,
      [&](TRemoteMessage& m) {
        m.WriteText(table);
        WriteFlag(m, temporary);
        WriteTableAttributes(m, s);
        // The flag stands between attributes and fields; AlterTable has three flags of its own in
        // that place.
        WriteFlag(m, s.Overwrite);
        WriteTableFields(m, s);
      },
      {});
}

void TRemoteTableOperations::AlterTable(const std::string& table, const TTableStructure& s, bool no_backup,
                                        bool progress, bool ask_data_lost) {
  cursor_.Call(
      480, false,
      [&](TRemoteMessage& m) {
        m.WriteText(table);
        WriteTableAttributes(m, s);
        WriteFlag(m, no_backup);
        WriteFlag(m, progress);
        WriteFlag(m, ask_data_lost);
        WriteTableFields(m, s);
      },
      {});
}

bool TRemoteTableOperations::RepairTable(const std::string& table, bool verify_only, bool force_rebuild, bool log,
                                         bool steps) {
  bool sound = false;
  cursor_.Call(
      490, false,
      [&](TRemoteMessage& m) {
        m.WriteText(table);
        // This is not the parameter order: steps and log come before force_rebuild, and the second
        // byte is always 0. Verifying with a log alone sends 1, 0, 0, 1, 0.
        for (bool option : {verify_only, false, steps, log, force_rebuild}) WriteFlag(m, option);
      },
      [&](TRemoteMessage& m) { sound = m.ReadByte() != 0; });
  return sound;
}

void TRemoteTableOperations::UpgradeTable(const std::string& table, bool progress, bool log) {
  cursor_.Call(
      500, false,
      [&](TRemoteMessage& m) {
        m.WriteText(table);
        WriteFlag(m, progress);
        WriteFlag(m, log);
      },
      {});
}

void TRemoteTableOperations::DeleteTable(const std::string& table) {
  cursor_.Call(520, false, [&](TRemoteMessage& m) { m.WriteText(table); }, {});
}

void TRemoteTableOperations::RenameTable(const std::string& table, const std::string& new_name) {
  cursor_.Call(
      530, false,
      [&](TRemoteMessage& m) {
        m.WriteText(table);
        m.WriteText(new_name);
      },
      {});
}

void TRemoteTableOperations::OptimizeTable(const std::string& table, const std::string& index, bool no_backup,
                                           bool progress) {
  cursor_.Call(
      540, false,
      [&](TRemoteMessage& m) {
        m.WriteText(table);
        // The index name is written even when empty, so the two flags keep their places.
        m.WriteText(index);
        WriteFlag(m, no_backup);
        WriteFlag(m, progress);
      },
      {});
}

}  // namespace tavrix
