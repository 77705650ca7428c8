// Process of the full chain, stereo, 48 kHz, 65536-tap kernels, every stage in use; reports the percentage of
// one core. Also a chain whose kernel keeps changing, the commit of a profile change (design time), the
// compressor stage alone on silent, loud, dithered and noisy blocks, and with the gains before it, and the
// limiter alone on the compressor's output.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/support/decayingkernels.h"
#include "core/shared/tests/support/uniformnoise.h"
#include "bench/support/scheduleperiod.h"
#include "bench/support/threadseconds.h"
#include "core/dsp/balancestage.h"
#include "core/dsp/compressor.h"
#include "core/dsp/convolver.h"
#include "core/dsp/firstage.h"
#include "core/dsp/limiter.h"
#include "core/dsp/outputmeter.h"
#include "core/dsp/streamprocessor.h"

namespace {

using namespace Kestrune::DSP;
using Kestrune::Bench::DecayingKernels;
using Kestrune::Testing::UniformNoise;
using Kestrune::Bench::SchedulePeriod;
using Kestrune::Bench::ThreadSeconds;

constexpr uint64_t Rate = 48000;
constexpr std::size_t Taps = Kestrune::Bench::kCorrectionTaps;
constexpr uint64_t MixedPhaseBaseLength = 60211;  // 65536 taps at 48 kHz

// Level offsets of -2 and 0 dB and listening-spot delays of 2.5 and 0 ms, with measured curves when
// `measured` (then the commit designs kernels from them).
CFirConfigurator Profile(bool measured, float tilt = 0.0f) {
  CFirConfigurator::Contents c;
  c.sensitivity[0] = 100.0f * std::pow(10.0f, -1.0f / 20.0f);
  c.sensitivity[1] = 100.0f * std::pow(10.0f, 1.0f / 20.0f);
  c.delayMs[0] = 2.5f;
  if (measured) {
    c.measured[0] = AFResponse::FromPoints({20, 60, 150, 400, 1000, 3000, 8000, 20000},
                                           {-4, 5, -3, 2, 0, -2, 3 + tilt, -6});
    c.measured[1] = AFResponse::FromPoints({20, 60, 150, 400, 1000, 3000, 8000, 20000},
                                           {-2, 4, -5, 1, 0, 2, -1 - tilt, -4});
  }
  c.loaded = true;
  return CFirConfigurator(c);
}

// A stereo engine with every stage in use (mono mix when asked) and a noise source for its calls.
class Engine {
 public:
  Engine(std::size_t block, bool mono)
      : m_block(block),
        m_left(block),
        m_right(block),
        m_noiseLeft(UniformNoise(Rate, 2, 0.5f)),
        m_noiseRight(UniformNoise(Rate, 3, 0.5f)) {
    auto scope = m_sp.OpenScope();
    m_sp.SetSampleRate(Rate);
    m_sp.SetBlockSize(block);
    m_sp.SetEnabled(true);
    m_sp.SetMonoMix(mono);
    m_sp.SetCalibrationProfile(Profile(false));
    m_sp.SetChannelBalance(true);
    m_sp.SetOutputGain(-3.0f);
    m_sp.GetImplementation().SetCorrectionFilters(DecayingKernels(1));
  }

  StreamProcessor& Processor() { return m_sp; }

  bool AllStagesRun(bool mono) {
    const uint32_t expected = mono ? Processor::AllStages : Processor::AllStages & ~Processor::StageBits::MonoMix;
    return m_sp.GetProcessChain().GetEnableMask() == expected;
  }

  // A block of the noise copied in, as a host fills its buffers.
  void Call() {
    std::copy_n(m_noiseLeft.data() + m_at, m_block, m_left.data());
    std::copy_n(m_noiseRight.data() + m_at, m_block, m_right.data());
    m_at = m_at + 2 * m_block <= m_noiseLeft.size() ? m_at + m_block : 0;
    float* channels[2] = {m_left.data(), m_right.data()};
    benchmark::DoNotOptimize(m_sp.GetProcessChain().Process(channels, m_block));
  }

  const float* NoiseLeft() const { return m_noiseLeft.data(); }
  const float* NoiseRight() const { return m_noiseRight.data(); }
  std::size_t NoiseLength() const { return m_noiseLeft.size(); }

  // Past the kernel's priming and crossfade.
  void Warm() {
    for (uint64_t i = 0; i < 2 * Rate / m_block; ++i) Call();
  }

 private:
  std::size_t m_block;
  StreamProcessor m_sp;
  std::vector<float> m_left, m_right, m_noiseLeft, m_noiseRight;
  std::size_t m_at = 0;
};

void BM_ProcessFullChain(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  const bool mono = state.range(1) != 0;
  Engine engine(block, mono);
  if (!engine.AllStagesRun(mono)) return state.SkipWithError("not every stage is in the chain");
  engine.Warm();
  const double start = ThreadSeconds();
  for (auto _ : state) engine.Call();
  const double audioSeconds = static_cast<double>(state.iterations()) * static_cast<double>(block) / Rate;
  state.counters["cpu_percent"] = 100.0 * (ThreadSeconds() - start) / audioSeconds;
}
BENCHMARK(BM_ProcessFullChain)
    ->ArgNames({"block", "mono"})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({16, 0})
    ->Args({256, 0})
    ->Args({1024, 0});

double Median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The chain's cost beyond its convolution: rounds of calls of the full chain alternate with rounds of the
// same calls of a bare stereo pair of convolvers in the chain's layout, with kernels of the same length, on
// the same noise copied in the same way. Medians over the rounds keep occasional interruptions out;
// the stages' cost is the median of the differences of neighbouring rounds, which share the machine's
// state. (The fastest rounds would pick the luck of each side: their difference moved by half between runs.)
// Where the buffers land moves one pair of chain and convolvers by up to two points either way, the same in
// every process: several pairs are made one after the other, each takes its share of the rounds, and each
// figure is the median over them.
//   chain_cpu_percent, convolver_cpu_percent  each one's share of a core, the median round
//   stages_percent_of_convolver               the stages other than the FIR, over the convolution
//   stages_lowest_percent, stages_highest_percent  the pairs' spread of that figure
class ChainAndConvolver {
 public:
  explicit ChainAndConvolver(std::size_t block)
      : m_block(block),
        m_engine(block, false),
        m_layout(Processor::MakeConvolverLayout(block, Rate, Taps)),
        m_filters(DecayingKernels(1)),
        m_left(m_layout, m_filters->kernel[0].taps, 0),
        m_right(m_layout, m_filters->kernel[1].taps, 0),
        m_l(m_layout, 0),
        m_r(m_layout, 1),
        m_bufL(block),
        m_bufR(block),
        // A round: a pass through the convolver's schedule, or more for small layouts.
        m_calls(std::max<std::size_t>(SchedulePeriod(m_layout) / block, 256)) {
    m_l.Reset(&m_left, false);
    m_r.Reset(&m_right, false);
    m_engine.Warm();
    for (std::size_t i = 0; i < 2 * m_calls; ++i) Pair();
  }

  bool AllStagesRun() { return m_engine.AllStagesRun(false); }

  void Round() {
    double start = ThreadSeconds();
    for (std::size_t i = 0; i < m_calls; ++i) m_engine.Call();
    m_chain.push_back(ThreadSeconds() - start);
    start = ThreadSeconds();
    for (std::size_t i = 0; i < m_calls; ++i) Pair();
    m_convolver.push_back(ThreadSeconds() - start);
    m_stages.push_back(m_chain.back() - m_convolver.back());
  }

  bool Timed() const { return !m_chain.empty(); }
  double RoundSeconds() const { return static_cast<double>(m_calls * m_block) / Rate; }
  double ChainSeconds() const { return Median(m_chain); }
  double ConvolverSeconds() const { return Median(m_convolver); }
  double StagesPercent() const { return 100.0 * Median(m_stages) / ConvolverSeconds(); }

 private:
  // As the chain's calls: the block copied in as a host fills its buffers, and convolved in place.
  void Pair() {
    std::copy_n(m_engine.NoiseLeft() + m_at, m_block, m_bufL.data());
    std::copy_n(m_engine.NoiseRight() + m_at, m_block, m_bufR.data());
    m_l.Process(m_bufL.data(), m_bufL.data(), m_block);
    m_r.Process(m_bufR.data(), m_bufR.data(), m_block);
    benchmark::DoNotOptimize(m_bufL.data());
    benchmark::DoNotOptimize(m_bufR.data());
    m_at = m_at + 2 * m_block <= m_engine.NoiseLength() ? m_at + m_block : 0;
  }

  std::size_t m_block;
  Engine m_engine;
  ConvolverLayout m_layout;
  std::shared_ptr<CorrectionFilters> m_filters;
  ConvolverKernel m_left, m_right;
  Convolver m_l, m_r;
  std::vector<float> m_bufL, m_bufR;
  std::size_t m_calls;
  std::size_t m_at = 0;
  std::vector<double> m_chain, m_convolver, m_stages;
};

void BM_ChainOverConvolver(benchmark::State& state) {
  constexpr std::size_t Pairs = 7;
  const auto block = static_cast<std::size_t>(state.range(0));
  std::vector<std::unique_ptr<ChainAndConvolver>> pairs;
  for (std::size_t k = 0; k < Pairs; ++k) {
    pairs.push_back(std::make_unique<ChainAndConvolver>(block));
    if (!pairs.back()->AllStagesRun()) return state.SkipWithError("not every stage is in the chain");
  }
  // Each pair's rounds in one stretch, as a single chain runs: with the pairs' rounds in turn, the data of
  // all of them would not stay in the caches. The stretches differ by one round at most.
  const auto rounds = static_cast<std::size_t>(state.max_iterations);
  std::size_t round = 0;
  for (auto _ : state) pairs[round++ * Pairs / rounds]->Round();
  std::vector<double> chain, convolver, stages;
  for (const auto& p : pairs) {
    if (!p->Timed()) continue;
    chain.push_back(100.0 * p->ChainSeconds() / p->RoundSeconds());
    convolver.push_back(100.0 * p->ConvolverSeconds() / p->RoundSeconds());
    stages.push_back(p->StagesPercent());
  }
  state.counters["chain_cpu_percent"] = Median(chain);
  state.counters["convolver_cpu_percent"] = Median(convolver);
  state.counters["stages_percent_of_convolver"] = Median(stages);
  state.counters["stages_lowest_percent"] = *std::min_element(stages.begin(), stages.end());
  state.counters["stages_highest_percent"] = *std::max_element(stages.begin(), stages.end());
}
BENCHMARK(BM_ChainOverConvolver)->ArgName("block")->Arg(16)->Arg(64)->Arg(256)->MinTime(3.0);

// Calls while the kernel keeps changing: a new kernel set is committed (untimed) as soon as the last
// change can have ended, so every timed call primes or crossfades two kernels.
void BM_ProcessDuringCrossfade(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  Engine engine(block, false);
  if (!engine.AllStagesRun(false)) return state.SkipWithError("not every stage is in the chain");
  engine.Warm();
  const std::shared_ptr<CorrectionFilters> kernels[2] = {DecayingKernels(3), DecayingKernels(1)};
  // Priming takes at most three of the largest partitions, then the crossfade runs for 10 ms.
  const std::size_t largest = Processor::MakeConvolverLayout(block, Rate, Taps).LargestPartition();
  const std::size_t changeCalls = (3 * largest + Rate / 100) / block + 1;
  const double callSeconds = static_cast<double>(block) / Rate;
  std::size_t call = 0, commits = 0;
  double total = 0.0, worst = 0.0;
  for (auto _ : state) {
    if (call++ % changeCalls == 0) engine.Processor().GetImplementation().SetCorrectionFilters(kernels[commits++ % 2]);
    const auto start = std::chrono::steady_clock::now();
    engine.Call();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    worst = std::max(worst, seconds);
  }
  state.counters["cpu_percent"] = 100.0 * total / static_cast<double>(state.iterations()) / callSeconds;
  state.counters["worst_percent_of_block"] = 100.0 * worst / callSeconds;
  state.counters["changes"] = static_cast<double>(commits);
}
BENCHMARK(BM_ProcessDuringCrossfade)->ArgName("block")->Arg(64)->UseManualTime()->MinTime(2.0);

// One commit with a profile change: correction curves and both 65536-tap MixedPhase kernels designed,
// kernel spectra built and the config published.
void BM_CommitProfileChange(benchmark::State& state) {
  Engine engine(64, false);
  StreamProcessor& sp = engine.Processor();
  sp.GetImplementation().SetCorrectionFilters(nullptr);  // the designed kernels run
  sp.SetFilterParameters({MixedPhase, 0.38f, MixedPhaseBaseLength});
  const CFirConfigurator profiles[2] = {Profile(true, 0.0f), Profile(true, 2.0f)};
  std::size_t commits = 0;
  for (auto _ : state) {
    sp.SetCalibrationProfile(profiles[commits++ % 2]);
    engine.Call();  // takes the config, so the next commit replaces nothing pending
  }
  const auto design = sp.GetImplementation().GetDesign();
  state.counters["taps"] = design && design->HasKernels() ? static_cast<double>(design->kernels[0].taps.size()) : 0.0;
}
BENCHMARK(BM_CommitProfileChange)->Unit(benchmark::kMillisecond);

// A 64-frame block of channel `c` whose samples alternate in sign, at magnitudes from `low` to `low + span`
// in an order of their own per channel; silent when `low` and `span` are 0.
std::vector<float> AlternatingBlock(int c, float low, float span) {
  constexpr std::size_t frames = 64;
  std::vector<float> block(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const float level = low + span * static_cast<float>((i * 37 + static_cast<std::size_t>(c) * 11) % frames) / frames;
    block[i] = (i % 2) ? level : -level;
  }
  return block;
}

// A second of both channels at +1 dBFS with a random dither of 1e-4: the detector's level sits at the
// magnitudes, so whether each sample attacks or releases cannot be foreseen.
std::vector<float> DitheredLevel(int c) {
  std::vector<float> samples = UniformNoise(Rate, static_cast<unsigned>(c) + 1, 1e-4f);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += (i % 2) ? 1.122f : -1.122f;
  return samples;
}

// A second of Gaussian noise of 0.6 RMS: the detector's level sits near +3 dBFS, and about a quarter of its
// eights of samples hold a rise, as for the noise through the kernels in the chain's benchmarks.
std::vector<float> GaussianNoise(int c) {
  std::mt19937 rng(static_cast<unsigned>(c) + 7);
  std::normal_distribution<float> noise(0.0f, 0.6f);
  std::vector<float> samples(Rate);
  for (float& x : samples) x = noise(rng);
  return samples;
}

// The compressor on a stereo 64-frame block, silent (range 0), loud (range 1: every sample above the knee,
// peaks from -2 to +3 dBFS, the same block each call), at a dithered level (range 2) or Gaussian noise
// (range 3), the blocks of a second in turn for the last two; each block is copied in afresh before its call.
std::vector<float> CompressorSource(int kind, int c) {
  if (kind == 2) return DitheredLevel(c);
  if (kind == 3) return GaussianNoise(c);
  return kind == 1 ? AlternatingBlock(c, 0.8f, 0.6f) : AlternatingBlock(c, 0.0f, 0.0f);
}

void BM_CompressorBlock(benchmark::State& state) {
  constexpr std::size_t Frames = 64;
  const int kind = static_cast<int>(state.range(0));
  Processor::Compressor compressor(Rate);
  compressor.Configure(true, 0);
  const std::vector<float> source[2] = {CompressorSource(kind, 0), CompressorSource(kind, 1)};
  std::vector<float> block[2] = {std::vector<float>(Frames), std::vector<float>(Frames)};
  float* channels[2] = {block[0].data(), block[1].data()};
  std::size_t at = 0;
  for (auto _ : state) {
    for (int c = 0; c < 2; ++c)
      std::copy_n(source[c].begin() + static_cast<std::ptrdiff_t>(at), Frames, block[c].begin());
    at = (at + Frames) % (source[0].size() - source[0].size() % Frames);
    compressor.Process(channels, 2, Frames);
    benchmark::DoNotOptimize(block[0].data());
    benchmark::DoNotOptimize(block[1].data());
  }
}
BENCHMARK(BM_CompressorBlock)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// The limiter on stereo 64-frame blocks of what the compressor makes of the Gaussian noise above, the blocks of
// a second in turn, each copied in afresh before its call. over_block_percent: the blocks that hold a sample over
// full scale, which take the limiter's reducing path.
void BM_LimiterBlock(benchmark::State& state) {
  constexpr uint32_t Frames = 64;
  std::vector<float> source[2] = {GaussianNoise(0), GaussianNoise(1)};
  const std::size_t blocks = source[0].size() / Frames;
  Processor::Compressor compressor(Rate);
  compressor.Configure(true, 0);
  std::size_t over = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    float* pass[2] = {source[0].data() + b * Frames, source[1].data() + b * Frames};
    compressor.Process(pass, 2, Frames);
    const auto loud = [](const float* x) {
      return std::any_of(x, x + Frames, [](float v) { return std::fabs(v) > 1.0f; });
    };
    over += loud(pass[0]) || loud(pass[1]);
  }
  Processor::Limiter limiter(Rate);
  Processor::OutputMeter meter;
  std::vector<float> block[2] = {std::vector<float>(Frames), std::vector<float>(Frames)};
  float* channels[2] = {block[0].data(), block[1].data()};
  std::size_t at = 0;
  for (auto _ : state) {
    for (int c = 0; c < 2; ++c)
      std::copy_n(source[c].begin() + static_cast<std::ptrdiff_t>(at * Frames), Frames, block[c].begin());
    at = (at + 1) % blocks;
    benchmark::DoNotOptimize(limiter.Process(channels, 2, Frames, meter));
    benchmark::DoNotOptimize(block[0].data());
    benchmark::DoNotOptimize(block[1].data());
  }
  state.counters["over_block_percent"] = 100.0 * static_cast<double>(over) / static_cast<double>(blocks);
}
BENCHMARK(BM_LimiterBlock);

// The balance (-2 dB on the left) and an output gain of -3 dB before the compressor, on a block that stays
// in or over the knee after them (peaks from +1.6 to +6 dBFS before them): in the balance's pass and then
// the compressor's (folded 0), or taken in the compressor's passes (folded 1), as the chain runs them while
// both are steady.
void BM_GainsAndCompressorBlock(benchmark::State& state) {
  constexpr uint32_t Frames = 64;
  const bool folded = state.range(0) != 0;
  const float balanceGains[2] = {std::pow(10.0f, -2.0f / 20.0f), 1.0f};
  const float outputGain = std::pow(10.0f, -3.0f / 20.0f);
  Processor::BalanceStage balance;
  balance.Configure(balanceGains, 0);
  Processor::Compressor compressor(Rate);
  compressor.Configure(true, 0);
  const Processor::Compressor::InputGains gains{{balanceGains[0], balanceGains[1]}, outputGain};
  const std::vector<float> source[2] = {AlternatingBlock(0, 1.2f, 0.8f), AlternatingBlock(1, 1.2f, 0.8f)};
  std::vector<float> block[2] = {source[0], source[1]};
  float* channels[2] = {block[0].data(), block[1].data()};
  for (auto _ : state) {
    for (int c = 0; c < 2; ++c) std::copy(source[c].begin(), source[c].end(), block[c].begin());
    if (folded) {
      compressor.Process(channels, 2, Frames, gains);
    } else {
      balance.Process(channels, 2, Frames, outputGain);
      compressor.Process(channels, 2, Frames);
    }
    benchmark::DoNotOptimize(block[0].data());
    benchmark::DoNotOptimize(block[1].data());
  }
}
BENCHMARK(BM_GainsAndCompressorBlock)->ArgName("folded")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
