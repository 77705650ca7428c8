#include "ambivox/audio/virtualdeviceidentity.h"

namespace Kestrune::Audio {

SVirtualDeviceIdentity MakeVirtualDeviceIdentity() {
  return {"kestrune_VirtualDevice", "Kestrune Virtual Audio Device"};
}

}  // namespace Kestrune::Audio
