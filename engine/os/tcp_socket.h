// Blocking TCP sockets of the engine's remote protocol: one descriptor each, with a bounded
// wait for readable data and transfers that move at most 64 KiB per call. Nothing here
// raises; failures show as false or short counts, as the protocol layers expect.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tavrix {

// Bytes moved by one send or receive call.
inline constexpr int32_t kSocketChunk = 65536;

class TTcpSocket {
 public:
  TTcpSocket() = default;
  explicit TTcpSocket(int fd) : fd_(fd) {}
  ~TTcpSocket();
  TTcpSocket(const TTcpSocket&) = delete;
  TTcpSocket& operator=(const TTcpSocket&) = delete;
  TTcpSocket(TTcpSocket&& other) noexcept : fd_(other.fd_.exchange(-1)) {}

  // Connects to host (a name or a dotted address; empty = 127.0.0.1) and port within
  // `timeout_ms`; false (errno kept) on failure.
  bool Connect(const std::string& host, int port, int32_t timeout_ms);
  // Binds and listens; empty address = every address. Port 0 picks a free one (LocalPort).
  bool Listen(const std::string& address, int port, int backlog = 128);
  // Waits up to `timeout_ms` for a connection; -1 when none came or the socket was closed.
  // When the process is out of descriptors it waits `timeout_ms` more before it returns -1.
  int Accept(int32_t timeout_ms);

  bool IsOpen() const { return fd_.load() >= 0; }
  int Handle() const { return fd_.load(); }
  int LocalPort() const;
  std::string RemoteAddress() const;

  // True when data (or the peer's close) is there within `timeout_ms`.
  bool WaitForData(int32_t timeout_ms) const;
  // Receives at most min(count, kSocketChunk) bytes: the count, 0 when the peer closed, -1 on failure.
  int32_t ReceiveSome(uint8_t* data, int32_t count);
  // Sends every byte, at most kSocketChunk per call; false when a send failed or made no
  // progress within `timeout_ms`.
  bool SendAll(const uint8_t* data, int32_t count, int32_t timeout_ms);
  // Receives exactly `count` bytes; each wait for more is bounded by `wait_ms`. False on a
  // close, a failure, or a wait that ran out.
  bool ReceiveAll(uint8_t* data, int32_t count, int32_t wait_ms);

  // Ends both directions so that a thread blocked on the socket wakes; keeps the descriptor.
  void Shutdown();
  void Close();

 private:
  std::atomic<int> fd_{-1};
};

}  // namespace tavrix
