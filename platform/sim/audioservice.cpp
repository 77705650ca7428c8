#include "platform/sim/audioservice.h"

#include <cstdio>
#include <exception>

#include "platform/win32/kernelobject.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Platform::Sim {

AudioService::AudioService() {
  thread_ = CreateThread(nullptr, 0, &AudioService::Run, this, CREATE_SUSPENDED, &threadId_);
  SetThreadDescription(thread_, L"Sim.AudioService");
  ResumeThread(thread_);
}

AudioService::~AudioService() {
  {
    std::lock_guard lock(CDispatcher::Mutex());
    stopping_ = true;
    CDispatcher::NotifyAll();
  }
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
}

void AudioService::Post(std::function<void()> callback) {
  std::lock_guard lock(CDispatcher::Mutex());
  queue_.push_back(std::move(callback));
  CDispatcher::NotifyAll();
}

bool AudioService::IsCurrentThread() const { return GetCurrentThreadId() == threadId_; }

DWORD AudioService::Run(LPVOID self) {
  static_cast<AudioService*>(self)->Loop();
  return 0;
}

void AudioService::Loop() {
  std::unique_lock lock(CDispatcher::Mutex());
  while (!stopping_) {
    if (queue_.empty()) {
      CDispatcher::WaitUntil(lock, std::nullopt, "Sim.AudioService's next callback");
      continue;
    }
    auto callback = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      callback();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Sim.AudioService: a callback failed: %s\n", e.what());
    }
    callback = nullptr;  // whatever it holds is released on this thread
    lock.lock();
  }
}

}  // namespace Platform::Sim
