/*
 * Each thread keeps its own error code, untouched by other threads' calls.
 */
#include "platform/win32/lasterror.h"

namespace Platform {
namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

}  // namespace Platform
