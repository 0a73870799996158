// remote_vs_postgres: the engine's server against PostgreSQL on the same table, both on
// 127.0.0.1: a scan of every row (ours in record blocks) and single-row key fetches, with the
// same work through a local cursor for the remote-over-local overhead. Started by
// remote_vs_postgres.sh, which runs a PostgreSQL server of its own for the run; without
// --pg the PostgreSQL side is left out. It checks the answers, never the times.
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/field_definition.h"
#include "engine/core/remote_connection.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/table_structure.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/server/configuration.h"
#include "engine/server/data_server.h"

using namespace tavrix;

namespace {

// Every side reads the same instance, so rows, fetches and block size are equal for all of them.
// main overwrites these defaults from the command line.
struct TOptions {
  int32_t Rows = 100000;
  int32_t Fetches = 10000;
  int32_t Block = 500;
  std::string Pg;  // libpq connection text; empty: no PostgreSQL side
  // main deletes this folder with all its contents before the run, so it must not name one that
  // holds anything to keep.
  std::string Dir = "remote_vs_postgres_work";
};

// Runs the work once and returns its wall time in seconds. steady_clock never goes back, so a
// change of the system time during the run cannot spoil a figure.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// std::exit does not unwind the stack: when a check fails inside a timed lambda, the destructors
// of the cursors, the connection and the server in the calling functions do not run.
[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "failed: %s\n", text.c_str());
  std::exit(1);
}

// The table: ID AUTOINC (primary), CODE INTEGER (unique index), NAME VARCHAR(40), AMOUNT FLOAT.
TTableStructure Structure() {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
  s.Fields.push_back(TFieldDefinition::Make(2, "CODE", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 40));
  s.Fields.push_back(TFieldDefinition::Make(4, "AMOUNT", FLD_FLOAT));
  // Index slot 0 is the primary index. Its first key position (0) takes field number 1, ID;
  // positions count from 0, field numbers from 1.
  s.Indexes[0].SetFieldNumber(0, 1);
  TIndexDescriptor code{};
  code.SetName("ByCode");
  code.SetFieldNumber(0, 2);
  code.SetUnique(true);
  s.Indexes[1] = code;
  // Counts the indexes after slot 0, so it has to grow with each further slot that is filled.
  s.SecondaryCount = 1;
  return s;
}

// Spreads the codes so that neighbouring rows get distant keys: row 1 gives 7919, and row 127
// gives 1005713 - 1000003 = 5710. 1000003 is prime, so rows 0 to 1000002 get different codes; row
// 1000003 would repeat row 0 and break the unique index. The product needs 64 bits from row 271182
// on.
int32_t CodeOf(int32_t i) { return int32_t((int64_t(i) * 7919) % 1000003); }
std::string NameOf(int32_t i) { return "Müşteri " + std::to_string(i); }

// Loads all rows in one transaction over this table. ID is not set, as the field is declared
// AUTOINC. The values come from CodeOf and NameOf, which RunPostgres uses too, so both tables hold
// the same data.
void Fill(TDataCursor& cursor, int32_t rows) {
  std::vector<uint8_t> r(cursor.GetRecordSize());
  cursor.Directory().StartTransaction(false, {cursor.GetTableName()});
  for (int32_t i = 0; i < rows; ++i) {
    cursor.InitNewRecord(r);
    uint8_t code[4];
    // Stored as little-endian bytes, the form in which CodeInRecord reads the field back.
    StoreLE32(code, uint32_t(CodeOf(i)));
    cursor.SetFieldData(2, r, false, false, code);
    const std::string name = NameOf(i);
    cursor.SetFieldData(3, r, false, false, reinterpret_cast<const uint8_t*>(name.c_str()));
    const double amount = i * 1.5;
    cursor.SetFieldData(4, r, false, false, reinterpret_cast<const uint8_t*>(&amount));
    cursor.AppendRecord(r, false);
  }
  cursor.Directory().Commit(false, true);
}

// Reads the code straight from the record's bytes, without a cursor call. The value begins one
// byte after the field's offset, so the record must reach at least Offset() + 5 bytes; nothing
// here checks that.
int32_t CodeInRecord(std::span<const uint8_t> record, const TFieldDefinition& field) {
  return int32_t(LoadLE32(record.data() + field.Offset() + 1));
}

// Times are in seconds. CodeSum adds the code of each scanned row, and main compares it between
// the sides. It needs 64 bits: 100000 codes of about 500000 on average come to some 50 billion.
struct TResult {
  double Scan = 0;
  double Fetch = 0;
  int64_t CodeSum = 0;
};

TResult RunLocal(TDataCursor& cursor, const TOptions& o, const std::vector<int32_t>& keys) {
  TResult result;
  const TFieldDefinition& code = cursor.GetFieldDef(2);
  result.Scan = Seconds([&] {
    // One block of records, and 4096 bytes of bookmark space for each of them: 2048000 bytes at
    // the default block of 500. The allocation falls inside the measured time.
    std::vector<uint8_t> records(size_t(o.Block) * cursor.GetRecordSize()), bookmarks(size_t(o.Block) * 4096);
    int64_t seen = 0;
    for (bool first = true;; first = false) {
      // n goes in as the room in the buffers and comes back as the number of records read, so it
      // is set anew for each block; otherwise a short block would shrink the ones after it.
      int32_t n = o.Block;
      const uint16_t status = first ? cursor.ReadFirstRecordBlock(n, records.data(), bookmarks.data())
                                     : cursor.ReadNextRecordBlock(n, records.data(), bookmarks.data());
      for (int32_t i = 0; i < n; ++i)
        result.CodeSum += CodeInRecord({records.data() + size_t(i) * cursor.GetRecordSize(), cursor.GetRecordSize()}, code);
      seen += n;
      // Tested after the records are added up, so that records delivered together with a non-zero
      // status still count. An empty block ends the loop too, whatever the status.
      if (status != 0 || n == 0) break;
    }
    if (seen != o.Rows) Fail("local scan saw " + std::to_string(seen) + " rows");
  });
  cursor.SetIndexName("ByCode");
  result.Fetch = Seconds([&] {
    std::vector<uint8_t> key(4096), found(cursor.GetRecordSize()), probe(cursor.GetRecordSize());
    for (int32_t k : keys) {
      cursor.InitNewRecord(probe);
      uint8_t bytes[4];
      StoreLE32(bytes, uint32_t(k));
      cursor.SetFieldData(2, probe, false, false, bytes);
      // The key is built while ByCode is the selected index, so SetIndexName must come before this
      // loop.
      cursor.BuildKey(probe, key.data());
      // Finding something is not enough: the code in the fetched record must equal the one asked
      // for, or the run ends.
      if (!cursor.FindKey(true, key.data(), 1, false, 0, found) || CodeInRecord(found, code) != k)
        Fail("local fetch of " + std::to_string(k));
    }
  });
  cursor.SetIndexName("");
  return result;
}

// The remote cursor does the reading, while `layout`, the local cursor on the same table, supplies
// the field offset and builds the keys. This works only as long as both use the same record
// layout. On return both cursors are left on ByCode.
TResult RunRemote(TRemoteCursor& remote, TDataCursor& layout, const TOptions& o, const std::vector<int32_t>& keys) {
  TResult result;
  const TFieldDefinition& code = layout.GetFieldDef(2);
  result.Scan = Seconds([&] {
    int64_t seen = 0;
    for (bool first = true;; first = false) {
      const uint16_t status = remote.ReadRecordBlock(first ? 1290 : 1270, o.Block);
      // The records are read where the remote cursor holds its current block, so they must be used
      // before the next ReadRecordBlock. BlockCount() tells how many arrived, which may be fewer
      // than asked for.
      for (int32_t i = 0; i < remote.BlockCount(); ++i) result.CodeSum += CodeInRecord(remote.BlockRecord(i), code);
      seen += remote.BlockCount();
      if (status != 0 || remote.BlockCount() == 0) break;
    }
    if (seen != o.Rows) Fail("remote scan saw " + std::to_string(seen) + " rows");
  });
  remote.SetIndexName("ByCode");
  // The local cursor must change index as well: BuildKey runs on it, and the remote search expects
  // a key made for ByCode.
  layout.SetIndexName("ByCode");
  result.Fetch = Seconds([&] {
    std::vector<uint8_t> key(4096), found(remote.GetRecordSize()), probe(layout.GetRecordSize());
    for (int32_t k : keys) {
      // Probe and key are made locally inside the timed loop, the same work as in RunLocal, so it
      // weighs equally on both fetch times.
      layout.InitNewRecord(probe);
      uint8_t bytes[4];
      StoreLE32(bytes, uint32_t(k));
      layout.SetFieldData(2, probe, false, false, bytes);
      layout.BuildKey(probe, key.data());
      if (!remote.FindKey(key, 1, false, 0, found) || CodeInRecord(found, code) != k)
        Fail("remote fetch of " + std::to_string(k));
    }
  });
  return result;
}

// Ends the run if the result has another status. Otherwise the result still belongs to the caller,
// who must clear it.
void Check(PGresult* r, ExecStatusType wanted, PGconn* c) {
  if (PQresultStatus(r) != wanted) Fail(std::string("PostgreSQL: ") + PQerrorMessage(c));
}

// Builds the same rows in a new table, then times the scan and the fetches; connecting, loading
// and preparing stay outside both times. A table named items that already exists in the connected
// database is dropped.
TResult RunPostgres(const TOptions& o, const std::vector<int32_t>& keys) {
  PGconn* c = PQconnectdb(o.Pg.c_str());
  if (PQstatus(c) != CONNECTION_OK) Fail(std::string("PostgreSQL: ") + PQerrorMessage(c));
  // Sends one statement, checks its status and frees the result. COPY needs the second argument,
  // because its first answer is PGRES_COPY_IN and not PGRES_COMMAND_OK.
  auto exec = [&](const std::string& sql, ExecStatusType wanted = PGRES_COMMAND_OK) {
    PGresult* r = PQexec(c, sql.c_str());
    Check(r, wanted, c);
    PQclear(r);
  };
  exec("SET client_min_messages = warning");
  exec("DROP TABLE IF EXISTS items");
  exec("CREATE TABLE items (id SERIAL PRIMARY KEY, code INTEGER NOT NULL UNIQUE, name VARCHAR(40), amount DOUBLE PRECISION)");
  // From here until PQputCopyEnd the connection takes only copy data. The column list leaves out
  // id, so the SERIAL default numbers the rows.
  exec("COPY items (code, name, amount) FROM STDIN", PGRES_COPY_IN);
  for (int32_t i = 0; i < o.Rows; ++i) {
    // COPY's text form: tabs between the columns and a newline after the row. Row 3 has code 23757
    // and amount 4.500000. Nothing is escaped, which holds because the names contain no tab,
    // newline or backslash.
    const std::string line = std::to_string(CodeOf(i)) + "\t" + NameOf(i) + "\t" + std::to_string(i * 1.5) + "\n";
    if (PQputCopyData(c, line.data(), int(line.size())) != 1) Fail("PostgreSQL COPY");
  }
  if (PQputCopyEnd(c, nullptr) != 1) Fail("PostgreSQL COPY end");
  // PQputCopyEnd only ends the sending. Whether the server accepted the rows, a duplicate code for
  // instance, shows in this result.
  PGresult* copied = PQgetResult(c);
  Check(copied, PGRES_COMMAND_OK, c);
  PQclear(copied);
  // Gives the planner its statistics before the timing starts, so the plans do not depend on when
  // the server would collect them by itself.
  exec("ANALYZE items");
  TResult result;
  result.Scan = Seconds([&] {
    // PQexec returns once the whole result is in the client's memory, so the time covers the
    // transfer of all rows. The values arrive as text, hence atoi.
    PGresult* r = PQexec(c, "SELECT id, code, name, amount FROM items");
    Check(r, PGRES_TUPLES_OK, c);
    if (PQntuples(r) != o.Rows) Fail("PostgreSQL scan rows");
    for (int i = 0; i < PQntuples(r); ++i) result.CodeSum += std::atoi(PQgetvalue(r, i, 1));
    PQclear(r);
  });
  // Parsed once and outside the timing. No parameter type is given, so the server takes it from
  // the comparison with code.
  PGresult* prepared = PQprepare(c, "fetch", "SELECT id, code, name, amount FROM items WHERE code = $1", 1, nullptr);
  Check(prepared, PGRES_COMMAND_OK, c);
  PQclear(prepared);
  result.Fetch = Seconds([&] {
    for (int32_t k : keys) {
      const std::string text = std::to_string(k);
      const char* values[] = {text.c_str()};
      // Null lengths and formats mean that the parameter is zero-terminated text; the last 0 asks
      // for text results.
      PGresult* r = PQexecPrepared(c, "fetch", 1, values, nullptr, nullptr, 0);
      Check(r, PGRES_TUPLES_OK, c);
      if (PQntuples(r) != 1 || std::atoi(PQgetvalue(r, 0, 1)) != k) Fail("PostgreSQL fetch of " + text);
      PQclear(r);
    }
  });
  PQfinish(c);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  // Options are read as pairs of name and value; an unknown name ends the run with the usage text.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--rows") o.Rows = std::stoi(value);
    else if (option == "--fetches") o.Fetches = std::stoi(value);
    else if (option == "--block") o.Block = std::stoi(value);
    else if (option == "--pg") o.Pg = value;
    else if (option == "--dir") o.Dir = value;
    else Fail("usage: remote_vs_postgres [--rows N] [--fetches N] [--block N] [--pg CONNINFO] [--dir DIR]");
  }
  std::filesystem::remove_all(o.Dir);
  std::filesystem::create_directories(o.Dir + "/data");
  const std::string dir = std::filesystem::absolute(o.Dir).string();

  TDataEngine engine;
  engine.IsServerEngine = true;
  engine.LoadLocales();
  engine.Activate(TEngineActivation{});
  TDataSession* local = engine.CreateSession();
  TDataDirectory* data = local->OpenDirectory("", dir + "/data/", false);
  auto table = std::make_unique<TDataCursor>(*data);
  table->SetTableName("Items");
  table->Exclusive = true;
  TTableStructure s = Structure();
  table->CreateTable(s);
  // This cursor stays open while the remote cursor opens the same table further down, so exclusive
  // use is given up before Open.
  table->Exclusive = false;
  table->Open();
  const double fill = Seconds([&] { Fill(*table, o.Rows); });

  // The fixed seed gives the same keys on each run with the same options. They are codes of
  // existing rows, so each fetch must succeed; a key may occur more than once.
  std::mt19937 random(42);
  std::vector<int32_t> keys(size_t(o.Fetches));
  for (int32_t& k : keys) k = CodeOf(int32_t(random() % uint32_t(o.Rows)));

  const TResult here = RunLocal(*table, o, keys);

  TEngineActivation settings;
  settings.MainAddress = "127.0.0.1";
  settings.AdminAddress = "127.0.0.1";
  settings.MainThreadCacheSize = 2;
  settings.ConfigFileName = dir + "/srv";
  // The server runs in this process on the same engine object that the local cursor uses.
  TDataServer server(engine, settings);
  server.Configuration().AddUser("bench", TSecretText("bench-1"), "", false, 4);
  bool failed = false;
  server.Configuration().AddDatabase("DATA", "", dir + "/data", failed);
  server.Configuration().AddDatabaseUser("DATA", "bench", TConfiguration::AllRights());
  server.StartServer();
  TRemoteSettings client;
  client.Address = "127.0.0.1";
  // The settings name no port, so the client asks the server for it, which is why this comes after
  // StartServer.
  client.Port = server.MainPort();
  TResult there;
  {
    // The block ends the remote cursor, the database and the connection, in that order, while the
    // server still exists.
    TRemoteConnection connection(engine, client);
    connection.Login("bench", TSecretText("bench-1"));
    TRemoteDatabase database(connection, "DATA");
    TRemoteCursor remote(database);
    remote.Open("Items");
    there = RunRemote(remote, *table, o, keys);
  }
  if (there.CodeSum != here.CodeSum) Fail("the remote scan's answer differs");

  std::printf("rows %d, fetches %d, block %d (fill %.2f s)\n", o.Rows, o.Fetches, o.Block, fill);
  std::printf("%-28s %10s %10s %10s\n", "case", "local s", "remote s", "remote/local");
  // The last column is a ratio: 2.00 means that the remote run took twice the local time.
  std::printf("%-28s %10.4f %10.4f %10.2f\n", "scan in record blocks", here.Scan, there.Scan, there.Scan / here.Scan);
  std::printf("%-28s %10.4f %10.4f %10.2f\n", "key fetches", here.Fetch, there.Fetch, there.Fetch / here.Fetch);
  if (!o.Pg.empty()) {
    const TResult pg = RunPostgres(o, keys);
    if (pg.CodeSum != here.CodeSum) Fail("PostgreSQL's scan answer differs");
    std::printf("%-28s %10s %10s %10s\n", "case", "remote s", "PostgreSQL", "ours/PG");
    std::printf("%-28s %10.4f %10.4f %10.2f\n", "scan", there.Scan, pg.Scan, there.Scan / pg.Scan);
    std::printf("%-28s %10.4f %10.4f %10.2f\n", "key fetches", there.Fetch, pg.Fetch, there.Fetch / pg.Fetch);
  }
  // Closes the cursor ahead of the server and the engine. Left to the end of main it would outlive
  // the server, which is declared later and so destroyed first.
  table.reset();
  return 0;
}
