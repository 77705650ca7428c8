#pragma once

#include <memory>
#include <string>

#include "platform/sim/machine.h"
#include "platform/win32/faults.h"
#include "platform/win32/stringconversion.h"

namespace Platform::Sim {

// The text of an HRESULT in the journal: "S_OK", "S_FALSE" or "0x88890004".
std::string HResultText(HRESULT hr);

// What every simulated Core Audio call does around its body: pass the faults first (a fault's code is
// the call's answer), then run under the machine's lock, then journal the call with its result. The body
// gets an altered-answer fault when there is one, and may add to the result's text (out values).
// A machine that is gone answers AUDCLNT_E_SERVICE_NOT_RUNNING.
template <class Body>
HRESULT SimulatedCall(const std::weak_ptr<Machine>& weakMachine, const char* point, const Endpoint* endpoint,
                      const std::string& arguments, Body body) {
  constexpr HRESULT kServiceNotRunning = static_cast<HRESULT>(0x88890010);
  auto machine = weakMachine.lock();
  if (!machine) return kServiceNotRunning;
  const std::string target = endpoint ? endpoint->name : std::string();
  std::optional<FaultEffect> fault;
  {
    const std::string id = endpoint ? WideToUtf8Text(endpoint->id) : std::string();
    fault = Faults::Check(point, {target, id});
  }
  if (fault && fault->kind == FaultEffect::ReturnCode) {
    const auto hr = static_cast<HRESULT>(fault->code);
    machine->GetJournal().Record(point, target, arguments, HResultText(hr) + " (fault)");
    return hr;
  }
  auto lock = machine->Hold();
  std::string out;
  const HRESULT hr = body(fault ? &*fault : nullptr, out);
  machine->GetJournal().Record(point, target, arguments, out.empty() ? HResultText(hr) : HResultText(hr) + " " + out);
  return hr;
}

}  // namespace Platform::Sim
