/*
 * Implements the COM objects for one simulated endpoint: a device that reports its id, state and
 * flow and creates the audio objects, and a store that reads its properties. Both keep the
 * Endpoint alive through a shared pointer but hold the machine weakly, so a leftover device does
 * not prolong the machine's life. The methods pass their work as a lambda to SimulatedCall, which
 * checks faults, takes the lock and journals; GetValue adds a fault check of its own before that.
 * Ids and property data leave as task memory that the caller owns.
 */
#include "platform/coreaudio/device.h"

#include <algorithm>
#include <cstring>

#include "platform/com/cotaskmem.h"
#include "platform/coreaudio/audioclient.h"
#include "platform/coreaudio/client.h"
#include "platform/coreaudio/comcall.h"
#include "platform/coreaudio/volume.h"

namespace Platform::Sim {
namespace {

constexpr const char* kPropertySite = "IPropertyStore::GetValue";

// Takes the size in bytes, not elements, and gives null when the allocation fails. The caller of
// the COM method owns the block.
template <class T>
T* CopyToTaskMemory(const void* data, size_t size, const char* site) {
  auto* block = static_cast<T*>(CoTaskMemAllocFor(size, site));
  if (block) std::memcpy(block, data, size);
  return block;
}

// Serves both as the journal's argument text and as a fault target, so renaming a case here
// changes which faults match.
std::string KeyName(const PROPERTYKEY& key) {
  if (key == PKEY_Device_FriendlyName) return "PKEY_Device_FriendlyName";
  if (key == PKEY_Device_ContainerId) return "PKEY_Device_ContainerId";
  if (key == PKEY_AudioEngine_DeviceFormat) return "PKEY_AudioEngine_DeviceFormat";
  return WideToUtf8Text(PropertyKeyText(key));
}

}  // namespace

// The base is initialised before the members, so endpoint->name is read before the pointer is
// moved from.
CDevice::CDevice(std::shared_ptr<Endpoint> endpoint, std::weak_ptr<Machine> machine)
    : ComObject("IMMDevice", endpoint->name), endpoint_(std::move(endpoint)), machine_(std::move(machine)) {}

HRESULT CDevice::Activate(REFIID iid, DWORD, PROPVARIANT*, void** object) {
  // The name is worked out before the call so that a refused interface is journalled too, by its
  // GUID text.
  std::string name = WideToUtf8Text(GuidText(iid));
  if (iid == UuidOf<IAudioClient>()) name = "IAudioClient";
  if (iid == UuidOf<IAudioMeterInformation>()) name = "IAudioMeterInformation";
  if (iid == UuidOf<IAudioEndpointVolume>()) name = "IAudioEndpointVolume";
  return SimulatedCall(machine_, "coreaudio.IMMDevice.Activate", endpoint_.get(), name,
                       [&](const FaultEffect*, std::string&) -> HRESULT {
                         if (!object) return E_POINTER;
                         *object = nullptr;
                         // Tested before the interface, so an inactive endpoint gives this code
                         // even for an iid that is not supported.
                         if (!endpoint_->IsActive()) return AUDCLNT_E_DEVICE_INVALIDATED;
                         IUnknown* made = nullptr;
                         if (iid == UuidOf<IAudioClient>())
                           made = static_cast<IAudioClient*>(new CClient(endpoint_, machine_));
                         else if (iid == UuidOf<IAudioMeterInformation>())
                           made = static_cast<IAudioMeterInformation*>(new CMeter(endpoint_, machine_));
                         else if (iid == UuidOf<IAudioEndpointVolume>())
                           made = static_cast<IAudioEndpointVolume*>(new CVolume(endpoint_, machine_));
                         else
                           return E_NOINTERFACE;
                         // QueryInterface takes the caller's use count and Release drops the one
                         // from creation. If the query fails, that Release frees the object.
                         const HRESULT hr = made->QueryInterface(iid, object);
                         made->Release();
                         return hr;
                       });
}

HRESULT CDevice::OpenPropertyStore(DWORD access, IPropertyStore** store) {
  // The access mode is journalled but does not affect the store that is made.
  return SimulatedCall(machine_, "coreaudio.IMMDevice.OpenPropertyStore", endpoint_.get(), std::to_string(access),
                       [&](const FaultEffect*, std::string&) {
                         if (!store) return E_POINTER;
                         *store = new CPropertyStore(endpoint_, machine_);
                         return S_OK;
                       });
}

HRESULT CDevice::GetId(LPWSTR* id) {
  return SimulatedCall(machine_, "coreaudio.IMMDevice.GetId", endpoint_.get(), "", [&](const FaultEffect*, std::string&) {
    if (!id) return E_POINTER;
    *id = CopyToTaskMemory<wchar_t>(endpoint_->id.c_str(), (endpoint_->id.size() + 1) * sizeof(wchar_t), "IMMDevice::GetId");
    return *id ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CDevice::GetState(DWORD* state) {
  return SimulatedCall(machine_, "coreaudio.IMMDevice.GetState", endpoint_.get(), "", [&](const FaultEffect*, std::string& out) {
    if (!state) return E_POINTER;
    *state = endpoint_->state;
    // The state follows the result in the journal, so an active endpoint (state 1) reads "S_OK 1".
    out = std::to_string(*state);
    return S_OK;
  });
}

HRESULT CDevice::GetDataFlow(EDataFlow* flow) {
  // The method belongs to IMMEndpoint, so faults for it must use that interface in their point,
  // not IMMDevice.
  return SimulatedCall(machine_, "coreaudio.IMMEndpoint.GetDataFlow", endpoint_.get(), "", [&](const FaultEffect*, std::string&) {
    if (!flow) return E_POINTER;
    *flow = endpoint_->flow;
    return S_OK;
  });
}

CPropertyStore::CPropertyStore(std::shared_ptr<Endpoint> endpoint, std::weak_ptr<Machine> machine)
    : ComObject("IPropertyStore", endpoint->name), endpoint_(std::move(endpoint)), machine_(std::move(machine)) {}

// Faults are looked up in two rounds: here by key, then inside SimulatedCall by endpoint name and
// id. An altered answer from either round takes effect in the body.
HRESULT CPropertyStore::GetValue(REFPROPERTYKEY key, PROPVARIANT* value) {
  const std::string name = KeyName(key);
  const std::string keyText = WideToUtf8Text(PropertyKeyText(key));
  // Faults may target the key as well as the endpoint.
  std::optional<FaultEffect> fault;
  // The readable name is tried first, and once it gives a fault the "{fmtid},pid" text is not
  // looked up.
  for (const std::string& target : {name, keyText})
    if (!fault) fault = Faults::Check("coreaudio.IPropertyStore.GetValue", {target});
  if (fault && fault->kind == FaultEffect::ReturnCode) {
    // This path returns before SimulatedCall, so it writes its own journal entry. With the machine
    // gone the fault's code is still the answer.
    if (auto machine = machine_.lock())
      machine->GetJournal().Record("coreaudio.IPropertyStore.GetValue", endpoint_->name, name,
                                   HResultText(static_cast<HRESULT>(fault->code)) + " (fault)");
    return static_cast<HRESULT>(fault->code);
  }
  return SimulatedCall(machine_, "coreaudio.IPropertyStore.GetValue", endpoint_.get(), name,
                       [&](const FaultEffect* altered, std::string&) -> HRESULT {
                         if (!value) return E_POINTER;
                         // Sets VT_EMPTY first, so the early return below and a property of no
                         // known type both leave a valid empty value.
                         PropVariantInit(value);
                         if ((fault && fault->alteration == "empty") || (altered && altered->alteration == "empty")) return S_OK;
                         // The pointers taken below point into this local, so text, GUID and blob
                         // must be copied out before the body ends.
                         const PropertyValue property = endpoint_->Property(key);
                         if (const auto* text = std::get_if<std::wstring>(&property)) {
                           value->pwszVal = CopyToTaskMemory<wchar_t>(text->c_str(), (text->size() + 1) * sizeof(wchar_t), kPropertySite);
                           value->vt = VT_LPWSTR;
                         } else if (const auto* guid = std::get_if<GUID>(&property)) {
                           value->puuid = CopyToTaskMemory<CLSID>(guid, sizeof *guid, kPropertySite);
                           value->vt = VT_CLSID;
                         } else if (const auto* blob = std::get_if<std::vector<BYTE>>(&property)) {
                           // A fault found by key wins over one found by endpoint.
                           const FaultEffect* cut = fault && fault->alteration == "fewer bytes" ? &*fault
                                                    : altered && altered->alteration == "fewer bytes" ? altered
                                                                                                       : nullptr;
                           // The cut can shorten a blob but not lengthen it: with 40 bytes, a
                           // value of 18 gives 18 and a value of 100 gives 40.
                           const size_t size = cut ? std::min(blob->size(), static_cast<size_t>(cut->value)) : blob->size();
                           value->blob.cbSize = static_cast<ULONG>(size);
                           // A blob of no bytes keeps the type VT_BLOB with a null pointer, and no
                           // block is allocated.
                           value->blob.pBlobData = size == 0 ? nullptr : CopyToTaskMemory<BYTE>(blob->data(), size, kPropertySite);
                           value->vt = VT_BLOB;
                         } else if (const auto* number = std::get_if<uint32_t>(&property)) {
                           value->ulVal = *number;
                           value->vt = VT_UI4;
                         }
                         return S_OK;
                       });
}

}  // namespace Platform::Sim
