// Parameter blocks as a peer sends them: what one side writes the other reads back, and a
// block a hostile peer crafts is refused with the reader's code or read within its bounds.
#include "engine/core/remote_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/remote_message.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"

namespace tavrix {
namespace {

// Handed to WriteParams and ReadParams as the code to raise for a block they refuse.
constexpr uint16_t kBad = TAVRIX_REMOTEINVREQUEST;

// A received message holding what `write` puts.
TRemoteMessage Received(TDataEngine& engine, const std::function<void(TRemoteMessage&)>& write) {
  TRemoteMessage message;
  message.Begin();
  write(message);
  // Level 0 and no cipher. Encoding and then decoding the same message leaves it ready to be read
  // from its first item, as after a real receive.
  message.Encode(engine, 0, 0, kEngineVersion, nullptr);
  message.Decode(engine, nullptr, kDefaultMaxMessageSize);
  return message;
}

void WriteDefinition(TRemoteMessage& m, const TFieldDefinition& definition) {
  // The definition travels as one item of its raw bytes, so a test can put in a block that
  // WriteParams would not build.
  m.WriteItem(definition.Bytes.data(), int32_t(definition.Bytes.size()));
}

TEST(RemoteParams, WrittenBlocksReadBackWithTheirBlobs) {
  TDataEngine engine;
  TParamBlock block;
  const int32_t number = -42;
  AddParam(block, TFieldDefinition::Make(1, "Sayi", FLD_INTEGER), &number);
  // A null pointer makes a parameter without a value, which must come back as an empty optional
  // and not as 0.
  AddParam(block, TFieldDefinition::Make(2, "Bos", FLD_INTEGER), nullptr);
  TFieldDefinition text = TFieldDefinition::Make(3, "Ad", FLD_STRING, 0, 8);
  std::string stored = "Çağrı";
  // AddParam gets a pointer and no length, so the buffer is filled with zeros up to the
  // definition's stored size. The five letters alone take 8 bytes in UTF-8.
  stored.resize(text.StorageSize(), '\0');
  AddParam(block, text, stored.data());
  std::string blob(100000, '\0');
  // The pattern runs through all 256 byte values, zero included, so a BLOB cut at a zero byte
  // would show. Its 100000 bytes are also more than a 16-bit length can count.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = char(i * 13);
  AddBlobParam(block, TFieldDefinition::Make(4, "Veri", FLD_BLOB, SUB_GRAPHIC), blob);
  TRemoteMessage message = Received(engine, [&](TRemoteMessage& m) { WriteParams(m, block, kBad); });
  const TParamBlock read = ReadParams(message, kBad);
  ASSERT_EQ(read.Count(), 4);
  EXPECT_EQ(*ParamValue(read, 0), std::string(reinterpret_cast<const char*>(&number), 4));
  EXPECT_FALSE(ParamValue(read, 1).has_value());
  // Compared as a C string because the value comes back with the zeros that fill its stored size.
  EXPECT_EQ(ParamValue(read, 2)->c_str(), std::string("Çağrı"));
  EXPECT_EQ(*ParamValue(read, 3), blob);
  // The BLOB's bytes are part of the block too; any left unread would be taken for the item that
  // follows.
  EXPECT_TRUE(message.AtEnd());
}

// Values that fill their whole stored size without an end come back ended within it, and
// refused blocks raise the reader's code, never more than the message holds being taken.
TEST(RemoteParams, CraftedBlocksAreReadWithinTheirBounds) {
  TDataEngine engine;
  TFieldDefinition text = TFieldDefinition::Make(1, "Ad", FLD_STRING, 0, 6);
  TFieldDefinition wide = TFieldDefinition::Make(1, "Genis", FLD_STRING, SUB_WIDE, 3);
  TRemoteMessage full = Received(engine, [&](TRemoteMessage& m) {
    m.WriteInt16(2);
    WriteDefinition(m, text);
    WriteDefinition(m, wide);
    // A value item is one byte longer than the stored size, for the byte that goes before the
    // value. With 'x' in every place there is no zero to end the text.
    const std::string value(size_t(text.StorageSize()) + 1, 'x');
    m.WriteItem(value.data(), int32_t(value.size()));
    const std::string wide_value(size_t(wide.StorageSize()) + 1, 'y');
    m.WriteItem(wide_value.data(), int32_t(wide_value.size()));
  });
  const TParamBlock read = ReadParams(full, kBad);
  // The last stored byte has given way to the ending zero, so one 'x' fewer is left.
  EXPECT_EQ(std::string(ParamValue(read, 0)->c_str()), std::string(size_t(text.StorageSize()) - 1, 'x'));
  const std::string wide_value = *ParamValue(read, 1);
  ASSERT_EQ(wide_value.size(), wide.StorageSize());
  // A wide text needs a whole zero character at its end, which is two bytes.
  EXPECT_EQ(wide_value.substr(wide_value.size() - 2), std::string(2, '\0'));

  TFieldDefinition blob = TFieldDefinition::Make(1, "Veri", FLD_BLOB, SUB_MEMO);
  TFieldDefinition unknown = TFieldDefinition::Make(1, "Yok", 99);
  TFieldDefinition lying = TFieldDefinition::Make(1, "Ad", FLD_STRING, 0, 6);
  // Declared with 6 characters but claiming 2000 stored bytes. The value sent later has 2001 bytes
  // to match the claim, so only the disagreement inside the definition is left to refuse.
  lying.SetStorageSize(2000);
  // One such value can still be counted in 16 bits; two make at least 80000 bytes, past 65535.
  TFieldDefinition huge = TFieldDefinition::Make(1, "Ad", FLD_STRING, 0, 40000);
  // A BLOB's entry has 9 bytes: the leading byte, the length in bytes 1 to 4, and four more left
  // zero here.
  auto blob_entry = [](uint32_t length) {
    std::vector<uint8_t> entry(9, 0);
    entry[0] = 1;
    std::memcpy(entry.data() + 1, &length, 4);
    return entry;
  };
  // Each `write` puts raw items in the order the reader takes them: the 16-bit count, the
  // definitions, the value entries, then the bytes of the BLOBs.
  struct TCase {
    const char* what;
    std::function<void(TRemoteMessage&)> write;
  } cases[] = {
      {"count above 1023", [](TRemoteMessage& m) { m.WriteInt16(1024); }},
      {"negative count", [](TRemoteMessage& m) { m.WriteInt16(int16_t(0x8000)); }},
      {"definition cut short",
       [&](TRemoteMessage& m) {
         m.WriteInt16(1);
         m.WriteItem(text.Bytes.data(), 700);
       }},
      {"type without a parameter form",
       [&](TRemoteMessage& m) {
         m.WriteInt16(1);
         WriteDefinition(m, unknown);
         m.WriteItem("\1\1\1\1\1", 5);
       }},
      {"stored size unlike the declared one",
       [&](TRemoteMessage& m) {
         m.WriteInt16(1);
         WriteDefinition(m, lying);
         const std::string value(2001, 'z');
         m.WriteItem(value.data(), int32_t(value.size()));
       }},
      {"values past a 16-bit record",
       [&](TRemoteMessage& m) {
         m.WriteInt16(2);
         WriteDefinition(m, huge);
         WriteDefinition(m, huge);
         const std::string value(size_t(huge.StorageSize()) + 1, 'h');
         m.WriteItem(value.data(), int32_t(value.size()));
         m.WriteItem(value.data(), int32_t(value.size()));
       }},
      {"BLOB length past the message",
       [&](TRemoteMessage& m) {
         m.WriteInt16(1);
         WriteDefinition(m, blob);
         // No BLOB bytes follow this entry, so the length has to be held against what the message
         // still has.
         const auto entry = blob_entry(0xFFFFFFFFu);
         m.WriteItem(entry.data(), 9);
       }},
      {"BLOB bytes longer than its length",
       [&](TRemoteMessage& m) {
         m.WriteInt16(1);
         WriteDefinition(m, blob);
         // The entry announces 2 bytes, but the item after it brings 6.
         const auto entry = blob_entry(2);
         m.WriteItem(entry.data(), 9);
         m.WriteItem("abcdef", 6);
       }},
      {"BLOB entry cut short",
       [&](TRemoteMessage& m) {
         m.WriteInt16(1);
         WriteDefinition(m, blob);
         m.WriteItem("\1\2", 2);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Built outside the error check: the message itself must decode, so the refusal can only come
    // from ReadParams.
    TRemoteMessage message = Received(engine, c.write);
    const uint16_t error = EngineErrorCodeOf([&] { ReadParams(message, kBad); });
    // The message's own refusal of an item longer than its room, or the reader's code.
    EXPECT_TRUE(error == kBad || error == TAVRIX_UNCOMPRESS) << error;
  }
}

}  // namespace
}  // namespace tavrix
