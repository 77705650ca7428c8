#pragma once

#include <cstdint>

#include "core/dsp/ramp.h"

namespace Kestrune::DSP::Processor {

// Powers of the detector's release factor r, for its passes over whole eights of samples.
struct ReleasePowers {
  double eighth;           // r^8
  double lead[8];          // r^(k-7)
  float decay[65];         // r^(k-1), k = 0 .. 64, rounded
  float growth[64];        // r^-k, rounded
  float attackPerRelease;  // the attack factor over r
  bool usable;             // false at rates where r^-63 times 2^100 would overflow: the tables are then unset
};

// Stage 7: stereo-linked feed-forward peak compressor without look-ahead: attack 1 ms, release 100 ms,
// threshold -1 dBFS, ratio 4:1, soft knee 2 dB, no make-up gain. It runs only while the settings can
// drive the output above full scale, and is faded in and out.
class Compressor {
 public:
  explicit Compressor(uint64_t sampleRate);

  void Configure(bool on, uint32_t rampFrames) { m_mix.MoveTo(on ? 1.0f : 0.0f, rampFrames); }
  void Reset();
  bool IsActive() const { return !m_mix.IsAt(0.0f); }
  // One or two channels.
  void Process(float* const* channels, uint32_t channelCount, uint32_t frames);

  // Steady gains of the stages before, taken in the compressor's own passes instead of passes of theirs:
  // channel c comes in as (x * channel[c]) * common, rounded as the products of those stages' passes.
  struct InputGains {
    float channel[2] = {1.0f, 1.0f};
    float common = 1.0f;
  };
  void Process(float* const* channels, uint32_t channelCount, uint32_t frames, const InputGains& gains);

  // Static curve: the gain in dB for a detector level in dB.
  static float GainDb(float levelDb);
  // The same curve as a linear gain for a linear detector level, without logarithms or powers.
  static float Gain(float level);

  static constexpr float ThresholdDb = -1.0f;
  static constexpr float Ratio = 4.0f;
  static constexpr float KneeDb = 2.0f;
  static constexpr uint32_t Chunk = 64;  // samples taken at a time
  static_assert(sizeof(ReleasePowers::growth) == Chunk * sizeof(float) &&
                sizeof(ReleasePowers::decay) == (Chunk + 1) * sizeof(float));

  // Tests: the detector without fused multiply-adds, as processors without them run it.
  void UseUnfusedDetector();

 private:
  // Without gains (null), the input is taken as it is.
  void Run(float* const* channels, uint32_t channelCount, uint32_t frames, const InputGains* gains);
  // One chunk of at most Chunk samples from `done`; `Full` when it is a whole one.
  template <bool Full>
  void RunChunk(float* const* channels, uint32_t channelCount, uint32_t done, uint32_t chunkFrames,
                const InputGains* gains);

  float m_attack;
  float m_release;
  ReleasePowers m_releasePowers;
  float m_envelope = 0.0f;
  bool m_mayFuse = true;  // the detector fuses multiply and add where the processor can
  Ramp m_mix;
};

}  // namespace Kestrune::DSP::Processor
