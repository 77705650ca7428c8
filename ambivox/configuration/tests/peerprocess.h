#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/kernelobject.h"
#include "platform/win32/processobject.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/wait.h"

namespace AmbivoxConfigTesting {

// The peer program (tests/helper/configpeer.cpp) as a real child process, with the test's environment;
// killed and reaped when the object goes.
class CConfigPeer {
 public:
  explicit CConfigPeer(const std::string& arguments) {
    std::wstring line = L"\"" + Platform::Utf8ToWideText(KESTRUNE_CONFIG_PEER) + L"\" " +
                        Platform::Utf8ToWideText(arguments);
    Platform::STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    EXPECT_TRUE(Platform::CreateProcessW(nullptr, line.data(), nullptr, nullptr, Platform::TRUE, 0, nullptr, nullptr,
                                         &startup, &info_));
  }
  ~CConfigPeer() {
    if (!info_.hProcess) return;
    Platform::TerminateProcess(info_.hProcess, 9);
    Platform::WaitForSingleObject(info_.hProcess, 10000);
    Platform::CloseHandle(info_.hProcess);
    Platform::CloseHandle(info_.hThread);
  }
  CConfigPeer(const CConfigPeer&) = delete;
  CConfigPeer& operator=(const CConfigPeer&) = delete;

  // The exit code once it has ended (within 30 seconds), else 259.
  Platform::DWORD ExitCode() const {
    Platform::DWORD code = 259;
    if (Platform::WaitForSingleObject(info_.hProcess, 30000) == Platform::WAIT_OBJECT_0)
      Platform::GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  Platform::PROCESS_INFORMATION info_{};
};

}  // namespace AmbivoxConfigTesting
