/*
 * Keeps the simulated device nodes and decides which of them the virtual driver is bound to. Load
 * fills nodes_ from the saved section or the description. Changes that can affect binding then go
 * through Rebind, which binds or unbinds nodes and finally has UpdateEndpoint add or remove the
 * virtual endpoint to match. Each control call ends by saving the whole store again. Setup code
 * reserves an id, then registers it as a node or forgets it; handles are counted per node
 * incarnation, so that closing an old one cannot touch a newer node with the same id.
 */
#include "platform/sim/devicestore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include <nlohmann/json.hpp>

#include "platform/ks/ks.h"
#include "platform/sim/error.h"
#include "platform/sim/machine.h"
#include "platform/win32/clock.h"
#include "platform/win32/stringconversion.h"

namespace Platform::Sim {
namespace {

using json = nlohmann::json;

constexpr ULONG kHealthyStatus = DN_ROOT_ENUMERATED | DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE;  // 0x200B
constexpr ULONG kFailedStatus = DN_ROOT_ENUMERATED | DN_HAS_PROBLEM;
constexpr int32_t kStatusUnsuccessful = static_cast<int32_t>(0xC0000001);
constexpr const char* kVirtualTarget = "virtual";

// The endpoint the package brings in when the description names none.
constexpr const char* kDefaultVirtualEndpoint = R"json({"name": "virtual",
  "friendlyName": "Speakers (Kestrune Virtual Audio Device)", "flow": "render",
  "format": {"rate": 48000, "bits": 24, "channels": 2}, "container": "virtualdevice", "driver": "virtual"})json";

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

// Splits a 64-bit count into its halves: 0x100000002 gives low 2 and high 1. FromFileTime joins
// them again, and a result of 0 is treated below as "no date".
FILETIME ToFileTime(ULONGLONG units) {
  return {static_cast<DWORD>(units & 0xFFFFFFFF), static_cast<DWORD>(units >> 32)};
}
ULONGLONG FromFileTime(const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// Stores the value's own bytes, so the C++ type of the argument sets the property's size and has
// to fit the DEVPROPTYPE passed with it.
template <class T>
DeviceProperty Scalar(DEVPROPTYPE type, T value) {
  DeviceProperty p{type, std::vector<BYTE>(sizeof value)};
  std::memcpy(p.bytes.data(), &value, sizeof value);
  return p;
}

// The size counts the terminator: "AB" takes three WCHARs.
DeviceProperty Text(const std::wstring& text) {
  DeviceProperty p{DEVPROP_TYPE_STRING, std::vector<BYTE>((text.size() + 1) * sizeof(WCHAR))};
  std::memcpy(p.bytes.data(), text.c_str(), p.bytes.size());
  return p;
}

// Each text gets its own terminator and one more ends the list: {"A", "BC"} becomes A, 0, B, C, 0,
// 0, six characters. An empty list is a single terminator.
DeviceProperty TextList(const std::vector<std::wstring>& texts) {
  std::wstring joined;
  for (const auto& t : texts) joined += t + L'\0';
  joined += L'\0';
  DeviceProperty p{DEVPROP_TYPE_STRING_LIST, std::vector<BYTE>(joined.size() * sizeof(WCHAR))};
  std::memcpy(p.bytes.data(), joined.data(), p.bytes.size());
  return p;
}

DeviceProperty Boolean(bool value) { return Scalar(DEVPROP_TYPE_BOOLEAN, value ? DEVPROP_TRUE : DEVPROP_FALSE); }

std::string Hex(const std::vector<BYTE>& bytes) {
  std::string text;
  char digits[3];
  for (BYTE b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

// The reverse of Hex: "0a1f" gives the bytes 0x0A and 0x1F. An odd length throws here, and a pair
// that does not start with a hex digit makes stoul throw; during Load both end up as a CSimError
// about the saved store.
std::vector<BYTE> FromHex(const std::string& text) {
  if (text.size() % 2) throw CSimError("odd number of hex digits");
  std::vector<BYTE> bytes;
  for (size_t i = 0; i < text.size(); i += 2) bytes.push_back(static_cast<BYTE>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string KeyText(const DEVPROPKEY& key) { return WideToUtf8Text(GuidText(key.fmtid)) + "," + std::to_string(key.pid); }

// Reads what KeyText writes, "{guid},pid", split at the first comma. Without a comma the check
// below throws before comma + 1 could wrap around to 0 and the whole text be read as the pid.
DEVPROPKEY KeyFromText(const std::string& text) {
  const auto comma = text.find(',');
  auto guid = GuidFromText(Utf8ToWideText(text.substr(0, comma)));
  if (comma == std::string::npos || !guid) throw CSimError("not a property key: " + text);
  return {*guid, static_cast<DEVPROPID>(std::stoul(text.substr(comma + 1)))};
}

GUID RequireGuid(const json& value) {
  auto guid = GuidFromText(Utf8ToWideText(value.get<std::string>()));
  if (!guid) throw CSimError("not a GUID: " + value.get<std::string>());
  return *guid;
}

}  // namespace

// Compares the lengths first, so that texts of different length cost no lowercase copies.
bool SameDeviceText(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && Lower(std::wstring(a)) == Lower(std::wstring(b));
}

std::wstring TopologyInterfacePath(const std::wstring& instanceId) {
  std::wstring path = L"\\\\?\\" + Lower(instanceId) + L"#" + Lower(GuidText(KSCATEGORY_TOPOLOGY)) + L"\\topo";
  // Turns the separators inside the id into '#', but spares the four characters of the "\\?\"
  // prefix and the five of the "\topo" suffix, whose backslashes must stay.
  std::replace(path.begin() + 4, path.end() - 5, L'\\', L'#');
  return path;
}

DeviceStore::DeviceStore(Machine& machine) : machine_(machine) {}

// Fills an empty store, since nodes are appended to nodes_ without clearing it. A saved section
// wins over the description's nodes and over its package setting, while the virtual endpoint is
// always taken from the description or the default.
void DeviceStore::Load(const MachineDescription& description) {
  virtual_ = description.virtualDevice;
  packageInstalled_ = !virtual_ || virtual_->packageInstalled;
  const std::string endpointName = virtual_ ? virtual_->endpoint : std::string();
  // Picks the endpoint by name if the description gives one, else by its "virtual" driver. The
  // loop does not stop at a match, so the last one wins.
  for (const auto& e : description.endpoints)
    if ((!endpointName.empty() && e.name == endpointName) || (endpointName.empty() && e.driver == kVirtualTarget))
      endpoint_ = e;
  if (!endpoint_) endpoint_ = ParseEndpoint(json::parse(kDefaultVirtualEndpoint), "the virtual endpoint");
  const json saved = machine_.PersistentSection("devices");
  if (saved.is_object()) {
    try {
      FromJson(saved);
    } catch (const std::exception& e) {
      throw CSimError(std::string("the saved device store: ") + e.what());
    }
  } else {
    for (const auto& d : description.nodes) nodes_.push_back(MakeNode(d));
  }
  // Comes before the described problems are set, because Bind resets the problem code to 0 and
  // would wipe them. Saved nodes already carry their problem, so it is not applied to them again.
  Rebind();
  for (const auto& d : description.nodes)
    if (d.problem && !saved.is_object()) SetProblem(d.instanceId, d.problem);
  Save();
}

// Builds the node unbound, with status 0 if it is absent, and takes the next incarnation number.
// Binding is left to the Rebind that callers run once the node is in nodes_.
DeviceNode DeviceStore::MakeNode(const DeviceNodeDescription& d) {
  DeviceNode node;
  node.instanceId = d.instanceId;
  node.classGuid = d.classGuid;
  node.hardwareIds = d.hardwareIds;
  node.service = d.service;
  node.present = d.present;
  node.status = d.present ? kHealthyStatus : 0;
  for (const auto& i : d.interfaces) node.interfaces.push_back({i.classGuid, i.path, i.enabled, i.openError, i.target});
  node.incarnation = nextIncarnation_++;
  return node;
}

// --- control

void DeviceStore::AddNode(const DeviceNodeDescription& d) {
  // Find ignores case, so an id that differs from an existing one only in case is refused too.
  if (Find(d.instanceId)) throw CSimError("device node \"" + WideToUtf8Text(d.instanceId) + "\" exists already");
  nodes_.push_back(MakeNode(d));
  machine_.Note("NodeAdded", WideToUtf8Text(d.instanceId));
  Rebind();
  // After Rebind, since binding the new node would clear the code.
  if (d.problem) SetProblem(d.instanceId, d.problem);
  Save();
}

bool DeviceStore::RemoveNode(const std::wstring& instanceId) {
  DeviceNode& node = Require(instanceId);
  // Read before the erase, after which the reference no longer names this node.
  const bool open = node.openHandles > 0;
  machine_.Note("NodeRemoved", WideToUtf8Text(instanceId), open ? "handles open" : "");
  // Matches by address, so exactly the node found above goes.
  std::erase_if(nodes_, [&](const DeviceNode& n) { return &n == &node; });
  // Runs after the erase so that the removed node no longer counts as a bound one that keeps the
  // endpoint in.
  UpdateEndpoint();
  Save();
  return open;
}

// A nonzero code turns the healthy status 0x200B into 0x2403: DN_HAS_PROBLEM (0x400) is added and
// DN_STARTED (0x8) removed. Code 0 reverses that for a present node and enables its interfaces
// again. The binding itself is not changed, so the endpoint stays as it is.
void DeviceStore::SetProblem(const std::wstring& instanceId, ULONG code) {
  DeviceNode& node = Require(instanceId);
  node.problem = code;
  if (code) {
    node.status = (node.status | DN_HAS_PROBLEM) & ~DN_STARTED;
  } else if (node.present) {
    node.status = (node.status & ~DN_HAS_PROBLEM) | DN_STARTED;
  }
  for (auto& i : node.interfaces) i.enabled = code == 0;
  machine_.Note("ProblemSet", WideToUtf8Text(instanceId), std::to_string(code));
  Save();
}

// The value goes into extra, from where Properties lets it override the value computed for the
// same key.
void DeviceStore::SetProperty(const std::wstring& instanceId, const DEVPROPKEY& key, DeviceProperty value) {
  Require(instanceId).extra[key] = std::move(value);
  Save();
}

// Sets the error on the first interface with this path; passing 0 restores the field's default.
void DeviceStore::SetInterfaceOpenError(const std::wstring& path, DWORD error) {
  for (auto& node : nodes_)
    for (auto& i : node.interfaces)
      if (SameDeviceText(i.path, path)) {
        i.openError = error;
        Save();
        return;
      }
  throw CSimError("no device interface \"" + WideToUtf8Text(path) + "\"");
}

void DeviceStore::InstallVirtualDriverPackage() {
  // A repeated call changes nothing and leaves no note; the same holds for the removal below.
  if (packageInstalled_) return;
  packageInstalled_ = true;
  machine_.Note("VirtualDriverPackageInstalled", "");
  Rebind();
  Save();
}

void DeviceStore::RemoveVirtualDriverPackage() {
  if (!packageInstalled_) return;
  packageInstalled_ = false;
  machine_.Note("VirtualDriverPackageRemoved", "");
  Rebind();
  Save();
}

// --- binding

bool DeviceStore::IsVirtualDevice(const DeviceNode& node) {
  return std::any_of(node.hardwareIds.begin(), node.hardwareIds.end(),
                     [](const auto& id) { return SameDeviceText(id, kVirtualDeviceHardwareId); });
}

// Safe to repeat on bound nodes: they are not bound again, so their dates and problem code
// survive. Without the package, matching nodes are unbound even if they never were bound, which is
// how they get the failed-install state. Nodes that are absent or lack the hardware id are left
// untouched.
void DeviceStore::Rebind() {
  for (auto& node : nodes_) {
    const bool wanted = node.present && IsVirtualDevice(node);
    if (wanted && packageInstalled_ && !node.bound) Bind(node);
    if (wanted && !packageInstalled_) Unbind(node);
  }
  UpdateEndpoint();
}

void DeviceStore::Bind(DeviceNode& node) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  node.bound = true;
  node.service = kVirtualDeviceService;
  node.status = kHealthyStatus;
  node.problem = 0;
  node.driverVersion = L"1.0.0.0";
  node.driverDate = ToFileTime(UnixTimeToFileTimeUnits(1589414400, 0));  // 2020-05-14
  node.installDate = now;
  // Only the first binding sets this date; a later one, after the package was removed and
  // installed again, renews just the install and arrival dates.
  if (!FromFileTime(node.firstInstallDate)) node.firstInstallDate = now;
  node.lastArrivalDate = now;
  // An interface with the "virtual" target, such as one from the description, is kept with its
  // path and only enabled. A topology interface is made when there is none, so binding does not
  // pile up duplicates.
  auto face = std::find_if(node.interfaces.begin(), node.interfaces.end(), [](const auto& i) { return i.target == kVirtualTarget; });
  if (face == node.interfaces.end())
    node.interfaces.push_back({KSCATEGORY_TOPOLOGY, TopologyInterfacePath(node.instanceId), true, 0, kVirtualTarget});
  else
    face->enabled = true;
  machine_.Note("NodeBound", WideToUtf8Text(node.instanceId));
}

// Leaves the node in the failed-install state and drops its virtual interfaces, described ones
// included, so a later Bind creates a fresh one with the default path. The install dates stay.
void DeviceStore::Unbind(DeviceNode& node) {
  node.bound = false;
  node.service.clear();
  node.driverVersion.clear();
  node.driverDate = {};
  node.problem = CM_PROB_FAILED_INSTALL;
  node.status = kFailedStatus;
  std::erase_if(node.interfaces, [](const auto& i) { return i.target == kVirtualTarget; });
}

// Brings the machine's endpoint in line with the nodes: it belongs there while at least one
// present node is bound. When both sides agree it returns, so a second bound node does not add the
// endpoint twice.
void DeviceStore::UpdateEndpoint() {
  const bool wanted = std::any_of(nodes_.begin(), nodes_.end(), [](const auto& n) { return n.bound && n.present; });
  const bool there = endpoint_ && machine_.FindEndpoint(EndpointId(endpoint_->flow, endpoint_->guid)) != nullptr;
  if (!endpoint_ || wanted == there) return;
  if (wanted) {
    // A copy is activated, so that endpoint_ keeps its own state for the next arrival.
    EndpointDescription arriving = *endpoint_;
    arriving.state = DEVICE_STATE_ACTIVE;
    machine_.AddEndpoint(arriving);
  } else {
    machine_.Remove(endpoint_->name);
  }
}

// --- for the setup functions

const DeviceNode* DeviceStore::Find(const std::wstring& instanceId) const {
  // The result points into nodes_, so it must not be kept across adding or removing a node.
  for (const auto& n : nodes_)
    if (SameDeviceText(n.instanceId, instanceId)) return &n;
  return nullptr;
}

DeviceNode* DeviceStore::FindMutable(const std::wstring& instanceId) { return const_cast<DeviceNode*>(Find(instanceId)); }

DeviceNode& DeviceStore::Require(const std::wstring& instanceId) {
  DeviceNode* node = FindMutable(instanceId);
  if (!node) throw CSimError("unknown device node \"" + WideToUtf8Text(instanceId) + "\"");
  return *node;
}

// Computed values come first, then the values from SetProperty, which replace an entry with the
// same key in place or are appended in key order. Status and problem are left out for an absent
// node, and so are empty texts and zero dates.
std::vector<std::pair<DEVPROPKEY, DeviceProperty>> DeviceStore::Properties(const DeviceNode& node) const {
  std::vector<std::pair<DEVPROPKEY, DeviceProperty>> p;
  if (node.present) {
    p.emplace_back(DEVPKEY_Device_DevNodeStatus, Scalar(DEVPROP_TYPE_UINT32, node.status));
    p.emplace_back(DEVPKEY_Device_ProblemCode, Scalar(DEVPROP_TYPE_UINT32, node.problem));
    if (node.problem) p.emplace_back(DEVPKEY_Device_ProblemStatus, Scalar(DEVPROP_TYPE_NTSTATUS, kStatusUnsuccessful));
  }
  if (!node.hardwareIds.empty()) p.emplace_back(DEVPKEY_Device_HardwareIds, TextList(node.hardwareIds));
  p.emplace_back(DEVPKEY_Device_ClassGuid, Scalar(DEVPROP_TYPE_GUID, node.classGuid));
  if (!node.service.empty()) p.emplace_back(DEVPKEY_Device_Service, Text(node.service));
  p.emplace_back(DEVPKEY_Device_ConfigFlags,
                 Scalar(DEVPROP_TYPE_UINT32, node.problem == CM_PROB_FAILED_INSTALL ? CONFIGFLAG_FAILEDINSTALL : 0u));
  if (!node.driverVersion.empty()) {
    p.emplace_back(DEVPKEY_Device_DriverVersion, Text(node.driverVersion));
    p.emplace_back(DEVPKEY_Device_DriverDate, Scalar(DEVPROP_TYPE_FILETIME, node.driverDate));
  }
  for (auto [key, date] : {std::pair{DEVPKEY_Device_InstallDate, node.installDate},
                           std::pair{DEVPKEY_Device_FirstInstallDate, node.firstInstallDate},
                           std::pair{DEVPKEY_Device_LastArrivalDate, node.lastArrivalDate}})
    if (FromFileTime(date)) p.emplace_back(key, Scalar(DEVPROP_TYPE_FILETIME, date));
  p.emplace_back(DEVPKEY_Device_IsPresent, Boolean(node.present));
  p.emplace_back(DEVPKEY_Device_HasProblem, Boolean(node.problem != 0));
  p.emplace_back(DEVPKEY_Device_IsRebootRequired, Boolean(false));
  for (const auto& extra : node.extra) {
    auto same = std::find_if(p.begin(), p.end(), [&](const auto& e) { return e.first == extra.first; });
    if (same != p.end())
      same->second = extra.second;
    else
      p.push_back(extra);
  }
  return p;
}

// Tries 0000 to 9999 and takes the first free number: "media" gives ROOT\MEDIA\0000, or
// ROOT\MEDIA\0001 if that is taken. Empty when all 10000 are in use.
std::wstring DeviceStore::ReserveId(const std::wstring& name) {
  std::wstring upper = name;
  for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  for (unsigned number = 0; number < 10000; ++number) {
    wchar_t digits[8];
    std::swprintf(digits, 8, L"%04u", number);
    const std::wstring id = Reserve(L"ROOT\\" + upper + L"\\" + digits);
    if (!id.empty()) return id;
  }
  return {};
}

std::wstring DeviceStore::Reserve(const std::wstring& instanceId) {
  if (Taken(instanceId)) return {};
  // Pending ids live in memory only; ToJson does not write them, so a reservation does not outlast
  // the store.
  pending_.push_back(instanceId);
  return instanceId;
}

bool DeviceStore::Taken(const std::wstring& instanceId) const {
  return Find(instanceId) ||
         std::any_of(pending_.begin(), pending_.end(), [&](const auto& p) { return SameDeviceText(p, instanceId); });
}

void DeviceStore::SetHardwareIds(const std::wstring& instanceId, std::vector<std::wstring> hardwareIds) {
  DeviceNode& node = Require(instanceId);
  node.hardwareIds = std::move(hardwareIds);
  // Rebind skips nodes without the hardware id, so a node that has just lost it must be unbound
  // here. Unbind marks it as a failed install, which does not apply to a node that no longer asks
  // for this driver, so problem and status are reset.
  if (node.bound && !IsVirtualDevice(node)) {
    Unbind(node);
    node.problem = 0;
    node.status = node.present ? kHealthyStatus : 0;
  }
  Rebind();
  Save();
}

// Compares exactly, unlike Taken, so pass the id just as Reserve or ReserveId returned it. An id
// that is not pending is ignored.
void DeviceStore::Forget(const std::wstring& pendingId) { std::erase(pending_, pendingId); }

// The reservation is released first, since from here on the node itself keeps the id taken.
void DeviceStore::Register(const std::wstring& pendingId, const GUID& classGuid, std::vector<std::wstring> hardwareIds) {
  Forget(pendingId);
  DeviceNodeDescription d;
  d.instanceId = pendingId;
  d.classGuid = classGuid;
  d.hardwareIds = std::move(hardwareIds);
  AddNode(d);
}

// Returns disabled interfaces and those with an openError as well; judging them is up to the
// caller. The pointers are good only until nodes or their interfaces change.
std::pair<const DeviceNode*, const DeviceInterface*> DeviceStore::FindInterface(std::wstring_view path) const {
  for (const auto& node : nodes_)
    for (const auto& i : node.interfaces)
      if (SameDeviceText(i.path, path)) return {&node, &i};
  return {nullptr, nullptr};
}

void DeviceStore::Opened(const std::wstring& instanceId) { ++Require(instanceId).openHandles; }

// Ignores a handle whose node is gone or was made again. If a handle was opened at incarnation 3
// and the id now belongs to incarnation 4, the newer node's count stays as it is.
void DeviceStore::Closed(const std::wstring& instanceId, uint64_t incarnation) {
  DeviceNode* node = FindMutable(instanceId);
  if (node && node->incarnation == incarnation && node->openHandles) --node->openHandles;
}

// --- persistence

void DeviceStore::Save() const { machine_.SetPersistentSection("devices", ToJson()); }

// Writes what FromJson reads, so the two must change together. Dates are stored as plain 64-bit
// counts and property bytes as hex. Open handle counts are left out and start at 0 after loading,
// while nextIncarnation is kept so that numbers are not reused.
json DeviceStore::ToJson() const {
  json nodes = json::array();
  for (const auto& n : nodes_) {
    json ids = json::array();
    for (const auto& id : n.hardwareIds) ids.push_back(WideToUtf8Text(id));
    json faces = json::array();
    for (const auto& i : n.interfaces)
      faces.push_back({{"class", WideToUtf8Text(GuidText(i.classGuid))}, {"path", WideToUtf8Text(i.path)},
                       {"enabled", i.enabled}, {"openError", i.openError}, {"target", i.target}});
    json extra = json::array();
    for (const auto& [key, value] : n.extra)
      extra.push_back({{"key", KeyText(key)}, {"type", value.type}, {"bytes", Hex(value.bytes)}});
    nodes.push_back({{"instanceId", WideToUtf8Text(n.instanceId)},
                     {"class", WideToUtf8Text(GuidText(n.classGuid))},
                     {"hardwareIds", ids},
                     {"service", WideToUtf8Text(n.service)},
                     {"present", n.present},
                     {"bound", n.bound},
                     {"status", n.status},
                     {"problem", n.problem},
                     {"driverVersion", WideToUtf8Text(n.driverVersion)},
                     {"driverDate", FromFileTime(n.driverDate)},
                     {"installDate", FromFileTime(n.installDate)},
                     {"firstInstallDate", FromFileTime(n.firstInstallDate)},
                     {"lastArrivalDate", FromFileTime(n.lastArrivalDate)},
                     {"interfaces", faces},
                     {"extra", extra},
                     {"incarnation", n.incarnation}});
  }
  return {{"packageInstalled", packageInstalled_}, {"nextIncarnation", nextIncarnation_}, {"nodes", nodes}};
}

// Each field is required: at() throws on a missing one and get() on a wrong type, and Load adds
// the context to the message. Nodes read before such a failure remain in nodes_.
void DeviceStore::FromJson(const json& state) {
  packageInstalled_ = state.at("packageInstalled").get<bool>();
  nextIncarnation_ = state.at("nextIncarnation").get<uint64_t>();
  for (const auto& s : state.at("nodes")) {
    DeviceNode n;
    n.instanceId = Utf8ToWideText(s.at("instanceId").get<std::string>());
    n.classGuid = RequireGuid(s.at("class"));
    for (const auto& id : s.at("hardwareIds")) n.hardwareIds.push_back(Utf8ToWideText(id.get<std::string>()));
    n.service = Utf8ToWideText(s.at("service").get<std::string>());
    n.present = s.at("present").get<bool>();
    n.bound = s.at("bound").get<bool>();
    n.status = s.at("status").get<ULONG>();
    n.problem = s.at("problem").get<ULONG>();
    n.driverVersion = Utf8ToWideText(s.at("driverVersion").get<std::string>());
    n.driverDate = ToFileTime(s.at("driverDate").get<ULONGLONG>());
    n.installDate = ToFileTime(s.at("installDate").get<ULONGLONG>());
    n.firstInstallDate = ToFileTime(s.at("firstInstallDate").get<ULONGLONG>());
    n.lastArrivalDate = ToFileTime(s.at("lastArrivalDate").get<ULONGLONG>());
    for (const auto& i : s.at("interfaces"))
      n.interfaces.push_back({RequireGuid(i.at("class")), Utf8ToWideText(i.at("path").get<std::string>()),
                              i.at("enabled").get<bool>(), i.at("openError").get<DWORD>(), i.at("target").get<std::string>()});
    for (const auto& e : s.at("extra"))
      n.extra[KeyFromText(e.at("key").get<std::string>())] = {e.at("type").get<DEVPROPTYPE>(),
                                                             FromHex(e.at("bytes").get<std::string>())};
    n.incarnation = s.at("incarnation").get<uint64_t>();
    nodes_.push_back(std::move(n));
  }
}

}  // namespace Platform::Sim
