#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ambivox/audio/audiodebuglog.h"
#include "ambivox/audio/audiodeviceselection.h"
#include "ambivox/audio/audioiothread.h"
#include "ambivox/audio/virtualdeviceidentity.h"
#include "ambivox/audio/virtualdeviceowner.h"
#include "ambivox/audio/windowsambivoxdriver.h"
#include "ambivox/configuration/outputdeviceparameters.h"
#include "core/audio/audiodeviceblacklist.h"
#include "core/audio/audiodeviceenumerator.h"
#include "core/audio/audiodevicesessioneventlistener.h"

namespace Kestrune::Audio {

// The system-wide audio engine: the virtual device, the device enumerator, the chosen output and the chain
// reader -> audio I/O thread -> writer. Built to be derived from: the application fills the hooks.
class CAudioProcessor : public IVirtualDeviceOwner, public IAudioDeviceSessionEventListener, public IAudioIOHooks {
 public:
  // Opens and configures the virtual device and creates the enumerator (not yet initialised); a missing
  // virtual device throws.
  CAudioProcessor(std::wstring logFolder, IAudioDeviceEnumeratorEventListener* enumeratorListener,
                  IAudioDeviceSessionEventListener* sessionListener, int32_t deviceKind, Platform::HWND window,
                  AudioDevicePredicates predicates);
  // Stops the threads; calls no hook.
  ~CAudioProcessor() override;

  // Device events.
  void OnDeviceAdded(const std::shared_ptr<CAudioDevice>& device) override;
  void OnDeviceRemoved(const std::shared_ptr<CAudioDevice>& device) override;
  void OnDeviceMuteChanged(const std::shared_ptr<CAudioDevice>& device, bool mute) override;
  void OnDeviceVolumeChanged(const std::shared_ptr<CAudioDevice>& device, float volume) override;
  void OnDefaultDeviceChanged(const std::shared_ptr<CAudioDevice>& device, int dataFlowMask) override;
  void OnDeviceFormatChanged(const std::shared_ptr<CAudioDevice>&) override {}
  void OnVirtualDeviceReaderEnded() override {}
  virtual void OnEnumeratorDetached() {}
  virtual void Shutdown();
  virtual void OnAudioIOStopped(bool outputParametersChanged) {}
  // Session events of the output.
  void OnSessionFormatChanged(void* context) override;
  void OnSessionAccessLimitation(CAudioDeviceSessionAccessLimitations) override {}
  virtual void OnSessionDetached() {}

  // Builds the chain for `parameters`; throws CException (kind 3) after stopping. A failure leaves the previous
  // parameters and output device in place.
  void Start(std::shared_ptr<COutputDeviceParameters> parameters);
  // True when the audio thread runs; starts it only while the virtual device is the Windows default.
  bool StartAudioIOThread();
  void Stop(bool outputParametersChanged);

  std::vector<std::shared_ptr<CAudioDevice>> GetOutputDevices(bool stereoOnly);
  void GetLatency(float& latency, float& outputLatency);
  bool IsVirtualDevice(const std::shared_ptr<CAudioDevice>& device) const { return devices.IsVirtualDevice(device); }
  bool IsVirtualDeviceDefault() const { return devices.IsVirtualDeviceDefault(); }
  bool MakeVirtualDeviceDefault();
  void StartAudioDebugLogThread(bool enable);
  void RefreshOutputParameters(COutputDeviceParameters& parameters);

  // An ASIO output with a buffer longer than 5 ms reports its position through the interpolator.
  static bool NeedsPositionInterpolator(uint64_t sampleRate, uint32_t bufferFrames) {
    return int(sampleRate / 200) < int(bufferFrames);
  }

  std::shared_ptr<COutputDeviceParameters> GetOutputParameters() const { return outputParameters; }
  const std::shared_ptr<CAudioDeviceEnumerator>& GetEnumerator() const { return enumerator; }

  // The hooks of the audio I/O thread; empty here.
  void OnAudioIOStarted() override {}
  void ProcessAudio(IAudioSampleBuffer&) override {}

 protected:
  SVirtualDeviceIdentity identity;
  std::shared_ptr<CWindowsAmbivoxDriver> driver;
  CAudioDeviceSelection devices;
  std::wstring logFolder;
  IAudioDeviceEnumeratorEventListener* enumeratorListener;
  IAudioDeviceSessionEventListener* sessionListener;
  std::shared_ptr<CAudioDeviceEnumerator> enumerator;
  std::shared_ptr<COutputDeviceParameters> outputParameters;
  std::atomic<bool> outputParametersChanged{false};
  std::atomic<float> latencyMs;
  std::atomic<bool> hasNewAudio{false};
  const uint32_t poolSize = 100;
  bool debugLogEnabled = false;
  CChannelMapping channelMapping;
  const uint64_t preBufferCount = 0;
  std::shared_ptr<CAudioIOThread::Reader> reader;
  std::shared_ptr<CAudioStreamTimelineProvider> readerTimeline;
  std::shared_ptr<IAsynchronousAudioWriter> writer;
  std::shared_ptr<CAudioStreamTimelineProvider> writerTimeline;
  std::atomic<bool> chainHeld{false};  // the debug log's loop condition
  std::unique_ptr<CAudioDebugLog> debugLog;
  std::unique_ptr<CAudioIOThread> audioThread;

 private:
  void BuildChain(const COutputDeviceParameters& parameters);
};

}  // namespace Kestrune::Audio
