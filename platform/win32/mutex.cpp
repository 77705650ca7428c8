#include "platform/win32/mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <utility>

#include "platform/win32/failureinjection.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/sessionfolder.h"
#include "platform/win32/stringconversion.h"

namespace Platform {
namespace {

constexpr uint32_t kMagic = 0x4B4D5458;  // "KMTX"

struct SharedState {
  std::atomic<uint32_t> magic;
  pthread_mutex_t mutex;
};

void InitialiseLock(pthread_mutex_t* mutex, bool shared) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  if (shared) pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

// The lock of one mutex as this process sees it; every handle of one name in the process shares it.
class CMutexState {
 public:
  // A private mutex of this process.
  CMutexState() : private_(std::make_unique<SharedState>()), state_(private_.get()) { InitialiseLock(&state_->mutex, false); }
  // A shared mutex mapped from `fd`, which holds a shared lock on its file for as long as it is open.
  CMutexState(int fd, SharedState* state) : fd_(fd), state_(state) {}
  ~CMutexState() {
    // glibc links owned robust locks into the owning thread's list: memory still owned must stay mapped.
    if (owned_ > 0) {
      private_.release();
      return;
    }
    if (fd_ >= 0) {
      munmap(state_, sizeof(SharedState));
      close(fd_);
    }
  }
  CMutexState(const CMutexState&) = delete;
  CMutexState& operator=(const CMutexState&) = delete;

  // Nothing when another thread owns the lock; else whether it was abandoned.
  std::optional<bool> TryLock() {
    const int result = pthread_mutex_trylock(&state_->mutex);
    if (result == EOWNERDEAD) {
      pthread_mutex_consistent(&state_->mutex);
      owned_ = 1;  // the dead owner's takings are void; the new owner holds it once
      return true;
    }
    if (result != 0) return std::nullopt;
    ++owned_;
    return false;
  }
  bool Unlock() {
    if (pthread_mutex_unlock(&state_->mutex) != 0) return false;
    --owned_;
    return true;
  }

 private:
  std::unique_ptr<SharedState> private_;
  int fd_ = -1;
  SharedState* state_;
  std::atomic<int> owned_{0};  // takings by the (one) owning thread when it is of this process
};

class CMutex : public CWaitableObject {
 public:
  CMutex(std::shared_ptr<CMutexState> state, bool named) : state_(std::move(state)), named_(named) {}

  std::optional<bool> TryAcquire(DWORD) override { return state_->TryLock(); }
  // Used by wait-all, which named mutexes refuse; all takers of a private mutex hold the dispatcher's lock.
  bool IsSignaled(DWORD) const override {
    const auto abandoned = state_->TryLock();
    if (!abandoned) return false;
    pendingAbandoned_ = *abandoned;
    state_->Unlock();
    return true;
  }
  bool Acquire(DWORD) override {
    state_->TryLock();
    return std::exchange(pendingAbandoned_, false);
  }
  bool IsCrossProcess() const override { return named_; }
  bool Release() { return state_->Unlock(); }

 private:
  std::shared_ptr<CMutexState> state_;
  const bool named_;
  mutable bool pendingAbandoned_ = false;
};

// Object names become file names: bytes outside [A-Za-z0-9._-] as %XX.
std::string FileNameOf(const std::wstring& name) {
  static const char* hex = "0123456789ABCDEF";
  std::string file = "mutex-";
  for (unsigned char c : WideToUtf8Text(name)) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      file += static_cast<char>(c);
    } else {
      file += '%';
      file += hex[c >> 4];
      file += hex[c & 15];
    }
  }
  return file;
}

struct NamedStates {
  std::mutex mutex;
  std::map<std::wstring, std::weak_ptr<CMutexState>> states;
};

NamedStates& Named() {
  static NamedStates named;
  return named;
}

// Opens or creates the shared state of `name`; `created` tells which. Sets the last error on failure.
std::shared_ptr<CMutexState> OpenShared(const std::wstring& name, bool& created) {
  const std::string file = FileNameOf(name);
  if (file.size() > 200) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  auto folder = CSessionFolder::Get("objects");
  if (!folder) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // The guard orders creation against opening; a file nobody holds a shared lock on is stale and made anew.
  const int guard = open((*folder / ".guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (guard < 0 || flock(guard, LOCK_EX) != 0) {
    if (guard >= 0) close(guard);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  std::shared_ptr<CMutexState> result;
  const int fd = open((*folder / file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    created = flock(fd, LOCK_EX | LOCK_NB) == 0;
    bool ready = created ? ftruncate(fd, sizeof(SharedState)) == 0 : flock(fd, LOCK_SH) == 0;
    void* memory = ready ? mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (memory != MAP_FAILED) {
      auto* state = static_cast<SharedState*>(memory);
      if (created) {
        InitialiseLock(&state->mutex, true);
        state->magic = kMagic;
        flock(fd, LOCK_SH);
      }
      if (state->magic == kMagic) {
        result = std::make_shared<CMutexState>(fd, state);
      } else {
        munmap(memory, sizeof(SharedState));
      }
    }
    if (!result) close(fd);
  }
  flock(guard, LOCK_UN);
  close(guard);
  if (!result) SetLastError(ERROR_INVALID_HANDLE);
  return result;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  if (auto code = CFailureInjection::Take("CreateMutexW")) {
    SetLastError(*code);
    return nullptr;
  }
  std::shared_ptr<CMutexState> state;
  bool created = true;
  if (name && *name) {
    auto& named = Named();
    std::lock_guard lock(named.mutex);
    state = named.states[name].lock();
    if (state) {
      created = false;
    } else {
      state = OpenShared(name, created);
      if (!state) return nullptr;
      named.states[name] = state;
    }
  } else {
    state = std::make_shared<CMutexState>();
  }
  if (created && initialOwner) state->TryLock();
  SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return CHandleTable::Insert(std::make_shared<CMutex>(std::move(state), name && *name));
}

BOOL ReleaseMutex(HANDLE handle) {
  if (auto code = CFailureInjection::Take("ReleaseMutex")) {
    SetLastError(*code);
    return FALSE;
  }
  auto mutex = CHandleTable::FindAs<CMutex>(handle);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(CDispatcher::Mutex());
  if (!mutex->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  CDispatcher::NotifyAll();
  return TRUE;
}

}  // namespace Platform
