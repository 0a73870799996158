// The remote message: compression levels by payload size, padding, encipherment from byte 20,
// and the checks on what a peer sends.
#include "engine/core/remote_message.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/md5.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

// Turns an engine error into its code and gives 0 when nothing is thrown, so a bad message that is
// accepted shows up as 0. Exceptions of another type pass through and fail the test.
uint16_t ErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ETavrixEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// The rows sit on both sides of the size limits: with level 6 configured, 16 bytes go plain, 17 to
// 1024 use level 1 and 1025 use level 6. Where the two levels differ the byte is configured * 10 +
// applied (6 and 1 give 61); where they agree it is the level itself. Peer 41000 gets level 6 even
// for 10 bytes.
TEST(RemoteMessage, LevelAndCompressionByteFollowPayloadSizeAndPeerVersion) {
  struct Case {
    int64_t peer;
    uint8_t configured;
    int32_t payload;
    uint8_t byte;
  } cases[] = {
      {42400, 6, 10, 60}, {42400, 6, 16, 60}, {42400, 6, 17, 61}, {42400, 6, 500, 61}, {42400, 6, 1024, 61},
      {42400, 6, 1025, 6}, {42400, 6, 5000, 6}, {41000, 6, 10, 6}, {42400, 0, 5000, 0}, {42400, 1, 500, 1},
  };
  for (const Case& c : cases) {
    const uint8_t level = ChooseMessageLevel(c.peer, c.configured, c.payload);
    EXPECT_EQ(CompressionByte(level, c.configured), c.byte) << c.payload << " bytes to " << c.peer;
    // The one byte has to give back both levels: 60 reads as applied 0 and configured 6, while 6
    // reads as 6 for both.
    EXPECT_EQ(AppliedLevel(c.byte), level);
    EXPECT_EQ(ConfiguredLevel(c.byte), c.configured);
  }
}

TEST(RemoteMessage, PaddingAndEncipherFromByte20LeaveTheTailPlain) {
  TDataEngine engine;
  auto cipher = engine.CryptoInit(MD5Of("quarnbeltox"));
  TRemoteMessage message;
  message.Begin();
  message.WriteText("ab");  // 6 payload bytes: T = 40
  message.Encode(engine, 1234, 0, 42400, nullptr);
  // A copy, since the second Encode writes into the same message and its bytes are compared with
  // these.
  const std::vector<uint8_t> plain = message.Bytes();
  // The payload starts at byte 27, and 27 + 6 = 33 is rounded up to the next multiple of 8.
  ASSERT_EQ(plain.size(), 40u);
  EXPECT_EQ(LoadLE32(plain.data() + 16), 40u);
  EXPECT_EQ(std::memcmp(plain.data(), MD5Of(engine.EngineSignature()).data(), 16), 0);
  EXPECT_EQ(LoadLE16(plain.data() + 21), 1234);
  EXPECT_EQ(LoadLE32(plain.data() + 23), 6u);

  message.Begin();
  message.WriteText("ab");
  // Sender and receiver each get their own copy of the context, so both start from the same state
  // whatever Encode does to the one it is given.
  auto sender = std::make_unique<TCryptoContext>(*cipher);
  message.Encode(engine, 1234, 0, 42400, sender.get());
  const std::vector<uint8_t>& sealed = message.Bytes();
  EXPECT_EQ(std::memcmp(sealed.data(), plain.data(), 20), 0);
  // From byte 20 on there are 20 bytes: one block of 16 that must change, and a rest of 4 that
  // stays as it was.
  EXPECT_NE(std::memcmp(sealed.data() + 20, plain.data() + 20, 16), 0);
  EXPECT_EQ(std::memcmp(sealed.data() + 36, plain.data() + 36, 4), 0);

  auto receiver = std::make_unique<TCryptoContext>(*cipher);
  message.Decode(engine, receiver.get(), kDefaultMaxMessageSize);
  EXPECT_EQ(message.Code(), 1234);
  EXPECT_EQ(message.ReadText(), "ab");
  EXPECT_TRUE(message.AtEnd());
}

// A number item (a call-back's percent) is read by its own length, whatever width the peer chose.
TEST(RemoteMessage, SizedNumbersAreReadByTheirItemLength) {
  TDataEngine engine;
  TRemoteMessage message;
  message.Begin();
  message.WriteInt16(42);
  message.WriteInt32(-7);
  message.WriteByte(3);
  message.WriteInt64(int64_t(1) << 40);
  message.WriteText("abc");
  message.Encode(engine, 11284, 0, 42400, nullptr);
  message.Decode(engine, nullptr, kDefaultMaxMessageSize);
  EXPECT_EQ(message.ReadSizedInt(), 42);
  EXPECT_EQ(message.ReadSizedInt(), -7);
  EXPECT_EQ(message.ReadSizedInt(), 3);
  // This value needs more than 32 bits, so reading it through a narrower number would lose it.
  EXPECT_EQ(message.ReadSizedInt(), int64_t(1) << 40);
  // The text is an item of 3 bytes, none of the widths 1, 2, 4 and 8 read above.
  EXPECT_THROW(message.ReadSizedInt(), ETavrixEngineError);
}

TEST(RemoteMessage, CompressedPayloadIsZlibAndReadsBack) {
  TDataEngine engine;
  const std::string big(5000, 'q');
  TRemoteMessage message;
  message.Begin();
  message.WriteText(big);
  message.Encode(engine, 0, 6, 42400, nullptr);
  const std::vector<uint8_t> sent = message.Bytes();
  EXPECT_EQ(sent[20], 6);
  // zlib itself inflates the payload to the item.
  std::vector<uint8_t> out(6000);
  // In and out for zlib: the room in `out` before the call, the inflated size after it, here the 4
  // length bytes and 5000 of text.
  uLongf out_size = out.size();
  // The length at byte 23 is that of the compressed bytes, without the padding behind them.
  ASSERT_EQ(uncompress(out.data(), &out_size, sent.data() + 27, LoadLE32(sent.data() + 23)), Z_OK);
  ASSERT_EQ(out_size, 5004u);
  EXPECT_EQ(LoadLE32(out.data()), 5000u);
  message.Decode(engine, nullptr, kDefaultMaxMessageSize);
  EXPECT_EQ(message.ReadText(5000), big);
}

TEST(RemoteMessage, WhatAPeerSendsIsCheckedBeforeUse) {
  TDataEngine engine;
  // Returns a fresh message for each case, so damage done to one does not reach the next. At level
  // 0 without a cipher the payload lies plain, with the item's length at byte 27.
  const auto encoded = [&](const std::string& item, uint8_t level) {
    TRemoteMessage message;
    message.Begin();
    message.WriteText(item);
    message.Encode(engine, 7, level, 42400, nullptr);
    return message;
  };
  // An item longer than its destination, and an item past the end.
  TRemoteMessage long_item = encoded("abcdefgh", 0);
  long_item.Decode(engine, nullptr, kDefaultMaxMessageSize);
  EXPECT_EQ(ErrorOf([&] { long_item.ReadInt32(); }), TAVRIX_UNCOMPRESS);
  TRemoteMessage read_past = encoded("abcd", 0);
  read_past.Decode(engine, nullptr, kDefaultMaxMessageSize);
  // Takes the only item, so the next read starts at the end of the payload.
  read_past.ReadInt32();
  EXPECT_EQ(ErrorOf([&] { read_past.ReadInt32(); }), TAVRIX_UNCOMPRESS);
  // A negative item length, and one that claims more than the payload holds.
  for (uint32_t length : {0xFFFFFFFFu, 1000u}) {
    TRemoteMessage bad = encoded("abcd", 0);
    StoreLE32(bad.Bytes().data() + 27, length);
    // Decode has to accept these: an item's length is checked only when the item is read.
    bad.Decode(engine, nullptr, kDefaultMaxMessageSize);
    EXPECT_EQ(ErrorOf([&] { bad.ReadText(); }), TAVRIX_UNCOMPRESS) << length;
  }
  // A compression byte whose levels are past 9.
  for (uint8_t byte : {100, 200, 255}) {
    TRemoteMessage bad_level = encoded("abcd", 0);
    // 100 would mean configured level 10 with applied level 0, so the tens alone must be enough to
    // refuse it.
    bad_level.Bytes()[20] = byte;
    EXPECT_EQ(ErrorOf([&] { bad_level.Decode(engine, nullptr, kDefaultMaxMessageSize); }), TAVRIX_UNCOMPRESS)
        << int{byte};
  }
  // A payload length beyond the message.
  TRemoteMessage long_payload = encoded("abcd", 0);
  StoreLE32(long_payload.Bytes().data() + 23, 1000);
  EXPECT_EQ(ErrorOf([&] { long_payload.Decode(engine, nullptr, kDefaultMaxMessageSize); }), TAVRIX_UNCOMPRESS);
  // A payload that does not inflate, and one that inflates past the limit.
  TRemoteMessage garbage = encoded(std::string(200, 'z'), 6);
  // Byte 20 is left alone, so Decode still tries to inflate. The first payload byte becomes 27 *
  // 37 = 999, kept as 231 (0xE7); its low four bits are 7, where a zlib stream has 8.
  for (size_t i = 27; i < garbage.Bytes().size(); ++i) garbage.Bytes()[i] = static_cast<uint8_t>(i * 37);
  EXPECT_EQ(ErrorOf([&] { garbage.Decode(engine, nullptr, kDefaultMaxMessageSize); }), TAVRIX_UNCOMPRESS);
  // Repeated letters shrink far below 4096 bytes, so it is the inflated size, 100004, that breaks
  // the limit.
  TRemoteMessage bomb = encoded(std::string(100000, 'z'), 6);
  EXPECT_EQ(ErrorOf([&] { bomb.Decode(engine, nullptr, 4096); }), TAVRIX_UNCOMPRESS);
}

}  // namespace
}  // namespace tavrix
