/*
 * Runs posted callbacks one after another, in order, on a thread of its own. Post and the
 * destructor change the shared state under the dispatcher's mutex and notify the thread, which
 * looks at that state again after each wait.
 */
#include "platform/sim/audioservice.h"

#include <cstdio>
#include <exception>

#include "platform/win32/kernelobject.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Platform::Sim {

AudioService::AudioService() {
  // The thread gets its own shared pointer to the state, so the state outlives this object if the
  // thread is still running.
  thread_ = CreateThread(nullptr, 0, &AudioService::Run, new std::shared_ptr<State>(state_), CREATE_SUSPENDED, &threadId_);
  SetThreadDescription(thread_, L"Sim.AudioService");
  ResumeThread(thread_);
}

AudioService::~AudioService() {
  {
    std::lock_guard lock(CDispatcher::Mutex());
    state_->stopping = true;
    CDispatcher::NotifyThread(state_->record);
  }
  // When a callback destroys the service, this is the service's own thread, and waiting for it
  // would never end.
  if (!IsCurrentThread()) WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
}

void AudioService::Post(std::function<void()> callback) {
  std::lock_guard lock(CDispatcher::Mutex());
  state_->queue.push_back(std::move(callback));
  CDispatcher::NotifyThread(state_->record);
}

bool AudioService::IsCurrentThread() const { return GetCurrentThreadId() == threadId_; }

DWORD AudioService::Run(LPVOID parameter) {
  const std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(parameter));
  Loop(**state);
  return 0;
}

void AudioService::Loop(State& s) {
  std::unique_lock lock(CDispatcher::Mutex());
  s.record = CLayerThread::Current();
  while (!s.stopping) {
    if (s.queue.empty()) {
      // The loop then checks both conditions again, so a wake-up without work does no harm.
      CDispatcher::WaitUntil(lock, std::nullopt, "Sim.AudioService's next callback");
      continue;
    }
    auto callback = std::move(s.queue.front());
    s.queue.pop_front();
    // Callbacks run without the lock, so they can call Post themselves.
    lock.unlock();
    try {
      callback();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Sim.AudioService: a callback failed: %s\n", e.what());
    }
    callback = nullptr;  // whatever it holds is released on this thread, without the lock
    lock.lock();
  }
  // Callbacks never delivered are dropped here, without the lock.
  auto dropped = std::move(s.queue);
  // `dropped` is destroyed before `lock`, so without this line the callbacks would be released
  // with the mutex held.
  lock.unlock();
}

}  // namespace Platform::Sim
