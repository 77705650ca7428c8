#pragma once

#include "platform/win32/types.h"

namespace Platform {

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr DWORD VER_PLATFORM_OTHER = 0;  // not Windows: the system here is Linux

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};

// The running system's version: here the Linux kernel's release (major, minor, patch as the build) with
// platform VER_PLATFORM_OTHER. E_INVALIDARG when the size field is too small.
HRESULT RtlGetVersion(OSVERSIONINFOW* information);

}  // namespace Platform
