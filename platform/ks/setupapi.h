#pragma once

// Device installation functions over the machine's device store: look-up of nodes, interfaces and
// properties, and the creation and removal of nodes. Failures set the last error; character counts are
// in WCHARs, buffer sizes in bytes.

#include "platform/com/guid.h"
#include "platform/ks/devpropkey.h"
#include "platform/win32/types.h"

namespace Platform {

using HDEVINFO = void*;
using DI_FUNCTION = UINT;

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
static_assert(sizeof(SP_DEVINFO_DATA) == 32);

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);

// Variable length: the path runs past the declared one WCHAR, up to the size the caller gave.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;  // 8
  WCHAR DevicePath[1];
};
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);

struct SP_DEVINSTALL_PARAMS_W {
  DWORD cbSize;
  DWORD Flags;
  DWORD FlagsEx;
  HWND hwndParent;
  void* InstallMsgHandler;
  LPVOID InstallMsgHandlerContext;
  void* FileQueue;
  ULONG_PTR ClassInstallReserved;
  DWORD Reserved;
  WCHAR DriverPath[MAX_PATH];
};

// SetupDiGetClassDevs(Ex)W flags.
constexpr DWORD DIGCF_DEFAULT = 0x00000001;
constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD DIGCF_ALLCLASSES = 0x00000004;
constexpr DWORD DIGCF_PROFILE = 0x00000008;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010;

// Registry properties of a node.
constexpr DWORD SPDRP_HARDWAREID = 0x00000001;
constexpr DWORD SPDRP_SERVICE = 0x00000004;

// Registry value types the registry properties come in.
constexpr DWORD REG_SZ_TYPE = 1;
constexpr DWORD REG_MULTI_SZ_TYPE = 7;

// SP_DEVICE_INTERFACE_DATA.Flags.
constexpr DWORD SPINT_ACTIVE = 0x00000001;

// SetupDiCreateDeviceInfoW flags.
constexpr DWORD DICD_GENERATE_ID = 0x00000001;

// Class installer functions.
constexpr DI_FUNCTION DIF_REMOVE = 0x00000005;
constexpr DI_FUNCTION DIF_REGISTERDEVICE = 0x00000019;

// SP_DEVINSTALL_PARAMS_W.Flags.
constexpr DWORD DI_NEEDRESTART = 0x00000080;
constexpr DWORD DI_NEEDREBOOT = 0x00000100;

// Errors of the device installation functions.
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
constexpr DWORD ERROR_INVALID_CLASS = 0xE0000206;
constexpr DWORD ERROR_DEVINST_ALREADY_EXISTS = 0xE0000207;
constexpr DWORD ERROR_INVALID_REG_PROPERTY = 0xE0000209;
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;

// --- look-up

// A snapshot of the store. DIGCF_PRESENT keeps present nodes; DIGCF_ALLCLASSES ignores `classGuid`;
// DIGCF_DEVICEINTERFACE keeps the nodes that have an enabled interface of the class (`classGuid` is then an
// interface class); `enumerator` restricts it to the one node of that instance id. INVALID_HANDLE_VALUE on
// failure.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags);
// The same, with an existing set to add to (null here) and a machine name (null: this computer). Flags 0
// lists every node of the setup class `classGuid`, present or not.
HDEVINFO SetupDiGetClassDevsExW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags, HDEVINFO set,
                                LPCWSTR machineName, LPVOID reserved);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

// The index-th node of the set: ERROR_NO_MORE_ITEMS past the end; a cbSize other than 32:
// ERROR_INVALID_USER_BUFFER.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);
// SPDRP_SERVICE (REG_SZ) or SPDRP_HARDWAREID (REG_MULTI_SZ), as WCHARs with their terminators. No value:
// ERROR_INVALID_DATA; a buffer too small: ERROR_INSUFFICIENT_BUFFER with `requiredSize` in bytes.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, DWORD* valueType,
                                       BYTE* buffer, DWORD bufferSize, DWORD* requiredSize);
// The instance id with its terminator; `size` and `requiredSize` in WCHARs.
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, LPWSTR id, DWORD size, DWORD* requiredSize);
// The index-th enabled interface of class `interfaceClass`, of `data`'s node or (null) of the set's nodes.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* data, const GUID* interfaceClass, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* interfaceData);
// The interface's path. A null `detail` (with size 0) or a size too small: ERROR_INSUFFICIENT_BUFFER with
// `requiredSize` = 4 + (length + 1) × sizeof(WCHAR); a detail whose cbSize is not 8: ERROR_INVALID_USER_BUFFER.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD* requiredSize,
                                      SP_DEVINFO_DATA* data);
// The node's keys in a fixed order; `count` and `requiredCount` in keys. Too small: ERROR_INSUFFICIENT_BUFFER.
BOOL SetupDiGetDevicePropertyKeys(HDEVINFO set, SP_DEVINFO_DATA* data, DEVPROPKEY* keys, DWORD count,
                                  DWORD* requiredCount, DWORD flags);
// A typed value: a missing key gives ERROR_NOT_FOUND; too small (a null buffer with size 0 included):
// ERROR_INSUFFICIENT_BUFFER with `requiredSize` in bytes and the type.
BOOL SetupDiGetDevicePropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, const DEVPROPKEY* key, DEVPROPTYPE* type,
                               BYTE* buffer, DWORD bufferSize, DWORD* requiredSize, DWORD flags);

// --- node creation and removal

// An empty set of the setup class `classGuid`, to create nodes in.
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent);
// With DICD_GENERATE_ID: a pending node "ROOT\<name>\NNNN", the first free number; it becomes present with
// DIF_REGISTERDEVICE and is forgotten when the set is destroyed before.
BOOL SetupDiCreateDeviceInfoW(HDEVINFO set, LPCWSTR name, const GUID* classGuid, LPCWSTR description, HWND parent,
                              DWORD flags, SP_DEVINFO_DATA* data);
// SPDRP_HARDWAREID: a REG_MULTI_SZ list of WCHARs, `size` bytes.
BOOL SetupDiSetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, const BYTE* buffer,
                                       DWORD size);
// DIF_REGISTERDEVICE makes a pending node present (and binds it); DIF_REMOVE deletes the node, with
// DI_NEEDREBOOT in its install parameters when a handle is still open on it.
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, SP_DEVINFO_DATA* data);
BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO set, SP_DEVINFO_DATA* data, SP_DEVINSTALL_PARAMS_W* params);

}  // namespace Platform
