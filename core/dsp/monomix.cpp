/*
 * Replaces two channels with their average, outright at full mono and otherwise blended by the
 * ramp's weight.
 */
#include "core/dsp/monomix.h"

namespace Kestrune::DSP::Processor {

void MonoMix::Process(float* const* channels, uint32_t channelCount, uint32_t frames) {
  if (channelCount < 2) {
    // The ramp advances here too, so a change still finishes with one channel.
    for (uint32_t i = 0; i < frames; ++i) m_mix.Next();
    return;
  }
  float* left = channels[0];
  float* right = channels[1];
  if (m_mix.IsAt(1.0f)) {
    for (uint32_t i = 0; i < frames; ++i) left[i] = right[i] = (left[i] + right[i]) * 0.5f;
    return;
  }
  for (uint32_t i = 0; i < frames; ++i) {
    const float w = m_mix.NextWeight();
    const float mono = (left[i] + right[i]) * 0.5f;
    left[i] += w * (mono - left[i]);
    right[i] += w * (mono - right[i]);
  }
}

}  // namespace Kestrune::DSP::Processor
