#pragma once

#include "core/audio/audiodevice.h"
#include "platform/coreaudio/mmdeviceapi.h"

namespace Kestrune::Audio {

// The endpoint a WASAPI device's streams are opened on. A device that is no WASAPI device throws
// CException "Audio device %s has no WASAPI endpoint" (kind 11).
Platform::IMMDevice* WasapiEndpointOf(CAudioDevice& device);

}  // namespace Kestrune::Audio
