#include "core/dsp/compressor.h"

#include <algorithm>
#include <cmath>

namespace Kestrune::DSP::Processor {

Compressor::Compressor(uint64_t sampleRate) {
  const double fs = static_cast<double>(sampleRate);
  m_attack = static_cast<float>(std::exp(-1.0 / (0.001 * fs)));
  m_release = static_cast<float>(std::exp(-1.0 / (0.1 * fs)));
  m_kneeStart = static_cast<float>(std::pow(10.0, (ThresholdDb - KneeDb / 2) / 20.0));
}

void Compressor::Reset() {
  m_envelope = 0.0f;
  m_mix.Jump(m_mix.Target());
}

float Compressor::GainDb(float levelDb) {
  const float over = levelDb - ThresholdDb;
  if (2.0f * over < -KneeDb) return 0.0f;
  if (2.0f * std::fabs(over) <= KneeDb) {
    const float x = over + KneeDb / 2;
    return (1.0f / Ratio - 1.0f) * x * x / (2.0f * KneeDb);
  }
  return (1.0f / Ratio - 1.0f) * over;
}

void Compressor::Process(float* const* channels, uint32_t channelCount, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i) {
    float peak = 0.0f;
    for (uint32_t c = 0; c < channelCount; ++c) peak = std::max(peak, std::fabs(channels[c][i]));
    const float coefficient = peak > m_envelope ? m_attack : m_release;
    m_envelope = peak + coefficient * (m_envelope - peak);
    const float w = m_mix.NextWeight();
    if (m_envelope <= m_kneeStart || w == 0.0f) continue;
    const float gain = std::pow(10.0f, GainDb(20.0f * std::log10(m_envelope)) / 20.0f);
    const float applied = 1.0f + w * (gain - 1.0f);
    for (uint32_t c = 0; c < channelCount; ++c) channels[c][i] *= applied;
  }
}

}  // namespace Kestrune::DSP::Processor
