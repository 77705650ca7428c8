// Stereo 65536-tap convolution at 48 kHz: the partitioned Convolver against a plain uniformly partitioned
// overlap-save of the same filter. cpu_percent is the time per call over the call's duration, in percent;
// worst_percent_of_block and worst_us give the slowest single call of the run, burst_percent_of_block and
// burst_us the slowest call of the schedule without the system's interruptions (see TimeCalls).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "core/dsp/convolver.h"
#include "core/dsp/fft.h"

namespace {

using Kestrune::DSP::Convolver;
using Kestrune::DSP::ConvolverKernel;
using Kestrune::DSP::ConvolverLayout;
namespace Fft = Kestrune::DSP::Fft;

constexpr std::size_t kTaps = 65536;
constexpr double kSampleRate = 48000.0;

std::vector<float> Noise(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = u(rng) / 256.0f;
  return v;
}

// One uniform level over the whole filter: a forward transform, every partition's multiply-accumulate and an
// inverse transform per block of P samples.
class UniformOverlapSave {
 public:
  UniformOverlapSave(std::size_t partition, const std::vector<float>& taps)
      : p_(partition),
        count_((taps.size() + partition - 1) / partition),
        bins_(partition + 1),
        plan_(Fft::PlanCache<float>::Real(2 * partition)),
        hRe_(count_ * bins_),
        hIm_(count_ * bins_),
        xRe_(count_ * bins_),
        xIm_(count_ * bins_),
        yRe_(bins_),
        yIm_(bins_),
        window_(2 * partition),
        time_(2 * partition),
        work_(plan_->WorkSize()) {
    for (std::size_t j = 0; j < count_; ++j) {
      std::fill(time_.begin(), time_.end(), 0.0f);
      for (std::size_t k = 0; k < p_ && j * p_ + k < taps.size(); ++k) time_[k] = taps[j * p_ + k] / (2.0f * p_);
      plan_->Forward(time_.data(), hRe_.data() + j * bins_, hIm_.data() + j * bins_, work_.data());
    }
  }

  void Process(const float* in, float* out) {
    std::copy(window_.begin() + p_, window_.end(), window_.begin());
    std::copy_n(in, p_, window_.begin() + p_);
    head_ = (head_ + 1) % count_;
    plan_->Forward(window_.data(), xRe_.data() + head_ * bins_, xIm_.data() + head_ * bins_, work_.data());
    std::fill(yRe_.begin(), yRe_.end(), 0.0f);
    std::fill(yIm_.begin(), yIm_.end(), 0.0f);
    for (std::size_t j = 0; j < count_; ++j) {
      const std::size_t x = (head_ + count_ - j) % count_;
      const float* __restrict xr = xRe_.data() + x * bins_;
      const float* __restrict xi = xIm_.data() + x * bins_;
      const float* __restrict hr = hRe_.data() + j * bins_;
      const float* __restrict hi = hIm_.data() + j * bins_;
      float* __restrict yr = yRe_.data();
      float* __restrict yi = yIm_.data();
      for (std::size_t i = 0; i < bins_; ++i) {
        yr[i] += xr[i] * hr[i] - xi[i] * hi[i];
        yi[i] += xr[i] * hi[i] + xi[i] * hr[i];
      }
    }
    plan_->Inverse(yRe_.data(), yIm_.data(), time_.data(), work_.data());
    std::copy_n(time_.data() + p_, p_, out);
  }

 private:
  std::size_t p_, count_, bins_, head_ = 0;
  std::shared_ptr<const Fft::RealPlan<float>> plan_;
  Fft::AlignedVector<float> hRe_, hIm_, xRe_, xIm_, yRe_, yIm_, window_, time_, work_;
};

// Times every call of `process` and reports the mean and the worst as percentages of the call's duration.
// The schedule repeats every `cycle` calls; the fastest time seen at each position of the cycle is free of
// interruptions by the system, and the slowest of those is the burst the schedule itself puts on a call.
template <typename Process>
void TimeCalls(benchmark::State& state, std::size_t block, std::size_t cycle, Process process) {
  const double callSeconds = static_cast<double>(block) / kSampleRate;
  double total = 0.0, worst = 0.0;
  std::vector<double> fastest(cycle, 1e9);
  std::size_t call = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    process();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += seconds;
    worst = std::max(worst, seconds);
    // The largest level starts its work with its fourth block.
    if (call >= 4 * cycle) fastest[call % cycle] = std::min(fastest[call % cycle], seconds);
    ++call;
  }
  const double burst = call >= 5 * cycle ? *std::max_element(fastest.begin(), fastest.end()) : worst;
  state.counters["cpu_percent"] = 100.0 * total / static_cast<double>(state.iterations()) / callSeconds;
  state.counters["worst_percent_of_block"] = 100.0 * worst / callSeconds;
  state.counters["worst_us"] = worst * 1e6;
  state.counters["burst_percent_of_block"] = 100.0 * burst / callSeconds;
  state.counters["burst_us"] = burst * 1e6;
}

void BM_PartitionedStereo(benchmark::State& state) {
  const std::size_t block = static_cast<std::size_t>(state.range(0));
  const ConvolverLayout layout(block, kTaps);
  const ConvolverKernel left(layout, Noise(kTaps, 1), 0), right(layout, Noise(kTaps, 2), 0);
  Convolver l(layout, 0), r(layout, 1);
  l.Reset(&left, false);
  r.Reset(&right, false);
  std::vector<float> bufL = Noise(block, 3), bufR = Noise(block, 4);
  TimeCalls(state, block, layout.LargestPartition() / block, [&] {
    l.Process(bufL.data(), bufL.data(), block);
    r.Process(bufR.data(), bufR.data(), block);
    benchmark::DoNotOptimize(bufL.data());
    benchmark::DoNotOptimize(bufR.data());
  });
}

// The same pair during a kernel change: both kernels are computed while priming and crossfading.
void BM_PartitionedStereoCrossfade(benchmark::State& state) {
  const std::size_t block = static_cast<std::size_t>(state.range(0));
  const ConvolverLayout layout(block, kTaps);
  const ConvolverKernel a(layout, Noise(kTaps, 1), 0), b(layout, Noise(kTaps, 2), 0);
  Convolver l(layout, 0), r(layout, 1);
  l.Reset(&a, false);
  r.Reset(&a, false);
  const ConvolverKernel* next = &b;
  std::vector<float> bufL = Noise(block, 3), bufR = Noise(block, 4);
  TimeCalls(state, block, layout.LargestPartition() / block, [&] {
    if (!l.IsChanging()) {
      l.Adopt(next, false, 480);
      r.Adopt(next, false, 480);
      next = next == &a ? &b : &a;
    }
    l.Process(bufL.data(), bufL.data(), block);
    r.Process(bufR.data(), bufR.data(), block);
    benchmark::DoNotOptimize(bufL.data());
    benchmark::DoNotOptimize(bufR.data());
  });
}

void BM_UniformStereo(benchmark::State& state) {
  const std::size_t block = static_cast<std::size_t>(state.range(0));
  UniformOverlapSave l(block, Noise(kTaps, 1)), r(block, Noise(kTaps, 2));
  std::vector<float> bufL = Noise(block, 3), bufR = Noise(block, 4);
  TimeCalls(state, block, 1, [&] {
    l.Process(bufL.data(), bufL.data());
    r.Process(bufR.data(), bufR.data());
    benchmark::DoNotOptimize(bufL.data());
    benchmark::DoNotOptimize(bufR.data());
  });
}

// Runs long enough to pass many times through the largest level's schedule (16384 samples per block).
BENCHMARK(BM_PartitionedStereo)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->MinTime(2.0);
BENCHMARK(BM_PartitionedStereoCrossfade)->Arg(64)->MinTime(2.0);
BENCHMARK(BM_UniformStereo)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
