#pragma once

namespace Kestrune::SoftwareManagement {

// The launch-at-log-on entry "AurelayAmbivox" under HKEY_CURRENT_USER
// "Software\Microsoft\Windows\CurrentVersion\Run": true writes the executable's path in quotes followed
// by " --hide-ambivox" (REG_SZ), false deletes it (a missing entry is no error). Registry errors throw
// "RegCreateKeyEx() failed with %d", "RegSetValueEx() failed with %d" or "RegDeleteValue() failed with %d"
// (kind 3).
void SetLaunchOnStartup(bool enabled);

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kStartupValueName = L"AurelayAmbivox";
constexpr const char* kStartupArguments = "--hide-ambivox";

}  // namespace Kestrune::SoftwareManagement
