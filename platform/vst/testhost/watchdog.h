#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace Platform::Vst {

// Watches calls into a plug-in from any thread: a call still running after the timeout makes the watchdog
// call `fire` with its name and op-code, on the watchdog's own thread.
class Watchdog {
 public:
  using Fire = std::function<void(const char* call, int32_t op)>;

  Watchdog(std::chrono::milliseconds timeout, Fire fire);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void SetTimeout(std::chrono::milliseconds timeout);

  // Watches the call for as long as the guard lives.
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { owner_.Release(id_); }

   private:
    friend class Watchdog;
    Guard(Watchdog& owner, uint64_t id) : owner_(owner), id_(id) {}
    Watchdog& owner_;
    uint64_t id_;
  };
  [[nodiscard]] Guard Watch(const char* call, int32_t op = -1);

 private:
  struct Call {
    std::chrono::steady_clock::time_point deadline;
    const char* name;
    int32_t op;
  };

  void Release(uint64_t id);
  void Run();

  Fire fire_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::milliseconds timeout_;
  std::map<uint64_t, Call> calls_;
  uint64_t next_ = 0;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is built
};

}  // namespace Platform::Vst
