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
#include <limits>

#include "ambivox/audio/audioiothread.h"
#include "ambivox/audio/run/correctionhook.h"
#include "ambivox/audio/run/virtualdevicechain.h"
#include "platform/ks/virtualdriver.h"
#include "platform/sim/source.h"
#include "bench/support/decayingkernels.h"
#include "bench/support/noise.h"
#include "core/audio/tests/wasapitesting.h"
#include "core/audio/windowswasapiasynchronousaudiowriter2.h"

namespace {

using namespace Kestrune;
using namespace Kestrune::Audio;
namespace Sim = Platform::Sim;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBuffer = 480;
const CAudioStreamFormat kStereo16{kRate, 16, 2, 2, kSampleLayoutInterleaved, false};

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
    const std::vector<float> noise = Bench::Noise(5 * kRate, 7, 0.1f);
    for (size_t i = 0; i < noise.size(); ++i) signal[2 * i] = signal[2 * i + 1] = noise[i];
    signal[2 * kClickFrame] = signal[2 * kClickFrame + 1] = 0.9f;

    CCorrectionHook hook(controller);
    std::atomic<float> latency{std::numeric_limits<float>::quiet_NaN()};
    std::atomic<bool> hasNewAudio{false};
    CVirtualDeviceChain chain(kStereo16);
    auto writer = std::make_shared<CWindowsWasapiAsynchronousAudioWriter2>(
        Testing::Device(*machine, "headphones"), kStereo16, kBuffer, 100, nullptr, CChannelMapping{{true, 0}, {true, 1}},
        chain.GetDriver().get());
    machine->GetRecorder("headphones").Start();
    Sim::Driver().ClearTap();
    CAudioIOThread thread({chain.MakeReader(kBuffer), writer, kBuffer, 0}, hook, latency, hasNewAudio);
    thread.Start();
    machine->Play("default render", std::make_shared<Sim::BufferSource>(std::move(signal), kRate, 2));
    machine->AdvanceMilliseconds(kSeconds * 1000);
    outputMs = writer->GetLatencyFrames() * 1000.0 / kRate;
    engineMs = latency.load();
    thread.Stop();
    cpu = hook.GetThreadCpuSeconds() / kSeconds;

    // The tick that brought the click into the ring: the first sample above half scale.
    double captured = 0;
    for (const Sim::DriverTapBlock& b : Sim::Driver().Tap()) {
      const auto* pcm = reinterpret_cast<const int16_t*>(b.bytes.data());
      for (size_t i = 0; b.enabled && i < b.bytes.size() / 2 && captured == 0; ++i)
        if (pcm[i] > 16384) captured = double(b.time);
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
