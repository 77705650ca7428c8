/*
 * Implements the enumerator through which a program finds the simulated machine's endpoints, and
 * the collection it returns. Static initialisation registers a factory for the enumerator's CLSID;
 * the factory binds each new enumerator to the current machine. Lookups run through SimulatedCall,
 * which holds the machine's lock while endpoints are read, and wrap what they find in new CDevice
 * objects. A collection keeps its own list of endpoints, so later changes to the machine's list do
 * not alter its count or order.
 */
#include "platform/coreaudio/deviceenumerator.h"

#include <algorithm>

#include "platform/com/combase.h"
#include "platform/coreaudio/comcall.h"
#include "platform/coreaudio/device.h"

namespace Platform {

namespace {

// The enumerator's class is registered with the program's first reference to its CLSID.
int RegisterEnumeratorClass() {
  // The CLSID is spelled out because CLSID_MMDeviceEnumerator below has no value yet when this
  // runs. The two literals must stay equal.
  Sim::RegisterComClass({0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}},
                        [](REFIID iid, void** object) -> HRESULT {
                          auto* enumerator = new Sim::CDeviceEnumerator(Sim::Machine::Current());
                          const HRESULT hr = static_cast<IMMDeviceEnumerator*>(enumerator)->QueryInterface(iid, object);
                          // Drops the creation count; after a successful query the caller's count
                          // keeps the enumerator alive, otherwise it is freed here.
                          enumerator->Release();
                          return hr;
                        });
  return 0;
}

const int g_registered = RegisterEnumeratorClass();

}  // namespace

// The comma expression reads g_registered, which is defined above and so initialised first. The
// class is therefore registered before this CLSID gets its value, and the order of the two
// definitions matters.
const CLSID CLSID_MMDeviceEnumerator = (static_cast<void>(g_registered),
                                        CLSID{0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}});

namespace Sim {

CDeviceEnumerator::CDeviceEnumerator(std::shared_ptr<Machine> machine) : ComObject("IMMDeviceEnumerator", ""), machine_(machine) {}

CDeviceEnumerator::~CDeviceEnumerator() {
  // Gives back the use counts of clients that were not unregistered.
  for (auto* client : clients_) client->Release();
}

HRESULT CDeviceEnumerator::EnumAudioEndpoints(EDataFlow flow, DWORD stateMask, IMMDeviceCollection** devices) {
  return SimulatedCall(machine_, "coreaudio.IMMDeviceEnumerator.EnumAudioEndpoints", nullptr,
                       std::to_string(flow) + " " + std::to_string(stateMask), [&](const FaultEffect*, std::string& out) {
                         if (!devices) return E_POINTER;
                         // A single bit outside the known states refuses the whole mask, while a
                         // mask of 0 is accepted and gives an empty collection.
                         if (flow < eRender || flow > eAll || (stateMask & ~DEVICE_STATEMASK_ALL)) return E_INVALIDARG;
                         std::vector<std::shared_ptr<Endpoint>> chosen;
                         // SimulatedCall holds a strong pointer while the body runs, so this
                         // lock() cannot give null. Endpoints that were never plugged in are left
                         // out whatever their state.
                         for (auto& e : machine_.lock()->Endpoints())
                           if ((flow == eAll || e->flow == flow) && (e->state & stateMask) && e->everPlugged) chosen.push_back(e);
                         out = std::to_string(chosen.size());
                         *devices = new CDeviceCollection(std::move(chosen), machine_);
                         return S_OK;
                       });
}

HRESULT CDeviceEnumerator::GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) {
  return SimulatedCall(machine_, "coreaudio.IMMDeviceEnumerator.GetDefaultAudioEndpoint", nullptr,
                       std::to_string(flow) + " " + std::to_string(role), [&](const FaultEffect*, std::string& out) {
                         if (!device) return E_POINTER;
                         *device = nullptr;
                         // eAll is valid for enumeration but not here, since a default belongs to
                         // one flow.
                         if ((flow != eRender && flow != eCapture) || role < eConsole || role > eCommunications)
                           return E_INVALIDARG;
                         auto endpoint = machine_.lock()->Default(flow, role);
                         if (!endpoint) return E_NOTFOUND;
                         out = endpoint->name;
                         *device = new CDevice(endpoint, machine_);
                         return S_OK;
                       });
}

HRESULT CDeviceEnumerator::GetDevice(LPCWSTR id, IMMDevice** device) {
  // The id is converted before the body tests it, so a null id needs its own case and is
  // journalled as empty text.
  return SimulatedCall(machine_, "coreaudio.IMMDeviceEnumerator.GetDevice", nullptr, id ? WideToUtf8Text(id) : "",
                       [&](const FaultEffect*, std::string& out) {
                         if (!device || !id) return E_POINTER;
                         *device = nullptr;
                         auto endpoint = machine_.lock()->FindEndpoint(id);
                         if (!endpoint) return E_NOTFOUND;
                         out = endpoint->name;
                         *device = new CDevice(endpoint, machine_);
                         return S_OK;
                       });
}

HRESULT CDeviceEnumerator::RegisterEndpointNotificationCallback(IMMNotificationClient* client) {
  return SimulatedCall(machine_, "coreaudio.IMMDeviceEnumerator.RegisterEndpointNotificationCallback", nullptr, "",
                       [&](const FaultEffect*, std::string&) {
                         if (!client) return E_POINTER;
                         client->AddRef();
                         // Registering a client twice adds two entries with a use count each, and
                         // it then takes two calls to unregister it fully.
                         clients_.push_back(client);
                         return S_OK;
                       });
}

HRESULT CDeviceEnumerator::UnregisterEndpointNotificationCallback(IMMNotificationClient* client) {
  return SimulatedCall(machine_, "coreaudio.IMMDeviceEnumerator.UnregisterEndpointNotificationCallback", nullptr, "",
                       [&](const FaultEffect*, std::string&) {
                         if (!client) return E_POINTER;
                         auto it = std::find(clients_.begin(), clients_.end(), client);
                         if (it == clients_.end()) return E_NOTFOUND;
                         // Removes one entry, matched by pointer, and gives back the one use count
                         // that entry held.
                         clients_.erase(it);
                         client->Release();
                         return S_OK;
                       });
}

CDeviceCollection::CDeviceCollection(std::vector<std::shared_ptr<Endpoint>> endpoints, std::weak_ptr<Machine> machine)
    : ComObject("IMMDeviceCollection", ""), endpoints_(std::move(endpoints)), machine_(std::move(machine)) {}

// Answers from the collection's own list, without SimulatedCall: no fault applies, the machine's
// lock is not taken and nothing is journalled.
HRESULT CDeviceCollection::GetCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = static_cast<UINT>(endpoints_.size());
  return S_OK;
}

// Makes a new device per call, so asking twice for index 0 gives two objects over the same
// Endpoint.
HRESULT CDeviceCollection::Item(UINT index, IMMDevice** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  if (index >= endpoints_.size()) return E_INVALIDARG;
  *device = new CDevice(endpoints_[index], machine_);
  return S_OK;
}

}  // namespace Sim
}  // namespace Platform
