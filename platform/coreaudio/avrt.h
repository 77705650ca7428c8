#pragma once

#include <string>

#include "platform/win32/types.h"

namespace Platform {

constexpr DWORD ERROR_INVALID_TASK_NAME = 1550;

// The multimedia class scheduler. "Audio" (task index 1) and "Pro Audio" (2) are known; the task is
// recorded for the thread and changes nothing else. Another name answers null with
// ERROR_INVALID_TASK_NAME. The revert must come from the thread that joined, else FALSE with
// ERROR_INVALID_HANDLE.
HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR task, LPDWORD taskIndex);
BOOL AvRevertMmThreadCharacteristics(HANDLE handle);

namespace Sim {
// The task a thread has joined (by its id, or by its name as the journal shows it), or an empty text.
std::wstring ThreadMmTask(DWORD threadId);
std::wstring ThreadMmTask(const std::string& threadName);
}  // namespace Sim

}  // namespace Platform
