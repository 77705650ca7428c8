#pragma once

#include <cstdint>

#include "core/dsp/ramp.h"

namespace Kestrune::DSP::Processor {

// Stage 7: stereo-linked feed-forward peak compressor without look-ahead: attack 1 ms, release 100 ms,
// threshold -1 dBFS, ratio 4:1, soft knee 2 dB, no make-up gain. It runs only while the settings can
// drive the output above full scale, and is faded in and out.
class Compressor {
 public:
  explicit Compressor(uint64_t sampleRate);

  void Configure(bool on, uint32_t rampFrames) { m_mix.MoveTo(on ? 1.0f : 0.0f, rampFrames); }
  void Reset();
  bool IsActive() const { return !m_mix.IsAt(0.0f); }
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
  // The release's factor to the powers 1 to 8, rounded, and what each rounding left off.
  struct ReleasePowers {
    float power[8];
    float residual[8];
  } m_releasePowers;
  float m_envelope = 0.0f;
  uint32_t m_attackedEights = 0;  // the fused detector's last eights of samples, 1 where one attacked
  bool m_aboveKnee = false;  // the last chunk's levels were all above the knee
  bool m_mayFuse = true;  // the detector fuses multiply and add where the processor can
  Ramp m_mix;
};

}  // namespace Kestrune::DSP::Processor
