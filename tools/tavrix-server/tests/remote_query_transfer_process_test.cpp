// The query component's text import and export and table streams on a database of a
// tavrix-server process: the same sequence on a query here and on the same query through the
// server gives the same files, rows and progress reports, for a live result and a result table.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/base/streams.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/dataset_library.h"
#include "engine/dataset/query_component.h"
#include "engine/dataset/session_component.h"
#include "engine/lib/engine_error.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/lib/error_codes.h"
#include "engine/server/configuration.h"
#include "engine/server/tests/loopback_server_helpers.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tavrix-server/tests/server_process_helpers.h"

namespace tavrix {
namespace {

using testing::ErrorOf;
using testing::TvxBuilt;

// "Stok" in `folder`: ID autoinc (the primary key), CODE integer, NAME varchar(20), NOTE memo;
// six rows, two with a note.
void CreateStock(const std::string& folder) {
  TTavrixSession session;
  session.SetSessionName("Kurulum");
  session.Open();
  TTavrixDatabase database(&session);
  database.SetDatabaseName("Kurulum");
  database.SetDirectory(folder);
  database.Open();
  database.Execute("CREATE TABLE Stok (ID AUTOINC, CODE INTEGER, NAME VARCHAR(20), NOTE MEMO, PRIMARY KEY (ID))");
  const char* names[] = {"Elma", "armut", "Çilek", "ayva", "Şeftali", "incir"};
  for (int i = 0; i < 6; ++i)
    database.Execute("INSERT INTO Stok (CODE, NAME, NOTE) VALUES (" + std::to_string((i * 37) % 100) + ", '" +
                     names[i] + "', " + (i % 3 == 1 ? "'not " + std::to_string(i) + "'" : std::string("NULL")) + ")");
  database.Close();
  session.Close();
}

class RemoteQueryTransferTest : public ::testing::Test {
 protected:
  RemoteQueryTransferTest() {
    engine_.Activate(TEngineActivation{});
    engine_.LoadLocales();
    for (const char* folder : {"firma", "yerel"}) std::filesystem::create_directories(folder_.File(folder));
    testing::SaveKasaAndFirma(engine_, folder_);
    StartTavrixDatasets();
    for (const char* folder : {"firma", "yerel"}) CreateStock(folder_.File(folder));
    server_ = std::make_unique<testing::TServerProcess>("tavrix-server", folder_);
  }
  ~RemoteQueryTransferTest() override { StopTavrixDatasets(); }

  // The session "Yerel" with the database "Burada" on the folder here, and the remote session
  // "Uzak" of the user Kasa with the database "Orada", the server's FIRMA.
  struct TSides {
    explicit TSides(RemoteQueryTransferTest& test) {
      local.SetSessionName("Yerel");
      local.SetPrivateDir(test.folder_.File("yerel"));
      local.Open();
      here.SetSessionName("Yerel");
      here.SetDatabaseName("Burada");
      here.SetDirectory(test.folder_.File("yerel"));
      here.Open();
      remote.SetSessionName("Uzak");
      remote.SetSessionType(TSessionType::stRemote);
      remote.SetRemotePort(test.server_->Port());
      remote.SetRemoteUser("Kasa");
      remote.SetRemotePassword(TSecretText("kasa-1"));
      remote.Open();
      there.SetSessionName("Uzak");
      there.SetDatabaseName("Orada");
      there.SetRemoteDatabase("FIRMA");
      there.Open();
    }
    void Close() {
      there.Close();
      remote.Close();
      here.Close();
      local.Close();
    }
    TTavrixSession local, remote;
    TTavrixDatabase here{&local}, there{&remote};
  };

  std::string Dump(const std::string& folder) {
    return testing::RunTvx({"dump", folder_.File(folder), "Stok", "--with-id"});
  }

  testing::TempFolder folder_;
  TDataEngine engine_;
  std::unique_ptr<testing::TServerProcess> server_;
};

std::string Row(TTavrixQuery& q) {
  std::string row;
  for (int i = 0; i < q.FieldCount(); ++i) row += q.Fields()[i].AsString() + "|";
  return row;
}

// The transfers on an open query, with names of files in `prefix` (a local folder, or "" for
// the server's database folder); what the query showed and reported on the way.
std::vector<std::string> Transfers(TTavrixQuery& q, const std::string& prefix) {
  std::vector<std::string> log;
  std::string percents;
  const auto note = [&](const std::string& what) {
    log.push_back(what + " [" + percents + "] count " + std::to_string(q.RecordCount()) + " at " + Row(q));
    percents.clear();
  };
  const auto report = [&](TTavrixDataSet&, int32_t percent) { percents += std::to_string(percent) + " "; };
  q.OnExportProgress = report;
  q.OnImportProgress = report;
  q.OnSaveToStreamProgress = report;
  q.OnLoadFromStreamProgress = report;
  q.Next();
  TTextTransferOptions options;
  options.Headers = true;
  options.Delimiter = ';';
  note("export " + std::to_string(q.ExportTable(prefix + "sonuc.txt", options)));
  TMemoryStream stream;
  q.SaveToStream(stream);
  note("save " + std::to_string(stream.Size() > 0));
  // A live result meets the table's keys again; a result table takes the rows once more.
  note("import back " + std::to_string(ErrorOf([&] { q.ImportTable(prefix + "sonuc.txt", options); })));
  note("load back " + std::to_string(ErrorOf([&] { q.LoadFromStream(stream); })));
  // A bad value on the third line: what the lines before it added is rolled back with a live
  // result (the table's transaction), as here.
  note("import bad " + std::to_string(ErrorOf([&] { q.ImportTable(prefix + "bozuk.txt", options); })));
  TStringList columns;
  columns.Add("CODE");
  columns.Add("NAME");
  options.Fields = &columns;
  options.Headers = false;
  uint32_t imported = 0;
  const uint16_t error = ErrorOf([&] { imported = q.ImportTable(prefix + "yeni.txt", options); });
  note("import " + std::to_string(error) + " " + std::to_string(imported));
  TStringList missing;
  missing.Add("YOK");
  options.Fields = &missing;
  note("export missing field " + std::to_string(ErrorOf([&] { q.ExportTable(prefix + "eksik.txt", options); })));
  options.Fields = nullptr;
  note("import missing file " + std::to_string(ErrorOf([&] { q.ImportTable(prefix + "yok.txt", options); }) != 0));
  TMemoryStream junk;
  junk.WriteText("akış değil");
  note("load junk " + std::to_string(ErrorOf([&] { q.LoadFromStream(junk); }) != 0));
  for (q.First(); !q.Eof(); q.Next()) log.push_back(Row(q));
  return log;
}

struct TQueryCase {
  const char* Name;
  bool Live;
  const char* Text;
};

const TQueryCase kQueries[] = {
    {"live", true, "SELECT * FROM Stok WHERE CODE >= 30"},
    {"result table", false, "SELECT CODE, NAME, NOTE FROM Stok WHERE CODE <> 74 ORDER BY NAME"},
};

TEST_F(RemoteQueryTransferTest, TransfersGiveTheSameFilesRowsAndProgressHereAndThroughTheServer) {
  for (const char* folder : {"yerel", "firma"}) {
    testing::WriteWholeFile(folder_.File(folder + std::string("/bozuk.txt")), "CODE;NAME\r\n55;a\r\n56;b\r\nx;c\r\n");
    testing::WriteWholeFile(folder_.File(folder + std::string("/yeni.txt")), "55;a\r\n56;b\r\n57;c\r\n");
  }
  TSides sides(*this);
  for (const TQueryCase& c : kQueries) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> logs[2];
    for (int side = 0; side < 2; ++side) {
      TTavrixQuery q;
      q.SetSessionName(side == 0 ? "Yerel" : "Uzak");
      q.SetDatabaseName(side == 0 ? "Burada" : "Orada");
      q.RequestLive = c.Live;
      q.SetSQLText(c.Text);
      q.Open();
      logs[side] = Transfers(q, side == 0 ? folder_.File("yerel") + "/" : std::string());
      q.Close();
    }
    EXPECT_EQ(logs[1], logs[0]);
    ASSERT_GE(logs[0].size(), 9u);
    // The live result's import of three rows came before the result table's query.
    EXPECT_TRUE(logs[0][0].starts_with(c.Live ? "export 4 [" : "export 8 [")) << logs[0][0];
    EXPECT_NE(logs[0][0].find(" 100 ]"), std::string::npos) << logs[0][0];
    EXPECT_TRUE(logs[0][4].starts_with("import bad 11309 [")) << logs[0][4];
    // The failed import's rows are gone from the count at once.
    const auto count = [](const std::string& line) { return line.substr(line.find(" count ")); };
    EXPECT_EQ(count(logs[0][4]), count(logs[0][3])) << logs[0][4];
    EXPECT_TRUE(logs[0][5].starts_with("import 0 3 [")) << logs[0][5];
    const std::string there = testing::ReadWholeFile(folder_.File("firma/sonuc.txt"));
    EXPECT_EQ(there, testing::ReadWholeFile(folder_.File("yerel/sonuc.txt")));
    EXPECT_TRUE(there.starts_with(c.Live ? "ID;CODE;NAME;NOTE\r\n" : "CODE;NAME;NOTE\r\n")) << there;
    EXPECT_FALSE(std::filesystem::exists(folder_.File("firma/eksik.txt")));
  }
  sides.Close();
  // The live result's imports reached the tables alike.
  if (TvxBuilt()) {
    EXPECT_EQ(Dump("firma"), Dump("yerel"));
  }
}

// The server reads and writes a query's files only in its database folder (or its transfer
// folder): a name leading elsewhere is refused before anything is read or written, and the
// query goes on as it was.
TEST_F(RemoteQueryTransferTest, AFileOutsideTheServersFoldersIsRefusedAndTheQueryGoesOn) {
  testing::WriteWholeFile(folder_.File("disarida.txt"), "CODE;NAME\r\n90;dış\r\n");
  TSides sides(*this);
  for (const TQueryCase& c : kQueries) {
    SCOPED_TRACE(c.Name);
    TTavrixQuery q;
    q.SetSessionName("Uzak");
    q.SetDatabaseName("Orada");
    q.RequestLive = c.Live;
    q.SetSQLText(c.Text);
    // ExecSQL leaves a SELECT open too.
    if (c.Live)
      q.ExecSQL();
    else
      q.Open();
    ASSERT_TRUE(q.Active());
    q.Next();
    const std::string at = Row(q);
    const int count = q.RecordCount();
    TTextTransferOptions options;
    options.Headers = true;
    options.Delimiter = ';';
    for (const std::string& name : {folder_.File("disari.txt"), std::string("../disari.txt"),
                                    std::string("alt/../../disari.txt"), std::string("Stok.dat")}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ErrorOf([&] { q.ExportTable(name, options); }), TAVRIX_OSEACCES);
    }
    EXPECT_FALSE(std::filesystem::exists(folder_.File("disari.txt")));
    for (const std::string& name : {folder_.File("disarida.txt"), std::string("../disarida.txt")}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ErrorOf([&] { q.ImportTable(name, options); }), TAVRIX_OSEACCES);
    }
    EXPECT_EQ(q.RecordCount(), count);
    EXPECT_EQ(Row(q), at);
    // The query reads, edits and transfers on.
    q.Next();
    EXPECT_NE(Row(q), at);
    q.Edit();
    q.FieldByName("NAME").SetAsString("sonra");
    q.Post();
    EXPECT_EQ(q.FieldByName("NAME").AsString(), "sonra");
    EXPECT_EQ(q.ExportTable("icerde.txt", options), uint32_t(count));
    EXPECT_NE(testing::ReadWholeFile(folder_.File("firma/icerde.txt")).find("\"sonra\""), std::string::npos);
    q.Close();
  }
  sides.Close();
}

// The files of the server's private folder but its lock file: those of result tables.
std::vector<std::string> PrivateFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename() != "tavrix.lck")
      names.push_back(entry.path().filename().string());
  return names;
}

// A result table lives in the server's private folder while its query is open, whatever was
// imported into it or taken back: it goes when the query closes, and when its client is lost,
// once the sweep finds the session dead.
TEST_F(RemoteQueryTransferTest, AResultTableGoesWithItsQueryOrItsLostClient) {
  server_.reset();
  const std::string temporary = folder_.File("sunucu-gecici");
  std::filesystem::create_directories(temporary);
  {
    TConfiguration configuration(engine_, nullptr);
    configuration.SetFileName(folder_.File("srv.scf"));
    configuration.Load();
    TServerSettings settings;
    configuration.GetConfig(settings);
    settings.TempDirectory = temporary;
    settings.SweepInterval = 1;
    settings.DeadSessionExpiry = 1;
    configuration.ModifyConfig(settings);
    ASSERT_TRUE(configuration.Save());
  }
  server_ = std::make_unique<testing::TServerProcess>("tavrix-server", folder_);
  testing::WriteWholeFile(folder_.File("firma/bozuk.txt"), "CODE;NAME\r\n55;a\r\nx;c\r\n");
  testing::WriteWholeFile(folder_.File("firma/iyi.txt"), "CODE;NAME\r\n55;a\r\n56;b\r\n");
  TSides sides(*this);
  const auto open = [](TTavrixQuery& q, bool live) {
    q.SetSessionName("Uzak");
    q.SetDatabaseName("Orada");
    q.RequestLive = live;
    q.SetSQLText(live ? kQueries[0].Text : kQueries[1].Text);
    q.Open();
  };
  TTextTransferOptions options;
  options.Headers = true;
  options.Delimiter = ';';
  {
    TTavrixQuery q;
    open(q, false);
    EXPECT_FALSE(PrivateFiles(temporary).empty());
    EXPECT_EQ(q.ImportTable("iyi.txt", options), 2u);
    EXPECT_EQ(ErrorOf([&] { q.ImportTable("bozuk.txt", options); }), TAVRIX_IMPORTERROR);
    TTavrixQuery other;
    open(other, false);
    q.Close();
    EXPECT_FALSE(PrivateFiles(temporary).empty());
    other.Close();
    EXPECT_EQ(PrivateFiles(temporary), std::vector<std::string>());
  }
  TTavrixQuery canned, live;
  open(canned, false);
  open(live, true);
  EXPECT_EQ(canned.ImportTable("iyi.txt", options), 2u);
  EXPECT_FALSE(PrivateFiles(temporary).empty());
  sides.remote.EngineSession()->Connection()->Disconnect();
  for (int attempt = 0; attempt < 100 && !PrivateFiles(temporary).empty(); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(PrivateFiles(temporary), std::vector<std::string>());
  ErrorOf([&] { canned.Close(); });
  ErrorOf([&] { live.Close(); });
  ErrorOf([&] { sides.Close(); });
}

}  // namespace
}  // namespace tavrix
