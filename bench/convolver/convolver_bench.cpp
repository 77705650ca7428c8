// Stereo 65536-tap convolution at 48 kHz: the partitioned Convolver against a plain uniformly partitioned
// overlap-save of the same filter, on fresh noise. cpu_percent is the thread's processor time per call over
// the call's duration, in percent, from calls without a clock read around each; worst_percent_of_block and
// worst_us give the slowest single call of the run, p999_percent_of_block and p999_us the call that 99.9 % of
// the calls stay within, burst_percent_of_block and burst_us the slowest call of the schedule without the
// system's interruptions (see TimeCalls), and host_stall_percent_of_block and host_stall_us the longest gap
// a loop that only reads the clock sees right after the timed calls, for as long as they ran (at most 3 s):
// what the machine alone puts on a call, to set beside worst_us. over_budget_calls_per_s counts the calls of
// the steady schedule that took a tenth of the block or more, per second of the run (the calls follow one
// another, far faster than a stream's), and host_stalls_over_budget_per_s the gaps of that loop as long: where
// the two are alike, the slow calls are the machine's; a call's own time adds to a gap, so they are alike at
// best.
// The cost model beside them: model_flops_per_sample is what the layout costs per sample and channel
// (ConvolverLayout::FlopsPerSample, with a level 0 that runs direct counted as its directly applied taps,
// see ModelFlops), model_gflops what the measured time makes of it, and floor_percent
// the share of a core the model would take at the single-core FMA peak measured at the start
// (peak_gflops), so that cpu_percent / floor_percent is how far each block is from that floor.
// BM_HostCalls: a 4374-tap filter in the engine's layout for a declared block, fed in smaller host calls.

#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <vector>

#include "core/shared/tests/support/uniformnoise.h"
#include "bench/support/scheduleperiod.h"
#include "bench/support/threadseconds.h"
#include "core/dsp/convolver.h"
#include "core/dsp/fft.h"
#include "core/dsp/firstage.h"

namespace {

using Kestrune::DSP::Convolver;
using Kestrune::DSP::ConvolverKernel;
using Kestrune::DSP::ConvolverLayout;
namespace Fft = Kestrune::DSP::Fft;
using Kestrune::Bench::SchedulePeriod;
using Kestrune::Bench::ThreadSeconds;

constexpr std::size_t kTaps = 65536;
constexpr double kSampleRate = 48000.0;
constexpr double kBudget = 0.1;  // of the block: what the slowest call may take

std::vector<float> Noise(std::size_t n, unsigned seed) {
  return Kestrune::Testing::UniformNoise(n, seed, 1.0f / 256.0f);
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

// Noise for both channels, a second of it, so that every call convolves fresh input.
class NoiseSource {
 public:
  explicit NoiseSource(std::size_t block) : block_(block), left_(Noise(48000, 3)), right_(Noise(48000, 4)) {}
  const float* Left() const { return left_.data() + at_; }
  const float* Right() const { return right_.data() + at_; }
  void Next() { at_ = at_ + 2 * block_ <= left_.size() ? at_ + block_ : 0; }

 private:
  std::size_t block_, at_ = 0;
  std::vector<float> left_, right_;
};

// The flops per sample the convolver runs for a layout: the layout's model, except that a level 0 applied
// directly costs a multiply-add per tap.
double ModelFlops(const ConvolverLayout& layout) {
  if (!layout.LevelZeroDirect()) return layout.FlopsPerSample();
  return layout.FlopsPerSample() - ConvolverLayout::LevelFlops(layout.Levels().front()) +
         2.0 * static_cast<double>(layout.DirectTaps());
}

// Floating-point operations per second of one core at its peak: twelve independent chains (c0 to c11) of
// vector FMAs, each held in a register (an array of them would go through memory, and the store's forwarding
// would set the pace instead of the FMA units).
#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) double FmaPeakAvx2() {
  constexpr int kChains = 12;
  constexpr long kRounds = 4000000;
  const __m256 a = _mm256_set1_ps(0.999999f), b = _mm256_set1_ps(1e-7f);
  double best = 1e9;
  for (int attempt = 0; attempt < 5; ++attempt) {
    __m256 c0 = b, c1 = b, c2 = b, c3 = b, c4 = b, c5 = b, c6 = b, c7 = b, c8 = b, c9 = b, c10 = b, c11 = b;
    const double start = ThreadSeconds();
    for (long r = 0; r < kRounds; ++r) {
      c0 = _mm256_fmadd_ps(c0, a, b); c1 = _mm256_fmadd_ps(c1, a, b); c2 = _mm256_fmadd_ps(c2, a, b);
      c3 = _mm256_fmadd_ps(c3, a, b); c4 = _mm256_fmadd_ps(c4, a, b); c5 = _mm256_fmadd_ps(c5, a, b);
      c6 = _mm256_fmadd_ps(c6, a, b); c7 = _mm256_fmadd_ps(c7, a, b); c8 = _mm256_fmadd_ps(c8, a, b);
      c9 = _mm256_fmadd_ps(c9, a, b); c10 = _mm256_fmadd_ps(c10, a, b); c11 = _mm256_fmadd_ps(c11, a, b);
      asm volatile("" : "+x"(c0), "+x"(c1), "+x"(c2), "+x"(c3), "+x"(c4), "+x"(c5), "+x"(c6), "+x"(c7), "+x"(c8),
                   "+x"(c9), "+x"(c10), "+x"(c11));
    }
    best = std::min(best, ThreadSeconds() - start);
  }
  return 2.0 * 8.0 * kChains * static_cast<double>(kRounds) / best;
}
#endif

double FmaPeak() {
  static const double peak = [] {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return FmaPeakAvx2();
#endif
    return 0.0;
  }();
  return peak;
}

// What the system takes the thread away for, over `seconds` of a loop that does nothing but read the clock: the
// longest gap, and how many gaps reach `budget`. What the machine itself puts under the slowest calls.
struct Stalls {
  double longest = 0.0;
  std::size_t overBudget = 0;
};
Stalls HostStalls(double seconds, double budget) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds));
  Clock::time_point last = Clock::now();
  Stalls stalls;
  while (last < end) {
    const Clock::time_point now = Clock::now();
    const double gap = std::chrono::duration<double>(now - last).count();
    stalls.longest = std::max(stalls.longest, gap);
    stalls.overBudget += gap >= budget;
    last = now;
  }
  return stalls;
}

// Times every call of `process` and reports the slow ones (the worst, p99.9 and the schedule's burst) as
// percentages of the call's duration, and the mean from as many calls again without the clock reads, which
// cost tens of nanoseconds a call on a virtual machine.
// The schedule repeats every `cycle` calls; the fastest time seen at each position of the cycle is free of
// interruptions by the system, and the slowest of those is the burst the schedule itself puts on a call.
// `flops` is the model's count per sample and channel.
template <typename Process>
void TimeCalls(benchmark::State& state, std::size_t block, std::size_t cycle, double flops, Process process) {
  const double callSeconds = static_cast<double>(block) / kSampleRate;
  std::vector<double> fastest(cycle, 1e9), times;
  times.reserve(static_cast<std::size_t>(state.max_iterations));
  std::size_t call = 0, overBudget = 0;
  // The largest level's work runs from its second block on: the schedule is steady after four cycles.
  const std::size_t warm = 4 * cycle;
  const auto timedStart = std::chrono::steady_clock::now();
  auto steadyStart = timedStart;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (call == warm) steadyStart = start;
    process();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (times.size() < times.capacity()) times.push_back(seconds);
    if (call >= warm) {
      fastest[call % cycle] = std::min(fastest[call % cycle], seconds);
      overBudget += seconds >= kBudget * callSeconds;
    }
    ++call;
  }
  if (times.empty()) return;
  const auto timedEnd = std::chrono::steady_clock::now();
  const double timedSeconds = std::chrono::duration<double>(timedEnd - timedStart).count();
  // The share of a core from as many calls again, without the clock reads that time each call above.
  const double untimedStart = ThreadSeconds();
  for (std::size_t i = 0; i < call; ++i) process();
  const double total = ThreadSeconds() - untimedStart;
  const double worst = *std::max_element(times.begin(), times.end());
  const auto p999 = times.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(times.size() - 1) * 0.999);
  std::nth_element(times.begin(), p999, times.end());
  const double burst = call >= warm + cycle ? *std::max_element(fastest.begin(), fastest.end()) : worst;
  const double cpu = total / static_cast<double>(call) / callSeconds;
  state.counters["cpu_percent"] = 100.0 * cpu;
  state.counters["worst_percent_of_block"] = 100.0 * worst / callSeconds;
  state.counters["worst_us"] = worst * 1e6;
  state.counters["p999_percent_of_block"] = 100.0 * *p999 / callSeconds;
  state.counters["p999_us"] = *p999 * 1e6;
  state.counters["burst_percent_of_block"] = 100.0 * burst / callSeconds;
  state.counters["burst_us"] = burst * 1e6;
  const double stallSeconds = std::min(timedSeconds, 3.0);
  const Stalls stalls = HostStalls(stallSeconds, kBudget * callSeconds);
  state.counters["host_stall_percent_of_block"] = 100.0 * stalls.longest / callSeconds;
  state.counters["host_stall_us"] = stalls.longest * 1e6;
  const double steadySeconds = std::chrono::duration<double>(timedEnd - steadyStart).count();
  state.counters["over_budget_calls_per_s"] = call > warm ? static_cast<double>(overBudget) / steadySeconds : 0.0;
  state.counters["host_stalls_over_budget_per_s"] = static_cast<double>(stalls.overBudget) / stallSeconds;
  const double modelFlopsPerSecond = 2.0 * kSampleRate * flops;  // two channels
  state.counters["model_flops_per_sample"] = flops;
  state.counters["model_gflops"] = modelFlopsPerSecond * 1e-9 / cpu;
  if (FmaPeak() > 0.0) {
    state.counters["peak_gflops"] = FmaPeak() * 1e-9;
    state.counters["floor_percent"] = 100.0 * modelFlopsPerSecond / FmaPeak();
  }
}

void BM_PartitionedStereo(benchmark::State& state) {
  const std::size_t block = static_cast<std::size_t>(state.range(0));
  const ConvolverLayout layout(block, kTaps);
  const ConvolverKernel left(layout, Noise(kTaps, 1), 0), right(layout, Noise(kTaps, 2), 0);
  Convolver l(layout, 0), r(layout, 1);
  l.Reset(&left, false);
  r.Reset(&right, false);
  NoiseSource input(block);
  std::vector<float> outL(block), outR(block);
  TimeCalls(state, block, SchedulePeriod(layout) / block, ModelFlops(layout), [&] {
    l.Process(input.Left(), outL.data(), block);
    r.Process(input.Right(), outR.data(), block);
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
    input.Next();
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
  NoiseSource input(block);
  std::vector<float> outL(block), outR(block);
  // Two kernels are computed while changing.
  TimeCalls(state, block, SchedulePeriod(layout) / block, 2 * ModelFlops(layout), [&] {
    if (!l.IsChanging()) {
      l.Adopt(next, false, 480);
      r.Adopt(next, false, 480);
      next = next == &a ? &b : &a;
    }
    l.Process(input.Left(), outL.data(), block);
    r.Process(input.Right(), outR.data(), block);
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
    input.Next();
  });
}

void BM_UniformStereo(benchmark::State& state) {
  const std::size_t block = static_cast<std::size_t>(state.range(0));
  UniformOverlapSave l(block, Noise(kTaps, 1)), r(block, Noise(kTaps, 2));
  NoiseSource input(block);
  std::vector<float> outL(block), outR(block);
  const double flops = ConvolverLayout::LevelFlops({block, 0, (kTaps + block - 1) / block});
  TimeCalls(state, block, 1, flops, [&] {
    l.Process(input.Left(), outL.data());
    r.Process(input.Right(), outR.data());
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
    input.Next();
  });
}

// A stereo pair in the engine's layout for a declared block, with the 4374 taps of a linear-phase filter
// at 48 kHz, and the time of each of its calls.
class HostPair {
 public:
  static constexpr std::size_t Taps = 4374;

  explicit HostPair(std::size_t declared)
      : layout_(Kestrune::DSP::Processor::MakeConvolverLayout(declared, 48000, Taps)),
        left_(layout_, Noise(Taps, 1), Taps / 2),
        right_(layout_, Noise(Taps, 2), Taps / 2),
        l_(layout_, 0),
        r_(layout_, 1),
        bufL_(Noise(8192, 3)),
        bufR_(Noise(8192, 4)) {
    l_.Reset(&left_, false);
    r_.Reset(&right_, false);
  }

  const ConvolverLayout& Layout() const { return layout_; }

  double Call(std::size_t frames) {
    const auto start = std::chrono::steady_clock::now();
    l_.Process(bufL_.data(), bufL_.data(), frames);
    r_.Process(bufR_.data(), bufR_.data(), frames);
    benchmark::DoNotOptimize(bufL_.data());
    benchmark::DoNotOptimize(bufR_.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  // Seconds for `samples` frames in calls of `frames`.
  double Run(std::size_t samples, std::size_t frames) {
    double total = 0.0;
    for (std::size_t done = 0; done < samples; done += frames) total += Call(std::min(frames, samples - done));
    return total;
  }

 private:
  ConvolverLayout layout_;
  ConvolverKernel left_, right_;
  Convolver l_, r_;
  std::vector<float> bufL_, bufR_;
};

std::size_t Lcm(std::size_t a, std::size_t b) { return a / std::gcd(a, b) * b; }

// Calls of `call` frames into the layout of a `declared` block, each pass through the schedule timed call
// by call, and the same frames through three references: the same calls into the layout of a block of
// that size (calls of 16 or more), 16-frame calls into the same layout (shorter calls), and calls of the
// whole declared block. Counters:
//   us_per_frame            the time per stereo frame
//   vs_declared_call_percent  per-frame cost over that of the same calls with the call size declared
//                             (goal <= 200)
//   vs_16_frame_calls_percent per-call cost over that of 16-frame calls, for calls under 16 frames (goal <= 100)
//   vs_aligned_percent        per-frame cost over that of calls of the declared block
//   worst_call_percent_of_call   the slowest call of the schedule (the fastest time seen at each of its
//                                positions, free of the system's interruptions) over the call's duration
//   worst_block_percent_of_block the slowest declared block, the sum of those times over the calls that
//                                start in it, over the block's duration (goal <= 50)
//   raw_worst_call_percent_of_call the slowest single call of the run, interruptions included
void BM_HostCalls(benchmark::State& state) {
  const auto declared = static_cast<std::size_t>(state.range(0));
  const auto call = static_cast<std::size_t>(state.range(1));
  HostPair pair(declared), sameCalls(std::max<std::size_t>(call, 16)), aligned(declared);
  HostPair* reference = call >= 16 ? &sameCalls : &pair;
  const std::size_t referenceCall = std::max<std::size_t>(call, 16);
  // One pass covers the schedule of every level and a whole number of declared blocks.
  const std::size_t cycle = Lcm(Lcm(SchedulePeriod(pair.Layout()), call), declared);
  const std::size_t calls = cycle / call;
  std::vector<double> fastest(calls, 1e9);
  double total = 0.0, referenceTotal = 0.0, alignedTotal = 0.0, rawWorst = 0.0;
  std::size_t passes = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < calls; ++i) {
      const double seconds = pair.Call(call);
      total += seconds;
      rawWorst = std::max(rawWorst, seconds);
      if (passes > 0) fastest[i] = std::min(fastest[i], seconds);  // the first pass fills the filter
    }
    referenceTotal += reference->Run(cycle, referenceCall);
    alignedTotal += aligned.Run(cycle, declared);
    ++passes;
  }
  const double frames = static_cast<double>(passes * cycle);
  double worstCall = 0.0, worstBlock = 0.0;
  for (std::size_t block = 0; block < cycle / declared; ++block) {
    double sum = 0.0;
    for (std::size_t i = (block * declared + call - 1) / call; i * call < (block + 1) * declared; ++i) {
      sum += fastest[i];
      worstCall = std::max(worstCall, fastest[i]);
    }
    worstBlock = std::max(worstBlock, sum);
  }
  state.counters["us_per_frame"] = total / frames * 1e6;
  if (call >= 16) {
    state.counters["vs_declared_call_percent"] = 100.0 * total / referenceTotal;
  } else {
    state.counters["vs_16_frame_calls_percent"] = 100.0 * (total / static_cast<double>(calls)) /
                                          (referenceTotal / static_cast<double>(cycle / referenceCall));
  }
  state.counters["vs_aligned_percent"] = 100.0 * total / alignedTotal;
  state.counters["worst_call_percent_of_call"] = 100.0 * worstCall / (static_cast<double>(call) / kSampleRate);
  state.counters["worst_block_percent_of_block"] =
      100.0 * worstBlock / (static_cast<double>(declared) / kSampleRate);
  state.counters["raw_worst_call_percent_of_call"] = 100.0 * rawWorst / (static_cast<double>(call) / kSampleRate);
}

// Runs long enough to pass many times through the convolver's schedule (SchedulePeriod: 8192 frames here).
BENCHMARK(BM_PartitionedStereo)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->MinTime(2.0);
BENCHMARK(BM_PartitionedStereoCrossfade)->Arg(64)->MinTime(2.0);
BENCHMARK(BM_UniformStereo)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->MinTime(1.0);
BENCHMARK(BM_HostCalls)
    ->ArgNames({"declared", "call"})
    ->Args({8192, 32})
    ->Args({512, 1})
    ->Args({512, 37})
    ->Args({1024, 15})
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
