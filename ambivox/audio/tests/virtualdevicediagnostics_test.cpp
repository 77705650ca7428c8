#include "ambivox/audio/virtualdevicediagnostics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32/clock.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;

std::vector<uint8_t> Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  return {p, p + size};
}
std::vector<uint8_t> Uint32(uint32_t v) { return Bytes(&v, sizeof v); }
std::vector<uint8_t> Date(int64_t unixSeconds) {
  const ULONGLONG value = UnixTimeToFileTimeUnits(unixSeconds, 0);
  const FILETIME fileTime{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
  return Bytes(&fileTime, sizeof fileTime);
}
std::vector<uint8_t> Text(const std::wstring& text) { return Bytes(text.c_str(), (text.size() + 1) * sizeof(WCHAR)); }

struct Case {
  const char* name;
  DEVPROPKEY key;
  DEVPROPTYPE type;
  std::vector<uint8_t> value;
  const char* expected;
};

TEST(VirtualDeviceDiagnostics, DescribesEachReportedProperty) {
  const Case cases[] = {
      {"status with names, bit 0x40000 unnamed", DEVPKEY_Device_DevNodeStatus, DEVPROP_TYPE_UINT32, Uint32(0x4200A),
       "DEVPKEY_Device_DevNodeStatus - 4200a(270346)\nDN_DRIVER_LOADED\nDN_STARTED\nDN_DISABLEABLE\n"},
      {"problem 28", DEVPKEY_Device_ProblemCode, DEVPROP_TYPE_UINT32, Uint32(28),
       "DEVPKEY_Device_ProblemCode - 1c(28)\nCM_PROB_FAILED_INSTALL\n"},
      {"no problem has no name", DEVPKEY_Device_ProblemCode, DEVPROP_TYPE_UINT32, Uint32(0),
       "DEVPKEY_Device_ProblemCode - 0(0)\n"},
      {"last problem name", DEVPKEY_Device_ProblemCode, DEVPROP_TYPE_UINT32, Uint32(0x35),
       "DEVPKEY_Device_ProblemCode - 35(53)\nCM_PROB_USED_BY_DEBUGGER\n"},
      {"problem past the table", DEVPKEY_Device_ProblemCode, DEVPROP_TYPE_UINT32, Uint32(0x36),
       "DEVPKEY_Device_ProblemCode - 36(54)\n"},
      {"negative status", DEVPKEY_Device_ProblemStatus, DEVPROP_TYPE_NTSTATUS, Uint32(0xC0000001),
       "DEVPKEY_Device_ProblemStatus - c0000001(-1073741823)\n"},
      {"config flags skip 0x1000", DEVPKEY_Device_ConfigFlags, DEVPROP_TYPE_UINT32, Uint32(0x41001),
       "DEVPKEY_Device_ConfigFlags - 41001(266241)\nCONFIGFLAG_DISABLED\nCONFIGFLAG_BOOT_DEVICE\n"},
      {"config flag after the gap", DEVPKEY_Device_ConfigFlags, DEVPROP_TYPE_UINT32, Uint32(0x2000),
       "DEVPKEY_Device_ConfigFlags - 2000(8192)\nCONFIGFLAG_PARTIAL_LOG_CONF\n"},
      {"service", DEVPKEY_Device_Service, DEVPROP_TYPE_STRING, Text(L"kestrune_VirtualDevice"),
       "DEVPKEY_Device_Service: kestrune_VirtualDevice\n"},
      {"driver version", DEVPKEY_Device_DriverVersion, DEVPROP_TYPE_STRING, Text(L"1.0.0.0"),
       "DEVPKEY_Device_DriverVersion: 1.0.0.0\n"},
      {"driver date", DEVPKEY_Device_DriverDate, DEVPROP_TYPE_FILETIME, Date(1589414400),
       "DEVPKEY_Device_DriverDate - 2020-05-14 00:00:00\n"},
      {"install date", DEVPKEY_Device_InstallDate, DEVPROP_TYPE_FILETIME, Date(1609502645),
       "DEVPKEY_Device_InstallDate - 2021-01-01 12:04:05\n"},
      {"first install date", DEVPKEY_Device_FirstInstallDate, DEVPROP_TYPE_FILETIME, Date(0),
       "DEVPKEY_Device_FirstInstallDate - 1970-01-01 00:00:00\n"},
      {"last arrival date", DEVPKEY_Device_LastArrivalDate, DEVPROP_TYPE_FILETIME, Date(1589414400 + 59),
       "DEVPKEY_Device_LastArrivalDate - 2020-05-14 00:00:59\n"},
      {"present", DEVPKEY_Device_IsPresent, DEVPROP_TYPE_BOOLEAN, {0xFF}, "DEVPKEY_Device_IsPresent - 255\n"},
      {"has problem", DEVPKEY_Device_HasProblem, DEVPROP_TYPE_BOOLEAN, {0x00}, "DEVPKEY_Device_HasProblem - 0\n"},
      {"reboot", DEVPKEY_Device_IsRebootRequired, DEVPROP_TYPE_BOOLEAN, {0xFF},
       "DEVPKEY_Device_IsRebootRequired - 255\n"},
      // Nothing for what is not reported, nor for values that do not fit their type.
      {"other key", DEVPKEY_Device_HardwareIds, DEVPROP_TYPE_STRING, Text(L"*KESTRUNEDevice"), ""},
      {"listed key of another type", DEVPKEY_Device_ProblemCode, DEVPROP_TYPE_STRING, Text(L"x"), ""},
      {"short number", DEVPKEY_Device_DevNodeStatus, DEVPROP_TYPE_UINT32, {1, 2, 3}, ""},
      {"short date", DEVPKEY_Device_DriverDate, DEVPROP_TYPE_FILETIME, Uint32(1), ""},
      {"empty boolean", DEVPKEY_Device_IsPresent, DEVPROP_TYPE_BOOLEAN, {}, ""},
      {"date the calendar rejects", DEVPKEY_Device_DriverDate, DEVPROP_TYPE_FILETIME,
       std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0x80}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DescribeDeviceProperty(c.key, c.type, c.value.data(), c.value.size()), c.expected) << c.name;
}

TEST(VirtualDeviceDiagnostics, StringWithoutTerminatorStopsAtTheValuesEnd) {
  const std::wstring text = L"abc";
  const auto bytes = Bytes(text.data(), text.size() * sizeof(WCHAR));  // no terminator
  EXPECT_EQ(DescribeDeviceProperty(DEVPKEY_Device_Service, DEVPROP_TYPE_STRING, bytes.data(), bytes.size()),
            "DEVPKEY_Device_Service: abc\n");
}

}  // namespace
}  // namespace Kestrune::Audio
