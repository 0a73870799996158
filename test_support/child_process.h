// Real second processes for tests of sharing and locking: a forked child runs a body and
// reports a small result, or holds something open until the test releases it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <vector>

namespace tavrix::testing {

// Runs `body` in a forked child and returns its result (0..255), or -1 when it died.
int RunInChild(const std::function<int()>& body);

// Runs `body(r)` for r = 0 .. racers - 1 at once, each in the first process of a pid namespace
// of its own (so that all of them have one process and thread id, as in containers sharing a
// folder), started together; their results (0..255, -1 when one died), or nothing when this
// system gives no pid namespaces.
std::optional<std::vector<int>> RunAsFirstProcesses(int racers, const std::function<int(int)>& body);

// A child process that runs `setup`, reports its result and then keeps whatever it opened
// until Release (or destruction) lets it exit. The child inherits the parent's open
// descriptors, and with them their locks, until it exits: create a holder before opening
// what the test means to close, and keep one holder at a time.
class TChildHolder {
 public:
  explicit TChildHolder(const std::function<int()>& setup);
  ~TChildHolder();
  TChildHolder(const TChildHolder&) = delete;
  TChildHolder& operator=(const TChildHolder&) = delete;

  int SetupResult() const { return setup_result_; }
  // Lets the child exit and waits for it.
  void Release();

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  int setup_result_ = -1;
};

}  // namespace tavrix::testing
