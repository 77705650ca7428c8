/*
 * Finds a device's endpoint by trying the WASAPI input class and then the output class with
 * dynamic_cast; a device that matches neither ends in an exception, not in a null pointer.
 */
#include "measure/engine/wasapiendpoint.h"

#include "core/audio/windowswasapidevice.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::Audio {

Platform::IMMDevice* WasapiEndpointOf(CAudioDevice& device) {
  if (auto* input = dynamic_cast<CWindowsWasapiDevice<CAudioInputDevice>*>(&device)) return input->GetDevice();
  if (auto* output = dynamic_cast<CWindowsWasapiDevice<CAudioOutputDevice>*>(&device)) return output->GetDevice();
  throw CException(FormatString("Audio device %s has no WASAPI endpoint", device.GetName().c_str()), UnsupportedDeviceKind);
}

}  // namespace Kestrune::Audio
