/*
 * Makes a COM class for changing an endpoint's format and the default endpoint of a role.
 * Registration runs during static initialisation, and its factory binds each new object to the
 * machine current at its creation. Both setters look the endpoint up first and then do their
 * checks and the change inside SimulatedCall, which receives the fault point's name, the endpoint
 * and a text of the arguments.
 */
#include "platform/coreaudio/policyconfig.h"

#include <algorithm>

#include "platform/com/combase.h"
#include "platform/coreaudio/audioclient.h"
#include "platform/coreaudio/comcall.h"
#include "platform/coreaudio/policyconfigobject.h"

namespace Platform {

namespace {

constexpr CLSID kPolicyConfigClass{0x870AF99C, 0x171D, 0x4F9E, {0xAF, 0x0D, 0xE6, 0x3D, 0xF4, 0x0C, 0x2B, 0xC9}};

// Registered with the program's first reference to its CLSID. The fault point
// "coreaudio.PolicyConfig.Create" makes the creation fail with its code.
int RegisterPolicyConfigClass() {
  Sim::RegisterComClass(kPolicyConfigClass, [](REFIID iid, void** object) -> HRESULT {
    if (auto fault = Sim::Faults::Check("coreaudio.PolicyConfig.Create"); fault && fault->kind == Sim::FaultEffect::ReturnCode)
      return static_cast<HRESULT>(fault->code);
    auto* policy = new Sim::CPolicyConfig(Sim::Machine::Current());
    const HRESULT hr = static_cast<IPolicyConfig*>(policy)->QueryInterface(iid, object);
    // Drops the creator's reference: after a successful QueryInterface the caller holds the only
    // one, after a failed one the object ends here.
    policy->Release();
    return hr;
  });
  return 0;
}

const int g_registered = RegisterPolicyConfigClass();

// The same format, whether its speaker mask is given or assumed (a plain and an extensible form).
bool SameFormat(const Sim::Format& a, const Sim::Format& b) {
  return a.rate == b.rate && a.channels == b.channels && a.containerBits == b.containerBits && a.validBits == b.validBits &&
         a.isFloat == b.isFloat && a.EffectiveMask() == b.EffectiveMask();
}

}  // namespace

const CLSID CLSID_PolicyConfig = (static_cast<void>(g_registered), kPolicyConfigClass);

namespace Sim {

// Held weakly, so a policy object that outlives the machine does not keep it alive; the lookups
// then find no endpoint.
CPolicyConfig::CPolicyConfig(std::shared_ptr<Machine> machine) : ComObject("IPolicyConfig", ""), machine_(machine) {}

HRESULT CPolicyConfig::SetDeviceFormat(LPCWSTR id, WAVEFORMATEX* endpointFormat, WAVEFORMATEX*) {
  const std::string text = id ? WideToUtf8Text(id) : std::string();
  auto machine = machine_.lock();
  auto endpoint = machine && id ? machine->FindEndpoint(id) : nullptr;
  const auto format = Format::FromWaveFormat(endpointFormat);
  return SimulatedCall(machine_, "coreaudio.IPolicyConfig.SetDeviceFormat", endpoint.get(),
                       text + " " + (format ? format->Text() : std::string("none")), [&](const FaultEffect*, std::string&) {
                         // Tested before the endpoint, because a null id also leaves endpoint null
                         // and would otherwise answer E_NOTFOUND.
                         if (!id || !endpointFormat) return E_POINTER;
                         if (!endpoint) return E_NOTFOUND;
                         // An empty list means no restriction beyond usability; otherwise one
                         // entry must match. An input that yields no format is never offered.
                         const bool offered = endpoint->formats.empty()
                                                  ? format && format->IsUsable()
                                                  : format && std::any_of(endpoint->formats.begin(), endpoint->formats.end(),
                                                                          [&](const Format& f) { return SameFormat(f, *format); });
                         if (!offered) return AUDCLNT_E_UNSUPPORTED_FORMAT;
                         // Setting the current format again succeeds without calling the machine.
                         // A non-null endpoint was found through machine, so machine is non-null
                         // too.
                         if (!SameFormat(*format, endpoint->deviceFormat)) machine->ChangeDeviceFormatLocked(*endpoint, *format);
                         return S_OK;
                       });
}

HRESULT CPolicyConfig::SetDefaultEndpoint(LPCWSTR id, ERole role) {
  const std::string text = id ? WideToUtf8Text(id) : std::string();
  auto machine = machine_.lock();
  auto endpoint = machine && id ? machine->FindEndpoint(id) : nullptr;
  return SimulatedCall(machine_, "coreaudio.IPolicyConfig.SetDefaultEndpoint", endpoint.get(),
                       text + " " + std::to_string(role), [&](const FaultEffect*, std::string&) {
                         if (!id) return E_POINTER;
                         if (!endpoint) return E_NOTFOUND;
                         // role is a number chosen by the caller, so values outside 0 to 2 are
                         // refused before they reach the machine.
                         if (!endpoint->IsActive() || role < eConsole || role > eCommunications) return E_INVALIDARG;
                         machine->SetDefaultLocked(endpoint->flow, endpoint, {role});
                         return S_OK;
                       });
}

}  // namespace Sim
}  // namespace Platform
