#pragma once

#include "core/audio/windowswasapistream.h"

namespace Kestrune::Audio {

// The WASAPI render stream, with a blocking Write.
class CWindowsWasapiOutputStream final : public CWindowsWasapiStream<CAudioOutputStream> {
 public:
  // The stream's construction, then the render client (failures kind 4).
  CWindowsWasapiOutputStream(Platform::IMMDevice* device, const CAudioStreamFormat& format,
                             IAudioDeviceSessionEventListener* listener);

  // Copies the buffer's frames into the endpoint as it makes room, waiting on the stream event (and the
  // abort event when given). With `records`, one record per call that wrote anything: the device position
  // at its first chunk and the frames written. False for a buffer that is not interleaved, on an abort, or
  // after a failure (logged; a frame size other than the stream's is one); true for an empty buffer. Never
  // throws.
  bool Write(IAudioSampleBuffer& buffer, Platform::HANDLE abortEvent, std::vector<SAudioStreamWriteRecord>* records) override;

  Platform::IAudioRenderClient* GetRenderClient() const { return renderClient_.Get(); }

 private:
  Platform::CComPtr<Platform::IAudioRenderClient> renderClient_;
};

}  // namespace Kestrune::Audio
