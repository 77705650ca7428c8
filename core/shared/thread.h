#pragma once

#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace Kestrune {

// An owner-bound worker thread, created suspended. The procedure is called as
// procedure(owner, &startedEvent, &stopEvent); it sets the started event once its set-up is done and
// returns when the stop event is set.
class CThread {
 public:
  using Procedure = void (*)(void* owner, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);

  // Priority 0 leaves the thread's priority alone; an empty name leaves it unnamed.
  CThread(void* owner, Procedure procedure, const std::string& name, int priority = 0);
  // Stops the thread; a failure is logged, not thrown.
  ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Resumes the thread and waits until it has set its started event. A second call does nothing.
  void Start();
  // Sets the stop event, waits for the thread's end and releases it. A thread never started ends
  // without running its procedure.
  void Stop();

  Platform::DWORD GetThreadId() const { return threadId_; }
  Platform::HANDLE GetStopEvent() const { return stopEvent_; }

 private:
  static Platform::DWORD Entry(void* self);
  void Release();

  void* owner_;
  Procedure procedure_;
  Platform::HANDLE stopEvent_ = nullptr;
  Platform::HANDLE startedEvent_ = nullptr;
  Platform::HANDLE thread_ = nullptr;
  Platform::DWORD threadId_ = 0;
  bool startRequested_ = false;  // read by the thread only after it is resumed
  bool running_ = false;
};

// Names a thread for debuggers. Never fails.
void SetThreadName(Platform::DWORD threadId, const char* name);

// Waits until one of `handles` is signalled and returns it; a null handle on time-out.
Platform::HANDLE WaitForAnyObject(const std::vector<Platform::HANDLE>& handles, Platform::DWORD timeoutMs);

}  // namespace Kestrune
