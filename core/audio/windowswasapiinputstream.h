#pragma once

#include <vector>

#include "core/audio/windowswasapistream.h"

namespace Kestrune::Audio {

// The WASAPI capture stream: reads interleaved frames, waiting on the stream event for packets. It has no
// session listener. Its audio client is initialised, not started: its user starts it
// (GetAudioClient()->Start()).
class CWindowsWasapiInputStream final : public CWindowsWasapiStream<CAudioInputStream> {
 public:
  // The stream's construction, then the capture client (failures kind 4).
  CWindowsWasapiInputStream(Platform::IMMDevice* device, const CAudioStreamFormat& format);

  // Frames of a packet beyond what one call asked for are kept for the next call. A packet marked silent
  // reads as zeros. With `runs`, frames that lie side by side on the device clock extend the run before
  // them; the others start a new run, appended in capture order.
  bool Read(uint8_t* destination, uint32_t frames, int sampleLayout, uint32_t bitsPerSample, uint32_t channelCount,
            Platform::HANDLE abandonEvent, std::vector<SAudioStreamPositionRun>* runs) override;
  bool ReadBuffer(IAudioSampleBuffer& buffer, Platform::HANDLE abandonEvent,
                  std::vector<SAudioStreamPositionRun>* runs) override;
  Platform::IAudioCaptureClient* GetCaptureClient() const { return captureClient_.Get(); }

 private:
  // What Read got from a packet: data, frames, the device position of the first.
  struct Taken {
    const uint8_t* data;
    uint32_t frames;
    uint64_t devicePosition;
    bool silent;
  };

  Platform::CComPtr<Platform::IAudioCaptureClient> captureClient_;
  // The end of the last packet that did not fit into a Read.
  std::vector<uint8_t> leftover_;
  uint32_t leftoverFrames_ = 0;
  uint64_t leftoverPosition_ = 0;
};

}  // namespace Kestrune::Audio
