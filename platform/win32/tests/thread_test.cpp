/*
 * Checks threads made through CreateThread: suspension, names, priorities, exit codes and injected
 * failures. The tests hand a Probe to Routine, which records what the new thread sees of itself.
 * Most start the thread suspended, change it through its handle, resume it and wait for its end
 * before they read the Probe. That wait also matters for lifetime, because the Probe lives on the
 * test's stack and the thread writes to it.
 */
#include "platform/win32/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>

#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/wait.h"

namespace Platform {
namespace {

struct Probe {
  // Stored after seenId and seenName, so a reader that sees true may read both of them without a
  // lock.
  std::atomic<bool> ran{false};
  DWORD seenId = 0;
  std::string seenName;
  HANDLE go = nullptr;  // when set, the routine waits for it before returning
};

DWORD Routine(LPVOID parameter) {
  auto* probe = static_cast<Probe*>(parameter);
  probe->seenId = GetCurrentThreadId();
  // Linux limits a thread name to 15 bytes and the terminating zero, so 16 bytes hold any name.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  probe->seenName = name;
  probe->ran = true;
  if (probe->go) WaitForSingleObject(probe->go, INFINITE);
  return 42;
}

TEST(CreateThread, SuspendedThreadRunsOnlyAfterResume) {
  Probe probe;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, Routine, &probe, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(thread), id);
  // A thread that had wrongly started would end at once, as go is null, and this wait would return
  // WAIT_OBJECT_0.
  EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
  EXPECT_FALSE(probe.ran);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, STILL_ACTIVE);

  // The result is the suspend count before the call: 1 for a thread created suspended.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(probe.ran);
  EXPECT_EQ(probe.seenId, id);
  EXPECT_EQ(ResumeThread(thread), 0u) << "a running thread has a suspend count of 0";
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 42u);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(CreateThread, DescriptionBecomesTheSystemNameCutTo15Bytes) {
  // The cut counts UTF-8 bytes, not characters. In the last case the text up to the dash takes 8
  // bytes and three more two-byte letters make 14; a fourth would need bytes 15 and 16, so it is
  // dropped whole.
  const struct {
    const wchar_t* description;
    const char* systemName;
  } cases[] = {
      {L"Short", "Short"},
      {L"CAudioServer::CompletedTaskProcessingThreadProcedure", "CAudioServer::C"},
      {L"Gr\u00fc\u00dfe-\u00fc\u00fc\u00fc\u00fc\u00fc", "Gr\u00fc\u00dfe-\u00fc\u00fc\u00fc"},  // no half character
  };
  for (const auto& c : cases) {
    Probe probe;
    // Suspended, so that the description is set before Routine reads its own name.
    HANDLE thread = CreateThread(nullptr, 0, Routine, &probe, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(SetThreadDescription(thread, c.description), S_OK);
    EXPECT_EQ(GetThreadDescriptionText(thread), c.description);
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    EXPECT_EQ(probe.seenName, c.systemName);
    CloseHandle(thread);
  }
}

TEST(CreateThread, RunningThreadCanBeOpenedByIdAndRenamed) {
  Probe probe;
  // Keeps Routine from returning, so the thread is still running while it is opened by id and
  // renamed.
  probe.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, Routine, &probe, 0, &id);
  while (!probe.ran) Sleep(1);
  HANDLE opened = OpenThread(THREAD_SET_LIMITED_INFORMATION, FALSE, id);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(SetThreadDescription(opened, L"renamed"), S_OK);
  // Read through the first handle, which shows that the name belongs to the thread and not to the
  // handle used to set it.
  EXPECT_EQ(GetThreadDescriptionText(thread), L"renamed");
  SetEvent(probe.go);
  EXPECT_EQ(WaitForSingleObject(opened, 5000), WAIT_OBJECT_0);
  CloseHandle(opened);
  CloseHandle(thread);
  CloseHandle(probe.go);
}

TEST(SetThreadPriority, KeepsValidPrioritiesAndRejectsOthers) {
  Probe probe;
  HANDLE thread = CreateThread(nullptr, 0, Routine, &probe, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  for (int priority : {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, 2}) {
    EXPECT_TRUE(SetThreadPriority(thread, priority)) << priority;
    EXPECT_EQ(GetThreadPriority(thread), priority);
  }
  // The valid values are -2 to 2 and the extremes -15 and 15; these lie just outside the range or
  // next to an extreme.
  for (int priority : {3, 14, -3, 16}) {
    EXPECT_FALSE(SetThreadPriority(thread, priority)) << priority;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  ResumeThread(thread);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

TEST(CreateThread, InjectedFailuresReachTheCaller) {
  {
    CScopedFailure fail("CreateThread", ERROR_NOT_ENOUGH_MEMORY, CScopedFailure::Mode::NextCall);
    // The null parameter does no harm because the call fails before a thread exists; Routine would
    // dereference it.
    EXPECT_EQ(CreateThread(nullptr, 0, Routine, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  }
  Probe probe;
  HANDLE thread = CreateThread(nullptr, 0, Routine, &probe, CREATE_SUSPENDED, nullptr);
  {
    CScopedFailure fail("ResumeThread", ERROR_ACCESS_DENIED);
    EXPECT_EQ(ResumeThread(thread), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  // Still 1: the failed calls did not lower the suspend count.
  EXPECT_EQ(ResumeThread(thread), 1u);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

}  // namespace
}  // namespace Platform
