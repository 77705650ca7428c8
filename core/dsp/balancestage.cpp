/*
 * Scales each channel in place by its own ramped gain and the shared factor `after`, in one pass.
 */
#include "core/dsp/balancestage.h"

namespace Kestrune::DSP::Processor {

void BalanceStage::Configure(const float gains[2], uint32_t rampFrames) {
  for (int c = 0; c < 2; ++c) m_gain[c].MoveTo(gains[c], rampFrames);
}

void BalanceStage::Reset() {
  for (Ramp& g : m_gain) g.Jump(g.Target());
}

// At most two channels, the size of m_gain; with both factors 1 the samples stay untouched.
void BalanceStage::Process(float* const* channels, uint32_t channelCount, uint32_t frames, float after) {
  for (uint32_t c = 0; c < channelCount; ++c) {
    Ramp& gain = m_gain[c];
    float* io = channels[c];
    if (gain.IsAt(1.0f)) {
      if (after != 1.0f) {
        for (uint32_t i = 0; i < frames; ++i) io[i] *= after;
      }
    } else if (gain.IsSteady()) {
      const float g = gain.Value();
      // Left to right, (x * g) * after, which rounds as the compressor's InputGains do; g * after
      // taken first could differ.
      for (uint32_t i = 0; i < frames; ++i) io[i] = io[i] * g * after;
    } else {
      for (uint32_t i = 0; i < frames; ++i) io[i] = io[i] * gain.Next() * after;
    }
  }
}

}  // namespace Kestrune::DSP::Processor
