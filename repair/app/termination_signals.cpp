/*
 * Turns SIGTERM and SIGINT into an ordinary window close: the handler only writes a byte to a
 * socket pair, and a notifier in the event loop reads it and closes the window there.
 */
#include "repair/app/termination_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <QSocketNotifier>
#include <QWidget>

namespace zorvel {
namespace {

// The signal handler writes a byte here; the event loop reads it on the other end.
int signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  // write() is async-signal-safe and Qt calls are not, so closing the window has to wait for the
  // notifier.
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe[0], &byte, 1);
}

}  // namespace

void CloseOnTerminationSignals(QWidget& window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[1], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::read(signal_pipe[1], &byte, 1);
    window.close();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace zorvel
