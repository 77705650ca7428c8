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

// A helper program started as a real child process (with the test's environment); killed and reaped when
// the object goes.
class CPeerProcess {
 public:
#ifdef KESTRUNE_WIN32_PEER
  explicit CPeerProcess(const std::string& arguments) : CPeerProcess(KESTRUNE_WIN32_PEER, arguments) {}
#endif
  CPeerProcess(const std::string& program, const std::string& arguments) {
    std::wstring line = L"\"" + Utf8ToWideText(program) + L"\" " + Utf8ToWideText(arguments);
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
  // The exit code once it has ended within `milliseconds`, else STILL_ACTIVE (259).
  DWORD ExitCode(DWORD milliseconds = 30000) const {
    DWORD code = 259;
    if (WaitForSingleObject(info_.hProcess, milliseconds) == WAIT_OBJECT_0) GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION info_{};
};

}  // namespace Platform
