#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "core/dsp/inputmeter.h"

namespace Kestrune::DSP::Processor {

// One bit per stage, in chain order. Masks of stages are uint32_t; the operators combine bits into them.
enum class StageBits : uint32_t {
  InputMeter = 1,
  MonoMix = 2,
  FirCorrection = 4,
  Delay = 8,
  Balance = 16,
  OutputGain = 32,
  Compressor = 64,
  Limiter = 128,
  OutputMeter = 256,
};
constexpr uint32_t operator|(StageBits a, StageBits b) { return static_cast<uint32_t>(a) | static_cast<uint32_t>(b); }
constexpr uint32_t operator|(uint32_t mask, StageBits b) { return mask | static_cast<uint32_t>(b); }
constexpr uint32_t operator&(uint32_t mask, StageBits b) { return mask & static_cast<uint32_t>(b); }
constexpr uint32_t operator~(StageBits b) { return ~static_cast<uint32_t>(b); }
constexpr uint32_t& operator|=(uint32_t& mask, StageBits b) { return mask |= static_cast<uint32_t>(b); }

inline constexpr uint32_t AllStages = 511;
inline constexpr uint32_t CorrectionBypassMask = StageBits::FirCorrection | StageBits::Delay | StageBits::Balance;

enum class ResetKind : uint8_t { None, Soft, Hard };

struct ChainRuntime;
struct FirKernelSet;

// One immutable state of the chain, built by a commit and handed to the audio thread.
struct ChainConfig {
  ChainConfig();
  ~ChainConfig();
  ChainConfig(const ChainConfig&) = delete;
  ChainConfig& operator=(const ChainConfig&) = delete;

  uint32_t channels = 2;
  uint64_t sampleRate = 44100;
  uint32_t blockSize = 512;
  bool enabled = false;
  uint32_t stageMask = 0;   // the stages that run while enabled
  uint32_t bypassMask = 0;  // CorrectionBypassMask while bypassed
  uint32_t EnableMask() const { return enabled ? stageMask : 0; }
  float outputGain = 1.0f;
  float balanceGain[2] = {1.0f, 1.0f};
  uint64_t delaySamples[2] = {0, 0};
  std::shared_ptr<const FirKernelSet> kernels;  // none: no correction filter
  std::size_t firCapacity = 0;                   // convolver capacity in taps, at least the longest kernel
  ResetKind reset = ResetKind::None;
  // Present when the layout (rate, block, channels, FIR capacity) differs from the previous config's.
  std::unique_ptr<ChainRuntime> runtime;
  // Builds the stage state for this config's layout.
  void CreateRuntime();
};

// The nine stages in order over planar float channels. One audio thread calls Process; control threads
// Publish configs and read the meters. Neither waits for the other.
class ProcessChain {
 public:
  ProcessChain();
  ~ProcessChain();
  ProcessChain(const ProcessChain&) = delete;
  ProcessChain& operator=(const ProcessChain&) = delete;

  // Audio thread only. In place; false when the channels do not match or a stage failed (then silent).
  bool Process(std::span<float* const> channels, std::size_t frames);
  // Audio thread only: the next call starts from silence, as after a published hard reset, taking a config
  // that waits at once.
  void RequestHardReset() { m_hardResetRequested = true; }

  // Control threads: hands a config to the audio thread, which takes it at its next call.
  void Publish(std::unique_ptr<ChainConfig> config);
  // Tests: runs inside Publish while it replaces a config the audio thread has not taken, where a call of
  // the audio thread may come.
  void SetReplacingHook(std::function<void()> hook) { m_replacingHook = std::move(hook); }

  // The stages that run: those of the latest config, and those still fading out, until their fade is
  // done (a caller may skip processing while this reads 0). Control threads.
  uint32_t GetEnableMask() const { return m_enableMask.load() | m_runningMask.load(); }
  // The correction bypass, once the switch to it (or from it) has faded. Control threads.
  uint32_t GetBypassMask() const { return m_bypassMask.load(); }

  // Meter readings (linear) for input and output, and the output's below-threshold flag.
  struct Meters {
    float level[4];
    float peak[4];
    bool clip[4];
  };
  Meters ReadMeters();
  void ResetInputClip();
  void ResetOutputClip();
  bool IsOutputBelowThreshold() const { return m_outputBelow.load(std::memory_order_relaxed); }
  // Calls that failed since the last time this was asked.
  uint32_t TakeFailureCount() { return m_failures.exchange(0); }

 private:
  class RetireRing {
   public:
    bool HasRoom(std::size_t count) const;
    void Push(ChainConfig* config);  // audio thread
    ChainConfig* Pop();              // control threads, under the chain lock
   private:
    static constexpr std::size_t Size = 16;
    std::array<ChainConfig*, Size> m_slots{};
    std::atomic<std::size_t> m_head{0};  // next to write
    std::atomic<std::size_t> m_tail{0};  // next to read
  };

  // Puts `config` in the slot if the slot still holds `expected`, noting first what it brings (once there,
  // the audio thread may take it). Under the chain lock.
  bool Hand(std::unique_ptr<ChainConfig>& config, std::uintptr_t expected);
  void Adopt();
  // Takes the next config if it may be taken now; true when the runtime was configured for it. A hard reset
  // takes one at once.
  bool AdoptNext(bool hardReset);
  // Retires `config` unless its kernels are still in use; then it is returned to be held.
  ChainConfig* RetireUnlessUsed(ChainConfig* config);
  bool RunSection(float* const* channels, uint32_t frames);
  void ReportMasks();
  void Silence(std::span<float* const> channels, std::size_t frames);

  std::mutex m_lock;  // control threads only
  std::function<void()> m_replacingHook;
  // What the config last handed over brought, for one replacing it before the audio thread took it.
  ResetKind m_pendingReset = ResetKind::None;
  bool m_pendingRuntime = false;
  std::atomic<std::uintptr_t> m_pending{0};  // the config handed over, tagged when it brings a hard reset
  RetireRing m_retired;
  std::atomic<uint32_t> m_enableMask{0};   // the latest config's
  std::atomic<uint32_t> m_runningMask{0};  // what the audio thread runs, stages fading out included
  std::atomic<uint32_t> m_bypassMask{0};

  // Owned by the audio thread.
  ChainConfig* m_current = nullptr;
  ChainRuntime* m_runtime = nullptr;
  ChainConfig* m_held = nullptr;  // an earlier config whose kernels the convolvers still read
  ChainConfig* m_incoming = nullptr;  // a config with a new runtime, taken once the current one faded out
  bool m_failedLastCall = false;
  bool m_hardResetRequested = false;
  uint32_t m_settledBypass = 0;  // the bypass mask the audio thread last found settled

  MeterReadings m_inputReadings;
  MeterReadings m_outputReadings;
  std::atomic<bool> m_outputBelow{true};
  std::atomic<uint32_t> m_failures{0};
};

}  // namespace Kestrune::DSP::Processor
