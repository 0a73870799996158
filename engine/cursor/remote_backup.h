// Backup, backup information and restore of a database on a database server (requests 131,
// 132, 133). The server relays its progress and log lines while it works; they reach the
// callbacks given here, and asking for none spares the client those messages. As locally, a
// failure is not raised: the answer is false and the reasons come as log lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrix {

class TRemoteDatabase;

struct TRemoteBackupCallbacks {
  // The step ("NAME (data)" ...) and its percent.
  std::function<void(const std::string& step, int32_t percent)> Progress;
  std::function<void(const std::string& line)> Log;
};

// `level` 0 plain, 1..9 compressed; no names = every table.
bool RemoteBackup(TRemoteDatabase& database, const std::string& file_name, const std::string& description,
                  uint8_t level, const std::vector<std::string>& table_names,
                  const TRemoteBackupCallbacks& callbacks = {});
// The description, the moment of the backup and its tables.
bool RemoteBackupInfo(TRemoteDatabase& database, const std::string& file_name, std::string& description,
                      double& backup_time, std::vector<std::string>& table_names);
bool RemoteRestore(TRemoteDatabase& database, const std::string& file_name,
                   const std::vector<std::string>& table_names, const TRemoteBackupCallbacks& callbacks = {});

}  // namespace tavrix
