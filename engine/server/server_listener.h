// TBindServerSocket: a listening TCP socket that serves each accepted connection on a thread
// of its own and keeps up to `thread cache size` idle threads for the next connections.
// Stopping closes the listening socket, wakes every connection (its socket is shut down and
// the stop flag set) and waits for every thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/os/tcp_socket.h"

namespace tavrix {

class TBindServerSocket {
 public:
  // Serves one connection to its end; `stop` is set when the listener stops.
  using TServe = std::function<void(TTcpSocket& socket, const std::atomic<bool>& stop)>;

  explicit TBindServerSocket(TServe serve);
  ~TBindServerSocket();
  TBindServerSocket(const TBindServerSocket&) = delete;
  TBindServerSocket& operator=(const TBindServerSocket&) = delete;

  // Raises std::runtime_error (with the system's reason) when the address cannot be bound.
  void Activate(const std::string& address, int port, int thread_cache_size);
  void Deactivate();
  bool Active() const { return active_; }
  // The port bound (the chosen one when 0 was asked).
  int Port() const { return port_; }
  int ConnectionCount() const;
  int IdleThreadCount() const;

 private:
  void AcceptLoop();
  void WorkerLoop(int first_fd);
  // Hands the connection to an idle thread, or starts a new one.
  void Dispatch(int fd);
  void ReapFinished();

  TServe serve_;
  TTcpSocket listener_;
  std::thread accept_thread_;
  std::atomic<bool> stop_{false};
  bool active_ = false;
  int port_ = 0;
  int cache_size_ = 0;

  mutable std::mutex lock_;
  std::condition_variable work_ready_;
  std::deque<int> pending_;
  int idle_ = 0;
  std::set<TTcpSocket*> open_;
  struct TWorker {
    std::thread Thread;
    bool Done = false;
  };
  std::list<TWorker> workers_;
};

}  // namespace tavrix
