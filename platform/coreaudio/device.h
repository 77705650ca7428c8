#pragma once

#include <memory>

#include "platform/com/comobject.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/sim/machine.h"

namespace Platform::Sim {

// IMMDevice and IMMEndpoint of a simulated endpoint, in any state.
class CDevice final : public ComObject<IMMDevice, IMMEndpoint> {
 public:
  CDevice(std::shared_ptr<Endpoint> endpoint, std::weak_ptr<Machine> machine);
  // IAudioClient, IAudioMeterInformation and IAudioEndpointVolume; an inactive endpoint answers
  // AUDCLNT_E_DEVICE_INVALIDATED, another interface E_NOINTERFACE.
  HRESULT Activate(REFIID iid, DWORD context, PROPVARIANT* parameters, void** object) override;
  HRESULT OpenPropertyStore(DWORD access, IPropertyStore** store) override;
  // A CoTaskMem text counted under "IMMDevice::GetId".
  HRESULT GetId(LPWSTR* id) override;
  HRESULT GetState(DWORD* state) override;
  HRESULT GetDataFlow(EDataFlow* flow) override;

 private:
  std::shared_ptr<Endpoint> endpoint_;
  std::weak_ptr<Machine> machine_;
};

// The endpoint's property store, read-only: the friendly name (VT_LPWSTR), the container id (VT_CLSID), the
// device format (VT_BLOB of the extensible structure) and the description's further properties; a property
// it does not have is VT_EMPTY. Strings and blobs are CoTaskMem blocks counted under "IPropertyStore::GetValue".
// Fault alterations (targeting the key's name or "{fmtid},pid"): "empty" gives VT_EMPTY, "fewer bytes" cuts a
// blob to `value` bytes.
class CPropertyStore final : public ComObject<IPropertyStore> {
 public:
  CPropertyStore(std::shared_ptr<Endpoint> endpoint, std::weak_ptr<Machine> machine);
  HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;

 private:
  std::shared_ptr<Endpoint> endpoint_;
  std::weak_ptr<Machine> machine_;
};

}  // namespace Platform::Sim
