#include "core/dsp/processchain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "core/dsp/balancestage.h"
#include "core/dsp/compressor.h"
#include "core/dsp/delaystage.h"
#include "core/dsp/firstage.h"
#include "core/dsp/limiter.h"
#include "core/dsp/monomix.h"
#include "core/dsp/outputgain.h"
#include "core/dsp/outputmeter.h"
#include "core/dsp/ramp.h"

namespace Kestrune::DSP::Processor {

namespace {

uint32_t Frames(double seconds, uint64_t rate) {
  return static_cast<uint32_t>(std::lround(seconds * static_cast<double>(rate)));
}
// Gain-type changes and path switches move over 20 ms, or one block if longer; a kernel change over 10 ms.
uint32_t RampFrames(uint64_t rate, uint32_t block) { return std::max(Frames(0.02, rate), block); }
uint32_t KernelFade(uint64_t rate, uint32_t block) { return std::max(Frames(0.01, rate), block); }

// The slot holds a config's address with its lowest bit set when the config brings a hard reset, so that
// the audio thread sees that before it takes the config.
constexpr std::uintptr_t HardResetBit = 1;
static_assert(alignof(ChainConfig) > HardResetBit);
std::uintptr_t SlotValue(const ChainConfig* config) {
  return reinterpret_cast<std::uintptr_t>(config) | (config->reset == ResetKind::Hard ? HardResetBit : 0);
}
ChainConfig* SlotConfig(std::uintptr_t value) { return reinterpret_cast<ChainConfig*>(value & ~HardResetBit); }

}  // namespace

// The state of every stage for one layout. Only the audio thread touches it once published.
struct ChainRuntime {
  ChainRuntime(uint32_t channelCount, uint64_t rate, uint32_t block, const ConvolverLayout& layout)
      : channels(channelCount),
        sampleRate(rate),
        blockSize(block),
        fir(layout, channelCount, KernelFade(rate, block), RampFrames(rate, block)),
        delay(rate, block),
        compressor(rate),
        limiter(rate),
        shortFade(Frames(0.01, rate)) {
    inputMeter.SetSampleRate(rate);
    outputMeter.SetSampleRate(rate);
    for (auto& d : dry) d.assign(block, 0.0f);
  }

  // Nothing of the chain is heard: the output is the untouched input, and no call runs the stages.
  bool IsSilent() const { return enable.IsAt(0.0f) && !levelMoving; }

  // Moves every stage to the config's targets and applies its reset. On a hard reset, and while the chain
  // is silent, every stage takes its target at once with its state cleared: no change waits on calls that
  // never come, and no audio from before the chain went silent comes back when it is enabled again. A
  // silent chain then crossfades from the dry input, a running one fades in from the silence of the
  // cleared state; either waits until the cleared chain has filled, so that it never starts on the
  // silence of the filter and delay latency.
  void Configure(const ChainConfig& config, ResetKind reset) {
    const bool silent = IsSilent();
    const bool atOnce = reset == ResetKind::Hard || silent;
    const uint32_t ramp = RampFrames(sampleRate, blockSize);
    const uint32_t mask = config.stageMask;
    const bool bypass = config.bypassMask != 0;
    monoMix.Configure((mask & StageBits::MonoMix) != 0, ramp);
    const FirKernelSet* kernels = (mask & StageBits::FirCorrection) ? config.kernels.get() : nullptr;
    if (atOnce) {
      fir.Reset(kernels, bypass);
    } else {
      fir.Configure(kernels, bypass);
    }
    uint64_t delays[2] = {0, 0};
    if (mask & StageBits::Delay) {
      const uint64_t shortest = std::min(config.delaySamples[0], config.delaySamples[1]);
      // A channel the layout lacks has no delay to crossfade, nor one to fill.
      for (uint32_t c = 0; c < channels; ++c) delays[c] = bypass ? shortest : config.delaySamples[c];
    }
    delay.Configure(delays, ramp);
    firLatency = kernels ? kernels->latency : 0;
    fillFrames = static_cast<uint32_t>(firLatency + std::max(delays[0], delays[1]));
    const bool balanced = (mask & StageBits::Balance) && !bypass;
    const float gains[2] = {balanced ? config.balanceGain[0] : 1.0f, balanced ? config.balanceGain[1] : 1.0f};
    balance.Configure(gains, ramp);
    outputGain.Configure(config.outputGain, ramp);
    compressor.Configure((mask & StageBits::Compressor) != 0, ramp);
    enable.MoveTo(config.enabled ? 1.0f : 0.0f, ramp);
    if (atOnce) {
      Restart();
      if (silent) {
        enable.Hold(fillFrames);
      } else {
        enable.Jump(enable.Target());
        FadeIn();
      }
    } else if (reset == ResetKind::Soft) {
      StartFadeOut();
    }
  }

  // After a processing failure, whose call was silenced.
  void HardReset() {
    fir.Reset();
    Restart();
    enable.Jump(enable.Target());
    FadeIn();
  }

  // The output fades to silence over 10 ms; then a soft reset clears the state, or the runtime is swapped.
  void StartFadeOut() {
    levelMoving = true;
    level.MoveTo(0.0f, shortFade);
  }

  // The output fades in from silence over 10 ms, once the cleared chain has filled (the dry input needs no
  // filling).
  void FadeIn() {
    level.Jump(0.0f);
    level.MoveTo(1.0f, shortFade);
    level.Hold(enable.Target() == 0.0f ? 0 : fillFrames);
    levelMoving = true;
  }

  // Clears the processing state; every stage's ramp stands at its target. The output, silent by now,
  // fades in again once the cleared chain has filled.
  void ClearStateAndFadeIn() {
    fir.Reset();
    ClearStages();
    level.MoveTo(1.0f, shortFade);
    level.Hold(fillFrames);
  }

  // The stages but the FIR (which the callers reset) start afresh, at full level.
  void Restart() {
    ClearStages();
    level.Jump(1.0f);
    levelMoving = false;
    intoBlock = 0;
  }

  void ClearStages() {
    inputMeter.Clear();
    monoMix.Reset();
    delay.Reset(firLatency);
    balance.Reset();
    outputGain.Reset();
    compressor.Reset();
    limiter.Reset();
    outputMeter.Clear();
  }

  uint32_t channels;
  uint64_t sampleRate;
  uint32_t blockSize;
  InputMeter inputMeter;
  MonoMix monoMix;
  FirStage fir;
  DelayStage delay;
  BalanceStage balance;
  OutputGain outputGain;
  Compressor compressor;
  Limiter limiter;
  OutputMeter outputMeter;
  std::vector<float> dry[2];
  Ramp enable;          // 0 = dry input, 1 = processed
  Ramp level{1.0f};     // output level: fades out and in around a clear or a swap
  bool levelMoving = false;
  uint32_t shortFade;   // 10 ms
  uint64_t firLatency = 0;  // of the kernels configured
  uint32_t fillFrames = 0;  // until a cleared chain outputs: the FIR latency plus the longest delay
  uint32_t intoBlock = 0;  // frames into the current block, for sections that end on block boundaries
};

ChainConfig::ChainConfig() = default;
ChainConfig::~ChainConfig() = default;

void ChainConfig::CreateRuntime() {
  // A block size of 0 runs as sections of one frame.
  const uint32_t block = std::max<uint32_t>(blockSize, 1);
  runtime =
      std::make_unique<ChainRuntime>(channels, sampleRate, block, MakeConvolverLayout(block, sampleRate, firCapacity));
}

bool ProcessChain::RetireRing::HasRoom(std::size_t count) const {
  return m_head.load(std::memory_order_relaxed) - m_tail.load(std::memory_order_acquire) + count <= Size;
}

void ProcessChain::RetireRing::Push(ChainConfig* config) {
  const std::size_t head = m_head.load(std::memory_order_relaxed);
  m_slots[head % Size] = config;
  m_head.store(head + 1, std::memory_order_release);
}

ChainConfig* ProcessChain::RetireRing::Pop() {
  const std::size_t tail = m_tail.load(std::memory_order_relaxed);
  if (tail == m_head.load(std::memory_order_acquire)) return nullptr;
  ChainConfig* config = m_slots[tail % Size];
  m_tail.store(tail + 1, std::memory_order_release);
  return config;
}

ProcessChain::ProcessChain() {
  m_current = new ChainConfig();
  m_current->CreateRuntime();
  m_runtime = m_current->runtime.release();
  m_runtime->Configure(*m_current, ResetKind::Hard);
}

ProcessChain::~ProcessChain() {
  delete SlotConfig(m_pending.exchange(0));
  delete m_incoming;
  while (ChainConfig* c = m_retired.Pop()) delete c;
  delete m_held;
  delete m_current;
  delete m_runtime;
}

void ProcessChain::Publish(std::unique_ptr<ChainConfig> config) {
  std::lock_guard<std::mutex> guard(m_lock);
  while (ChainConfig* c = m_retired.Pop()) delete c;
  m_enableMask.store(config->EnableMask());
  // Nothing runs, so the audio thread will take the bypass state at once.
  if (m_runningMask.load() == 0) m_bypassMask.store(config->bypassMask);
  // A config the audio thread has not taken is swapped for this one in one step: were the slot empty for a
  // moment, a call then would miss what that config brought (a reset) until its next call. This one keeps
  // what it brought; its runtime is made again for the same layout, since the audio thread may take the
  // config, and with it the runtime, until the swap.
  const std::uintptr_t untaken = m_pending.load(std::memory_order_acquire);
  if (untaken) {
    const ResetKind ownReset = config->reset;
    const bool ownRuntime = config->runtime != nullptr;
    config->reset = std::max(ownReset, m_pendingReset);
    if (!ownRuntime && m_pendingRuntime) config->CreateRuntime();
    if (m_replacingHook) m_replacingHook();
    if (Hand(config, untaken)) {
      delete SlotConfig(untaken);
      return;
    }
    // Taken meanwhile: what it brought is the audio thread's now, and the slot is empty.
    config->reset = ownReset;
    if (!ownRuntime) config->runtime.reset();
  }
  Hand(config, 0);
}

bool ProcessChain::Hand(std::unique_ptr<ChainConfig>& config, std::uintptr_t expected) {
  m_pendingReset = config->reset;
  m_pendingRuntime = config->runtime != nullptr;
  if (!m_pending.compare_exchange_strong(expected, SlotValue(config.get()))) return false;
  config.release();
  return true;
}

ChainConfig* ProcessChain::RetireUnlessUsed(ChainConfig* config) {
  if (config == nullptr) return nullptr;
  const FirKernelSet* kernels = config->kernels.get();
  if (kernels != m_current->kernels.get() && m_runtime->fir.Uses(kernels)) return config;
  m_retired.Push(config);
  return nullptr;
}

void ProcessChain::Adopt() {
  if (m_held && m_retired.HasRoom(1)) m_held = RetireUnlessUsed(m_held);
  // A requested hard reset applies to the current config when no other is taken.
  const bool requested = std::exchange(m_hardResetRequested, false);
  if (!AdoptNext(requested) && requested) m_runtime->Configure(*m_current, ResetKind::Hard);
}

bool ProcessChain::AdoptNext(bool hardReset) {
  if (!m_retired.HasRoom(2)) return false;  // a config waits while the ring lacks room for what it replaces
  ChainConfig* next = nullptr;
  if (m_incoming) {
    // A new runtime waits until the current one has faded out, or failed (its call was silenced).
    if (!hardReset && !m_runtime->level.IsAt(0.0f) && !m_failedLastCall) return false;
    next = std::exchange(m_incoming, nullptr);
  } else {
    // A plain load first: most calls find nothing, and spare the locked exchange and the questions below.
    const std::uintptr_t waiting = m_pending.load(std::memory_order_acquire);
    if (waiting == 0) return false;
    // A config waits while a kernel crossfade runs, but for a hard reset, which starts the chain from
    // silence and so ends the crossfade. A config replacing it keeps its reset, so the one taken brings it
    // too. A silent chain takes any at once, and a crossfade frozen when the chain fell silent ends there.
    const bool hardWaiting = hardReset || (waiting & HardResetBit) != 0;
    if (!hardWaiting && m_runtime->fir.IsCrossfading() && !m_runtime->IsSilent()) return false;
    next = SlotConfig(m_pending.exchange(0, std::memory_order_acq_rel));
    if (!next) return false;
    hardReset = hardReset || next->reset == ResetKind::Hard;
    // A new runtime for a longer kernel, with the layout otherwise the same, follows a fade-out; one for
    // another channel count, rate or block size comes with a hard reset at once.
    if (next->runtime && !hardReset && !m_runtime->IsSilent()) {
      m_incoming = next;
      m_runtime->StartFadeOut();
      return false;
    }
  }
  ChainConfig* previous = m_current;
  m_current = next;
  ResetKind reset = hardReset ? ResetKind::Hard : next->reset;
  if (next->runtime) {
    ChainRuntime* fresh = next->runtime.release();
    // It starts silent, or running (and fades in) when the chain was heard.
    if (!m_runtime->IsSilent()) fresh->enable.Jump(1.0f);
    previous->runtime.reset(m_runtime);  // freed with the retired config, on a control thread
    m_runtime = fresh;
    reset = ResetKind::Hard;
  }
  m_runtime->Configure(*next, reset);
  ChainConfig* held = m_held;
  m_held = RetireUnlessUsed(previous);
  ChainConfig* stillHeld = RetireUnlessUsed(held);
  if (stillHeld) {
    // At most one earlier kernel set is read besides the current one.
    if (m_held) m_retired.Push(m_held);
    m_held = stillHeld;
  }
  return true;
}

void ProcessChain::Silence(std::span<float* const> channels, std::size_t frames) {
  for (float* channel : channels) std::memset(channel, 0, frames * sizeof(float));
}

namespace {

// Flush-to-zero and denormals-are-zero for the duration of one call. Writing the control register costs more
// than some stages, and many hosts run their audio threads so already: it is written only when it must be.
class DenormalGuard {
 public:
#if defined(__SSE__)
  DenormalGuard() : m_saved(_mm_getcsr()), m_set((m_saved & Flush) != Flush) {
    if (m_set) _mm_setcsr(m_saved | Flush);
  }
  ~DenormalGuard() {
    if (m_set) _mm_setcsr(m_saved);
  }

 private:
  static constexpr unsigned int Flush = 0x8040;  // flush to zero, denormals are zero
  unsigned int m_saved;
  bool m_set;
#endif
};

}  // namespace

bool ProcessChain::Process(std::span<float* const> channels, std::size_t frames) {
  if (channels.empty() || channels.size() > 2) return false;
  for (float* channel : channels) {
    if (channel == nullptr) return false;
  }
  Adopt();
  const ChainConfig& config = *m_current;
  ChainRuntime& runtime = *m_runtime;
  if (channels.size() != config.channels) return false;
  if (frames == 0) return true;
  if (m_failedLastCall) {
    runtime.HardReset();
    m_failedLastCall = false;
  }
  if (!config.enabled && runtime.IsSilent()) {
    // Nothing is metered while the chain is off; the meters fall to the floor and keep their clip flags.
    m_inputReadings.ClearLevels();
    m_outputReadings.ClearLevels();
    ReportMasks();
    return true;
  }

  [[maybe_unused]] DenormalGuard denormals;  // empty without SSE
  std::size_t done = 0;
  float* section[2] = {nullptr, nullptr};
  while (done < frames) {
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(frames - done, runtime.blockSize - runtime.intoBlock));
    for (std::size_t c = 0; c < channels.size(); ++c) section[c] = channels[c] + done;
    if (!RunSection(section, count)) {
      Silence(channels, frames);
      m_failures.fetch_add(1, std::memory_order_relaxed);
      m_failedLastCall = true;
      ReportMasks();
      return false;
    }
    runtime.intoBlock += count;
    if (runtime.intoBlock == runtime.blockSize) runtime.intoBlock = 0;
    done += count;
  }
  const auto channelCount = static_cast<uint32_t>(channels.size());
  runtime.inputMeter.Publish(m_inputReadings, channelCount);
  m_outputBelow.store(runtime.outputMeter.Publish(m_outputReadings, channelCount), std::memory_order_relaxed);
  ReportMasks();
  return true;
}

// A stage leaving the mask still runs while it ramps to neutral, and the chain runs while it fades to the
// dry input; a bypass switch is settled once the correction, delay and balance stages have faded.
void ProcessChain::ReportMasks() {
  const ChainRuntime& rt = *m_runtime;
  const bool silent = rt.IsSilent();
  const bool firChanging = !silent && rt.fir.IsChanging();
  uint32_t running = 0;
  if (!silent) {
    running = m_current->stageMask;
    if (rt.monoMix.IsActive()) running |= StageBits::MonoMix;
    if (firChanging) running |= StageBits::FirCorrection;
    if (rt.delay.IsActive()) running |= StageBits::Delay;
    if (rt.balance.IsActive()) running |= StageBits::Balance;
    if (rt.compressor.IsActive()) running |= StageBits::Compressor;
  }
  // The audio thread is its only writer: an unchanged mask needs no store.
  if (m_runningMask.load(std::memory_order_relaxed) != running) m_runningMask.store(running);
  const bool settled = silent || (!firChanging && rt.delay.IsSteady() && rt.balance.IsSteady());
  // Stored only when it changes here, so that a value Publish stored for a silent chain stays.
  if (settled && m_current->bypassMask != m_settledBypass) {
    m_settledBypass = m_current->bypassMask;
    m_bypassMask.store(m_settledBypass);
  }
}

bool ProcessChain::RunSection(float* const* io, uint32_t frames) {
  ChainRuntime& rt = *m_runtime;
  const uint32_t mask = m_current->stageMask;
  const uint32_t channels = m_current->channels;
  const bool fading = !rt.enable.IsAt(1.0f);
  if (fading) {
    for (uint32_t c = 0; c < channels; ++c) std::memcpy(rt.dry[c].data(), io[c], frames * sizeof(float));
  }
  if (mask & StageBits::InputMeter) rt.inputMeter.Process(io, channels, frames);
  if (rt.monoMix.IsActive()) rt.monoMix.Process(io, channels, frames);
  rt.fir.Process(io, channels, frames);
  if (rt.delay.IsActive()) {
    rt.delay.Process(io, channels, frames);
  } else {
    rt.delay.Record(io, channels, frames);
  }
  // Steady balance and output gains are multiplied in the compressor's passes, or else a steady output gain
  // in the balance's pass: the same products, fewer passes.
  const bool gains = rt.balance.IsActive() || rt.outputGain.IsActive();
  if (gains && rt.compressor.IsActive() && rt.balance.IsSteady() && rt.outputGain.IsSteady()) {
    const Compressor::InputGains in{{rt.balance.Gain(0), rt.balance.Gain(1)}, rt.outputGain.Value()};
    rt.compressor.Process(io, channels, frames, in);
  } else {
    const bool gainInBalance = rt.balance.IsActive() && rt.outputGain.IsActive() && rt.outputGain.IsSteady();
    if (rt.balance.IsActive()) rt.balance.Process(io, channels, frames, gainInBalance ? rt.outputGain.Value() : 1.0f);
    if (rt.outputGain.IsActive() && !gainInBalance) rt.outputGain.Process(io, channels, frames);
    if (rt.compressor.IsActive()) rt.compressor.Process(io, channels, frames);
  }
  if (fading) {
    for (uint32_t i = 0; i < frames; ++i) {
      const float w = rt.enable.NextWeight();
      for (uint32_t c = 0; c < channels; ++c) io[c][i] = rt.dry[c][i] + w * (io[c][i] - rt.dry[c][i]);
    }
  }
  if (rt.levelMoving) {
    for (uint32_t i = 0; i < frames; ++i) {
      const float g = rt.level.Next();
      for (uint32_t c = 0; c < channels; ++c) io[c][i] *= g;
    }
    // A soft reset clears the state at the end of the section that reached silence, so the fade-in starts
    // on a section of the cleared chain; a runtime that fades out for a swap stays silent until it.
    if (rt.level.IsAt(0.0f) && !m_incoming) rt.ClearStateAndFadeIn();
    if (rt.level.IsAt(1.0f)) rt.levelMoving = false;
  }
  if (!rt.limiter.Process(io, channels, frames, rt.outputMeter)) return false;
  // The peaks read where the limiter stored them: one load of both would wait for its two stores to land.
  if (mask & StageBits::OutputMeter) rt.outputMeter.Process(rt.limiter.OutputPeaks(), channels, frames);
  return true;
}

ProcessChain::Meters ProcessChain::ReadMeters() {
  std::lock_guard<std::mutex> guard(m_lock);
  Meters m{};
  for (int c = 0; c < 2; ++c) {
    m.level[c] = m_inputReadings.level[c].load(std::memory_order_relaxed);
    m.peak[c] = m_inputReadings.peak[c].load(std::memory_order_relaxed);
    m.clip[c] = m_inputReadings.clip[c].load(std::memory_order_relaxed);
    m.level[2 + c] = m_outputReadings.level[c].load(std::memory_order_relaxed);
    m.peak[2 + c] = m_outputReadings.peak[c].load(std::memory_order_relaxed);
    m.clip[2 + c] = m_outputReadings.clip[c].load(std::memory_order_relaxed);
  }
  return m;
}

void ProcessChain::ResetInputClip() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& clip : m_inputReadings.clip) clip.store(false);
}

void ProcessChain::ResetOutputClip() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& clip : m_outputReadings.clip) clip.store(false);
}

}  // namespace Kestrune::DSP::Processor
