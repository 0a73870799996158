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

namespace tavrix {

namespace {

struct TRequestRight {
  uint16_t code;
  TDatabaseRight right;
};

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

bool IsMemoryDatabase(const std::string& name) { return SameTextAscii(name, kMemoryDatabaseName); }

TBaseThread& ThreadOf(void* owner) { return *static_cast<TBaseThread*>(owner); }

void ResolveFolderCallback(void* owner, const std::string& database_name, std::string& folder) {
  TBaseThread& thread = ThreadOf(owner);
  folder = ResolveDatabaseFolder(thread.Server().Configuration(), database_name, thread.GetUserName(),
                                 thread.ClientProcess());
}

void RightsCallback(void* owner, const std::string& database_name, uint32_t& rights) {
  TBaseThread& thread = ThreadOf(owner);
  rights = DatabaseRightsOf(thread.Server().Configuration(), database_name, thread.GetUserName());
}

void RightCheckCallback(void* owner, TDataDirectory* directory, int32_t right) {
  if (directory) CheckDirectoryRight(*directory, right, ThreadOf(owner).GetUserName());
}

}  // namespace

int32_t RightOfRequest(uint16_t code) {
  for (const TRequestRight& entry : kRequestRights)
    if (entry.code == code) return entry.right;
  return -1;
}

std::string ResolveDatabaseFolder(TConfiguration& configuration, const std::string& database_name,
                                  const std::string& user_name, const std::string& client_process) {
  if (IsMemoryDatabase(database_name)) return client_process;
  std::string folder;
  if (!configuration.GetDatabaseDirectory(database_name, user_name, folder)) {
    TEngineErrorContext context;
    context.ErrorDatabaseName = database_name;
    RaiseEngineError(TAVRIX_REMOTENODB, context);
  }
  return folder;
}

TRightsSet DatabaseRightsOf(TConfiguration& configuration, const std::string& database_name,
                            const std::string& user_name) {
  if (IsMemoryDatabase(database_name)) return TConfiguration::AllRights();
  return configuration.GetUserDatabaseRights(database_name, user_name);
}

void CheckRight(TRightsSet rights, int32_t right, const std::string& user_name, const std::string& database_name) {
  if (right >= 0 && right < kDatabaseRightCount && (rights >> right & 1u) != 0) return;
  TEngineErrorContext context;
  context.ErrorUserName = user_name;
  context.ErrorDatabaseName = database_name;
  RaiseEngineError(TAVRIX_REMOTENOTAUTH, context);
}

void CheckDirectoryRight(const TDataDirectory& directory, int32_t right, const std::string& user_name) {
  CheckRight(directory.Rights, right, user_name, directory.DatabaseName());
}

void BindSessionCallbacks(TDataSession& session, TBaseThread& thread) {
  session.SetDatabaseDirectoryCallback(&thread, &ResolveFolderCallback);
  session.SetDatabaseRightsCallback(&thread, &RightsCallback);
  session.SetRightCheckCallback(&thread, &RightCheckCallback);
}

std::unique_ptr<TDataSession> NewServerEngineSession(TDataEngine& engine, TConfiguration& configuration,
                                                     TBaseThread& thread) {
  auto session = std::make_unique<TDataSession>(engine);
  TServerSettings settings;
  configuration.GetConfig(settings);
  std::error_code error;
  const auto folder = std::filesystem::absolute(settings.TempDirectory, error);
  session->SetPrivateDir(error ? settings.TempDirectory : folder.string());
  BindSessionCallbacks(*session, thread);
  return session;
}

void RebindSessionCallbacks(TDataSession& session, TBaseThread& thread) {
  BindSessionCallbacks(session, thread);
  for (size_t i = 0; i < session.DirectoryCount(); ++i) session.Directory(i)->BindCallbacksToThread(&thread);
}

}  // namespace tavrix
