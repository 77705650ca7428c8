#pragma once

#include <string>

namespace Kestrune::Audio {

// How the virtual audio device is known: its driver service and the name its endpoint carries.
struct SVirtualDeviceIdentity {
  std::string serviceName;
  std::string deviceName;
};

SVirtualDeviceIdentity MakeVirtualDeviceIdentity();

}  // namespace Kestrune::Audio
