// Table and index operations through a server in this process on 127.0.0.1: a table created,
// altered, indexed and emptied remotely has the definitions the same operations give locally;
// the full-text stop words follow the count sent (−1 the defaults, 0 none); an existing table is
// kept unless overwrite is asked; each request needs its right; and requests whose counts or
// sizes do not fit are refused while the server goes on serving.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_file.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/remote_table_operations.h"
#include "engine/cursor/table_structure_wire.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/locale_string_list.h"
#include "engine/server/configuration.h"
#include "engine/server/database_rights.h"
#include "engine/server/tests/firm_server_fixture.h"

namespace tavrix {
namespace {

using testing::ErrorOf;

TIndexDescriptor Index(const std::string& name, std::vector<int16_t> fields, bool unique = false) {
  TIndexDescriptor index;
  index.SetName(name);
  for (size_t i = 0; i < fields.size(); ++i) index.SetFieldNumber(int32_t(i), fields[i]);
  index.SetKeyFieldCount(uint8_t(fields.size()));
  index.SetUnique(unique);
  return index;
}

TTableStructure Stock() {
  TTableStructure s;
  s.LocaleID = 1055;
  s.Description = "Stok kartları";
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
  s.Fields.push_back(TFieldDefinition::Make(2, "KOD", FLD_STRING, 0, 12));
  s.Fields.push_back(TFieldDefinition::Make(3, "ADI", FLD_STRING, 0, 30));
  s.Fields.push_back(TFieldDefinition::Make(4, "NOTU", FLD_BLOB, SUB_MEMO));
  s.Indexes[1] = Index("ByKod", {2});
  s.SecondaryCount = 1;
  s.Indexes[kFullTextIndexNumber] = TIndexDescriptor::DefaultFullText();
  s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 3);
  s.Indexes[kFullTextIndexNumber].SetKeyFieldCount(1);
  return s;
}

class RemoteTableOperationsTest : public testing::TFirmServerTest {
 protected:
  explicit RemoteTableOperationsTest(TRightsSet rights = TConfiguration::AllRights()) : TFirmServerTest(rights) {
    engine_.LoadLocales();
    std::filesystem::create_directories(folder_.File("firma"));
    local_ = engine_.CreateSession();
    firma_ = local_->OpenDirectory("", folder_.File("firma") + "/", false);
  }
  ~RemoteTableOperationsTest() override { engine_.FreeSession(local_); }

  std::unique_ptr<TRemoteConnection> Connect() {
    auto client = std::make_unique<TRemoteConnection>(engine_, Client());
    client->Login("Kasa", TSecretText("kasa-1"));
    return client;
  }
  void CreateLocally(const std::string& name, TTableStructure s) {
    TDataCursor cursor(*firma_);
    cursor.SetTableName(name);
    cursor.Exclusive = true;
    cursor.CreateTable(s);
  }
  // What a table's files define: the field definitions, the index descriptors with the
  // full-text one, and the stop words, read locally.
  struct TDefinitions {
    std::vector<std::vector<uint8_t>> Fields, Indexes;
    std::vector<std::string> StopWords;
    bool operator==(const TDefinitions&) const = default;
  };
  TDefinitions Read(const std::string& name) {
    TDataCursor cursor(*firma_);
    cursor.SetTableName(name);
    cursor.Open();
    TDefinitions d;
    for (const TFieldDefinition& field : cursor.FieldDefinitions()) {
      // The origin names the table itself.
      TFieldDefinition copy = field;
      copy.SetOrigin("");
      copy.SetOriginDatabase("");
      d.Fields.emplace_back(copy.Bytes.begin(), copy.Bytes.end());
    }
    for (int32_t i = 0; i <= cursor.GetIndexCount(); ++i) {
      const auto& bytes = cursor.GetIndexDefinition(uint8_t(i)).Bytes;
      d.Indexes.emplace_back(bytes.begin(), bytes.end());
    }
    const auto& text = cursor.GetIndexDefinition(kFullTextIndexNumber).Bytes;
    d.Indexes.emplace_back(text.begin(), text.end());
    const TLocaleStringList& words = cursor.GetStopWords();
    for (int i = 0; i < words.Count(); ++i) d.StopWords.push_back(words.Strings(i));
    return d;
  }

  static void ExpectSame(const TDefinitions& a, const TDefinitions& b) {
    ASSERT_EQ(a.Fields.size(), b.Fields.size());
    for (size_t i = 0; i < a.Fields.size(); ++i) EXPECT_EQ(a.Fields[i], b.Fields[i]) << "field " << i + 1;
    ASSERT_EQ(a.Indexes.size(), b.Indexes.size());
    for (size_t i = 0; i < a.Indexes.size(); ++i) EXPECT_EQ(a.Indexes[i], b.Indexes[i]) << "index " << i;
    EXPECT_EQ(a.StopWords, b.StopWords);
  }

  TDataSession* local_ = nullptr;
  TDataDirectory* firma_ = nullptr;
};

TEST_F(RemoteTableOperationsTest, TablesChangedRemotelyAreDefinedAsWhenChangedLocally) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  CreateLocally("Yerel", Stock());
  {
    TRemoteCursor cursor(database);
    TRemoteTableOperations(cursor).CreateTable("Uzak", Stock());
  }
  EXPECT_TRUE(RemoteTableExists(database, "Uzak"));
  ExpectSame(Read("Uzak"), Read("Yerel"));

  // Indexes added and deleted on an exclusive cursor.
  const TIndexDescriptor by_name = Index("ByAdi", {3, 2});
  TIndexDescriptor primary = Index("", {2});
  primary.SetUnique(true);
  for (const char* name : {"Yerel", "Uzak"}) {
    if (std::string(name) == "Yerel") {
      TDataCursor cursor(*firma_);
      cursor.SetTableName(name);
      cursor.Exclusive = true;
      cursor.Open();
      cursor.AddSecondaryIndex(by_name, false);
      cursor.AddPrimaryIndex(primary, false);
      cursor.DeleteIndex("ByKod");
    } else {
      TRemoteCursor cursor(database);
      cursor.Open(name, true);
      TRemoteTableOperations operations(cursor);
      operations.AddIndex(by_name, false);
      operations.AddIndex(primary, true);
      operations.DeleteIndex("ByKod");
      EXPECT_EQ(cursor.State().RecordCount, 0);
    }
    SCOPED_TRACE(name);
  }
  ExpectSame(Read("Uzak"), Read("Yerel"));

  // An alter that adds a field, drops the memo and keeps the data, with its own stop words.
  TTableStructure altered = Stock();
  altered.Fields.erase(altered.Fields.begin() + 3);
  altered.Fields.push_back(TFieldDefinition::Make(5, "FIYAT", FLD_FLOAT));
  altered.StopWords = std::vector<std::string>{"ve", "ile"};
  CreateLocally("Yerel2", Stock());
  {
    TDataCursor cursor(*firma_);
    cursor.SetTableName("Yerel2");
    cursor.Exclusive = true;
    cursor.AlterTable(altered, true);
    TRemoteCursor remote(database);
    TRemoteTableOperations(remote).CreateTable("Uzak2", Stock());
    TRemoteTableOperations(remote).AlterTable("Uzak2", altered, true);
  }
  ExpectSame(Read("Uzak2"), Read("Yerel2"));
  EXPECT_EQ(Read("Uzak2").StopWords, (std::vector<std::string>{"ile", "ve"}));

  // The data header as the open table has it, with the password the session holds.
  TRemoteCursor cursor(database);
  std::string password = "?";
  const auto header = TRemoteTableOperations(cursor).GetDataHeader("Uzak2", &password);
  EXPECT_EQ(password, "");
  cursor.Open("Uzak2");
  EXPECT_EQ(header, cursor.Description().DataHeader);
}

TEST_F(RemoteTableOperationsTest, StopWordsFollowTheCountAndAnExistingTableIsKeptUnlessOverwritten) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor cursor(database);
  TRemoteTableOperations operations(cursor);
  CreateLocally("Yerel", Stock());
  TTableStructure none = Stock();
  none.StopWords = std::vector<std::string>{};
  operations.CreateTable("Varsayilan", Stock());
  operations.CreateTable("Bos", none);
  EXPECT_EQ(Read("Varsayilan").StopWords, Read("Yerel").StopWords);
  EXPECT_FALSE(Read("Varsayilan").StopWords.empty());
  EXPECT_TRUE(Read("Bos").StopWords.empty());

  // The table there stays as it was; with overwrite it is replaced.
  TTableStructure other = Stock();
  other.Fields.pop_back();
  EXPECT_EQ(ErrorOf([&] { operations.CreateTable("Bos", other); }), TAVRIX_TABLEEXISTS);
  EXPECT_EQ(Read("Bos").Fields.size(), 4u);
  other.Overwrite = true;
  operations.CreateTable("Bos", other);
  EXPECT_EQ(Read("Bos").Fields.size(), 3u);

  // Empty on the open table: every record gone, the definitions kept.
  {
    TDataCursor local(*firma_);
    local.SetTableName("Bos");
    local.Open();
    std::vector<uint8_t> record(local.GetRecordSize(), 0);
    local.AppendRecord(record, true);
    local.AppendRecord(record, true);
  }
  cursor.Open("Bos", true);
  cursor.Refresh();
  EXPECT_EQ(cursor.State().TableRecordCount, 2);
  operations.EmptyTable();
  EXPECT_EQ(cursor.State().TableRecordCount, 0);
  operations.FlushBuffers(true, false, true, true, true);
  cursor.Close();
  EXPECT_EQ(Read("Bos").Fields.size(), 3u);
}

// An alter that would drop a field's values asks the client when the client wants to be asked
// (call-back kind 6); this client says no, and the change ends with an error, the table as it
// was. The
// progress of an alter and of an index build reaches the client while the request runs.
TEST_F(RemoteTableOperationsTest, AlterAsksBeforeDataIsLostAndRelaysItsProgress) {
  CreateLocally("Stok", Stock());
  {
    TDataCursor local(*firma_);
    local.SetTableName("Stok");
    local.Open();
    for (int i = 0; i < 50; ++i) {
      std::vector<uint8_t> record(local.GetRecordSize(), 0);
      const std::string code = "K" + std::to_string(i);
      local.SetFieldData(2, record, false, false, reinterpret_cast<const uint8_t*>(code.c_str()));
      local.AppendRecord(record, true);
    }
  }
  const TDefinitions before = Read("Stok");
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor cursor(database);
  std::vector<int32_t> percents;
  cursor.SetProgressCallback([&](int32_t percent) { percents.push_back(percent); });
  TRemoteTableOperations operations(cursor);
  TTableStructure without_code = Stock();
  without_code.Fields.erase(without_code.Fields.begin() + 1);
  without_code.Indexes[1] = Index("ByAdi", {3});
  for (const bool ask : {true, false}) {
    SCOPED_TRACE(ask ? "asked" : "not asked");
    // Asked and told to stop, or not asked: the same refusal, never an answer of done.
    EXPECT_EQ(ErrorOf([&] { operations.AlterTable("Stok", without_code, true, false, ask); }), TAVRIX_OUTOFRANGE);
    ExpectSame(Read("Stok"), before);
  }
  EXPECT_TRUE(percents.empty());
  // A change that loses nothing runs, reporting its progress.
  TTableStructure wider = Stock();
  wider.Fields[2] = TFieldDefinition::Make(3, "ADI", FLD_STRING, 0, 60);
  operations.AlterTable("Stok", wider, true, true, true);
  EXPECT_FALSE(percents.empty());
  EXPECT_EQ(Read("Stok").Fields.size(), 4u);
  percents.clear();
  cursor.Open("Stok", true);
  operations.AddIndex(Index("ByAdi", {3}), false, true);
  EXPECT_FALSE(percents.empty());
  EXPECT_EQ(cursor.State().RecordCount, 50);
}

// The data header of an encrypted table comes whether or not the session holds its password;
// the password comes along only when the session holds it, and without it the header's
// password check (a digest of the password) stays blank.
TEST_F(RemoteTableOperationsTest, TheDataHeaderComesWithThePasswordTheSessionHolds) {
  TTableStructure s = Stock();
  s.Encrypted = true;
  s.Password = "Gizli-9";
  CreateLocally("Sifreli", s);
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor cursor(database);
  TRemoteTableOperations operations(cursor);
  std::string password = "?";
  const auto plain = operations.GetDataHeader("Sifreli", &password);
  EXPECT_EQ(password, "");
  EXPECT_EQ(plain[data_header::kEncrypted], 1);
  std::array<uint8_t, 512> stored{};
  {
    std::ifstream file(folder_.File("firma") + "/sifreli.dat", std::ios::binary);
    file.read(reinterpret_cast<char*>(stored.data()), std::streamsize(stored.size()));
  }
  const auto check = [](const std::array<uint8_t, 512>& header) {
    return std::vector<uint8_t>(header.begin() + data_header::kPasswordCheck,
                                header.begin() + data_header::kPasswordCheck + 16);
  };
  EXPECT_EQ(check(plain), std::vector<uint8_t>(16, 0));
  EXPECT_NE(check(stored), std::vector<uint8_t>(16, 0));
  std::array<uint8_t, 512> blanked = stored;
  std::fill_n(blanked.begin() + data_header::kPasswordCheck, 16, uint8_t(0));
  blanked[data_header::kChangedMark] = 0;  // an in-memory mark, ignored when read
  EXPECT_EQ(plain, blanked);
  {
    auto guard = client->Lock();
    client->BeginRequest().WriteText("Gizli-9");
    ASSERT_EQ(client->SendAndReceive(80, TResend::Never), 0);
  }
  EXPECT_EQ(operations.GetDataHeader("Sifreli", &password), stored);
  EXPECT_EQ(password, "Gizli-9");
  // A name that reaches outside the database, or an open cursor, is refused.
  EXPECT_EQ(ErrorOf([&] { operations.GetDataHeader("../firma/Sifreli"); }), TAVRIX_REMOTEINVREQUEST);
  cursor.Open("Sifreli");
  EXPECT_EQ(ErrorOf([&] { operations.GetDataHeader("Sifreli"); }), TAVRIX_REMOTEINVREQUEST);
}

constexpr TRightsSet Rights(std::initializer_list<int32_t> rights) {
  TRightsSet set = 0;
  for (int32_t right : rights) set |= TRightsSet(1) << right;
  return set;
}

// Kasa may read and insert only: every structure request is refused with 11288, and nothing
// changes.
class RemoteTableRightsTest : public RemoteTableOperationsTest {
 protected:
  RemoteTableRightsTest() : RemoteTableOperationsTest(Rights({drRead, drInsert})) {}
};

TEST_F(RemoteTableRightsTest, EachRequestNeedsItsRight) {
  CreateLocally("Stok", Stock());
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor closed(database);
  TRemoteTableOperations on_closed(closed);
  EXPECT_EQ(ErrorOf([&] { on_closed.CreateTable("Yeni", Stock()); }), TAVRIX_REMOTENOTAUTH);
  EXPECT_EQ(ErrorOf([&] { on_closed.AlterTable("Stok", Stock(), true); }), TAVRIX_REMOTENOTAUTH);
  EXPECT_FALSE(RemoteTableExists(database, "Yeni"));
  // Reading the header is a reader's right.
  EXPECT_EQ(ErrorOf([&] { on_closed.GetDataHeader("Stok"); }), 0);
  TRemoteCursor cursor(database);
  cursor.Open("Stok", true);
  TRemoteTableOperations on_open(cursor);
  EXPECT_EQ(ErrorOf([&] { on_open.EmptyTable(); }), TAVRIX_REMOTENOTAUTH);
  EXPECT_EQ(ErrorOf([&] { on_open.AddIndex(Index("ByAdi", {3}), false); }), TAVRIX_REMOTENOTAUTH);
  EXPECT_EQ(ErrorOf([&] { on_open.AddIndex(Index("", {2}), true); }), TAVRIX_REMOTENOTAUTH);
  EXPECT_EQ(ErrorOf([&] { on_open.DeleteIndex("ByKod"); }), TAVRIX_REMOTENOTAUTH);
  EXPECT_EQ(ErrorOf([&] { on_open.DeleteAllIndexes(); }), TAVRIX_REMOTENOTAUTH);
  cursor.Close();
  EXPECT_EQ(Read("Stok").Indexes.size(), 3u);
}

// Requests whose counts do not fit what they carry are refused before anything is set aside
// for them, and the session serves the next request.
TEST_F(RemoteTableOperationsTest, CountsAndSizesThatDoNotFitAreRefused) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor cursor(database);
  auto guard = client->Lock();
  // A create request whose parts after the table name the `edit` changes.
  auto create = [&](const std::function<void(TRemoteMessage&)>& attributes,
                    const std::function<void(TRemoteMessage&)>& structure) {
    TRemoteMessage& m = client->BeginRequest();
    m.WriteInt32(int32_t(cursor.Handle()));
    m.WriteText("Kotu");
    m.WriteByte(0);
    attributes(m);
    m.WriteByte(0);
    structure(m);
    return client->SendAndReceive(470, TResend::Never);
  };
  const TTableStructure good = Stock();
  auto good_attributes = [&](TRemoteMessage& m) { WriteTableAttributes(m, good); };
  auto good_structure = [&](TRemoteMessage& m) { WriteTableFields(m, good); };
  // Attributes up to the stop-word count.
  auto head = [&](TRemoteMessage& m) {
    m.WriteInt32(1055);
    m.WriteInt16(1);
    m.WriteInt16(0);
    m.WriteByte(0);
    m.WriteText("");
    m.WriteText("");
    m.WriteInt32(4096);
    m.WriteInt32(512);
    m.WriteInt32(-1);
  };
  auto fields_then = [&](int16_t count, int items, uint8_t secondary, int descriptors) {
    return [=](TRemoteMessage& m) {
      m.WriteInt16(count);
      for (int i = 0; i < items; ++i) m.WriteItem(good.Fields[0].Bytes.data(), int32_t(kFieldDefinitionSize));
      m.WriteByte(secondary);
      for (int i = 0; i < descriptors; ++i) m.WriteItem(good.Indexes[0].Bytes.data(), int32_t(kIndexDescriptorSize));
    };
  };
  struct TCase {
    const char* what;
    std::function<void(TRemoteMessage&)> attributes, structure;
  };
  const std::vector<TCase> cases = {
      {"stop words past any message", [&](TRemoteMessage& m) { head(m); m.WriteInt32(0x7FFFFFFF); }, good_structure},
      {"a stop-word count below -1", [&](TRemoteMessage& m) { head(m); m.WriteInt32(-7); }, good_structure},
      {"more stop words than items", [&](TRemoteMessage& m) { head(m); m.WriteInt32(60000); m.WriteText("ve"); },
       good_structure},
      {"1024 fields", good_attributes, fields_then(1024, 1024, 0, 2)},
      {"a negative field count", good_attributes, fields_then(-3, 0, 0, 2)},
      {"no fields", good_attributes, fields_then(0, 0, 0, 2)},
      {"more fields than the message holds", good_attributes, fields_then(900, 2, 0, 2)},
      {"31 secondary indexes", good_attributes, fields_then(1, 1, 31, 33)},
      {"255 secondary indexes", good_attributes, fields_then(1, 1, 255, 2)},
      {"a short field definition", good_attributes,
       [&](TRemoteMessage& m) {
         m.WriteInt16(1);
         m.WriteItem(good.Fields[0].Bytes.data(), 10);
         m.WriteByte(0);
       }},
      {"a short index descriptor", good_attributes,
       [&](TRemoteMessage& m) {
         m.WriteInt16(1);
         m.WriteItem(good.Fields[0].Bytes.data(), int32_t(kFieldDefinitionSize));
         m.WriteByte(0);
         m.WriteItem(good.Indexes[0].Bytes.data(), 100);
       }},
      {"a structure cut short", good_attributes, [&](TRemoteMessage& m) { m.WriteInt16(4); }},
      {"definitions of nothing but 0xFF bytes", good_attributes,
       [&](TRemoteMessage& m) {
         const std::vector<uint8_t> junk(kFieldDefinitionSize, 0xFF);
         m.WriteInt16(2);
         m.WriteItem(junk.data(), int32_t(junk.size()));
         m.WriteItem(junk.data(), int32_t(junk.size()));
         m.WriteByte(1);
         for (int i = 0; i < 3; ++i) m.WriteItem(junk.data(), int32_t(junk.size()));
       }},
      {"index descriptors of nothing but 0xFF bytes", good_attributes,
       [&](TRemoteMessage& m) {
         const std::vector<uint8_t> junk(kIndexDescriptorSize, 0xFF);
         m.WriteInt16(int16_t(good.Fields.size()));
         for (const TFieldDefinition& field : good.Fields) m.WriteItem(field.Bytes.data(), int32_t(kFieldDefinitionSize));
         m.WriteByte(1);
         for (int i = 0; i < 3; ++i) m.WriteItem(junk.data(), int32_t(junk.size()));
       }},
  };
  for (const TCase& each : cases) {
    SCOPED_TRACE(each.what);
    EXPECT_NE(create(each.attributes, each.structure), 0);
    EXPECT_FALSE(std::filesystem::exists(folder_.File("firma") + "/kotu.dat"));
  }
  // The same session still creates a sound table.
  ASSERT_EQ(create(good_attributes, good_structure), 0);
  cursor.Open("Kotu", true);
  // An add-index request whose descriptor is cut short changes nothing.
  TRemoteMessage& m = client->BeginRequest();
  m.WriteInt32(int32_t(cursor.Handle()));
  m.WriteItem(cursor.State().Key.data(), int32_t(cursor.State().Key.size()));
  m.WriteByte(1);
  m.WriteByte(0);
  m.WriteItem(good.Indexes[1].Bytes.data(), 300);
  m.WriteByte(0);
  EXPECT_EQ(client->SendAndReceive(610, TResend::Never), TAVRIX_REMOTEINVREQUEST);
  // One of nothing but 0xFF bytes is the engine's to refuse.
  {
    const std::vector<uint8_t> junk(kIndexDescriptorSize, 0xFF);
    TRemoteMessage& bad = client->BeginRequest();
    bad.WriteInt32(int32_t(cursor.Handle()));
    bad.WriteItem(cursor.State().Key.data(), int32_t(cursor.State().Key.size()));
    bad.WriteByte(1);
    bad.WriteByte(0);
    bad.WriteItem(junk.data(), int32_t(junk.size()));
    bad.WriteByte(0);
    EXPECT_NE(client->SendAndReceive(610, TResend::Never), 0);
  }
  TRemoteTableOperations(cursor).AddIndex(Index("ByAdi", {3}), false);
  cursor.Close();
  EXPECT_EQ(Read("Kotu").Indexes.size(), 4u);
}

// A new table's fields carry the numbers of their places: a create numbered otherwise would
// leave a table that no open takes (its header check refuses it), so it is refused and no
// file is made.
TEST_F(RemoteTableOperationsTest, ACreateWhoseFieldNumbersAreNotTheirPlacesIsRefused) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor cursor(database);
  TRemoteTableOperations operations(cursor);
  const std::vector<std::vector<int16_t>> numberings = {{1, 5}, {2, 1}, {-1, 2}, {1, -2}, {0, 1}};
  for (const std::vector<int16_t>& numbers : numberings) {
    SCOPED_TRACE(std::to_string(numbers[0]) + "," + std::to_string(numbers[1]));
    TTableStructure s;
    s.Fields.push_back(TFieldDefinition::Make(numbers[0], "A", FLD_INTEGER));
    s.Fields.push_back(TFieldDefinition::Make(numbers[1], "B", FLD_INTEGER));
    EXPECT_EQ(ErrorOf([&] { operations.CreateTable("Numarali", s); }), TAVRIX_INVALIDFLDTYPE);
    EXPECT_FALSE(std::filesystem::exists(folder_.File("firma") + "/numarali.dat"));
  }
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "A", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(2, "B", FLD_INTEGER));
  operations.CreateTable("Numarali", s);
  cursor.Open("Numarali");
  EXPECT_EQ(cursor.FieldDefinitions().size(), 2u);
}

// An alter's field numbers name the fields the new ones come from; numbers of no field (the
// record's own, 0, past the last) make new fields. Whatever a client sends, the table that
// comes out is numbered by place and opens.
TEST_F(RemoteTableOperationsTest, AnAlterOfAnyFieldNumbersLeavesATableThatOpens) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  CreateLocally("Alt", Stock());
  TRemoteCursor cursor(database);
  TRemoteTableOperations operations(cursor);
  const std::vector<std::vector<int16_t>> numberings = {{-1, -1, 3, 4}, {-2, 2, 3, 4}, {0, 2, 3, 4},
                                                        {1, 2, 3, 32767}, {4, 3, 2, 1}};
  for (const std::vector<int16_t>& numbers : numberings) {
    SCOPED_TRACE(std::to_string(numbers[0]) + "," + std::to_string(numbers[1]) + "," + std::to_string(numbers[3]));
    TTableStructure s = Stock();
    for (size_t i = 0; i < numbers.size(); ++i) s.Fields[i].SetNumber(numbers[i]);
    s.Indexes[1] = Index("ByKod", {numbers[1]});
    s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, numbers[2]);
    const int code = ErrorOf([&] { operations.AlterTable("Alt", s, true); });
    EXPECT_TRUE(code == 0 || code == TAVRIX_INVALIDFLDTYPE || code == TAVRIX_SEARCHCOLREQD) << code;
    const TDefinitions d = Read("Alt");
    for (size_t i = 0; i < d.Fields.size(); ++i) EXPECT_EQ(LoadLE16(d.Fields[i].data()), i + 1);
  }
}

// A table created with the temporary mark is the table asked for, stop words too (they were
// left in buffers that a temporary table's close throws away); the mark holds for that create
// only.
TEST_F(RemoteTableOperationsTest, ATemporaryCreateKeepsWhatItWasGiven) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor cursor(database);
  TRemoteTableOperations operations(cursor);
  TTableStructure s = Stock();
  s.StopWords = std::vector<std::string>{"ve", "ile"};
  operations.CreateTable("Gecici", s, true);
  operations.CreateTable("Kalici", s);
  ExpectSame(Read("Gecici"), Read("Kalici"));
  EXPECT_EQ(Read("Gecici").StopWords, (std::vector<std::string>{"ile", "ve"}));
}

}  // namespace
}  // namespace tavrix
