/*
 * Implements the SetupDi calls on top of the simulated machine's device store. A set is a kernel
 * object behind an HDEVINFO that keeps a list of members, mostly ids, while the details of a
 * registered node are read from the store at each call. Callers get positions in the set's lists
 * back through the DevInst and Reserved fields, and later calls check these before use. A new
 * device is created as a pending member, given its hardware ids, then registered or removed
 * through the class installer. Calls that create or change something are journaled and open to
 * injected faults; plain queries only set the last error.
 */
#include "platform/ks/setupapi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ks/ksdevicefile.h"
#include "platform/sim/devicestore.h"
#include "platform/sim/machine.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/stringconversion.h"

namespace Platform {
namespace {

using Sim::DeviceNode;
using Sim::DeviceStore;
using Sim::Machine;

constexpr DWORD ERROR_CLASS_MISMATCH = 0xE0000201;
constexpr DWORD ERROR_DI_BAD_PATH = 0xE0000214;

// One node of a set: a node of the store (read live, by id), or one created in the set and not registered yet.
struct Member {
  // For a pending member this is an id reserved in the store, with no registered node behind it
  // yet.
  std::wstring instanceId;
  GUID classGuid{};
  // While true, the set owes the store a release of the reserved id. Registering or removing the
  // member clears it, and otherwise the set's destructor does the release.
  bool pending = false;
  std::vector<std::wstring> hardwareIds;  // pending nodes only
  // Kept in the set and not in the store, so it is seen only through the set on which the removal
  // was called.
  DWORD installFlags = 0;
};

// Holds a copy of the path, so a record handed out earlier can still be detailed after its
// interface is disabled or its node removed.
struct InterfaceRecord {
  size_t member;
  GUID classGuid;
  std::wstring path;
};

// A device information set: its members and the interfaces handed out from it. It holds its machine weakly: a set
// left open does not keep the machine.
class CDeviceInfoSet : public CKernelObject {
 public:
  CDeviceInfoSet(const std::shared_ptr<Machine>& machine, std::optional<GUID> classGuid)
      : machine(machine), classGuid(classGuid) {}
  // Gives back the ids that were reserved through this set and never registered, so that the names
  // can be used again.
  ~CDeviceInfoSet() override {
    auto owner = machine.lock();
    if (!owner) return;
    auto lock = owner->Hold();
    for (const auto& m : members)
      if (m.pending) owner->Devices().Forget(m.instanceId);
  }

  const std::weak_ptr<Machine> machine;
  // Empty means that the set takes devices of any class.
  const std::optional<GUID> classGuid;
  // Only ever appended to, as is the interface list. Positions handed out to callers stay valid
  // for the life of the set for that reason; erasing an entry would make old data name another
  // device.
  std::vector<Member> members;
  std::vector<InterfaceRecord> interfaces;
};

// A set with its machine, both held for the call.
struct Found {
  // Owning both keeps the set and its machine alive until the call returns, even if another thread
  // closes the handle meanwhile.
  std::shared_ptr<CDeviceInfoSet> set;
  std::shared_ptr<Machine> machine;
  // False for an unknown handle and also for a set whose machine has gone, so callers report both
  // as ERROR_INVALID_HANDLE.
  explicit operator bool() const { return set && machine; }
  CDeviceInfoSet* operator->() const { return set.get(); }
  CDeviceInfoSet& operator*() const { return *set; }
};

// Joins the parts with single spaces for the journal; an empty part at the front adds no space.
std::string Args(std::initializer_list<std::string> parts) {
  std::string text;
  for (const auto& p : parts) text += (text.empty() ? "" : " ") + p;
  return text;
}

std::string Text(LPCWSTR text) {
  if (!text) return "null";
  std::string quoted = "\"";
  quoted += WideToUtf8Text(text);
  quoted += '"';
  return quoted;
}

// Journals the call with its outcome and leaves `error` as the last error; gives `result`.
template <class T>
T Answer(Machine& machine, const char* call, const std::string& arguments, DWORD error, T result) {
  machine.GetJournal().Record(std::string("ks.") + call, "", arguments, error ? "error " + std::to_string(error) : "ok");
  // Set after the journal entry, so that nothing done while recording can replace the code the
  // caller reads.
  SetLastError(error);
  return result;
}

// Both null and INVALID_HANDLE_VALUE are refused before the table is asked, since the calls that
// make sets return the latter on failure.
Found FindSet(HDEVINFO handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return {};
  auto set = CHandleTable::FindAs<CDeviceInfoSet>(handle);
  if (!set) return {};
  return {set, set->machine.lock()};
}

// The member `data` names: 0 with its index, or the error.
DWORD Resolve(const CDeviceInfoSet& set, const SP_DEVINFO_DATA* data, size_t& index) {
  if (!data) return ERROR_INVALID_PARAMETER;
  if (data->cbSize != sizeof(SP_DEVINFO_DATA)) return ERROR_INVALID_USER_BUFFER;
  // DevInst counts from 1, so a zeroed structure is refused. Reserved holds the address of the set
  // that filled it, which keeps data of one set from picking a member of another.
  if (data->DevInst == 0 || data->DevInst > set.members.size() || data->Reserved != reinterpret_cast<ULONG_PTR>(&set))
    return ERROR_INVALID_PARAMETER;
  index = data->DevInst - 1;
  return 0;
}

// The counterpart of Resolve: index 0 becomes DevInst 1, and the set's address goes into Reserved.
// The caller must have checked cbSize, which is left as it is.
void Fill(const CDeviceInfoSet& set, size_t index, SP_DEVINFO_DATA& data) {
  data.ClassGuid = set.members[index].classGuid;
  data.DevInst = static_cast<DWORD>(index + 1);
  data.Reserved = reinterpret_cast<ULONG_PTR>(&set);
}

// A null class accepts an interface of any class, as long as it is enabled.
bool HasEnabledInterface(const DeviceNode& node, const GUID* classGuid) {
  return std::any_of(node.interfaces.begin(), node.interfaces.end(),
                     [&](const auto& i) { return i.enabled && (!classGuid || i.classGuid == *classGuid); });
}

// Shared by both forms of SetupDiGetClassDevs; `call` keeps their fault targets and journal
// entries apart. Membership is fixed here: nodes that appear later are not in the set, and nodes
// removed later remain members whose lookups fail.
HDEVINFO MakeSnapshot(const char* call, const GUID* classGuid, LPCWSTR enumerator, DWORD flags) {
  const std::string arguments = Args({classGuid ? WideToUtf8Text(GuidText(*classGuid)) : "null", Text(enumerator),
                                      "flags=" + std::to_string(flags)});
  const auto fault = Sim::Faults::Check(std::string("ks.") + call, {});
  auto machine = Machine::Current();
  // Makes sure that the interface paths found through this set can be opened afterwards.
  UseKsDeviceFiles();
  if (fault && fault->kind == Sim::FaultEffect::ReturnCode)
    return Answer(*machine, call, arguments, static_cast<DWORD>(fault->code), INVALID_HANDLE_VALUE);
  // DIGCF_ALLCLASSES makes a given class irrelevant. Without the flag a class is required, so
  // below this check `classGuid` may be dereferenced whenever `allClasses` is false.
  const bool allClasses = flags & DIGCF_ALLCLASSES;
  if (!classGuid && !allClasses) return Answer(*machine, call, arguments, ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  auto lock = machine->Hold();
  auto set = std::make_shared<CDeviceInfoSet>(machine, allClasses || !classGuid ? std::nullopt : std::optional<GUID>(*classGuid));
  for (const auto& node : machine->Devices().Nodes()) {
    if ((flags & DIGCF_PRESENT) && !node.present) continue;
    // A null or empty enumerator filters nothing; otherwise it is compared with the node's
    // instance id.
    if (enumerator && *enumerator && !Sim::SameDeviceText(node.instanceId, enumerator)) continue;
    // With DIGCF_DEVICEINTERFACE the GUID names an interface class and is matched against the
    // node's interfaces. Without it the same argument names a setup class and is matched against
    // the node itself.
    if (flags & DIGCF_DEVICEINTERFACE) {
      if (!HasEnabledInterface(node, allClasses ? nullptr : classGuid)) continue;
    } else if (!allClasses && node.classGuid != *classGuid) {
      continue;
    }
    set->members.push_back({node.instanceId, node.classGuid, false, {}, 0});
  }
  HDEVINFO handle = CHandleTable::Insert(set);
  // An empty selection is still a success: the caller gets a valid handle and learns that there is
  // nothing from the first enumeration.
  return Answer(*machine, call, arguments + " members=" + std::to_string(set->members.size()), 0, handle);
}

// Copies `bytes` into a caller's buffer of `size` bytes, with `required` set: 0, or the error.
DWORD CopyOut(const std::vector<BYTE>& bytes, BYTE* buffer, DWORD size, DWORD* required) {
  // No buffer with size 0 is the sizing call: it passes this check, gets `required` and, unless
  // the value is empty, ERROR_INSUFFICIENT_BUFFER. The size is set before that error so the caller
  // knows what to allocate.
  if (!buffer && size) return ERROR_INVALID_USER_BUFFER;
  if (required) *required = static_cast<DWORD>(bytes.size());
  if (size < bytes.size()) return ERROR_INSUFFICIENT_BUFFER;
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return 0;
}

// Includes the terminating null, so a text of 3 characters gives the bytes of 4.
std::vector<BYTE> WideBytes(const std::wstring& text) {
  std::vector<BYTE> bytes((text.size() + 1) * sizeof(WCHAR));
  std::memcpy(bytes.data(), text.c_str(), bytes.size());
  return bytes;
}

// Writes each text with its null and one more null to end the list: "A" and "BC" become A, 0, B,
// C, 0, 0, which is 6 characters. A text that was empty would end the list early for a reader.
std::vector<BYTE> MultiTextBytes(const std::vector<std::wstring>& texts) {
  std::wstring joined;
  for (const auto& t : texts) joined += t + L'\0';
  // The added 1 takes in the null that c_str() supplies after the joined text; it is the list's
  // final empty string.
  std::vector<BYTE> bytes((joined.size() + 1) * sizeof(WCHAR));
  std::memcpy(bytes.data(), joined.c_str(), bytes.size());
  return bytes;
}

// Reads a REG_MULTI_SZ list of exactly `size` bytes; nothing when it is not one (an odd size, no final empty
// string within the buffer).
std::optional<std::vector<std::wstring>> ReadMultiText(const BYTE* buffer, DWORD size) {
  // The shortest list accepted is two nulls, which reads as a list without texts.
  if (size % sizeof(WCHAR) || size < 2 * sizeof(WCHAR)) return std::nullopt;
  std::wstring all(size / sizeof(WCHAR), L'\0');
  std::memcpy(all.data(), buffer, size);
  std::vector<std::wstring> texts;
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = all.find(L'\0', start);
    // A text that runs to the end of the buffer without a null makes the whole list invalid, so
    // nothing is read past `size`.
    if (end == std::wstring::npos) return std::nullopt;
    // An empty string ends the list, and what follows it in the buffer is ignored. For A, 0, 0 the
    // first round takes "A" and moves to position 2, where this ends the loop. For A, 0 alone the
    // loop runs out and the list is refused.
    if (end == start) return texts;
    texts.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND, DWORD flags) {
  return MakeSnapshot("SetupDiGetClassDevs", classGuid, enumerator, flags);
}

HDEVINFO SetupDiGetClassDevsExW(const GUID* classGuid, LPCWSTR enumerator, HWND, DWORD flags, HDEVINFO set,
                                LPCWSTR machineName, LPVOID) {
  // Adding to an existing set and asking another computer are refused here, before the fault check
  // and the journal.
  if ((set && set != INVALID_HANDLE_VALUE) || (machineName && *machineName))
    return Fail(ERROR_NOT_SUPPORTED, INVALID_HANDLE_VALUE);
  return MakeSnapshot("SetupDiGetClassDevsEx", classGuid, enumerator, flags);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  // A set whose machine has gone is still destroyed.
  if (!CHandleTable::FindAs<CDeviceInfoSet>(handle)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  // Drops the table's reference. The set's destructor, which releases pending ids, runs when the
  // last reference goes, so a call still using the set on another thread can finish first.
  CHandleTable::Remove(handle);
  SetLastError(0);
  return TRUE;
}

// Callers raise `index` from 0 until ERROR_NO_MORE_ITEMS. Pending members and members whose node
// has gone are listed too, since the store is not consulted.
BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, SP_DEVINFO_DATA* data) {
  auto set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (data->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  if (index >= set->members.size()) return Fail(ERROR_NO_MORE_ITEMS, FALSE);
  Fill(*set, index, *data);
  SetLastError(0);
  return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, SP_DEVINFO_DATA* data, DWORD property, DWORD* valueType,
                                       BYTE* buffer, DWORD bufferSize, DWORD* requiredSize) {
  auto set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  size_t index = 0;
  if (DWORD error = Resolve(*set, data, index)) return Fail(error, FALSE);
  if (property != SPDRP_SERVICE && property != SPDRP_HARDWAREID) return Fail(ERROR_INVALID_REG_PROPERTY, FALSE);
  auto lock = set.machine->Hold();
  const Member& member = set->members[index];
  // A pending member has no node to read, so its data comes from the set. For the others a missing
  // node means that the device was removed after the set was made.
  const DeviceNode* node = member.pending ? nullptr : set.machine->Devices().Find(member.instanceId);
  if (!member.pending && !node) return Fail(ERROR_NO_SUCH_DEVINST, FALSE);
  std::vector<BYTE> bytes;
  if (property == SPDRP_SERVICE) {
    // A pending device has no service yet and is answered like a node with an empty one.
    if (!node || node->service.empty()) return Fail(ERROR_INVALID_DATA, FALSE);
    bytes = WideBytes(node->service);
  } else {
    const auto& ids = node ? node->hardwareIds : member.hardwareIds;
    if (ids.empty()) return Fail(ERROR_INVALID_DATA, FALSE);
    bytes = MultiTextBytes(ids);
  }
  // Set before the copy, so a sizing call that ends in ERROR_INSUFFICIENT_BUFFER still learns the
  // type.
  if (valueType) *valueType = property == SPDRP_SERVICE ? REG_SZ_TYPE : REG_MULTI_SZ_TYPE;
  if (DWORD error = CopyOut(bytes, buffer, bufferSize, requiredSize)) return Fail(error, FALSE);
  SetLastError(0);
  return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO handle, SP_DEVINFO_DATA* data, LPWSTR id, DWORD size, DWORD* requiredSize) {
  auto set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  size_t index = 0;
  if (DWORD error = Resolve(*set, data, index)) return Fail(error, FALSE);
  if (!id && size) return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  const std::wstring& instanceId = set->members[index].instanceId;
  // Counted in characters with the terminating null, not in bytes: ROOT\MEDIA\0000 has 15
  // characters and needs 16.
  const auto needed = static_cast<DWORD>(instanceId.size() + 1);
  if (requiredSize) *requiredSize = needed;
  if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  std::copy(instanceId.c_str(), instanceId.c_str() + needed, id);
  SetLastError(0);
  return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, SP_DEVINFO_DATA* data, const GUID* interfaceClass, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* interfaceData) {
  auto set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!interfaceClass || !interfaceData) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  // Meaningful only when `data` is given; without it every member of the set is searched.
  size_t only = 0;
  if (data)
    if (DWORD error = Resolve(*set, data, only)) return Fail(error, FALSE);
  auto lock = set.machine->Hold();
  // Rebuilt on each call from the present state of the store, in member order. With one matching
  // interface on the first member and two on the second, index 2 is the second one's last. If an
  // interface is enabled or disabled between calls, the indices after it shift.
  std::vector<InterfaceRecord> found;
  for (size_t m = 0; m < set->members.size(); ++m) {
    if (data && m != only) continue;
    const DeviceNode* node = set.machine->Devices().Find(set->members[m].instanceId);
    if (!node) continue;
    for (const auto& i : node->interfaces)
      if (i.enabled && i.classGuid == *interfaceClass) found.push_back({m, i.classGuid, i.path});
  }
  if (index >= found.size()) return Fail(ERROR_NO_MORE_ITEMS, FALSE);
  const InterfaceRecord& record = found[index];
  // Reuses the record of an interface handed out before, so repeated enumeration does not make the
  // list grow. Member and path together identify it.
  auto known = std::find_if(set->interfaces.begin(), set->interfaces.end(),
                            [&](const auto& r) { return r.member == record.member && r.path == record.path; });
  if (known == set->interfaces.end()) known = set->interfaces.insert(set->interfaces.end(), record);
  interfaceData->InterfaceClassGuid = record.classGuid;
  interfaceData->Flags = SPINT_ACTIVE;
  // The position in the set's list plus 1, so that 0 can stand for data that was never filled. It
  // does not depend on `index`, and stays right when a later enumeration finds other interfaces.
  interfaceData->Reserved = static_cast<ULONG_PTR>(known - set->interfaces.begin()) + 1;
  SetLastError(0);
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD size, DWORD* requiredSize,
                                      SP_DEVINFO_DATA* data) {
  auto set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!interfaceData) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  if (interfaceData->Reserved == 0 || interfaceData->Reserved > set->interfaces.size())
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // Answers from the record alone, without asking the store whether the interface still exists.
  const InterfaceRecord& record = set->interfaces[interfaceData->Reserved - 1];
  // In bytes, counted from the start of the structure to the path's null. With DevicePath at
  // offset 4 and two-byte characters, a path of 10 characters needs 4 + 22 = 26.
  const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                          (record.path.size() + 1) * sizeof(WCHAR));
  if (requiredSize) *requiredSize = needed;
  // The usual first call passes no buffer and size 0, and gets the needed size with
  // ERROR_INSUFFICIENT_BUFFER. A size without a buffer is an error of the caller.
  if (!detail) return Fail(size ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER, FALSE);
  // Its cbSize is read only from a buffer that holds the record.
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
    return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  if (size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  // Checked before the path is copied, so a wrong cbSize here leaves the detail buffer's path
  // untouched.
  if (data) {
    if (data->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
    Fill(*set, record.member, *data);
  }
  std::memcpy(detail->DevicePath, record.path.c_str(), (record.path.size() + 1) * sizeof(WCHAR));
  SetLastError(0);
  return TRUE;
}

// Gives all keys or none: with too little room only `requiredCount` is set, and the caller comes
// back with a larger array. Both counts are numbers of keys, not bytes.
BOOL SetupDiGetDevicePropertyKeys(HDEVINFO handle, SP_DEVINFO_DATA* data, DEVPROPKEY* keys, DWORD count,
                                  DWORD* requiredCount, DWORD flags) {
  auto set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  size_t index = 0;
  if (DWORD error = Resolve(*set, data, index)) return Fail(error, FALSE);
  if (flags) return Fail(ERROR_INVALID_FLAGS, FALSE);
  if (!keys && count) return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  auto lock = set.machine->Hold();
  const DeviceNode* node = set.machine->Devices().Find(set->members[index].instanceId);
  if (!node) return Fail(ERROR_NO_SUCH_DEVINST, FALSE);
  const auto properties = set.machine->Devices().Properties(*node);
  if (requiredCount) *requiredCount = static_cast<DWORD>(properties.size());
  if (count < properties.size()) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  for (size_t i = 0; i < properties.size(); ++i) keys[i] = properties[i].first;
  SetLastError(0);
  return TRUE;
}

// The store is asked for the node's properties at each call, so the value reflects the device as
// it is now and not as it was when the set was made.
BOOL SetupDiGetDevicePropertyW(HDEVINFO handle, SP_DEVINFO_DATA* data, const DEVPROPKEY* key, DEVPROPTYPE* type,
                               BYTE* buffer, DWORD bufferSize, DWORD* requiredSize, DWORD flags) {
  auto set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  size_t index = 0;
  if (DWORD error = Resolve(*set, data, index)) return Fail(error, FALSE);
  if (!key || !type) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (flags) return Fail(ERROR_INVALID_FLAGS, FALSE);
  if (!buffer && bufferSize) return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  auto lock = set.machine->Hold();
  const DeviceNode* node = set.machine->Devices().Find(set->members[index].instanceId);
  if (!node) return Fail(ERROR_NO_SUCH_DEVINST, FALSE);
  for (const auto& [k, value] : set.machine->Devices().Properties(*node)) {
    if (k != *key) continue;
    *type = value.type;
    // The type is already stored at this point, so a sizing call gets type and size together.
    if (DWORD error = CopyOut(value.bytes, buffer, bufferSize, requiredSize)) return Fail(error, FALSE);
    SetLastError(0);
    return TRUE;
  }
  // The node exists but does not have this property; a node that is gone was reported above as
  // ERROR_NO_SUCH_DEVINST.
  return Fail(ERROR_NOT_FOUND, FALSE);
}

HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND) {
  const auto fault = Sim::Faults::Check("ks.SetupDiCreateDeviceInfoList", {});
  auto machine = Machine::Current();
  const std::string arguments = classGuid ? WideToUtf8Text(GuidText(*classGuid)) : "null";
  if (fault && fault->kind == Sim::FaultEffect::ReturnCode)
    return Answer(*machine, "SetupDiCreateDeviceInfoList", arguments, static_cast<DWORD>(fault->code), INVALID_HANDLE_VALUE);
  // Starts without members. A class given here binds the set, and SetupDiCreateDeviceInfoW then
  // refuses devices of another class.
  auto set = std::make_shared<CDeviceInfoSet>(machine, classGuid ? std::optional<GUID>(*classGuid) : std::nullopt);
  return Answer(*machine, "SetupDiCreateDeviceInfoList", arguments, 0, CHandleTable::Insert(set));
}

// Reserves an id in the store and adds a pending member for it. The device becomes a node only
// with DIF_REGISTERDEVICE; if the set is destroyed first, the reservation is dropped.
BOOL SetupDiCreateDeviceInfoW(HDEVINFO handle, LPCWSTR name, const GUID* classGuid, LPCWSTR, HWND, DWORD flags,
                              SP_DEVINFO_DATA* data) {
  auto set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  const std::string arguments = Args({Text(name), "flags=" + std::to_string(flags)});
  const auto fault = Sim::Faults::Check("ks.SetupDiCreateDeviceInfo", {});
  Machine& machine = *set.machine;
  if (fault && fault->kind == Sim::FaultEffect::ReturnCode)
    return Answer(machine, "SetupDiCreateDeviceInfo", arguments, static_cast<DWORD>(fault->code), FALSE);
  if (!name || !*name || !classGuid) return Answer(machine, "SetupDiCreateDeviceInfo", arguments, ERROR_INVALID_PARAMETER, FALSE);
  if (set->classGuid && *set->classGuid != *classGuid)
    return Answer(machine, "SetupDiCreateDeviceInfo", arguments, ERROR_CLASS_MISMATCH, FALSE);
  if (data && data->cbSize != sizeof(SP_DEVINFO_DATA))
    return Answer(machine, "SetupDiCreateDeviceInfo", arguments, ERROR_INVALID_USER_BUFFER, FALSE);
  // Held from the reservation until the member is added, so that no other holder of the lock sees
  // a reserved id that no set accounts for.
  auto lock = machine.Hold();
  std::wstring id;
  // With DICD_GENERATE_ID the name is only the stem from which the store makes an id, and a
  // backslash in it is refused. Without the flag the name is taken as the id itself.
  if (flags & DICD_GENERATE_ID) {
    if (std::wstring_view(name).find(L'\\') != std::wstring_view::npos)
      return Answer(machine, "SetupDiCreateDeviceInfo", arguments, ERROR_DI_BAD_PATH, FALSE);
    id = machine.Devices().ReserveId(name);
  } else {
    id = machine.Devices().Reserve(name);
  }
  // An empty id is how the store says that it could not reserve the name.
  if (id.empty()) return Answer(machine, "SetupDiCreateDeviceInfo", arguments, ERROR_DEVINST_ALREADY_EXISTS, FALSE);
  set->members.push_back({id, *classGuid, true, {}, 0});
  if (data) Fill(*set, set->members.size() - 1, *data);
  return Answer(machine, "SetupDiCreateDeviceInfo", arguments + " id=" + WideToUtf8Text(id), 0, TRUE);
}

BOOL SetupDiSetDeviceRegistryPropertyW(HDEVINFO handle, SP_DEVINFO_DATA* data, DWORD property, const BYTE* buffer,
                                       DWORD size) {
  auto set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  Machine& machine = *set.machine;
  const std::string arguments = Args({"property=" + std::to_string(property), "size=" + std::to_string(size)});
  // Checked before the device data, so an injected code is returned even when `data` would not
  // resolve.
  const auto fault = Sim::Faults::Check("ks.SetupDiSetDeviceRegistryProperty", {});
  if (fault && fault->kind == Sim::FaultEffect::ReturnCode)
    return Answer(machine, "SetupDiSetDeviceRegistryProperty", arguments, static_cast<DWORD>(fault->code), FALSE);
  size_t index = 0;
  if (DWORD error = Resolve(*set, data, index)) return Answer(machine, "SetupDiSetDeviceRegistryProperty", arguments, error, FALSE);
  if (property != SPDRP_HARDWAREID)
    return Answer(machine, "SetupDiSetDeviceRegistryProperty", arguments, ERROR_INVALID_REG_PROPERTY, FALSE);
  if (!buffer && size) return Answer(machine, "SetupDiSetDeviceRegistryProperty", arguments, ERROR_INVALID_PARAMETER, FALSE);
  // No buffer with size 0 ends here as ERROR_INVALID_DATA. A list that is well formed but holds no
  // texts is accepted, and leaves the device without hardware ids.
  auto ids = buffer ? ReadMultiText(buffer, size) : std::nullopt;
  if (!ids) return Answer(machine, "SetupDiSetDeviceRegistryProperty", arguments, ERROR_INVALID_DATA, FALSE);
  auto lock = machine.Hold();
  Member& member = set->members[index];
  // The ids of a pending device wait in the set until registration passes them on; those of a
  // registered one go straight to its node.
  if (member.pending) {
    member.hardwareIds = *ids;
  } else if (!machine.Devices().Find(member.instanceId)) {
    return Answer(machine, "SetupDiSetDeviceRegistryProperty", arguments, ERROR_NO_SUCH_DEVINST, FALSE);
  } else {
    machine.Devices().SetHardwareIds(member.instanceId, *ids);
  }
  return Answer(machine, "SetupDiSetDeviceRegistryProperty", arguments, 0, TRUE);
}

// Carries out the two steps that change the store, registration and removal. The member stays in
// the set after either, so the caller's data still resolves.
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO handle, SP_DEVINFO_DATA* data) {
  auto set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  Machine& machine = *set.machine;
  const std::string name = function == DIF_REGISTERDEVICE ? "DIF_REGISTERDEVICE"
                           : function == DIF_REMOVE        ? "DIF_REMOVE"
                                                           : "DIF " + std::to_string(function);
  // The fault target is the function's name, or for example "DIF 9" for a number without a name
  // here.
  const auto fault = Sim::Faults::Check("ks.SetupDiCallClassInstaller", {name});
  if (fault && fault->kind == Sim::FaultEffect::ReturnCode)
    return Answer(machine, "SetupDiCallClassInstaller", name, static_cast<DWORD>(fault->code), FALSE);
  size_t index = 0;
  if (DWORD error = Resolve(*set, data, index)) return Answer(machine, "SetupDiCallClassInstaller", name, error, FALSE);
  auto lock = machine.Hold();
  Member& member = set->members[index];
  const std::string arguments = name + " " + WideToUtf8Text(member.instanceId);
  if (function == DIF_REGISTERDEVICE) {
    if (!member.pending) return Answer(machine, "SetupDiCallClassInstaller", arguments, ERROR_DEVINST_ALREADY_EXISTS, FALSE);
    // The node is created from what the set has gathered, so hardware ids must be set before this
    // call to be part of the registration. They are cleared only afterwards, since from then on
    // they are read from the node.
    machine.Devices().Register(member.instanceId, member.classGuid, member.hardwareIds);
    member.pending = false;
    member.hardwareIds.clear();
    return Answer(machine, "SetupDiCallClassInstaller", arguments, 0, TRUE);
  }
  if (function == DIF_REMOVE) {
    // There is no node to remove, only a reservation to give up. Clearing `pending` keeps the
    // set's destructor from releasing the id a second time.
    if (member.pending) {
      machine.Devices().Forget(member.instanceId);
      member.pending = false;
      return Answer(machine, "SetupDiCallClassInstaller", arguments, 0, TRUE);
    }
    if (!machine.Devices().Find(member.instanceId))
      return Answer(machine, "SetupDiCallClassInstaller", arguments, ERROR_NO_SUCH_DEVINST, FALSE);
    // When the store answers true, the removal still counts as a success, and the caller finds
    // DI_NEEDREBOOT through SetupDiGetDeviceInstallParamsW. The flag is added and never cleared in
    // this set.
    if (machine.Devices().RemoveNode(member.instanceId)) member.installFlags |= DI_NEEDREBOOT;
    return Answer(machine, "SetupDiCallClassInstaller", arguments, 0, TRUE);
  }
  // Reached only with a valid member, so an unsupported function on bad device data reports the
  // data error instead.
  return Answer(machine, "SetupDiCallClassInstaller", arguments, ERROR_NOT_SUPPORTED, FALSE);
}

// Reports the install flags gathered for a member, mainly to learn after DIF_REMOVE whether a
// restart is needed. Without `data` it succeeds with all fields zero.
BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO handle, SP_DEVINFO_DATA* data, SP_DEVINSTALL_PARAMS_W* params) {
  auto set = FindSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!params) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (params->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W)) return Fail(ERROR_INVALID_USER_BUFFER, FALSE);
  size_t index = 0;
  if (data)
    if (DWORD error = Resolve(*set, data, index)) return Fail(error, FALSE);
  *params = {};
  // The reset above also wiped the caller's cbSize, which must be valid again for the structure to
  // be used in another call.
  params->cbSize = sizeof(SP_DEVINSTALL_PARAMS_W);
  if (data) params->Flags = set->members[index].installFlags;
  SetLastError(0);
  return TRUE;
}

}  // namespace Platform
