#pragma once

#include <cstdint>

#include "platform/aax/hostinterfaces.h"

namespace Kestrune::Aax {

using namespace Platform::Aax;

// The host's services.
class AAX_IHostServices {
 public:
  virtual ~AAX_IHostServices() = default;              // 0
  virtual Result Slot1(int32_t, int32_t, int32_t) = 0;  // 1
  virtual Result Slot2(int32_t, int32_t) = 0;           // 2
};

// Forwards to a host-services object made through the host's component factory; -20004 without it. Throws
// CResultError (0x80000005) for a host whose factory query answers success without a factory.
class AAX_VHostServices final : public AAX_IHostServices {
 public:
  explicit AAX_VHostServices(IACFUnknown* host);
  ~AAX_VHostServices() override;
  AAX_VHostServices(const AAX_VHostServices&) = delete;
  AAX_VHostServices& operator=(const AAX_VHostServices&) = delete;

  Result Slot1(int32_t a, int32_t b, int32_t c) override;
  Result Slot2(int32_t a, int32_t b) override;

 private:
  IHostServices* services_ = nullptr;
};

// The process-wide host services between the module's start-up and shut-down. With none installed and a host
// object, makes and installs a wrapper for it; with one installed and null, deletes it; otherwise nothing.
// Start-up and shut-down must not run at the same time as each other or as a user of the wrapper.
void InstallHostServices(IACFUnknown* host);
// The installed wrapper, or null.
AAX_VHostServices* HostServices();

}  // namespace Kestrune::Aax
