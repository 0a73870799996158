// The remote cursor against a fake server on 127.0.0.1 that answers with crafted replies: a
// record block shorter than its count, counts past the payload or past what was asked,
// negative sizes, short records, a short record in a filter call-back, a broken table
// description, BLOB sizes that do not match their bytes, a saved table stream whose size lies
// and a stream load's record-error call-back with short records. Each is refused with engine
// error 15002 and nothing is read past the reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/field_definition.h"
#include "engine/core/remote_connection.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/os/tcp_socket.h"

namespace tavrix {
namespace {

constexpr int32_t kWaitMs = 10000;
constexpr int32_t kRecordSize = 32;  // one INTEGER field at 25, rounded up to 8
constexpr int32_t kKeySize = 4;

void WriteBytes(TRemoteMessage& m, size_t length, uint8_t fill = 0) {
  const std::vector<uint8_t> bytes(length, fill);
  m.WriteItem(bytes.data(), int32_t(bytes.size()));
}

// A whole cursor state; with `short_item` (0..6) that item is a byte too short.
void WriteState(TRemoteMessage& m, int short_item = -1) {
  for (int i = 0; i < 7; ++i) {
    const size_t width = i == 5 ? 8 : 4;
    WriteBytes(m, i == short_item ? width - 1 : width, i == 5 ? 0 : 1);
  }
  WriteBytes(m, kKeySize);
  m.WriteByte(0);
  m.WriteByte(0);
}

// The table description's parts, for a case to spoil before they are written.
struct TDescriptionParts {
  std::vector<uint8_t> DataHeader = std::vector<uint8_t>(512, 0);
  std::vector<TFieldDefinition> Fields{TFieldDefinition::Make(1, "ID", FLD_INTEGER)};
  std::vector<uint8_t> IndexHeader = std::vector<uint8_t>(512, 0);
  std::vector<TIndexDescriptor> Indexes;
  std::vector<uint8_t> BlobHeader = std::vector<uint8_t>(512, 0);
  TDescriptionParts() {
    AssignFieldOffsets(Fields);
    StoreLE16(DataHeader.data() + 45, kRecordSize);
  }
};

void WriteOpenReply(TRemoteMessage& m, const std::function<void(TDescriptionParts&)>& spoil) {
  TDescriptionParts parts;
  if (spoil) spoil(parts);
  m.WriteByte(0);
  m.WriteByte(0);
  m.WriteItem(parts.DataHeader.data(), int32_t(parts.DataHeader.size()));
  m.WriteText("");
  for (const TFieldDefinition& field : parts.Fields) m.WriteItem(field.Bytes.data(), int32_t(field.Bytes.size()));
  m.WriteItem(parts.IndexHeader.data(), int32_t(parts.IndexHeader.size()));
  for (const TIndexDescriptor& index : parts.Indexes) m.WriteItem(index.Bytes.data(), int32_t(index.Bytes.size()));
  m.WriteItem(parts.BlobHeader.data(), int32_t(parts.BlobHeader.size()));
  WriteState(m);
  m.WriteByte(0);
}

// Serves one client from a thread: connect, a database, a cursor, a table of one INTEGER
// field, a callback filter, re-connects; `Answer` writes the reply (and its status) of the requests it
// takes, and returns false for the others, which get an empty success.
class TFakeServer {
 public:
  using TAnswer = std::function<bool(uint16_t code, TRemoteMessage& reply, uint16_t& status)>;

  TFakeServer(TDataEngine& engine, TAnswer answer) : engine_(engine), answer_(std::move(answer)) {
    listener_.Listen("127.0.0.1", 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TFakeServer() {
    stop_ = true;
    listener_.Shutdown();
    thread_.join();
  }
  int Port() const { return listener_.LocalPort(); }

 private:
  // A client that re-connects after a broken exchange is served again.
  void Serve() {
    while (!stop_) {
      const int fd = listener_.Accept(200);
      if (fd >= 0) ServeConnection(fd);
    }
  }

  void ServeConnection(int fd) {
    TTcpSocket socket(fd);
    TRemoteMessage request;
    TRemoteMessage reply;
    while (!stop_) {
      if (request.Receive(engine_, socket, kWaitMs, kWaitMs, kDefaultMaxMessageSize, &stop_) !=
          TReceiveResult::Received)
        return;
      request.Decode(engine_, nullptr, kDefaultMaxMessageSize);
      const uint16_t code = request.Code();
      if (code == REQUEST_PING) continue;
      reply.Begin();
      uint16_t status = 0;
      if (!answer_ || !answer_(code, reply, status)) Default(code, reply);
      reply.Encode(engine_, status, 0, kEngineVersion, nullptr);
      if (!socket.SendAll(reply.Bytes().data(), int32_t(reply.Bytes().size()), kWaitMs)) return;
    }
  }

  static void Default(uint16_t code, TRemoteMessage& reply) {
    switch (code) {
      case REQUEST_CONNECTPARAMS:
        reply.WriteInt32(7);
        reply.WriteInt64(kEngineVersion);
        break;
      case 60:  // open database
        reply.WriteInt32(1);
        reply.WriteByte(0);
        break;
      case 140:  // new cursor
        reply.WriteInt32(2);
        break;
      case 150:  // open table
        WriteOpenReply(reply, {});
        break;
      case 730:  // callback filter
        reply.WriteInt32(3);
        break;
      default:
        break;
    }
  }

  TDataEngine& engine_;
  TAnswer answer_;
  TTcpSocket listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A client of a fake server with `answer`: connected, its database and cursor made.
struct TClient {
  TDataEngine engine;
  TFakeServer server;
  TRemoteConnection connection;
  TRemoteDatabase database;
  TRemoteCursor cursor;

  explicit TClient(TFakeServer::TAnswer answer)
      : server(engine, std::move(answer)),
        connection(engine, Settings(server.Port())),
        database((connection.Connect(), connection), "DB"),
        cursor(database) {}

  static TRemoteSettings Settings(int port) {
    TRemoteSettings settings;
    settings.Address = "127.0.0.1";
    settings.Port = port;
    settings.Timeout = 10;
    return settings;
  }
};

// A record block reply to a request for 10 records: the count, the records item's and the
// keys item's lengths.
struct TBlockCase {
  const char* name;
  int32_t count;
  int32_t record_bytes;
  int32_t key_bytes;
  uint16_t expected;
};

TEST(RemoteCursorReplies, ARecordBlockIsKeptOnlyWhenItsCountMatchesItsRecordsAndKeys) {
  const TBlockCase cases[] = {
      {"a whole block", 3, 3 * kRecordSize, 3 * kKeySize, 0},
      {"fewer records than the count", 3, 2 * kRecordSize, 3 * kKeySize, TAVRIX_UNCOMPRESS},
      {"a count larger than the payload", 1000, 2 * kRecordSize, 2 * kKeySize, TAVRIX_UNCOMPRESS},
      {"a negative count", -1, 0, 0, TAVRIX_UNCOMPRESS},
      {"more records than asked", 11, 11 * kRecordSize, 11 * kKeySize, TAVRIX_UNCOMPRESS},
      {"more record bytes than the count", 2, 3 * kRecordSize, 2 * kKeySize, TAVRIX_UNCOMPRESS},
      {"keys that do not divide among the records", 3, 3 * kRecordSize, 7, TAVRIX_UNCOMPRESS},
      {"keys without records", 0, 0, kKeySize, TAVRIX_UNCOMPRESS},
  };
  for (const TBlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool spoil = false;
    TClient client([&c, &spoil](uint16_t code, TRemoteMessage& reply, uint16_t&) {
      if (code != 1290) return false;
      // The first block is whole; the second is the case's.
      const TBlockCase whole{"", 2, 2 * kRecordSize, 2 * kKeySize, 0};
      const TBlockCase& block = spoil ? c : whole;
      spoil = true;
      reply.WriteInt16(0);
      WriteState(reply);
      reply.WriteInt32(block.count);
      WriteBytes(reply, size_t(block.record_bytes), 0x5a);
      WriteBytes(reply, size_t(block.key_bytes));
      return true;
    });
    client.cursor.Open("T");
    ASSERT_EQ(client.cursor.ReadRecordBlock(1290, 10), 0);
    ASSERT_EQ(client.cursor.BlockCount(), 2);
    EXPECT_EQ(EngineErrorCodeOf([&] { client.cursor.ReadRecordBlock(1290, 10); }), c.expected);
    const int32_t kept = c.expected == 0 ? c.count : 0;
    EXPECT_EQ(client.cursor.BlockCount(), kept);
    // Every byte of what the cache offers is read (the address sanitizer watches).
    for (int32_t i = 0; i < client.cursor.BlockCount(); ++i) {
      const auto record = client.cursor.BlockRecord(i);
      EXPECT_EQ(record.size(), size_t(kRecordSize));
      EXPECT_EQ(std::count(record.begin(), record.end(), 0x5a), kRecordSize);
      const auto key = client.cursor.BlockKey(i);
      EXPECT_EQ(key.size(), size_t(kKeySize));
      EXPECT_EQ(std::count(key.begin(), key.end(), 0), kKeySize);
    }
    // Past the block there is nothing, whatever the index.
    for (int32_t i : {-1, kept, kept + 1, 1000}) {
      EXPECT_TRUE(client.cursor.BlockRecord(i).empty()) << i;
      EXPECT_TRUE(client.cursor.BlockKey(i).empty()) << i;
    }
  }
}

TEST(RemoteCursorReplies, AFilterCallBackWithARecordNotOfTheRecordSizeIsRefusedAndTheConnectionClosed) {
  for (const int32_t length : {kRecordSize, 5, 0, kRecordSize + 8}) {
    SCOPED_TRACE(length);
    TClient client([length](uint16_t code, TRemoteMessage& reply, uint16_t& status) {
      if (code == 190) {  // to the beginning: the server tests a record first
        status = kCallbackStatus;
        reply.WriteInt16(1);
        WriteBytes(reply, size_t(length), 0x33);
        reply.WriteInt32(17);
        return true;
      }
      if (code == REQUEST_CALLBACKRESPONSE) {
        WriteState(reply);
        return true;
      }
      return false;
    });
    client.cursor.Open("T");
    std::vector<size_t> tested;
    client.cursor.AddCallbackFilter([&](std::span<const uint8_t> record, uint32_t slot) {
      tested.push_back(record.size());
      EXPECT_EQ(slot, 17u);
      return true;
    });
    const bool whole = length == kRecordSize;
    EXPECT_EQ(EngineErrorCodeOf([&] { client.cursor.SetToBegin(); }), whole ? 0 : TAVRIX_UNCOMPRESS);
    EXPECT_EQ(tested, whole ? std::vector<size_t>{size_t(kRecordSize)} : std::vector<size_t>{});
    // The server waits for an answer that will not come: the exchange cannot go on.
    EXPECT_EQ(client.connection.Connected(), whole);
  }
}

TEST(RemoteCursorReplies, ATableDescriptionWithShortHeadersOrFieldsOutsideTheRecordIsRefused) {
  const std::pair<const char*, std::function<void(TDescriptionParts&)>> cases[] = {
      {"a short data header", [](TDescriptionParts& p) { p.DataHeader.resize(100); }},
      {"an index header of another length", [](TDescriptionParts& p) { p.IndexHeader.resize(300); }},
      {"a BLOB header of another length", [](TDescriptionParts& p) { p.BlobHeader.resize(4); }},
      {"a record size of 0", [](TDescriptionParts& p) { StoreLE16(p.DataHeader.data() + 45, 0); }},
      {"a field past the record", [](TDescriptionParts& p) { p.Fields[0].SetOffset(kRecordSize - 2); }},
      {"a field larger than the record", [](TDescriptionParts& p) { StoreLE16(p.DataHeader.data() + 45, 8); }},
      // Records start with their 25-byte header (status, slot link, RecordID, RecordHash).
      {"a field inside the record header", [](TDescriptionParts& p) { p.Fields[0].SetOffset(3); }},
      {"a record shorter than its header",
       [](TDescriptionParts& p) {
         p.Fields[0].SetOffset(3);
         StoreLE16(p.DataHeader.data() + 45, 8);
       }},
      // Key field numbers stand in 128 places: a count past them would read past the descriptor.
      {"an index of 255 key fields",
       [](TDescriptionParts& p) {
         p.Indexes.assign(2, TIndexDescriptor::DefaultPrimary());
         p.Indexes[1] = TIndexDescriptor::DefaultFullText();
         p.Indexes[0].SetKeyFieldCount(255);
       }},
      {"a full-text index of 129 key fields",
       [](TDescriptionParts& p) {
         p.Indexes.assign(2, TIndexDescriptor::DefaultPrimary());
         p.Indexes[1] = TIndexDescriptor::DefaultFullText();
         p.Indexes[1].SetKeyFieldCount(kMaxKeyFieldCount + 1);
       }},
  };
  for (const auto& [name, spoil] : cases) {
    SCOPED_TRACE(name);
    TClient client([&spoil](uint16_t code, TRemoteMessage& reply, uint16_t&) {
      if (code != 150) return false;
      WriteOpenReply(reply, spoil);
      return true;
    });
    EXPECT_EQ(EngineErrorCodeOf([&] { client.cursor.Open("T"); }), TAVRIX_UNCOMPRESS);
    EXPECT_FALSE(client.cursor.IsOpen());
  }
}

// Replies to single records and BLOBs: the request, what the server answers, the error.
struct TReplyCase {
  const char* name;
  uint16_t code;
  std::function<void(TRemoteMessage&)> write;
  std::function<void(TRemoteCursor&)> call;
};

TEST(RemoteCursorReplies, RecordsAndBlobBytesThatDoNotMatchTheirSizesAreRefused) {
  const auto state_and = [](int32_t record_bytes) {
    return [record_bytes](TRemoteMessage& m) {
      m.WriteInt16(0);
      WriteState(m);
      WriteBytes(m, size_t(record_bytes));
    };
  };
  std::vector<uint8_t> record(kRecordSize, 0);
  const TReplyCase cases[] = {
      {"a state with a record count of one byte", 190,
       [](TRemoteMessage& m) { WriteState(m, 2); },
       [](TRemoteCursor& c) { c.SetToBegin(); }},
      {"a state with a short date", 190,
       [](TRemoteMessage& m) { WriteState(m, 5); },
       [](TRemoteCursor& c) { c.SetToBegin(); }},
      {"a short current record", 230, state_and(5), [&](TRemoteCursor& c) { c.GetCurRecord(record); }},
      {"an empty current record", 230, state_and(0), [&](TRemoteCursor& c) { c.GetCurRecord(record); }},
      {"no next record at all", 250, [](TRemoteMessage&) {}, [&](TRemoteCursor& c) { c.GetNextRecord(record); }},
      {"more next records than asked", 250,
       [&](TRemoteMessage& m) {
         for (int i = 0; i < 3; ++i) state_and(kRecordSize)(m);
       },
       [&](TRemoteCursor& c) { c.GetNextRecords(2); }},
      {"a clone's BLOB shorter than its size", 240,
       [&](TRemoteMessage& m) {
         state_and(kRecordSize)(m);
         m.WriteInt32(50);
         WriteBytes(m, 10);
       },
       [&](TRemoteCursor& c) { c.CloneCurRecord(record); }},
      {"a BLOB shorter than its size", 640,
       [](TRemoteMessage& m) {
         WriteBytes(m, kRecordSize);
         m.WriteInt32(100);
         WriteBytes(m, 10);
       },
       [&](TRemoteCursor& c) { c.OpenBlob(1, record, 1); }},
      {"a negative BLOB size", 640,
       [](TRemoteMessage& m) {
         WriteBytes(m, kRecordSize);
         m.WriteInt32(-5);
         WriteBytes(m, 0);
       },
       [&](TRemoteCursor& c) { c.OpenBlob(1, record, 1); }},
      {"more BLOB bytes than asked", 670,
       [](TRemoteMessage& m) {
         m.WriteInt32(20);
         WriteBytes(m, 20);
       },
       [&](TRemoteCursor& c) { c.GetBlob(1, record, 0, 10); }},
      {"BLOB bytes fewer than the count read", 670,
       [](TRemoteMessage& m) {
         m.WriteInt32(10);
         WriteBytes(m, 4);
       },
       [&](TRemoteCursor& c) { c.GetBlob(1, record, 0, 10); }},
      {"a negative BLOB size asked alone", 700, [](TRemoteMessage& m) { m.WriteInt32(-1); },
       [&](TRemoteCursor& c) { c.GetBlobSize(1, record); }},
      {"more records deleted than given", 1360,
       [](TRemoteMessage& m) {
         WriteState(m);
         m.WriteInt32(3);
       },
       [&](TRemoteCursor& c) { c.DeleteRecordBlock(record, std::vector<uint8_t>(kKeySize, 0), 1); }},
      {"a record block change with a short record", 1340,
       [](TRemoteMessage& m) {
         WriteState(m);
         m.WriteInt32(1);
         WriteBytes(m, 3);
         WriteBytes(m, kKeySize);
       },
       [&](TRemoteCursor& c) {
         std::vector<uint8_t> bookmark;
         c.AddRecordBlock({}, {}, record, bookmark);
       }},
  };
  for (const TReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TClient client([&c](uint16_t code, TRemoteMessage& reply, uint16_t&) {
      if (code != c.code) return false;
      c.write(reply);
      return true;
    });
    client.cursor.Open("T");
    EXPECT_EQ(EngineErrorCodeOf([&] { c.call(client.cursor); }), TAVRIX_UNCOMPRESS);
    // The reply came whole: the connection stays in step.
    EXPECT_TRUE(client.connection.Connected());
  }
}

// A saved table stream whose announced size is not its item's length is refused; the reply
// came whole, so the connection stays in step.
TEST(RemoteCursorReplies, AStreamWhoseSizeIsNotItsLengthIsRefused) {
  const struct {
    const char* name;
    int32_t size;
    int32_t bytes;
    uint16_t expected;
  } cases[] = {
      {"a whole stream", 40, 40, 0},
      {"a size past the bytes", 41, 40, TAVRIX_UNCOMPRESS},
      {"a size short of the bytes", 39, 40, TAVRIX_UNCOMPRESS},
      {"a size past the reply", 0x7FFFFFFF, 40, TAVRIX_UNCOMPRESS},
      {"a negative size", -1, 0, TAVRIX_UNCOMPRESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TClient client([&c](uint16_t code, TRemoteMessage& reply, uint16_t&) {
      if (code != 590) return false;
      reply.WriteInt32(c.size);
      WriteBytes(reply, size_t(c.bytes), 0x61);
      WriteState(reply);
      return true;
    });
    client.cursor.Open("T");
    std::vector<uint8_t> stream;
    EXPECT_EQ(EngineErrorCodeOf([&] { stream = client.cursor.SaveToStream(1); }), c.expected);
    EXPECT_EQ(stream, c.expected == 0 ? std::vector<uint8_t>(size_t(c.bytes), 0x61) : std::vector<uint8_t>{});
    EXPECT_TRUE(client.connection.Connected());
  }
}

// A record-error call-back of a stream load whose records are not of the record size, or
// whose slot is not a whole number, reaches no callback; the server waits for an answer that
// will not come, so the connection is closed. A whole one is asked, and its answer travels.
TEST(RemoteCursorReplies, ARecordErrorCallBackIsReadByItsSizes) {
  const struct {
    const char* name;
    int32_t work;
    int32_t copy;
    int32_t slot_bytes;
    uint16_t expected;
  } cases[] = {
      {"whole", kRecordSize, kRecordSize, 4, 0},
      {"a short record", 5, kRecordSize, 4, TAVRIX_UNCOMPRESS},
      {"a long record copy", kRecordSize, kRecordSize + 8, 4, TAVRIX_UNCOMPRESS},
      {"an empty record copy", kRecordSize, 0, 4, TAVRIX_UNCOMPRESS},
      {"a slot of two bytes", kRecordSize, kRecordSize, 2, TAVRIX_UNCOMPRESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t answered = 0;
    TClient client([&c, &answered](uint16_t code, TRemoteMessage& reply, uint16_t& status) {
      if (code == 580) {
        status = kCallbackStatus;
        reply.WriteInt16(8);
        WriteBytes(reply, size_t(c.work), 0x44);
        WriteBytes(reply, size_t(c.copy), 0x55);
        WriteBytes(reply, size_t(c.slot_bytes), 3);
        reply.WriteByte(1);
        reply.WriteByte(1);
        for (int i = 0; i < 8; ++i) reply.WriteText(i == 5 ? "yok" : "");
        reply.WriteInt32(0);
        reply.WriteInt32(0);
        return true;
      }
      if (code == REQUEST_CALLBACKRESPONSE) {
        answered = 0xEE;
        WriteState(reply);
        return true;
      }
      return false;
    });
    client.cursor.Open("T");
    std::vector<TRemoteRecordError> seen;
    client.cursor.SetRecordErrorCallback([&](const TRemoteRecordError& failure) -> uint8_t {
      seen.push_back(failure);
      return 7;
    });
    const std::vector<uint8_t> stream(16, 0);
    EXPECT_EQ(EngineErrorCodeOf([&] { client.cursor.LoadFromStream(stream, 2); }), c.expected);
    const bool whole = c.expected == 0;
    ASSERT_EQ(seen.size(), whole ? 1u : 0u);
    EXPECT_EQ(client.connection.Connected(), whole);
    if (!whole) continue;
    EXPECT_EQ(answered, 0xEE);
    EXPECT_EQ(seen[0].WorkRecord, std::vector<uint8_t>(kRecordSize, 0x44));
    EXPECT_EQ(seen[0].RecordCopy, std::vector<uint8_t>(kRecordSize, 0x55));
    EXPECT_EQ(seen[0].Slot, 0x03030303u);
    EXPECT_EQ(seen[0].ChangeKind, 1);
    EXPECT_TRUE(seen[0].RepeatedTry);
    EXPECT_EQ(EngineErrorCodeOf([&] { std::rethrow_exception(seen[0].Error); }), TAVRIX_REMOTECALLBACKERR);
  }
}

}  // namespace
}  // namespace tavrix
