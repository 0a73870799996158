// Blocking TCP sockets over the POSIX calls.
#include "engine/os/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tavrix {

namespace {

// Any event poll reports counts as ready, including an error or hang-up, so the caller's next
// socket call finds out which it was. A negative timeout becomes 0, since poll itself would take
// it as no limit.
bool WaitFor(int fd, short events, int32_t timeout_ms) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int result = ::poll(&entry, 1, std::max<int32_t>(timeout_ms, 0));
    if (result > 0) return true;
    if (result == 0) return false;
    if (errno != EINTR) return false;
  }
}

// A dotted address is parsed directly; only other names go to the resolver, where the first IPv4
// result is taken.
bool ResolveIPv4(const std::string& host, in_addr& address) {
  const std::string name = host.empty() ? "127.0.0.1" : host;
  if (::inet_pton(AF_INET, name.c_str(), &address) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

}  // namespace

TTcpSocket::~TTcpSocket() { Close(); }

bool TTcpSocket::Connect(const std::string& host, int port, int32_t timeout_ms) {
  // The old connection goes first, so a failed attempt leaves the object closed.
  Close();
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  if (!ResolveIPv4(host, target.sin_addr)) return false;
  // Non-blocking for the attempt only: connect then returns EINPROGRESS and the wait below can
  // apply the timeout.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  int result = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
  if (result != 0 && errno == EINPROGRESS && WaitFor(fd, POLLOUT, timeout_ms)) {
    // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    result = error == 0 ? 0 : -1;
    errno = error;
  }
  if (result != 0) {
    // close may change errno, so the cause is saved around it for the caller.
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Turns off Nagle's algorithm, so small messages leave without waiting for earlier ones to be
  // acknowledged.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Published only once fully set up, so other threads do not see a descriptor that is still
  // connecting.
  fd_ = fd;
  return true;
}

bool TTcpSocket::Listen(const std::string& address, int port, int backlog) {
  Close();
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!address.empty() && !ResolveIPv4(address, local.sin_addr)) return false;
  // Non-blocking, so an accept after a connection was reset away returns instead of waiting.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd, backlog) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  fd_ = fd;
  return true;
}

int TTcpSocket::Accept(int32_t timeout_ms) {
  const int fd = fd_.load();
  if (fd < 0 || !WaitFor(fd, POLLIN, timeout_ms)) return -1;
  // On Linux the new socket does not inherit O_NONBLOCK from the listener, so it blocks as
  // ReceiveSome expects. The caller owns the returned descriptor.
  const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client >= 0) {
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
    // Out of descriptors or memory: the connection stays queued and the listening socket stays
    // readable, so pause before the caller tries again instead of spinning.
    const int error = errno;
    ::poll(nullptr, 0, std::max<int32_t>(timeout_ms, 0));
    errno = error;
  }
  return client;
}

// Reports the port the system chose after Listen with port 0; 0 means the socket has no readable
// address, for instance when closed.
int TTcpSocket::LocalPort() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd_.load(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

std::string TTcpSocket::RemoteAddress() const {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd_.load(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return text;
}

bool TTcpSocket::WaitForData(int32_t timeout_ms) const {
  const int fd = fd_.load();
  return fd >= 0 && WaitFor(fd, POLLIN, timeout_ms);
}

// Blocks until something arrives; a caller that needs a limit calls WaitForData first, as
// ReceiveAll does.
int32_t TTcpSocket::ReceiveSome(uint8_t* data, int32_t count) {
  const int fd = fd_.load();
  if (fd < 0) return -1;
  for (;;) {
    const ssize_t got = ::recv(fd, data, static_cast<size_t>(std::min(count, kSocketChunk)), 0);
    if (got >= 0) return static_cast<int32_t>(got);
    if (errno != EINTR) return -1;
  }
}

bool TTcpSocket::SendAll(const uint8_t* data, int32_t count, int32_t timeout_ms) {
  int32_t sent = 0;
  while (sent < count) {
    // Loaded again each round, so a Close by another thread ends the loop. Sending 150000 bytes
    // takes at least three rounds: 65536, 65536 and 18928.
    const int fd = fd_.load();
    if (fd < 0 || !WaitFor(fd, POLLOUT, timeout_ms)) return false;
    // MSG_DONTWAIT keeps a full send buffer from blocking past the timeout, and MSG_NOSIGNAL turns
    // a broken connection into an error instead of SIGPIPE.
    const ssize_t put =
        ::send(fd, data + sent, static_cast<size_t>(std::min(count - sent, kSocketChunk)), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put < 0) {
      // Nothing was sent, so the next round waits for buffer space again.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    sent += static_cast<int32_t>(put);
  }
  return true;
}

// The limit applies to each wait, so a slow but steady peer can take longer in total. On false,
// the bytes received so far are already in `data` and gone from the stream.
bool TTcpSocket::ReceiveAll(uint8_t* data, int32_t count, int32_t wait_ms) {
  int32_t received = 0;
  while (received < count) {
    if (!WaitForData(wait_ms)) return false;
    const int32_t got = ReceiveSome(data + received, count - received);
    if (got <= 0) return false;
    received += got;
  }
  return true;
}

void TTcpSocket::Shutdown() {
  const int fd = fd_.load();
  // The descriptor number stays reserved, so it cannot be reused for another file while a blocked
  // thread still holds it.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void TTcpSocket::Close() {
  // The exchange hands the descriptor to just one of several simultaneous calls, so it is closed
  // once.
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

}  // namespace tavrix
