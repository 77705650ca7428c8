/*
 * Turns simple return-code failures into faults of Sim::Faults, which stores them and counts the
 * calls; a scoped failure remembers its facility's name and clears by it at the end.
 */
#include "platform/win32/failureinjection.h"

#include "platform/win32/faults.h"

namespace Platform {
namespace {

// A facility fails through the process's faults, at most one failure per facility at a time.
void Set(const std::string& facility, uint32_t code, bool every) {
  // Without this, failures would stack: an every-call failure set earlier would apply again once a
  // newer next-call one was used up.
  Sim::Faults::Clear(facility);
  Sim::Faults::Fail({facility, "", every ? Sim::FaultWhen::EveryCall() : Sim::FaultWhen::NextCalls(1),
                     Sim::FaultEffect::Return(code)});
}

}  // namespace

void CFailureInjection::FailNextCall(const std::string& facility, uint32_t code) { Set(facility, code, false); }
void CFailureInjection::FailEveryCall(const std::string& facility, uint32_t code) { Set(facility, code, true); }
void CFailureInjection::Clear(const std::string& facility) { Sim::Faults::Clear(facility); }
void CFailureInjection::ClearAll() { Sim::Faults::ClearAll(); }

std::optional<uint32_t> CFailureInjection::Take(std::string_view facility) {
  const auto effect = Sim::Faults::Check(facility);
  // Check has already sat out a delay or a hang by now. An altered answer carries no code, so it
  // counts as no failure here.
  if (!effect || effect->kind != Sim::FaultEffect::ReturnCode) return std::nullopt;
  return static_cast<uint32_t>(effect->code);
}

CScopedFailure::CScopedFailure(std::string facility, uint32_t code, Mode mode) : facility_(std::move(facility)) {
  if (mode == Mode::EveryCall)
    CFailureInjection::FailEveryCall(facility_, code);
  else
    CFailureInjection::FailNextCall(facility_, code);
}

CScopedFailure::~CScopedFailure() { CFailureInjection::Clear(facility_); }

}  // namespace Platform
