#include "ambivox/audio/audioprocessor.h"

#include <limits>

#include "ambivox/audio/audioformattext.h"
#include "ambivox/audio/audiostreampositioninterpolator.h"
#include "ambivox/audio/outputchannelmapping.h"
#include "ambivox/audio/windowsambivoxdriverasyncreader.h"
#include "core/audio/audiooutputdevice.h"
#include "core/audio/windowsasioasynchronousaudiowriter.h"
#include "core/audio/windowsasiodevice.h"
#include "core/audio/windowswasapiasynchronousaudiowriter2.h"
#include "core/audio/windowswasapidevice.h"
#include "core/audio/windowswasapihelpers.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/textconversion.h"

namespace Kestrune::Audio {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const char* NameOf(const std::shared_ptr<CAudioDevice>& device) {
  return device ? device->GetName().c_str() : "<empty>";
}

Platform::IMMDevice* EndpointOf(const std::shared_ptr<CAudioDevice>& device) {
  auto* wasapi = dynamic_cast<CWindowsWasapiDevice<CAudioOutputDevice>*>(device.get());
  return wasapi ? wasapi->GetDevice() : nullptr;
}

}  // namespace

CAudioProcessor::CAudioProcessor(std::wstring logFolder, IAudioDeviceEnumeratorEventListener* enumeratorListener,
                                 IAudioDeviceSessionEventListener* sessionListener, int32_t deviceKind,
                                 Platform::HWND window, AudioDevicePredicates predicates)
    : identity(MakeVirtualDeviceIdentity()),
      driver(std::make_shared<CWindowsAmbivoxDriver>(this, identity.serviceName)),
      devices(identity.deviceName, deviceKind),
      logFolder(std::move(logFolder)),
      enumeratorListener(enumeratorListener),
      sessionListener(sessionListener),
      latencyMs(kNaN) {
  enumerator = CreateAudioDeviceEnumerator(enumeratorListener, window, std::move(predicates));
  driver->Configure();
}

CAudioProcessor::~CAudioProcessor() {
  audioThread.reset();
  debugLog.reset();
}

void CAudioProcessor::OnDeviceAdded(const std::shared_ptr<CAudioDevice>& device) {
  devices.DeviceAdded(device, enumerator.get());
}

void CAudioProcessor::OnDeviceRemoved(const std::shared_ptr<CAudioDevice>& device) {
  if (devices.DeviceRemoved(device)) outputParameters.reset();
}

void CAudioProcessor::OnDeviceMuteChanged(const std::shared_ptr<CAudioDevice>& device, bool mute) {
  devices.SyncMute(device, mute);
}

void CAudioProcessor::OnDeviceVolumeChanged(const std::shared_ptr<CAudioDevice>& device, float volume) {
  devices.SyncVolume(device, volume);
}

void CAudioProcessor::OnDefaultDeviceChanged(const std::shared_ptr<CAudioDevice>& device, int dataFlowMask) {
  devices.DefaultDeviceChanged(device, dataFlowMask);
}

void CAudioProcessor::OnSessionFormatChanged(void*) {
  if (!outputParameters) return;
  auto parameters = std::make_shared<COutputDeviceParameters>(*outputParameters);
  RefreshOutputParameters(*parameters);
  Start(parameters);
  StartAudioIOThread();
}

void CAudioProcessor::Shutdown() {
  // The listeners are the engine itself, through its two bases.
  if (enumeratorListener) OnEnumeratorDetached();
  enumeratorListener = nullptr;
  if (sessionListener) OnSessionDetached();
  sessionListener = nullptr;
  debugLog.reset();
  Stop(true);
  if (enumerator && devices.outputDevice) enumerator->SetDefaultDevice(devices.outputDevice);
  enumerator.reset();
}

std::vector<std::shared_ptr<CAudioDevice>> CAudioProcessor::GetOutputDevices(bool stereoOnly) {
  if (!enumerator) throw CException("Theres no audio device enumerator available.", UnexpectedError);
  std::vector<std::shared_ptr<CAudioDevice>> list;
  for (const auto& d : enumerator->GetOutputDevices()) {
    if (IsVirtualDevice(d)) continue;
    if (stereoOnly && d->GetChannelCount() < 2) continue;
    list.push_back(d);
  }
  return list;
}

void CAudioProcessor::GetLatency(float& latency, float& outputLatency) {
  latency = latencyMs.load();
  outputLatency = kNaN;
  auto* wasapi = dynamic_cast<CWindowsWasapiAsynchronousAudioWriter2*>(writer.get());
  if (devices.virtualDevice && devices.inputDevice && devices.outputDevice && wasapi)
    outputLatency = float(wasapi->GetLatencyFrames()) * 1000.0f / float(devices.outputDevice->GetStreamFormat().sampleRate);
}

bool CAudioProcessor::MakeVirtualDeviceDefault() {
  if (!devices.virtualDevice || IsVirtualDeviceDefault() || !enumerator) return false;
  return enumerator->SetDefaultDevice(devices.virtualDevice);
}

void CAudioProcessor::RefreshOutputParameters(COutputDeviceParameters& parameters) {
  if (!devices.outputDevice) {
    g_Logger.Print(LogLevel::Error, "Audio output device is not available");
    return;
  }
  parameters.sampleRate = static_cast<uint32_t>(devices.outputDevice->GetStreamFormat().sampleRate);
  if (devices.deviceKind != kAudioDeviceKindAsio) return;
  auto* asio = dynamic_cast<CWindowsAsioOutputDevice*>(devices.outputDevice.get());
  if (!asio) return;
  const std::vector<int64_t> sizes = GetAsioBufferSizes(*asio);
  if (sizes.empty())
    g_Logger.Print(LogLevel::Error, "Device %s returned no supported buffer sizes", parameters.deviceId.c_str());
  else
    parameters.bufferSize = NearestBufferSize(sizes, parameters.bufferSize);
}

void CAudioProcessor::Start(std::shared_ptr<COutputDeviceParameters> parameters) {
  if (!parameters) throw CException("null output device parameters while switching device", UnexpectedError);
  const bool changed = !outputParameters || outputParameters->deviceId != parameters->deviceId ||
                       outputParameters->leftChannel != parameters->leftChannel ||
                       outputParameters->rightChannel != parameters->rightChannel;
  outputParametersChanged = changed;
  try {
    Stop(outputParameters && changed);
  } catch (...) {
    Stop(false);
    throw;
  }
  // A failed start leaves what ran before: the parameters and the output device.
  const std::shared_ptr<COutputDeviceParameters> previous = outputParameters;
  const std::shared_ptr<CAudioDevice> previousDevice = devices.outputDevice;
  try {
    outputParameters = parameters;
    latencyMs = kNaN;
    BuildChain(*parameters);
  } catch (...) {
    Stop(false);
    outputParameters = previous;
    devices.outputDevice = previousDevice;
    throw;
  }
  StartAudioDebugLogThread(debugLogEnabled);
}

void CAudioProcessor::BuildChain(const COutputDeviceParameters& p) {
  std::shared_ptr<CAudioDevice> output;
  for (const auto& d : GetOutputDevices(false))
    if (d->GetId() == p.deviceId) {
      output = d;
      break;
    }
  if (!output) throw CException(FormatString("Could not find output device with name %s", p.deviceId.c_str()), UnexpectedError);
  if (g_Logger.level >= LogLevel::Info)
    g_Logger.Print("Switching output device from %s to %s", NameOf(devices.outputDevice), NameOf(output));
  devices.outputDevice = output;
  if (!devices.inputDevice)
    throw CException("Failed to start audio processing - audio input device is empty", UnexpectedError);

  auto* asio = dynamic_cast<CWindowsAsioOutputDevice*>(output.get());
  if (output->GetApiKind() == kAudioDeviceKindAsio && asio) {
    const Platform::ASIOError result = asio->GetDriver()->SetSampleRate(p.sampleRate);
    if (result != 0) throw CException(FormatString("IASIO::setSampleRate() failed with %d", int(result)), UnexpectedError);
  }
  const CAudioStreamFormat f = output->GetStreamFormat();
  if (output->GetChannelCount() < f.channelCount && g_Logger.level >= LogLevel::Debug)
    g_Logger.Print("Format channel count(%zu) is larger than device channel count(%u)", size_t(f.channelCount),
                   unsigned(output->GetChannelCount()));
  channelMapping = CreateOutputChannelMapping(*output, p.leftChannel, p.rightChannel);

  if (output->GetApiKind() == kAudioDeviceKindWasapi) {
    auto w = std::make_shared<CWindowsWasapiAsynchronousAudioWriter2>(EndpointOf(output), f, p.bufferSize, poolSize,
                                                                      sessionListener, channelMapping, driver.get());
    writerTimeline = w;
    writer = w;
  } else if (output->GetApiKind() == kAudioDeviceKindAsio && asio) {
    CAudioStreamFormat stereo = f;
    stereo.channelCount = 2;
    stereo.channelLayout = ChannelLayoutFromChannelCount(2);
    std::shared_ptr<ITimestampedAudioStreamPositionListener> positions = driver;
    if (NeedsPositionInterpolator(f.sampleRate, p.bufferSize))
      positions = std::make_shared<CAudioStreamPositionInterpolator>(5, int32_t(f.sampleRate), driver.get());
    auto w = std::make_shared<CWindowsAsioAsynchronousAudioWriter>(asio->GetDriver(), stereo, p.bufferSize, 10,
                                                                   sessionListener, channelMapping, positions);
    writerTimeline = w;
    writer = w;
  }

  driver->SetInputDevice(devices.inputDevice);
  CAudioStreamFormat wanted = f;
  wanted.channelCount = 2;
  wanted.channelLayout = ChannelLayoutFromChannelCount(2);
  wanted.isFloat = false;
  const CAudioStreamFormat negotiated = driver->NegotiateFormat(wanted);
  if (g_Logger.level >= LogLevel::Info) {
    if (Platform::IMMDevice* in = EndpointOf(devices.inputDevice)) {
      g_Logger.Print("Input mix format: %s", FormatToString(GetDeviceMixFormat(in)).c_str());
      g_Logger.Print("Input shared-mode format: %s", FormatToString(GetSharedModeFormat(in)).c_str());
    }
    if (Platform::IMMDevice* out = EndpointOf(output)) {
      g_Logger.Print("Output mix format: %s", FormatToString(GetDeviceMixFormat(out)).c_str());
      g_Logger.Print("Output shared-mode format: %s", FormatToString(GetSharedModeFormat(out)).c_str());
    } else {
      g_Logger.Print("Output format: %s", FormatToString(f).c_str());
    }
    g_Logger.Print("Driver format: %s", FormatToString(negotiated).c_str());
  }
  auto r = std::make_shared<CWindowsAmbivoxDriverAsyncReader>(driver, negotiated, p.bufferSize, poolSize, preBufferCount);
  readerTimeline = r;
  reader = r;
  chainHeld = true;
}

bool CAudioProcessor::StartAudioIOThread() {
  // A thread that ended by itself (a failure) is replaced rather than reported as running.
  if (audioThread && !audioThread->HasEnded()) return true;
  if (!devices.IsVirtualDeviceTheDefault()) return false;
  audioThread.reset();
  const uint32_t frames = outputParameters ? outputParameters->bufferSize : 0;
  audioThread = std::make_unique<CAudioIOThread>(CAudioIOThread::SChain{reader, writer, frames, preBufferCount}, static_cast<IAudioIOHooks&>(*this),
                                                 latencyMs, hasNewAudio);
  audioThread->Start();
  return true;
}

void CAudioProcessor::Stop(bool changed) {
  OnAudioIOStopped(changed);
  std::unique_ptr<CAudioIOThread> thread = std::move(audioThread);
  std::unique_ptr<CAudioDebugLog> log = std::move(debugLog);
  std::shared_ptr<IAsynchronousAudioWriter> oldWriter = std::move(writer);
  chainHeld = false;
  writerTimeline.reset();
  readerTimeline.reset();
  reader.reset();
  log.reset();
  thread.reset();
  oldWriter.reset();
}

void CAudioProcessor::StartAudioDebugLogThread(bool enable) {
  debugLogEnabled = enable;
  if (writerTimeline) writerTimeline->SetTimelineEnabled(enable);
  if (readerTimeline) readerTimeline->SetTimelineEnabled(enable);
  if (!enable) {
    debugLog.reset();
    return;
  }
  CAudioDebugLog::SChain chain{readerTimeline, writerTimeline, std::nullopt, std::nullopt, preBufferCount};
  if (devices.inputDevice) chain.input = SAudioDebugLogDevice{devices.inputDevice->GetName(), devices.inputDevice->GetStreamFormat()};
  if (devices.outputDevice)
    chain.output = SAudioDebugLogDevice{devices.outputDevice->GetName(), devices.outputDevice->GetStreamFormat()};
  debugLog.reset();
  debugLog = std::make_unique<CAudioDebugLog>(logFolder, std::move(chain), chainHeld);
  debugLog->Start();
}

}  // namespace Kestrune::Audio
