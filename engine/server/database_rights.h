// The eleven rights a user holds on one database of the server, which main-port request needs
// which, and the engine-session callbacks that map a database name to its folder and its rights
// and check a right. Right n is bit n of a rights set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/data_session.h"
#include "engine/server/config_items.h"

namespace tavrix {

class TBaseThread;
class TConfiguration;
class TDataEngine;
class TServerSession;
class TDataDirectory;

enum TDatabaseRight : int32_t {
  drRead = 0,
  drInsert = 1,
  drUpdate = 2,
  drDelete = 3,
  drCreate = 4,
  drAlter = 5,
  drDrop = 6,
  drRename = 7,
  drMaintain = 8,
  drBackup = 9,
  drRestore = 10,
};
inline constexpr int32_t kDatabaseRightCount = 11;

// The in-memory database's name; every session has all rights on its own.
inline constexpr const char* kMemoryDatabaseName = "Memory";

// The right a main-port request's handler checks; -1 for a request that checks none.
int32_t RightOfRequest(uint16_t code);

// The folder of `database_name` for this user: for "Memory" (in any case) the client process's
// own in-memory database, named by its process text and the peer address it connected from
// (the text travels in clear and anyone may send it; the address is the server's own view);
// else the configured folder. Raises 11294 for a name the user may not use or that is unknown,
// and for "Memory" when the process text is empty or holds wildcards or folder separators, or
// the address is empty.
std::string ResolveDatabaseFolder(TConfiguration& configuration, const std::string& database_name,
                                  const std::string& user_name, const std::string& client_process,
                                  const std::string& client_address);
// All rights on "Memory"; else the user's rights on the database (all for an administrator).
TRightsSet DatabaseRightsOf(TConfiguration& configuration, const std::string& database_name,
                            const std::string& user_name);
// Raises 11288 with the user and database names when `rights` lacks `right`.
void CheckRight(TRightsSet rights, int32_t right, const std::string& user_name, const std::string& database_name);
// The same for a directory the session opened, by the rights set it carries.
void CheckDirectoryRight(const TDataDirectory& directory, int32_t right, const std::string& user_name);

// A new server session's engine session: its private folder the configuration's temporary
// folder as a full path; its folder, rights and right-check callbacks serve `owner`.
std::unique_ptr<TDataSession> NewServerEngineSession(TServerSession& owner);
// Binds the callbacks of every database the session opened to the connection thread now
// serving it.
void RebindDirectoryCallbacks(TDataSession& session, TBaseThread& thread);

}  // namespace tavrix
