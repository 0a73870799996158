// The requests of one database on a database server, by its handle: open and close (60, 70),
// its table names (50), transactions (110, 120, 130), and backup, backup information and
// restore (131, 132, 133). The remote session's databases and the remote cursor's database
// both send them through these. Each holds the connection's request lock for its exchange.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrix {

class TRemoteConnection;

struct TRemoteDirectoryOpen {
  uint32_t Handle = 0;
  bool ReadOnly = false;
};

// Raises the server's refusal (11294 for a database the user may not use).
TRemoteDirectoryOpen RemoteOpenDirectory(TRemoteConnection& connection, const std::string& name,
                                         bool keep_tables_open);
// One use less on the server; a broken connection is passed over (the server frees the
// database with the session).
void RemoteCloseDirectory(TRemoteConnection& connection, uint32_t handle) noexcept;
std::vector<std::string> RemoteTableNames(TRemoteConnection& connection, uint32_t handle);
// No names: the whole database.
void RemoteStartTransaction(TRemoteConnection& connection, uint32_t handle, const std::vector<std::string>& names);
void RemoteCommit(TRemoteConnection& connection, uint32_t handle, bool end_transaction, bool flush);
void RemoteRollback(TRemoteConnection& connection, uint32_t handle);

// Backup and restore: the server relays its progress and log lines while it works; they reach
// the callbacks given here, and asking for none spares the client those messages. As locally,
// a failure is not raised: the answer is false and the reasons come as log lines.
struct TRemoteBackupCallbacks {
  // The step ("NAME (data)" ...) and its percent.
  std::function<void(const std::string& step, int32_t percent)> Progress;
  std::function<void(const std::string& line)> Log;
};

// `level` 0 plain, 1..9 compressed; no names = every table.
bool RemoteBackup(TRemoteConnection& connection, uint32_t handle, const std::string& file_name,
                  const std::string& description, uint8_t level, const std::vector<std::string>& table_names,
                  const TRemoteBackupCallbacks& callbacks = {});
// The description, the moment of the backup and its tables.
bool RemoteBackupInfo(TRemoteConnection& connection, uint32_t handle, const std::string& file_name,
                      std::string& description, double& backup_time, std::vector<std::string>& table_names);
bool RemoteRestore(TRemoteConnection& connection, uint32_t handle, const std::string& file_name,
                   const std::vector<std::string>& table_names, const TRemoteBackupCallbacks& callbacks = {});

}  // namespace tavrix
