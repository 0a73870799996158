/*
 * Writes a table structure into a remote message and reads it back, in two independent pairs: the
 * attributes, then the fields with their index descriptors. Values carry no tags, so each reader
 * must take them in exactly the order and widths its writer used. Definitions travel as raw bytes,
 * which means both ends must share their layout. The readers check counts and lengths, not the
 * rules of CheckTableStructure. Overwrite and NameClaimed are not sent.
 */
#include "engine/cursor/table_structure_wire.h"

#include "engine/core/remote_message.h"
#include "engine/lib/bit_sets.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

// Bytes one item takes on the wire at the least: its length.
constexpr int32_t kItemPrefix = 4;

[[noreturn]] void RaiseBadCount() { RaiseEngineError(TAVRIX_REMOTEINVREQUEST); }

// `count` items of at least `each` bytes must fit in what the message still holds.
void CheckFits(const TRemoteMessage& message, int64_t count, int64_t each) {
  // The product is taken in 64 bits so that it cannot overflow. 1000 items of no minimum size
  // still need 4000 bytes for their lengths.
  if (count * (kItemPrefix + each) > message.Total()) RaiseBadCount();
}

// Only an item of exactly the definition's size is accepted; a shorter one would leave the
// definition partly filled.
template <typename TDefinition>
void ReadDefinition(TRemoteMessage& message, TDefinition& definition) {
  const int32_t length = message.ReadItem(definition.Bytes.data(), int32_t(definition.Bytes.size()));
  if (length != int32_t(definition.Bytes.size())) RaiseBadCount();
}

}  // namespace

void WriteTableAttributes(TRemoteMessage& message, const TTableStructure& s) {
  message.WriteInt32(int32_t(s.LocaleID));
  message.WriteInt16(int16_t(s.UserMajorVersion));
  message.WriteInt16(int16_t(s.UserMinorVersion));
  message.WriteByte(s.Encrypted ? 1 : 0);
  message.WriteText(s.Password);
  message.WriteText(s.Description);
  message.WriteInt32(int32_t(s.IndexPageSize));
  message.WriteInt32(int32_t(s.BlobBlockSize));
  // kNoLastAutoInc travels as -1, and the reader's cast back to unsigned restores it.
  message.WriteInt32(int32_t(s.LastAutoInc));
  message.WriteInt32(s.StopWords ? int32_t(s.StopWords->size()) : -1);
  if (s.StopWords)
    for (const std::string& word : *s.StopWords) message.WriteText(word);
  message.WriteText(CharSetToString(s.SpaceChars));
  message.WriteText(CharSetToString(s.IncludeChars));
}

void ReadTableAttributes(TRemoteMessage& message, TTableStructure& s) {
  s.LocaleID = uint32_t(message.ReadInt32());
  s.UserMajorVersion = uint16_t(message.ReadInt16());
  s.UserMinorVersion = uint16_t(message.ReadInt16());
  s.Encrypted = message.ReadByte() != 0;
  s.Password = message.ReadText();
  s.Description = message.ReadText();
  s.IndexPageSize = uint32_t(message.ReadInt32());
  s.BlobBlockSize = uint32_t(message.ReadInt32());
  s.LastAutoInc = uint32_t(message.ReadInt32());
  const int32_t words = message.ReadInt32();
  if (words < -1 || words > kMaxWireStopWords) RaiseBadCount();
  if (words == -1) {
    s.StopWords.reset();
  } else {
    // Words may be empty, so only their length prefixes can be demanded.
    CheckFits(message, words, 0);
    // Set even for zero words: an empty list must stay distinct from no list.
    s.StopWords.emplace();
    s.StopWords->reserve(size_t(words));
    for (int32_t i = 0; i < words; ++i) s.StopWords->push_back(message.ReadText());
  }
  s.SpaceChars = StringToCharSet(message.ReadText(256));
  s.IncludeChars = StringToCharSet(message.ReadText(256));
}

void WriteTableFields(TRemoteMessage& message, const TTableStructure& s) {
  message.WriteInt16(int16_t(s.Fields.size()));
  for (const TFieldDefinition& field : s.Fields) message.WriteItem(field.Bytes.data(), int32_t(field.Bytes.size()));
  message.WriteByte(uint8_t(s.SecondaryCount));
  // Runs through the count itself because slot 0 is the primary index: 2 secondary indexes send 3
  // descriptors here and the full-text one after them.
  for (int32_t i = 0; i <= s.SecondaryCount; ++i)
    message.WriteItem(s.Indexes[size_t(i)].Bytes.data(), int32_t(kIndexDescriptorSize));
  message.WriteItem(s.Indexes[kFullTextIndexNumber].Bytes.data(), int32_t(kIndexDescriptorSize));
}

void ReadTableFields(TRemoteMessage& message, TTableStructure& s) {
  const int32_t fields = message.ReadInt16();
  if (fields < 1 || fields > kMaxWireFields) RaiseBadCount();
  CheckFits(message, fields, int64_t(kFieldDefinitionSize));
  s.Fields.assign(size_t(fields), TFieldDefinition{});
  for (TFieldDefinition& field : s.Fields) ReadDefinition(message, field);
  // Descriptors 0 to n and the full-text index's: at most the 32 slots a table has.
  const int32_t secondary = message.ReadByte();
  // A count of 31 would make the loop below fill the full-text slot as if it were a secondary
  // index.
  if (secondary > kFullTextIndexNumber - 1) RaiseBadCount();
  s.SecondaryCount = secondary;
  // Slots that were not sent must come out blank, not with what the structure held before.
  s.Indexes = {};
  for (int32_t i = 0; i <= secondary; ++i) ReadDefinition(message, s.Indexes[size_t(i)]);
  ReadDefinition(message, s.Indexes[kFullTextIndexNumber]);
}

}  // namespace tavrix
