#pragma once

#include <memory>

#include "measure/engine/windowsasiosharedcontext.h"

namespace Kestrune::Audio {

// What the ASIO input and output contexts share: a pointer to the one driver context of their device.
// Destroying a context releases that pointer only.
class CWindowsAsioContextBase {
 public:
  explicit CWindowsAsioContextBase(std::shared_ptr<CWindowsAsioSharedContext> sharedContext)
      : sharedContext(std::move(sharedContext)) {}
  virtual ~CWindowsAsioContextBase() = default;

  const std::shared_ptr<CWindowsAsioSharedContext>& GetSharedContext() const { return sharedContext; }

 protected:
  const std::shared_ptr<CWindowsAsioSharedContext> sharedContext;
};

}  // namespace Kestrune::Audio
