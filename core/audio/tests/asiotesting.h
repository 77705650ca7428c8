#pragma once

// Helpers of the ASIO tests: a wrapper over an installed simulated driver, initialised as the discovery
// leaves it.
#include <memory>
#include <string>

#include "core/audio/asiocomwrapper.h"
#include "platform/asio/tests/asiotesting.h"

namespace Kestrune::Audio::Testing {

inline std::string ClsidText(const Platform::Sim::AsioDriverDescription& d) {
  wchar_t text[40];
  Platform::StringFromGUID2(*d.clsid, text, 40);
  return std::string(text, text + 38);
}

inline std::shared_ptr<CAsioComWrapper> LoadDriver(const Platform::Sim::AsioDriverDescription& d) {
  auto driver = Platform::Sim::Testing::CreateDriver(d);
  auto wrapper = std::make_shared<CAsioComWrapper>(*d.description, ClsidText(d), driver.Detach());
  if (wrapper->Init(nullptr) != Platform::ASIOTrue) throw std::runtime_error("init failed: " + wrapper->ErrorText());
  return wrapper;
}

}  // namespace Kestrune::Audio::Testing
