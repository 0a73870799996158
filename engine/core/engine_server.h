// What the engine needs of the database server that a server engine creates at activation:
// the server lives in its own layer, which registers a factory here, so the engine core does
// not depend on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tavrix {

class TDataEngine;

// The extension of a server's configuration file (users, passwords, rights): like a table's
// files, never one that a client's export or backup may write.
inline constexpr const char* kServerConfigExtension = ".scf";

// The settings that the engine component passes to TDataEngine::Activate. The server's
// encryption and configuration passwords are not among them: the server reads the engine's
// settings (TDataEngine::ServerEncryptionPassword, ServerConfigPassword), their one source.
struct TEngineActivation {
  std::string LockFileName = "tavrix.lck";
  std::string ServerName;
  std::string ServerDescription;
  std::string MainAddress;
  int32_t MainPort = 0;
  int32_t MainThreadCacheSize = 0;
  std::string AdminAddress;
  int32_t AdminPort = 0;
  int32_t AdminThreadCacheSize = 0;
  bool EncryptedOnly = false;
  std::string ConfigFileName;
  // A server's folder beside its database folders that clients may name for the files of
  // imports, exports, backups and restores (any name in it, also through links that stay
  // inside); empty: a database's own folder only.
  std::string TransferFolder;
};

// The database server of a server engine. Freeing it stops its listeners and frees its sessions.
class TEngineServer {
 public:
  virtual ~TEngineServer() = default;
  virtual void StartAdminServer() = 0;
  virtual void StartServer() = 0;
};

// Creates the server of a server engine; may raise.
using TEngineServerFactory = std::unique_ptr<TEngineServer> (*)(TDataEngine& engine,
                                                               const TEngineActivation& settings);

// The server layer registers its factory; without one a server engine activates without a server.
void SetEngineServerFactory(TEngineServerFactory factory);
TEngineServerFactory GetEngineServerFactory();

}  // namespace tavrix
