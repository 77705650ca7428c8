#pragma once

#include <gtest/gtest.h>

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
#include "platform/win32/mutex.h"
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

// Serialises the tests, in any test program, that start the applications or depend on which of them run:
// the process list is the whole system's.
class CApplicationProcessesLock {
 public:
  CApplicationProcessesLock() : mutex_(Platform::CreateMutexW(nullptr, Platform::FALSE, L"kestrune-tests-application-processes")) {
    Platform::WaitForSingleObject(mutex_, Platform::INFINITE);
  }
  ~CApplicationProcessesLock() {
    Platform::ReleaseMutex(mutex_);
    Platform::CloseHandle(mutex_);
  }
  CApplicationProcessesLock(const CApplicationProcessesLock&) = delete;
  CApplicationProcessesLock& operator=(const CApplicationProcessesLock&) = delete;

 private:
  Platform::HANDLE mutex_;
};

using Platform::Eventually;
using Platform::UniqueName;

}  // namespace Kestrune
