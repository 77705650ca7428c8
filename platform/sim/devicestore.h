#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/ks/devpropkey.h"
#include "platform/sim/description.h"

namespace Platform::Sim {

class Machine;

// The hardware id that binds a node to the virtual driver, and the service binding gives it.
inline constexpr wchar_t kVirtualDeviceHardwareId[] = L"*KESTRUNEDevice";
inline constexpr wchar_t kVirtualDeviceService[] = L"kestrune_VirtualDevice";

struct DeviceProperty {
  DEVPROPTYPE type = DEVPROP_TYPE_EMPTY;
  std::vector<BYTE> bytes;
};

struct DeviceInterface {
  GUID classGuid{};
  std::wstring path;
  bool enabled = true;
  DWORD openError = 0;  // what CreateFileW answers instead of opening it
  std::string target;   // what answers its requests: "virtual" for the virtual driver
};

struct DeviceNode {
  std::wstring instanceId;
  GUID classGuid{};
  std::vector<std::wstring> hardwareIds;
  std::wstring service;  // empty: no SPDRP_SERVICE value
  bool present = true;
  bool bound = false;    // to the virtual driver
  ULONG status = 0;      // DN_* bits
  ULONG problem = 0;     // CM_PROB_*
  std::wstring driverVersion;
  FILETIME driverDate{}, installDate{}, firstInstallDate{}, lastArrivalDate{};
  std::vector<DeviceInterface> interfaces;
  std::map<DEVPROPKEY, DeviceProperty> extra;  // SetProperty: set or replace a typed value
  // Grows each time the node is made again under the same id, so that handles opened before are stale.
  uint64_t incarnation = 0;
  uint32_t openHandles = 0;
};

// The machine's device nodes: nodes, their interfaces and typed properties, problem codes, and the binding
// of nodes to the virtual driver package. Present nodes whose hardware ids include "*KESTRUNEDevice" are
// bound while the package is installed, which brings in the virtual endpoint; without the package they carry
// CM_PROB_FAILED_INSTALL. Persisted with the machine's state ("devices"). Under the machine's lock.
class DeviceStore {
 public:
  explicit DeviceStore(Machine& machine);
  // From the persisted section when there is one, else from the description; then binds.
  void Load(const MachineDescription& description);

  // --- control (unknown nodes or interfaces throw CSimError)
  void AddNode(const DeviceNodeDescription& node);
  // Deletes the node: its endpoint goes (state 4) when no other bound node is left, and its handles go
  // stale. Returns whether a handle was still open on it.
  bool RemoveNode(const std::wstring& instanceId);
  // Sets ProblemCode and HasProblem, DN_HAS_PROBLEM, clears DN_STARTED and disables the node's interfaces.
  void SetProblem(const std::wstring& instanceId, ULONG code);
  void SetProperty(const std::wstring& instanceId, const DEVPROPKEY& key, DeviceProperty value);
  void SetInterfaceOpenError(const std::wstring& path, DWORD error);
  // Replaces the hardware ids, and binds or unbinds the node as they say.
  void SetHardwareIds(const std::wstring& instanceId, std::vector<std::wstring> hardwareIds);
  void InstallVirtualDriverPackage();
  void RemoveVirtualDriverPackage();
  bool VirtualDriverPackageInstalled() const { return packageInstalled_; }

  // --- for the setup functions
  const std::vector<DeviceNode>& Nodes() const { return nodes_; }
  const DeviceNode* Find(const std::wstring& instanceId) const;
  // The node's properties, in a fixed order.
  std::vector<std::pair<DEVPROPKEY, DeviceProperty>> Properties(const DeviceNode& node) const;
  // "ROOT\<name>\NNNN" with the first number no node and no pending id uses; reserved until Register or
  // Forget. Reserve takes the given id instead; both give an empty id when there is none to take.
  std::wstring ReserveId(const std::wstring& name);
  std::wstring Reserve(const std::wstring& instanceId);
  void Forget(const std::wstring& pendingId);
  // Makes a reserved id a present node of `classGuid` with `hardwareIds`, and binds it.
  void Register(const std::wstring& pendingId, const GUID& classGuid, std::vector<std::wstring> hardwareIds);
  // The interface with `path` (case ignored) and its node; null when there is none.
  std::pair<const DeviceNode*, const DeviceInterface*> FindInterface(std::wstring_view path) const;
  void Opened(const std::wstring& instanceId);
  void Closed(const std::wstring& instanceId, uint64_t incarnation);

 private:
  DeviceNode* FindMutable(const std::wstring& instanceId);
  bool Taken(const std::wstring& instanceId) const;
  DeviceNode& Require(const std::wstring& instanceId);
  DeviceNode MakeNode(const DeviceNodeDescription& d);
  // Binds or unbinds every node as the package and the hardware ids say, and brings the endpoint in or out.
  void Rebind();
  static bool IsVirtualDevice(const DeviceNode& node);
  void Bind(DeviceNode& node);
  void Unbind(DeviceNode& node);
  void UpdateEndpoint();
  void Note(const std::string& what, const std::string& target, std::string arguments = {});
  void Save() const;
  nlohmann::json ToJson() const;
  void FromJson(const nlohmann::json& state);

  Machine& machine_;
  std::vector<DeviceNode> nodes_;
  std::vector<std::wstring> pending_;
  bool packageInstalled_ = true;
  std::optional<VirtualDeviceDescription> virtual_;
  std::optional<EndpointDescription> endpoint_;  // the virtual endpoint, while it is out
  uint64_t nextIncarnation_ = 1;
  bool loading_ = true;
};

// Device ids and interface paths compare with case ignored.
bool SameDeviceText(std::wstring_view a, std::wstring_view b);

// The interface path of a node's topology interface: "\\?\root#media#0000#{dda54a40-...}\topo".
std::wstring TopologyInterfacePath(const std::wstring& instanceId);

}  // namespace Platform::Sim
