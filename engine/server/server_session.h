// A main-port session of the database server: made by a successful connect, named on the wire
// by a random 32-bit handle. Login, the engine session and the objects it opens come with the
// session requests; their handles go into the session's own handle table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/core/secret_text.h"
#include "engine/lib/dates.h"
#include "engine/os/safe_object.h"
#include "engine/server/handle_table.h"

namespace tavrix {

class TBaseThread;
class TDataServer;
class TDataSession;

class TServerSession : public TSafeObject {
 public:
  explicit TServerSession(uint32_t handle);
  ~TServerSession();
  uint32_t Handle() const { return handle_; }

  // Under the server's session lock.
  void AttachThread(TBaseThread* thread);
  void DetachThread();
  bool IsConnected() const { return thread_ != nullptr; }
  TBaseThread* Thread() const { return thread_; }

  TDataServer* Server = nullptr;
  TDateTime Created = 0;
  TDateTime LastAccess = 0;
  std::string UserName;
  // The user whose connection count this session's connection holds (empty for none). Whoever
  // takes it under the session lock gives the count back, so it goes back exactly once.
  std::string CountedUser;
  std::string ClientAddress;
  std::string LastAddress;
  std::string ClientProcess;
  // The address the session first connected from; with the process text it names the client
  // process's in-memory database, and a re-connect from elsewhere keeps it.
  std::string MemoryAddress;
  int32_t ClientThread = 0;
  bool Encrypted = false;
  void* EventData = nullptr;
  // Given to the client at login; a re-connect must present it.
  TSecretText ReconnectSecret;
  // The attempt number of the last accepted re-connect; a proof must name a higher one.
  uint64_t ReconnectAttempt = 0;
  // Cursors, directories, statements and BLOB buffers of this session, by wire handle.
  THandleTable Objects;
  // The wire handle of each statement's result cursor, by statement handle: the cursor belongs
  // to its statement, so a client may read it but never free it.
  std::map<uint32_t, uint32_t> StatementResults;
  // Every database, cursor and statement the client opened lives in it.
  std::unique_ptr<TDataSession> EngineSession;

 private:
  uint32_t handle_;
  TBaseThread* thread_ = nullptr;
};

}  // namespace tavrix
