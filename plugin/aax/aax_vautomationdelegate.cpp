/*
 * Passes each automation call on to the host interface obtained in the constructor, and returns
 * the host's result unchanged. Without that interface each call answers kErrorMissing, so callers
 * need no check of their own.
 */
#include "plugin/aax/aax_vautomationdelegate.h"

#include "plugin/aax/hostinterface.h"

namespace Kestrune::Aax {

AAX_VAutomationDelegate::AAX_VAutomationDelegate(IACFUnknown* host)
    : automation_(QueryHostInterface<IHostAutomation>(host, kIidAutomation)) {}

// Pairs with the query in the constructor, so parameters must unregister before this runs.
AAX_VAutomationDelegate::~AAX_VAutomationDelegate() { ReleaseHostInterface(automation_); }

Result AAX_VAutomationDelegate::RegisterParameter(const char* id) {
  return automation_ ? automation_->RegisterParameter(id) : kErrorMissing;
}
Result AAX_VAutomationDelegate::UnregisterParameter(const char* id) {
  return automation_ ? automation_->UnregisterParameter(id) : kErrorMissing;
}
Result AAX_VAutomationDelegate::PostSetValueRequest(const char* id, double normalized) {
  return automation_ ? automation_->PostSetValueRequest(id, normalized) : kErrorMissing;
}
Result AAX_VAutomationDelegate::PostCurrentValue(const char* id, double normalized) {
  return automation_ ? automation_->PostCurrentValue(id, normalized) : kErrorMissing;
}
Result AAX_VAutomationDelegate::PostTouchRequest(const char* id) {
  return automation_ ? automation_->PostTouchRequest(id) : kErrorMissing;
}
Result AAX_VAutomationDelegate::PostReleaseRequest(const char* id) {
  return automation_ ? automation_->PostReleaseRequest(id) : kErrorMissing;
}
// The slot numbers differ on purpose of the call: Slot7 here reaches Slot9 of the host's
// interface, with both arguments unchanged.
Result AAX_VAutomationDelegate::Slot7(int32_t a, int32_t b) { return automation_ ? automation_->Slot9(a, b) : kErrorMissing; }

}  // namespace Kestrune::Aax
