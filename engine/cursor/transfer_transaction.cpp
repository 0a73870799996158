/*
 * Wraps a callback in a transaction of its own, or simply calls it when one is already active or
 * writing is ruled out, leaving commit and rollback to the outer owner.
 */
#include "engine/cursor/transfer_transaction.h"

#include "engine/core/data_directory.h"

namespace tavrix {

void RunAsOneTransaction(TDataDirectory& directory, const std::string& table, bool read_only,
                         const std::function<void()>& work) {
  if (directory.TransactionActive() || directory.ReadOnly() || read_only) {
    work();
    return;
  }
  directory.StartTransaction(false, {table});
  try {
    work();
  } catch (...) {
    try {
      directory.Rollback();
    } catch (...) {
      // The work's own error is the one to report.
    }
    throw;
  }
  directory.Commit(false, true);
}

}  // namespace tavrix
