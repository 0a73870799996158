// Listening socket with one thread per connection and a cache of idle threads.
#include "engine/server/server_listener.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "engine/os/system_info.h"

namespace tavrix {

namespace {
// Bounds each accept wait, so an idle listener still joins finished workers about five times a
// second.
constexpr int32_t kAcceptPollMs = 200;
}

TBindServerSocket::TBindServerSocket(TServe serve) : serve_(std::move(serve)) {}

TBindServerSocket::~TBindServerSocket() { Deactivate(); }

void TBindServerSocket::Activate(const std::string& address, int port, int thread_cache_size) {
  if (active_) return;
  if (!listener_.Listen(address, port)) throw std::runtime_error(std::strerror(errno));
  port_ = listener_.LocalPort();
  cache_size_ = thread_cache_size;
  stop_ = false;
  active_ = true;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

void TBindServerSocket::Deactivate() {
  if (!active_) return;
  // Set before anything is woken, because the accept loop and the workers test it to decide
  // whether to go on. The accept thread is joined next, so no new connection can be dispatched
  // while the workers are being stopped. Must not be called from serve_, whose thread would then
  // join itself.
  stop_ = true;
  listener_.Shutdown();  // wakes the accept wait
  if (accept_thread_.joinable()) accept_thread_.join();
  listener_.Close();
  std::list<TWorker> workers;
  {
    std::lock_guard guard(lock_);
    for (TTcpSocket* socket : open_) socket->Shutdown();
    // Queued connections that no worker has taken have no TTcpSocket yet, so their descriptors are
    // closed here.
    for (int fd : pending_) ::close(fd);
    pending_.clear();
    work_ready_.notify_all();
  }
  // Workers leave the list only here and in ReapFinished (accept thread, now ended).
  for (TWorker& worker : workers_)
    if (worker.Thread.joinable()) worker.Thread.join();
  workers_.clear();
  active_ = false;
}

int TBindServerSocket::ConnectionCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(open_.size());
}

int TBindServerSocket::IdleThreadCount() const {
  std::lock_guard guard(lock_);
  return idle_;
}

void TBindServerSocket::AcceptLoop() {
  while (!stop_) {
    const int fd = listener_.Accept(kAcceptPollMs);
    ReapFinished();
    if (fd < 0) continue;
    if (stop_) {
      ::close(fd);
      break;
    }
    Dispatch(fd);
  }
}

void TBindServerSocket::Dispatch(int fd) {
  std::lock_guard guard(lock_);
  // A notified worker stays counted in idle_ until it wakes, so queued connections are set against
  // it. With one idle thread, the first connection is queued (1 > 0); a second arriving before the
  // wake-up gets a new thread (1 > 1 fails).
  if (idle_ > static_cast<int>(pending_.size())) {
    pending_.push_back(fd);
    work_ready_.notify_one();
    return;
  }
  workers_.emplace_back();
  // List elements keep their address, even when spliced, so the thread may hold this pointer until
  // it sets Done.
  TWorker* worker = &workers_.back();
  try {
    worker->Thread = std::thread([this, fd, worker] {
      WorkerLoop(fd);
      std::lock_guard done_guard(lock_);
      worker->Done = true;
    });
  } catch (const std::system_error&) {
    // No thread to be had (the system's limit): this connection is closed, the listener goes on.
    workers_.pop_back();
    ::close(fd);
  }
}

void TBindServerSocket::WorkerLoop(int first_fd) {
  // Connections are served one step below normal priority.
  LowerCurrentThreadPriority();
  int fd = first_fd;
  while (fd >= 0) {
    {
      TTcpSocket socket(fd);
      {
        std::lock_guard guard(lock_);
        open_.insert(&socket);
      }
      // Tested after registering: a socket added too late for Deactivate's shutdown pass finds the
      // flag already set and is not served.
      if (!stop_) {
        try {
          serve_(socket, stop_);
        } catch (...) {
        }
      }
      std::lock_guard guard(lock_);
      // Unregistered before the socket is destroyed at the end of this block, so Deactivate cannot
      // reach a dead pointer.
      open_.erase(&socket);
    }
    fd = -1;
    std::unique_lock guard(lock_);
    // With a cache size of 0 each worker ends after one connection; with 2, a worker that finds
    // two already idle ends.
    if (stop_ || idle_ >= cache_size_) break;
    ++idle_;
    work_ready_.wait(guard, [this] { return stop_ || !pending_.empty(); });
    --idle_;
    if (!stop_ && !pending_.empty()) {
      fd = pending_.front();
      pending_.pop_front();
    }
  }
}

void TBindServerSocket::ReapFinished() {
  std::list<TWorker> finished;
  {
    std::lock_guard guard(lock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->Done) {
        auto next = std::next(it);
        finished.splice(finished.end(), workers_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  // Done is a worker's last act, so these joins do not hold up accepting for a connection still
  // being served.
  for (TWorker& worker : finished) worker.Thread.join();
}

}  // namespace tavrix
