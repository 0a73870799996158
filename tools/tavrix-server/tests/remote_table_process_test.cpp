// The table component on a database of a tavrix-server process: one script of navigation,
// bookmarks, searches, ranges, filters, BLOBs and edits run on a table here and on the same
// table through the server shows the same rows and leaves the same files (tvx dumps); so do
// the table operations (create, alter, optimize, verify, repair, copy, empty, delete, text
// import and export, streams); two clients meet on a record lock; a server that goes away
// gives an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_structure.h"
#include "engine/dataset/base/data_source.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/dataset_library.h"
#include "engine/dataset/engine_component.h"
#include "engine/dataset/query_component.h"
#include "engine/dataset/session_component.h"
#include "engine/dataset/table_component.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/server/configuration.h"
#include "engine/server/database_rights.h"
#include "engine/server/tests/loopback_server_helpers.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tavrix-server/tests/server_process_helpers.h"

namespace tavrix {
namespace {

using testing::ErrorOf;
// The dumps are made with tvx.
using testing::TvxBuilt;

TIndexDescriptor Secondary(const std::string& name, int16_t field, bool unique) {
  TIndexDescriptor d{};
  d.SetName(name);
  d.SetFieldNumber(0, field);
  d.SetUnique(unique);
  return d;
}

// "Stok": ID autoinc (primary), CODE integer ("ByCode", unique), NAME varchar(20) ("ByName"),
// NOTE memo, QTY integer with the default 7.
void CreateStock(TDataSession& session, const std::string& folder) {
  TDataCursor creator(*session.OpenDirectory("", folder + "/", false));
  creator.SetTableName("Stok");
  creator.Exclusive = true;
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
  s.Fields.push_back(TFieldDefinition::Make(2, "CODE", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 20));
  s.Fields.push_back(TFieldDefinition::Make(4, "NOTE", FLD_BLOB, SUB_MEMO));
  s.Fields.push_back(TFieldDefinition::Make(5, "QTY", FLD_INTEGER));
  s.Fields.back().SetDefault("7");
  s.Indexes[0].SetFieldNumber(0, 1);
  s.Indexes[1] = Secondary("ByCode", 2, true);
  s.Indexes[2] = Secondary("ByName", 3, false);
  s.SecondaryCount = 2;
  creator.CreateTable(s);
}

std::string LongNote(int seed) {
  std::string text;
  for (int i = 0; text.size() < 70000; ++i) text += "satır " + std::to_string(i * seed) + "; ";
  return text;
}

class RemoteTableProcessTest : public ::testing::Test {
 protected:
  RemoteTableProcessTest() {
    engine_.Activate(TEngineActivation{});
    engine_.LoadLocales();
    for (const char* folder : {"firma", "yerel"}) std::filesystem::create_directories(folder_.File(folder));
    testing::SaveKasaAndFirma(engine_, folder_, [](TConfiguration& configuration) {
      // Okur may only read FIRMA.
      configuration.AddUser("Okur", TSecretText("okur-1"), "", false, 4);
      configuration.AddDatabaseUser("FIRMA", "Okur", TRightsSet{1} << drRead);
    });
    TDataSession* maker = engine_.CreateSession();
    CreateStock(*maker, folder_.File("firma"));
    CreateStock(*maker, folder_.File("yerel"));
    engine_.FreeSession(maker);
    server_ = std::make_unique<testing::TServerProcess>("tavrix-server", folder_);
    StartTavrixDatasets();
  }
  ~RemoteTableProcessTest() override { StopTavrixDatasets(); }

  // A remote session component of the user Kasa, its database "Orada" the server's FIRMA.
  void OpenRemote(TTavrixSession& session, TTavrixDatabase& database, const std::string& name,
                  const std::string& user = "Kasa", const std::string& password = "kasa-1") {
    session.SetSessionName(name);
    session.SetSessionType(TSessionType::stRemote);
    session.SetRemotePort(server_->Port());
    session.SetRemoteUser(user);
    session.SetRemotePassword(TSecretText(password));
    session.Open();
    database.SetSessionName(name);
    database.SetDatabaseName("Orada");
    database.SetRemoteDatabase("FIRMA");
    database.Open();
  }
  void OpenLocal(TTavrixSession& session, TTavrixDatabase& database, const std::string& name = "Yerel",
                 const std::string& database_name = "Burada") {
    session.SetSessionName(name);
    session.SetPrivateDir(folder_.File("yerel"));
    session.Open();
    database.SetSessionName(name);
    database.SetDatabaseName(database_name);
    database.SetDirectory(folder_.File("yerel"));
    database.Open();
  }
  // Runs `script` on the table here, then on the server's; the sessions are closed afterwards.
  // What each run logged.
  std::pair<std::vector<std::string>, std::vector<std::string>> OnBothSides(
      const std::function<std::vector<std::string>(TTavrixTable&)>& script) {
    TTavrixSession local_session, remote_session;
    TTavrixDatabase here(&local_session), there(&remote_session);
    OpenLocal(local_session, here);
    OpenRemote(remote_session, there, "Uzak");
    TTavrixTable local_table, remote_table;
    Bind(local_table, "Yerel", "Burada");
    Bind(remote_table, "Uzak", "Orada");
    auto logs = std::make_pair(script(local_table), script(remote_table));
    there.Close();
    remote_session.Close();
    here.Close();
    local_session.Close();
    return logs;
  }
  // A session, its database and the table on the server.
  struct TRemoteSide {
    TTavrixSession session;
    TTavrixDatabase database{&session};
    TTavrixTable table;
  };
  void OpenRemoteTable(TRemoteSide& side, const std::string& session, const std::string& user = "Kasa",
                       const std::string& password = "kasa-1") {
    OpenRemote(side.session, side.database, session, user, password);
    Bind(side.table, session, "Orada");
    side.table.Open();
  }
  static void Bind(TTavrixTable& table, const std::string& session, const std::string& database) {
    table.SetSessionName(session);
    table.SetDatabaseName(database);
    table.SetTableName("Stok");
  }
  std::string Dump(const std::string& folder, const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments = {"--with-id"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return Tvx("dump", folder, "Stok", arguments);
  }
  // `tvx info` without the time of the last change.
  std::string Info(const std::string& folder, const std::string& table) {
    std::string text = Tvx("info", folder, table);
    const size_t at = text.find("last update:");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    return text;
  }
  // What `tvx COMMAND FOLDER TABLE MORE...` prints (it must succeed).
  std::string Tvx(const std::string& command, const std::string& folder, const std::string& table,
                  const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments = {command, folder_.File(folder), table};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return testing::RunTvx(arguments);
  }

  testing::TempFolder folder_;
  TDataEngine engine_;
  std::unique_ptr<testing::TServerProcess> server_;
};

std::string Row(TTavrixDataSet& t) {
  return t.FieldByName("ID").AsString() + "|" + t.FieldByName("CODE").AsString() + "|" +
         t.FieldByName("NAME").AsString() + "|" + std::to_string(t.FieldByName("NOTE").AsString().size()) + "|" +
         t.FieldByName("QTY").AsString();
}

void Walk(TTavrixDataSet& t, std::vector<std::string>& log, const std::string& title) {
  log.push_back("-- " + title + " count " + std::to_string(t.RecordCount()));
  for (t.First(); !t.Eof(); t.Next()) log.push_back(Row(t) + " #" + std::to_string(t.RecNo()));
  for (t.Last(); !t.Bof(); t.Prior()) log.push_back("back " + Row(t));
}

// Line by line, so that a difference names its line.
void ExpectSameLogs(const std::vector<std::string>& remote, const std::vector<std::string>& local) {
  for (size_t i = 0; i < std::max(local.size(), remote.size()); ++i)
    EXPECT_EQ(i < remote.size() ? remote[i] : "-", i < local.size() ? local[i] : "-") << i;
}

void SetCodeRange(TTavrixDataSet& t, int from, int to) {
  t.SetKeyBuffer(TTavrixDataSet::kkRangeStart, true);
  t.FieldByName("CODE").SetAsInteger(from);
  t.Post();
  t.SetKeyBuffer(TTavrixDataSet::kkRangeEnd, true);
  t.FieldByName("CODE").SetAsInteger(to);
  t.Post();
  t.ApplyRange();
}

// The same operations on either side; what the table showed on the way.
std::vector<std::string> Script(TTavrixTable& t) {
  std::vector<std::string> log;
  t.Open();
  const char* names[] = {"Elma", "armut", "Çilek", "ayva", "Şeftali", "incir", "Üzüm", "erik", "Ölçü", "kiraz"};
  for (int i = 0; i < 10; ++i) {
    t.Append();
    t.FieldByName("CODE").SetAsInteger((i * 37) % 100);
    t.FieldByName("NAME").SetAsString(names[i]);
    if (i % 3 == 0) t.FieldByName("NOTE").SetAsString(i == 6 ? LongNote(i) : "not " + std::to_string(i));
    // The others keep the default.
    if (i % 4 == 0) t.FieldByName("QTY").SetAsInteger(i);
    t.Post();
  }
  Walk(t, log, "primary");
  // From here a remote cursor reads records three at a time.
  t.SetRemoteReadSize(3);

  t.SetRecNo(5);
  log.push_back("recno 5: " + Row(t));
  t.MoveBy(-2);
  log.push_back("moved: " + Row(t));
  const TBookmark mark = t.GetBookmark();
  t.Last();
  t.GotoBookmark(mark);
  log.push_back("bookmark: " + Row(t));

  t.SetIndexName("ByName");
  Walk(t, log, "by name");
  log.push_back("locate erik: " + std::to_string(t.Locate("NAME", TVariant("erik"), 0)) + " " + Row(t));
  log.push_back("locate ELMA ci: " + std::to_string(t.Locate("NAME", TVariant("ELMA"), loCaseInsensitive)) + " " +
                Row(t));
  log.push_back("locate missing: " + std::to_string(t.Locate("NAME", TVariant("yok"), 0)));
  log.push_back("lookup 74: " + t.Lookup("CODE", TVariant(74), "NAME").AsString());

  t.SetIndexName("ByCode");
  SetCodeRange(t, 20, 75);
  Walk(t, log, "range 20..75");
  t.CancelRange();
  Walk(t, log, "range off");

  t.SetFilter("CODE > 30 AND NAME <> 'incir'");
  t.SetFiltered(true);
  Walk(t, log, "filter");
  t.SetFiltered(false);
  t.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("CODE").AsInteger() % 2 == 0; });
  t.SetFiltered(true);
  Walk(t, log, "filter event");
  t.SetFiltered(false);
  t.SetOnFilterRecord(nullptr);

  // Edits: a change, a delete, an insert abandoned, a BLOB rewritten.
  t.SetIndexName("");
  t.First();
  t.Next();
  t.Edit();
  t.FieldByName("NAME").SetAsString("değişti");
  t.FieldByName("NOTE").SetAsString(LongNote(3));
  t.Post();
  t.Next();
  t.Delete();
  t.Append();
  t.FieldByName("CODE").SetAsInteger(999);
  t.Cancel();
  t.Last();
  t.Edit();
  t.FieldByName("NOTE").Clear();
  t.Cancel();
  Walk(t, log, "after edits");
  t.Close();
  t.Open();
  t.First();
  t.Next();
  log.push_back("memo back: " + std::to_string(t.FieldByName("NOTE").AsString() == LongNote(3)));
  t.Close();
  return log;
}

TEST_F(RemoteTableProcessTest, OneScriptGivesTheSameRowsAndFilesLocallyAndThroughTheServer) {
  if (!TvxBuilt()) GTEST_SKIP() << "tvx is not built here";
  const auto [local_log, remote_log] = OnBothSides(Script);
  EXPECT_EQ(remote_log, local_log);
  EXPECT_GT(local_log.size(), 60u);
  EXPECT_EQ(Dump("firma"), Dump("yerel"));
  EXPECT_EQ(Dump("firma", {"--index", "ByName"}), Dump("yerel", {"--index", "ByName"}));
}

// Edge sequences on either side: Prior at the beginning, Next at the end, deletes while
// positioned (in a range too), bookmarks after their record changed or went, filters meeting
// nulls and Turkish letters, partial and case-blind searches.
std::vector<std::string> EdgeScript(TTavrixTable& t) {
  std::vector<std::string> log;
  const auto note = [&](const std::string& what) {
    log.push_back(what + ": " + (t.IsEmpty() ? std::string("empty") : Row(t)) + " bof " + std::to_string(t.Bof()) +
                  " eof " + std::to_string(t.Eof()) + " #" + std::to_string(t.RecNo()));
  };
  t.Open();
  const char* names[] = {"ışık", "IŞIK", "İnci", "inci", "şeker", "Şebnem", "", "çam", "Ağaç", "zeytin"};
  for (int i = 0; i < 10; ++i) {
    t.Append();
    t.FieldByName("CODE").SetAsInteger(i * 10);
    // The seventh has no name, every third no quantity.
    if (names[i][0] != 0) t.FieldByName("NAME").SetAsString(names[i]);
    if (i % 3 == 1) t.FieldByName("QTY").Clear();
    t.Post();
  }
  t.SetRemoteReadSize(4);
  t.First();
  t.Prior();
  note("prior at first");
  t.Last();
  t.Next();
  note("next at last");

  t.SetIndexName("ByName");
  Walk(t, log, "by name");
  log.push_back("locate ış partial ci: " +
                std::to_string(t.Locate("NAME", TVariant("IŞ"), loCaseInsensitive | loPartialKey)) + " " + Row(t));
  log.push_back("locate İNCİ ci: " + std::to_string(t.Locate("NAME", TVariant("İNCİ"), loCaseInsensitive)) + " " +
                Row(t));
  log.push_back("locate şe partial: " + std::to_string(t.Locate("NAME", TVariant("şe"), loPartialKey)) + " " + Row(t));

  // A bookmark on a record whose key then changes, and on one deleted.
  if (!t.Locate("CODE", TVariant(40), 0)) log.push_back("missing 40");
  const TBookmark moved = t.GetBookmark();
  t.Edit();
  t.FieldByName("NAME").SetAsString("aaa");
  t.Post();
  note("after key change");
  t.Last();
  try {
    t.GotoBookmark(moved);
    note("bookmark after key change");
  } catch (const std::exception& error) {
    log.push_back(std::string("bookmark after key change: ") + error.what());
  }
  if (!t.Locate("CODE", TVariant(70), 0)) log.push_back("missing 70");
  const TBookmark gone = t.GetBookmark();
  t.Delete();
  note("after delete");
  log.push_back("gone valid: " + std::to_string(t.BookmarkValid(gone)));
  t.First();
  t.Delete();
  note("after deleting the first");
  t.Last();
  t.Delete();
  note("after deleting the last");

  t.SetIndexName("ByCode");
  SetCodeRange(t, 15, 65);
  Walk(t, log, "range 15..65");
  t.First();
  t.Next();
  t.Delete();
  note("deleted in range");
  t.Last();
  t.Delete();
  note("deleted last in range");
  Walk(t, log, "range after deletes");
  t.CancelRange();

  const std::pair<const char*, TFilterOptions> filters[] = {
      {"NAME = 'ışık'", 0},      {"NAME = 'ışık'", foCaseInsensitive}, {"NAME = 'i*'", foCaseInsensitive},
      {"NAME <> 'zeytin'", 0},   {"NAME = NULL", 0},                   {"QTY = NULL OR QTY > 5", 0},
      {"QTY < 10", 0},           {"NAME >= 'ş'", 0},                   {"NAME = 'İnci'", foCaseInsensitive}};
  for (const auto& [text, options] : filters) {
    t.SetFilter(text);
    t.SetFilterOptions(options);
    t.SetFiltered(true);
    Walk(t, log, std::string("filter ") + text + " " + std::to_string(options));
    t.SetFiltered(false);
  }
  t.Close();
  return log;
}

TEST_F(RemoteTableProcessTest, EdgeSequencesGiveTheSameRowsLocallyAndThroughTheServer) {
  if (!TvxBuilt()) GTEST_SKIP() << "tvx is not built here";
  const auto [local_log, remote_log] = OnBothSides(EdgeScript);
  ASSERT_GT(local_log.size(), 40u);
  ExpectSameLogs(remote_log, local_log);
  EXPECT_EQ(Dump("firma"), Dump("yerel"));
}


// Filters whose texts end in '*' with and without partial comparison (a prefix, or the text
// whole), case-blind too, over the primary and a secondary index, changed while active and
// beside a range.
std::vector<std::string> PartialCompareScript(TTavrixTable& t) {
  std::vector<std::string> log;
  t.Open();
  const char* names[] = {"ab*", "ab", "abc", "AB*", "ABC", "a*", "*", "xab*", "ab**", "Ab*d"};
  for (int i = 0; i < 10; ++i) t.AppendRecord({TVariant(), TVariant(i * 10), TVariant(names[i])});
  const TFilterOptions whole = foNoPartialCompare, blind = foCaseInsensitive;
  const std::pair<const char*, TFilterOptions> filters[] = {
      {"NAME = 'ab*'", 0},        {"NAME = 'ab*'", whole},       {"NAME = 'ab*'", blind},
      {"NAME = 'ab*'", blind | whole},                           {"NAME <> 'ab*'", 0},
      {"NAME <> 'ab*'", whole},   {"NAME = '*'", 0},             {"NAME = '*'", whole},
      {"NAME = 'ab**' OR CODE = 0", whole},                      {"NAME = 'a*' AND CODE > 10", 0},
      {"NAME = 'a*' AND CODE > 10", whole},                      {"NAME = 'AB*D'", blind | whole}};
  for (const char* index : {"", "ByName"}) {
    t.SetIndexName(index);
    for (const auto& [text, options] : filters) {
      t.SetFilter(text);
      t.SetFilterOptions(options);
      t.SetFiltered(true);
      Walk(t, log, std::string(index) + " filter " + text + " " + std::to_string(options));
      t.SetFiltered(false);
    }
  }
  t.SetIndexName("ByCode");
  t.SetFilter("NAME = 'ab*'");
  t.SetFilterOptions(0);
  t.SetFiltered(true);
  t.SetFilterOptions(whole);
  Walk(t, log, "made whole while active");
  SetCodeRange(t, 10, 70);
  Walk(t, log, "whole in a range");
  t.SetFilterOptions(blind);
  Walk(t, log, "case-blind prefix in a range");
  t.CancelRange();
  t.SetFiltered(false);
  t.Close();
  return log;
}

TEST_F(RemoteTableProcessTest, FiltersWithAndWithoutPartialCompareGiveTheSameRowsLocallyAndThroughTheServer) {
  const auto [local_log, remote_log] = OnBothSides(PartialCompareScript);
  ASSERT_GT(local_log.size(), 100u);
  ExpectSameLogs(remote_log, local_log);
  // The options decide: 'ab*' is a prefix without them and the text itself with them.
  EXPECT_NE(std::find(local_log.begin(), local_log.end(), "--  filter NAME = 'ab*' 0 count 4"), local_log.end());
  EXPECT_NE(std::find(local_log.begin(), local_log.end(), "--  filter NAME = 'ab*' 2 count 1"), local_log.end());
}

// Record counts while this client inserts and deletes, in a range, under a filter with
// FilterRecordCounts on and off, and around another client's transaction: the count shows
// another client's commit from this client's next move on, as a local table shows it.
std::vector<std::string> CountScript(TTavrixTable& t, TTavrixTable& other, TTavrixDatabase& other_database) {
  std::vector<std::string> log;
  const auto count = [&](const std::string& what) {
    log.push_back(what + ": " + std::to_string(t.RecordCount()) + " other " + std::to_string(other.RecordCount()));
  };
  t.Open();
  other.Open();
  for (int i = 0; i < 6; ++i) {
    t.AppendRecord({TVariant(), TVariant(i * 10), TVariant("ad " + std::to_string(i))});
    count("inserted " + std::to_string(i));
  }
  t.Append();
  t.FieldByName("CODE").SetAsInteger(99);
  t.Cancel();
  count("insert cancelled");
  t.First();
  t.Delete();
  count("first deleted");
  t.Last();
  t.Delete();
  count("last deleted");
  t.Insert();
  t.FieldByName("CODE").SetAsInteger(25);
  t.FieldByName("NOTE").SetAsString("not");
  t.Post();
  count("inserted with a memo");
  log.push_back("memo " + t.FieldByName("NOTE").AsString());
  count("memo read");

  other_database.StartTransaction();
  other.AppendRecord({TVariant(), TVariant(31), TVariant("öteki")});
  other.AppendRecord({TVariant(), TVariant(32), TVariant("öteki")});
  other.First();
  other.Delete();
  count("other's transaction open");
  other_database.Commit(false);
  count("other committed");
  t.First();
  count("moved after the commit");
  other_database.StartTransaction();
  other.AppendRecord({TVariant(), TVariant(33), TVariant("geri")});
  other_database.Rollback();
  t.Next();
  count("moved after a rollback");

  t.SetIndexName("ByCode");
  SetCodeRange(t, 20, 35);
  count("range 20..35");
  other.AppendRecord({TVariant(), TVariant(34), TVariant("aralıkta")});
  t.Refresh();
  count("another's insert in the range, refreshed");
  t.Delete();
  count("deleted in the range");
  t.CancelRange();
  t.SetFilter("CODE > 30");
  t.SetFiltered(true);
  count("filtered");
  GetEngineComponent()->SetFilterRecordCounts(false);
  count("filtered, counts of the table");
  log.push_back("sequenced " + std::to_string(t.IsSequenced()));
  // The table's own count is shared by a session's tables: another session's insert shows at
  // the next move, one through the same session at once.
  other.AppendRecord({TVariant(), TVariant(41), TVariant("yeni")});
  count("another's insert, counts of the table");
  {
    TTavrixTable same;
    same.SetSessionName(t.SessionName());
    same.SetDatabaseName(t.DatabaseName());
    same.SetTableName("Stok");
    same.Open();
    same.AppendRecord({TVariant(), TVariant(42), TVariant("aynı")});
    count("an insert of the same session, counts of the table");
    same.Close();
  }
  GetEngineComponent()->SetFilterRecordCounts(true);
  t.SetFiltered(false);
  count("unfiltered");
  other.Close();
  t.Close();
  return log;
}

TEST_F(RemoteTableProcessTest, RecordCountsFollowOwnAndOtherClientsChangesAsLocally) {
  std::vector<std::string> local_log, remote_log;
  {
    TTavrixSession session, other_session;
    TTavrixDatabase database(&session), other_database(&other_session);
    OpenLocal(session, database);
    OpenLocal(other_session, other_database, "Yerel2", "Burada2");
    TTavrixTable table, other;
    Bind(table, "Yerel", "Burada");
    Bind(other, "Yerel2", "Burada2");
    local_log = CountScript(table, other, other_database);
  }
  {
    TRemoteSide one, two;
    OpenRemote(one.session, one.database, "Bir");
    OpenRemote(two.session, two.database, "Iki");
    Bind(one.table, "Bir", "Orada");
    Bind(two.table, "Iki", "Orada");
    remote_log = CountScript(one.table, two.table, two.database);
  }
  ASSERT_GT(local_log.size(), 20u);
  ExpectSameLogs(remote_log, local_log);
}

// Asking for the count often (a scroll bar does) asks the server only when a request may have
// left the server cursor's state behind: after a BLOB read, once.
TEST_F(RemoteTableProcessTest, ARemoteRecordCountAsksTheServerOnlyWhenItsStateIsBehind) {
  TRemoteSide side;
  int requests = 0;
  side.session.SetRemoteTrace(true);
  side.session.OnRemoteTrace = [&](TTavrixSession&, const TRemoteTrace& trace) {
    if (trace.Kind == TRemoteTraceKind::RequestSent) ++requests;
  };
  OpenRemoteTable(side, "Uzak");
  TTavrixTable& t = side.table;
  for (int i = 0; i < 3; ++i) t.AppendRecord({TVariant(), TVariant(i), TVariant("r"), TVariant("not")});
  t.First();
  requests = 0;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(t.FieldByName("NOTE").AsString(), "not");
  const int after_read = requests;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(requests, after_read + 1);

  // Under a filter with FilterRecordCounts off the count is the table's, which the session's
  // other tables change: asked again after another request of the session, once.
  t.SetFilter("CODE > 0");
  t.SetFiltered(true);
  GetEngineComponent()->SetFilterRecordCounts(false);
  requests = 0;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(requests, 0);
  TTavrixTable same;
  Bind(same, "Uzak", "Orada");
  same.Open();
  same.AppendRecord({TVariant(), TVariant(7), TVariant("s")});
  requests = 0;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(t.RecordCount(), 4);
  EXPECT_EQ(requests, 1);
  GetEngineComponent()->SetFilterRecordCounts(true);
  same.Close();
  t.Close();
}

// Record counts, without a move after each step, around this client's own rolled-back
// transactions, a refused post and edit, a filter with FilterRecordCounts on and off, a detail
// table's changes under its master, and emptying.
std::vector<std::string> OwnChangesCountScript(TTavrixTable& t, TTavrixDatabase& db) {
  std::vector<std::string> log;
  const auto count = [&](const std::string& what) {
    log.push_back(what + ": " + std::to_string(t.RecordCount()) + " recno " + std::to_string(t.RecNo()));
  };
  t.Open();
  for (int i = 0; i < 5; ++i) t.AppendRecord({TVariant(), TVariant(i * 10), TVariant("r" + std::to_string(i))});
  count("five");
  db.StartTransaction();
  t.AppendRecord({TVariant(), TVariant(51), TVariant("tx")});
  t.AppendRecord({TVariant(), TVariant(52), TVariant("tx")});
  count("in tx");
  db.Rollback();
  count("rolled back");
  t.First();
  count("moved");
  t.Append();
  t.FieldByName("CODE").SetAsInteger(10);
  log.push_back("post error " + std::to_string(ErrorOf([&] { t.Post(); })));
  count("failed post");
  t.Cancel();
  count("cancelled");
  t.Edit();
  t.FieldByName("CODE").SetAsInteger(20);
  log.push_back("edit error " + std::to_string(ErrorOf([&] { t.Post(); })));
  count("failed edit");
  t.Cancel();
  count("cancelled edit");
  db.StartTransaction();
  t.First();
  t.Delete();
  count("deleted in tx");
  db.Rollback();
  count("delete rolled back");
  t.SetFilter("CODE > 10");
  t.SetFiltered(true);
  count("filtered");
  db.StartTransaction();
  t.AppendRecord({TVariant(), TVariant(61), TVariant("tx")});
  count("filtered in tx");
  db.Rollback();
  count("filtered rolled back");
  GetEngineComponent()->SetFilterRecordCounts(false);
  count("table counts");
  db.StartTransaction();
  t.AppendRecord({TVariant(), TVariant(62), TVariant("tx")});
  count("table counts in tx");
  db.Rollback();
  count("table counts rolled back");
  GetEngineComponent()->SetFilterRecordCounts(true);
  t.SetFiltered(false);
  {
    // A detail on the same table, its rows those of the master's NAME.
    TTavrixTable detail;
    detail.SetSessionName(t.SessionName());
    detail.SetDatabaseName(t.DatabaseName());
    detail.SetTableName("Stok");
    TDataSource source;
    source.SetDataSet(&t);
    detail.SetIndexFieldNames("NAME");
    detail.SetMasterSource(&source);
    detail.SetMasterFields("NAME");
    detail.Open();
    t.First();
    log.push_back("detail " + std::to_string(detail.RecordCount()));
    detail.AppendRecord({TVariant(), TVariant(71), TVariant("r0")});
    log.push_back("detail appended " + std::to_string(detail.RecordCount()));
    count("master after detail append");
    db.StartTransaction();
    detail.AppendRecord({TVariant(), TVariant(72), TVariant("r0")});
    log.push_back("detail tx " + std::to_string(detail.RecordCount()));
    db.Rollback();
    log.push_back("detail rolled back " + std::to_string(detail.RecordCount()));
    count("master after detail rollback");
    t.Next();
    log.push_back("detail after master move " + std::to_string(detail.RecordCount()));
    detail.Close();
  }
  t.Close();
  t.SetExclusive(true);
  t.Open();
  count("exclusive");
  t.EmptyTable();
  count("emptied");
  t.Close();
  t.SetExclusive(false);
  return log;
}

TEST_F(RemoteTableProcessTest, RecordCountsAfterRollbacksRefusalsDetailChangesAndEmptyingAsLocally) {
  std::vector<std::string> local_log, remote_log;
  {
    TTavrixSession session;
    TTavrixDatabase database(&session);
    OpenLocal(session, database);
    TTavrixTable table;
    Bind(table, "Yerel", "Burada");
    local_log = OwnChangesCountScript(table, database);
  }
  {
    TRemoteSide one;
    OpenRemote(one.session, one.database, "Bir");
    Bind(one.table, "Bir", "Orada");
    remote_log = OwnChangesCountScript(one.table, one.database);
  }
  ASSERT_GT(local_log.size(), 20u);
  ExpectSameLogs(remote_log, local_log);
}

// A detail table following a master on its index's first field, and the index chosen by field
// names, on one side; what the detail showed for each master row.
std::vector<std::string> MasterDetail(const std::string& session, const std::string& database) {
  std::vector<std::string> log;
  TTavrixTable master, detail;
  for (TTavrixTable* table : {&master, &detail}) {
    table->SetSessionName(session);
    table->SetDatabaseName(database);
    table->SetTableName("Stok");
  }
  master.Open();
  const char* names[] = {"b", "a", "c", "a", "b", "a"};
  for (int i = 0; i < 6; ++i) master.AppendRecord({TVariant(), TVariant(i + 1), TVariant(names[i])});
  TDataSource source;
  source.SetDataSet(&master);
  detail.SetIndexFieldNames("NAME");
  detail.SetMasterSource(&source);
  detail.SetMasterFields("NAME");
  detail.Open();
  for (master.First(); !master.Eof(); master.Next()) {
    std::string row = master.FieldByName("NAME").AsString() + ":";
    for (detail.First(); !detail.Eof(); detail.Next()) row += " " + detail.FieldByName("CODE").AsString();
    log.push_back(row + " (" + std::to_string(detail.RecordCount()) + ")");
  }
  detail.Close();
  master.Close();
  return log;
}

TEST_F(RemoteTableProcessTest, ADetailFollowsItsMasterAsLocally) {
  TTavrixSession local_session;
  TTavrixDatabase here(&local_session);
  OpenLocal(local_session, here);
  TRemoteSide side;
  OpenRemote(side.session, side.database, "Uzak");
  const std::vector<std::string> local = MasterDetail("Yerel", "Burada");
  EXPECT_EQ(MasterDetail("Uzak", "Orada"), local);
  ASSERT_EQ(local.size(), 6u);
  EXPECT_EQ(local[1], "a: 2 4 6 (3)");
}

TEST_F(RemoteTableProcessTest, TwoClientsMeetOnARecordLockAndAChangedRecord) {
  TRemoteSide one, two;
  OpenRemoteTable(one, "Bir");
  OpenRemoteTable(two, "Iki");
  TTavrixTable& first = one.table;
  TTavrixTable& second = two.table;
  first.Append();
  first.FieldByName("CODE").SetAsInteger(1);
  first.FieldByName("NAME").SetAsString("ilk");
  first.Post();
  second.Refresh();
  ASSERT_EQ(second.RecordCount(), 1);
  EXPECT_EQ(second.FieldByName("NAME").AsString(), "ilk");

  first.First();
  first.Edit();
  EXPECT_EQ(ErrorOf([&] { second.Edit(); }), TAVRIX_RECLOCKFAILED);
  EXPECT_EQ(second.State(), TDataSetState::dsBrowse);
  first.FieldByName("NAME").SetAsString("birinci");
  first.Post();

  // The second client still shows the old values: its edit finds the record changed.
  EXPECT_EQ(second.FieldByName("NAME").AsString(), "ilk");
  EXPECT_EQ(ErrorOf([&] { second.Edit(); }), TAVRIX_KEYORRECDELETED);
  EXPECT_EQ(second.State(), TDataSetState::dsBrowse);
  second.Refresh();
  EXPECT_EQ(second.FieldByName("NAME").AsString(), "birinci");
  second.Edit();
  second.FieldByName("NAME").SetAsString("ikinci");
  second.Post();
  first.Refresh();
  EXPECT_EQ(first.FieldByName("NAME").AsString(), "ikinci");

  // A duplicate key of the unique index is refused by the server.
  second.Append();
  second.FieldByName("CODE").SetAsInteger(1);
  EXPECT_THROW(second.Post(), ETavrixEngineError);
  second.Cancel();
  EXPECT_EQ(first.RecordCount(), 1);
  first.Close();
  second.Close();
}

// A window of three records fills with one read; a record the fill did not need is read again
// when scrolled to, as a local table reads it, so another client's change to it shows.
TEST_F(RemoteTableProcessTest, ScrollingPastAFilledWindowShowsAnotherClientsChange) {
  TRemoteSide one, two;
  OpenRemoteTable(one, "Bir");
  OpenRemoteTable(two, "Iki");
  for (int i = 1; i <= 6; ++i)
    one.table.AppendRecord({TVariant(), TVariant(i), TVariant("ad " + std::to_string(i))});
  TDataSource source;
  source.SetDataSet(&one.table);
  struct TWindow : TDataLink {
  } window;
  window.SetDataSource(&source);
  window.SetBufferCount(3);
  one.table.First();
  ASSERT_EQ(one.table.FieldByName("CODE").AsInteger(), 1);

  // The fourth record changes and the fifth goes while the first client shows the first three.
  ASSERT_TRUE(two.table.Locate("CODE", TVariant(4), 0));
  two.table.Edit();
  two.table.FieldByName("NAME").SetAsString("değişti");
  two.table.Post();
  ASSERT_TRUE(two.table.Locate("CODE", TVariant(5), 0));
  two.table.Delete();

  std::vector<std::string> seen;
  for (; !one.table.Eof(); one.table.Next()) seen.push_back(one.table.FieldByName("NAME").AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"ad 1", "ad 2", "ad 3", "değişti", "ad 6"}));
  window.SetDataSource(nullptr);

  // Block reading asks for that many records at once; back in browse the size stays.
  EXPECT_EQ(one.table.DataCursor()->ReadSize(), 1);
  one.table.SetBlockReadSize(4);
  EXPECT_EQ(one.table.DataCursor()->ReadSize(), 4);
  std::vector<std::string> block;
  for (one.table.First(); !one.table.Eof(); one.table.Next()) block.push_back(one.table.FieldByName("NAME").AsString());
  one.table.SetBlockReadSize(0);
  EXPECT_EQ(one.table.RemoteReadSize(), 4);
  EXPECT_EQ(block, (std::vector<std::string>{"ad 1", "ad 2", "ad 3", "değişti", "ad 6"}));
  one.table.Close();
  two.table.Close();
}

// A user who may only read gets a read-only table; a client that writes all the same is
// refused by the server, which keeps no lock for it, and the table is as it was.
TEST_F(RemoteTableProcessTest, AReaderGetsAReadOnlyTableAndTheServerRefusesItsWrites) {
  TRemoteSide writer, reader;
  OpenRemoteTable(writer, "Yazar");
  for (int i = 1; i <= 2; ++i) writer.table.AppendRecord({TVariant(), TVariant(i), TVariant("ad")});
  OpenRemoteTable(reader, "Okur", "Okur", "okur-1");
  TTavrixTable& table = reader.table;
  ASSERT_EQ(table.RecordCount(), 2);
  EXPECT_FALSE(table.CanModify());
  EXPECT_THROW(table.Edit(), EDatabaseError);

  table.First();
  TDatasetCursor& cursor = *table.DataCursor();
  std::vector<uint8_t> record(cursor.GetRecordSize());
  ASSERT_EQ(cursor.GetCurRecord(record, false), 0);
  const std::string name = "yasak";
  cursor.SetFieldData(3, record, false, reinterpret_cast<const uint8_t*>(name.c_str()));
  EXPECT_EQ(ErrorOf([&] { cursor.ModifyRecord(record); }), TAVRIX_REMOTENOTAUTH);
  cursor.CancelRecord();
  EXPECT_EQ(ErrorOf([&] { cursor.DeleteRecord(record); }), TAVRIX_REMOTENOTAUTH);
  EXPECT_EQ(ErrorOf([&] { cursor.AppendRecord(record); }), TAVRIX_REMOTENOTAUTH);

  writer.table.First();
  writer.table.Edit();
  writer.table.FieldByName("NAME").SetAsString("izinli");
  writer.table.Post();
  writer.table.Close();
  table.Close();
  table.SetExclusive(true);
  table.Open();
  EXPECT_EQ(ErrorOf([&] { table.DataCursor()->EmptyTable(); }), TAVRIX_REMOTENOTAUTH);
  table.Refresh();
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "izinli");
  table.Close();
}

// The database component's transaction holds the changes its tables make on the server, as
// it holds a local table's: a rollback takes them back, a commit keeps them, for either of two
// tables of the database.
TEST_F(RemoteTableProcessTest, TheDatabasesTransactionHoldsItsTablesChanges) {
  TTavrixSession local_session;
  TTavrixDatabase here(&local_session);
  OpenLocal(local_session, here);
  TRemoteSide side;
  OpenRemote(side.session, side.database, "Uzak");
  for (const auto& [session, database] : {std::pair<std::string, TTavrixDatabase*>{"Yerel", &here},
                                          std::pair<std::string, TTavrixDatabase*>{"Uzak", &side.database}}) {
    SCOPED_TRACE(session);
    TTavrixTable first, second;
    for (TTavrixTable* table : {&first, &second}) {
      Bind(*table, session, database->DatabaseName());
      table->Open();
    }
    first.AppendRecord({TVariant(), TVariant(1), TVariant("önce")});
    database->StartTransaction();
    first.AppendRecord({TVariant(), TVariant(2), TVariant("geri")});
    second.First();
    second.Edit();
    second.FieldByName("NAME").SetAsString("değişmedi");
    second.Post();
    database->Rollback();
    first.Refresh();
    second.Refresh();
    EXPECT_EQ(first.RecordCount(), 1);
    EXPECT_EQ(second.FieldByName("NAME").AsString(), "önce");
    database->StartTransaction();
    second.AppendRecord({TVariant(), TVariant(3), TVariant("kalır")});
    database->Commit(false);
    first.Refresh();
    EXPECT_EQ(first.RecordCount(), 2);
    first.Close();
    second.Close();
  }
}

// A client whose connection breaks while it edits keeps its session, and the record's lock,
// for a re-connect only until the sweep finds the session dead: then another client edits it.
TEST_F(RemoteTableProcessTest, ARecordLockGoesWithADeadSession) {
  server_.reset();
  {
    TConfiguration configuration(engine_, nullptr);
    configuration.SetFileName(folder_.File("srv.scf"));
    configuration.Load();
    TServerSettings settings;
    configuration.GetConfig(settings);
    settings.SweepInterval = 1;
    settings.DeadSessionExpiry = 1;
    configuration.ModifyConfig(settings);
    ASSERT_TRUE(configuration.Save());
  }
  server_ = std::make_unique<testing::TServerProcess>("tavrix-server", folder_);
  TRemoteSide one, two;
  OpenRemoteTable(one, "Bir");
  OpenRemoteTable(two, "Iki");
  one.table.AppendRecord({TVariant(), TVariant(1), TVariant("ilk")});
  two.table.Refresh();
  one.table.First();
  one.table.Edit();
  EXPECT_EQ(ErrorOf([&] { two.table.Edit(); }), TAVRIX_RECLOCKFAILED);
  one.session.EngineSession()->Connection()->Disconnect();
  bool edited = false;
  for (int attempt = 0; attempt < 20 && !edited; ++attempt) {
    edited = ErrorOf([&] { two.table.Edit(); }) == 0;
    if (!edited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(edited);
  two.table.FieldByName("NAME").SetAsString("ikinci");
  two.table.Post();
  // The first client's edit, its lock gone with its session, does not overwrite the change.
  EXPECT_NE(ErrorOf([&] {
              one.table.FieldByName("NAME").SetAsString("bir");
              one.table.Post();
            }),
            0);
  two.table.Refresh();
  EXPECT_EQ(two.table.FieldByName("NAME").AsString(), "ikinci");
  two.table.Close();
}

TEST_F(RemoteTableProcessTest, ALargeMemoWrittenRemotelyReadsBackWhole) {
  if (!TvxBuilt()) GTEST_SKIP() << "tvx is not built here";
  TRemoteSide side;
  OpenRemoteTable(side, "Uzak");
  TTavrixTable& table = side.table;
  const std::string text = LongNote(7) + LongNote(11);
  table.Append();
  table.FieldByName("CODE").SetAsInteger(5);
  table.FieldByName("NOTE").SetAsString(text);
  table.Post();
  table.Close();
  table.Open();
  EXPECT_EQ(table.FieldByName("NOTE").AsString(), text);
  // Read in pieces through a stream.
  std::unique_ptr<TStream> stream = table.CreateBlobStream(table.FieldByName("NOTE"), TBlobStreamMode::bmRead);
  EXPECT_EQ(stream->Size(), int64_t(text.size()));
  std::string back(text.size(), '\0');
  stream->Seek(1000, TSeekOrigin::soBeginning);
  EXPECT_EQ(stream->Read(back.data(), 5000), 5000u);
  EXPECT_EQ(back.substr(0, 5000), text.substr(1000, 5000));
  stream.reset();
  table.Close();
  side.database.Close();
  side.session.Close();
  EXPECT_NE(Dump("firma").find(" 77; "), std::string::npos);
}

TEST_F(RemoteTableProcessTest, OperationsOnlyLocalFilesOfferAreRefusedAndALostServerIsAnError) {
  TRemoteSide side;
  OpenRemoteTable(side, "Uzak");
  TTavrixTable& table = side.table;
  for (int i = 0; i < 3; ++i) table.AppendRecord({TVariant(), TVariant(i), TVariant("r" + std::to_string(i))});
  EXPECT_EQ(table.RecordCount(), 3);
  // The server writes only in its database or transfer folder.
  EXPECT_EQ(ErrorOf([&] { table.ExportTable(folder_.File("stok.csv")); }), TAVRIX_OSEACCES);
  table.FlushBuffers();
  // Served by the server's own request, which wants the table exclusively as a local one does.
  EXPECT_EQ(ErrorOf([&] { table.EmptyTable(); }), TAVRIX_NEEDEXCLACCESS);
  table.Close();
  table.SetExclusive(true);
  table.Open();
  // The header of a table this client holds exclusively.
  EXPECT_EQ(table.GetLastAutoIncValue(), 3);
  table.FlushBuffers();
  table.EmptyTable();
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_TRUE(table.Eof());
  table.AppendRecord({TVariant(), TVariant(1), TVariant("yeniden")});

  server_->Terminate();
  EXPECT_NE(ErrorOf([&] {
              table.First();
              table.Next();
              table.Refresh();
            }),
            0);
}

// A query asking for a live result gets the server's live result: its rows are edited where
// they stand, as a live query here edits the table's (same files afterwards); a result table
// of the server may be edited as one here may, without reaching the table.
TEST_F(RemoteTableProcessTest, ALiveRemoteQueryEditsTheServersRows) {
  if (!TvxBuilt()) GTEST_SKIP() << "tvx is not built here";
  TTavrixSession local_session;
  TTavrixDatabase here(&local_session);
  OpenLocal(local_session, here);
  TRemoteSide side;
  OpenRemoteTable(side, "Uzak");
  TTavrixTable local_table;
  Bind(local_table, "Yerel", "Burada");
  local_table.Open();
  for (TTavrixTable* table : {&local_table, &side.table})
    for (int i = 1; i <= 6; ++i) table->AppendRecord({TVariant(), TVariant(i * 10), TVariant("ad " + std::to_string(i))});
  local_table.Close();
  side.table.Close();

  for (const char* database : {"Burada", "Orada"}) {
    SCOPED_TRACE(database);
    TTavrixQuery live;
    live.SetSessionName(database == std::string("Burada") ? "Yerel" : "Uzak");
    live.SetDatabaseName(database);
    live.RequestLive = true;
    live.SetSQLText("SELECT * FROM Stok WHERE CODE >= 30");
    live.Open();
    ASSERT_TRUE(live.CanModify());
    EXPECT_EQ(live.RecordCount(), 4);
    ASSERT_TRUE(live.Locate("CODE", TVariant(40), 0));
    live.Edit();
    live.FieldByName("NAME").SetAsString("canlı");
    live.FieldByName("NOTE").SetAsString(LongNote(5));
    live.Post();
    live.Last();
    live.Delete();
    live.Close();

    TTavrixQuery copied;
    copied.SetSessionName(live.SessionName());
    copied.SetDatabaseName(database);
    copied.SetSQLText("SELECT CODE, COUNT(*) AS N FROM Stok GROUP BY CODE");
    copied.Open();
    EXPECT_TRUE(copied.CanModify());
    EXPECT_EQ(copied.RecordCount(), 5);
    copied.Edit();
    copied.FieldByName("N").SetAsInteger(99);
    copied.Post();
    copied.Close();
  }
  side.database.Close();
  side.session.Close();
  here.Close();
  local_session.Close();
  EXPECT_EQ(Dump("firma"), Dump("yerel"));
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// The same table operations on either side; what the component reported on the way.
std::vector<std::string> TableOperations(TTavrixTable& t) {
  std::vector<std::string> log;
  const auto exists = [&](const std::string& name) {
    TTavrixTable other;
    other.SetSessionName(t.SessionName());
    other.SetDatabaseName(t.DatabaseName());
    other.SetTableName(name);
    log.push_back(name + " exists " + std::to_string(other.Exists()));
  };
  t.SetTableName("Urun");
  exists("Urun");
  TTavrixFieldDefs fields(nullptr);
  fields.Add(1, "ID", TFieldType::ftAutoInc, 0, false);
  fields.Add(2, "CODE", TFieldType::ftInteger, 0, true);
  fields.Add(3, "NAME", TFieldType::ftString, 20, false);
  t.SetTableFieldDefs(fields);
  TTavrixIndexDefs indexes(nullptr);
  indexes.Add("", "ID", ixPrimary | ixUnique);
  indexes.Add("ByCode", "CODE", ixUnique);
  t.SetIndexDefs(indexes);
  TTableCreateOptions options;
  options.UserMajorVersion = 3;
  options.Description = "Ürün listesi";
  t.CreateTable(options);
  exists("Urun");
  log.push_back("create again: " + std::to_string(ErrorOf([&] { t.CreateTable(options); })));

  t.Open();
  const char* names[] = {"Çay", "şeker", "İncir", "ayran", "Üzüm", "kahve"};
  for (int i = 0; i < 6; ++i) t.AppendRecord({TVariant(), TVariant((i * 7) % 10), TVariant(names[i])});
  log.push_back("header open: " + std::to_string(t.GetLastAutoIncValue()) + " " +
                std::to_string(t.GetUserMajorVersion()) + " " + t.GetDescription());
  t.Close();
  log.push_back("header closed: " + std::to_string(t.GetLastAutoIncValue()) + " " +
                std::to_string(t.GetIndexPageSize()) + " " + std::to_string(t.GetEncrypted()));

  // A field and an index added, then the index deleted again by another alter.
  t.Open();
  t.Close();
  TTavrixFieldDefs altered(nullptr);
  altered.AssignItems(t.TableFieldDefs());
  altered.Add(0, "PRICE", TFieldType::ftFloat, 0, false);
  t.SetTableFieldDefs(altered);
  TTavrixIndexDefs more(nullptr);
  more.Add("", "ID", ixPrimary | ixUnique);
  more.Add("ByCode", "CODE", ixUnique);
  more.Add("ByName", "NAME", ixCaseInsensitive);
  t.SetIndexDefs(more);
  t.AlterTable();
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) {
    t.Edit();
    t.FieldByName("PRICE").SetAsFloat(t.FieldByName("CODE").AsInteger() * 1.5);
    t.Post();
  }
  log.push_back("indexes after alter " + std::to_string(t.IndexDefs().Count()));
  t.Close();
  // Names cut short would lose data: without a handler that agrees, the alter stops.
  TTavrixFieldDefs shorter(nullptr);
  shorter.AssignItems(t.TableFieldDefs());
  shorter[2].SetSize(2);
  t.SetTableFieldDefs(shorter);
  log.push_back("losing alter " + std::to_string(ErrorOf([&] { t.AlterTable(); })));
  // A handler that refuses stops it too; one that agrees lets the names be cut.
  std::vector<std::string> asked;
  bool agree = false;
  t.OnDataLost = [&](TTavrixDataSet&, TDataLossCause cause, const std::string& context, bool& go_on, bool&) {
    asked.push_back(std::to_string(int(cause)) + " " + context);
    go_on = agree;
  };
  // (A local alter stops quietly; the server reports the stop as an error rather than as done.)
  ErrorOf([&] { t.AlterTable(); });
  const auto name_size = [&] {
    t.Open();
    const int size = t.FieldByName("NAME").Size();
    t.Close();
    return std::to_string(size);
  };
  log.push_back("refused alter keeps " + name_size());
  t.SetTableFieldDefs(shorter);
  agree = true;
  t.AlterTable({}, true);
  t.OnDataLost = nullptr;
  log.push_back("asked " + std::to_string(asked.size()) + " " + (asked.empty() ? "" : asked.front()) + ", now " +
                name_size());
  for (t.Open(); !t.Eof(); t.Next()) log.push_back("cut " + t.FieldByName("NAME").AsString());
  t.Close();
  shorter[2].SetSize(20);
  t.SetTableFieldDefs(shorter);
  t.SetIndexDefs(indexes);
  t.AlterTable({}, true);
  t.Open();
  log.push_back("indexes after drop " + std::to_string(t.IndexDefs().Count()));
  t.Close();

  bool optimize_progress = false;
  t.OnOptimizeProgress = [&](TTavrixDataSet&, int32_t) { optimize_progress = true; };
  t.OptimizeTable("ByCode", true);
  log.push_back("optimize progress " + std::to_string(optimize_progress));
  std::vector<std::string> lines;
  t.OnVerifyLog = [&](TTavrixDataSet&, const std::string& text) { lines.push_back(text); };
  // Each step's name and percent, as the engine reports them.
  std::string steps;
  const auto step = [&](TTavrixDataSet&, const std::string& name, int32_t percent) {
    steps += " " + name + " " + std::to_string(percent);
  };
  t.OnVerifyProgress = step;
  log.push_back("verify " + std::to_string(t.VerifyTable()) + " logged " + std::to_string(!lines.empty()));
  log.push_back("verify steps" + steps);
  steps.clear();
  t.OnRepairProgress = step;
  log.push_back("repair " + std::to_string(t.RepairTable(true)));
  log.push_back("repair steps" + steps);
  t.OnVerifyProgress = t.OnRepairProgress = nullptr;

  // Copies of the closed table and of the open one; one emptied, one deleted.
  t.CopyTable("", "UrunKopya");
  t.Open();
  t.Next();
  bool copy_progress = false;
  t.OnCopyProgress = [&](TTavrixDataSet&, int32_t) { copy_progress = true; };
  t.CopyTable("", "UrunBos");
  t.OnCopyProgress = nullptr;
  log.push_back("after open copy at " + t.FieldByName("ID").AsString() + ", progress " +
                std::to_string(copy_progress));
  t.Close();
  TTavrixTable empty;
  empty.SetSessionName(t.SessionName());
  empty.SetDatabaseName(t.DatabaseName());
  empty.SetTableName("UrunBos");
  empty.EmptyTable();
  t.CopyTable("", "Gecici");
  exists("Gecici");
  TTavrixTable gone;
  gone.SetSessionName(t.SessionName());
  gone.SetDatabaseName(t.DatabaseName());
  gone.SetTableName("Gecici");
  gone.DeleteTable();
  exists("Gecici");
  log.push_back("delete missing: " + std::to_string(ErrorOf([&] { gone.DeleteTable(); }) != 0));
  return log;
}

// Text files and table streams on either side: `folder` names the database folder for a local
// table, "" for the server's (whose requests take names in its database folder).
std::vector<std::string> Transfers(TTavrixTable& t, const std::string& folder) {
  std::vector<std::string> log;
  const auto table = [&](TTavrixTable& other, const std::string& name) {
    other.SetSessionName(t.SessionName());
    other.SetDatabaseName(t.DatabaseName());
    other.SetTableName(name);
  };
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  table(t, "Stok");
  t.Open();
  for (int i = 0; i < 5; ++i)
    t.AppendRecord({TVariant(), TVariant(i * 3), TVariant(i == 2 ? "Şule" : "ad " + std::to_string(i)),
                    TVariant(), TVariant(i + 10)});
  t.Close();
  TTextTransferOptions options;
  options.Headers = true;
  options.Delimiter = ';';
  log.push_back("export closed " + std::to_string(t.ExportTable(prefix + "stok.txt", options)));
  t.Open();
  t.SetIndexName("ByName");
  t.Next();
  log.push_back("export open " + std::to_string(t.ExportTable(prefix + "acik.txt")) + " at " +
                t.FieldByName("NAME").AsString());
  TMemoryStream stream;
  t.SaveToStream(stream);
  log.push_back("stream " + std::to_string(stream.Size() > 0));
  t.Close();

  t.CopyTable("", "Gelen");
  TTavrixTable in;
  table(in, "Gelen");
  in.EmptyTable();
  log.push_back("import closed " + std::to_string(in.ImportTable(prefix + "stok.txt", options)));
  in.Open();
  // The same records again meet their keys: nothing of the file stays.
  log.push_back("import open " + std::to_string(ErrorOf([&] { in.ImportTable(prefix + "acik.txt"); })) +
                " count " + std::to_string(in.RecordCount()));
  in.Close();
  log.push_back("import missing " + std::to_string(ErrorOf([&] { in.ImportTable(prefix + "yok.txt"); }) != 0));

  t.CopyTable("", "Akis");
  TTavrixTable flow;
  table(flow, "Akis");
  flow.EmptyTable();
  flow.LoadFromStream(stream);
  flow.Open();
  log.push_back("loaded " + std::to_string(flow.RecordCount()));
  log.push_back("loaded open " + std::to_string(ErrorOf([&] { flow.LoadFromStream(stream); })) + " count " +
                std::to_string(flow.RecordCount()));
  flow.Close();
  return log;
}

TEST_F(RemoteTableProcessTest, TransfersLeaveTheSameFilesAndTablesLocallyAndThroughTheServer) {
  if (!TvxBuilt()) GTEST_SKIP() << "tvx is not built here";
  const std::string here = folder_.File("yerel");
  const auto [local_log, remote_log] = OnBothSides([&](TTavrixTable& t) {
    return Transfers(t, t.DatabaseName() == "Burada" ? here : std::string());
  });
  EXPECT_EQ(remote_log, local_log);
  EXPECT_EQ(local_log.front(), "export closed 5");
  for (const char* file : {"stok.txt", "acik.txt"}) {
    const std::string there = testing::ReadWholeFile(folder_.File(std::string("firma/") + file));
    EXPECT_EQ(there, testing::ReadWholeFile(folder_.File(std::string("yerel/") + file))) << file;
    EXPECT_FALSE(there.empty()) << file;
  }
  for (const char* table : {"Gelen", "Akis"}) {
    EXPECT_EQ(Tvx("dump", "firma", table, {"--with-id"}), Tvx("dump", "yerel", table, {"--with-id"})) << table;
    EXPECT_EQ(Info("firma", table), Info("yerel", table)) << table;
  }
}

TEST_F(RemoteTableProcessTest, TableOperationsLeaveTheSameTablesLocallyAndThroughTheServer) {
  if (!TvxBuilt()) GTEST_SKIP() << "tvx is not built here";
  const auto [local_log, remote_log] = OnBothSides(TableOperations);
  EXPECT_EQ(remote_log, local_log);
  EXPECT_EQ(local_log.front(), "Urun exists 0");
  EXPECT_NE(std::find(remote_log.begin(), remote_log.end(), "optimize progress 1"), remote_log.end());
  EXPECT_NE(std::find_if(remote_log.begin(), remote_log.end(),
                         [](const std::string& line) { return line.ends_with(", progress 1"); }),
            remote_log.end());
  EXPECT_EQ(std::find(local_log.begin(), local_log.end(), "losing alter 0"), local_log.end());
  EXPECT_NE(std::find(remote_log.begin(), remote_log.end(), "refused alter keeps 20"), remote_log.end());
  EXPECT_NE(std::find(remote_log.begin(), remote_log.end(), "asked 7 4 NAME, now 2"), remote_log.end());
  EXPECT_NE(std::find(remote_log.begin(), remote_log.end(), "indexes after drop 2"), remote_log.end());
  for (const char* steps : {"verify steps", "repair steps"}) {
    const auto line = std::find_if(remote_log.begin(), remote_log.end(),
                                   [&](const std::string& text) { return text.starts_with(steps); });
    ASSERT_NE(line, remote_log.end()) << steps;
    EXPECT_GT(line->size(), std::string(steps).size() + 4) << *line;
  }
  for (const char* table : {"Urun", "UrunKopya", "UrunBos"}) {
    EXPECT_EQ(Tvx("dump", "firma", table, {"--with-id"}), Tvx("dump", "yerel", table, {"--with-id"})) << table;
    EXPECT_EQ(Info("firma", table), Info("yerel", table)) << table;
  }
  EXPECT_EQ(Tvx("dump", "firma", "Urun", {"--index", "ByCode"}), Tvx("dump", "yerel", "Urun", {"--index", "ByCode"}));
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// The query component's statements on one side, with every event the statements raise
// logged: a query's progress, index, alter, optimize, export and import progress, lost data,
// and the steps and log lines of verify, repair and upgrade.
std::vector<std::string> QueryEventsScript(const std::string& session, const std::string& database) {
  std::vector<std::string> log;
  {
    TTavrixTable t;
    t.SetSessionName(session);
    t.SetDatabaseName(database);
    t.SetTableName("Stok");
    t.Open();
    for (int i = 0; i < 300; ++i)
      t.AppendRecord({TVariant(), TVariant(i), TVariant("ad " + std::to_string(i) + " uzun bir ad")});
    t.Close();
  }
  TTavrixQuery q;
  q.SetSessionName(session);
  q.SetDatabaseName(database);
  const auto percent = [&](const std::string& what) {
    return [&log, what](TTavrixDataSet&, int32_t p) { log.push_back(what + " " + std::to_string(p)); };
  };
  const auto step = [&](const std::string& what) {
    return [&log, what](TTavrixDataSet&, const std::string& name, int32_t p) {
      log.push_back(what + " " + name + " " + std::to_string(p));
    };
  };
  // Without the time a line names.
  const auto line = [&](const std::string& what) {
    return [&log, what](TTavrixDataSet&, const std::string& text) {
      log.push_back(what + ": " + text.substr(0, text.find(" at 20")));
    };
  };
  q.OnQueryProgress = [&](TTavrixQuery&, int32_t p, bool& abort) {
    log.push_back("query " + std::to_string(p) + " abort " + std::to_string(abort));
  };
  q.OnIndexProgress = percent("index");
  q.OnAlterProgress = percent("alter");
  q.OnOptimizeProgress = percent("optimize");
  q.OnExportProgress = percent("export");
  q.OnImportProgress = percent("import");
  q.OnVerifyProgress = step("verify");
  q.OnRepairProgress = step("repair");
  q.OnUpgradeProgress = step("upgrade");
  q.OnVerifyLog = line("verify log");
  q.OnRepairLog = line("repair log");
  q.OnUpgradeLog = line("upgrade log");
  int losses = 0;
  q.OnDataLost = [&](TTavrixDataSet&, TDataLossCause cause, const std::string& context, bool& go_on,
                     bool& stop_asking) {
    log.push_back("lost " + std::to_string(int(cause)) + " " + context + " proposed " + std::to_string(go_on) +
                  " " + std::to_string(stop_asking));
    go_on = true;
    stop_asking = ++losses == 2;
  };
  for (const char* sql :
       {"UPDATE Stok SET QTY = QTY + 1 WHERE CODE > 10", "SELECT * FROM Stok WHERE CODE > 5",
        "CREATE INDEX ByQty ON Stok (QTY)", "ALTER TABLE Stok REDEFINE NAME VARCHAR(6)", "OPTIMIZE TABLE Stok",
        "EXPORT TABLE Stok TO [stok.csv]", "IMPORT TABLE Stok FROM [stok.csv]", "VERIFY TABLE Stok",
        "REPAIR TABLE Stok", "UPGRADE TABLE Stok"}) {
    log.push_back(std::string("-- ") + sql);
    q.SetSQLText(sql);
    try {
      if (std::string(sql).starts_with("SELECT")) {
        q.Open();
        log.push_back("rows " + std::to_string(q.RecordCount()));
        q.Close();
      } else {
        q.ExecSQL();
        log.push_back("affected " + std::to_string(q.RowsAffected()));
      }
    } catch (const ETavrixEngineError& e) {
      log.push_back("error " + std::to_string(e.ErrorCode()));
    }
  }
  // A query stopped from its progress event stops as early on both sides.
  q.OnQueryProgress = [&](TTavrixQuery&, int32_t p, bool& abort) {
    log.push_back("stopping at " + std::to_string(p));
    abort = p >= 20;
  };
  q.SetSQLText("UPDATE Stok SET QTY = QTY + 1");
  q.ExecSQL();
  log.push_back("stopped after " + std::to_string(q.RowsAffected()));
  return log;
}

TEST_F(RemoteTableProcessTest, QueriesRaiseTheSameEventsLocallyAndThroughTheServer) {
  std::vector<std::string> local_log, remote_log;
  {
    TTavrixSession session;
    TTavrixDatabase database(&session);
    OpenLocal(session, database);
    local_log = QueryEventsScript("Yerel", "Burada");
  }
  {
    TTavrixSession session;
    TTavrixDatabase database(&session);
    OpenRemote(session, database, "Uzak");
    remote_log = QueryEventsScript("Uzak", "Orada");
  }
  ExpectSameLogs(remote_log, local_log);
  for (const char* event : {"query 100 abort 0", "index 100", "alter 100", "lost 4 NAME proposed 1 0", "optimize 100",
                            "export 100", "import 100", "verify Verifying headers 100", "repair Repairing headers 100",
                            "verify log: Verification of table Stok started", "stopping at 20"})
    EXPECT_NE(std::find(local_log.begin(), local_log.end(), event), local_log.end()) << event;
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// Scripts of several statements on the query component: events, parameters asked for per
// statement, rows affected summed, the error actions, a transaction the script started and
// the last statement's result. What the database and its table show after each script.
std::vector<std::string> QueryScriptsScript(TTavrixDatabase& database, const std::string& session) {
  std::vector<std::string> log;
  TTavrixQuery q;
  q.SetSessionName(session);
  q.SetDatabaseName(database.DatabaseName());
  TTavrixQuery rows;
  rows.SetSessionName(session);
  rows.SetDatabaseName(database.DatabaseName());
  rows.SetSQLText("SELECT CODE, NAME, QTY FROM Stok ORDER BY CODE");
  const auto state = [&] {
    std::string text = database.InTransaction() ? "in transaction:" : "no transaction:";
    rows.Open();
    for (rows.First(); !rows.Eof(); rows.Next())
      text += " " + rows.FieldByName("CODE").AsString() + "/" + rows.FieldByName("NAME").AsString() + "/" +
              rows.FieldByName("QTY").AsString();
    rows.Close();
    log.push_back(text);
  };
  q.OnQueryProgress = [&](TTavrixQuery&, int32_t p, bool&) { log.push_back("progress " + std::to_string(p)); };
  q.BeforeExecute = [&](TTavrixQuery& query) {
    std::string names;
    for (int i = 0; i < query.Params().Count(); ++i)
      names += " " + query.Params()[i].Name() + "=" + query.Params()[i].AsString();
    log.push_back("before" + names);
  };
  q.AfterExecute = [&](TTavrixQuery& query) { log.push_back("after " + std::to_string(query.RowsAffected())); };
  int asked = 0;
  q.OnGetParams = [&](TTavrixQuery& query) {
    log.push_back("params " + std::to_string(query.Params().Count()));
    if (query.Params().Count() > 0 && query.Params()[0].Name() == "q") query.ParamByName("q").SetAsInteger(++asked);
    if (query.Params().Count() > 0 && query.Params()[0].Name() == "n")
      query.ParamByName("n").SetAsString("ad " + std::to_string(asked));
  };
  const auto run = [&](const std::string& sql, bool show = true) {
    log.push_back("-- " + sql);
    try {
      q.SetSQLText(sql);
      q.ExecSQL();
      log.push_back("affected " + std::to_string(q.RowsAffected()) + (q.Active() ? " open" : ""));
      if (q.Active()) {
        log.push_back("count " + std::to_string(q.RecordCount()) + " fields " + std::to_string(q.FieldCount()));
        q.Close();
      }
    } catch (const ETavrixEngineError& e) {
      log.push_back("error " + std::to_string(e.ErrorCode()));
    } catch (const EAbort&) {
      log.push_back("aborted");
    }
    if (show) state();
  };
  run("INSERT INTO Stok (CODE, NAME) VALUES (1, 'bir');\nINSERT INTO Stok (CODE, NAME) VALUES (2, 'iki');\n"
      "INSERT INTO Stok (CODE, NAME) VALUES (3, 'üç')");
  run("UPDATE Stok SET QTY = QTY + 1 WHERE CODE < 3; UPDATE Stok SET QTY = QTY + 10 WHERE CODE > 1");
  // Each statement's own parameters, asked for before it runs; the script twice runs both twice.
  q.SetSQLText("UPDATE Stok SET QTY = :q WHERE CODE = :c; UPDATE Stok SET NAME = :n WHERE CODE = :c");
  q.ParamByName("c").SetAsInteger(2);
  log.push_back("first " + std::to_string(q.Params().Count()));
  for (int i = 0; i < 2; ++i) {
    q.ExecSQL();
    log.push_back("affected " + std::to_string(q.RowsAffected()) + " params " + std::to_string(q.Params().Count()));
    state();
  }
  q.OnGetParams = nullptr;
  // A failing statement inside the script's transaction: without OnQueryError the error passes
  // on and the transaction is rolled back.
  const std::string failing =
      "START TRANSACTION; UPDATE Stok SET QTY = 0; INSERT INTO Stok (CODE) VALUES (1); COMMIT";
  run(failing);
  std::vector<TQueryErrorAction> actions;
  q.OnQueryError = [&](TTavrixQuery&, const std::exception& error, TQueryErrorAction& action) {
    const auto* engine_error = dynamic_cast<const ETavrixEngineError*>(&error);
    log.push_back("query error " + std::to_string(engine_error != nullptr ? engine_error->ErrorCode() : -1) +
                  ", in transaction " + std::to_string(database.InTransaction()));
    action = actions.empty() ? aaContinue : actions.front();
    if (!actions.empty()) actions.erase(actions.begin());
  };
  actions = {aaAbort};
  run(failing);
  // Continued: the failed INSERT changed nothing and the COMMIT ends the transaction.
  actions = {aaContinue};
  run(failing);
  // Statements the server cannot prepare go to the same event.
  run("UPDATE Stok SET QTY = QTY + 1 WHERE CODE = 1; SELEC nonsense; UPDATE Nope SET X = 1;\n"
      "UPDATE Stok SET QTY = QTY + 1 WHERE CODE = 2");
  // Retried after the handler changed the value that failed.
  q.OnQueryError = [&](TTavrixQuery& query, const std::exception&, TQueryErrorAction& action) {
    log.push_back("retry with 9");
    query.ParamByName("c").SetAsInteger(9);
    action = aaRetry;
  };
  q.SetSQLText("INSERT INTO Stok (CODE, NAME) VALUES (:c, 'dokuz'); UPDATE Stok SET QTY = 9 WHERE CODE = 9");
  q.ParamByName("c").SetAsInteger(3);
  try {
    q.ExecSQL();
    log.push_back("affected " + std::to_string(q.RowsAffected()));
  } catch (const std::exception& e) {
    log.push_back(std::string("error ") + e.what());
  }
  state();
  q.OnQueryError = nullptr;
  // A transaction the script leaves open is the database's: it ends there, also after another
  // query's result was opened and closed inside it.
  run("START TRANSACTION; UPDATE Stok SET QTY = 77 WHERE CODE = 9");
  log.push_back("left open " + std::to_string(database.InTransaction()));
  database.Rollback();
  state();
  run("START TRANSACTION; UPDATE Stok SET QTY = 78 WHERE CODE = 9; COMMIT");
  // The last statement's result stays open, canned and live; run twice.
  for (bool live : {false, true}) {
    q.RequestLive = live;
    for (int i = 0; i < 2; ++i) run("UPDATE Stok SET QTY = QTY + 1; SELECT CODE, QTY FROM Stok WHERE CODE > 1");
    q.SetSQLText("UPDATE Stok SET QTY = QTY + 1 WHERE CODE = 1; SELECT * FROM Stok WHERE CODE < 3");
    q.Open();
    log.push_back("opened " + std::to_string(q.RowsAffected()) + " count " + std::to_string(q.RecordCount()) +
                  " live " + std::to_string(q.CanModify()));
    q.Close();
  }
  return log;
}

TEST_F(RemoteTableProcessTest, ScriptsRunAsOneHereAndThroughTheServer) {
  std::vector<std::string> logs[2];
  for (const bool remote : {false, true}) {
    TTavrixSession session;
    TTavrixDatabase database(&session);
    if (remote)
      OpenRemote(session, database, "Uzak");
    else
      OpenLocal(session, database);
    logs[remote] = QueryScriptsScript(database, remote ? "Uzak" : "Yerel");
  }
  const std::vector<std::string>& local_log = logs[0];
  const std::vector<std::string>& remote_log = logs[1];
  ExpectSameLogs(remote_log, local_log);
  for (const char* line : {"affected 3", "affected 4", "aborted", "retry with 9", "left open 1",
                           "query error 11010, in transaction 0",
                           "no transaction: 1/bir/1 2/ad 2/1 3/üç/0 9/dokuz/9",
                           "in transaction: 1/bir/1 2/ad 2/1 3/üç/0 9/dokuz/77", "opened 3 count 2 live 1"})
    EXPECT_NE(std::find(local_log.begin(), local_log.end(), line), local_log.end()) << line;
  if (TvxBuilt()) {
    EXPECT_EQ(Dump("firma"), Dump("yerel"));
  }
}

}  // namespace
}  // namespace tavrix
