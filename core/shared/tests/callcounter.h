#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Kestrune {

// Records calls from worker threads; tests wait (in real time, with a generous limit) until a number of
// calls has arrived.
class CCallCounter {
 public:
  void Record(const std::string& name = std::string()) {
    std::lock_guard lock(mutex_);
    calls_.push_back(name);
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= count; });
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  std::thread::id LastThread() {
    std::lock_guard lock(mutex_);
    return threads_.empty() ? std::thread::id() : threads_.back();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::vector<std::thread::id> threads_;
};

}  // namespace Kestrune
