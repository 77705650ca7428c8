/*
 * Passes controller calls from the plug-in to the host. The constructor looks up a base and an
 * extended interface, and each method then checks the one it needs before forwarding its arguments
 * unchanged. Nothing is cached, so a query such as GetSampleRate goes to the host each time it is
 * called.
 */
#include "plugin/aax/aax_vcontroller.h"

#include "plugin/aax/hostinterface.h"

namespace Kestrune::Aax {

// Both interfaces are asked of the host object itself, with no factory and no new object. The two
// lookups don't depend on each other, so a method that needs one is not guarded by the other.
AAX_VController::AAX_VController(IACFUnknown* host)
    : controller_(QueryHostInterface<IHostController>(host, kIidController)),
      extended_(QueryHostInterface<IHostControllerExt>(host, kIidControllerExt)) {}

AAX_VController::~AAX_VController() {
  ReleaseHostInterface(extended_);
  ReleaseHostInterface(controller_);
}

// Host slot numbers run ahead of these at first, 1 to 3 and 5 to 7, but the gap doesn't hold
// throughout, so each target has to be checked on its own.
Result AAX_VController::Slot1(int32_t a) { return controller_ ? controller_->Slot3(a) : kErrorMissing; }
Result AAX_VController::GetSampleRate(float* rate) { return controller_ ? controller_->GetSampleRate(rate) : kErrorMissing; }
Result AAX_VController::GetInputLayout(uint32_t* layout) {
  return controller_ ? controller_->GetInputLayout(layout) : kErrorMissing;
}
Result AAX_VController::GetOutputLayout(uint32_t* layout) {
  return controller_ ? controller_->GetOutputLayout(layout) : kErrorMissing;
}
Result AAX_VController::Slot5(int32_t a) { return controller_ ? controller_->Slot7(a) : kErrorMissing; }
Result AAX_VController::Slot6(int32_t a, int32_t b) { return controller_ ? controller_->Slot8(a, b) : kErrorMissing; }
Result AAX_VController::Slot7(int32_t a) { return controller_ ? controller_->Slot9(a) : kErrorMissing; }
Result AAX_VController::SetLatency(int32_t samples) { return controller_ ? controller_->SetLatency(samples) : kErrorMissing; }
Result AAX_VController::Slot9(int32_t a, int32_t b, int32_t c) {
  return controller_ ? controller_->Slot11(a, b, c) : kErrorMissing;
}
// `size` and `data` go on together and unchecked; the wrapper makes no copy of the packet.
Result AAX_VController::PostPacket(int32_t field, const void* data, uint32_t size) {
  return controller_ ? controller_->PostPacket(field, data, size) : kErrorMissing;
}
Result AAX_VController::Slot11(int32_t a, int32_t b, int32_t c) {
  return extended_ ? extended_->Slot20(a, b, c) : kErrorNotProvided;
}
Result AAX_VController::Slot12(int32_t a, int32_t b) { return controller_ ? controller_->Slot13(a, b) : kErrorMissing; }
Result AAX_VController::Slot13(int32_t a, int32_t b) { return controller_ ? controller_->Slot14(a, b) : kErrorMissing; }
Result AAX_VController::Slot14(int32_t a) { return controller_ ? controller_->Slot15(a) : kErrorMissing; }
// The order breaks here: 15 goes to 18, while 16 and 17 keep their numbers and 18 goes to 19.
// Evening out the sequence would call the wrong host methods.
Result AAX_VController::Slot15(int32_t a) { return controller_ ? controller_->Slot18(a) : kErrorMissing; }
Result AAX_VController::Slot16(int32_t a, int32_t b) { return controller_ ? controller_->Slot16(a, b) : kErrorMissing; }
Result AAX_VController::Slot17(int32_t a) { return controller_ ? controller_->Slot17(a) : kErrorMissing; }
Result AAX_VController::Slot18(int32_t a, int32_t b) { return controller_ ? controller_->Slot19(a, b) : kErrorMissing; }
Result AAX_VController::Slot19(int32_t a) { return extended_ ? extended_->Slot21(a) : kErrorNotProvided; }
Result AAX_VController::Slot20(int64_t* value) {
  if (extended_) return extended_->Slot22(value);
  // Gives the caller a defined value along with the error; a null pointer is tolerated on this
  // path. With the extended interface present the pointer goes to the host as it is, and nothing
  // is written here.
  if (value) *value = 0;
  return kErrorNotProvided;
}
Result AAX_VController::Slot21(int32_t a) { return extended_ ? extended_->Slot23(a) : kErrorNotProvided; }

}  // namespace Kestrune::Aax
