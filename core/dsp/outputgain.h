#pragma once

#include <cstdint>

#include "core/dsp/ramp.h"

namespace Kestrune::DSP::Processor {

// Stage 6: the linear output gain, ramped. At exactly 1.0 nothing is multiplied.
class OutputGain {
 public:
  void Configure(float gain, uint32_t rampFrames) { m_gain.MoveTo(gain, rampFrames); }
  void Reset() { m_gain.Jump(m_gain.Target()); }
  bool IsActive() const { return !m_gain.IsAt(1.0f); }
  bool IsSteady() const { return m_gain.IsSteady(); }
  float Value() const { return m_gain.Value(); }
  void Process(float* const* channels, uint32_t channelCount, uint32_t frames);

 private:
  Ramp m_gain{1.0f};
};

}  // namespace Kestrune::DSP::Processor
