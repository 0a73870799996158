// The tvx commands on a server's database (DIR written HOST:PORT/DATABASE), each giving the
// output the command gives on a local folder. The record commands work on the table that
// `table` opened; the others open what they need themselves.
#pragma once

#include <ostream>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

class TRemoteTable;

// ---- records (tvx_remote_records.cpp) ----
void RemoteIds(TRemoteTable& table, const TCommandLine& line, std::ostream& out);
void RemoteUpdate(TRemoteTable& table, const TCommandLine& line, std::ostream& out);
void RemoteDelete(TRemoteTable& table, const TCommandLine& line, std::ostream& out);

// ---- tables and indexes (tvx_remote_maintenance.cpp) ----
void RemoteTables(const TCommandLine& line, std::ostream& out);
void RemoteInfo(const TCommandLine& line, std::ostream& out);
void RemoteCreate(const TCommandLine& line, std::ostream& out);
void RemoteDrop(const TCommandLine& line, std::ostream& out);
void RemoteRename(const TCommandLine& line, std::ostream& out);
// Prints the number of records the table holds afterwards: the count written.
void RemoteOptimize(const TCommandLine& line, std::ostream& out);
void RemoteEmpty(const TCommandLine& line, std::ostream& out);
// A loss of data stops the change with the server's error: --continue and --stop-asking are
// not offered.
void RemoteAlter(const TCommandLine& line, std::ostream& out);
// --drop-duplicates is not offered: the server's request carries no such choice.
void RemoteIndexAdd(const TCommandLine& line, std::ostream& out);
void RemoteIndexDrop(const TCommandLine& line, std::ostream& out);
void RemoteVerify(const TCommandLine& line, std::ostream& out);
void RemoteRepair(const TCommandLine& line, std::ostream& out);
void RemoteUpgrade(const TCommandLine& line, std::ostream& out);
// --transaction only: a transaction over the table on the server.
void RemoteLock(const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
