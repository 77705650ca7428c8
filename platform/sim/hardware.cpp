#include "platform/sim/hardware.h"

#include <cstdio>
#include <exception>

#include "platform/win32/clock.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Platform::Sim {

Hardware::Hardware() {
  thread_ = CreateThread(nullptr, 0, &Hardware::Run, this, CREATE_SUSPENDED, &threadId_);
  SetThreadDescription(thread_, L"Sim.Hardware");
  ResumeThread(thread_);
}

Hardware::~Hardware() {
  {
    std::lock_guard lock(CDispatcher::Mutex());
    stopping_ = true;
    CDispatcher::NotifyAll();
  }
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
}

uint64_t Hardware::Schedule(LONGLONG time, Order order, Action action) {
  std::lock_guard lock(CDispatcher::Mutex());
  const uint64_t id = ++sequence_;
  const Key key{time, static_cast<int>(order), id};
  queue_.emplace(key, std::move(action));
  keys_.emplace(id, key);
  CDispatcher::NotifyAll();
  return id;
}

void Hardware::Cancel(uint64_t id) {
  std::lock_guard lock(CDispatcher::Mutex());
  auto it = keys_.find(id);
  if (it == keys_.end()) return;
  queue_.erase(it->second);
  keys_.erase(it);
  CDispatcher::NotifyAll();
}

bool Hardware::IsCurrentThread() const { return GetCurrentThreadId() == threadId_; }

std::optional<LONGLONG> Hardware::NextDeadline() {
  std::lock_guard lock(CDispatcher::Mutex());
  if (queue_.empty()) return std::nullopt;
  return std::get<0>(queue_.begin()->first);
}

void Hardware::FireNext() {
  std::lock_guard lock(CDispatcher::Mutex());
  fireRequested_ = true;
  CDispatcher::NotifyAll();
}

DWORD Hardware::Run(LPVOID self) {
  static_cast<Hardware*>(self)->Loop();
  return 0;
}

void Hardware::Loop() {
  std::unique_lock lock(CDispatcher::Mutex());
  while (!stopping_) {
    if (CClock::IsVirtual()) {
      if (!fireRequested_) {
        CDispatcher::WaitUntil(lock, std::nullopt, "Sim.Hardware's next step");
        continue;
      }
      fireRequested_ = false;
      if (queue_.empty()) continue;
    } else {
      fireRequested_ = false;
      if (queue_.empty()) {
        CDispatcher::WaitUntil(lock, std::nullopt, "Sim.Hardware's next deadline");
        continue;
      }
      const LONGLONG due = std::get<0>(queue_.begin()->first);
      if (!CClock::IsDue(due)) {
        CDispatcher::WaitUntil(lock, due, "Sim.Hardware's next deadline");
        continue;
      }
    }
    auto first = queue_.begin();
    Action action = std::move(first->second);
    keys_.erase(std::get<2>(first->first));
    queue_.erase(first);
    lock.unlock();
    try {
      action();
    } catch (const std::exception& e) {
      // A fault of one simulated device must not end the whole simulation.
      std::fprintf(stderr, "Sim.Hardware: an action failed: %s\n", e.what());
    }
    lock.lock();
  }
}

}  // namespace Platform::Sim
