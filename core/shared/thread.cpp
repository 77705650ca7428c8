/*
 * Runs a procedure on a thread that is created suspended, released by Start and joined by Stop.
 * The procedure gets pointers to two events: it signals the first once it is initialised, which
 * Start waits for, and watches the second, which Stop sets. Stop also closes the handles, so an
 * object cannot be started again afterwards.
 */
#include "core/shared/thread.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/textconversion.h"
#include "platform/win32/event.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Kestrune {

using namespace Platform;

CThread::CThread(void* owner, Procedure procedure, const std::string& name, int priority)
    : owner_(owner), procedure_(procedure) {
  // Manual reset: once set, the stop request stays visible to every later wait.
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stopEvent_) startedEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!startedEvent_) {
    // Read before Release, whose CloseHandle calls could change the last error. Release is needed
    // here because the destructor does not run when a constructor throws.
    const DWORD error = GetLastError();
    Release();
    throw CException(FormatString("CreateEvent() failed with %d", error), UnexpectedError);
  }
  thread_ = CreateThread(nullptr, 0, &CThread::Entry, this, CREATE_SUSPENDED, &threadId_);
  if (!thread_) {
    const DWORD error = GetLastError();
    Release();
    throw CException(FormatString("CreateThread() failed with %d", error), UnexpectedError);
  }
  if (priority != 0) SetThreadPriority(thread_, priority);
  if (!name.empty()) SetThreadName(threadId_, name.c_str());
}

CThread::~CThread() {
  try {
    // An exception leaving a destructor would end the program, so a failed join is only logged.
    Stop();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

DWORD CThread::Entry(void* self) {
  auto* thread = static_cast<CThread*>(self);
  if (thread->startRequested_) thread->procedure_(thread->owner_, &thread->startedEvent_, &thread->stopEvent_);
  return 0;
}

void CThread::Start() {
  if (startRequested_ || !thread_) return;
  // Set before the thread resumes, because Entry reads it at once and would otherwise skip the
  // procedure.
  startRequested_ = true;
  if (ResumeThread(thread_) == static_cast<DWORD>(-1)) {
    startRequested_ = false;
    throw CException(FormatString("ResumeThread() failed with %d", GetLastError()), UnexpectedError);
  }
  // Set before the wait, so that if Start throws below, Stop joins the thread without resuming it
  // again.
  running_ = true;
  // Waiting on the thread as well keeps Start from hanging when the procedure returns without
  // signalling. That gives WAIT_OBJECT_0 + 1 and so the exception.
  HANDLE waitFor[2] = {startedEvent_, thread_};
  const DWORD result = WaitForMultipleObjects(2, waitFor, FALSE, INFINITE);
  if (result != WAIT_OBJECT_0)
    throw CException(
        FormatString("could not initialize thread %d, WaitForSingleObject() returned %u", threadId_, result),
        UnexpectedError);
}

void CThread::Stop() {
  if (!thread_) return;
  SetEvent(stopEvent_);
  if (!running_) {
    // Never started: let it run to its end without the procedure, rather than leave it suspended.
    if (ResumeThread(thread_) == static_cast<DWORD>(-1))
      throw CException(FormatString("ResumeThread() failed with %d", GetLastError()), UnexpectedError);
    running_ = true;
  }
  const DWORD result = WaitForSingleObject(thread_, INFINITE);
  if (result != WAIT_OBJECT_0)
    throw CException(FormatString("could not join thread %d,WaitForSingleObject() returned %u", threadId_, result),
                     UnexpectedError);
  running_ = false;
  // Only after the join, since the procedure holds pointers to these events. The cleared thread_
  // makes a second Stop return at once.
  Release();
}

void CThread::Release() {
  for (HANDLE* handle : {&thread_, &startedEvent_, &stopEvent_}) {
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
  }
}

void SetThreadName(DWORD threadId, const char* name) {
  if (!name) return;
  try {
    HANDLE thread = OpenThread(THREAD_SET_LIMITED_INFORMATION, FALSE, threadId);
    if (!thread) return;
    SetThreadDescription(thread, ToUtf16(name).c_str());
    CloseHandle(thread);
  } catch (const std::exception&) {
    // Naming is a debugging aid only.
  }
}

HANDLE WaitForAnyObject(const std::vector<HANDLE>& handles, DWORD timeoutMs) {
  const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeoutMs);
  if (result == WAIT_TIMEOUT) return nullptr;
  if (result == WAIT_FAILED)
    throw CException(FormatString("WaitForMultipleObjects returned WAIT_FAILED, error: %d", GetLastError()),
                     UnexpectedError);
  // A result of WAIT_OBJECT_0 + 2 returns handles[2]; when several are signalled, the lowest index
  // wins.
  if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + handles.size()) return handles[result - WAIT_OBJECT_0];
  throw CException(FormatString("Unexpected result from WaitForMultipleObjects: %d", result), UnexpectedError);
}

}  // namespace Kestrune
