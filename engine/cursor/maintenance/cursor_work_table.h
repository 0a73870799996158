// Work tables of the operations that write a whole table again (optimize, structure changes):
// an ordinary table made from the source table's structure, filled through a cursor of its
// own and finally put in the source's place by renaming files (TDataCursor::MoveTableFiles).
//
// The source cursor must be open; the work cursor is registered with the directory it was
// made in and must be freed before that directory.
#pragma once

#include <memory>
#include <string>

#include "engine/cursor/data_cursor.h"

namespace tavrix {

// The source table's structure as CreateTable takes it: locale, user major and minor
// versions, encryption and password, description, index page size, BLOB block size, last
// auto-increment value, the field definitions, the primary and secondary index descriptors
// and the full-text descriptor and parameters; overwrite set.
TTableStructure WorkTableStructure(TDataCursor& source);

// A table name of `directory` that no table, temporary table or table backup has yet. With
// `claimed` given, in a local folder, the name's data file is made empty before the name is
// handed out (so that no other process or thread takes it) and `*claimed` set: the caller
// creates the table over it or deletes it (DiscardMadeTableFiles). `by_index_file`: its index
// file instead (the data file held only while it is made), for a name only renamed to, which
// then shows no table should the process die.
std::string FreeWorkTableName(TDataDirectory& directory, bool* claimed = nullptr, bool by_index_file = false);

// Creates `structure` through the closed cursor `work` under a free work table name of its
// directory, claimed first; a failure leaves no file of that name. `structure` must allow
// overwriting (the claim is an empty data file).
void CreateUnderWorkTableName(TDataCursor& work, TTableStructure& structure);

// Moves the closed table of `work` into `directory` under a free work table name there,
// claimed first, which it returns; a failure leaves no file of that name.
std::string MoveUnderWorkTableName(TDataCursor& work, TDataDirectory& directory);

// Creates a table from `structure` in `directory` under `table_name` (empty: a free work
// table name) and opens it through a new cursor: exclusive, keeping the RecordIDs it is given,
// running no triggers, in natural order, with the source's display name and full-text
// parameters. A failure leaves no table of that name.
std::unique_ptr<TDataCursor> CreateWorkTable(TDataCursor& source, TDataDirectory& directory,
                                             TTableStructure& structure, const std::string& table_name = {});

// Bytes of cache the data and BLOB files of a work table may hold while it is filled, the
// index file four times as much, whatever the engine's settings (0: the settings alone);
// returns the previous value. The files written are the same either way.
int64_t SetWorkTableCacheBytes(int64_t bytes);

// While it lives, the three files of an exclusive table get the cache room of a work table
// (for a pass that builds indexes over every record); afterwards the settings' room again,
// to which the next trimming write-back returns the cache. Changes no I/O.
class TWorkCacheRoom {
 public:
  explicit TWorkCacheRoom(TDataTable& table);
  ~TWorkCacheRoom();
  TWorkCacheRoom(const TWorkCacheRoom&) = delete;
  TWorkCacheRoom& operator=(const TWorkCacheRoom&) = delete;

 private:
  TDataTable& table_;
};

// The work table takes the source's last auto-increment value and RecordID counter; both
// cursors open.
void CarryTableCounters(TDataCursor& source, TDataCursor& work);

// The work table keeps the source's mark that its index definitions were lost, unless it was
// given indexes of its own; both cursors open.
void CarryLostIndexDefinitions(TDataCursor& source, TDataCursor& work);

// Deletes the files of the closed table `table_name` in `directory`, as far as they exist;
// raises nothing (used when a work table is given up).
void DiscardTableFiles(TDataDirectory& directory, const std::string& table_name);

// Deletes the BLOB, index and data files of a closed table made under a claimed name (a
// temporary table's with `temporary`), the data file last, so that the name stays held until
// nothing of the table is left; raises nothing.
void DiscardMadeTableFiles(TDataDirectory& directory, const std::string& table_name, bool temporary);

}  // namespace tavrix
