// The cursor, record, search, range, filter and BLOB requests against a server in this process
// on 127.0.0.1: one script of operations run through a local cursor and through a remote cursor
// gives the same rows, counts, positions and errors; the counts a client chooses are capped;
// rights, record locks and re-connects behave as on a local table.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_connection.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter/cursor_filter.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/table_structure.h"
#include "engine/expr/expr_stream.h"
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

constexpr int32_t kId = 1, kCode = 2, kName = 3, kNote = 4;

TIndexDescriptor Secondary(const std::string& name, int16_t field, bool unique) {
  TIndexDescriptor d{};
  d.SetName(name);
  d.SetFieldNumber(0, field);
  d.SetUnique(unique);
  return d;
}

// "Items": ID autoinc (primary), CODE integer ("ByCode", unique), NAME varchar(20) ("ByName"),
// NOTE BLOB.
TTableStructure Items() {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
  s.Fields.push_back(TFieldDefinition::Make(2, "CODE", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(3, "NAME", FLD_STRING, 0, 20));
  s.Fields.push_back(TFieldDefinition::Make(4, "NOTE", FLD_BLOB));
  s.Indexes[0].SetFieldNumber(0, 1);
  s.Indexes[1] = Secondary("ByCode", 2, true);
  s.Indexes[2] = Secondary("ByName", 3, false);
  s.SecondaryCount = 2;
  return s;
}

std::vector<uint8_t> Note(int32_t i) {
  std::vector<uint8_t> bytes(size_t(100 + i));
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(k * 7 + size_t(i));
  return bytes;
}

// The two sides of the script share these names, so one template drives both.
struct TLocalSide {
  TDataCursor& c;
  std::vector<TFilter*> filters{};
  std::function<bool(const uint8_t*)> test{};
  static bool Routine(void* owner, uint16_t, const uint8_t* record, uint32_t) {
    return static_cast<TLocalSide*>(owner)->test(record);
  }
  int32_t Count() { return int32_t(c.GetRecordCount()); }
  int32_t Number() { return int32_t(c.GetRecordNumber()); }
  void SetIndex(const std::string& name) { c.SetIndexName(name); }
  void Begin() { c.SetToBegin(); }
  uint16_t Next(std::span<uint8_t> r) { return c.GetNextRecord(r); }
  uint16_t Current(std::span<uint8_t> r, bool lock) { return c.GetCurRecord(r, lock); }
  bool Find(const uint8_t* key, bool nearest, std::span<uint8_t> out) {
    return c.FindKey(true, key, 1, nearest, 0, out);
  }
  bool Locate(uint16_t field, std::span<const uint8_t> search, bool ci, std::span<uint8_t> out) {
    const uint16_t fields[] = {field};
    return c.Locate(fields, out, 0, ci, search);
  }
  void Range(const uint8_t* start, const uint8_t* end) { c.SetRange(true, start, 1, end, 1); }
  void ResetRange() { c.ResetRange(); }
  std::vector<std::vector<uint8_t>> FirstBlock(int32_t n) {
    std::vector<uint8_t> records(size_t(n) * c.GetRecordSize()), keys(size_t(n) * c.GetKeySize() + 512);
    c.ReadFirstRecordBlock(n, records.data(), keys.data());
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t i = 0; i < n; ++i)
      rows.emplace_back(records.begin() + i * c.GetRecordSize(), records.begin() + (i + 1) * c.GetRecordSize());
    return rows;
  }
  void Append(std::span<uint8_t> r) { c.AppendRecord(r, true); }
  void Modify(std::span<uint8_t> r) { c.ModifyRecord(r, true, false, true); }
  void Delete(std::span<const uint8_t> r) { c.DeleteRecord(r, true); }
  void WriteNote(std::span<uint8_t> r, std::span<const uint8_t> bytes) {
    c.OpenBlob(kNote, r, false, false, false, 2);
    c.TruncateBlob(kNote, r, false, 0);
    c.PutBlob(kNote, r, false, uint32_t(bytes.size()), bytes.data(), 0);
  }
  int32_t OpenNote(std::span<uint8_t> r) { return c.OpenBlob(kNote, r, false, false, false, 1); }
  std::vector<uint8_t> ReadNote(std::span<const uint8_t> r, uint32_t offset, int32_t n) {
    const int32_t size = c.GetBlobSize(kNote, r, false);
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(0, std::min<int64_t>(n, int64_t(size) - offset))));
    bytes.resize(c.GetBlob(kNote, r, false, uint32_t(bytes.size()), bytes.data(), offset));
    return bytes;
  }
  void FreeNote(std::span<uint8_t> r) { c.FreeBlob(kNote, r, false, false); }
  void AddFilter(std::function<bool(const uint8_t*)> t) {
    test = std::move(t);
    filters.push_back(c.AddFilter(this, nullptr, nullptr, false, &Routine, false, false, false, false));
    c.ActivateFilter(filters.back());
  }
  void DropFilter() { c.DropFilter(filters.back()); }
  void AddExpression(const std::string& text, TDataCursor&) {
    filters.push_back(c.AddFilter(nullptr, &text, nullptr, false, nullptr, false, false, false, false));
    c.ActivateFilter(filters.back());
  }
};

struct TRemoteSide {
  TRemoteCursor& c;
  uint32_t filter = 0;
  int32_t Count() { return c.State().RecordCount; }
  int32_t Number() { return c.State().RecordNumber; }
  void SetIndex(const std::string& name) { c.SetIndexName(name); }
  void Begin() { c.SetToBegin(); }
  uint16_t Next(std::span<uint8_t> r) { return c.GetNextRecord(r); }
  uint16_t Current(std::span<uint8_t> r, bool lock) { return c.GetCurRecord(r, lock); }
  bool Find(const uint8_t* key, bool nearest, std::span<uint8_t> out) {
    return c.FindKey(std::span<const uint8_t>(key, c.GetKeySize()), 1, nearest, 0, out);
  }
  bool Locate(uint16_t field, std::span<const uint8_t> search, bool ci, std::span<uint8_t> out) {
    const uint16_t fields[] = {field};
    return c.Locate(fields, out, 0, ci, search);
  }
  void Range(const uint8_t* start, const uint8_t* end) {
    c.SetRange({start, c.GetKeySize()}, 1, {end, c.GetKeySize()}, 1);
  }
  void ResetRange() { c.ResetRange(); }
  std::vector<std::vector<uint8_t>> FirstBlock(int32_t n) {
    c.ReadRecordBlock(1290, n);
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t i = 0; i < c.BlockCount(); ++i) rows.emplace_back(c.BlockRecord(i).begin(), c.BlockRecord(i).end());
    return rows;
  }
  void Append(std::span<uint8_t> r) { c.AppendRecord(r, true); }
  void Modify(std::span<uint8_t> r) { c.ModifyRecord(r, true, true); }
  void Delete(std::span<const uint8_t> r) { c.DeleteRecord(r, true); }
  void WriteNote(std::span<uint8_t> r, std::span<const uint8_t> bytes) {
    c.OpenBlob(kNote, r, 2);
    c.TruncateBlob(kNote, r, 0);
    c.PutBlob(kNote, r, 0, bytes);
  }
  int32_t OpenNote(std::span<uint8_t> r) { return c.OpenBlob(kNote, r, 1); }
  std::vector<uint8_t> ReadNote(std::span<const uint8_t> r, uint32_t offset, int32_t n) {
    return c.GetBlob(kNote, r, offset, n);
  }
  void FreeNote(std::span<uint8_t> r) { c.FreeBlob(kNote, r); }
  void AddFilter(std::function<bool(const uint8_t*)> t) {
    filter = c.AddCallbackFilter([t](std::span<const uint8_t> record, uint32_t) { return t(record.data()); });
    c.ActivateFilter(filter);
  }
  void DropFilter() { c.DropFilter(filter); }
  // Parsed here, sent as a tree stream.
  void AddExpression(const std::string& text, TDataCursor& layout) {
    std::vector<uint8_t> stream;
    WriteExpressionTree(layout.ParseFilterExpression(text).get(), stream);
    uint8_t grade = 0;
    filter = c.AddExpressionFilter(stream, grade);
    c.ActivateFilter(filter);
  }
};

// Field values through the table's layout (a local cursor on a table of the same structure).
struct TLayout {
  TDataCursor& c;
  int32_t Int(std::span<const uint8_t> r, int32_t field) const {
    uint8_t bytes[4] = {};
    bool is_null = true;
    c.GetFieldData(field, r, is_null, bytes);
    return is_null ? -1 : int32_t(LoadLE32(bytes));
  }
  std::string Text(std::span<const uint8_t> r, int32_t field) const {
    std::vector<char> text(64, 0);
    bool is_null = true;
    c.GetFieldData(field, r, is_null, reinterpret_cast<uint8_t*>(text.data()));
    return is_null ? "<null>" : std::string(text.data());
  }
  std::vector<uint8_t> Record(int32_t code, const std::string& name) const {
    std::vector<uint8_t> r(c.GetRecordSize());
    c.InitNewRecord(r);
    uint8_t bytes[4];
    StoreLE32(bytes, uint32_t(code));
    c.SetFieldData(kCode, r, false, false, bytes);
    c.SetFieldData(kName, r, false, false, reinterpret_cast<const uint8_t*>(name.c_str()));
    return r;
  }
  void SetName(std::span<uint8_t> r, const std::string& name) const {
    c.SetFieldData(kName, r, false, false, reinterpret_cast<const uint8_t*>(name.c_str()));
  }
  std::vector<uint8_t> CodeKey(int32_t code) const {
    std::vector<uint8_t> key(4096, 0);
    c.BuildKey(Record(code, ""), key.data());
    return key;
  }
};

// The script; every outcome, error codes included, goes into the trace.
template <typename Side>
std::string RunScript(Side& side, const TLayout& layout) {
  std::ostringstream trace;
  auto row = [&](std::span<const uint8_t> r) {
    return std::to_string(layout.Int(r, kId)) + "/" + std::to_string(layout.Int(r, kCode)) + "/" +
           layout.Text(r, kName);
  };
  auto attempt = [&](const std::string& what, const std::function<void()>& step) {
    try {
      step();
      trace << what << " ok\n";
    } catch (const ETavrixEngineError& e) {
      trace << what << " error " << e.ErrorCode() << "\n";
    }
  };
  auto scan = [&](const std::string& what) {
    std::vector<uint8_t> r(layout.c.GetRecordSize());
    side.Begin();
    trace << what << " count " << side.Count() << ":";
    for (uint16_t result = 0; (result = side.Next(r)) == 0;) trace << " " << row(r) << "#" << side.Number();
    trace << "\n";
  };
  try {
  const char* names[] = {"Elma", "armut", "Kiraz", "erik", "Incir", "dut", "Ayva", "nar", "Kavun", "karpuz"};
  for (int32_t i = 0; i < 10; ++i) {
    std::vector<uint8_t> r = layout.Record(10 * ((i * 7) % 10) + 5, names[i]);
    if (i % 2 == 0) side.WriteNote(r, Note(i));
    attempt("append " + std::to_string(i), [&] { side.Append(r); });
    trace << "after append count " << side.Count() << " number " << side.Number() << "\n";
  }
  std::vector<uint8_t> duplicate = layout.Record(5, "aynı");
  attempt("append duplicate", [&] { side.Append(duplicate); });
  scan("natural");
  side.SetIndex("ByCode");
  layout.c.SetIndexName("ByCode");
  scan("by code");
  const auto block = side.FirstBlock(50);
  trace << "block of 50:";
  for (const auto& r : block) trace << " " << row(r);
  trace << "\n";
  std::vector<uint8_t> found(layout.c.GetRecordSize());
  trace << "find 45 " << side.Find(layout.CodeKey(45).data(), false, found) << " " << row(found) << "#"
        << side.Number() << "\n";
  trace << "find 46 " << side.Find(layout.CodeKey(46).data(), false, {}) << "#" << side.Number() << "\n";
  trace << "find nearest 46 " << side.Find(layout.CodeKey(46).data(), true, found) << " " << row(found) << "\n";
  const std::vector<uint8_t> sought = layout.Record(0, "KIRAZ");
  trace << "locate KIRAZ " << side.Locate(kName, sought, true, found) << " " << row(found) << "\n";
  trace << "locate KIRAZ exact case " << side.Locate(kName, sought, false, {}) << "\n";
  side.Range(layout.CodeKey(20).data(), layout.CodeKey(60).data());
  scan("range 20..60");
  side.ResetRange();
  scan("range reset");
  // Modify the record of code 35 with a new name and note.
  std::vector<uint8_t> r(layout.c.GetRecordSize());
  side.Find(layout.CodeKey(35).data(), false, r);
  trace << "edit read " << side.Current(r, true) << "\n";
  layout.SetName(r, "değişti");
  side.WriteNote(r, Note(40));
  attempt("modify", [&] { side.Modify(r); });
  // A modify that would duplicate a unique key is refused.
  side.Find(layout.CodeKey(45).data(), false, r);
  side.Current(r, true);
  std::vector<uint8_t> clash = r;
  std::memcpy(clash.data(), r.data(), r.size());
  {
    uint8_t bytes[4];
    StoreLE32(bytes, 35);
    layout.c.SetFieldData(kCode, clash, false, false, bytes);
  }
  attempt("modify duplicate", [&] { side.Modify(clash); });
  // Delete the record of code 75.
 side.Find(layout.CodeKey(75).data(), false, r);
  trace << "delete read " << side.Current(r, true) << "\n";
  attempt("delete", [&] { side.Delete(r); });
  scan("after changes");
  // BLOB reads at offsets: the new note of code 35 (140 bytes).
  side.Find(layout.CodeKey(35).data(), false, {});
  side.Current(r, false);
  trace << "note size " << side.OpenNote(r) << "\n";
  for (auto [offset, n] : {std::pair{50u, 100}, {0u, 0}, {139u, 5}, {500u, 10}}) {
    const std::vector<uint8_t> bytes = side.ReadNote(r, offset, n);
    const std::vector<uint8_t> whole = Note(40);
    const bool same = bytes.size() == 0 || std::equal(bytes.begin(), bytes.end(), whole.begin() + offset);
    trace << "note at " << offset << " read " << bytes.size() << (same ? " same" : " differs") << "\n";
  }
  side.FreeNote(r);
  // A callback filter: even codes of tens only (15, 35, 55 ... pass when the tens digit is odd).
  side.AddFilter([&](const uint8_t* record) {
    return (layout.Int(std::span<const uint8_t>(record, layout.c.GetRecordSize()), kCode) / 10) % 2 == 1;
  });
  scan("filtered");
  side.DropFilter();
  scan("unfiltered");
  side.AddExpression("CODE > 30 AND UPPER(NAME) <> 'DUT'", layout.c);
  scan("expression filter");
  attempt("a filter naming no field", [&] { side.AddExpression("YOK = 1", layout.c); });
  side.DropFilter();
  } catch (const ETavrixEngineError& e) {
    trace << "stopped by error " << e.ErrorCode() << "\n";
  }
  return trace.str();
}

class RemoteCursorTest : public testing::TFirmServerTest {
 protected:
  explicit RemoteCursorTest(TRightsSet rights = TConfiguration::AllRights()) : TFirmServerTest(rights) {
    engine_.LoadLocales();
    std::filesystem::create_directories(folder_.File("firma"));
    std::filesystem::create_directories(folder_.File("yerel"));
    local_ = engine_.CreateSession();
    local_->SetLockRetryCount(0);
    here_ = local_->OpenDirectory("", folder_.File("yerel") + "/", false);
    firma_ = local_->OpenDirectory("", folder_.File("firma") + "/", false);
    for (TDataDirectory* directory : {here_, firma_}) {
      TDataCursor creator(*directory);
      creator.SetTableName("Items");
      creator.Exclusive = true;
      TTableStructure s = Items();
      creator.CreateTable(s);
    }
  }
  std::unique_ptr<TRemoteConnection> Connect(const std::string& user = "Kasa", const std::string& password = "kasa-1") {
    auto client = std::make_unique<TRemoteConnection>(engine_, Client());
    client->Login(user, TSecretText(password));
    // No lock retries, so a refused lock answers at once.
    auto guard = client->Lock();
    TRemoteMessage& m = client->BeginRequest();
    m.WriteByte(0);
    m.WriteByte(0);
    m.WriteByte(0);
    m.WriteInt16(0);
    m.WriteByte(0);
    m.WriteInt16(20);
    EXPECT_EQ(client->SendAndReceive(REQUEST_SESSIONPARAMS, TResend::Never), 0);
    return client;
  }
  TDataCursor& LocalCursor(TDataDirectory* directory) {
    cursors_.push_back(std::make_unique<TDataCursor>(*directory));
    cursors_.back()->SetTableName("Items");
    cursors_.back()->Open();
    return *cursors_.back();
  }
  uint16_t Raw(TRemoteConnection& client, uint16_t code, const std::function<void(TRemoteMessage&)>& write) {
    auto guard = client.Lock();
    write(client.BeginRequest());
    return client.SendAndReceive(code, TResend::Never);
  }
  ~RemoteCursorTest() override {
    cursors_.clear();
    engine_.FreeSession(local_);
  }

  TDataSession* local_ = nullptr;
  TDataDirectory* here_ = nullptr;
  TDataDirectory* firma_ = nullptr;
  std::vector<std::unique_ptr<TDataCursor>> cursors_;
};

TEST_F(RemoteCursorTest, TheSameScriptGivesTheSameTraceLocallyAndRemotely) {
  TDataCursor& local = LocalCursor(here_);
  TLocalSide local_side{local};
  TDataCursor& layout_cursor = LocalCursor(here_);
  const std::string local_trace = RunScript(local_side, TLayout{layout_cursor});

  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor remote(database);
  remote.Open("Items");
  EXPECT_EQ(remote.GetRecordSize(), local.GetRecordSize());
  ASSERT_EQ(remote.FieldDefinitions().size(), 4u);
  EXPECT_EQ(remote.FieldDefinitions()[2].Name(), "NAME");
  TRemoteSide remote_side{remote};
  TDataCursor& remote_layout = LocalCursor(firma_);
  const std::string remote_trace = RunScript(remote_side, TLayout{remote_layout});
  EXPECT_EQ(remote_trace, local_trace);
  // The script did what it says, not merely the same thing twice.
  EXPECT_NE(local_trace.find("append duplicate error 9729"), std::string::npos) << local_trace;
  EXPECT_NE(local_trace.find("block of 50: "), std::string::npos);
  EXPECT_NE(local_trace.find("note at 50 read 90 same"), std::string::npos) << local_trace;
  EXPECT_NE(local_trace.find("filtered count 4:"), std::string::npos) << local_trace;
  EXPECT_NE(local_trace.find("expression filter count 5:"), std::string::npos) << local_trace;
  EXPECT_NE(local_trace.find("a filter naming no field error 10051"), std::string::npos) << local_trace;
}

// Counts the client chooses never size what the server sets aside: a block of 2^31 - 1 records
// brings the records there are, a BLOB read of 2^31 - 1 bytes the bytes there are, and a list
// whose count its item does not carry is refused.
TEST_F(RemoteCursorTest, ClientCountsAreCappedBeforeAllocation) {
  TDataCursor& local = LocalCursor(firma_);
  TLayout layout{local};
  for (int32_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> r = layout.Record(i, "x");
    local.OpenBlob(kNote, r, false, false, false, 2);
    local.PutBlob(kNote, r, false, 30, Note(0).data(), 0);
    local.AppendRecord(r, true);
  }
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor remote(database);
  remote.Open("Items");
  remote.ReadRecordBlock(1290, INT32_MAX);
  EXPECT_EQ(remote.BlockCount(), 3);
  EXPECT_EQ(ErrorOf([&] { remote.ReadRecordBlock(1290, -1); }), TAVRIX_REMOTEINVREQUEST);
  std::vector<uint8_t> r(remote.BlockRecord(0).begin(), remote.BlockRecord(0).end());
  EXPECT_EQ(remote.OpenBlob(kNote, r, 1), 30);
  EXPECT_EQ(remote.GetBlob(kNote, r, 0, INT32_MAX).size(), 30u);
  EXPECT_EQ(remote.GetBlob(kNote, r, 25, INT32_MAX).size(), 5u);
  // A write of 2^31 - 1 bytes that carries three, and a delete list of a million records that
  // carries one, are refused before anything is made for them.
  EXPECT_EQ(Raw(*client, 680,
                [&](TRemoteMessage& m) {
                  m.WriteInt32(int32_t(remote.Handle()));
                  m.WriteInt16(kNote);
                  m.WriteItem(r.data(), int32_t(r.size()));
                  m.WriteInt32(0);
                  m.WriteInt32(INT32_MAX);
                  m.WriteItem("abc", 3);
                  m.WriteByte(0);
                }),
            TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(Raw(*client, 1360,
                [&](TRemoteMessage& m) {
                  m.WriteInt32(int32_t(remote.Handle()));
                  m.WriteInt32(1000000);
                  m.WriteItem(r.data(), int32_t(r.size()));
                  m.WriteItem(r.data(), 4);
                }),
            TAVRIX_REMOTEINVREQUEST);
  // A tree stream that is no tree is refused; so is a length the request does not carry.
  uint8_t grade = 0;
  const std::vector<uint8_t> garbage = {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  EXPECT_EQ(ErrorOf([&] { remote.AddExpressionFilter(garbage, grade); }), TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(Raw(*client, 720,
                [&](TRemoteMessage& m) {
                  m.WriteInt32(int32_t(remote.Handle()));
                  m.WriteInt32(INT32_MAX);
                  m.WriteItem(garbage.data(), int32_t(garbage.size()));
                  m.WriteByte(0);
                  m.WriteByte(0);
                  m.WriteByte(0);
                }),
            TAVRIX_REMOTEINVREQUEST);
  // The cursor still works after the refusals.
  remote.SetToBegin();
  EXPECT_EQ(remote.GetNextRecords(10).size(), 4u);
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// Appends a record of `code` through the local cursor with `note` as its BLOB.
void AppendWithNote(TDataCursor& local, int32_t code, const std::vector<uint8_t>& note) {
  std::vector<uint8_t> r = TLayout{local}.Record(code, "notlu");
  local.OpenBlob(kNote, r, false, false, false, 2);
  local.PutBlob(kNote, r, false, uint32_t(note.size()), note.data(), 0);
  local.AppendRecord(r, true);
  local.FreeAllBlobs(true);
}

// The result code of a read, or the code of the error it raised.
uint16_t Outcome(const std::function<uint16_t()>& read) {
  try {
    return read();
  } catch (const ETavrixEngineError& e) {
    return e.ErrorCode();
  }
}

// A client of the server with a cursor open on "Items" of FIRMA.
// A cursor description whose stored field sizes are not those of their types and sizes is
// refused: values are read by them into room of the type's size.
TEST_F(RemoteCursorTest, ADescriptionWhoseSizesDoNotFitTheirTypesIsRefused) {
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteMessage reply;
  const auto describe = [&](const TFieldDefinition& field) {
    reply.Begin();
    reply.WriteInt32(0);
    reply.WriteByte(0);
    reply.WriteByte(0);
    std::array<uint8_t, 512> header{};
    StoreLE16(header.data() + 45, 64);
    reply.WriteItem(header.data(), int32_t(header.size()));
    reply.WriteText("");
    reply.WriteItem(field.Bytes.data(), int32_t(field.Bytes.size()));
    reply.WriteItem(header.data(), int32_t(header.size()));
    reply.WriteItem(header.data(), int32_t(header.size()));
    for (int i = 0; i < 5; ++i) reply.WriteInt32(0);
    const double updated = 0;
    reply.WriteItem(&updated, sizeof updated);
    reply.WriteInt32(0);
    reply.WriteItem("", 0);
    reply.WriteByte(1);
    reply.WriteByte(1);
    reply.WriteByte(0);
    reply.Encode(engine_, 0, 0, kEngineVersion, nullptr);
    reply.Decode(engine_, nullptr, kDefaultMaxMessageSize);
    return ErrorOf([&] { TRemoteCursor result(database, reply); });
  };
  struct TCase {
    TFieldDefinition field;
    int32_t storage;  // -1: as the type gives
    uint16_t error;
  } cases[] = {
      {TFieldDefinition::Make(1, "SAYI", FLD_INTEGER), -1, 0},
      {TFieldDefinition::Make(1, "SAYI", FLD_INTEGER), 40, TAVRIX_UNCOMPRESS},
      {TFieldDefinition::Make(1, "AD", FLD_STRING, 0, 20), -1, 0},
      {TFieldDefinition::Make(1, "AD", FLD_STRING, 0, 20), 40, TAVRIX_UNCOMPRESS},
      {TFieldDefinition::Make(1, "AD", FLD_STRING, 0, 20), 2, TAVRIX_UNCOMPRESS},
      {TFieldDefinition::Make(1, "AD", FLD_STRING, 0, 100), -1, TAVRIX_UNCOMPRESS},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.field.Name() + " " + std::to_string(c.storage));
    // Fields start after the record's header.
    c.field.SetOffset(uint16_t(kRecordHeaderSize));
    if (c.storage >= 0) c.field.SetStorageSize(uint16_t(c.storage));
    EXPECT_EQ(describe(c.field), c.error);
  }
}

struct TOpenItems {
  std::unique_ptr<TRemoteConnection> client;
  TRemoteDatabase database;
  TRemoteCursor remote;
  explicit TOpenItems(std::unique_ptr<TRemoteConnection> connection)
      : client(std::move(connection)), database(*client, "FIRMA"), remote(database) {
    remote.Open("Items");
  }
  // The first record, the cursor standing on it.
  std::vector<uint8_t> First() {
    std::vector<uint8_t> r(remote.GetRecordSize());
    remote.SetToBegin();
    EXPECT_EQ(remote.GetNextRecord(r), 0);
    return r;
  }
};

// A client names no blocks of the BLOB file: a BLOB reference copied from another record into an
// appended one is dropped, and that record's BLOB stays whole. A cursor that is not open takes
// no other request than open and free.
TEST_F(RemoteCursorTest, ClientsNameNoBlobBlocks) {
  TDataCursor& local = LocalCursor(firma_);
  TLayout layout{local};
  AppendWithNote(local, 1, Note(5));
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor unopened(database);
  EXPECT_EQ(ErrorOf([&] { unopened.SetToBegin(); }), TAVRIX_REMOTEINVREQUEST);
  TRemoteCursor remote(database);
  remote.Open("Items");
  std::vector<uint8_t> stored(remote.GetRecordSize());
  remote.SetToBegin();
  ASSERT_EQ(remote.GetNextRecord(stored), 0);
  std::vector<uint8_t> forged = layout.Record(2, "sahte");
  const size_t at = local.GetFieldDef(kNote).Offset();
  std::copy_n(stored.begin() + std::ptrdiff_t(at), 5, forged.begin() + std::ptrdiff_t(at));
  remote.AppendRecord(forged);
  std::vector<uint8_t> added(remote.GetRecordSize());
  ASSERT_EQ(remote.GetCurRecord(added, false), 0);
  EXPECT_EQ(layout.Int(added, kCode), 2);
  EXPECT_EQ(added[at], 0) << "the appended record has no BLOB";
  remote.SetToBegin();
  ASSERT_EQ(remote.GetNextRecord(stored), 0);
  EXPECT_EQ(remote.OpenBlob(kNote, stored, 1), int32_t(Note(5).size()));
  EXPECT_EQ(remote.GetBlob(kNote, stored, 0, 1000), Note(5));
}

// Packed values of a record built by the layout: per field the has-value byte and the value; the
// BLOB field refers to content `blob` (its length `size`, no value when 0).
std::vector<uint8_t> Pack(const TDataCursor& layout, std::span<const uint8_t> r, uint32_t size, uint32_t blob = 0) {
  std::vector<uint8_t> values;
  for (const TFieldDefinition& field : layout.FieldDefinitions()) {
    if (field.Type() == FLD_BLOB) {
      uint8_t entry[9] = {uint8_t(size > 0 ? 1 : 0)};
      StoreLE32(entry + 1, size);
      StoreLE32(entry + 5, blob);
      values.insert(values.end(), entry, entry + 9);
    } else {
      values.insert(values.end(), r.begin() + field.Offset(), r.begin() + field.Offset() + field.StorageSize() + 1);
    }
  }
  return values;
}

// Records added and changed from packed values, BLOB contents with them; a value naming a BLOB
// content the request does not carry fails that entry only.
TEST_F(RemoteCursorTest, RecordBlocksAddAndUpdateFromPackedValues) {
  TDataCursor& local = LocalCursor(firma_);
  TLayout layout{local};
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor remote(database);
  remote.Open("Items");
  std::vector<uint8_t> r = layout.Record(9, "blok"), bookmark;
  ASSERT_EQ(remote.AddRecordBlock(Pack(local, r, uint32_t(Note(8).size())), {Note(8)}, r, bookmark), 1);
  EXPECT_EQ(layout.Int(r, kCode), 9);
  std::vector<uint8_t> bad = layout.Record(10, "eksik"), bad_mark;
  EXPECT_EQ(remote.AddRecordBlock(Pack(local, bad, 5, 3), {Note(1)}, bad, bad_mark), 0);
  EXPECT_EQ(bad[0], 2) << "the entry failed";
  // The change names the record as it was read; the add's reply carries the entry's status in
  // its header, so the record is read again.
  ASSERT_TRUE(remote.SetToBookmark(bookmark));
  ASSERT_EQ(remote.GetCurRecord(r, false), 0);
  std::vector<uint8_t> changed = layout.Record(9, "değişik");
  ASSERT_EQ(remote.UpdateRecordBlock(Pack(local, changed, 0), {}, r, bookmark), 1);
  local.Refresh();
  EXPECT_EQ(local.GetRecordCount(), 1u);
  std::vector<uint8_t> stored(local.GetRecordSize());
  local.SetToBegin();
  ASSERT_EQ(local.GetNextRecord(stored), 0);
  EXPECT_EQ(layout.Text(stored, kName), "değişik");
  EXPECT_EQ(stored[local.GetFieldDef(kNote).Offset()], 0) << "the BLOB was emptied";
}

// A clone of the current record brings its BLOBs' contents; the full-text parameters are the
// table's.
TEST_F(RemoteCursorTest, CloneAndTextIndexParametersAsLocally) {
  TDataCursor& local = LocalCursor(firma_);
  TLayout layout{local};
  AppendWithNote(local, 7, Note(3));
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor remote(database);
  remote.Open("Items");
  std::vector<uint8_t> clone(remote.GetRecordSize());
  std::vector<std::vector<uint8_t>> blobs;
  remote.SetToBegin();
  ASSERT_EQ(remote.GetNextRecord(clone), 0);
  ASSERT_EQ(remote.CloneCurRecord(clone, &blobs), 0);
  EXPECT_EQ(layout.Int(clone, kCode), 7);
  EXPECT_EQ(layout.Int(clone, kId), -1) << "an AUTOINC field of a clone is NULL";
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0], Note(3));
  remote.CancelRecord();
  std::vector<std::string> stop_words;
  std::string spaces, includes;
  remote.GetTextIndexParams(stop_words, spaces, includes);
  local.GetTextIndexParams();
  ASSERT_EQ(int(stop_words.size()), local.GetStopWords().Count());
  for (size_t i = 0; i < stop_words.size(); ++i) EXPECT_EQ(stop_words[i], local.GetStopWords().Strings(int(i)));
  std::string local_spaces;
  for (size_t c = 0; c < 256; ++c)
    if (local.GetSpaceChars().test(c)) local_spaces += char(c);
  EXPECT_EQ(spaces, local_spaces);
  EXPECT_FALSE(spaces.empty());
}

// Two remote clients and a local session edit one record: the lock one holds refuses the
// others alike, and an edit begun on a copy that another changed since is refused alike.
TEST_F(RemoteCursorTest, RecordLocksAndChangedRecordsAsLocally) {
  TDataCursor& local = LocalCursor(firma_);
  TLayout layout{local};
  std::vector<uint8_t> first = layout.Record(1, "ilk");
  local.AppendRecord(first, true);
  auto client_a = Connect();
  auto client_b = Connect();
  TRemoteDatabase database_a(*client_a, "FIRMA");
  TRemoteDatabase database_b(*client_b, "FIRMA");
  TRemoteCursor a(database_a), b(database_b);
  a.Open("Items");
  b.Open("Items");
  std::vector<uint8_t> ra(a.GetRecordSize()), rb(b.GetRecordSize()), rl(local.GetRecordSize());
  a.SetToBegin();
  b.SetToBegin();
  local.SetToBegin();
  ASSERT_EQ(a.GetNextRecord(ra), 0);
  ASSERT_EQ(b.GetNextRecord(rb), 0);
  ASSERT_EQ(local.GetNextRecord(rl), 0);
  ASSERT_EQ(a.GetCurRecord(ra, true), 0);
  const uint16_t remote_refusal = Outcome([&] { return b.GetCurRecord(rb, true); });
  const uint16_t local_refusal = Outcome([&] { return local.GetCurRecord(rl, true); });
  EXPECT_EQ(remote_refusal, TAVRIX_RECLOCKFAILED);
  EXPECT_EQ(local_refusal, remote_refusal);
  layout.SetName(ra, "değişti");
  a.ModifyRecord(ra);
  // B and the local session still hold the copy from before the change.
  const uint16_t remote_changed = Outcome([&] { return b.GetCurRecord(rb, true); });
  const uint16_t local_changed = Outcome([&] { return local.GetCurRecord(rl, true); });
  EXPECT_EQ(remote_changed, TAVRIX_KEYORRECDELETED);
  EXPECT_EQ(local_changed, remote_changed);
  // Read again, the edit goes through on either side.
  b.Refresh();
  ASSERT_EQ(b.GetCurRecord(rb, false), 0);
  EXPECT_EQ(layout.Text(rb, kName), "değişti");
  ASSERT_EQ(b.GetCurRecord(rb, true), 0);
  layout.SetName(rb, "yine");
  b.ModifyRecord(rb);
  local.Refresh();
  ASSERT_EQ(local.GetCurRecord(rl, false), 0);
  EXPECT_EQ(layout.Text(rl, kName), "yine");
}

// A user with the read and update rights only: reads and modifies work, while append, delete
// and the record-block delete are refused with 11288 and change nothing.
class ReadUpdateRightsTest : public RemoteCursorTest {
 protected:
  ReadUpdateRightsTest() : RemoteCursorTest(1u << drRead | 1u << drUpdate) {}
};

TEST_F(ReadUpdateRightsTest, WritesNeedTheirRights) {
  TDataCursor& local = LocalCursor(firma_);
  TLayout layout{local};
  std::vector<uint8_t> first = layout.Record(1, "ilk");
  local.AppendRecord(first, true);
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor remote(database);
  remote.Open("Items");
  std::vector<uint8_t> r(remote.GetRecordSize());
  remote.SetToBegin();
  ASSERT_EQ(remote.GetNextRecord(r), 0);
  ASSERT_EQ(remote.GetCurRecord(r, true), 0);
  layout.SetName(r, "yeni ad");
  remote.ModifyRecord(r);
  std::vector<uint8_t> added = layout.Record(2, "ikinci");
  EXPECT_EQ(ErrorOf([&] { remote.AppendRecord(added); }), TAVRIX_REMOTENOTAUTH);
  EXPECT_EQ(ErrorOf([&] { remote.DeleteRecord(r); }), TAVRIX_REMOTENOTAUTH);
  remote.ReadRecordBlock(1290, 5);
  ASSERT_EQ(remote.BlockCount(), 1);
  EXPECT_EQ(ErrorOf([&] { remote.DeleteRecordBlock(remote.BlockRecord(0), remote.BlockKey(0), 1); }),
            TAVRIX_REMOTENOTAUTH);
  local.Refresh();
  EXPECT_EQ(local.GetRecordCount(), 1u);
  local.SetToBegin();
  ASSERT_EQ(local.GetNextRecord(r), 0);
  EXPECT_EQ(layout.Text(r, kName), "yeni ad");
}

// Closing the database while a cursor is open leaves the cursor working: the database goes
// only with its last cursor. A re-connect keeps the cursor where it stood.
TEST_F(RemoteCursorTest, CursorsOutliveTheirDatabaseHandleAndAReconnect) {
  TDataCursor& local = LocalCursor(firma_);
  TLayout layout{local};
  for (int32_t i = 1; i <= 3; ++i) {
    std::vector<uint8_t> r = layout.Record(i, "ad " + std::to_string(i));
    local.AppendRecord(r, true);
  }
  auto client = Connect();
  auto database = std::make_unique<TRemoteDatabase>(*client, "FIRMA");
  auto remote = std::make_unique<TRemoteCursor>(*database);
  remote->Open("Items");
  remote->SetIndexName("ByCode");
  std::vector<uint8_t> r(remote->GetRecordSize());
  remote->SetToBegin();
  ASSERT_EQ(remote->GetNextRecord(r), 0);
  database.reset();
  TDataSession& server_session = OnlyEngineSession();
  EXPECT_EQ(server_session.DirectoryCount(), 1u);
  client->Disconnect();
  client->Reconnect();
  ASSERT_EQ(remote->GetNextRecord(r), 0);
  EXPECT_EQ(layout.Int(r, kCode), 2);
  remote.reset();
  EXPECT_EQ(server_session.DirectoryCount(), 0u);
}

// While the server waits for a callback filter's answer, a request on a cursor is refused:
// nothing the filter's work uses can be freed under it.
TEST_F(RemoteCursorTest, CursorRequestsWaitOutACallback) {
  TDataCursor& local = LocalCursor(firma_);
  TLayout layout{local};
  std::vector<uint8_t> r = layout.Record(1, "tek");
  local.AppendRecord(r, true);
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor remote(database);
  remote.Open("Items");
  uint16_t nested = 0;
  const uint32_t filter = remote.AddCallbackFilter([&](std::span<const uint8_t>, uint32_t) {
    // The request lock is held by this exchange; a nested request goes on the same connection.
    auto guard = client->Lock();
    client->BeginRequest().WriteInt32(int32_t(remote.Handle()));
    nested = client->SendAndReceive(160, TResend::Never);
    return true;
  });
  remote.ActivateFilter(filter);
  EXPECT_EQ(nested, TAVRIX_REMOTEINVREQUEST);
  EXPECT_EQ(remote.State().RecordCount, 1);
}


// An open cursor is not opened again: with the exclusive flag it would skip the record locks of
// the table it shares with others.
TEST_F(RemoteCursorTest, AnOpenCursorIsNotOpenedAgain) {
  TDataCursor& local = LocalCursor(firma_);
  TLayout layout{local};
  std::vector<uint8_t> rl = layout.Record(1, "kilitli");
  local.AppendRecord(rl, true);
  local.SetToBegin();
  ASSERT_EQ(local.GetNextRecord(rl), 0);
  ASSERT_EQ(local.GetCurRecord(rl, true), 0);
  TOpenItems items(Connect());
  TRemoteConnection* client = items.client.get();
  TRemoteCursor& remote = items.remote;
  EXPECT_EQ(Raw(*client, 150,
                [&](TRemoteMessage& m) {
                  m.WriteInt32(int32_t(remote.Handle()));
                  m.WriteText("Items");
                  m.WriteByte(1);
                  m.WriteByte(0);
                }),
            TAVRIX_REMOTEINVREQUEST);
  std::vector<uint8_t> r = items.First();
  EXPECT_EQ(Outcome([&] { return remote.GetCurRecord(r, true); }), TAVRIX_RECLOCKFAILED);
}

// A BLOB grows no further than one message carries, whatever offset or size a client names.
TEST_F(RemoteCursorTest, BlobsGrowNoFurtherThanAMessage) {
  TDataCursor& local = LocalCursor(firma_);
  AppendWithNote(local, 1, Note(2));
  TOpenItems items(Connect());
  TRemoteConnection* client = items.client.get();
  TRemoteCursor& remote = items.remote;
  std::vector<uint8_t> r = items.First();
  ASSERT_EQ(remote.OpenBlob(kNote, r, 2), int32_t(Note(2).size()));
  constexpr int32_t kLimit = 1024 * 1024;
  server_->SetMaxMessageSize(kLimit);
  const auto put = [&](uint32_t offset) {
    return Raw(*client, 680, [&](TRemoteMessage& m) {
      m.WriteInt32(int32_t(remote.Handle()));
      m.WriteInt16(kNote);
      m.WriteItem(r.data(), int32_t(r.size()));
      m.WriteInt32(int32_t(offset));
      m.WriteInt32(3);
      m.WriteItem("abc", 3);
      m.WriteByte(0);
    });
  };
  const auto truncate = [&](int32_t size) {
    return Raw(*client, 690, [&](TRemoteMessage& m) {
      m.WriteInt32(int32_t(remote.Handle()));
      m.WriteInt16(kNote);
      m.WriteItem(r.data(), int32_t(r.size()));
      m.WriteInt32(size);
      m.WriteByte(0);
    });
  };
  EXPECT_EQ(put(2 * kLimit), TAVRIX_INVALIDBLOBLEN);
  EXPECT_EQ(truncate(INT32_MAX), TAVRIX_INVALIDBLOBLEN);
  EXPECT_EQ(remote.GetBlob(kNote, r, 0, INT32_MAX), Note(2));
  EXPECT_EQ(put(kLimit - 3), 0);
  EXPECT_EQ(truncate(10), 0);
  const std::vector<uint8_t> note = Note(2);
  EXPECT_EQ(remote.GetBlob(kNote, r, 0, INT32_MAX), std::vector<uint8_t>(note.begin(), note.begin() + 10));
}


// Numbers at the ends of their range from a client move the cursor no further than the table
// goes: the server answers each and the cursor keeps working.
TEST_F(RemoteCursorTest, ExtremeNumbersMoveNoFurtherThanTheTable) {
  TDataCursor& local = LocalCursor(firma_);
  TLayout layout{local};
  for (int32_t i = 1; i <= 3; ++i) {
    std::vector<uint8_t> r = layout.Record(i, "uç");
    local.AppendRecord(r, true);
  }
  TOpenItems items(Connect());
  TRemoteConnection* client = items.client.get();
  TRemoteCursor& remote = items.remote;
  remote.ReadRecordBlock(1290, 1);
  ASSERT_EQ(remote.BlockCount(), 1);
  const std::vector<uint8_t> bookmark(remote.BlockKey(0).begin(), remote.BlockKey(0).end());
  for (const int32_t offset : {INT32_MIN, INT32_MIN + 1, INT32_MAX}) {
    EXPECT_EQ(Raw(*client, 1320,
                  [&](TRemoteMessage& m) {
                    m.WriteInt32(int32_t(remote.Handle()));
                    m.WriteInt32(offset);
                    m.WriteItem(bookmark.data(), int32_t(bookmark.size()));
                    m.WriteByte(1);
                    m.WriteInt32(2);
                  }),
              0)
        << offset;
  }
  for (const int32_t number : {INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(Raw(*client, 1310,
                  [&](TRemoteMessage& m) {
                    m.WriteInt32(int32_t(remote.Handle()));
                    m.WriteInt32(number);
                    m.WriteInt32(2);
                  }),
              0)
        << number;
    EXPECT_EQ(Raw(*client, 210,
                  [&](TRemoteMessage& m) {
                    m.WriteInt32(int32_t(remote.Handle()));
                    m.WriteInt32(number);
                  }),
              0)
        << number;
  }
  remote.SetToBegin();
  EXPECT_EQ(remote.GetNextRecords(10).size(), 4u);
}


// Requests built by hand with numbers at the ends of their ranges, BLOB references naming any
// block, keys of any bytes and damaged filter streams are each answered, and the cursor keeps
// working (the sanitizer builds check that nothing is read or written out of place).
TEST_F(RemoteCursorTest, HandBuiltRequestsLeaveTheServerWorking) {
  TDataCursor& local = LocalCursor(firma_);
  for (int32_t i = 1; i <= 3; ++i) AppendWithNote(local, i, Note(i));
  TOpenItems items(Connect());
  TRemoteConnection* client = items.client.get();
  TRemoteCursor& remote = items.remote;
  std::vector<uint8_t> r = items.First();
  const auto h = int32_t(remote.Handle());
  const auto position = [&](TRemoteMessage& m, const std::vector<uint8_t>& key) {
    m.WriteInt32(h);
    m.WriteItem(key.data(), int32_t(key.size()));
    m.WriteByte(0);
    m.WriteByte(0);
  };
  const std::vector<uint8_t> high(remote.GetKeySize(), 0xFF);
  for (const int32_t fields : {0, 1, INT32_MAX})
    for (const int16_t partial : {int16_t(0), int16_t(-1)})
      Raw(*client, 350, [&](TRemoteMessage& m) {
        position(m, high);
        m.WriteItem(high.data(), int32_t(high.size()));
        m.WriteInt32(fields);
        m.WriteByte(1);
        m.WriteInt16(partial);
        m.WriteByte(1);
      });
  // A locate on every field, the BLOB too, with a record naming a block of its own choosing.
  std::vector<uint8_t> search = r;
  const size_t at = local.GetFieldDef(kNote).Offset();
  search[at] = 1;
  StoreLE32(search.data() + at + 1, 7777);
  for (uint16_t field = 1; field <= 4; ++field) {
    const uint16_t numbers[128] = {field};
    Raw(*client, 360, [&](TRemoteMessage& m) {
      position(m, high);
      m.WriteInt16(1);
      m.WriteItem(numbers, int32_t(sizeof numbers));
      m.WriteItem(search.data(), int32_t(search.size()));
      m.WriteByte(1);
      m.WriteInt16(-1);
      m.WriteByte(1);
    });
  }
  Raw(*client, 370, [&](TRemoteMessage& m) {
    position(m, high);
    m.WriteItem(high.data(), 1);
    m.WriteInt32(INT32_MAX);
    m.WriteItem(high.data(), int32_t(high.size()));
    m.WriteInt32(INT32_MAX);
  });
  EXPECT_EQ(Raw(*client, 380, [&](TRemoteMessage& m) { position(m, high); }), 0);
  for (const int32_t n : {INT32_MIN, 0, INT32_MAX})
    for (const uint16_t code : {420, 430}) EXPECT_EQ(Raw(*client, code, [&](TRemoteMessage& m) {
                                                       m.WriteInt32(h);
                                                       m.WriteInt32(n);
                                                     }),
                                                     0);
  // BLOB requests on every kind of field number and reference.
  for (const int16_t field : {int16_t(-1), int16_t(0), int16_t(1), int16_t(3), int16_t(4), int16_t(32767)})
    for (const uint32_t reference : {0u, 1u, 7777u, 0x80000000u, 0xFFFFFFFFu}) {
      std::vector<uint8_t> f = r;
      f[at] = 1;
      StoreLE32(f.data() + at + 1, reference);
      for (const uint16_t code : {640, 670, 700, 650})
        Raw(*client, code, [&](TRemoteMessage& m) {
          m.WriteInt32(h);
          m.WriteInt16(field);
          m.WriteItem(f.data(), int32_t(f.size()));
          if (code == 640) m.WriteByte(2);
          if (code == 670) m.WriteInt32(-1), m.WriteInt32(100);
          m.WriteByte(0);
        });
    }
  // Keys of any bytes as bookmarks and positions.
  for (const uint8_t b : {0x00, 0x7F, 0xFF}) {
    const std::vector<uint8_t> key(remote.GetKeySize(), b);
    const std::vector<uint8_t> records(2 * r.size(), b), keys(2 * key.size(), b);
    Raw(*client, 340, [&](TRemoteMessage& m) { position(m, key); });
    Raw(*client, 1330, [&](TRemoteMessage& m) {
      m.WriteInt32(h);
      m.WriteInt32(2);
      m.WriteItem(records.data(), int32_t(records.size()));
      m.WriteItem(keys.data(), int32_t(keys.size()));
    });
    Raw(*client, 230, [&](TRemoteMessage& m) {
      position(m, key);
      m.WriteItem(records.data(), int32_t(r.size()));
      m.WriteByte(0);
    });
  }
  // Filter streams with a few bytes changed or cut.
  std::vector<uint8_t> stream;
  WriteExpressionTree(local.ParseFilterExpression("CODE > 1 AND UPPER(NAME) <> 'X' OR NOTE IS NULL").get(), stream);
  uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 500; ++i) {
    std::vector<uint8_t> damaged = stream;
    for (int edits = 1 + int(next() % 4); edits > 0; --edits) {
      const size_t at_byte = (next() >> 8) % damaged.size();
      if (next() % 5 == 0 && damaged.size() > 2)
        damaged.resize(at_byte + 1);
      else
        damaged[at_byte] = uint8_t(seed >> 16);
    }
    Raw(*client, 720, [&](TRemoteMessage& m) {
      m.WriteInt32(h);
      m.WriteInt32(int32_t(damaged.size()));
      m.WriteItem(damaged.data(), int32_t(damaged.size()));
      m.WriteByte(0);
      m.WriteByte(0);
      m.WriteByte(0);
    });
  }
  remote.SetToBegin();
  EXPECT_FALSE(remote.GetNextRecords(10).empty());
}

// A client writes no other record's BLOB blocks: a reference copied from another record opens
// this record's own BLOB, and a BLOB opened from another record is refused in a change.
TEST_F(RemoteCursorTest, AClientWritesOnlyItsRecordsBlobs) {
  TDataCursor& local = LocalCursor(firma_);
  AppendWithNote(local, 1, Note(1));
  AppendWithNote(local, 2, Note(2));
  TOpenItems items(Connect());
  TRemoteCursor& remote = items.remote;
  std::vector<uint8_t> ra(remote.GetRecordSize()), rb(remote.GetRecordSize());
  remote.SetToBegin();
  ASSERT_EQ(remote.GetNextRecord(ra), 0);
  ASSERT_EQ(remote.GetNextRecord(rb), 0);
  ASSERT_EQ(remote.GetCurRecord(rb, true), 0);
  const size_t at = local.GetFieldDef(kNote).Offset();
  std::copy_n(ra.begin() + std::ptrdiff_t(at), 9, rb.begin() + std::ptrdiff_t(at));
  EXPECT_EQ(remote.OpenBlob(kNote, rb, 2), int32_t(Note(2).size()));
  const std::vector<uint8_t> written(40, 0x5A);
  remote.TruncateBlob(kNote, rb, 0);
  remote.PutBlob(kNote, rb, 0, written);
  remote.ModifyRecord(rb);
  // A's BLOB opened through A's record, its handle put into B's.
  ASSERT_EQ(remote.GetCurRecord(rb, true), 0);
  ASSERT_EQ(remote.OpenBlob(kNote, ra, 2), int32_t(Note(1).size()));
  remote.PutBlob(kNote, ra, 0, written);
  std::copy_n(ra.begin() + std::ptrdiff_t(at), 5, rb.begin() + std::ptrdiff_t(at));
  EXPECT_EQ(ErrorOf([&] { remote.ModifyRecord(rb); }), TAVRIX_REMOTEINVREQUEST);
  local.Refresh();
  local.SetToBegin();
  std::vector<uint8_t> r(local.GetRecordSize());
  ASSERT_EQ(local.GetNextRecord(r), 0);
  EXPECT_EQ(local.ReadBlobContent(kNote, r, false), Note(1));
  ASSERT_EQ(local.GetNextRecord(r), 0);
  EXPECT_EQ(local.ReadBlobContent(kNote, r, false), written);
}

// A BLOB emptied through the server is stored empty, as a local cursor stores it.
TEST_F(RemoteCursorTest, AnEmptiedBlobIsStoredEmpty) {
  TDataCursor& local = LocalCursor(firma_);
  AppendWithNote(local, 1, Note(1));
  TOpenItems items(Connect());
  TRemoteCursor& remote = items.remote;
  std::vector<uint8_t> r = items.First();
  ASSERT_EQ(remote.GetCurRecord(r, true), 0);
  ASSERT_EQ(remote.OpenBlob(kNote, r, 2), int32_t(Note(1).size()));
  remote.TruncateBlob(kNote, r, 0);
  remote.ModifyRecord(r);
  local.Refresh();
  local.SetToBegin();
  ASSERT_EQ(local.GetNextRecord(r), 0);
  EXPECT_EQ(r[local.GetFieldDef(kNote).Offset()], 0);
  EXPECT_TRUE(local.ReadBlobContent(kNote, r, false).empty());
}


// While the server waits for a callback filter's answer, a transaction is neither started,
// committed nor rolled back on the connection: a rollback there freed the record buffers the
// filter's scan was reading.
TEST_F(RemoteCursorTest, TransactionsWaitOutACallback) {
  TDataCursor& local = LocalCursor(firma_);
  for (int32_t i = 1; i <= 3; ++i) AppendWithNote(local, i, Note(i));
  for (const uint16_t code : {110, 120, 130}) {
    TOpenItems items(Connect());
    TRemoteConnection& client = *items.client;
    const auto transaction = [&](uint16_t request) {
      return Raw(client, request, [&](TRemoteMessage& m) {
        m.WriteInt32(int32_t(items.database.Handle()));
        if (request == 110) m.WriteInt32(0);
        if (request == 120) m.WriteByte(1), m.WriteByte(0);
      });
    };
    if (code != 110) {
      ASSERT_EQ(transaction(110), 0);
    }
    uint16_t nested = 0;
    const uint32_t filter = items.remote.AddCallbackFilter([&](std::span<const uint8_t>, uint32_t) {
      nested = transaction(code);
      return true;
    });
    items.remote.ActivateFilter(filter);
    EXPECT_EQ(nested, TAVRIX_REMOTEINVREQUEST) << code;
    EXPECT_EQ(items.remote.State().RecordCount, 3) << code;
    EXPECT_EQ(transaction(130), 0) << code;
  }
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// An expression filter's option byte is the case-insensitive flag whatever nonzero value a
// client sends for it; comparing a text ending in '*' whole is asked for apart.
TEST_F(RemoteCursorTest, FilterOptionsKeepTheirMeaningOnTheWire) {
  TDataCursor& local = LocalCursor(firma_);
  const TLayout layout{local};
  int32_t code = 0;
  for (const char* name : {"ab*", "ABC", "abc", "x"}) {
    std::vector<uint8_t> r = layout.Record(++code, name);
    local.AppendRecord(r, true);
  }
  auto client = Connect();
  TRemoteDatabase database(*client, "FIRMA");
  TRemoteCursor remote(database);
  remote.Open("Items");
  std::vector<uint8_t> stream;
  WriteExpressionTree(local.ParseFilterExpression("NAME = 'ab*'").get(), stream);
  const auto passing = [&](uint32_t filter) {
    remote.ActivateFilter(filter);
    remote.SetToBegin();
    size_t n = 0;
    for (const auto& [result, record] : remote.GetNextRecords(10)) n += result == 0 ? 1 : 0;
    remote.DropFilter(filter);
    return n;
  };
  const auto through_client = [&](bool case_insensitive, bool no_partial) {
    uint8_t grade = 0;
    return passing(remote.AddExpressionFilter(stream, grade, false, case_insensitive, no_partial));
  };
  EXPECT_EQ(through_client(false, false), 2u);
  EXPECT_EQ(through_client(true, false), 3u);
  EXPECT_EQ(through_client(false, true), 1u);
  EXPECT_EQ(through_client(true, true), 1u);
  for (const uint8_t option : {uint8_t(1), uint8_t(2), uint8_t(0xFF)}) {
    ASSERT_EQ(Raw(*client, 720,
                  [&](TRemoteMessage& m) {
                    m.WriteInt32(int32_t(remote.Handle()));
                    m.WriteInt32(int32_t(stream.size()));
                    m.WriteItem(stream.data(), int32_t(stream.size()));
                    m.WriteByte(0);
                    m.WriteByte(0);
                    m.WriteByte(option);
                  }),
              0)
        << int(option);
    const auto filter = static_cast<uint32_t>(client->Reply().ReadInt32());
    EXPECT_EQ(passing(filter), 3u) << int(option);
  }
}

}  // namespace
}  // namespace tavrix
