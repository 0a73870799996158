// Rights of a user on the server's databases.
#include "engine/server/database_rights.h"

#include <filesystem>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/text_utils.h"
#include "engine/server/base_thread.h"
#include "engine/server/configuration.h"
#include "engine/server/data_server.h"
#include "engine/server/directory_relays.h"

namespace tavrix {

namespace {

// Ties one main-port request code to the single right its handler needs.
struct TRequestRight {
  uint16_t code;
  TDatabaseRight right;
};

// A code appears at most once, since the lookup stops at the first match. A request left out of
// this table is reported as checking no right, so a new request that needs one must be entered
// here.
constexpr TRequestRight kRequestRights[] = {
    {150, drRead},                                                                      // open cursor
    {270, drInsert},   {560, drInsert},   {580, drInsert},  {1340, drInsert},           // append, import, load, block
    {280, drUpdate},   {1350, drUpdate},                                                // modify, block
    {290, drDelete},   {510, drDelete},   {1360, drDelete},                             // delete, empty, block
    {470, drCreate},   {550, drCreate},   {600, drCreate},  {610, drCreate}, {830, drCreate},
    {480, drAlter},                                                                     // alter table
    {520, drDrop},     {620, drDrop},     {630, drDrop},                                // table, index, all indexes
    {530, drRename},                                                                    // rename table
    {490, drMaintain}, {500, drMaintain}, {540, drMaintain},                            // repair, upgrade, optimize
    {131, drBackup},                                                                    // backup
    {132, drRestore},  {133, drRestore},                                                // backup info, restore
};

// Ignoring case matters because folder lookup and rights lookup both branch on this test: "MEMORY"
// has to take the in-memory path in both.
bool IsMemoryDatabase(const std::string& name) { return SameTextAscii(name, kMemoryDatabaseName); }

// The process text comes from the client and names a folder of the in-memory file system:
// wildcards or separators in it would reach other processes' folders.
bool IsPlainFolderName(const std::string& name) {
  // An '@' is allowed here. The address part added later can't contain one, so the last '@' in the
  // folder name still separates process from address.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("*?/\\") == std::string::npos;
}

// An address as part of a folder name: letters, digits, '.' and '-' stay, anything else (an
// IPv6 colon, a zone's '%') becomes '_' and two hex digits, so no '@' or separator remains.
std::string AddressFolderText(const std::string& address) {
  // For example, "fe80::1%3" becomes "fe80_3A_3A1_253". An underscore is itself escaped, as "_5F",
  // so two different addresses can't end up with the same text.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : address) {
    // The unsigned type keeps bytes from 0x80 up positive, so the shift below gives an index from
    // 0 to 15.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || c == '.' ||
        c == '-') {
      text += c;
    } else {
      text += '_';
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    }
  }
  return text;
}

// The callbacks' owner is the server session, which lives as long as its engine session; a
// connection thread may end while its session waits for a re-connect.
TServerSession& SessionOf(void* owner) { return *static_cast<TServerSession*>(owner); }

void ResolveFolderCallback(void* owner, const std::string& database_name, std::string& folder) {
  TServerSession& session = SessionOf(owner);
  TDataServer& server = *session.Server;
  // Both texts are copied under the session lock and the lock is released before the lookup.
  // SessionUserName takes that lock by itself, and the configuration is then read with no session
  // lock held.
  server.LockSessions();
  const std::string process = session.ClientProcess;
  const std::string address = session.MemoryAddress;
  server.UnlockSessions();
  folder = ResolveDatabaseFolder(server.Configuration(), database_name, server.SessionUserName(&session), process,
                                 address);
}

void RightsCallback(void* owner, const std::string& database_name, uint32_t& rights) {
  TServerSession& session = SessionOf(owner);
  rights = DatabaseRightsOf(session.Server->Configuration(), database_name, session.Server->SessionUserName(&session));
}

void RightCheckCallback(void* owner, TDataDirectory* directory, int32_t right) {
  TServerSession& session = SessionOf(owner);
  // Without a directory there is no rights set to test, so the call returns without raising.
  if (directory) CheckDirectoryRight(*directory, right, session.Server->SessionUserName(&session));
}

}  // namespace

int32_t RightOfRequest(uint16_t code) {
  for (const TRequestRight& entry : kRequestRights)
    if (entry.code == code) return entry.right;
  // Callers must test for -1 before they use the result: CheckRight treats a negative right as not
  // granted and raises.
  return -1;
}

std::string ResolveDatabaseFolder(TConfiguration& configuration, const std::string& database_name,
                                  const std::string& user_name, const std::string& client_process,
                                  const std::string& client_address) {
  const bool memory = IsMemoryDatabase(database_name);
  if (memory && IsPlainFolderName(client_process) && !client_address.empty())
    return client_process + "@" + AddressFolderText(client_address);
  std::string folder;
  // The short circuit keeps a "Memory" request with an unusable process text or address away from
  // the configuration, so it can't fall through to a configured folder. An unknown name and a
  // forbidden one raise the same error.
  if (memory || !configuration.GetDatabaseDirectory(database_name, user_name, folder)) {
    TEngineErrorContext context;
    context.ErrorDatabaseName = database_name;
    RaiseEngineError(TAVRIX_REMOTENODB, context);
  }
  return folder;
}

TRightsSet DatabaseRightsOf(TConfiguration& configuration, const std::string& database_name,
                            const std::string& user_name) {
  // Decided before the configuration is asked, so the user name plays no part for the in-memory
  // database.
  if (IsMemoryDatabase(database_name)) return TConfiguration::AllRights();
  return configuration.GetUserDatabaseRights(database_name, user_name);
}

void CheckRight(TRightsSet rights, int32_t right, const std::string& user_name, const std::string& database_name) {
  // The range test comes first so that the shift count stays within 0 to 10. With rights 5 (bits 0
  // and 2), right 2 passes because 5 >> 2 is 1, while right 1 gives 2, whose low bit is 0, and
  // raises.
  if (right >= 0 && right < kDatabaseRightCount && (rights >> right & 1u) != 0) return;
  TEngineErrorContext context;
  context.ErrorUserName = user_name;
  context.ErrorDatabaseName = database_name;
  RaiseEngineError(TAVRIX_REMOTENOTAUTH, context);
}

void CheckDirectoryRight(const TDataDirectory& directory, int32_t right, const std::string& user_name) {
  // Uses the rights set stored in the directory, not a new configuration lookup, so this check
  // sees a changed configuration only once that set is refreshed.
  CheckRight(directory.Rights, right, user_name, directory.DatabaseName());
}

// The callbacks keep a plain pointer to the owner, so the owner must outlive the returned session
// and its Server must already be set.
std::unique_ptr<TDataSession> NewServerEngineSession(TServerSession& owner) {
  TDataServer& server = *owner.Server;
  auto session = std::make_unique<TDataSession>(server.Engine());
  TServerSettings settings;
  server.Configuration().GetConfig(settings);
  std::error_code error;
  // The error-code overload reports failure without throwing. In that case the configured text is
  // used unchanged.
  const auto folder = std::filesystem::absolute(settings.TempDirectory, error);
  session->SetPrivateDir(error ? settings.TempDirectory : folder.string());
  session->SetDatabaseDirectoryCallback(&owner, &ResolveFolderCallback);
  session->SetDatabaseRightsCallback(&owner, &RightsCallback);
  session->SetRightCheckCallback(&owner, &RightCheckCallback);
  session->SetPasswordCallback(&owner, &RelayPasswordRequest);
  return session;
}

void RebindDirectoryCallbacks(TDataSession& session, TBaseThread& thread) {
  // These callbacks refer to a connection thread, unlike the session-level ones that refer to the
  // server session. They have to be bound again when another thread takes over the session.
  for (size_t i = 0; i < session.DirectoryCount(); ++i) session.Directory(i)->BindCallbacksToThread(&thread);
}

}  // namespace tavrix
