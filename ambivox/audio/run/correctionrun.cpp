#include "ambivox/audio/run/correctionrun.h"

#include <cmath>
#include <limits>

#include "ambivox/audio/audioformattext.h"
#include "ambivox/audio/audioiothread.h"
#include "ambivox/audio/run/correctionhook.h"
#include "ambivox/audio/run/runinput.h"
#include "ambivox/audio/run/virtualdevicechain.h"
#include "core/audio/windowswasapiasynchronousaudiowriter2.h"
#include "core/dsp/firconfigurator.h"
#include "platform/com/combase.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/sim/scopedmachine.h"
#include "platform/sim/source.h"

namespace Kestrune::Audio {

namespace Sim = Platform::Sim;

namespace {

constexpr const char* kOutputEndpoint = "headphones";

Platform::CComPtr<Platform::IMMDevice> EndpointDevice(Sim::Machine& machine, const std::string& name) {
  Platform::CComPtr<Platform::IMMDeviceEnumerator> enumerator;
  Platform::CComPtr<Platform::IMMDevice> device;
  if (Platform::CoCreateInstance(Platform::CLSID_MMDeviceEnumerator, nullptr, Platform::CLSCTX_ALL,
                                 Platform::UuidOf<Platform::IMMDeviceEnumerator>(),
                                 reinterpret_cast<void**>(&enumerator)) != Platform::S_OK ||
      enumerator->GetDevice(machine.GetEndpoint(name)->id.c_str(), &device) != Platform::S_OK)
    throw CRunError("the simulated machine has no " + name);
  return device;
}

float Db(float peak) { return peak > 1e-6f ? 20.0f * std::log10(peak) : -120.0f; }

}  // namespace

void CCorrectionRun::Configure(DSP::CDspController& controller, const std::filesystem::path& profile, uint32_t rate) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(profile, error)) throw CRunError("profile not found: " + profile.string());
  DSP::CFirConfigurator probe;
  if (probe.LoadFile(profile.string(), true) != 0)
    throw CRunError("profile damaged or unreadable: " + profile.string());
  DSP::DspPresetSettings preset;
  preset.DSPMode = 1;
  preset.IsKAEnabled = true;
  preset.FilterType = kFilterType;
  preset.ProfilePath = profile.string();
  auto scope = controller.streamProcessor.OpenScope();
  controller.SetSampleRate(rate);
  controller.streamProcessor.SetBlockSize(kBufferFrames);
  controller.streamProcessor.SetEnabled(true);
  controller.ApplyPresetConfig(preset, std::nullopt);
}

SRunSummary CCorrectionRun::Run(const SRunArguments& arguments, const std::function<void(double)>& progress) {
  const std::filesystem::path folder = std::filesystem::absolute(arguments.output).parent_path();
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) throw CRunError("output folder not found: " + folder.string());

  Sim::CScopedMachine machine;
  const Sim::Format device = machine->GetEndpoint(kOutputEndpoint)->deviceFormat;
  machine->SetVolume(kOutputEndpoint, 1.0f);
  // The output device's format; the virtual device runs at its rate and container size in stereo integer PCM.
  const CAudioStreamFormat output{device.rate, device.containerBits, device.channels,
                                  ChannelLayoutFromChannelCount(device.channels), kSampleLayoutInterleaved, device.isFloat};
  const CAudioStreamFormat wanted{device.rate, device.containerBits, 2, ChannelLayoutFromChannelCount(2),
                                  kSampleLayoutInterleaved, false};

  DSP::CDspController controller(1);
  Configure(controller, arguments.profile, device.rate);
  SRunInput input = LoadRunInput(arguments.input, device.rate, 2);

  CVirtualDeviceChain virtualDevice(wanted);
  const CAudioStreamFormat& capture = virtualDevice.GetFormat();

  SRunSummary summary;
  summary.input = input.description;
  summary.engineInput = FormatToString(capture);
  summary.engineOutput = FormatToString(output);
  summary.filterType = "linear phase";
  summary.filterLatencyFrames = controller.streamProcessor.GetLatency();
  summary.filterLatencyMs = float(summary.filterLatencyFrames) * 1000.0f / float(device.rate);
  summary.audioSeconds = double(input.Frames()) / device.rate;

  // Long enough for the filter's delay and the buffering to bring the last input frame out.
  const uint64_t tailFrames = uint64_t(summary.filterLatencyFrames) + device.rate / 2;
  const uint64_t totalFrames = input.Frames() + tailFrames;

  CCorrectionHook hook(controller);
  std::atomic<float> latency{std::numeric_limits<float>::quiet_NaN()};
  std::atomic<bool> hasNewAudio{false};
  Sim::Recorder& recorder = machine->GetRecorder(kOutputEndpoint);
  recorder.Start();
  uint64_t flushes = 0;
  {
    auto reader = virtualDevice.MakeReader(kBufferFrames);
    auto writer = std::make_shared<CWindowsWasapiAsynchronousAudioWriter2>(
        EndpointDevice(*machine, kOutputEndpoint), output, kBufferFrames, 100, nullptr,
        CChannelMapping{{true, 0}, {true, 1}}, virtualDevice.GetDriver().get());
    CAudioIOThread thread({reader, writer, kBufferFrames, 0}, hook, latency, hasNewAudio);
    thread.Start();
    // What Windows plays, once the chain runs: the input into the default render device, the virtual device.
    machine->Play("default render", std::make_shared<Sim::BufferSource>(std::move(input.samples), input.rate, 2));
    machine->AdvanceMilliseconds(50);
    const size_t startUp = machine->Glitches(kOutputEndpoint).size();
    constexpr double kStepMs = 100.0;
    const double totalMs = double(totalFrames) * 1000.0 / device.rate;
    for (double doneMs = 0; doneMs < totalMs && !thread.HasEnded() && !virtualDevice.ReaderEnded(); doneMs += kStepMs) {
      machine->AdvanceMilliseconds(kStepMs);
      if (progress) progress(std::min(1.0, (doneMs + kStepMs) / totalMs));
    }
    summary.engineLatencyMs = latency.load();
    summary.glitches = machine->Glitches(kOutputEndpoint).size() - startUp;
    const bool ended = thread.HasEnded() || virtualDevice.ReaderEnded();
    thread.Stop();
    flushes = thread.GetFlushes();
    if (ended) throw CRunError("the engine's chain ended early; see the log");
  }
  recorder.Stop();
  summary.flushes = flushes;
  summary.buffersProcessed = hook.GetBuffers();
  summary.cpuShare = hook.GetThreadCpuSeconds() / (double(totalFrames) / device.rate);
  summary.inputPeakDb = Db(hook.GetInputPeak());
  summary.outputPeakDb = Db(hook.GetOutputPeak());
  try {
    recorder.WriteWav(arguments.output, "acoustic");
  } catch (const std::exception& e) {
    throw CRunError(std::string("could not write the output: ") + e.what());
  }
  return summary;
}

}  // namespace Kestrune::Audio
