/*
 * Declares the controller interface the plug-in calls and the wrapper that answers it from the
 * host. The wrapper holds two interface pointers obtained at construction and has no other state,
 * so its answers depend on which of them the host supplied. Methods report through a Result and
 * hand values back through pointers, which means a caller should check the Result before using the
 * value.
 */
#pragma once

#include <cstdint>

#include "platform/aax/hostinterfaces.h"

namespace Kestrune::Aax {

using namespace Platform::Aax;

// The host's controller: rate, channel layouts, latency and packets for the processing procedure.
class AAX_IController {
 public:
  virtual ~AAX_IController() = default;                                        // 0
  // The numbers at the line ends are virtual table positions, counting the destructor as 0.
  // Callers reach the methods by position, so the order of declaration is part of the contract and
  // the signatures have to stay as they are.
  virtual Result Slot1(int32_t) = 0;                                           // 1
  // On the fallback path `rate` is left untouched, so a caller that ignores the Result would read
  // whatever the variable held before. The two layout queries behave the same way.
  virtual Result GetSampleRate(float* rate) = 0;                               // 2
  virtual Result GetInputLayout(uint32_t* layout) = 0;                         // 3
  virtual Result GetOutputLayout(uint32_t* layout) = 0;                        // 4
  virtual Result Slot5(int32_t) = 0;                                           // 5
  virtual Result Slot6(int32_t, int32_t) = 0;                                  // 6
  virtual Result Slot7(int32_t) = 0;                                           // 7
  virtual Result SetLatency(int32_t samples) = 0;                              // 8
  virtual Result Slot9(int32_t, int32_t, int32_t) = 0;                         // 9
  // `size` is the length that goes with `data`; the field number comes first, as in the host's
  // call.
  virtual Result PostPacket(int32_t field, const void* data, uint32_t size) = 0;  // 10
  // Served by the extended interface, as are 19, 20 and 21; the remaining slots use the base
  // interface.
  virtual Result Slot11(int32_t, int32_t, int32_t) = 0;                        // 11
  virtual Result Slot12(int32_t, int32_t) = 0;                                 // 12
  virtual Result Slot13(int32_t, int32_t) = 0;                                 // 13
  virtual Result Slot14(int32_t) = 0;                                          // 14
  virtual Result Slot15(int32_t) = 0;                                          // 15
  virtual Result Slot16(int32_t, int32_t) = 0;                                 // 16
  virtual Result Slot17(int32_t) = 0;                                          // 17
  virtual Result Slot18(int32_t, int32_t) = 0;                                 // 18
  virtual Result Slot19(int32_t) = 0;                                          // 19
  virtual Result Slot20(int64_t* value) = 0;                                   // 20
  virtual Result Slot21(int32_t) = 0;                                          // 21
};

// Forwards to the host's controller: -20004 without it, -20009 for the slots of the extended interface when
// the host lacks that (slot 20 then also writes 0).
class AAX_VController final : public AAX_IController {
 public:
  // With a null host object every slot answers its fallback.
  explicit AAX_VController(IACFUnknown* host);
  ~AAX_VController() override;
  // Copying is ruled out because both pointers are released in the destructor, and a copy would
  // release them again.
  AAX_VController(const AAX_VController&) = delete;
  AAX_VController& operator=(const AAX_VController&) = delete;

  Result Slot1(int32_t a) override;
  Result GetSampleRate(float* rate) override;
  Result GetInputLayout(uint32_t* layout) override;
  Result GetOutputLayout(uint32_t* layout) override;
  Result Slot5(int32_t a) override;
  Result Slot6(int32_t a, int32_t b) override;
  Result Slot7(int32_t a) override;
  Result SetLatency(int32_t samples) override;
  Result Slot9(int32_t a, int32_t b, int32_t c) override;
  Result PostPacket(int32_t field, const void* data, uint32_t size) override;
  Result Slot11(int32_t a, int32_t b, int32_t c) override;
  Result Slot12(int32_t a, int32_t b) override;
  Result Slot13(int32_t a, int32_t b) override;
  Result Slot14(int32_t a) override;
  Result Slot15(int32_t a) override;
  Result Slot16(int32_t a, int32_t b) override;
  Result Slot17(int32_t a) override;
  Result Slot18(int32_t a, int32_t b) override;
  Result Slot19(int32_t a) override;
  // Takes a 64-bit result pointer, unlike the neighbouring slots that take 32-bit values, so the
  // types must not be made uniform.
  Result Slot20(int64_t* value) override;
  Result Slot21(int32_t a) override;

 private:
  // Null when the host doesn't offer the interface. It is set once in the constructor and not
  // replaced later, so a host that lacked it then is not asked again.
  IHostController* controller_ = nullptr;
  IHostControllerExt* extended_ = nullptr;
};

}  // namespace Kestrune::Aax
