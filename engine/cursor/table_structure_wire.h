// A table's attributes and structure as they travel between a database server and its client
// in the create and alter table requests: the attributes (locale, user version, encryption
// and password, description, page and block sizes, last auto-increment value, then the
// full-text parameters), and the structure (the field definitions, the index descriptors 0 to
// n and the full-text index's).
//
// The readers trust nothing they are sent: every count is checked against its limit and
// against the bytes the message still holds before anything is set aside for it; a count out
// of bounds raises 11308.
#pragma once

#include <cstdint>

#include "engine/cursor/table_structure.h"

namespace tavrix {

class TRemoteMessage;

// Most fields a structure may bring.
inline constexpr int32_t kMaxWireFields = 1023;
// Most stop words the full-text parameters may bring.
inline constexpr int32_t kMaxWireStopWords = 65536;

// The stop-word count is −1 when the structure has no list of its own (the engine's default
// stop words), else the number of words that follow (0: none).
void WriteTableAttributes(TRemoteMessage& message, const TTableStructure& s);
void ReadTableAttributes(TRemoteMessage& message, TTableStructure& s);

void WriteTableFields(TRemoteMessage& message, const TTableStructure& s);
void ReadTableFields(TRemoteMessage& message, TTableStructure& s);

}  // namespace tavrix
