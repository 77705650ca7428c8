/*
 * Times calls through a map from id to deadline, which one thread scans for the earliest. Watch
 * adds an entry, the guard's destructor removes it through Release, and Run reports one that is
 * still there when its deadline has passed. The mutex guards the map, the timeout and the stop
 * flag.
 */
#include "platform/vst/testhost/watchdog.h"

#include <algorithm>

namespace Platform::Vst {

Watchdog::Watchdog(std::chrono::milliseconds timeout, Fire fire)
    : fire_(std::move(fire)), timeout_(timeout), thread_([this] { Run(); }) {}

Watchdog::~Watchdog() {
  {
    // Setting the flag under the lock keeps the notification from falling between Run's check of
    // stop_ and its wait, which would leave join() hanging.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Watchdog::SetTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  timeout_ = timeout;
}

Watchdog::Guard Watchdog::Watch(const char* call, int32_t op) {
  std::lock_guard lock(mutex_);
  const bool wasIdle = calls_.empty();
  const uint64_t id = next_++;
  calls_.emplace(id, Call{std::chrono::steady_clock::now() + timeout_, call, op});
  // With no calls Run waits without a time limit, so the first one must wake it.
  if (wasIdle) wake_.notify_all();
  return Guard(*this, id);
}

void Watchdog::Release(uint64_t id) {
  std::lock_guard lock(mutex_);
  calls_.erase(id);
}

void Watchdog::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (calls_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto first = std::min_element(calls_.begin(), calls_.end(), [](const auto& a, const auto& b) {
      return a.second.deadline < b.second.deadline;
    });
    const auto deadline = first->second.deadline;  // the call may be released while we wait
    if (std::chrono::steady_clock::now() < deadline) {
      wake_.wait_until(lock, deadline);
      continue;
    }
    const Call late = first->second;
    // Erased before reporting, so a call is reported once and its later Release finds nothing to
    // erase. The callback then runs unlocked, and other threads can go on starting and ending
    // calls.
    calls_.erase(first);
    lock.unlock();
    fire_(late.name, late.op);
    lock.lock();
  }
}

}  // namespace Platform::Vst
