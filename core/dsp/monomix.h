#pragma once

#include <cstdint>

#include "core/dsp/ramp.h"

namespace Kestrune::DSP::Processor {

// Stage 2: both channels become (L + R) / 2, crossfaded in and out. One channel passes through.
class MonoMix {
 public:
  void Configure(bool on, uint32_t rampFrames) { m_mix.MoveTo(on ? 1.0f : 0.0f, rampFrames); }
  void Reset() { m_mix.Jump(m_mix.Target()); }
  bool IsActive() const { return !m_mix.IsAt(0.0f); }
  void Process(float* const* channels, uint32_t channelCount, uint32_t frames);

 private:
  Ramp m_mix;  // 0 = stereo, 1 = mono
};

}  // namespace Kestrune::DSP::Processor
