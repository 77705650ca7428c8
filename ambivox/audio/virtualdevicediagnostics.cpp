/*
 * Writes the state of a service's device nodes to the debug log as readable text. For each node,
 * the property keys are listed, each value is fetched into a growing buffer, and the raw bytes are
 * passed to a formatter. The formatter prints only properties from a fixed table whose type and
 * size agree with it, and returns an empty string for the rest. Status and configuration values
 * are also spelled out flag by flag, and problem codes by name. Failures here shorten the text and
 * are not reported to the caller.
 */
#include "ambivox/audio/virtualdevicediagnostics.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <vector>

#include "ambivox/audio/foreachservicenode.h"
#include "core/shared/logger.h"
#include "core/shared/textconversion.h"
#include "platform/ks/ks.h"
#include "platform/ks/setupapi.h"
#include "platform/win32/clock.h"
#include "platform/win32/lasterror.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

// The index is the bit number, so the order must not change: DN_HAS_PROBLEM at index 10 stands for
// 0x400.
constexpr const char* kStatusNames[] = {
    "DN_ROOT_ENUMERATED", "DN_DRIVER_LOADED", "DN_ENUM_LOADED",   "DN_STARTED",         "DN_MANUAL",
    "DN_NEED_TO_ENUM",    "DN_NOT_FIRST_TIME", "DN_HARDWARE_ENUM", "DN_LIAR",            "DN_HAS_MARK",
    "DN_HAS_PROBLEM",     "DN_FILTERED",      "DN_MOVED",         "DN_DISABLEABLE",     "DN_REMOVABLE",
    "DN_PRIVATE_PROBLEM", "DN_MF_PARENT",     "DN_MF_CHILD"};

// Bit 0x1000 has no name.
constexpr const char* kConfigNames[] = {"CONFIGFLAG_DISABLED",
                                        "CONFIGFLAG_REMOVED",
                                        "CONFIGFLAG_MANUAL_INSTALL",
                                        "CONFIGFLAG_IGNORE_BOOT_LC",
                                        "CONFIGFLAG_NET_BOOT",
                                        "CONFIGFLAG_REINSTALL",
                                        "CONFIGFLAG_FAILEDINSTALL",
                                        "CONFIGFLAG_CANTSTOPACHILD",
                                        "CONFIGFLAG_OKREMOVEROM",
                                        "CONFIGFLAG_NOREMOVEEXIT",
                                        "CONFIGFLAG_FINISH_INSTALL",
                                        "CONFIGFLAG_NEEDS_FORCED_CONFIG",
                                        nullptr,
                                        "CONFIGFLAG_PARTIAL_LOG_CONF",
                                        "CONFIGFLAG_SUPPRESS_SURPRISE",
                                        "CONFIGFLAG_VERIFY_HARDWARE",
                                        "CONFIGFLAG_FINISHINSTALL_UI",
                                        "CONFIGFLAG_FINISHINSTALL_ACTION",
                                        "CONFIGFLAG_BOOT_DEVICE"};

// Codes 1 to 0x35.
constexpr const char* kProblemNames[] = {"CM_PROB_NOT_CONFIGURED",
                                         "CM_PROB_DEVLOADER_FAILED",
                                         "CM_PROB_OUT_OF_MEMORY",
                                         "CM_PROB_ENTRY_IS_WRONG_TYPE",
                                         "CM_PROB_LACKED_ARBITRATOR",
                                         "CM_PROB_BOOT_CONFIG_CONFLICT",
                                         "CM_PROB_FAILED_FILTER",
                                         "CM_PROB_DEVLOADER_NOT_FOUND",
                                         "CM_PROB_INVALID_DATA",
                                         "CM_PROB_FAILED_START",
                                         "CM_PROB_LIAR",
                                         "CM_PROB_NORMAL_CONFLICT",
                                         "CM_PROB_NOT_VERIFIED",
                                         "CM_PROB_NEED_RESTART",
                                         "CM_PROB_REENUMERATION",
                                         "CM_PROB_PARTIAL_LOG_CONF",
                                         "CM_PROB_UNKNOWN_RESOURCE",
                                         "CM_PROB_REINSTALL",
                                         "CM_PROB_REGISTRY",
                                         "CM_PROB_VXDLDR",
                                         "CM_PROB_WILL_BE_REMOVED",
                                         "CM_PROB_DISABLED",
                                         "CM_PROB_DEVLOADER_NOT_READY",
                                         "CM_PROB_DEVICE_NOT_THERE",
                                         "CM_PROB_MOVED",
                                         "CM_PROB_TOO_EARLY",
                                         "CM_PROB_NO_VALID_LOG_CONF",
                                         "CM_PROB_FAILED_INSTALL",
                                         "CM_PROB_HARDWARE_DISABLED",
                                         "CM_PROB_CANT_SHARE_IRQ",
                                         "CM_PROB_FAILED_ADD",
                                         "CM_PROB_DISABLED_SERVICE",
                                         "CM_PROB_TRANSLATION_FAILED",
                                         "CM_PROB_NO_SOFTCONFIG",
                                         "CM_PROB_BIOS_TABLE",
                                         "CM_PROB_IRQ_TRANSLATION_FAILED",
                                         "CM_PROB_FAILED_DRIVER_ENTRY",
                                         "CM_PROB_DRIVER_FAILED_PRIOR_UNLOAD",
                                         "CM_PROB_DRIVER_FAILED_LOAD",
                                         "CM_PROB_DRIVER_SERVICE_KEY_INVALID",
                                         "CM_PROB_LEGACY_SERVICE_NO_DEVICES",
                                         "CM_PROB_DUPLICATE_DEVICE",
                                         "CM_PROB_FAILED_POST_START",
                                         "CM_PROB_HALTED",
                                         "CM_PROB_PHANTOM",
                                         "CM_PROB_SYSTEM_SHUTDOWN",
                                         "CM_PROB_HELD_FOR_EJECT",
                                         "CM_PROB_DRIVER_BLOCKED",
                                         "CM_PROB_REGISTRY_TOO_LARGE",
                                         "CM_PROB_SETPROPERTIES_FAILED",
                                         "CM_PROB_WAITING_ON_DEPENDENCY",
                                         "CM_PROB_UNSIGNED_DRIVER",
                                         "CM_PROB_USED_BY_DEBUGGER"};

template <size_t N>
void AppendFlagNames(std::ostringstream& out, uint32_t value, const char* const (&names)[N]) {
  // N comes from the array, so bits beyond the table are left unnamed, and a table may have at
  // most 32 entries for the shift to stay defined. A null entry is skipped: 0x1001 with the
  // configuration names prints CONFIGFLAG_DISABLED alone.
  for (size_t bit = 0; bit < N; ++bit)
    if ((value >> bit & 1) && names[bit]) out << names[bit] << "\n";
}

void AppendNumber(std::ostringstream& out, const char* name, int32_t value) {
  // Prints the same 32 bits as unsigned hex and signed decimal, so a failing status reads
  // c0000001(-1073741823). The switch back to decimal matters because the stream keeps its base.
  out << name << " - " << std::hex << static_cast<uint32_t>(value) << std::dec << "(" << value << ")\n";
}

std::string ReadString(const uint8_t* value, size_t size) {
  std::wstring text;
  // Stops at the first zero or at the end of the bytes, so a value without a terminator is fine.
  // An odd last byte is ignored: 5 bytes yield at most two characters.
  for (size_t i = 0; i + sizeof(WCHAR) <= size; i += sizeof(WCHAR)) {
    WCHAR c;
    // Copied instead of cast, since a byte buffer promises no alignment for wider characters.
    std::memcpy(&c, value + i, sizeof c);
    if (c == 0) break;
    text.push_back(c);
  }
  return WideToUtf8(text);
}

// Reads a full FILETIME without checking the length; the caller has already compared the size with
// ValueSize. Returns false, with nothing written, when the time cannot be converted.
bool AppendDate(std::ostringstream& out, const char* name, const uint8_t* value) {
  FILETIME fileTime;
  std::memcpy(&fileTime, value, sizeof fileTime);
  SYSTEMTIME time;
  if (!FileTimeToSystemTime(&fileTime, &time)) return false;
  // The fill character stays set on the stream, but a width applies to one output, hence the
  // repeated setw. The time is UTC, as FileTimeToSystemTime does no zone conversion.
  out << name << " - " << time.wYear << '-' << std::setfill('0') << std::setw(2) << time.wMonth << '-' << std::setw(2)
      << time.wDay << ' ' << std::setw(2) << time.wHour << ':' << std::setw(2) << time.wMinute << ':' << std::setw(2)
      << time.wSecond << "\n";
  return true;
}

struct Reported {
  const DEVPROPKEY* key;
  // The type the device must report for this key. A value of another type is dropped, not
  // reinterpreted.
  DEVPROPTYPE type;
  const char* name;
};

// Decides what is logged. An entry with a type that the switch in DescribeDeviceProperty does not
// handle would yield no text.
const Reported kReported[] = {
    {&DEVPKEY_Device_DevNodeStatus, DEVPROP_TYPE_UINT32, "DEVPKEY_Device_DevNodeStatus"},
    {&DEVPKEY_Device_ProblemCode, DEVPROP_TYPE_UINT32, "DEVPKEY_Device_ProblemCode"},
    {&DEVPKEY_Device_ProblemStatus, DEVPROP_TYPE_NTSTATUS, "DEVPKEY_Device_ProblemStatus"},
    {&DEVPKEY_Device_ConfigFlags, DEVPROP_TYPE_UINT32, "DEVPKEY_Device_ConfigFlags"},
    {&DEVPKEY_Device_Service, DEVPROP_TYPE_STRING, "DEVPKEY_Device_Service"},
    {&DEVPKEY_Device_DriverVersion, DEVPROP_TYPE_STRING, "DEVPKEY_Device_DriverVersion"},
    {&DEVPKEY_Device_DriverDate, DEVPROP_TYPE_FILETIME, "DEVPKEY_Device_DriverDate"},
    {&DEVPKEY_Device_InstallDate, DEVPROP_TYPE_FILETIME, "DEVPKEY_Device_InstallDate"},
    {&DEVPKEY_Device_FirstInstallDate, DEVPROP_TYPE_FILETIME, "DEVPKEY_Device_FirstInstallDate"},
    {&DEVPKEY_Device_LastArrivalDate, DEVPROP_TYPE_FILETIME, "DEVPKEY_Device_LastArrivalDate"},
    {&DEVPKEY_Device_IsPresent, DEVPROP_TYPE_BOOLEAN, "DEVPKEY_Device_IsPresent"},
    {&DEVPKEY_Device_HasProblem, DEVPROP_TYPE_BOOLEAN, "DEVPKEY_Device_HasProblem"},
    {&DEVPKEY_Device_IsRebootRequired, DEVPROP_TYPE_BOOLEAN, "DEVPKEY_Device_IsRebootRequired"},
};

// Gives the least number of bytes a value of this type needs. Strings fall to 0, which lets any
// length through, even an empty one; a result of 4 also tells the caller to load a number.
size_t ValueSize(DEVPROPTYPE type) {
  switch (type) {
    case DEVPROP_TYPE_UINT32:
    case DEVPROP_TYPE_NTSTATUS:
      return 4;
    case DEVPROP_TYPE_FILETIME:
      return sizeof(FILETIME);
    case DEVPROP_TYPE_BOOLEAN:
      return 1;
    default:
      return 0;
  }
}

std::string DescribeNode(HDEVINFO set, SP_DEVINFO_DATA& node) {
  DWORD count = 0;
  // The first call has no buffer and serves to get the count, so ERROR_INSUFFICIENT_BUFFER is the
  // expected outcome. Another error gives up on the node with an empty text.
  if (!SetupDiGetDevicePropertyKeys(set, &node, nullptr, 0, &count, 0) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return {};
  std::vector<DEVPROPKEY> keys(count);
  if (!SetupDiGetDevicePropertyKeys(set, &node, keys.data(), count, &count, 0)) return {};
  // The second call updates the count; the smaller of the two numbers keeps the loop on entries
  // that were both allocated and filled.
  keys.resize(std::min<size_t>(count, keys.size()));
  std::string text;
  // Shared by the properties of the node: 64 bytes fit the fixed-size types, and once a long
  // string has enlarged it, it stays large.
  std::vector<uint8_t> value(64);
  for (const DEVPROPKEY& key : keys) {
    DEVPROPTYPE type = 0;
    DWORD size = 0;
    if (!SetupDiGetDevicePropertyW(set, &node, &key, &type, value.data(), static_cast<DWORD>(value.size()), &size, 0)) {
      // With this error, size holds the length needed, so the fetch is repeated once. After a
      // different error, or a second failure, this property is skipped and the loop goes on.
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) continue;
      value.resize(size);
      if (!SetupDiGetDevicePropertyW(set, &node, &key, &type, value.data(), static_cast<DWORD>(value.size()), &size,
                                     0))
        continue;
    }
    // The buffer may hold leftovers of an earlier, longer value, so the reported size is passed
    // on, capped at what was allocated.
    text += DescribeDeviceProperty(key, type, value.data(), std::min<size_t>(size, value.size()));
  }
  return text;
}

}  // namespace

std::string DescribeDeviceProperty(const DEVPROPKEY& key, DEVPROPTYPE type, const uint8_t* value, size_t size) {
  const Reported* reported = nullptr;
  for (const Reported& r : kReported)
    if (*r.key == key) reported = &r;
  // Checked before any byte is read: a UINT32 property that arrives with 3 bytes gives an empty
  // string, not a read past its end.
  if (!reported || reported->type != type || size < ValueSize(type)) return {};
  std::ostringstream out;
  int32_t number = 0;
  // Both 4-byte types share this copy, which also works for an unaligned value. For the others the
  // number stays 0 and is not printed.
  if (ValueSize(type) == 4) std::memcpy(&number, value, 4);
  switch (type) {
    case DEVPROP_TYPE_UINT32:
    case DEVPROP_TYPE_NTSTATUS:
      AppendNumber(out, reported->name, number);
      if (key == DEVPKEY_Device_DevNodeStatus) AppendFlagNames(out, static_cast<uint32_t>(number), kStatusNames);
      if (key == DEVPKEY_Device_ConfigFlags) AppendFlagNames(out, static_cast<uint32_t>(number), kConfigNames);
      // Codes start at 1 and the table at 0: code 28 picks index 27, CM_PROB_FAILED_INSTALL. Zero,
      // negative codes and codes past the table still get their number from the line above, but no
      // name.
      if (key == DEVPKEY_Device_ProblemCode && number >= 1 && number <= static_cast<int32_t>(std::size(kProblemNames)))
        out << kProblemNames[number - 1] << "\n";
      break;
    case DEVPROP_TYPE_STRING:
      out << reported->name << ": " << ReadString(value, size) << "\n";
      break;
    case DEVPROP_TYPE_FILETIME:
      // A date that cannot be converted drops the whole property, so no name is left without a
      // value.
      if (!AppendDate(out, reported->name, value)) return {};
      break;
    case DEVPROP_TYPE_BOOLEAN:
      // Without the cast the byte would go out as a character. True is stored as all bits set, so
      // it prints as 255, not 1.
      out << reported->name << " - " << static_cast<unsigned>(value[0]) << "\n";
      break;
    default:
      return {};
  }
  return out.str();
}

void LogAmbivoxVirtualDeviceDiagnostics(const std::string& serviceName) {
  // Runs once for each node that ForEachServiceNode passes in. The properties come from the set
  // given as the first argument, to which the node belongs; the set opened here serves as a
  // condition for logging.
  const auto describe = [](HDEVINFO all, SP_DEVINFO_DATA& node, const WCHAR* instanceId) {
    const HDEVINFO one = SetupDiGetClassDevsW(&KSCATEGORY_TOPOLOGY, instanceId, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // A node for which this lookup fails is left out of the log. There is no handle to release on
    // this path.
    if (one == INVALID_HANDLE_VALUE) return false;
    const std::string text = DescribeNode(all, node);
    // The text goes in as an argument and not as the format, so a percent sign in a driver's
    // string is printed as it is.
    if (g_Logger.level >= LogLevel::Debug) g_Logger.Print(LogLevel::Debug, "\n%s", text.c_str());
    // The set was opened for this node and must be released here, or each node visited would leak
    // one.
    SetupDiDestroyDeviceInfoList(one);
    return false;
  };
  ForEachServiceNode(serviceName, DIGCF_PRESENT | DIGCF_ALLCLASSES, describe);
}

}  // namespace Kestrune::Audio
