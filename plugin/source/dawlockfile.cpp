#include "plugin/source/dawlockfile.h"

#include <exception>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include "core/shared/files.h"
#include "core/shared/logger.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/mutex.h"
#include "platform/win32/wait.h"

using namespace Platform;

namespace {

struct State {
  std::mutex mutex;
  int count = 0;
  std::filesystem::path path;  // the file the process's instances use
  std::wstring mutexName;
  HANDLE users = nullptr;      // the process's handle to the users' mutex
};

State& Process() {
  static State state;
  return state;
}

// The mutex of the processes that use `path`, named after the path's SHA-1; empty when hashing fails.
std::wstring UsersMutexName(const std::filesystem::path& path) {
  try {
    return Kestrune::MutexNameForPath(L"Kestrune Aurelay 4 DawLock ", path);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  return std::wstring();
}

HANDLE OpenUsersMutex(const std::wstring& name, BOOL owned) {
  return name.empty() ? nullptr : CreateMutexW(nullptr, owned, name.c_str());
}

bool IsPlainFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::filesystem::path DawLockFile::GetPath() {
  return Kestrune::GetLocalAppDataPath() / "Kestrune" / "Aurelay 4" / "Kestrune Projects" / ".dawLock";
}

int DawLockFile::GetInstanceCount() {
  State& state = Process();
  std::lock_guard lock(state.mutex);
  return state.count;
}

void DawLockFile::AddInstance() {
  State& state = Process();
  std::lock_guard lock(state.mutex);
  if (++state.count == 1) {
    try {
      state.path = GetPath();
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
      state.path.clear();
      return;
    }
    state.mutexName = UsersMutexName(state.path);
    state.users = OpenUsersMutex(state.mutexName, FALSE);
  }
  if (state.path.empty()) return;
  const bool serialised = state.users && WaitForSingleObject(state.users, INFINITE) != WAIT_FAILED;
  if (!IsPlainFile(state.path)) {
    std::error_code error;
    std::filesystem::create_directories(state.path.parent_path(), error);
    std::ofstream(state.path, std::ios::binary | std::ios::trunc) << "locked";
  }
  if (serialised) ReleaseMutex(state.users);
}

void DawLockFile::RemoveInstance() {
  State& state = Process();
  std::lock_guard lock(state.mutex);
  const bool last = state.count <= 1;
  if (state.count > 0) --state.count;
  if (!last || state.path.empty()) return;
  if (state.users) CloseHandle(state.users);
  state.users = nullptr;
  // Created anew, the mutex is this thread's: no other process can write the file before it is gone.
  HANDLE probe = OpenUsersMutex(state.mutexName, TRUE);
  const bool alone = !probe || GetLastError() != ERROR_ALREADY_EXISTS;
  if (alone && IsPlainFile(state.path)) {
    std::error_code error;
    std::filesystem::remove(state.path, error);
  }
  if (probe) {
    if (alone) ReleaseMutex(probe);
    CloseHandle(probe);
  }
  state.path.clear();
}
