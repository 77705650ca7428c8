#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/audio/asiocomwrapper.h"
#include "core/audio/asynchronousaudiowriter.h"
#include "core/audio/audiostreampositionlistener.h"

namespace Kestrune::Audio {

// Plays the engine's stream on an ASIO output. The driver pulls audio through its buffer switch, in which
// the writer copies queued planar frames (as bytes: the producer fills them in the driver's sample type)
// into the driver's halves, fills any shortfall with silence, stamps each played buffer with the time it
// will be heard, records the timeline and reports the driver's position. At most one writer is active in
// a process; every callback runs under one process-wide lock and works on the active writer only.
class CWindowsAsioAsynchronousAudioWriter final
    : public CAsynchronousAudioWriter<CTimestampedPlanarAudioSampleBufferBase> {
 public:
  // Plays (silence until buffers come) once constructed. Failures throw CException (kind 3), or
  // CAsioDriverStructuredException for a fault inside the driver; once the driver's buffers exist, a failure
  // disposes them before it throws.
  CWindowsAsioAsynchronousAudioWriter(std::shared_ptr<CAsioComWrapper> driver, const CAudioStreamFormat& format,
                                      uint64_t bufferFrames, uint64_t bufferCount,
                                      IAudioDeviceSessionEventListener* sessionListener, CChannelMapping channelMapping,
                                      std::shared_ptr<ITimestampedAudioStreamPositionListener> positionListener);
  // No callback reaches the writer once it is no longer the active one; then stop and disposeBuffers.
  ~CWindowsAsioAsynchronousAudioWriter() override;

  // Also refuses a planar buffer whose channel count or bits per sample are not the writer's (CException
  // "Unsupported audio sample buffer of %llu channels and %llu bits", kind 3): the switch reads the
  // writer's channels and sample size from it. A refused buffer stays with the caller.
  void Submit(std::unique_ptr<IAudioSampleBuffer>&& buffer) override;

  // The one callback record every driver gets.
  static Platform::ASIOCallbacks callbacks;

 private:
  static void BufferSwitch(long index, Platform::ASIOBool directProcess);
  static void SampleRateDidChange(Platform::ASIOSampleRate rate);
  static long AsioMessage(long selector, long value, void* message, double* opt);
  static Platform::ASIOTime* BufferSwitchTimeInfo(Platform::ASIOTime* params, long index, Platform::ASIOBool directProcess);
  // A fault of the driver inside a callback: logged (the first of each writer), never passed to the driver's
  // thread.
  void ReportCallbackFault(const std::exception& e);

  void Prepare();
  void OnBufferSwitch(const Platform::ASIOTime* time, long index);
  // The time in 100-ns units at which the frame with framesWritten value `c` will be heard.
  uint64_t PresentationTime(uint64_t c) const;
  // The driver's error text for a failure message.
  std::string ErrorText();

  static std::recursive_mutex s_instanceMutex;
  static CWindowsAsioAsynchronousAudioWriter* s_activeInstance;

  std::shared_ptr<ITimestampedAudioStreamPositionListener> positionListener;
  std::shared_ptr<CAsioComWrapper> driver;
  std::vector<Platform::ASIOBufferInfo> bufferInfos;
  std::vector<uint64_t> sourceChannels;  // the stream channel of each bufferInfos entry
  std::vector<Platform::ASIOChannelInfo> channelInfos;
  bool outputReadySupported = false;
  uint32_t bytesPerSample = 0;
  int32_t outputLatency = 0;
  std::unique_ptr<CTimestampedPlanarAudioSampleBufferBase> currentBuffer;
  bool firstSwitch = true;
  uint64_t readOffset = 0;
  uint64_t samplePosition = 0;
  uint64_t framesWritten = 0;
  uint64_t currentBufferStart = 0;
  uint64_t systemTimeNanoseconds = 0;  // the driver's time of the current switch
  uint64_t callbackFaults = 0;
};

}  // namespace Kestrune::Audio
