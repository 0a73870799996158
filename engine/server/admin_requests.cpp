// The administration requests 850 to 1250: users, databases and procedures with their user
// entries, scheduled events, the server-wide settings, the log, the main server and its
// sessions. Each reads its items, makes one call, and writes its reply; a false answer of the
// configuration becomes the engine error of the request.
#include <cstring>

#include "engine/lib/error_codes.h"
#include "engine/lib/text_utils.h"
#include "engine/os/system_info.h"
#include "engine/server/admin_items.h"
#include "engine/server/admin_session.h"
#include "engine/server/admin_thread.h"
#include "engine/server/data_server.h"

namespace tavrix {

namespace {

// Error codes of this channel that the engine's code list does not name.
constexpr uint16_t kInvalidProcedure = 11299, kUnknownProcedure = 11300, kDuplicateProcedure = 11301;
constexpr uint16_t kInvalidProcedureUser = 11302, kUnknownProcedureUser = 11303, kDuplicateProcedureUser = 11304;
constexpr uint16_t kInvalidEvent = 11305, kUnknownEvent = 11306, kDuplicateEvent = 11307;

// Compares without regard to ASCII case, so "memory" and "MEMORY" are refused as well as "Memory".
// Only REQUEST_ADDDB asks it.
bool ReservedDatabaseName(const std::string& name) {
  return name.empty() || SameTextAscii(name, "Memory") || SameTextAscii(name, "Remote_Query");
}

}  // namespace

// Fills the error's context with the names concerned and raises through the engine. The handlers
// go straight on after a call to it, with no return of their own, so they count on it to throw;
// DispatchAdminRequest catches the exception and turns it into the reply. Arguments left out stay
// empty in the context.
void TAdminThread::Raise(uint16_t code, const std::string& user, const std::string& database,
                         const std::string& procedure, const std::string& event) {
  TEngineErrorContext context;
  context.ErrorUserName = user;
  context.ErrorDatabaseName = database;
  context.ErrorProcedureName = procedure;
  context.ErrorEventName = event;
  Server().Engine().RaiseError(code, context);
}

// Picks the handler by the range the code lies in and runs it. False means only that the code is
// no administration request, and nothing has been replied then. A request that failed still gives
// true, because its error has become the reply.
bool TAdminThread::DispatchAdminRequest(uint16_t code) {
  void (TAdminThread::*handler)(uint16_t) = nullptr;
  if (code >= REQUEST_GETUSERNAMES && code <= REQUEST_GETUSER) {
    handler = &TAdminThread::UserRequest;
  } else if (code >= REQUEST_GETDBNAMES && code <= REQUEST_GETPROCUSER) {
    // The two groups interleave and differ in the last digit: 910 goes to DatabaseRequest, 911 to
    // ProcedureRequest.
    handler = code % 10 == 0 ? &TAdminThread::DatabaseRequest : &TAdminThread::ProcedureRequest;
  } else if (code >= REQUEST_GETEVENTNAMES && code <= REQUEST_GETEVENT) {
    handler = &TAdminThread::EventRequest;
  } else if (code >= REQUEST_MODIFYCONFIG && code <= REQUEST_GETADMINADDRESS) {
    handler = &TAdminThread::ServerRequest;
  } else if (code >= REQUEST_GETSESSIONS && code <= REQUEST_GETUTCDATETIME) {
    handler = &TAdminThread::SessionRequest;
  }
  // Refuses numbers that lie inside a range but name no request: 905 for its last digit, 861
  // because a final 1 belongs to procedures alone. The handlers rely on this, as their last branch
  // takes whatever code is left without testing it.
  if (!handler || code % 10 > 1 || (code % 10 == 1 && handler != &TAdminThread::ProcedureRequest)) return false;
  try {
    (this->*handler)(code);
    // Encoding stands inside the try so that a failure in it is also answered as an error.
    EncodeReply();
  } catch (...) {
    ReplyError(std::current_exception());
  }
  return true;
}

// The list request carries no items and is answered first; every other user request starts with
// the user's name.
void TAdminThread::UserRequest(uint16_t code) {
  TConfiguration& configuration = Server().Configuration();
  TRemoteMessage& in = Request();
  TRemoteMessage& out = Reply();
  // Decides both whether the maximum is read from a request and whether it is written to a reply,
  // so that an older client finds exactly the items it expects.
  const bool with_max = ClientVersion() >= kUserMaxConnectionsVersion;
  if (code == REQUEST_GETUSERNAMES) {
    std::vector<std::string> names;
    configuration.GetUserNames(names);
    WriteNameList(out, names);
    return;
  }
  const std::string name = in.ReadText();
  if (code == REQUEST_ADDUSER || code == REQUEST_MODIFYUSER) {
    TSecretText password(in.ReadText());
    const std::string description = in.ReadText();
    const bool administrator = in.ReadByte() != 0;
    // An older client sends no such item; reading one anyway would run past its request, so 100 is
    // taken instead.
    const uint16_t max_connections = with_max ? static_cast<uint16_t>(in.ReadInt16()) : 100;
    if (code == REQUEST_ADDUSER) {
      if (name.empty()) Raise(TAVRIX_REMOTEINVUSER, name);
      if (!configuration.AddUser(name, password, description, administrator, max_connections))
        Raise(TAVRIX_REMOTEDUPUSER, name);
      return;
    }
    // Stored passwords never leave the server, so a change that sends none keeps the stored one.
    std::lock_guard guard(configuration.Lock());
    TSecretText stored;
    std::string old_description;
    bool old_administrator = false;
    uint16_t old_max = 0;
    // The call serves twice: it fetches the stored password and shows that the user exists, which
    // is why the result of ModifyUser is not looked at.
    if (!configuration.GetUser(name, stored, old_description, old_administrator, old_max))
      Raise(TAVRIX_REMOTENOUSER, name);
    if (password.Empty()) password = stored;
    configuration.ModifyUser(name, password, description, administrator, max_connections);
    return;
  }
  if (code == REQUEST_DELETEUSER) {
    if (!configuration.DeleteUser(name)) Raise(TAVRIX_REMOTENOUSER, name);
    return;
  }
  // Only REQUEST_GETUSER gets this far. The password is fetched because GetUser hands out all the
  // fields together, and is then left unused.
  TSecretText password;
  std::string description;
  bool administrator = false;
  uint16_t max_connections = 0;
  if (!configuration.GetUser(name, password, description, administrator, max_connections))
    Raise(TAVRIX_REMOTENOUSER, name);
  // The password item stays empty: an administrator sets passwords, never reads them.
  out.WriteText("");
  out.WriteText(description);
  out.WriteByte(administrator ? 1 : 0);
  if (with_max) out.WriteInt16(static_cast<int16_t>(max_connections));
}

// Works in two stages. Requests that need just the database's name are finished in the first
// switch; those about a database user fall out of it, read the user's name as well and are
// finished in the second.
void TAdminThread::DatabaseRequest(uint16_t code) {
  TConfiguration& configuration = Server().Configuration();
  TRemoteMessage& in = Request();
  TRemoteMessage& out = Reply();
  if (code == REQUEST_GETDBNAMES) {
    std::vector<std::string> names;
    configuration.GetDatabaseNames(SessionUser(), false, names);
    WriteNameList(out, names);
    return;
  }
  const std::string name = in.ReadText();
  switch (code) {
    case REQUEST_ADDDB:
    case REQUEST_MODIFYDB: {
      const std::string description = in.ReadText();
      const std::string directory = in.ReadText();
      // Set by the configuration when the directory is the trouble, which the plain false of a
      // duplicate or unknown name could not tell.
      bool directory_failed = false;
      if (code == REQUEST_ADDDB) {
        if (ReservedDatabaseName(name)) Raise(TAVRIX_REMOTEINVDB, {}, name);
        const bool added = configuration.AddDatabase(name, description, directory, directory_failed);
        // Looked at before the result, so that a bad directory is reported as an invalid database
        // and not as a duplicate one.
        if (directory_failed) Raise(TAVRIX_REMOTEINVDB, {}, name);
        if (!added) Raise(TAVRIX_REMOTEDUPDB, {}, name);
      } else {
        const bool changed = configuration.ModifyDatabase(name, description, directory, directory_failed);
        if (directory_failed) Raise(TAVRIX_REMOTEINVDB, {}, name);
        if (!changed) Raise(TAVRIX_REMOTENODB, {}, name);
      }
      return;
    }
    case REQUEST_DELETEDB:
      if (!configuration.DeleteDatabase(name)) Raise(TAVRIX_REMOTENODB, {}, name);
      return;
    case REQUEST_GETDB: {
      std::string description, directory;
      if (!configuration.GetDatabase(name, description, directory)) Raise(TAVRIX_REMOTENODB, {}, name);
      out.WriteText(description);
      out.WriteText(directory);
      return;
    }
    case REQUEST_GETDBUSERNAMES: {
      std::vector<std::string> names;
      if (!configuration.GetDatabaseUserNames(name, names)) Raise(TAVRIX_REMOTENODB, {}, name);
      WriteNameList(out, names);
      return;
    }
    // Leaves the switch with only the database user requests 960 to 990, whose next item is the
    // user's name.
    default:
      break;
  }
  const std::string user = in.ReadText();
  if (code == REQUEST_ADDDBUSER && user.empty()) Raise(TAVRIX_REMOTEINVDBUSER, user, name);
  std::string description, directory;
  // Asked only for its answer; the texts are not used. With an unknown database ruled out here, a
  // false from the calls below can be reported as a matter of the user entry.
  if (!configuration.GetDatabase(name, description, directory)) Raise(TAVRIX_REMOTENODB, {}, name);
  TRightsSet rights = 0;
  switch (code) {
    case REQUEST_ADDDBUSER:
      // The rights follow the user's name only when adding or modifying, so they are read in these
      // two cases and not ahead of the switch.
      rights = static_cast<TRightsSet>(in.ReadInt32());
      if (!configuration.AddDatabaseUser(name, user, rights)) Raise(TAVRIX_REMOTEDUPDBUSER, user, name);
      return;
    case REQUEST_MODIFYDBUSER:
      rights = static_cast<TRightsSet>(in.ReadInt32());
      if (!configuration.ModifyDatabaseUser(name, user, rights)) Raise(TAVRIX_REMOTENODBUSER, user, name);
      return;
    case REQUEST_DELETEDBUSER:
      if (!configuration.DeleteDatabaseUser(name, user)) Raise(TAVRIX_REMOTENODBUSER, user, name);
      return;
    // REQUEST_GETDBUSER is the one code left, and its reply is just the rights as a 32-bit item.
    default:
      if (!configuration.GetDatabaseUser(name, user, rights)) Raise(TAVRIX_REMOTENODBUSER, user, name);
      out.WriteInt32(static_cast<int32_t>(rights));
  }
}

// Follows the two stages of DatabaseRequest with codes ending in 1. A procedure has a description
// but no directory, so a false answer has a single meaning for each call and no second flag is
// needed.
void TAdminThread::ProcedureRequest(uint16_t code) {
  TConfiguration& configuration = Server().Configuration();
  TRemoteMessage& in = Request();
  TRemoteMessage& out = Reply();
  if (code == REQUEST_GETPROCNAMES) {
    std::vector<std::string> names;
    configuration.GetProcedureNames(SessionUser(), true, names);
    WriteNameList(out, names);
    return;
  }
  const std::string name = in.ReadText();
  switch (code) {
    case REQUEST_ADDPROC:
      if (name.empty()) Raise(kInvalidProcedure, {}, {}, name);
      // The description is read while the call's arguments are made, after the check for an empty
      // name.
      if (!configuration.AddProcedure(name, in.ReadText())) Raise(kDuplicateProcedure, {}, {}, name);
      return;
    case REQUEST_MODIFYPROC:
      if (!configuration.ModifyProcedure(name, in.ReadText())) Raise(kUnknownProcedure, {}, {}, name);
      return;
    case REQUEST_DELETEPROC:
      if (!configuration.DeleteProcedure(name)) Raise(kUnknownProcedure, {}, {}, name);
      return;
    case REQUEST_GETPROC: {
      std::string description;
      if (!configuration.GetProcedure(name, description)) Raise(kUnknownProcedure, {}, {}, name);
      out.WriteText(description);
      return;
    }
    case REQUEST_GETPROCUSERNAMES: {
      std::vector<std::string> names;
      if (!configuration.GetProcedureUserNames(name, names)) Raise(kUnknownProcedure, {}, {}, name);
      WriteNameList(out, names);
      return;
    }
    default:
      break;
  }
  const std::string user = in.ReadText();
  if (code == REQUEST_ADDPROCUSER && user.empty()) Raise(kInvalidProcedureUser, user, {}, name);
  std::string description;
  // As for databases, this separates an unknown procedure from an unknown or duplicate user entry.
  if (!configuration.GetProcedure(name, description)) Raise(kUnknownProcedure, {}, {}, name);
  TRightsSet rights = 0;
  switch (code) {
    case REQUEST_ADDPROCUSER:
      rights = static_cast<TRightsSet>(in.ReadInt32());
      if (!configuration.AddProcedureUser(name, user, rights)) Raise(kDuplicateProcedureUser, user, {}, name);
      return;
    case REQUEST_MODIFYPROCUSER:
      rights = static_cast<TRightsSet>(in.ReadInt32());
      if (!configuration.ModifyProcedureUser(name, user, rights)) Raise(kUnknownProcedureUser, user, {}, name);
      return;
    case REQUEST_DELETEPROCUSER:
      if (!configuration.DeleteProcedureUser(name, user)) Raise(kUnknownProcedureUser, user, {}, name);
      return;
    // Reached by REQUEST_GETPROCUSER alone.
    default:
      if (!configuration.GetProcedureUser(name, user, rights)) Raise(kUnknownProcedureUser, user, {}, name);
      out.WriteInt32(static_cast<int32_t>(rights));
  }
}

// Every event request but the list starts with the event's name; when adding or modifying, the
// schedule's items come right after it.
void TAdminThread::EventRequest(uint16_t code) {
  TConfiguration& configuration = Server().Configuration();
  TRemoteMessage& in = Request();
  TRemoteMessage& out = Reply();
  if (code == REQUEST_GETEVENTNAMES) {
    std::vector<std::string> names;
    configuration.GetEventNames(names);
    WriteNameList(out, names);
    return;
  }
  const std::string name = in.ReadText();
  switch (code) {
    case REQUEST_ADDEVENT: {
      // The schedule is read ahead of the name check, so a request cut short within it is reported
      // as a message error even if the name is empty.
      const TEventSchedule schedule = ReadEventSchedule(in);
      if (name.empty()) Raise(kInvalidEvent, {}, {}, {}, name);
      if (!configuration.AddEvent(name, schedule)) Raise(kDuplicateEvent, {}, {}, {}, name);
      return;
    }
    case REQUEST_MODIFYEVENT:
      if (!configuration.ModifyEvent(name, ReadEventSchedule(in))) Raise(kUnknownEvent, {}, {}, {}, name);
      return;
    case REQUEST_DELETEEVENT:
      if (!configuration.DeleteEvent(name)) Raise(kUnknownEvent, {}, {}, {}, name);
      return;
    // REQUEST_GETEVENT: the reply holds the schedule and then the time of the last run, without
    // the name, which the client sent itself.
    default: {
      TEventState state;
      if (!configuration.GetEvent(name, state)) Raise(kUnknownEvent, {}, {}, {}, name);
      WriteEventSchedule(out, state.Schedule);
      WriteDate(out, state.LastRun);
    }
  }
}

// Most of these requests carry no items and read one value from the server; only
// REQUEST_MODIFYCONFIG and REQUEST_GETLOGRECORD read from the request.
void TAdminThread::ServerRequest(uint16_t code) {
  TDataServer& server = Server();
  TRemoteMessage& out = Reply();
  switch (code) {
    case REQUEST_MODIFYCONFIG: {
      TServerSettings settings = ReadServerSettings(Request());
      // Done before the settings are stored, so the configuration receives the raised value: 30
      // becomes 60, while 60 and 90 stay as sent.
      if (settings.ReceiveWait < kMinReceiveWait) settings.ReceiveWait = kMinReceiveWait;
      server.Configuration().ModifyConfig(settings);
      // The server is told the interval directly, besides its being passed to the configuration
      // with the other settings.
      server.SetSweepInterval(settings.SweepInterval);
      return;
    }
    case REQUEST_GETCONFIG: {
      TServerSettings settings;
      server.Configuration().GetConfig(settings);
      WriteServerSettings(out, settings);
      return;
    }
    case REQUEST_GETLOGCOUNT:
      out.WriteInt32(server.GetLogCount());
      return;
    case REQUEST_GETLOGRECORD: {
      // The braces zero the record, so bytes that GetLogRecord does not fill go out as zeros and
      // not as leftover memory.
      TServerLogRecord record{};
      server.GetLogRecord(Request().ReadInt32(), record);
      out.WriteItem(record.data(), static_cast<int32_t>(record.size()));
      return;
    }
    case REQUEST_GETSERVERNAME:
      // A name of 300 bytes is sent as its first 255. Since the engine's texts hold one byte for
      // each character, the cut cannot split one.
      out.WriteText(server.Name().substr(0, 255));
      return;
    case REQUEST_GETSERVERDESC:
      out.WriteText(server.Description().substr(0, 255));
      return;
    case REQUEST_STARTSERVER:
      server.StartServer();
      return;
    case REQUEST_STOPSERVER:
      server.StopServer();
      return;
    case REQUEST_GETUPTIME:
      out.WriteInt64(server.UpTimeSeconds());
      return;
    case REQUEST_GETMEMORYUSAGE:
      out.WriteInt64(0);
      return;
    case REQUEST_GETMAINPORT:
      out.WriteInt32(server.MainPort());
      return;
    case REQUEST_GETADMINPORT:
      out.WriteInt32(server.AdminPort());
      return;
    case REQUEST_GETMAINADDRESS:
      out.WriteText(server.MainAddress());
      return;
    // The only code left is REQUEST_GETADMINADDRESS.
    default:
      out.WriteText(server.AdminAddress());
  }
}

// An unknown session is not an error here: the three requests about a single session answer with a
// byte of 0 instead of raising.
void TAdminThread::SessionRequest(uint16_t code) {
  TDataServer& server = Server();
  TRemoteMessage& out = Reply();
  switch (code) {
    case REQUEST_GETSESSIONS:
      out.WriteInt32(server.SessionCount());
      return;
    case REQUEST_GETCONNECTEDSESSIONS:
      out.WriteInt32(server.ConnectedSessionCount());
      return;
    case REQUEST_GETSESSIONINFO: {
      TDataServer::TSessionInfo info;
      const bool found = server.GetSessionInfo(Request().ReadInt32(), info);
      out.WriteByte(found ? 1 : 0);
      // The client must stop after the 0 byte too, as no empty items are sent in place of the
      // missing session.
      if (!found) return;
      out.WriteInt32(static_cast<int32_t>(info.Id));
      WriteDate(out, info.Created);
      WriteDate(out, info.LastAccess);
      out.WriteText(info.UserName);
      out.WriteText(info.Address);
      out.WriteByte(info.Encrypted ? 1 : 0);
      out.WriteText(info.LastAddress);
      return;
    }
    case REQUEST_DISCONNECTSESSION:
      out.WriteByte(server.CloseSessionConnection(static_cast<uint32_t>(Request().ReadInt32())) ? 1 : 0);
      return;
    case REQUEST_REMOVESESSION:
      out.WriteByte(server.RemoveSessionById(static_cast<uint32_t>(Request().ReadInt32())) ? 1 : 0);
      return;
    case REQUEST_GETDATETIME:
      WriteDate(out, Now());
      return;
    // REQUEST_GETUTCDATETIME, the last code of the range.
    default:
      WriteDate(out, NowUtc());
  }
}

}  // namespace tavrix
