// Small routines on engine field types that the storage and key code share: stored sizes,
// value-buffer sizes, the key form of a stored value, and the check of a default-value text.
// Types and subtypes are the engine's field type codes (FLD_..., SUB_...).
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrix {

// Stored size of a field from its declared size: strings add the terminating zero (and
// double for wide characters), BCD is 34 bytes, bytes keep the declared size.
int32_t FieldStorageSize(uint8_t type, uint8_t subtype, int32_t declared_size);

// Size of a value buffer of the type in expression tokens, function results and parameters;
// 0 for an unknown type.
int32_t ParamBufferSize(uint8_t type, uint8_t subtype);

// Size of the field's part of an index key: 8 for BCD, else the stored size.
int32_t FieldKeyDataSize(uint8_t type, int32_t storage_size);

// Writes the stored value `value` (storage_size bytes, little-endian numbers) in its key form
// to `key`, which holds FieldKeyDataSize bytes. A string keys as its zero-terminated text,
// upper-cased by the locale for a case-insensitive key, zero-filled to the stored size.
void FieldDataToKey(uint8_t type, int32_t storage_size, const uint8_t* value, uint8_t* key, uint32_t locale_id,
                    bool case_insensitive);

// Whether a default-value text suits a field type: empty suits every type, any text suits
// strings and bytes, a BLOB takes none.
bool IsValidDefaultValue(std::string_view text, uint8_t type);

// -1, 0 or 1.
int CompareIntegers(int32_t a, int32_t b);

}  // namespace tavrix
