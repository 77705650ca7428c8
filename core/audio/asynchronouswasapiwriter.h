#pragma once

#include <memory>

#include "core/audio/asynchronousaudiowriter.h"
#include "core/audio/windowswasapioutputstream.h"

namespace Kestrune::Audio {

// The asynchronous writer a WASAPI output device makes: its thread (priority 15) starts the audio client
// with the first submitted buffer, then copies buffers into the endpoint as it makes room and fills gaps
// with silence.
class CAsynchronousWasapiWriter final : public CAsynchronousAudioWriter<CInterleavedAudioSampleBufferBase> {
 public:
  // Nothing plays before Start and the first Submit after it.
  CAsynchronousWasapiWriter(Platform::IMMDevice* device, const CAudioStreamFormat& format, uint64_t bufferFrames,
                            uint64_t bufferCount, IAudioDeviceSessionEventListener* sessionListener);
  ~CAsynchronousWasapiWriter() override;

  // The layout must be exactly 1 (interleaved), else CException "Unsupported audio sample buffer type"
  // (kind 3), and nothing changes; so does a frame size other than the format's ("Frame size from audio
  // format (%zu) does not match frame size from buffer (%zu)", kind 3).
  void Submit(std::unique_ptr<IAudioSampleBuffer>&& buffer) override;
  void Start() override;

  CWindowsWasapiOutputStream& GetStream() { return stream; }

 private:
  static void OutputThreadProcedure(void* writer, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);
  void Play(Platform::HANDLE startedEvent, Platform::HANDLE stopEvent);

  CAudioEvent wakeEvent;
  CWindowsWasapiOutputStream stream;
  CThread thread;
};

}  // namespace Kestrune::Audio
