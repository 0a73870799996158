// The engine's locks and events. A critical section is reentrant: the thread that holds it
// may enter it again and must leave it as often. An event is manual-reset: once signalled
// it stays signalled, releasing every waiter, until it is cleared.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tavrix {

// A reentrant lock. Also usable with std::lock_guard / std::unique_lock.
class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// A ready-to-use critical section owned by the caller.
std::unique_ptr<TCriticalSection> AllocCriticalSection();
void LockCriticalSection(TCriticalSection& section);
void UnlockCriticalSection(TCriticalSection& section);
// Frees the section (which no thread may hold) and clears the variable.
void FreeCriticalSection(std::unique_ptr<TCriticalSection>& section);

// Outcomes of a wait on an event.
inline constexpr int kWaitAbandoned = 0;
inline constexpr int kWaitSignalled = 1;
inline constexpr int kWaitTimedOut = 2;
inline constexpr int kWaitFailed = 3;

// Wait without a time limit.
inline constexpr uint32_t kInfiniteWait = 0xFFFFFFFFu;

// An unnamed manual-reset event, created not signalled. It must outlive every waiter.
class TEvent {
 public:
  TEvent() = default;
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void Signal();
  void Clear();
  bool IsSignalled();
  // Waits until the event is signalled or `ms` milliseconds passed (kInfiniteWait: no
  // limit); kWaitSignalled or kWaitTimedOut.
  int Wait(uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

std::unique_ptr<TEvent> NewEvent();
// An absent event gives false (kWaitFailed for the wait).
bool SignalEvent(TEvent* event);
bool ClearEvent(TEvent* event);
int WaitForEvent(TEvent* event, uint32_t ms);
// Frees the event and clears the variable.
void CloseHandleAndNil(std::unique_ptr<TEvent>& event);

}  // namespace tavrix
