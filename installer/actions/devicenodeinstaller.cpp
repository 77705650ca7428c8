#include "installer/actions/devicenodeinstaller.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "installer/actions/hardwareidlist.h"
#include "platform/com/guid.h"
#include "platform/ks/setupapi.h"
#include "platform/msi/wcautil.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/stringconversion.h"

namespace Kestrune::Installer {

using namespace Platform;

namespace {

constexpr const wchar_t* kHardwareId = L"*KESTRUNEDevice";
constexpr const wchar_t* kMediaClassText = L"{4d36e96c-e325-11ce-bfc1-08002be10318}";

void Log(const char* text) { WcaLog(LOGMSG_VERBOSE, "%s", text); }
void Log(const std::string& text, long long number) { WcaLog(LOGMSG_VERBOSE, "%s : %lld", text.c_str(), number); }

// The node's hardware-id property, or false after logging `sizeText` or `readText` with the error.
bool ReadHardwareIds(HDEVINFO set, SP_DEVINFO_DATA& node, std::vector<BYTE>& bytes, const char* sizeText,
                     const char* readText) {
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  SetLastError(ERROR_SUCCESS);
  SetupDiGetDevicePropertyW(set, &node, &DEVPKEY_Device_HardwareIds, &type, nullptr, 0, &size, 0);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    Log(sizeText, GetLastError());
    return false;
  }
  bytes.assign(size, 0);
  if (!SetupDiGetDevicePropertyW(set, &node, &DEVPKEY_Device_HardwareIds, &type, bytes.data(), size, &size, 0)) {
    Log(readText, GetLastError());
    return false;
  }
  bytes.resize(std::min<size_t>(size, bytes.size()));
  return true;
}

bool HoldsHardwareId(const CHardwareIdList& list, bool logIds) {
  for (const std::wstring& id : list.Ids()) {
    if (logIds) Log("DeviceId found " + WideToUtf8Text(id), 0);
    if (CHardwareIdList::SameId(id, kHardwareId)) return true;
  }
  return false;
}

bool FindDevice(HDEVINFO set) {
  SP_DEVINFO_DATA node{};
  node.cbSize = sizeof node;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &node); ++index) {
    std::vector<BYTE> bytes;
    if (!ReadHardwareIds(set, node, bytes, "SetupDiGetDeviceProperty exited with error code",
                         "SetupDiGetDeviceProperty(get device HW id) exited with error code"))
      continue;
    const CHardwareIdList list(bytes);
    if (!list.IsTerminated()) {
      Log("Buffer is not null terminated!");
      continue;
    }
    if (HoldsHardwareId(list, true)) return true;
  }
  return false;
}

HDEVINFO MediaDevices(const GUID& mediaClass) {
  const HDEVINFO set = SetupDiGetClassDevsExW(&mediaClass, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  if (set == INVALID_HANDLE_VALUE) Log("SetupDiGetClassDevsEx returned INVALID_HANDLE_VALUE");
  return set;
}

GUID MediaClass() {
  GUID mediaClass{};
  IIDFromString(kMediaClassText, &mediaClass);
  return mediaClass;
}

}  // namespace

UINT CDeviceNodeInstaller::Create() {
  const GUID mediaClass = MediaClass();
  const HDEVINFO existing = MediaDevices(mediaClass);
  if (existing == INVALID_HANDLE_VALUE) return ERROR_INSTALL_FAILURE;
  const bool found = FindDevice(existing);
  SetupDiDestroyDeviceInfoList(existing);
  if (found) {
    Log("Existing device found.");
    return ERROR_SUCCESS;
  }
  Log("Existing device not found, creating new device.");

  const HDEVINFO list = SetupDiCreateDeviceInfoList(&mediaClass, nullptr);
  if (list == INVALID_HANDLE_VALUE) {
    Log("Device info list initialization failed.");
    return ERROR_INSTALL_FAILURE;
  }
  SP_DEVINFO_DATA node{};
  node.cbSize = sizeof node;
  UINT result = ERROR_INSTALL_FAILURE;
  // The list of one id: the id, its terminator and the list's.
  std::vector<WCHAR> ids(kHardwareId, kHardwareId + std::wcslen(kHardwareId));
  ids.insert(ids.end(), {0, 0});
  if (!SetupDiCreateDeviceInfoW(list, L"MEDIA", &mediaClass, nullptr, nullptr, DICD_GENERATE_ID, &node)) {
    Log("Device info data initialization failed", GetLastError());
  } else if (!SetupDiSetDeviceRegistryPropertyW(list, &node, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(ids.data()),
                                                static_cast<DWORD>(ids.size() * sizeof(WCHAR)))) {
    Log("Set SPDRP_HARDWAREID failed.");
  } else if (!SetupDiCallClassInstaller(DIF_REGISTERDEVICE, list, &node)) {
    Log("DIF_REGISTERDEVICE failed.");
  } else {
    Log("Created a device.");
    result = ERROR_SUCCESS;
  }
  SetupDiDestroyDeviceInfoList(list);
  return result;
}

UINT CDeviceNodeInstaller::Remove(MSIHANDLE install) {
  GUID mediaClass{};
  Log("IIDFromString exited with", IIDFromString(kMediaClassText, &mediaClass));
  const HDEVINFO set = MediaDevices(mediaClass);
  if (set == INVALID_HANDLE_VALUE) return ERROR_INSTALL_FAILURE;
  SP_DEVINFO_DATA node{};
  node.cbSize = sizeof node;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &node); ++index) {
    std::vector<BYTE> bytes;
    if (!ReadHardwareIds(set, node, bytes, "SetupDiGetDeviceProperty(deviceInfoDataSize) exited with error code",
                         "SetupDiGetDeviceProperty(deviceInfoData) exited with error code"))
      continue;
    const CHardwareIdList list(bytes);
    if (!list.IsTerminated() || !HoldsHardwareId(list, false)) continue;
    if (!SetupDiCallClassInstaller(DIF_REMOVE, set, &node)) {
      Log("Remove device failed.", GetLastError());
      continue;
    }
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    if (SetupDiGetDeviceInstallParamsW(set, &node, &params) && (params.Flags & (DI_NEEDRESTART | DI_NEEDREBOOT)) &&
        MsiSetMode(install, MSIRUNMODE_REBOOTATEND, TRUE) != ERROR_SUCCESS)
      Log("Failed to schedule reboot.");
    Log("Removed a device.");
  }
  SetupDiDestroyDeviceInfoList(set);
  return ERROR_SUCCESS;
}

}  // namespace Kestrune::Installer
