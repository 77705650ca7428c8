/*
 * Reads the host's transport state, such as tempo, meter, position and loop, by forwarding to two
 * interfaces found at construction. The results come back through the caller's pointers, which the
 * wrapper passes on unchecked and leaves unwritten when the interface is absent.
 */
#include "plugin/aax/aax_vtransport.h"

#include "plugin/aax/hostinterface.h"

namespace Kestrune::Aax {

// The extended interface is queried from the host separately, so stopped position and frame rate
// depend on it and not on the base one.
AAX_VTransport::AAX_VTransport(IACFUnknown* host)
    : transport_(QueryHostInterface<IHostTransport>(host, kIidTransport)),
      extended_(QueryHostInterface<IHostTransportExt>(host, kIidTransportExt)) {}

AAX_VTransport::~AAX_VTransport() {
  ReleaseHostInterface(extended_);
  ReleaseHostInterface(transport_);
}

Result AAX_VTransport::GetTempo(double* bpm) { return transport_ ? transport_->GetTempo(bpm) : kErrorMissing; }
Result AAX_VTransport::GetMeter(int32_t* numerator, int32_t* denominator) {
  return transport_ ? transport_->GetMeter(numerator, denominator) : kErrorMissing;
}
Result AAX_VTransport::IsPlaying(bool* playing) { return transport_ ? transport_->IsPlaying(playing) : kErrorMissing; }
Result AAX_VTransport::GetTickPosition(int64_t* ticks) {
  return transport_ ? transport_->GetTickPosition(ticks) : kErrorMissing;
}
// The three outputs are filled by a single host call, so the wrapper adds no gap between reading
// the flag and reading the bounds.
Result AAX_VTransport::GetLoop(bool* looping, int64_t* startTicks, int64_t* endTicks) {
  return transport_ ? transport_->GetLoop(looping, startTicks, endTicks) : kErrorMissing;
}
Result AAX_VTransport::GetSamplePosition(int64_t* sample) {
  return transport_ ? transport_->GetSamplePosition(sample) : kErrorMissing;
}
Result AAX_VTransport::Slot7(int32_t a, int32_t b, int32_t c) {
  // Slots 7 to 10 go to host slots 9 to 12, a steady shift of two.
  return transport_ ? transport_->Slot9(a, b, c) : kErrorMissing;
}
Result AAX_VTransport::Slot8(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return transport_ ? transport_->Slot10(a, b, c, d, e) : kErrorMissing;
}
Result AAX_VTransport::Slot9(int32_t a) { return transport_ ? transport_->Slot11(a) : kErrorMissing; }
Result AAX_VTransport::Slot10(int32_t a) { return transport_ ? transport_->Slot12(a) : kErrorMissing; }
Result AAX_VTransport::GetStoppedSamplePosition(int64_t* sample) {
  // A missing extended interface answers kErrorMissing here, where the controller and descriptor
  // wrappers answer kErrorNotProvided, so callers can't tell from the code which of the two
  // interfaces was absent.
  return extended_ ? extended_->GetStoppedSamplePosition(sample) : kErrorMissing;
}
Result AAX_VTransport::GetFrameRate(int32_t* rateCode, int64_t* offset) {
  return extended_ ? extended_->GetFrameRate(rateCode, offset) : kErrorMissing;
}
Result AAX_VTransport::Slot13(int32_t a, int32_t b) { return extended_ ? extended_->Slot15(a, b) : kErrorMissing; }

}  // namespace Kestrune::Aax
