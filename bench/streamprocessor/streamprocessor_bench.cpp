// Process of the full chain, stereo, 48 kHz, 65536-tap kernels; reports the fraction of one core.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/dsp/streamprocessor.h"

namespace {

using namespace Kestrune::DSP;

constexpr uint64_t Rate = 48000;
constexpr std::size_t Taps = 65536;

std::shared_ptr<CorrectionFilters> DecayingKernels() {
  auto filters = std::make_shared<CorrectionFilters>();
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (auto& k : filters->kernel) {
    k.taps.resize(Taps);
    for (std::size_t i = 0; i < Taps; ++i) k.taps[i] = noise(rng) * 0.05f * std::exp(-static_cast<float>(i) / 4000.0f);
    k.taps[0] = 1.0f;
  }
  return filters;
}

void BM_ProcessFullChain(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  StreamProcessor sp;
  {
    auto scope = sp.OpenScope();
    sp.SetSampleRate(Rate);
    sp.SetBlockSize(block);
    sp.SetEnabled(true);
    sp.SetMonoMix(false);
    sp.SetChannelBalance(true);
    sp.SetOutputGain(-3.0f);
    sp.GetImplementation().SetCorrectionFilters(DecayingKernels());
  }
  std::vector<float> left(block), right(block);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> d(-0.3f, 0.3f);
  float* channels[2] = {left.data(), right.data()};
  // Past the kernel's priming and crossfade.
  for (int i = 0; i < static_cast<int>(2 * Rate / block); ++i) {
    for (std::size_t k = 0; k < block; ++k) left[k] = right[k] = d(rng);
    sp.GetProcessChain().Process(channels, block);
  }
  for (auto _ : state) {
    for (std::size_t k = 0; k < block; ++k) left[k] = right[k] = d(rng);
    benchmark::DoNotOptimize(sp.GetProcessChain().Process(channels, block));
  }
  state.counters["cpu_fraction"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(block) / Rate,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessFullChain)->Arg(64)->Arg(16)->Arg(256)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
