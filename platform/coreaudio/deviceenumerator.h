#pragma once

#include <memory>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/sim/machine.h"

namespace Platform::Sim {

// The MMDevice enumerator over the process's machine. Registered notification clients are held (with a
// use count) until they are unregistered.
class CDeviceEnumerator final : public ComObject<IMMDeviceEnumerator> {
 public:
  explicit CDeviceEnumerator(std::shared_ptr<Machine> machine);
  ~CDeviceEnumerator() override;
  // A snapshot in plug order, of the flow (eAll: both) and the states in `stateMask`.
  HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD stateMask, IMMDeviceCollection** devices) override;
  // E_NOTFOUND when the flow has no default for the role.
  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) override;
  // Any endpoint, in any state; E_NOTFOUND for an unknown id.
  HRESULT GetDevice(LPCWSTR id, IMMDevice** device) override;
  HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override;
  HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override;

  const std::vector<IMMNotificationClient*>& Clients() const { return clients_; }

 private:
  std::weak_ptr<Machine> machine_;
  std::vector<IMMNotificationClient*> clients_;  // each holds a use count
};

class CDeviceCollection final : public ComObject<IMMDeviceCollection> {
 public:
  CDeviceCollection(std::vector<std::shared_ptr<Endpoint>> endpoints, std::weak_ptr<Machine> machine);
  HRESULT GetCount(UINT* count) override;
  // E_INVALIDARG past the end.
  HRESULT Item(UINT index, IMMDevice** device) override;

 private:
  std::vector<std::shared_ptr<Endpoint>> endpoints_;
  std::weak_ptr<Machine> machine_;
};

}  // namespace Platform::Sim
