/*
 * Gives the compile-time vocabulary for addressing device properties: a key joins a GUID group
 * with a number, and a type code tells how the bytes of a value are to be read. Keys of one group
 * take their GUID from Detail and differ by pid alone. Status bits are flags meant to be combined
 * in one ULONG, whereas problem codes are plain numbers to be compared whole.
 */
#pragma once

// Device property keys and types, device node status bits and problem codes.

#include "platform/com/guid.h"
#include "platform/win32/types.h"

namespace Platform {

using DEVPROPTYPE = ULONG;
using DEVPROPID = ULONG;

// The pid means nothing without its fmtid: pid 3 is the problem code, the hardware ids or the
// driver version, depending on the group. Lookups must therefore compare whole keys.
struct DEVPROPKEY {
  GUID fmtid;
  DEVPROPID pid;

  friend bool operator==(const DEVPROPKEY&, const DEVPROPKEY&) = default;
  // Compares in member order, fmtid before pid, so the keys of one group sort next to each other.
  // Swapping the members would change that order.
  friend auto operator<=>(const DEVPROPKEY&, const DEVPROPKEY&) = default;
};
// A 16-byte GUID and a 4-byte pid with no padding. Arrays of keys cross the set-up interface, so
// the size must hold.
static_assert(sizeof(DEVPROPKEY) == 20);

constexpr DEVPROPTYPE DEVPROP_TYPE_EMPTY = 0x00000000;
constexpr DEVPROPTYPE DEVPROP_TYPE_UINT32 = 0x00000007;
constexpr DEVPROPTYPE DEVPROP_TYPE_GUID = 0x0000000D;
constexpr DEVPROPTYPE DEVPROP_TYPE_FILETIME = 0x00000010;
constexpr DEVPROPTYPE DEVPROP_TYPE_BOOLEAN = 0x00000011;
constexpr DEVPROPTYPE DEVPROP_TYPE_STRING = 0x00000012;
constexpr DEVPROPTYPE DEVPROP_TYPE_NTSTATUS = 0x00000018;
// A modifier and not a type by itself: it is ORed onto a base type to make a list of that type.
constexpr DEVPROPTYPE DEVPROP_TYPEMOD_LIST = 0x00002000;
// 0x12 | 0x2000 gives 0x2012. Comparing with DEVPROP_TYPE_STRING therefore does not match a list.
constexpr DEVPROPTYPE DEVPROP_TYPE_STRING_LIST = DEVPROP_TYPE_STRING | DEVPROP_TYPEMOD_LIST;

using DEVPROP_BOOLEAN = BYTE;
// True is 0xFF, not 1, so a test against 1 fails for a true value.
constexpr DEVPROP_BOOLEAN DEVPROP_TRUE = 0xFF;
constexpr DEVPROP_BOOLEAN DEVPROP_FALSE = 0x00;

namespace Detail {
inline constexpr GUID kDevNodeKeys{0x4340A6C5, 0x93FA, 0x4706, {0x97, 0x2C, 0x7B, 0x64, 0x80, 0x08, 0xA5, 0xA7}};
inline constexpr GUID kDeviceKeys{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}};
inline constexpr GUID kDriverKeys{0xA8B865DD, 0x2E3D, 0x4094, {0xAD, 0x97, 0xE5, 0x93, 0xA7, 0x0C, 0x75, 0xD6}};
inline constexpr GUID kDateKeys{0x83DA6326, 0x97A6, 0x4088, {0x94, 0x53, 0xA1, 0x92, 0x3F, 0x57, 0x3B, 0x29}};
inline constexpr GUID kPresenceKeys{0x540B947E, 0x8B40, 0x45BC, {0xA8, 0xA2, 0x6A, 0x0B, 0x89, 0x4C, 0xBD, 0xA2}};
}  // namespace Detail

inline constexpr DEVPROPKEY DEVPKEY_Device_DevNodeStatus{Detail::kDevNodeKeys, 2};
inline constexpr DEVPROPKEY DEVPKEY_Device_ProblemCode{Detail::kDevNodeKeys, 3};
inline constexpr DEVPROPKEY DEVPKEY_Device_ProblemStatus{Detail::kDevNodeKeys, 12};
inline constexpr DEVPROPKEY DEVPKEY_Device_HardwareIds{Detail::kDeviceKeys, 3};
inline constexpr DEVPROPKEY DEVPKEY_Device_Service{Detail::kDeviceKeys, 6};
inline constexpr DEVPROPKEY DEVPKEY_Device_ClassGuid{Detail::kDeviceKeys, 10};
inline constexpr DEVPROPKEY DEVPKEY_Device_ConfigFlags{Detail::kDeviceKeys, 12};
inline constexpr DEVPROPKEY DEVPKEY_Device_DriverDate{Detail::kDriverKeys, 2};
inline constexpr DEVPROPKEY DEVPKEY_Device_DriverVersion{Detail::kDriverKeys, 3};
inline constexpr DEVPROPKEY DEVPKEY_Device_InstallDate{Detail::kDateKeys, 100};
inline constexpr DEVPROPKEY DEVPKEY_Device_FirstInstallDate{Detail::kDateKeys, 101};
inline constexpr DEVPROPKEY DEVPKEY_Device_LastArrivalDate{Detail::kDateKeys, 102};
inline constexpr DEVPROPKEY DEVPKEY_Device_IsPresent{Detail::kPresenceKeys, 5};
inline constexpr DEVPROPKEY DEVPKEY_Device_HasProblem{Detail::kPresenceKeys, 6};
inline constexpr DEVPROPKEY DEVPKEY_Device_IsRebootRequired{Detail::kPresenceKeys, 16};

// Device node status bits.
constexpr ULONG DN_ROOT_ENUMERATED = 0x00000001;
constexpr ULONG DN_DRIVER_LOADED = 0x00000002;
constexpr ULONG DN_ENUM_LOADED = 0x00000004;
constexpr ULONG DN_STARTED = 0x00000008;
constexpr ULONG DN_MANUAL = 0x00000010;
constexpr ULONG DN_NEED_TO_ENUM = 0x00000020;
constexpr ULONG DN_NOT_FIRST_TIME = 0x00000040;
constexpr ULONG DN_HARDWARE_ENUM = 0x00000080;
constexpr ULONG DN_LIAR = 0x00000100;
constexpr ULONG DN_HAS_MARK = 0x00000200;
// Test with a mask: a status of 0x40A has this bit together with DN_STARTED and DN_DRIVER_LOADED.
constexpr ULONG DN_HAS_PROBLEM = 0x00000400;
constexpr ULONG DN_FILTERED = 0x00000800;
constexpr ULONG DN_MOVED = 0x00001000;
constexpr ULONG DN_DISABLEABLE = 0x00002000;
constexpr ULONG DN_REMOVABLE = 0x00004000;
constexpr ULONG DN_PRIVATE_PROBLEM = 0x00008000;
constexpr ULONG DN_MF_PARENT = 0x00010000;
constexpr ULONG DN_MF_CHILD = 0x00020000;

// Device node problem codes.
constexpr ULONG CM_PROB_NOT_CONFIGURED = 0x01;
// Device Manager shows these codes in decimal, so 0x0A appears there as code 10 and 0x16 as code
// 22.
constexpr ULONG CM_PROB_FAILED_START = 0x0A;
constexpr ULONG CM_PROB_DISABLED = 0x16;
constexpr ULONG CM_PROB_DEVICE_NOT_THERE = 0x18;
constexpr ULONG CM_PROB_FAILED_INSTALL = 0x1C;
constexpr ULONG CM_PROB_FAILED_ADD = 0x1F;
constexpr ULONG CM_PROB_PHANTOM = 0x2D;
constexpr ULONG CM_PROB_USED_BY_DEBUGGER = 0x35;

// Configuration flags.
constexpr ULONG CONFIGFLAG_FAILEDINSTALL = 0x00000040;

}  // namespace Platform
