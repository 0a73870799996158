// The transfer commands of tvx on a server (DIR written HOST:PORT/DATABASE): `copy` (--to
// names another database of the server), `import` and `export` (FILE is here and its text is
// read and written here as locally, the records travelling through the server cursor; with
// --server-file FILE is the server's, a name in the database's folder or a path in the
// server's transfer folder, in the engine's own bytes), `stream-save` and `stream-load` (FILE
// is here: the stream travels in the messages), `backup` and `restore` (FILE is the server's).
// Each prints what the same command prints on a local folder; an import or stream load goes
// in whole or not at all, in a transaction over the table.
#pragma once

#include <ostream>

#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

void RemoteCopy(const TCommandLine& line, std::ostream& out);
void RemoteImport(const TCommandLine& line, std::ostream& out);
void RemoteExport(const TCommandLine& line, std::ostream& out);
void RemoteStreamSave(const TCommandLine& line, std::ostream& out);
void RemoteStreamLoad(const TCommandLine& line, std::ostream& out);
void BackupOnServer(const TCommandLine& line, std::ostream& out);
void RestoreOnServer(const TCommandLine& line, std::ostream& out);

}  // namespace tavrix::tvx
