// The requests of a logged-in session: its settings and table passwords, opening and closing
// databases, transactions, its own password, and the questions about the server.
#include <cstring>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/lib/dates.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/text_utils.h"
#include "engine/os/system_info.h"
#include "engine/server/cursor_requests.h"
#include "engine/server/data_server.h"
#include "engine/server/directory_relays.h"
#include "engine/server/database_rights.h"
#include "engine/server/server_thread.h"
#include "engine/server/statement_requests.h"
#include "engine/server/table_requests.h"
#include "engine/server/table_structure_requests.h"
#include "engine/server/table_transfer_requests.h"

namespace tavrix {

namespace {

// A client of at least this version sends a keep-tables-open byte after the name in its open
// request. An older one does not, so the byte must not be read from it.
constexpr int64_t kKeepTablesOpenVersion = 41700;
// From this version on, a start-transaction request carries a count and that many table names
// after the directory handle.
constexpr int64_t kTransactionTablesVersion = 40600;

// Does not return, so callers can put it behind a plain `if` and go on as though the test had
// passed. A name that plays no part in the error is passed empty.
[[noreturn]] void RaiseWithNames(uint16_t code, const std::string& user_name, const std::string& database_name) {
  TEngineErrorContext context;
  context.ErrorUserName = user_name;
  context.ErrorDatabaseName = database_name;
  RaiseEngineError(code, context);
}

// The count goes first so that the client knows how many texts follow; an empty list is a single
// zero.
void WriteNames(TRemoteMessage& reply, const std::vector<std::string>& names) {
  reply.WriteInt32(static_cast<int32_t>(names.size()));
  for (const std::string& name : names) reply.WriteText(name);
}

// Sends the value's eight bytes exactly as they lie in memory, without converting it to text or to
// an integer. The copy relies on TDateTime being eight bytes long.
void WriteDateTime(TRemoteMessage& reply, TDateTime value) {
  uint8_t bytes[8];
  std::memcpy(bytes, &value, sizeof bytes);
  reply.WriteItem(bytes, sizeof bytes);
}

}  // namespace

// A case that ends in `break` gets the common reply at the bottom; one that ends in `return` has
// already replied or been rejected. Anything raised on the way, including in the handlers called
// from here, becomes an error reply in the catch block, unless the handler catches it itself.
void TServerThread::DispatchUserRequest(uint16_t code) {
  try {
    TServerSession& session = *Session();
    TDataSession& engine_session = *session.EngineSession;
    TConfiguration& configuration = Server().Configuration();
    const std::string user_name = GetUserName();
    // A directory handle of this session; 11308 for any other.
    auto read_directory = [&]() -> TDataDirectory& {
      auto* directory = static_cast<TDataDirectory*>(
          session.Objects.Find(static_cast<uint32_t>(Request().ReadInt32()), THandleKind::Directory));
      if (!directory) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
      return *directory;
    };
    std::vector<std::string> names;
    switch (code) {
      case 41: case 70: case 110: case 120: case 130: case 131: case 132: case 133:
        // While a record test or a password question waits for the client, nothing may close,
        // end, write back or replace the database and tables the engine is working through.
        if (TCursorRequests::InCallback()) {
          RejectRequest();
          return;
        }
        break;
      default:
        break;
    }
    switch (code) {
      case 40: {  // REQUEST_SESSIONPARAMS
        // The six items are read in wire order before the first setter runs, so a read that raises
        // changes no setting.
        const bool flush = Request().ReadByte() != 0;
        const bool strict = Request().ReadByte() != 0;
        const uint8_t retries = Request().ReadByte();
        // The wire item is signed, and the cast restores the upper half of the range: 40000
        // arrives as -25536 and becomes 40000 again.
        const auto wait = static_cast<uint16_t>(Request().ReadInt16());
        const uint8_t protocol = Request().ReadByte();
        const auto steps = static_cast<uint16_t>(Request().ReadInt16());
        engine_session.SetForceBufferFlush(flush);
        engine_session.SetStrictChangeDetection(strict);
        engine_session.SetLockRetryCount(retries);
        engine_session.SetLockWaitTime(wait);
        // Any value other than lpOptimistic is taken as pessimistic locking, so an unknown
        // protocol byte is not passed on to the engine.
        engine_session.SetLockProtocol(protocol == lpOptimistic ? lpOptimistic : lpPessimistic);
        engine_session.SetProgressSteps(steps);
        break;
      }
      case 41:  // REQUEST_DELALLMEMTABLES
        DeleteOwnMemoryTables(Request().ReadText());
        break;
      case 50:  // REQUEST_GETTABLENAMES
        read_directory().GetTableNames(names);
        break;
      case 60:
        HandleOpenDataDir();
        return;
      case 70: {  // REQUEST_CLOSEDATADIR
        const auto handle = static_cast<uint32_t>(Request().ReadInt32());
        auto* directory = static_cast<TDataDirectory*>(session.Objects.Find(handle, THandleKind::Directory));
        if (!directory) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
        // The handle leaves the table before the directory is closed, so it cannot be looked up
        // again even if closing raises.
        session.Objects.Remove(handle);
        engine_session.CloseDirectory(directory);
        break;
      }
      case 80:  // REQUEST_ADDPASSWORD
        engine_session.AddPassword(Request().ReadText());
        break;
      case 90:  // REQUEST_DELPASSWORD
        engine_session.RemovePassword(Request().ReadText());
        break;
      case 100:  // REQUEST_DELALLPASSWORDS
        engine_session.RemoveAllPasswords();
        break;
      case 110: {  // REQUEST_STARTTRANS
        TDataDirectory& directory = read_directory();
        // An older client sends no list, so `names` stays empty for it and nothing more is read
        // from the request.
        if (ClientVersion() >= kTransactionTablesVersion) {
          const int32_t count = Request().ReadInt32();
          // Without this test a negative count would skip the loop and pass for an empty list.
          if (count < 0) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
          for (int32_t i = 0; i < count; ++i) names.push_back(Request().ReadText());
        }
        directory.StartTransaction(false, names);
        names.clear();
        break;
      }
      case 120: {  // REQUEST_COMMITTRANS
        TDataDirectory& directory = read_directory();
        // The byte has to be read although its value is not used; otherwise the flush flag below
        // would be taken from it.
        Request().ReadByte();  // the client's end-of-transaction flag: the transaction always ends
        const bool flush = Request().ReadByte() != 0;
        directory.Commit(flush, true);
        break;
      }
      case 130:  // REQUEST_ROLLBACKTRANS
        read_directory().Rollback();
        break;
      case 131:  // REQUEST_BACKUP
      case 132:  // REQUEST_BACKUPINFO
      case 133:  // REQUEST_RESTORE
        // The handle is the first item, and read_directory takes it from the request before the
        // handler reads the rest.
        HandleBackupRequest(code, read_directory());
        return;
      case 840: {  // change the password of the session's own user
        const std::string name = Request().ReadText();
        const TSecretText password(Request().ReadText());
        // The name must be the session's own user. The test short-circuits, so no password is set
        // for another name, and both failures give the same error.
        if (!SameTextAscii(name, user_name) || !configuration.SetUserPassword(user_name, password))
          RaiseWithNames(TAVRIX_REMOTENOUSER, name, "");
        break;
      }
      case 900:  // REQUEST_GETDBNAMES
        configuration.GetDatabaseNames(user_name, true, names);
        break;
      case 901:  // REQUEST_GETPROCNAMES
        configuration.GetProcedureNames(user_name, true, names);
        break;
      case 990: {  // REQUEST_GETDBUSER
        const std::string database = Request().ReadText();
        const std::string name = Request().ReadText();
        std::string description, folder;
        TRightsSet rights = 0;
        // The user name is tested before the database is looked up, so a question about another
        // user gets the same error whether or not that database exists.
        if (!SameTextAscii(name, user_name)) RaiseWithNames(TAVRIX_REMOTENODBUSER, name, database);
        if (!configuration.GetDatabase(database, description, folder)) RaiseWithNames(TAVRIX_REMOTENODB, "", database);
        if (!configuration.GetDatabaseUser(database, name, rights)) RaiseWithNames(TAVRIX_REMOTENODBUSER, name, database);
        BeginOkReply();
        Reply().WriteInt32(static_cast<int32_t>(rights));
        EncodeReply();
        return;
      }
      case 1090:
      case 1100:
      case 1240:
      case 1250:
        BeginOkReply();
        if (code == 1090) Reply().WriteText(Server().Name());
        if (code == 1100) Reply().WriteText(Server().Description());
        if (code == 1240) WriteDateTime(Reply(), Now());
        if (code == 1250) WriteDateTime(Reply(), NowUtc());
        EncodeReply();
        return;
      default:
        // The groups are asked in turn, and the first one that returns true ends the chain. The
        // request is rejected only when all five return false, and no common reply is added here
        // in either case.
        if (!TCursorRequests(*this).Dispatch(code) && !DispatchStatementRequest(*this, code) &&
            !DispatchTableRequest(*this, code) && !DispatchTableStructureRequest(*this, code) &&
            !DispatchTableTransferRequest(*this, code))
          RejectRequest();
        return;
    }
    BeginOkReply();
    // These three codes are the ones whose reply lists `names`; the other cases that reach this
    // point send an OK reply without items.
    if (code == 50 || code == 900 || code == 901) WriteNames(Reply(), names);
    EncodeReply();
  } catch (...) {
    ReplyError(std::current_exception());
  }
}

void TServerThread::DeleteOwnMemoryTables(const std::string& process) {
  // Only the caller's own in-memory database: another client's process text reaches nothing.
  if (!SameTextAscii(process, Session()->ClientProcess)) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
  TDataEngine& engine = Server().Engine();
  // The folder is built from the address of the session's first connect, not the current one, so a
  // client that re-connected from elsewhere still reaches the database it filled. The delimiter is
  // needed because patterns and file names are appended directly.
  const std::string folder = AppendPathDelimiter(
      ResolveDatabaseFolder(Server().Configuration(), kMemoryDatabaseName, GetUserName(), Session()->ClientProcess,
                            Session()->MemoryAddress));
  // One pass for each of twelve extensions: the data, index and BLOB files, each in its plain,
  // temporary, upgrade and backup form. Files with other endings stay.
  for (const std::string* extension :
       {&engine.TableDataExtension, &engine.TableDataTempExtension, &engine.TableDataUpgradeExtension,
        &engine.TableDataBackupExtension, &engine.TableIndexExtension, &engine.TableIndexTempExtension,
        &engine.TableIndexUpgradeExtension, &engine.TableIndexBackupExtension, &engine.TableBlobExtension,
        &engine.TableBlobTempExtension, &engine.TableBlobUpgradeExtension, &engine.TableBlobBackupExtension}) {
    std::vector<std::string> names;
    engine.GetTableNames(true, folder + "*" + *extension, names, true);
    engine.LockMemoryFiles();
    // A file that cannot be deleted (one still open) is passed over.
    for (const std::string& name : names) engine.DeleteFile(folder + name, true);
    engine.UnlockMemoryFiles();
  }
}

// The items depend on the code. A backup sends file, description, level, table names and two
// flags; a restore sends the same without description and level; backup info sends only the file.
// There is no catch here, so errors travel to DispatchUserRequest, which replies with them.
void TServerThread::HandleBackupRequest(uint16_t code, TDataDirectory& directory) {
  // Backup info (132) needs the restore right, as a restore does. The right is tested before any
  // further item is read.
  CheckDirectoryRight(directory, code == 131 ? drBackup : drRestore, GetUserName());
  const std::string named_file = Request().ReadText();
  std::string description;
  uint8_t level = 0;
  if (code == 131) {
    description = Request().ReadText();
    level = Request().ReadByte();
  }
  std::vector<std::string> names;
  bool progress = false, log = false;
  if (code != 132) {
    const int32_t count = Request().ReadInt32();
    // As with transactions, a negative count is an error and not an empty list.
    if (count < 0) RaiseEngineError(TAVRIX_REMOTEINVREQUEST);
    for (int32_t i = 0; i < count; ++i) {
      names.push_back(Request().ReadText());
      // A table of this database: a folder in the name would reach another database's tables.
      CheckClientTableName(names.back());
    }
    progress = Request().ReadByte() != 0;
    log = Request().ReadByte() != 0;
  }
  // The server's own file, in the database or transfer folder; a backup never over a table.
  const std::string file_name = ClientTransferFile(directory, named_file, code == 131);
  TDateTime backup_time = 0;
  bool done = false;
  {
    // The client's wishes become this database's own callbacks, relayed while the request runs.
    TDirectoryRelays relays(*this, directory, progress, log);
    if (code == 131) done = directory.Backup(file_name, description, level, names, false, false);
    // Here `description`, `names` and `backup_time` are results: they are still empty or zero at
    // this point, and the reply below sends what the call leaves in them.
    if (code == 132) done = directory.GetBackupInfo(file_name, description, names, backup_time);
    if (code == 133) done = directory.Restore(file_name, names, false, false);
  }
  BeginOkReply();
  // The relays ended with the block above, before the reply was begun. A false result still goes
  // out in an OK reply, as a zero byte; only something raised becomes an error reply.
  Reply().WriteByte(done ? 1 : 0);
  if (code == 132) {
    Reply().WriteText(description);
    WriteDateTime(Reply(), backup_time);
    WriteNames(Reply(), names);
  }
  EncodeReply();
}

// Has its own catch because a failure after the directory is opened must be undone before the
// error reply is sent.
void TServerThread::HandleOpenDataDir() {
  TServerSession& session = *Session();
  TDataSession& engine_session = *session.EngineSession;
  TDataDirectory* directory = nullptr;
  uint32_t handle = 0;
  try {
    const std::string name = Request().ReadText();
    // The version test must stand first: it keeps the byte from being read when an older client
    // has not sent it.
    const bool keep_tables_open = ClientVersion() >= kKeepTablesOpenVersion && Request().ReadByte() != 0;
    const std::string user_name = GetUserName();
    TConfiguration& configuration = Server().Configuration();
    const std::string folder =
        ResolveDatabaseFolder(configuration, name, user_name, session.ClientProcess, session.MemoryAddress);
    directory = engine_session.OpenDirectory(name, folder, keep_tables_open, false, true);
    // The rights are set before the directory gets a handle, so a request cannot find it without
    // them.
    directory->Rights = DatabaseRightsOf(configuration, name, user_name);
    handle = session.Objects.Add(directory, THandleKind::Directory);
    BeginOkReply();
    Reply().WriteInt32(static_cast<int32_t>(handle));
    Reply().WriteByte(directory->ReadOnly() ? 1 : 0);
    EncodeReply();
  } catch (...) {
    // Undoes only what was reached: zero means that no handle was stored, and a null directory
    // means that none was opened. The handle goes first so that it does not point to a closed
    // directory.
    if (handle != 0) session.Objects.Remove(handle);
    if (directory) engine_session.CloseDirectory(directory);
    ReplyError(std::current_exception());
  }
}

}  // namespace tavrix
