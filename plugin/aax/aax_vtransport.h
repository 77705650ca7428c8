/*
 * Splits the host's transport into an abstract interface with numbered slots and a final wrapper
 * that implements them on pointers obtained from the host. Callers work against the interface and
 * learn from the Result whether the host could answer. The trailing numbers count the virtual
 * members in declaration order from the destructor at 0, so a member added or moved in the middle
 * shifts those after it.
 */
#pragma once

#include <cstdint>

#include "platform/aax/hostinterfaces.h"

namespace Kestrune::Aax {

using namespace Platform::Aax;

// The host's transport. Positions are in samples; ticks count 960000 per quarter note.
class AAX_ITransport {
 public:
  virtual ~AAX_ITransport() = default;                                                  // 0
  virtual Result GetTempo(double* bpm) = 0;                                             // 1
  virtual Result GetMeter(int32_t* numerator, int32_t* denominator) = 0;               // 2
  virtual Result IsPlaying(bool* playing) = 0;                                          // 3
  // Needs 64 bits: at 960000 ticks per quarter note a 32-bit count would overflow after 2236
  // quarter notes.
  virtual Result GetTickPosition(int64_t* ticks) = 0;                                  // 4
  // Both ends are in ticks, not samples: a loop over the first bar in 4/4 runs from 0 to 3840000.
  virtual Result GetLoop(bool* looping, int64_t* startTicks, int64_t* endTicks) = 0;   // 5
  virtual Result GetSamplePosition(int64_t* sample) = 0;                               // 6
  // Slots without a name still hold their place, so that the named ones after them keep their
  // numbers.
  virtual Result Slot7(int32_t, int32_t, int32_t) = 0;                                 // 7
  virtual Result Slot8(int32_t, int32_t, int32_t, int32_t, int32_t) = 0;               // 8
  virtual Result Slot9(int32_t) = 0;                                                   // 9
  virtual Result Slot10(int32_t) = 0;                                                  // 10
  virtual Result GetStoppedSamplePosition(int64_t* sample) = 0;                       // 11
  virtual Result GetFrameRate(int32_t* rateCode, int64_t* offset) = 0;                 // 12
  virtual Result Slot13(int32_t, int32_t) = 0;                                         // 13
};

// Forwards to the host's transport; -20004 without it, and also for slots 11 to 13 without its extended
// interface.
class AAX_VTransport final : public AAX_ITransport {
 public:
  explicit AAX_VTransport(IACFUnknown* host);
  ~AAX_VTransport() override;
  // A copy would duplicate the raw interface pointers without adding a use on either.
  AAX_VTransport(const AAX_VTransport&) = delete;
  AAX_VTransport& operator=(const AAX_VTransport&) = delete;

  Result GetTempo(double* bpm) override;
  Result GetMeter(int32_t* numerator, int32_t* denominator) override;
  Result IsPlaying(bool* playing) override;
  Result GetTickPosition(int64_t* ticks) override;
  Result GetLoop(bool* looping, int64_t* startTicks, int64_t* endTicks) override;
  Result GetSamplePosition(int64_t* sample) override;
  Result Slot7(int32_t a, int32_t b, int32_t c) override;
  Result Slot8(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override;
  Result Slot9(int32_t a) override;
  Result Slot10(int32_t a) override;
  Result GetStoppedSamplePosition(int64_t* sample) override;
  Result GetFrameRate(int32_t* rateCode, int64_t* offset) override;
  Result Slot13(int32_t a, int32_t b) override;

 private:
  IHostTransport* transport_ = nullptr;
  // Kept apart from transport_ because a host can give that one alone; slots 1 to 10 do not depend
  // on this pointer.
  IHostTransportExt* extended_ = nullptr;
};

}  // namespace Kestrune::Aax
