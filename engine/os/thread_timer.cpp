#include "engine/os/thread_timer.h"

#include <algorithm>
#include <utility>

namespace tavrix {

TTimerThread::TTimerThread(TThreadTimer& timer, int32_t interval)
    : timer_(&timer), interval_(static_cast<uint32_t>(interval)), shared_(std::make_shared<TShared>()) {}

TTimerThread::~TTimerThread() {
  if (thread_.joinable()) thread_.detach();  // only reached through Detach's contract
}

void TTimerThread::Resume() {
  if (thread_.joinable() || shared_->finished) return;
  thread_ = std::thread(&TTimerThread::Execute, timer_, interval_, shared_);
}

void TTimerThread::Stop() {
  shared_->stop.Signal();
  if (!thread_.joinable()) shared_->finished = true;  // never started: nothing will run
}

bool TTimerThread::Finished() const { return shared_->finished; }

bool TTimerThread::IsCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

void TTimerThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void TTimerThread::Detach() {
  if (thread_.joinable()) thread_.detach();
}

void TTimerThread::Execute(TThreadTimer* timer, uint32_t interval, std::shared_ptr<TShared> shared) {
  // The event is never reset here: a stop that arrives while the handler runs must still be
  // seen by the next wait.
  while (shared->stop.Wait(interval) == kWaitTimedOut) timer->DoTimer();
  shared->finished = true;
}

TThreadTimer::~TThreadTimer() {
  std::vector<std::unique_ptr<TTimerThread>> threads;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    enabled_ = false;
    destroying_ = true;
    RetireThread();
    threads = std::move(stopped_);
  }
  for (auto& thread : threads) {
    // A handler that destroys its own timer: its thread ends on its own once the handler returns.
    if (thread->IsCurrentThread()) {
      thread->Detach();
    } else {
      thread->Join();
    }
  }
}

int32_t TThreadTimer::GetInterval() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return interval_;
}

bool TThreadTimer::GetEnabled() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return enabled_;
}

void TThreadTimer::SetInterval(int32_t ms) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (ms == interval_) return;
  interval_ = ms;
  UpdateTimer();
}

void TThreadTimer::SetEnabled(bool enabled) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateTimer();
}

void TThreadTimer::SetOnTimer(THandler handler) {
  std::lock_guard<std::mutex> guard(mutex_);
  on_timer_ = std::move(handler);
  UpdateTimer();
}

void TThreadTimer::DoTimer() {
  THandler handler;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    handler = on_timer_;
  }
  if (handler) handler(*this);
}

bool TThreadTimer::IsRunning() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return thread_ != nullptr;
}

void TThreadTimer::RetireThread() {
  if (!thread_) return;
  thread_->Stop();
  stopped_.push_back(std::move(thread_));
}

void TThreadTimer::UpdateTimer() {
  RetireThread();
  // Threads that have ended are joined at once; the others are left to end by themselves.
  std::erase_if(stopped_, [](std::unique_ptr<TTimerThread>& thread) {
    if (!thread->Finished() || thread->IsCurrentThread()) return false;
    thread->Join();
    return true;
  });
  // A negative interval would be an endless wait: the timer stays idle, as for 0.
  if (interval_ > 0 && enabled_ && on_timer_ && !destroying_) {
    thread_ = std::make_unique<TTimerThread>(*this, interval_);
    thread_->Resume();
  }
}

}  // namespace tavrix
