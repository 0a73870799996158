// The twenty SQL statement kinds, their leading words and the session right each needs.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrix {

enum TStatementKind : uint8_t {
  skNone = 0,
  skSelect = 1,
  skInsert = 2,
  skUpdate = 3,
  skDelete = 4,
  skCreateTable = 5,
  skAlterTable = 6,
  skEmptyTable = 7,
  skOptimizeTable = 8,
  skExportTable = 9,
  skImportTable = 10,
  skVerifyTable = 11,
  skRepairTable = 12,
  skUpgradeTable = 13,
  skDropTable = 14,
  skRenameTable = 15,
  skCreateIndex = 16,
  skDropIndex = 17,
  skStartTransaction = 18,
  skRollback = 19,
  skCommit = 20,
};

// Session rights (bit numbers of a database's rights).
inline constexpr int32_t kRightNone = -1;
inline constexpr int32_t kRightRead = 0;
inline constexpr int32_t kRightInsert = 1;
inline constexpr int32_t kRightUpdate = 2;
inline constexpr int32_t kRightDelete = 3;
inline constexpr int32_t kRightCreate = 4;
inline constexpr int32_t kRightAlter = 5;
inline constexpr int32_t kRightDrop = 6;
inline constexpr int32_t kRightRename = 7;
inline constexpr int32_t kRightMaintain = 8;

// The right a statement of the kind needs on its database; kRightNone for the transaction
// statements and for kind 0.
int32_t StatementRight(uint8_t kind);

// The statement's leading words ("SELECT", "CREATE TABLE", ...); empty for kind 0.
std::string_view StatementKindName(uint8_t kind);

}  // namespace tavrix
