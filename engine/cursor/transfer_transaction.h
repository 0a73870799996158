// A transfer that adds records (a text import, a stream load) as one transaction of the
// table's database, so that a failure leaves nothing of it behind.
#pragma once

#include <functional>
#include <string>

namespace tavrix {

class TDataDirectory;

// Runs `work` in a transaction of `directory` over `table` unless a transaction runs there
// already or nothing can be written (the database or the table is read-only). A failure rolls
// back what the work wrote; the work's own error passes on.
void RunAsOneTransaction(TDataDirectory& directory, const std::string& table, bool read_only,
                         const std::function<void()>& work);

}  // namespace tavrix
