#pragma once

#include <cstdint>
#include <memory>

#include "core/audio/audiodevicesessioneventlistener.h"
#include "core/audio/audioevent.h"
#include "core/audio/audiostream.h"
#include "core/audio/windowswasapidevicesessionevents.h"
#include "platform/coreaudio/audioclient.h"
#include "platform/coreaudio/audiopolicy.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/coreaudio/mmdeviceapi.h"

namespace Kestrune::Audio {

// A WASAPI stream: one endpoint in shared mode, event-driven, initialised but not started (its owner starts
// the audio client). T is CAudioOutputStream or CAudioInputStream.
template <class T>
class CWindowsWasapiStream : public T {
 public:
  // COM failures throw CException "COM call failed with 0x%x" (kind 4); an unsupported format "invalid
  // audio stream format" (kind 10); an endpoint another process holds "Audio device %s is in use by
  // another process", or without a readable name "Audio device is in use by another process" (kind 17).
  // A failure leaves nothing behind.
  CWindowsWasapiStream(Platform::IMMDevice* device, const CAudioStreamFormat& format,
                       IAudioDeviceSessionEventListener* listener);
  // Unregisters from the session, stops the audio client and releases everything.
  ~CWindowsWasapiStream() override;
  CWindowsWasapiStream(const CWindowsWasapiStream&) = delete;
  CWindowsWasapiStream& operator=(const CWindowsWasapiStream&) = delete;

  std::unique_ptr<IAudioSampleBuffer> CreateBuffer(uint32_t frames) override;
  uint32_t GetBufferFrames() override { return bufferFrames; }
  // Throw kind 4 when the clock cannot be read.
  uint64_t GetPositionMicroseconds() override;
  uint64_t GetPositionFrames() override;
  // False, after a log line, on any failure.
  bool GetPeakValue(float* out) override;
  bool GetChannelPeakValue(uint32_t channel, float* out) override;

  Platform::IAudioClient* GetAudioClient() const { return audioClient.Get(); }
  const Platform::HANDLE& GetStreamEvent() const { return streamEvent.Get(); }
  Platform::IAudioClock* GetAudioClock() const { return clock.Get(); }

 protected:
  CAudioEvent streamEvent;
  Platform::CComPtr<Platform::IAudioClient> audioClient;
  uint32_t bufferFrames = 0;
  Platform::CComPtr<Platform::IAudioMeterInformation> meter;
  Platform::CComPtr<Platform::IAudioClock> clock;
  uint64_t clockFrequency = 0;
  Platform::CComPtr<Platform::IAudioSessionControl> sessionControl;
  Platform::CComPtr<CWindowsWasapiDeviceSessionEvents> sessionEvents;

 private:
  // The session identity handed to Initialize, never filled in: the process's default session.
  Platform::GUID session_{};
};

extern template class CWindowsWasapiStream<CAudioOutputStream>;
extern template class CWindowsWasapiStream<CAudioInputStream>;

}  // namespace Kestrune::Audio
