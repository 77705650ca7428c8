/*
 * Carries out one run from checked paths to a finished WAV file. Run first refuses bad paths, then
 * sets up the simulated machine and a controller, and starts an engine whose buffers go through
 * the correction hook. The input is played into the default render device, passes the engine's
 * reader, hook and writer, and is recorded at the headphones. Time moves only as Run advances the
 * machine, and the figures are gathered from the engine and the hook around the stop. The output
 * file comes last, so a run that fails earlier leaves none.
 */
#include "ambivox/audio/run/correctionrun.h"

#include <cmath>
#include <memory>

#include "ambivox/audio/audioformattext.h"
#include "ambivox/audio/run/correctionhook.h"
#include "ambivox/audio/run/runinput.h"
#include "ambivox/audio/audioprocessor.h"
#include "core/dsp/firconfigurator.h"
#include "core/shared/textconversion.h"
#include "platform/sim/scopedmachine.h"
#include "platform/sim/virtualtime.h"
#include "platform/sim/source.h"

namespace Kestrune::Audio {

namespace Sim = Platform::Sim;

namespace {

constexpr const char* kOutputEndpoint = "headphones";

// Peak as dB relative to 1.0: 0.5 gives about -6.0. The floor meets the formula at 1e-6, which is
// -120 dB, and keeps silence from becoming minus infinity.
float Db(float peak) { return peak > 1e-6f ? 20.0f * std::log10(peak) : -120.0f; }

// The engine as the run fills it: the correction hook, and word of a reader that ended by itself.
class CRunProcessor final : public CAudioProcessor {
 public:
  CRunProcessor(const std::filesystem::path& logFolder, CCorrectionHook& hook)
      : CAudioProcessor(logFolder.wstring(), this, this, kAudioDeviceKindWasapi, nullptr, {}), hook_(hook) {
    GetEnumerator()->Initialize(kAudioDeviceOutput, kAudioDeviceKindWasapi);
  }
  void ProcessAudio(IAudioSampleBuffer& buffer) override { hook_.ProcessAudio(buffer); }
  // Only sets a flag; Run's loop finds it through HasEnded and does the stopping itself.
  void OnVirtualDeviceReaderEnded() override { readerEnded = true; }

  // Reader and writer may be null; the caller then gets a default format, so Run asks only after
  // Start.
  CAudioStreamFormat GetCaptureFormat() const { return reader ? reader->GetFormat() : CAudioStreamFormat{}; }
  CAudioStreamFormat GetWriterFormat() const { return writer ? writer->GetFormat() : CAudioStreamFormat{}; }
  // Either sign is enough: the reader reported its end, or the audio thread exists and has
  // finished. An engine without a thread counts as not ended.
  bool HasEnded() const { return readerEnded || (audioThread && audioThread->HasEnded()); }
  uint64_t GetFlushes() const { return audioThread ? audioThread->GetFlushes() : 0; }

  std::atomic<bool> readerEnded{false};

 private:
  // Held by reference: the hook must outlive the engine, so Run declares it first.
  CCorrectionHook& hook_;
};

}  // namespace

void CCorrectionRun::Configure(DSP::CDspController& controller, const std::filesystem::path& profile, uint32_t rate) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(profile, error)) throw CRunError("profile not found: " + profile.string());
  // A trial load whose only use is its return code: a damaged file becomes a CRunError before the
  // controller is touched. The controller gets the profile by path, through the preset.
  DSP::CFirConfigurator probe;
  if (probe.LoadFile(profile.string(), true) != 0)
    throw CRunError("profile damaged or unreadable: " + profile.string());
  DSP::DspPresetSettings preset;
  preset.DSPMode = 1;
  preset.IsKAEnabled = true;
  preset.FilterType = kFilterType;
  preset.ProfilePath = profile.string();
  // Stays open until the function returns, so rate, block size, enabling and preset are all
  // applied inside one scope.
  auto scope = controller.streamProcessor.OpenScope();
  controller.SetSampleRate(rate);
  controller.streamProcessor.SetBlockSize(kBufferFrames);
  controller.streamProcessor.SetEnabled(true);
  controller.ApplyPresetConfig(preset, std::nullopt);
}

SRunSummary CCorrectionRun::Run(const SRunArguments& arguments, const std::function<void(double)>& progress) {
  // Made absolute first, as a bare "corrected.wav" has an empty parent path. The engine also gets
  // this folder for its log.
  const std::filesystem::path folder = std::filesystem::absolute(arguments.output).parent_path();
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) throw CRunError("output folder not found: " + folder.string());
  // The output is written last and renamed into place: over the input or the profile it would destroy them.
  const auto replaces = [&](const std::filesystem::path& file) { return std::filesystem::equivalent(arguments.output, file, error); };
  // The comparison is by file identity, so "./in.wav" matches "in.wav". An output that does not
  // exist yet yields an error code and false, and passes.
  if (arguments.input && replaces(*arguments.input))
    throw CRunError("the output would replace the input: " + arguments.output.string());
  if (replaces(arguments.profile)) throw CRunError("the output would replace the profile: " + arguments.output.string());

  Sim::CScopedMachine machine;
  const Sim::Format device = machine->GetEndpoint(kOutputEndpoint)->deviceFormat;
  machine->SetVolume(kOutputEndpoint, 1.0f);
  DSP::CDspController controller(1);
  Configure(controller, arguments.profile, device.rate);
  SRunInput input = LoadRunInput(arguments.input, device.rate, 2);

  CCorrectionHook hook(controller);
  CRunProcessor engine(folder, hook);
  auto parameters = std::make_shared<COutputDeviceParameters>();
  // The machine's id is a wide string and is converted before comparing. Without a match deviceId
  // keeps its default.
  for (const auto& d : engine.GetOutputDevices(true))
    if (d->GetId() == WideToUtf8(machine->GetEndpoint(kOutputEndpoint)->id)) parameters->deviceId = d->GetId();
  parameters->bufferSize = kBufferFrames;
  parameters->sampleRate = device.rate;
  Sim::RunInVirtualTime([&] { engine.Start(parameters); });
  const CAudioStreamFormat capture = engine.GetCaptureFormat();
  const CAudioStreamFormat output = engine.GetWriterFormat();

  SRunSummary summary;
  summary.input = input.description;
  summary.engineInput = FormatToString(capture);
  summary.engineOutput = FormatToString(output);
  summary.captureFormat = capture;
  summary.outputFormat = output;
  summary.filterType = "linear phase";
  summary.filterLatencyFrames = controller.streamProcessor.GetLatency();
  summary.filterLatencyMs = float(summary.filterLatencyFrames) * 1000.0f / float(device.rate);
  summary.audioSeconds = double(input.Frames()) / device.rate;

  // Long enough for the filter's delay and the buffering to bring the last input frame out.
  const uint64_t tailFrames = uint64_t(summary.filterLatencyFrames) + device.rate / 2;
  // Taken before the samples are moved into the source below, after which Frames() could no longer
  // be relied on. At 48 kHz, 24000 input frames and a 4800-frame filter give 24000 + 4800 + 24000
  // = 52800 frames, or 1100 ms.
  const uint64_t totalFrames = input.Frames() + tailFrames;

  Sim::Recorder& recorder = machine->GetRecorder(kOutputEndpoint);
  recorder.Start();
  if (!engine.StartAudioIOThread()) throw CRunError("the virtual device is not the default output");
  // What Windows plays, once the chain runs: the input into the default render device, the virtual device.
  machine->Play("default render", std::make_shared<Sim::BufferSource>(std::move(input.samples), input.rate, 2));
  // Glitches in these first 50 ms belong to the start-up; their number is subtracted from the
  // final count.
  machine->AdvanceMilliseconds(50);
  const size_t startUp = machine->Glitches(kOutputEndpoint).size();
  constexpr double kStepMs = 100.0;
  const double totalMs = double(totalFrames) * 1000.0 / device.rate;
  // Whole steps only, so the last may pass the end: 1050 ms takes 11 steps to 1100 ms, and the
  // fraction is capped at 1.
  for (double doneMs = 0; doneMs < totalMs && !engine.HasEnded(); doneMs += kStepMs) {
    machine->AdvanceMilliseconds(kStepMs);
    if (progress) progress(std::min(1.0, (doneMs + kStepMs) / totalMs));
  }
  float outputLatency = 0;
  engine.GetLatency(summary.engineLatencyMs, outputLatency);
  summary.glitches = machine->Glitches(kOutputEndpoint).size() - startUp;
  // Read before Stop, which ends the chain on purpose and must not pass for an early end. The
  // flush count also needs the audio thread to be there.
  const bool ended = engine.HasEnded();
  const uint64_t flushes = engine.GetFlushes();
  engine.Stop(true);
  if (ended) throw CRunError("the engine's chain ended early; see the log");
  recorder.Stop();
  summary.flushes = flushes;
  summary.buffersProcessed = hook.GetBuffers();
  // CPU seconds per second of audio, tail included: 0.011 s over 1.1 s is 0.01.
  summary.cpuShare = hook.GetThreadCpuSeconds() / (double(totalFrames) / device.rate);
  summary.inputPeakDb = Db(hook.GetInputPeak());
  summary.outputPeakDb = Db(hook.GetOutputPeak());
  try {
    recorder.WriteWav(arguments.output, "acoustic");
  } catch (const std::exception& e) {
    // Rewrapped so that a failed write reaches the caller as a CRunError like the other faults.
    throw CRunError(std::string("could not write the output: ") + e.what());
  }
  return summary;
}

}  // namespace Kestrune::Audio
