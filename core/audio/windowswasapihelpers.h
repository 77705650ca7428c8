#pragma once

#include <string>

#include "core/audio/audiostreamformat.h"
#include "platform/com/unknown.h"
#include "platform/coreaudio/audioclient.h"
#include "platform/coreaudio/mmdeviceapi.h"

namespace Kestrune::Audio {

// What the WASAPI code reads of an IMMDevice. COM failures throw CException "COM call failed with 0x%x"
// (kind 4) unless another text is given; texts come back in UTF-8.

// The friendly name; empty when the endpoint has none.
std::string GetDeviceFriendlyName(Platform::IMMDevice* device);
// The container id as braced GUID text; empty when the endpoint has none.
std::string GetDeviceContainerId(Platform::IMMDevice* device);
std::string GetEndpointId(Platform::IMMDevice* device);
// eRender 2, eCapture 1; anything else throws CException "Invalid data flow %d" (kind 3).
int DataFlowToDirection(Platform::EDataFlow flow);
// eRender 2, eCapture 1, eAll 3; anything else throws "Invalid data flow %d" (kind 3).
int DataFlowToDirectionMask(Platform::EDataFlow flow);
// Through IMMEndpoint; a device without it throws "Could not query IMMEndpoint interface from IMMDevice %p" (kind 3).
int GetDeviceDirection(Platform::IMMDevice* device);
// The mix format of a temporary audio client.
CAudioStreamFormat GetDeviceMixFormat(Platform::IMMDevice* device);
// PKEY_AudioEngine_DeviceFormat; an empty value throws "Empty shared-mode format was returned by the
// device %s" with the friendly name (kind 3).
CAudioStreamFormat GetSharedModeFormat(Platform::IMMDevice* device);
Platform::CComPtr<Platform::IAudioClock> GetAudioClock(Platform::IAudioClient* audioClient);

}  // namespace Kestrune::Audio
