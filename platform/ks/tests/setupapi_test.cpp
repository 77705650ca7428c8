/*
 * Runs the device installation functions against a simulated machine that a CScopedMachine puts in
 * place for the length of a scope. The helpers repeat the call sequences of the engine (search,
 * interface walk, property read) and of the installer (create, register, remove), and each
 * destroys the set it opened. The tests change the machine's store directly or through those
 * sequences, then check what the look-ups, the device's handle and the \"virtual\" endpoint make
 * of it. Numbers in the instance ids depend on the order in which a test creates its nodes.
 */
#include "platform/ks/setupapi.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/ks/ks.h"
#include "platform/ks/tests/kstesting.h"
#include "platform/ks/virtualdriver.h"
#include "platform/sim/devicestore.h"
#include "platform/sim/scopedmachine.h"

namespace Platform::Sim {
namespace {

using namespace Testing;

// The node a default machine starts with, and also the id that the first node created in an empty
// store receives, since numbering starts at 0000.
constexpr wchar_t kNode[] = L"ROOT\\MEDIA\\0000";

// A fresh structure with cbSize set to 32. The enumeration refuses any other size with
// ERROR_INVALID_USER_BUFFER, so a merely zeroed structure would not do.
SP_DEVINFO_DATA DevInfo() {
  SP_DEVINFO_DATA d{};
  d.cbSize = sizeof d;
  return d;
}

SP_DEVICE_INTERFACE_DATA InterfaceData() {
  SP_DEVICE_INTERFACE_DATA d{};
  d.cbSize = sizeof d;
  return d;
}

// The instance ids of a set.
std::vector<std::wstring> Members(HDEVINFO set) {
  std::vector<std::wstring> ids;
  SP_DEVINFO_DATA d = DevInfo();
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &d); ++i) {
    WCHAR id[256];
    if (SetupDiGetDeviceInstanceIdW(set, &d, id, 256, nullptr)) ids.push_back(id);
  }
  // The loop also ends on a real failure, such as a bad set. Only ERROR_NO_MORE_ITEMS proves that
  // the list is complete, and it must be read before another call changes the last error.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  return ids;
}

std::vector<std::wstring> PresentTopologyNodes() {
  // With DIGCF_DEVICEINTERFACE the GUID is an interface class, so a node is listed only while it
  // has an enabled topology interface.
  HDEVINFO set = SetupDiGetClassDevsW(&KSCATEGORY_TOPOLOGY, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  EXPECT_NE(set, INVALID_HANDLE_VALUE);
  auto ids = Members(set);
  SetupDiDestroyDeviceInfoList(set);
  return ids;
}

// The interface paths of a node, as the engine walks them.
std::vector<std::wstring> InterfacePaths(const std::wstring& node) {
  HDEVINFO set = SetupDiGetClassDevsW(&KSCATEGORY_TOPOLOGY, node.c_str(), nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  std::vector<std::wstring> paths;
  SP_DEVICE_INTERFACE_DATA face = InterfaceData();
  // A null node walks the interfaces of all nodes in the set. That is one node here, because the
  // set was restricted to its instance id.
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_TOPOLOGY, i, &face); ++i) {
    DWORD size = 0;
    // This call is meant to fail: it only reports the bytes needed. For the virtual device's path
    // of 63 characters that is 4 + 64 × 4 = 260, as a WCHAR takes four bytes here.
    SetupDiGetDeviceInterfaceDetailW(set, &face, nullptr, 0, &size, nullptr);
    std::vector<BYTE> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // cbSize is the size of the fixed structure, 8, and not that of the buffer, which is passed
    // separately.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (SetupDiGetDeviceInterfaceDetailW(set, &face, detail, size, nullptr, nullptr)) paths.push_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

// A typed property of the one node of an all-classes set.
struct Value {
  DEVPROPTYPE type = 0;
  std::vector<BYTE> bytes;
  DWORD error = 0;
  uint32_t U32() const {
    uint32_t v = 0;
    // Copies at most four bytes, so a one-byte BOOLEAN lands in the low byte. A value that is
    // absent also reads as 0; check the error to tell it from a stored 0.
    std::memcpy(&v, bytes.data(), std::min<size_t>(4, bytes.size()));
    return v;
  }
  // Reads up to the terminator, so the bytes must hold a terminated string.
  std::wstring Text() const { return std::wstring(reinterpret_cast<const WCHAR*>(bytes.data())); }
};

Value Property(const std::wstring& node, const DEVPROPKEY& key) {
  // DIGCF_ALLCLASSES ignores the GUID and, without DIGCF_PRESENT or DIGCF_DEVICEINTERFACE, the set
  // also holds a node whose interface is hidden by a problem.
  HDEVINFO set = SetupDiGetClassDevsW(&KSCATEGORY_TOPOLOGY, node.c_str(), nullptr, DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA d = DevInfo();
  Value v;
  EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
  DWORD size = 0;
  // The first call gives the type and the size. For a missing key the size stays 0 and the second
  // call fails as well, which is where the error is recorded.
  SetupDiGetDevicePropertyW(set, &d, &key, &v.type, nullptr, 0, &size, 0);
  v.bytes.resize(size);
  if (!SetupDiGetDevicePropertyW(set, &d, &key, &v.type, v.bytes.data(), size, nullptr, 0)) v.error = GetLastError();
  SetupDiDestroyDeviceInfoList(set);
  return v;
}

// The custom action's steps: a MEDIA node with the virtual device's hardware id. Gives its instance id.
std::wstring CreateNode(const std::wstring& hardwareId = kVirtualDeviceHardwareId) {
  HDEVINFO list = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_MEDIA, nullptr);
  EXPECT_NE(list, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA d = DevInfo();
  EXPECT_TRUE(SetupDiCreateDeviceInfoW(list, L"MEDIA", &GUID_DEVCLASS_MEDIA, nullptr, nullptr, DICD_GENERATE_ID, &d));
  // A REG_MULTI_SZ list ends with an empty string, so two terminators are needed: one appended
  // here, the other the one c_str() supplies, counted by the + 1 below. \"OTHER\" thus takes 7
  // WCHARs, or 28 bytes.
  std::wstring ids = hardwareId + L'\0';
  EXPECT_TRUE(SetupDiSetDeviceRegistryPropertyW(list, &d, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(ids.c_str()),
                                                static_cast<DWORD>((ids.size() + 1) * sizeof(WCHAR))));
  // Until this step the node is only pending, and destroying the list would drop it. The hardware
  // ids have to be in place before, since the driver is matched by them during registration.
  EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, list, &d));
  WCHAR id[64] = {};
  SetupDiGetDeviceInstanceIdW(list, &d, id, 64, nullptr);
  SetupDiDestroyDeviceInfoList(list);
  return id;
}

// Removes every MEDIA node; gives the install-parameter flags of each removal.
std::vector<DWORD> RemoveNodes() {
  // Flags 0 list the nodes of the setup class whether present or not, so nodes with a problem are
  // removed too.
  HDEVINFO set = SetupDiGetClassDevsExW(&GUID_DEVCLASS_MEDIA, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  std::vector<DWORD> flags;
  SP_DEVINFO_DATA d = DevInfo();
  // The index keeps rising while nodes are deleted. This works because the set is a snapshot whose
  // members do not move up when one is removed.
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &d); ++i) {
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &d));
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    // The flags are read after the removal, as DIF_REMOVE is what sets DI_NEEDREBOOT, and through
    // the set, which still knows the deleted node.
    EXPECT_TRUE(SetupDiGetDeviceInstallParamsW(set, &d, &params));
    flags.push_back(params.Flags);
  }
  SetupDiDestroyDeviceInfoList(set);
  return flags;
}

// A machine with a single ordinary endpoint and no virtual device node, so that creation starts
// from number 0000.
MachineDescription EmptyStore() {
  return MachineDescription::Parse(R"({"endpoints": [{"name": "headphones", "friendlyName": "Headphones",
    "flow": "render", "format": {"rate": 48000, "bits": 16, "channels": 2}}]})", "");
}

TEST(SetupApi, FindsTheBoundNodeAndItsInterfaceAsTheEngineSearches) {
  CScopedMachine machine;
  EXPECT_EQ(PresentTopologyNodes(), std::vector<std::wstring>{kNode});
  EXPECT_EQ(InterfacePaths(kNode), std::vector<std::wstring>{kVirtualInterface});
  EXPECT_EQ(Property(kNode, DEVPKEY_Device_Service).Text(), L"kestrune_VirtualDevice");

  struct Key {
    DEVPROPKEY key;
    DEVPROPTYPE type;
    // Left empty where only the type is checked; texts and the driver's date are compared further
    // down.
    std::optional<uint32_t> value;
  } keys[] = {
      {DEVPKEY_Device_DevNodeStatus, DEVPROP_TYPE_UINT32, 0x200B},
      {DEVPKEY_Device_ProblemCode, DEVPROP_TYPE_UINT32, 0},
      {DEVPKEY_Device_ConfigFlags, DEVPROP_TYPE_UINT32, 0},
      {DEVPKEY_Device_Service, DEVPROP_TYPE_STRING, {}},
      {DEVPKEY_Device_DriverVersion, DEVPROP_TYPE_STRING, {}},
      {DEVPKEY_Device_DriverDate, DEVPROP_TYPE_FILETIME, {}},
      {DEVPKEY_Device_InstallDate, DEVPROP_TYPE_FILETIME, {}},
      {DEVPKEY_Device_FirstInstallDate, DEVPROP_TYPE_FILETIME, {}},
      {DEVPKEY_Device_LastArrivalDate, DEVPROP_TYPE_FILETIME, {}},
      {DEVPKEY_Device_IsPresent, DEVPROP_TYPE_BOOLEAN, 0xFF},
      {DEVPKEY_Device_HasProblem, DEVPROP_TYPE_BOOLEAN, 0},
      {DEVPKEY_Device_IsRebootRequired, DEVPROP_TYPE_BOOLEAN, 0},
      {DEVPKEY_Device_HardwareIds, DEVPROP_TYPE_STRING_LIST, {}},
  };
  for (const auto& k : keys) {
    const Value v = Property(kNode, k.key);
    EXPECT_EQ(v.error, 0u) << k.key.pid;
    EXPECT_EQ(v.type, k.type) << k.key.pid;
    if (k.value) {
      // BOOLEAN values are one byte, with 0xFF for true, while the numbers take four bytes.
      EXPECT_EQ(v.bytes.size() == 1 ? v.bytes[0] : v.U32(), *k.value) << k.key.pid;
    }
  }
  EXPECT_EQ(Property(kNode, DEVPKEY_Device_DriverVersion).Text(), L"1.0.0.0");
  FILETIME date;
  std::memcpy(&date, Property(kNode, DEVPKEY_Device_DriverDate).bytes.data(), sizeof date);
  // A FILETIME counts 100 ns steps from 1601. Dividing by 10,000,000 gives seconds, and
  // subtracting 11,644,473,600 moves the start to 1970; the result is a midnight in UTC.
  EXPECT_EQ((static_cast<uint64_t>(date.dwHighDateTime) << 32 | date.dwLowDateTime) / 10000000 - 11644473600, 1589414400u);
  // The key exists only while the node has a problem, so its absence is the expected answer for a
  // working node.
  EXPECT_EQ(Property(kNode, DEVPKEY_Device_ProblemStatus).error, static_cast<DWORD>(ERROR_NOT_FOUND));
}

TEST(SetupApi, RefusesBadArgumentsAndSizesWithTheirCodes) {
  CScopedMachine machine;
  HDEVINFO set = SetupDiGetClassDevsW(&KSCATEGORY_TOPOLOGY, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA node = DevInfo();
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &node));
  SP_DEVINFO_DATA wrong = node;
  // 28 is what the structure would measure with a four-byte Reserved; here it is 32.
  wrong.cbSize = 28;
  SP_DEVICE_INTERFACE_DATA face = InterfaceData();
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, &node, &KSCATEGORY_TOPOLOGY, 0, &face));
  // Both sizes count the terminator at four bytes per WCHAR: 4 + 64 × 4 = 260 for the path, and 23
  // × 4 = 92 for the service name of 22 characters.
  const DWORD pathBytes = static_cast<DWORD>(4 + (std::wcslen(kVirtualInterface) + 1) * sizeof(WCHAR));
  const DWORD serviceBytes = static_cast<DWORD>((std::wcslen(kVirtualDeviceService) + 1) * sizeof(WCHAR));
  BYTE small[8];
  WCHAR id[8];
  DEVPROPKEY keys[2];
  DEVPROPTYPE type = 0;
  SP_DEVICE_INTERFACE_DETAIL_DATA_W detail{4, {}};
  const DEVPROPKEY unknown{KSCATEGORY_TOPOLOGY, 77};

  struct Case {
    const char* what;
    std::function<BOOL(DWORD&)> call;  // sets the size it was told
    DWORD error;
    // Set only where the function has to report the needed size along with its error. The instance
    // id counts in characters (15 + 1 = 16) and the keys in keys; the others are in bytes.
    std::optional<DWORD> size;
  } cases[] = {
      {"enumeration with a wrong cbSize", [&](DWORD&) { return SetupDiEnumDeviceInfo(set, 0, &wrong); }, ERROR_INVALID_USER_BUFFER, {}},
      {"past the last node", [&](DWORD&) { SP_DEVINFO_DATA d = DevInfo(); return SetupDiEnumDeviceInfo(set, 1, &d); }, ERROR_NO_MORE_ITEMS, {}},
      {"a set that is not one", [&](DWORD&) { SP_DEVINFO_DATA d = DevInfo(); return SetupDiEnumDeviceInfo(&d, 0, &d); }, ERROR_INVALID_HANDLE, {}},
      {"the service into 8 bytes",
       [&](DWORD& s) { return SetupDiGetDeviceRegistryPropertyW(set, &node, SPDRP_SERVICE, nullptr, small, 8, &s); },
       ERROR_INSUFFICIENT_BUFFER, serviceBytes},
      {"the id into 8 characters", [&](DWORD& s) { return SetupDiGetDeviceInstanceIdW(set, &node, id, 8, &s); },
       ERROR_INSUFFICIENT_BUFFER, 16},
      {"a size without its buffer", [&](DWORD& s) { return SetupDiGetDeviceInstanceIdW(set, &node, nullptr, 8, &s); },
       ERROR_INVALID_USER_BUFFER, {}},
      {"past the last interface",
       [&](DWORD&) { SP_DEVICE_INTERFACE_DATA f = InterfaceData(); return SetupDiEnumDeviceInterfaces(set, &node, &KSCATEGORY_TOPOLOGY, 1, &f); },
       ERROR_NO_MORE_ITEMS, {}},
      {"the detail's size", [&](DWORD& s) { return SetupDiGetDeviceInterfaceDetailW(set, &face, nullptr, 0, &s, nullptr); },
       ERROR_INSUFFICIENT_BUFFER, pathBytes},
      {"a detail whose cbSize is 4",
       [&](DWORD& s) { return SetupDiGetDeviceInterfaceDetailW(set, &face, &detail, sizeof detail, &s, nullptr); },
       ERROR_INVALID_USER_BUFFER, pathBytes},
      {"a detail too small",
       [&](DWORD& s) {
         // The structure is shared with the case before, which needs cbSize 4, so these two must
         // keep their order. Now cbSize is right and only the 8 bytes of room are too few.
         detail.cbSize = 8;
         return SetupDiGetDeviceInterfaceDetailW(set, &face, &detail, sizeof detail, &s, nullptr);
       },
       ERROR_INSUFFICIENT_BUFFER, pathBytes},
      {"two keys", [&](DWORD& s) { return SetupDiGetDevicePropertyKeys(set, &node, keys, 2, &s, 0); }, ERROR_INSUFFICIENT_BUFFER, 14},
      {"keys with flags", [&](DWORD& s) { return SetupDiGetDevicePropertyKeys(set, &node, keys, 2, &s, 1); }, ERROR_INVALID_FLAGS, {}},
      {"a key the node lacks",
       [&](DWORD& s) { return SetupDiGetDevicePropertyW(set, &node, &unknown, &type, small, 8, &s, 0); }, ERROR_NOT_FOUND, {}},
      {"the service property into 8 bytes",
       [&](DWORD& s) { return SetupDiGetDevicePropertyW(set, &node, &DEVPKEY_Device_Service, &type, small, 8, &s, 0); },
       ERROR_INSUFFICIENT_BUFFER, serviceBytes},
      {"no type", [&](DWORD& s) { return SetupDiGetDevicePropertyW(set, &node, &DEVPKEY_Device_Service, nullptr, small, 8, &s, 0); },
       ERROR_INVALID_PARAMETER, {}},
      {"a registry property it has not", [&](DWORD& s) { return SetupDiGetDeviceRegistryPropertyW(set, &node, 2, nullptr, small, 8, &s); },
       ERROR_INVALID_REG_PROPERTY, {}},
  };
  for (const auto& c : cases) {
    // An odd starting value and a cleared last error make sure that a function which reports
    // nothing cannot pass on what an earlier case left behind.
    DWORD size = 0xDEAD;
    SetLastError(0);
    EXPECT_FALSE(c.call(size)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    if (c.size) {
      EXPECT_EQ(size, *c.size) << c.what;
    }
  }
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  // Destroying a set ends its handle, so a second attempt is refused like any value that is not a
  // set.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  {
    auto lock = machine->Hold();
    machine->Devices().AddNode({L"ROOT\\MEDIA\\0001", GUID_DEVCLASS_MEDIA, {L"OTHER"}, L"", true, 0, {}});
  }
  // Without DIGCF_DEVICEINTERFACE the GUID is a setup class, which suits this node: it has no
  // interface to be found by.
  HDEVINFO all = SetupDiGetClassDevsW(&GUID_DEVCLASS_MEDIA, L"ROOT\\MEDIA\\0001", nullptr, DIGCF_PRESENT);
  SP_DEVINFO_DATA other = DevInfo();
  ASSERT_TRUE(SetupDiEnumDeviceInfo(all, 0, &other));
  DWORD size = 0;
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(all, &other, SPDRP_SERVICE, nullptr, small, 8, &size));
  // The registry form answers ERROR_INVALID_DATA for a missing service, whereas the typed property
  // gives ERROR_NOT_FOUND for the same condition.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << "a node without a service";
  SetupDiDestroyDeviceInfoList(all);

  // The fault is scripted last, so that it cannot hit the look-ups above.
  machine->Fail({"ks.SetupDiGetClassDevs", "", FaultWhen::NextCalls(), FaultEffect::Return(ERROR_NOT_ENOUGH_MEMORY)});
  EXPECT_EQ(SetupDiGetClassDevsW(&KSCATEGORY_TOPOLOGY, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(SetupApi, ASetOutlivingItsMachineIsNoLongerASet) {
  HDEVINFO set;
  // A weak pointer observes the machine without prolonging its life; it can expire only if the set
  // holds no strong reference.
  std::weak_ptr<Machine> gone;
  {
    CScopedMachine machine;
    gone = machine.Get();
    set = SetupDiGetClassDevsW(&KSCATEGORY_TOPOLOGY, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
  }
  EXPECT_TRUE(gone.expired()) << "the set does not keep its machine";
  // Another machine is in place now, and the old set must not start listing its nodes instead.
  CScopedMachine next;
  SP_DEVINFO_DATA d = DevInfo();
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &d));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The handle itself still exists and must be released, even though enumeration refuses it. The
  // CloseHandle after it shows that nothing is left to close.
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(CloseHandle(set)) << "already gone";
}

TEST(SetupApi, AProblemHidesTheInterfaceButNotTheNode) {
  CScopedMachine machine;
  {
    auto lock = machine->Hold();
    // The lock is held just for the change; the block ends before the look-ups run.
    machine->Devices().SetProblem(kNode, CM_PROB_FAILED_INSTALL);
  }
  EXPECT_TRUE(PresentTopologyNodes().empty());
  EXPECT_EQ(OpenInterface(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Property(kNode, DEVPKEY_Device_ProblemCode).U32(), 28u);
  // Relative to the working node's status, the problem bit is set and the started bit cleared,
  // while the other bits stay as they were.
  EXPECT_EQ(Property(kNode, DEVPKEY_Device_DevNodeStatus).U32(), (0x200Bu | DN_HAS_PROBLEM) & ~DN_STARTED);
  EXPECT_EQ(Property(kNode, DEVPKEY_Device_HasProblem).bytes, std::vector<BYTE>{0xFF});
  EXPECT_EQ(Property(kNode, DEVPKEY_Device_ProblemStatus).type, DEVPROP_TYPE_NTSTATUS);
}

TEST(SetupApi, AScriptedOpenErrorFailsThatInterfaceOnly) {
  CScopedMachine machine;
  const std::wstring refused = L"\\\\?\\root#media#0007#{dda54a40-1e4c-11d1-a050-405705c10000}\\first";
  {
    auto lock = machine->Hold();
    DeviceNodeDescription node{L"ROOT\\MEDIA\\0007", GUID_DEVCLASS_MEDIA, {L"OTHER"}, L"KESTRUNE_VIRTUALDEVICE", true, 0,
                               {{KSCATEGORY_TOPOLOGY, refused, true, 0, ""},
                                {KSCATEGORY_TOPOLOGY, refused + L"2", true, 0, "virtual"}}};
    machine->Devices().AddNode(node);
    machine->Devices().SetInterfaceOpenError(refused, ERROR_ACCESS_DENIED);
  }
  // The error applies to opening alone, so the walk still lists both paths, in the order they were
  // given.
  EXPECT_EQ(InterfacePaths(L"ROOT\\MEDIA\\0007"), (std::vector<std::wstring>{refused, refused + L"2"}));
  EXPECT_EQ(OpenInterface(refused), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE second = OpenInterface(refused + L"2");
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Get(second, KSPROPERTY_AMBIVOX_ENABLE, 4).error, 0u);
  CloseHandle(second);
}

TEST(SetupApi, ACreatedNodeIsBoundAndBringsTheEndpointIn) {
  CScopedMachine machine(EmptyStore());
  EXPECT_TRUE(PresentTopologyNodes().empty());
  EXPECT_THROW(machine->GetEndpoint("virtual"), std::exception);
  EXPECT_EQ(CreateNode(), kNode);
  EXPECT_EQ(PresentTopologyNodes(), std::vector<std::wstring>{kNode});
  auto endpoint = machine->GetEndpoint("virtual");
  EXPECT_EQ(endpoint->friendlyName, L"Speakers (Kestrune Virtual Audio Device)");
  EXPECT_TRUE(endpoint->IsActive());
  EXPECT_EQ(machine->GetJournal().Query("machine.Added", "virtual").size(), 1u) << "the first plug";
  // This handle stays open through the removal below. That is what turns the first node's flags
  // into DI_NEEDREBOOT and lets the next request meet a device that is gone.
  HANDLE device = OpenInterface();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Get(device, KSPROPERTY_AMBIVOX_FORMAT, 44).U32(), 1u);

  EXPECT_EQ(CreateNode(L"*kestruneDEVICE"), L"ROOT\\MEDIA\\0001") << "the next free number; the id's case is ignored";
  const Value ids = Property(L"ROOT\\MEDIA\\0001", DEVPKEY_Device_HardwareIds);
  EXPECT_EQ(ids.type, DEVPROP_TYPE_STRING_LIST);
  // 15 characters, the string's terminator and the list's make 17 WCHARs, or 68 bytes: the list
  // comes back with both terminators.
  EXPECT_EQ(ids.bytes.size(), (std::wcslen(L"*kestruneDEVICE") + 2) * sizeof(WCHAR));
  EXPECT_EQ(CreateNode(L"OTHER"), L"ROOT\\MEDIA\\0002");
  // No driver matches this hardware id, so the node is registered but has no service.
  EXPECT_EQ(Property(L"ROOT\\MEDIA\\0002", DEVPKEY_Device_Service).error, static_cast<DWORD>(ERROR_NOT_FOUND));

  // One entry per node in the order of the set, 0000 to 0002.
  EXPECT_EQ(RemoveNodes(), (std::vector<DWORD>{DI_NEEDREBOOT, 0, 0})) << "a handle is open on the first";
  EXPECT_EQ(Get(device, KSPROPERTY_AMBIVOX_FORMAT, 44).error, static_cast<DWORD>(ERROR_DEVICE_REMOVED));
  EXPECT_EQ(machine->GetJournal().Query("machine.StateChanged", "virtual").back().arguments, "state=4");
  EXPECT_THROW(machine->GetEndpoint("virtual"), std::exception);
  CloseHandle(device);
  EXPECT_EQ(CreateNode(), kNode) << "made again under the same id";
  // The old handle belonged to the deleted node, so the new one has to be opened afresh although
  // its path is the same.
  HANDLE again = OpenInterface();
  EXPECT_EQ(Get(again, KSPROPERTY_AMBIVOX_FORMAT, 44).error, 0u);
  CloseHandle(again);
  EXPECT_EQ(RemoveNodes(), std::vector<DWORD>{0}) << "no handle is open";
}

TEST(SetupApi, NodeCreationRefusesBadInputAndForgetsWhatItDidNotRegister) {
  CScopedMachine machine(EmptyStore());
  HDEVINFO list = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_MEDIA, nullptr);
  SP_DEVINFO_DATA d = DevInfo();
  ASSERT_TRUE(SetupDiCreateDeviceInfoW(list, L"MEDIA", &GUID_DEVCLASS_MEDIA, nullptr, nullptr, DICD_GENERATE_ID, &d));
  // The id alone, without the second terminator that a list needs; the cases pass it with sizes
  // that are all wrong in some way.
  const std::wstring unterminated = kVirtualDeviceHardwareId;
  struct Case {
    const char* what;
    const BYTE* bytes;
    DWORD size;
    DWORD error;
  } cases[] = {
      {"no final empty string", reinterpret_cast<const BYTE*>(unterminated.c_str()), static_cast<DWORD>(unterminated.size() * 4), ERROR_INVALID_DATA},
      {"UTF-16 sizes", reinterpret_cast<const BYTE*>(unterminated.c_str()), static_cast<DWORD>((unterminated.size() + 2) * 2), ERROR_INVALID_DATA},
      {"part of a character", reinterpret_cast<const BYTE*>(unterminated.c_str()), 6, ERROR_INVALID_DATA},
      {"a size without its buffer", nullptr, 8, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(SetupDiSetDeviceRegistryPropertyW(list, &d, SPDRP_HARDWAREID, c.bytes, c.size)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // The refused calls stored nothing, so the node registers with no hardware ids at all, gets no
  // driver and brings no endpoint.
  EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, list, &d)) << "a node without hardware ids";
  EXPECT_EQ(Property(kNode, DEVPKEY_Device_HardwareIds).error, static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_THROW(machine->GetEndpoint("virtual"), std::exception);
  SP_DEVINFO_DATA pending = DevInfo();
  // 0000 is registered by now, so this pending node holds 0001. It is never registered, and
  // destroying the list gives the number back.
  ASSERT_TRUE(SetupDiCreateDeviceInfoW(list, L"MEDIA", &GUID_DEVCLASS_MEDIA, nullptr, nullptr, DICD_GENERATE_ID, &pending));
  // The class differs from the one the set was made for, which is refused.
  EXPECT_FALSE(SetupDiCreateDeviceInfoW(list, L"MEDIA", &KSCATEGORY_TOPOLOGY, nullptr, nullptr, DICD_GENERATE_ID, nullptr));
  // Without DICD_GENERATE_ID the name is taken as the full instance id, so an existing one
  // collides instead of getting the next number.
  EXPECT_FALSE(SetupDiCreateDeviceInfoW(list, kNode, &GUID_DEVCLASS_MEDIA, nullptr, nullptr, 0, nullptr)) << "taken";
  EXPECT_EQ(GetLastError(), ERROR_DEVINST_ALREADY_EXISTS);
  SetupDiDestroyDeviceInfoList(list);
  EXPECT_EQ(CreateNode(), L"ROOT\\MEDIA\\0001") << "the unregistered 0001 was forgotten";

  // The fault names the function code, so creating the node still succeeds and only its
  // registration fails.
  machine->Fail({"ks.SetupDiCallClassInstaller", "DIF_REGISTERDEVICE", FaultWhen::NextCalls(), FaultEffect::Return(ERROR_ACCESS_DENIED)});
  HDEVINFO failing = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_MEDIA, nullptr);
  SP_DEVINFO_DATA f = DevInfo();
  ASSERT_TRUE(SetupDiCreateDeviceInfoW(failing, L"MEDIA", &GUID_DEVCLASS_MEDIA, nullptr, nullptr, DICD_GENERATE_ID, &f));
  EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REGISTERDEVICE, failing, &f));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetupDiDestroyDeviceInfoList(failing);
}

TEST(SetupApi, WithoutThePackageANodeFailsItsInstallation) {
  CScopedMachine machine;
  // The default machine's node is already bound; taking the package away has to undo that on the
  // existing node, which stays in the store with a problem.
  RemoveVirtualDriverPackage();
  EXPECT_EQ(Property(kNode, DEVPKEY_Device_ProblemCode).U32(), CM_PROB_FAILED_INSTALL);
  EXPECT_EQ(Property(kNode, DEVPKEY_Device_Service).error, static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_TRUE(PresentTopologyNodes().empty());
  EXPECT_THROW(machine->GetEndpoint("virtual"), std::exception);
  // Putting the package back binds the same node again, with no new node created, and clears the
  // problem.
  InstallVirtualDriverPackage();
  EXPECT_EQ(PresentTopologyNodes(), std::vector<std::wstring>{kNode});
  EXPECT_TRUE(machine->GetEndpoint("virtual")->IsActive());
  EXPECT_EQ(Property(kNode, DEVPKEY_Device_ProblemCode).U32(), 0u);
}

TEST(SetupApi, NodesOutliveTheProcessInTheMachinesState) {
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // folder.
  const auto folder = std::filesystem::temp_directory_path() / ("kestrune-ks-state-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "machine.json";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // first Load.
  std::ofstream(file) << R"({"endpoints": [{"name": "headphones", "friendlyName": "Headphones", "flow": "render",
    "format": {"rate": 48000, "bits": 16, "channels": 2}}]})";
  {
    CScopedMachine machine(MachineDescription::Load(file));
    EXPECT_EQ(CreateNode(), kNode);
    // Declared after the machine, so the lock is released before the machine is destroyed at the
    // end of the block.
    auto lock = machine->Hold();
    machine->Devices().SetProperty(kNode, {KSCATEGORY_TOPOLOGY, 5}, {DEVPROP_TYPE_UINT32, {1, 2, 3, 4}});
  }
  {
    CScopedMachine machine(MachineDescription::Load(file));
    EXPECT_EQ(PresentTopologyNodes(), std::vector<std::wstring>{kNode});
    EXPECT_TRUE(machine->GetEndpoint("virtual")->IsActive());
    // The bytes 1, 2, 3, 4 read as a little-endian number give 0x04030201, so the property came
    // back with its bytes in order.
    EXPECT_EQ(Property(kNode, {KSCATEGORY_TOPOLOGY, 5}).U32(), 0x04030201u);
    EXPECT_EQ(RemoveNodes(), std::vector<DWORD>{0});
  }
  {
    // The third start shows that a removal is kept as well: the node must not return from the
    // state of the first run.
    CScopedMachine machine(MachineDescription::Load(file));
    EXPECT_TRUE(PresentTopologyNodes().empty());
    EXPECT_THROW(machine->GetEndpoint("virtual"), std::exception);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace Platform::Sim
