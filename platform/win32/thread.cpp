#include "platform/win32/thread.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/stringconversion.h"

namespace Platform {
namespace {

std::atomic<DWORD> g_nextThreadId{1000};
thread_local DWORD t_threadId = 0;

DWORD NewThreadId() { return g_nextThreadId.fetch_add(4); }

void ApplySystemName(pthread_t thread, const std::wstring& description) {
  std::string name = WideToUtf8Text(description);
  // Linux keeps 15 bytes; cut at a character boundary.
  if (name.size() > 15) {
    size_t cut = 15;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  pthread_setname_np(thread, name.c_str());
}

}  // namespace

class CThreadObject;

namespace {

// A thread's handle is signaled once its routine has returned, but the thread still runs code of this module
// (its end, its object's release) for a moment after. Windows signals only once the thread is gone, so that a
// module whose threads were waited for may be unloaded: the threads whose routine has returned are joined when
// the next thread is made and when the module goes.
struct ThreadList {
  std::mutex mutex;
  std::unordered_map<DWORD, std::weak_ptr<CThreadObject>> threads;
  std::unordered_map<DWORD, std::thread> running;  // guarded by the mutex
  std::vector<DWORD> returned;                    // of running; guarded by the mutex

  // Joins the threads whose routine has returned. Without the lock: their ends take it.
  void JoinReturned() {
    std::vector<std::thread> ending;
    {
      std::lock_guard lock(mutex);
      for (DWORD id : returned) {
        auto it = running.find(id);
        if (it == running.end()) continue;
        ending.push_back(std::move(it->second));
        running.erase(it);
      }
      returned.clear();
    }
    for (std::thread& thread : ending) thread.join();
  }

  ~ThreadList() {
    JoinReturned();
    // Threads still in their routine (terminated or never ending) cannot be waited for.
    for (auto& [id, thread] : running) thread.detach();
  }
};

ThreadList& Threads() {
  static ThreadList list;
  return list;
}

}  // namespace

class CThreadObject : public CWaitableObject {
 public:
  CThreadObject(LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD suspendCount)
      : routine_(routine), parameter_(parameter), id_(NewThreadId()), suspendCount_(suspendCount) {}

  ~CThreadObject() override {
    std::lock_guard lock(Threads().mutex);
    Threads().threads.erase(id_);
  }

  bool IsSignaled(DWORD) const override { return ended_; }
  bool Acquire(DWORD) override { return false; }

  // The thread's body: waits while suspended, then runs the routine. Holds itself alive.
  static void Run(std::shared_ptr<CThreadObject> self) {
    t_threadId = self->id_;
    self->record_->Enter();
    bool terminated;
    {
      std::unique_lock lock(CDispatcher::Mutex());
      while (self->suspendCount_ > 0 && !self->terminated_) CDispatcher::WaitUntil(lock, std::nullopt, "suspension");
      self->record_->SetSuspended(false);
      self->running_ = true;
      terminated = self->terminated_;
      if (!self->description_.empty()) ApplySystemName(pthread_self(), self->description_);
    }
    const DWORD exitCode = terminated ? 0 : self->routine_(self->parameter_);
    std::lock_guard lock(CDispatcher::Mutex());
    if (!self->terminated_) {
      self->exitCode_ = exitCode;
      self->ended_ = true;
    }
    self->record_->LeaveLocked();
    CDispatcher::NotifyAll();
    std::lock_guard threads(Threads().mutex);
    Threads().returned.push_back(self->id_);
  }

  // All below run under the dispatcher's lock.
  DWORD Resume() {
    const DWORD previous = suspendCount_;
    if (suspendCount_ > 0 && --suspendCount_ == 0) CDispatcher::NotifyAll();
    return previous;
  }
  void SetDescription(std::wstring description) {
    description_ = std::move(description);
    record_->SetName(description_);
    // A running thread is renamed now; one not yet running names itself when it starts.
    if (running_ && !ended_) ApplySystemName(native_, description_);
  }
  // Signals the handle and stops counting the thread; the OS thread runs on, but its waits fail.
  void Terminate(DWORD exitCode) {
    if (ended_) return;
    exitCode_ = exitCode;
    ended_ = true;
    terminated_ = true;
    record_->Terminate();
    CDispatcher::NotifyAll();
  }

  LPTHREAD_START_ROUTINE routine_;
  LPVOID parameter_;
  const DWORD id_;
  DWORD suspendCount_;
  bool running_ = false;
  bool ended_ = false;
  bool terminated_ = false;
  std::shared_ptr<CLayerThread> record_ = CLayerThread::Create(id_);
  DWORD exitCode_ = STILL_ACTIVE;
  int priority_ = THREAD_PRIORITY_NORMAL;
  std::wstring description_;
  pthread_t native_{};
};

namespace {

template <class Result>
std::shared_ptr<CThreadObject> FindThread(const char* facility, HANDLE handle, Result failure, Result& out) {
  if (auto code = CFailureInjection::Take(facility)) {
    SetLastError(*code);
    out = failure;
    return nullptr;
  }
  auto thread = CHandleTable::FindAs<CThreadObject>(handle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    out = failure;
  }
  return thread;
}

bool IsValidPriority(int priority) {
  return priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL ||
         (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST);
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE routine, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  if (auto code = CFailureInjection::Take("CreateThread")) {
    SetLastError(*code);
    return nullptr;
  }
  if (!routine) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<CThreadObject>(routine, parameter, (creationFlags & CREATE_SUSPENDED) ? 1 : 0);
  if (creationFlags & CREATE_SUSPENDED) {
    std::lock_guard lock(CDispatcher::Mutex());
    object->record_->SetSuspended(true);
  }
  Threads().JoinReturned();
  {
    std::lock_guard lock(Threads().mutex);
    Threads().threads[object->id_] = object;
  }
  try {
    std::lock_guard lock(CDispatcher::Mutex());  // the thread cannot pass its gate before native_ is set
    std::thread thread(&CThreadObject::Run, object);
    object->native_ = thread.native_handle();
    std::lock_guard threads(Threads().mutex);
    Threads().running.emplace(object->id_, std::move(thread));
  } catch (const std::system_error&) {
    object->record_->Leave();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = object->id_;
  return CHandleTable::Insert(object);
}

DWORD ResumeThread(HANDLE handle) {
  DWORD result = 0;
  auto thread = FindThread("ResumeThread", handle, static_cast<DWORD>(-1), result);
  if (!thread) return result;
  std::lock_guard lock(CDispatcher::Mutex());
  return thread->Resume();
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
  BOOL result = TRUE;
  auto thread = FindThread("SetThreadPriority", handle, FALSE, result);
  if (!thread) return result;
  if (!IsValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(CDispatcher::Mutex());
  thread->priority_ = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE handle) {
  int result = 0;
  auto thread = FindThread("GetThreadPriority", handle, THREAD_PRIORITY_ERROR_RETURN, result);
  if (!thread) return result;
  std::lock_guard lock(CDispatcher::Mutex());
  return thread->priority_;
}

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = NewThreadId();
  return t_threadId;
}

DWORD GetThreadId(HANDLE handle) {
  DWORD result = 0;
  auto thread = FindThread("GetThreadId", handle, DWORD{0}, result);
  return thread ? thread->id_ : result;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  BOOL result = TRUE;
  auto thread = FindThread("GetExitCodeThread", handle, FALSE, result);
  if (!thread) return result;
  std::lock_guard lock(CDispatcher::Mutex());
  *exitCode = thread->exitCode_;
  return TRUE;
}

HANDLE OpenThread(DWORD, BOOL, DWORD threadId) {
  if (auto code = CFailureInjection::Take("OpenThread")) {
    SetLastError(*code);
    return nullptr;
  }
  std::shared_ptr<CThreadObject> thread;
  {
    std::lock_guard lock(Threads().mutex);
    auto it = Threads().threads.find(threadId);
    if (it != Threads().threads.end()) thread = it->second.lock();
  }
  if (!thread) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CHandleTable::Insert(thread);
}

BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
  BOOL result = TRUE;
  auto thread = FindThread("TerminateThread", handle, FALSE, result);
  if (!thread) return result;
  std::lock_guard lock(CDispatcher::Mutex());
  thread->Terminate(exitCode);
  return TRUE;
}

HRESULT SetThreadDescription(HANDLE handle, LPCWSTR description) {
  if (auto code = CFailureInjection::Take("SetThreadDescription")) return static_cast<HRESULT>(*code);
  auto thread = CHandleTable::FindAs<CThreadObject>(handle);
  if (!thread) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
  std::lock_guard lock(CDispatcher::Mutex());
  thread->SetDescription(description ? description : L"");
  return S_OK;
}

std::wstring GetThreadDescriptionText(HANDLE handle) {
  auto thread = CHandleTable::FindAs<CThreadObject>(handle);
  if (!thread) return std::wstring();
  std::lock_guard lock(CDispatcher::Mutex());
  return thread->description_;
}

}  // namespace Platform
