#pragma once

#include <atomic>
#include <memory>

#include "core/audio/asynchronousaudiowriter.h"
#include "core/audio/audiostreampositionlistener.h"
#include "core/audio/windowswasapioutputstream.h"

namespace Kestrune::Audio {

// The engine's WASAPI render writer. Its thread (multimedia task "Audio", priority 15) copies submitted
// buffers into the endpoint as it makes room, fills gaps with silence, stamps every buffer with the time it
// will be heard, measures the output latency against the device clock and reports the played position.
class CWindowsWasapiAsynchronousAudioWriter2 final
    : public CAsynchronousAudioWriter<CTimestampedInterleavedAudioSampleBufferBase> {
 public:
  // Nothing plays before Start. Failures throw with the stream's and the thread class's texts and kinds.
  CWindowsWasapiAsynchronousAudioWriter2(Platform::IMMDevice* device, const CAudioStreamFormat& format,
                                         uint64_t bufferFrames, uint64_t bufferCount,
                                         IAudioDeviceSessionEventListener* sessionListener, CChannelMapping channelMapping,
                                         IAudioStreamPositionListener* positionListener);
  // Stops the thread, then the stream.
  ~CWindowsWasapiAsynchronousAudioWriter2() override;

  void Submit(std::unique_ptr<IAudioSampleBuffer>&& buffer) override;
  // Starts the thread, which starts the audio client; throws when the thread ends before it has started.
  void Start() override;

  // The last measured output latency in frames; 0 until the device clock moves.
  uint32_t GetLatencyFrames() const { return latencyFrames.load(); }
  CWindowsWasapiOutputStream& GetStream() { return stream; }

 private:
  static void OutputThreadProcedure(void* writer, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);
  void Play(Platform::HANDLE startedEvent, Platform::HANDLE stopEvent);

  IAudioStreamPositionListener* positionListener;
  CAudioEvent wakeEvent;
  CWindowsWasapiOutputStream stream;
  Platform::CComPtr<Platform::IAudioClock> clock;
  std::atomic<uint32_t> latencyFrames{0};
  CThread thread;
};

}  // namespace Kestrune::Audio
