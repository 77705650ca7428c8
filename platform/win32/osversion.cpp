#include "platform/win32/osversion.h"

#include <sys/utsname.h>

#include <cstdio>

#include "platform/win32/failureinjection.h"

namespace Platform {

HRESULT RtlGetVersion(OSVERSIONINFOW* information) {
  if (auto code = CFailureInjection::Take("RtlGetVersion")) return static_cast<HRESULT>(*code);
  if (!information || information->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) return E_INVALIDARG;
  utsname name{};
  unsigned major = 0, minor = 0, patch = 0;
  if (uname(&name) == 0) std::sscanf(name.release, "%u.%u.%u", &major, &minor, &patch);
  information->dwMajorVersion = major;
  information->dwMinorVersion = minor;
  information->dwBuildNumber = patch;
  information->dwPlatformId = VER_PLATFORM_OTHER;
  information->szCSDVersion[0] = L'\0';
  return S_OK;
}

}  // namespace Platform
