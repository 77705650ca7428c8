/*
 * Scales the channels by one gain, skipping unity and using a constant factor while steady.
 */
#include "core/dsp/outputgain.h"

namespace Kestrune::DSP::Processor {

void OutputGain::Process(float* const* channels, uint32_t channelCount, uint32_t frames) {
  if (m_gain.IsAt(1.0f)) return;
  if (m_gain.IsSteady()) {
    const float g = m_gain.Value();
    for (uint32_t c = 0; c < channelCount; ++c)
      for (uint32_t i = 0; i < frames; ++i) channels[c][i] *= g;
    return;
  }
  // Frames run outermost so that both channels share each ramp step.
  for (uint32_t i = 0; i < frames; ++i) {
    const float g = m_gain.Next();
    for (uint32_t c = 0; c < channelCount; ++c) channels[c][i] *= g;
  }
}

}  // namespace Kestrune::DSP::Processor
