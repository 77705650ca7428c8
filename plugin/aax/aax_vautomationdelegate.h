/*
 * Declares the adapter between the delegate interface that parameters call and the host's own
 * automation interface. It holds one host pointer from construction to destruction, and the
 * parameters that use it keep only a plain pointer to it.
 */
#pragma once

#include "platform/aax/hostinterfaces.h"
#include "platform/aax/plugininterfaces.h"

namespace Kestrune::Aax {

using namespace Platform::Aax;

// Forwards a parameter's automation to the host's automation interface; -20004 without it.
class AAX_VAutomationDelegate final : public AAX_IAutomationDelegate {
 public:
  explicit AAX_VAutomationDelegate(IACFUnknown* host);
  ~AAX_VAutomationDelegate() override;
  // A copy would hold the same host pointer and release it a second time.
  AAX_VAutomationDelegate(const AAX_VAutomationDelegate&) = delete;
  AAX_VAutomationDelegate& operator=(const AAX_VAutomationDelegate&) = delete;

  Result RegisterParameter(const char* id) override;
  Result UnregisterParameter(const char* id) override;
  Result PostSetValueRequest(const char* id, double normalized) override;
  Result PostCurrentValue(const char* id, double normalized) override;
  Result PostTouchRequest(const char* id) override;
  Result PostReleaseRequest(const char* id) override;
  Result Slot7(int32_t a, int32_t b) override;

 private:
  // Set once by the constructor; null makes every forwarding call answer the error.
  IHostAutomation* automation_ = nullptr;
};

}  // namespace Kestrune::Aax
