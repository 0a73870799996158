/*
 * Answers two lookups from one constant table indexed by statement kind: the session right a
 * statement needs and its leading words.
 */
#include "engine/sql/statement_kinds.h"

#include <array>

namespace tavrix {

namespace {

struct KindInfo {
  std::string_view Name;
  int32_t Right;
};

// A row's position is its kind number, so the rows must keep the order of TStatementKind: kind 7
// reads row 7, EMPTY TABLE.
constexpr std::array<KindInfo, 21> kKinds = {{
    {"", kRightNone},
    {"SELECT", kRightRead},
    {"INSERT", kRightInsert},
    {"UPDATE", kRightUpdate},
    {"DELETE", kRightDelete},
    {"CREATE TABLE", kRightCreate},
    {"ALTER TABLE", kRightAlter},
    {"EMPTY TABLE", kRightDelete},
    {"OPTIMIZE TABLE", kRightMaintain},
    {"EXPORT TABLE", kRightRead},
    {"IMPORT TABLE", kRightInsert},
    {"VERIFY TABLE", kRightMaintain},
    {"REPAIR TABLE", kRightMaintain},
    {"UPGRADE TABLE", kRightMaintain},
    {"DROP TABLE", kRightDrop},
    {"RENAME TABLE", kRightRename},
    {"CREATE INDEX", kRightCreate},
    {"DROP INDEX", kRightDrop},
    {"START TRANSACTION", kRightNone},
    {"ROLLBACK", kRightNone},
    {"COMMIT", kRightNone},
}};

}  // namespace

// A kind past the table, such as 21, gets kRightNone, the same answer as kind 0.
int32_t StatementRight(uint8_t kind) { return kind < kKinds.size() ? kKinds[kind].Right : kRightNone; }

std::string_view StatementKindName(uint8_t kind) { return kind < kKinds.size() ? kKinds[kind].Name : ""; }

}  // namespace tavrix
