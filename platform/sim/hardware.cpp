/*
 * Runs deadline actions on a single thread, driven by a queue that callers fill through Schedule
 * and Cancel. Loop waits on the dispatcher, takes the first entry once it is due or, in virtual
 * time, once FireNext asks for it, and runs it with the dispatcher's lock released. The queue and
 * flags live in a State that the object and the thread both own.
 */
#include "platform/sim/hardware.h"

#include <cstdio>
#include <exception>

#include "platform/win32/clock.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Platform::Sim {

Hardware::Hardware() {
  // The thread receives its own heap-allocated reference to the state, which Run takes over and
  // frees, so Loop can still read `stopping` after the Hardware object is gone.
  thread_ = CreateThread(nullptr, 0, &Hardware::Run, new std::shared_ptr<State>(state_), CREATE_SUSPENDED, &threadId_);
  SetThreadDescription(thread_, L"Sim.Hardware");
  ResumeThread(thread_);
}

Hardware::~Hardware() {
  {
    std::lock_guard lock(CDispatcher::Mutex());
    state_->stopping = true;
    CDispatcher::NotifyThread(state_->record);
  }
  // An action that destroys the machine runs this on Sim.Hardware itself, which would otherwise
  // wait for its own end.
  if (!IsCurrentThread()) WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
}

uint64_t Hardware::Schedule(LONGLONG time, Order order, Action action) {
  std::lock_guard lock(CDispatcher::Mutex());
  State& s = *state_;
  const uint64_t id = ++s.sequence;
  // The rising id breaks ties, so entries with equal time and order fire in the order they were
  // scheduled.
  const Key key{time, static_cast<int>(order), id};
  s.queue.emplace(key, std::move(action));
  s.keys.emplace(id, key);
  CDispatcher::NotifyThread(s.record);
  return id;
}

void Hardware::Cancel(uint64_t id) {
  std::lock_guard lock(CDispatcher::Mutex());
  State& s = *state_;
  auto it = s.keys.find(id);
  if (it == s.keys.end()) return;
  s.queue.erase(it->second);
  s.keys.erase(it);
  CDispatcher::NotifyThread(s.record);
}

bool Hardware::IsCurrentThread() const { return GetCurrentThreadId() == threadId_; }

std::optional<LONGLONG> Hardware::NextDeadline() {
  std::lock_guard lock(CDispatcher::Mutex());
  if (state_->queue.empty()) return std::nullopt;
  return std::get<0>(state_->queue.begin()->first);
}

void Hardware::FireNext() {
  std::lock_guard lock(CDispatcher::Mutex());
  state_->fireRequested = true;
  CDispatcher::NotifyThread(state_->record);
}

DWORD Hardware::Run(LPVOID parameter) {
  const std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(parameter));
  Loop(**state);
  return 0;
}

void Hardware::Loop(State& s) {
  std::unique_lock lock(CDispatcher::Mutex());
  s.record = CLayerThread::Current();
  while (!s.stopping) {
    if (CClock::IsVirtual()) {
      if (!s.fireRequested) {
        CDispatcher::WaitUntil(lock, std::nullopt, "Sim.Hardware's next step");
        continue;
      }
      s.fireRequested = false;
      if (s.queue.empty()) continue;
    } else {
      // A request left over from virtual time is dropped, or it would fire a deadline early after
      // a later switch back.
      s.fireRequested = false;
      if (s.queue.empty()) {
        CDispatcher::WaitUntil(lock, std::nullopt, "Sim.Hardware's next deadline");
        continue;
      }
      const LONGLONG due = std::get<0>(s.queue.begin()->first);
      if (!CClock::IsDue(due)) {
        CDispatcher::WaitUntil(lock, due, "Sim.Hardware's next deadline");
        continue;
      }
    }
    auto first = s.queue.begin();
    // Both maps lose the entry before the lock is released, so a Cancel from then on finds nothing
    // and the action still runs.
    Action action = std::move(first->second);
    s.keys.erase(std::get<2>(first->first));
    s.queue.erase(first);
    lock.unlock();
    try {
      action();
    } catch (const std::exception& e) {
      // A fault of one simulated device must not end the whole simulation.
      std::fprintf(stderr, "Sim.Hardware: an action failed: %s\n", e.what());
    }
    action = nullptr;  // what it held goes here, without the lock
    lock.lock();
  }
}

}  // namespace Platform::Sim
