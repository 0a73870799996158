/*
 * Serves requests on whole tables: existence, size, flushing, repair, upgrade, delete, rename and
 * optimise. DispatchTableRequest accepts a fixed set of codes and hands them to
 * TTableRequests::Handle inside RunGuardedRequest, which answers failures. Flushing and size need
 * an open cursor, while the operations that change or verify a table by name check the user's
 * right and then take a closed cursor through NameClosedTable. Progress and log relays last only
 * for the engine call, and the OK reply begins after it.
 */
#include "engine/server/table_requests.h"

#include <algorithm>

#include "engine/core/data_directory.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/os/safe_object.h"
#include "engine/server/cursor_requests.h"
#include "engine/server/database_rights.h"
#include "engine/server/directory_relays.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/statement_relays.h"
#include "engine/server/statement_requests.h"
#include "engine/server/table_request_helpers.h"

namespace tavrix {

namespace {

class TTableRequests {
 public:
  explicit TTableRequests(TServerThread& thread) : thread_(thread), session_(*thread.Session()) {}

  void Handle(uint16_t code) {
    TRemoteMessage& request = thread_.Request();
    // This request starts with a database handle, not a cursor's, so it must be dealt with before
    // ReadCursor takes the first number. It also ends its own reply, as it returns before the
    // shared End.
    if (code == 450) {  // REQUEST_TABLEEXISTS
      auto* directory = static_cast<TDataDirectory*>(
          session_.Objects.Find(static_cast<uint32_t>(request.ReadInt32()), THandleKind::Directory));
      if (!directory) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
      const std::string name = request.ReadText();
      CheckClientTableName(name);
      const bool exists = directory->TableExists(name, false, false);
      Begin();
      thread_.Reply().WriteByte(exists ? 1 : 0);
      End();
      return;
    }
    TDataCursor& cursor = ReadCursor();
    switch (code) {
      case 320:  // REQUEST_FLUSHOSBUFFERS
        if (!cursor.IsOpen()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
        cursor.FlushOSBuffers();
        Begin();
        break;
      case 451: {  // REQUEST_TABLESIZE
        if (!cursor.IsOpen()) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
        const int64_t size = static_cast<int64_t>(cursor.GetTableSize());
        Begin();
        thread_.Reply().WriteInt64(size);
        break;
      }
      case 490: {  // REQUEST_REPAIRTABLE
        // The right is tested before NameClosedTable, which changes the cursor: it sets the table
        // name, Exclusive to true and ReadOnly to false, and nothing here sets them back.
        CheckRight(cursor, drMaintain);
        NameClosedTable(cursor, request.ReadText());
        const bool verify_only = request.ReadByte() != 0;
        const bool upgrading = request.ReadByte() != 0;
        const bool progress = request.ReadByte() != 0;
        const bool log = request.ReadByte() != 0;
        const bool force_rebuild = request.ReadByte() != 0;
        bool sound = false;
        {
          // The client's progress flag switches on step progress (kind 4) here, not the plain
          // progress of kind 2, which stays off.
          TCursorRelays relays(thread_, cursor, false, progress, log);
          sound = cursor.RepairTable(verify_only, upgrading, progress, log, force_rebuild);
        }
        Begin();
        thread_.Reply().WriteByte(sound ? 1 : 0);
        break;
      }
      case 500: {  // REQUEST_UPGRADETABLE
        CheckRight(cursor, drMaintain);
        NameClosedTable(cursor, request.ReadText());
        const bool progress = request.ReadByte() != 0;
        const bool log = request.ReadByte() != 0;
        {
          TCursorRelays relays(thread_, cursor, false, progress, log);
          cursor.UpgradeTable(progress, log);
        }
        Begin();
        break;
      }
      case 520:  // REQUEST_DELETETABLE
        CheckRight(cursor, drDrop);
        NameClosedTable(cursor, request.ReadText());
        cursor.DeleteTable();
        Begin();
        break;
      case 530: {  // REQUEST_RENAMETABLE
        CheckRight(cursor, drRename);
        NameClosedTable(cursor, request.ReadText());
        const std::string new_name = request.ReadText();
        // The new name obeys the same rule as the old one, which NameClosedTable has checked;
        // otherwise a rename could move the table out of the database's folder.
        CheckClientTableName(new_name);
        cursor.RenameTable(new_name);
        Begin();
        break;
      }
      case 540: {  // REQUEST_OPTIMIZETABLE
        CheckRight(cursor, drMaintain);
        NameClosedTable(cursor, request.ReadText());
        const std::string index_name = request.ReadText();
        const bool no_backup = request.ReadByte() != 0;
        const bool progress = request.ReadByte() != 0;
        {
          // Unlike repair and upgrade, optimising reports plain progress (kind 2) and sends no log
          // lines.
          TCursorRelays relays(thread_, cursor, progress, false, false);
          cursor.OptimizeTable(index_name, no_backup);
        }
        Begin();
        break;
      }
      default:
        RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    }
    // Closes the reply that the case above began; a case that throws never gets here.
    End();
  }

 private:
  TDataCursor& ReadCursor() { return ReadTableCursor(thread_); }
  void CheckRight(TDataCursor& cursor, int32_t right) {
    CheckDirectoryRight(cursor.Directory(), right, thread_.GetUserName());
  }
  void Begin() { thread_.BeginOkReply(); }
  void End() { thread_.EncodeReply(); }

  TServerThread& thread_;
  TServerSession& session_;
};

}  // namespace

void CheckClientTableName(const std::string& name) {
  // The length 3 is given because the last character is a NUL, at which a plain C string would
  // end. So "a/b", "a\b" and a name with an embedded NUL are refused, while "Orders" passes.
  if (name.empty() || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
}

bool DispatchTableRequest(TServerThread& thread, uint16_t code) {
  // Keep in step with Handle: a code missing here is never served, and one without a case there is
  // answered as an invalid request.
  static constexpr uint16_t kCodes[] = {320, 450, 451, 490, 500, 520, 530, 540};
  if (std::find(std::begin(kCodes), std::end(kCodes), code) == std::end(kCodes)) return false;
  RunGuardedRequest(thread, [&] { TTableRequests(thread).Handle(code); });
  return true;
}

}  // namespace tavrix
