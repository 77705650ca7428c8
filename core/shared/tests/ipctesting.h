#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/shared/ipcmessagewindow.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/wait.h"
#include "platform/win32/process.h"
#include "platform/win32/tests/polling.h"
#include "platform/win32/thread.h"

namespace Kestrune {

// Keeps what a receiver was given.
class CRecordingListener : public IIPCMessageListener {
 public:
  struct Call {
    CIPCResponse response;
    std::string data;
  };
  void OnIPCMessage(const std::shared_ptr<CIPCResponse>& response, const std::string& data) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({*response, data});
  }
  std::vector<Call> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<Call> calls_;
};

// A CIPCMessageWindow on a thread of its own that runs the message loop, as an application's UI thread does.
class CReceiverThread {
 public:
  CReceiverThread(const std::wstring& name, IIPCMessageListener* listener, bool dispatchEmpty = false) {
    std::promise<Platform::DWORD> started;
    thread_ = std::thread([&, name, listener, dispatchEmpty] {
      std::optional<CIPCMessageWindow> window;
      try {
        window.emplace(name, listener, dispatchEmpty);
        window_ = window->GetWindow();
      } catch (...) {
      }
      started.set_value(Platform::GetCurrentThreadId());
      Platform::MSG message;
      while (Platform::GetMessageW(&message, nullptr, 0, 0) > 0) Platform::DispatchMessageW(&message);
    });
    threadId_ = started.get_future().get();
  }
  ~CReceiverThread() {
    Platform::PostThreadMessageW(threadId_, Platform::WM_QUIT, 0, 0);
    thread_.join();
  }
  Platform::HWND window() const { return window_; }

 private:
  std::thread thread_;
  Platform::DWORD threadId_ = 0;
  Platform::HWND window_ = nullptr;
};

// Serialises the tests, in any test program and any run on this machine, that start the applications or
// depend on which of them run: the process list is the whole system's. Every test program has a session
// folder of its own, whose named objects no other program sees, so the lock is one on the system's
// temporary folder itself: every process finds it, it leaves nothing behind, and it ends with its holder.
class CApplicationProcessesLock {
 public:
  CApplicationProcessesLock() : fd_(open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    int result = -1;
    if (fd_ >= 0) {
      do {
        result = flock(fd_, LOCK_EX);
      } while (result != 0 && errno == EINTR);
    }
    if (result != 0) ADD_FAILURE() << "the application processes' lock on /tmp: errno " << errno;
  }
  ~CApplicationProcessesLock() {
    if (fd_ >= 0) close(fd_);
  }
  CApplicationProcessesLock(const CApplicationProcessesLock&) = delete;
  CApplicationProcessesLock& operator=(const CApplicationProcessesLock&) = delete;

 private:
  int fd_;
};

using Platform::Eventually;
using Platform::UniqueName;

}  // namespace Kestrune
