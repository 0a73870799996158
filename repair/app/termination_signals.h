// SIGTERM and SIGINT (a logout, `kill`, Ctrl+C in a terminal) close the window as the user
// would: the window's close handling runs and the event loop ends normally.
#pragma once

class QWidget;

namespace zorvel {

// Installs the handlers for `window`, which must outlive the event loop. Once per process.
void CloseOnTerminationSignals(QWidget& window);

}  // namespace zorvel
