#include "core/softwaremanagement/operatingsystemtags.h"

#include "platform/win32/osversion.h"

namespace Kestrune::SoftwareManagement {

std::vector<std::string> GetOperatingSystemTags() {
  Platform::OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (Platform::RtlGetVersion(&info) != Platform::S_OK) return {"os_other", "os_version_unknown"};
  return {info.dwPlatformId == Platform::VER_PLATFORM_WIN32_NT ? "os_win" : "os_other",
          "os_version_" + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion)};
}

}  // namespace Kestrune::SoftwareManagement
