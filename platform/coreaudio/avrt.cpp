/*
 * Keeps a process-wide record of which thread has joined which multimedia task. Joining files the
 * calling thread under its id, reverting removes it, and the Sim lookups read the record from
 * whatever thread asks, so one mutex guards it all.
 */
#include "platform/coreaudio/avrt.h"

#include <map>
#include <mutex>

#include "platform/win32/lasterror.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/thread.h"

namespace Platform {
namespace {

// Both maps are keyed by thread id and are filled and erased together under the mutex.
struct Tasks {
  std::mutex mutex;
  std::map<DWORD, std::wstring> byThread;
  std::map<DWORD, std::string> names;
};

Tasks& GetTasks() {
  static Tasks tasks;
  return tasks;
}

// A task handle names the thread that joined.
HANDLE HandleFor(DWORD threadId) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(threadId) << 4 | 1); }

}  // namespace

HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR task, LPDWORD taskIndex) {
  const std::wstring name = task ? task : L"";
  DWORD index;
  if (name == L"Audio")
    index = 1;
  else if (name == L"Pro Audio")
    index = 2;
  else
    return Fail<HANDLE>(ERROR_INVALID_TASK_NAME, nullptr);
  if (taskIndex) *taskIndex = index;
  const DWORD self = GetCurrentThreadId();
  auto& tasks = GetTasks();
  // Fetched before the lock is taken, so this call runs without the mutex held.
  const std::string label = CQuiescence::CurrentThreadLabel();
  std::lock_guard lock(tasks.mutex);
  // Joining again replaces the earlier task, and the handle stays the same.
  tasks.byThread[self] = name;
  tasks.names[self] = label;
  return HandleFor(self);
}

BOOL AvRevertMmThreadCharacteristics(HANDLE handle) {
  const DWORD self = GetCurrentThreadId();
  auto& tasks = GetTasks();
  std::lock_guard lock(tasks.mutex);
  // The handle is compared first, so a wrong one erases nothing. Thread 5 has handle 5 << 4 | 1 =
  // 81; a second revert fails because erase then finds no entry.
  if (handle != HandleFor(self) || !tasks.byThread.erase(self)) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  tasks.names.erase(self);
  return TRUE;
}

namespace Sim {

std::wstring ThreadMmTask(DWORD threadId) {
  auto& tasks = GetTasks();
  std::lock_guard lock(tasks.mutex);
  auto it = tasks.byThread.find(threadId);
  return it == tasks.byThread.end() ? std::wstring() : it->second;
}

std::wstring ThreadMmTask(const std::string& threadName) {
  auto& tasks = GetTasks();
  std::lock_guard lock(tasks.mutex);
  // If several threads share a name, the lowest id wins.
  for (const auto& [id, name] : tasks.names)
    if (name == threadName) return tasks.byThread[id];
  return std::wstring();
}

}  // namespace Sim
}  // namespace Platform
