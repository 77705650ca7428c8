// The whole path of the system-wide engine at 480-frame buffers, 48 kHz, stereo, in virtual time: what Windows
// plays enters the simulated virtual device, the virtual-device reader reads it (16-bit stereo, the headphones'
// container), the audio I/O thread converts it to planar float, runs the correction chain with 65536-tap kernels
// and converts it back, and the WASAPI render writer plays it on the simulated headphones.
//   audio_thread_cpu_percent  the audio I/O thread's processor time over the audio's duration (goal: under 2)
//   click_latency_ms          from the driver's tick that put a click into the virtual device's ring to the
//                             time the headphones play it
//   floor_ms                  what the buffering after that tick implies: the filter's latency (filter_ms) plus
//                             the writer's output latency, the endpoint buffer it keeps full (output_ms), with
//                             no pre-buffers; the rest is the reader's and the I/O thread's hand-over
//   engine_latency_ms         the audio I/O thread's own last capture-to-playback measurement
#include <benchmark/benchmark.h>

#include <cmath>

#include "ambivox/audio/run/correctionhook.h"
#include "ambivox/audio/audioprocessor.h"
#include "core/shared/textconversion.h"
#include "platform/ks/virtualdriver.h"
#include "platform/sim/source.h"
#include "platform/sim/wav.h"
#include "bench/support/decayingkernels.h"
#include "core/shared/tests/support/uniformnoise.h"
#include "platform/sim/scopedmachine.h"
#include "platform/sim/virtualtime.h"

namespace {

using namespace Kestrune;
using namespace Kestrune::Audio;
namespace Sim = Platform::Sim;

// The engine with the correction hook.
class CBenchProcessor final : public CAudioProcessor {
 public:
  explicit CBenchProcessor(CCorrectionHook& hook)
      : CAudioProcessor(L"", this, this, kAudioDeviceKindWasapi, nullptr, {}), hook_(hook) {
    GetEnumerator()->Initialize(kAudioDeviceOutput, kAudioDeviceKindWasapi);
  }
  void ProcessAudio(IAudioSampleBuffer& buffer) override { hook_.ProcessAudio(buffer); }

 private:
  CCorrectionHook& hook_;
};

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBuffer = 480;

void WholePath(benchmark::State& state) {
  constexpr double kSeconds = 10;
  constexpr uint64_t kClickFrame = 6 * kRate;  // past the kernels' priming
  double cpu = 0, latencyMs = 0, filterMs = 0, outputMs = 0, engineMs = 0;
  for (auto _ : state) {
    Sim::CScopedMachine machine;
    machine->SetVolume("headphones", 1.0f);
    DSP::CDspController controller(1);
    {
      auto scope = controller.streamProcessor.OpenScope();
      controller.streamProcessor.SetSampleRate(kRate);
      controller.streamProcessor.SetBlockSize(kBuffer);
      controller.streamProcessor.SetEnabled(true);
      controller.streamProcessor.GetImplementation().SetCorrectionFilters(Bench::DecayingKernels(1));
    }
    const int filterFrames = controller.streamProcessor.GetLatency();
    // Quiet noise, silence around the click, then the click.
    std::vector<float> signal(size_t(kSeconds * kRate) * 2, 0.0f);
    const std::vector<float> noise = Testing::UniformNoise(5 * kRate, 7, 0.1f);
    for (size_t i = 0; i < noise.size(); ++i) signal[2 * i] = signal[2 * i + 1] = noise[i];
    signal[2 * kClickFrame] = signal[2 * kClickFrame + 1] = 0.9f;

    CCorrectionHook hook(controller);
    CBenchProcessor engine(hook);
    auto parameters = std::make_shared<COutputDeviceParameters>();
    parameters->deviceId = WideToUtf8(machine->GetEndpoint("headphones")->id);
    parameters->bufferSize = kBuffer;
    parameters->sampleRate = kRate;
    Sim::RunInVirtualTime([&] { engine.Start(parameters); });
    machine->GetRecorder("headphones").Start();
    Sim::Driver().ClearTap();
    if (!engine.StartAudioIOThread()) return state.SkipWithError("the virtual device is not the default");
    machine->Play("default render", std::make_shared<Sim::BufferSource>(std::move(signal), kRate, 2));
    machine->AdvanceMilliseconds(kSeconds * 1000);
    float engineLatency = 0, outputLatency = 0;
    engine.GetLatency(engineLatency, outputLatency);
    outputMs = outputLatency;
    engineMs = engineLatency;
    engine.Stop(true);
    cpu = hook.GetThreadCpuSeconds() / kSeconds;

    // The tick that brought the click into the ring: the first sample above half scale.
    double captured = 0;
    for (const Sim::DriverTapBlock& b : Sim::Driver().Tap()) {
      if (!b.enabled) continue;
      for (float v : Sim::WavData{b.format, b.bytes}.ToFloat())
        if (v > 0.5f) captured = double(b.time);
      if (captured != 0) break;
    }
    // The click's peak in the acoustic tap, after the noise has gone.
    const Sim::AcousticTap& tap = machine->GetRecorder("headphones").AcousticTaps().back();
    size_t at = 0;
    float peak = 0;
    for (size_t f = 0; f < tap.Frames(); ++f) {
      const double heard = tap.startTime + double(f) * tap.ticksPerFrame;
      if (heard < captured) continue;
      if (std::fabs(tap.samples[2 * f]) > peak) peak = std::fabs(tap.samples[2 * f]), at = f;
    }
    const double heard = tap.startTime + double(at) * tap.ticksPerFrame;
    latencyMs = (heard - captured) / 1e4;
    filterMs = filterFrames * 1000.0 / kRate;
  }
  state.counters["audio_thread_cpu_percent"] = 100.0 * cpu;
  state.counters["click_latency_ms"] = latencyMs;
  state.counters["filter_ms"] = filterMs;
  state.counters["output_ms"] = outputMs;
  state.counters["floor_ms"] = filterMs + outputMs;
  state.counters["engine_latency_ms"] = engineMs;
}
BENCHMARK(WholePath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
