/*
 * Wraps a reentrant mutex and a manual-reset event in free functions that also accept an absent
 * event. The event is a flag guarded by a mutex, with a condition variable that wakes its waiters.
 */
#include "engine/os/sync.h"

#include <chrono>

namespace tavrix {

std::unique_ptr<TCriticalSection> AllocCriticalSection() { return std::make_unique<TCriticalSection>(); }

void LockCriticalSection(TCriticalSection& section) { section.lock(); }

void UnlockCriticalSection(TCriticalSection& section) { section.unlock(); }

void FreeCriticalSection(std::unique_ptr<TCriticalSection>& section) { section.reset(); }

void TEvent::Signal() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = true;
  }
  // Notified after the mutex is released, so woken threads need not queue behind this one.
  changed_.notify_all();
}

void TEvent::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  signalled_ = false;
}

bool TEvent::IsSignalled() {
  std::lock_guard<std::mutex> guard(mutex_);
  return signalled_;
}

int TEvent::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Tested apart because as a plain count this value would end the wait after about 49.7 days.
  if (ms == kInfiniteWait) {
    changed_.wait(lock, [this] { return signalled_; });
    return kWaitSignalled;
  }
  // The predicate is checked first, so 0 ms just polls the flag, and a spurious wake-up goes on
  // waiting.
  const bool signalled = changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled_; });
  return signalled ? kWaitSignalled : kWaitTimedOut;
}

std::unique_ptr<TEvent> NewEvent() { return std::make_unique<TEvent>(); }

bool SignalEvent(TEvent* event) {
  if (!event) return false;
  event->Signal();
  return true;
}

bool ClearEvent(TEvent* event) {
  if (!event) return false;
  event->Clear();
  return true;
}

int WaitForEvent(TEvent* event, uint32_t ms) { return event ? event->Wait(ms) : kWaitFailed; }

void CloseHandleAndNil(std::unique_ptr<TEvent>& event) { event.reset(); }

}  // namespace tavrix
