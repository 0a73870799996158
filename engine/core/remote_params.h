// The parameter block of the remote protocol: a statement's parameter values (request 810) and
// a server procedure's input and output (request 1251).
//
// On the wire: a 16-bit count (at most 1023), that many 768-byte field definitions, then each
// value in definition order: its has-value byte and stored value as one item, or for a BLOB
// a 9-byte item (has-value byte, 32-bit length, 4 bytes the receiver replaces by its own
// reference) followed by an item with the BLOB's bytes. An absent block is the count 0.
//
// In memory the values lie in one record at the definitions' offsets, as the SQL engine and the
// parameter list take them: the has-value byte, then the value; a BLOB's slot holds its length
// (32-bit) and the address of its bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/core/field_definition.h"

namespace tavrix {

class TRemoteMessage;

inline constexpr int32_t kMaxParamCount = 1023;
inline constexpr size_t kParamBlobSlotSize = sizeof(uint32_t) + sizeof(const char*);

struct TParamBlock {
  std::vector<TFieldDefinition> Definitions;
  std::vector<uint8_t> Record;
  // The bytes the record's BLOB slots point at.
  std::vector<std::shared_ptr<const std::string>> Blobs;

  uint16_t Count() const { return static_cast<uint16_t>(Definitions.size()); }
};

// Appends a parameter: its definition (the offset is set here) and its stored value, the
// definition's storage size of bytes from `value`; null `value` for one without a value.
void AddParam(TParamBlock& block, TFieldDefinition definition, const void* value);
// Appends a BLOB parameter (memo, or graphic and other binary subtypes) with its bytes.
void AddBlobParam(TParamBlock& block, TFieldDefinition definition, std::string bytes);
// The stored value of parameter `index` (a BLOB's bytes); nothing for one without a value.
std::optional<std::string> ParamValue(const TParamBlock& block, size_t index);

// Reads a block. Every count, type and size the peer sent is checked before it is used or
// room is made for it, and the values are laid out afresh (the peer's offsets are not used);
// a string value always ends within its stored size. Raises engine error `bad_code` for a
// block that does not fit its types.
TParamBlock ReadParams(TRemoteMessage& message, uint16_t bad_code);

// Writes `definitions.size()` parameters whose values lie in `record`; a definition whose slot
// lies outside the record, or a type without a parameter form, raises `bad_code`. The declared
// sizes sent are made to fit the stored ones.
void WriteParams(TRemoteMessage& message, std::span<const TFieldDefinition> definitions,
                 std::span<const uint8_t> record, uint16_t bad_code);
inline void WriteParams(TRemoteMessage& message, const TParamBlock& block, uint16_t bad_code) {
  WriteParams(message, block.Definitions, block.Record, bad_code);
}

// A server procedure's parameters in their record form and back: `Records` holds the
// definitions' 768 bytes one after another, `Data` the record.
TProcedureParams ToProcedureParams(TParamBlock block);
// Raises `bad_code` when the records are not whole definitions.
TParamBlock FromProcedureParams(const TProcedureParams& params, uint16_t bad_code);

}  // namespace tavrix
