#pragma once

#include <memory>

#include "platform/com/comobject.h"
#include "platform/coreaudio/policyconfig.h"
#include "platform/sim/machine.h"

namespace Platform::Sim {

// The policy object over the process's machine. Slot 13 sets the default of the endpoint's flow for one
// role (an unknown id: E_NOTFOUND, an inactive endpoint: E_INVALIDARG) and notifies when it changed.
// Slot 6 changes the device format as the sound panel does (invalidation, session reason 2, the property
// notification); the current format changes nothing, and a format the endpoint does not offer (its list,
// else any usable format) is AUDCLNT_E_UNSUPPORTED_FORMAT. The other slots answer E_NOTIMPL.
class CPolicyConfig final : public ComObject<IPolicyConfig> {
 public:
  explicit CPolicyConfig(std::shared_ptr<Machine> machine);

  HRESULT Unused3() override { return E_NOTIMPL; }
  HRESULT Unused4() override { return E_NOTIMPL; }
  HRESULT Unused5() override { return E_NOTIMPL; }
  HRESULT SetDeviceFormat(LPCWSTR id, WAVEFORMATEX* endpointFormat, WAVEFORMATEX* mixFormat) override;
  HRESULT Unused7() override { return E_NOTIMPL; }
  HRESULT Unused8() override { return E_NOTIMPL; }
  HRESULT Unused9() override { return E_NOTIMPL; }
  HRESULT Unused10() override { return E_NOTIMPL; }
  HRESULT Unused11() override { return E_NOTIMPL; }
  HRESULT Unused12() override { return E_NOTIMPL; }
  HRESULT SetDefaultEndpoint(LPCWSTR id, ERole role) override;

 private:
  std::weak_ptr<Machine> machine_;
};

}  // namespace Platform::Sim
