// The whole path of the system-wide engine at 480-frame buffers, 48 kHz, stereo: the capture side (the virtual
// device's format, 16-bit stereo), conversion to planar float, the correction chain with 65536-tap kernels,
// conversion back and the WASAPI render writer on the simulated headphones, in virtual time.
//   audio_thread_cpu_percent  the audio I/O thread's processor time over the audio's duration (goal: under 2)
//   click_latency_ms          a click's capture time to the time the headphones play it
//   floor_ms                  what the buffering implies: the filter's latency, plus the writer's output
//                             latency (the endpoint buffer it keeps full, a device period included), with no
//                             pre-buffers; filter_ms and output_ms are the two terms
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>

#include "ambivox/audio/audioiothread.h"
#include "ambivox/audio/run/correctionhook.h"
#include "ambivox/audio/signalreader.h"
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
  double cpu = 0, latencyMs = 0, filterMs = 0, outputMs = 0;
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
    auto reader = std::make_shared<CSignalReader>(kStereo16, kBuffer, signal);
    auto writer = std::make_shared<CWindowsWasapiAsynchronousAudioWriter2>(
        Testing::Device(*machine, "headphones"), kStereo16, kBuffer, 100, nullptr, CChannelMapping{{true, 0}, {true, 1}},
        nullptr);
    machine->GetRecorder("headphones").Start();
    CAudioIOThread thread({reader, writer, kBuffer, 0}, hook, latency, hasNewAudio);
    thread.Start();
    machine->AdvanceMilliseconds(kSeconds * 1000);
    outputMs = writer->GetLatencyFrames() * 1000.0 / kRate;
    thread.Stop();
    cpu = hook.GetThreadCpuSeconds() / kSeconds;

    // The click's peak in the acoustic tap, after the noise has gone.
    const Sim::AcousticTap& tap = machine->GetRecorder("headphones").AcousticTaps().back();
    size_t at = 0;
    float peak = 0;
    for (size_t f = 0; f < tap.Frames(); ++f) {
      const double heard = tap.startTime + double(f) * tap.ticksPerFrame;
      if (heard < double(reader->GetStartTime()) + 5.5e7) continue;
      if (std::fabs(tap.samples[2 * f]) > peak) peak = std::fabs(tap.samples[2 * f]), at = f;
    }
    const double heard = tap.startTime + double(at) * tap.ticksPerFrame;
    const double captured = double(reader->GetStartTime()) + double(kClickFrame) * 1e7 / kRate;
    latencyMs = (heard - captured) / 1e4;
    filterMs = filterFrames * 1000.0 / kRate;
  }
  state.counters["audio_thread_cpu_percent"] = 100.0 * cpu;
  state.counters["click_latency_ms"] = latencyMs;
  state.counters["filter_ms"] = filterMs;
  state.counters["output_ms"] = outputMs;
  state.counters["floor_ms"] = filterMs + outputMs;
}
BENCHMARK(WholePath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
