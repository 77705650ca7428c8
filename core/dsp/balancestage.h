#pragma once

#include <cstdint>

#include "core/dsp/ramp.h"

namespace Kestrune::DSP::Processor {

// Stage 5: a ramped gain per channel (the profile's level offsets, which only cut).
class BalanceStage {
 public:
  void Configure(const float gains[2], uint32_t rampFrames);
  void Reset();
  bool IsActive() const { return !m_gain[0].IsAt(1.0f) || !m_gain[1].IsAt(1.0f); }
  bool IsSteady() const { return m_gain[0].IsSteady() && m_gain[1].IsSteady(); }
  float Gain(uint32_t channel) const { return m_gain[channel].Value(); }
  // `after` is a steady gain of a later stage, multiplied in the same pass (1 when there is none).
  void Process(float* const* channels, uint32_t channelCount, uint32_t frames, float after = 1.0f);

 private:
  Ramp m_gain[2] = {Ramp(1.0f), Ramp(1.0f)};
};

}  // namespace Kestrune::DSP::Processor
