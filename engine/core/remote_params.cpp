/*
 * Builds, reads and writes blocks of typed parameter values. AddParam and AddBlobParam append to a
 * block, ReadParams rebuilds one from a message, and WriteParams checks a whole block before
 * sending it. A value is found through its definition's offset into the record, so definitions and
 * record must stay together. BLOB slots hold plain addresses into strings owned by the block's
 * Blobs, which must live as long as the record is used. ToProcedureParams and FromProcedureParams
 * repack the same three parts.
 */
#include "engine/core/remote_params.h"

#include <cstring>

#include "engine/core/field_routines.h"
#include "engine/core/remote_message.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/field_types.h"

namespace tavrix {

namespace {

// The BLOB entry on the wire: has-value byte, length, the sender's reference.
constexpr int32_t kWireBlobEntrySize = 9;

// Values of one record are reached through 16-bit offsets.
constexpr size_t kMaxParamRecordSize = 0xFFFF;

bool IsWideString(const TFieldDefinition& definition) {
  return definition.Type() == FLD_STRING && definition.Subtype() == SUB_WIDE;
}

// The declared size a string or byte parameter of this stored size has.
uint16_t DeclaredSizeOf(const TFieldDefinition& definition) {
  const uint16_t stored = definition.StorageSize();
  // The terminator takes one byte, or two in a wide string: stored 11 gives 10, and wide 22 gives
  // 21 / 2 = 10, rounded down. A narrow stored size of 0 would wrap to 65535, so WriteParams
  // refuses it before calling here.
  if (definition.Type() == FLD_STRING) return IsWideString(definition) ? uint16_t((stored - 1) / 2) : uint16_t(stored - 1);
  if (definition.Type() == FLD_BYTES || definition.Type() == FLD_VARBYTES) return stored;
  return definition.Size();
}

}  // namespace

void AddParam(TParamBlock& block, TFieldDefinition definition, const void* value) {
  const size_t offset = block.Record.size();
  const size_t stored = definition.StorageSize();
  // The value goes at the record's present end: after a first parameter of stored size 11 the
  // record holds 12 bytes, so the next one gets offset 12.
  definition.SetOffset(uint16_t(offset));
  // The zero fill leaves has-value 0 and a blank value when `value` is null.
  block.Record.resize(offset + 1 + stored, 0);
  if (value != nullptr) {
    block.Record[offset] = 1;
    std::memcpy(block.Record.data() + offset + 1, value, stored);
  }
  block.Definitions.push_back(definition);
}

void AddBlobParam(TParamBlock& block, TFieldDefinition definition, std::string bytes) {
  // The string object is on the heap before its address is taken, so the address in the slot stays
  // good when Blobs grows or the block is copied or moved.
  auto kept = std::make_shared<const std::string>(std::move(bytes));
  const uint32_t length = uint32_t(kept->size());
  const char* address = kept->data();
  uint8_t slot[kParamBlobSlotSize];
  std::memcpy(slot, &length, sizeof length);
  std::memcpy(slot + sizeof length, &address, sizeof address);
  definition.SetStorageSize(uint16_t(kParamBlobSlotSize));
  AddParam(block, definition, slot);
  block.Blobs.push_back(std::move(kept));
}

std::optional<std::string> ParamValue(const TParamBlock& block, size_t index) {
  const TFieldDefinition& definition = block.Definitions.at(index);
  const bool blob = definition.Type() == FLD_BLOB;
  const size_t stored = blob ? kParamBlobSlotSize : definition.StorageSize();
  // A slot reaching past the record reads as no value, not as an error; an index past the
  // definitions throws from at().
  if (size_t(definition.Offset()) + 1 + stored > block.Record.size()) return std::nullopt;
  const uint8_t* at = block.Record.data() + definition.Offset();
  if (at[0] == 0) return std::nullopt;
  if (!blob) return std::string(reinterpret_cast<const char*>(at + 1), stored);
  uint32_t length = 0;
  const char* bytes = nullptr;
  std::memcpy(&length, at + 1, sizeof length);
  std::memcpy(&bytes, at + 1 + sizeof length, sizeof bytes);
  return bytes != nullptr ? std::string(bytes, length) : std::string();
}

TParamBlock ReadParams(TRemoteMessage& message, uint16_t bad_code) {
  TParamBlock block;
  const int16_t count = message.ReadInt16();
  if (count < 0 || count > kMaxParamCount) RaiseEngineError(bad_code);
  // Definitions are taken one by one as they are found in the message.
  for (int16_t i = 0; i < count; ++i) {
    TFieldDefinition definition;
    if (message.ReadItem(definition.Bytes.data(), int32_t(definition.Bytes.size())) !=
        int32_t(definition.Bytes.size()))
      RaiseEngineError(bad_code);
    const uint8_t type = definition.Type();
    if (ParamBufferSize(type, definition.Subtype()) == 0) RaiseEngineError(bad_code);
    // The engine reads each value as its type says: the stored size must be the type's.
    if (type != FLD_BLOB &&
        (definition.StorageSize() != FieldStorageSize(type, definition.Subtype(), definition.Size()) ||
         (type == FLD_STRING && definition.StorageSize() == 0)))
      RaiseEngineError(bad_code);
    block.Definitions.push_back(definition);
  }
  // Room grows value by value, as the values arrive: never more than the message holds.
  for (TFieldDefinition& definition : block.Definitions) {
    const size_t offset = block.Record.size();
    const bool blob = definition.Type() == FLD_BLOB;
    const size_t stored = blob ? kParamBlobSlotSize : definition.StorageSize();
    // Checked before the offset is narrowed to 16 bits, so it cannot wrap.
    if (offset + 1 + stored > kMaxParamRecordSize) RaiseEngineError(bad_code);
    definition.SetOffset(uint16_t(offset));
    if (!blob) {
      block.Record.resize(offset + 1 + stored);
      // Taken after the resize, which may move the record's bytes.
      uint8_t* at = block.Record.data() + offset;
      if (message.ReadItem(at, int32_t(stored + 1)) != int32_t(stored + 1)) RaiseEngineError(bad_code);
      // at[0] is the has-value byte, so the value's last byte is at[stored]; a wide string's
      // two-byte terminator also covers at[stored - 1].
      if (definition.Type() == FLD_STRING) at[stored] = 0;
      if (IsWideString(definition) && stored >= 2) at[stored - 1] = 0;
      continue;
    }
    // The record holds a length and an address in place of the wire form, so the definition takes
    // the slot's size.
    definition.SetStorageSize(uint16_t(kParamBlobSlotSize));
    uint8_t entry[kWireBlobEntrySize];
    if (message.ReadItem(entry, kWireBlobEntrySize) != kWireBlobEntrySize) RaiseEngineError(bad_code);
    uint32_t length = 0;
    std::memcpy(&length, entry + 1, sizeof length);
    // The bytes come as the next item, of exactly that length.
    if (length > uint32_t(message.Remaining())) RaiseEngineError(bad_code);
    auto bytes = std::make_shared<std::string>(length, '\0');
    // Read even when has-value is 0, so that the next parameter starts at its own item.
    if (message.ReadItem(bytes->data(), int32_t(length)) != int32_t(length)) RaiseEngineError(bad_code);
    block.Record.resize(offset + 1 + stored, 0);
    uint8_t* at = block.Record.data() + offset;
    at[0] = entry[0] != 0 ? 1 : 0;
    const char* address = bytes->data();
    std::memcpy(at + 1, &length, sizeof length);
    std::memcpy(at + 1 + sizeof length, &address, sizeof address);
    block.Blobs.push_back(std::move(bytes));
  }
  return block;
}

void WriteParams(TRemoteMessage& message, std::span<const TFieldDefinition> definitions,
                 std::span<const uint8_t> record, uint16_t bad_code) {
  if (definitions.size() > size_t(kMaxParamCount)) RaiseEngineError(bad_code);
  // These checks all run before the first write, so a refused block adds nothing to the message.
  for (const TFieldDefinition& definition : definitions) {
    if (ParamBufferSize(definition.Type(), definition.Subtype()) == 0) RaiseEngineError(bad_code);
    const size_t stored = definition.Type() == FLD_BLOB ? kParamBlobSlotSize : definition.StorageSize();
    if (size_t(definition.Offset()) + 1 + stored > record.size()) RaiseEngineError(bad_code);
    if (definition.Type() == FLD_STRING && stored == 0) RaiseEngineError(bad_code);
  }
  message.WriteInt16(int16_t(definitions.size()));
  for (TFieldDefinition sent : definitions) {
    sent.Expression = nullptr;
    // ReadParams refuses a stored size that does not follow from the declared one, so the copy
    // sent gets a matching declared size; the caller's definition stays as it is.
    sent.SetSize(DeclaredSizeOf(sent));
    if (sent.Type() == FLD_BLOB) sent.SetStorageSize(uint16_t(FixedValueSize(FLD_BLOB)));
    message.WriteItem(sent.Bytes.data(), int32_t(sent.Bytes.size()));
  }
  for (const TFieldDefinition& definition : definitions) {
    const uint8_t* at = record.data() + definition.Offset();
    if (definition.Type() != FLD_BLOB) {
      message.WriteItem(at, int32_t(definition.StorageSize()) + 1);
      continue;
    }
    uint32_t length = 0;
    const char* bytes = nullptr;
    std::memcpy(&length, at + 1, sizeof length);
    std::memcpy(&bytes, at + 1 + sizeof length, sizeof bytes);
    const bool has_value = at[0] != 0 && bytes != nullptr;
    if (!has_value || length > uint32_t(INT32_MAX)) length = 0;
    uint8_t entry[kWireBlobEntrySize] = {};
    // A BLOB of 5 bytes has 1 here, then 5 as a 32-bit length, then four zero bytes.
    entry[0] = has_value ? 1 : 0;
    std::memcpy(entry + 1, &length, sizeof length);
    message.WriteItem(entry, kWireBlobEntrySize);
    // Written even at length 0, since ReadParams takes two items for each BLOB.
    message.WriteItem(length > 0 ? bytes : "", int32_t(length));
  }
}

TProcedureParams ToProcedureParams(TParamBlock block) {
  TProcedureParams params;
  params.Count = block.Count();
  params.Records.reserve(block.Definitions.size() * kFieldDefinitionSize);
  for (const TFieldDefinition& definition : block.Definitions)
    params.Records.insert(params.Records.end(), definition.Bytes.begin(), definition.Bytes.end());
  params.Data = std::move(block.Record);
  params.Blobs = std::move(block.Blobs);
  return params;
}

TParamBlock FromProcedureParams(const TProcedureParams& params, uint16_t bad_code) {
  // The exact size match keeps the copy loop below within Records.
  if (params.Count < 0 || params.Count > kMaxParamCount ||
      params.Records.size() != size_t(params.Count) * kFieldDefinitionSize)
    RaiseEngineError(bad_code);
  TParamBlock block;
  block.Definitions.resize(size_t(params.Count));
  for (size_t i = 0; i < block.Definitions.size(); ++i)
    std::memcpy(block.Definitions[i].Bytes.data(), params.Records.data() + i * kFieldDefinitionSize,
                kFieldDefinitionSize);
  block.Record = params.Data;
  // Shares the strings instead of copying them, so the addresses in the copied record still point
  // at live bytes.
  block.Blobs = params.Blobs;
  return block;
}

}  // namespace tavrix
