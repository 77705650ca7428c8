#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/types.h"

// The running installation that custom actions are called in. Its state lives in files under
// <local app data>/Kestrune/Installer/Sessions/<handle>/, so that a custom-action library with its own copy
// of this layer reaches the same session as the installer that loaded it.

namespace Platform {

using MSIHANDLE = DWORD;
using MSIRUNMODE = int;

constexpr MSIRUNMODE MSIRUNMODE_REBOOTATEND = 6;
constexpr UINT ERROR_INSTALL_FAILURE = 1603;

// Sets a run mode of the installation. Only MSIRUNMODE_REBOOTATEND can be set; other modes answer
// ERROR_ACCESS_DENIED, an unknown handle ERROR_INVALID_HANDLE.
UINT MsiSetMode(MSIHANDLE install, MSIRUNMODE mode, BOOL state);
BOOL MsiGetMode(MSIHANDLE install, MSIRUNMODE mode);

// The installer's side: opens a session for the life of the object and removes its files afterwards.
class CInstallSession {
 public:
  // With `verboseLogging` false, verbose messages of the custom actions are not logged.
  explicit CInstallSession(bool verboseLogging = true);
  ~CInstallSession();
  CInstallSession(const CInstallSession&) = delete;
  CInstallSession& operator=(const CInstallSession&) = delete;

  MSIHANDLE Handle() const { return handle_; }
  std::vector<std::string> LogLines() const;

  // For the custom-action side: whether `install` names an open session, and appending to its log.
  static bool Exists(MSIHANDLE install);
  static bool IsVerbose(MSIHANDLE install);
  static void AppendLog(MSIHANDLE install, const std::string& line);

 private:
  MSIHANDLE handle_ = 0;
  std::filesystem::path folder_;
};

}  // namespace Platform
