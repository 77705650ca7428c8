#include "core/shared/timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/timerqueue.h"

namespace AurelayCore {
namespace {

struct Started {
  const Timer* owner;
  std::shared_ptr<std::function<void()>> callback;
};

// Started timers by id, and the callbacks running now by owner, under one mutex.
struct Registry {
  std::mutex mutex;
  std::condition_variable finished;
  uint64_t nextId = 1;
  std::map<uint64_t, Started> timers;
  std::multimap<const Timer*, std::thread::id> running;
};

Registry& Timers() {
  static Registry registry;
  return registry;
}

}  // namespace

using namespace Platform;

Timer::~Timer() { Forget(true); }

void Timer::SetCallback(std::function<void()> callback) {
  Stop();
  callback_ = std::make_shared<std::function<void()>>(std::move(callback));
}

void Timer::SetOneShot(bool oneShot) {
  Stop();
  oneShot_ = oneShot;
}

void Timer::SetInterval(DWORD milliseconds) {
  Stop();
  interval_ = milliseconds;
}

void Timer::Start() {
  Stop();
  auto& registry = Timers();
  std::lock_guard lock(registry.mutex);
  const uint64_t id = registry.nextId++;
  HANDLE timer = nullptr;
  if (!CreateTimerQueueTimer(&timer, nullptr, &Timer::Fire, reinterpret_cast<void*>(static_cast<uintptr_t>(id)),
                             interval_, oneShot_ ? 0 : interval_, WT_EXECUTEDEFAULT))
    throw Kestrune::CException(Kestrune::FormatString("CreateTimerQueueTimer() failed with %d", GetLastError()),
                               Kestrune::UnexpectedError);
  registry.timers[id] = Started{this, callback_};
  timer_ = timer;
  id_ = id;
}

void Timer::Stop() { Forget(false); }

void Timer::Forget(bool waitForCallback) {
  auto& registry = Timers();
  {
    std::unique_lock lock(registry.mutex);
    if (timer_) registry.timers.erase(id_);
    if (waitForCallback) {
      // Any start's callback, also one still running from before a Stop.
      const auto self = std::this_thread::get_id();
      auto runsElsewhere = [&] {
        auto [first, last] = registry.running.equal_range(this);
        for (auto it = first; it != last; ++it)
          if (it->second != self) return true;
        return false;
      };
      registry.finished.wait(lock, [&] { return !runsElsewhere(); });
    }
  }
  if (!timer_) return;
  DeleteTimerQueueTimer(nullptr, timer_, nullptr);
  timer_ = nullptr;
}

void Timer::Fire(void* parameter, unsigned char) {
  const auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(parameter));
  auto& registry = Timers();
  std::shared_ptr<std::function<void()>> callback;
  std::multimap<const Timer*, std::thread::id>::iterator mark;
  {
    std::lock_guard lock(registry.mutex);
    auto it = registry.timers.find(id);
    if (it == registry.timers.end()) return;
    callback = it->second.callback;
    mark = registry.running.emplace(it->second.owner, std::this_thread::get_id());
  }
  try {
    if (callback && *callback) (*callback)();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  std::lock_guard lock(registry.mutex);
  registry.running.erase(mark);
  registry.finished.notify_all();
}

}  // namespace AurelayCore
