#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/win32/kernelobject.h"
#include "platform/win32/tests/polling.h"
#include "platform/win32/process.h"
#include "platform/win32/processobject.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/wait.h"

namespace Platform {

// The helper program started as a real child process; killed and reaped when the object goes.
class CPeerProcess {
 public:
  explicit CPeerProcess(const std::string& arguments) {
    std::wstring line = L"\"" + Utf8ToWideText(KESTRUNE_WIN32_PEER) + L"\" " + Utf8ToWideText(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_));
  }
  ~CPeerProcess() {
    if (!info_.hProcess) return;
    TerminateProcess(info_.hProcess, 9);
    WaitForSingleObject(info_.hProcess, 10000);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  CPeerProcess(const CPeerProcess&) = delete;
  CPeerProcess& operator=(const CPeerProcess&) = delete;
  HANDLE process() const { return info_.hProcess; }
  DWORD id() const { return info_.dwProcessId; }

 private:
  PROCESS_INFORMATION info_{};
};

}  // namespace Platform
