#include "core/dsp/compressor.h"

#include <algorithm>
#include <cmath>

namespace Kestrune::DSP::Processor {

namespace {

// Linear levels where the knee starts and ends, and the threshold.
const float kKneeStart = static_cast<float>(std::pow(10.0, (Compressor::ThresholdDb - Compressor::KneeDb / 2) / 20.0));
const float kKneeEnd = static_cast<float>(std::pow(10.0, (Compressor::ThresholdDb + Compressor::KneeDb / 2) / 20.0));
const float kThreshold = static_cast<float>(std::pow(10.0, Compressor::ThresholdDb / 20.0));
// In the knee the gain is e^(c (ln r)^2), r the level over the knee's start: GainDb in natural units.
const float kKneeCurve = static_cast<float>((1.0 / Compressor::Ratio - 1.0) / (2.0 * Compressor::KneeDb) * 20.0 /
                                            std::log(10.0));

}  // namespace

Compressor::Compressor(uint64_t sampleRate) {
  const double fs = static_cast<double>(sampleRate);
  m_attack = static_cast<float>(std::exp(-1.0 / (0.001 * fs)));
  m_release = static_cast<float>(std::exp(-1.0 / (0.1 * fs)));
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

float Compressor::Gain(float level) {
  if (level <= kKneeStart) return 1.0f;
  if (level >= kKneeEnd) {
    // (threshold / level)^(1 - 1/ratio), which is u^(3/4) = sqrt(u) sqrt(sqrt(u)) for the ratio 4.
    static_assert(Ratio == 4.0f);
    const float u = kThreshold / level;
    const float root = std::sqrt(u);
    return root * std::sqrt(root);
  }
  // ln r = 2 atanh(z) with z = (r - 1) / (r + 1) < 0.115 in the 2 dB knee: the series to z^7 is exact
  // in single precision, and so is e^a to a^4 for |a| < 0.09.
  const float r = level / kKneeStart;
  const float z = (r - 1.0f) / (r + 1.0f);
  const float z2 = z * z;
  const float ln = 2.0f * z * (1.0f + z2 * (1.0f / 3.0f + z2 * (1.0f / 5.0f + z2 * (1.0f / 7.0f))));
  const float a = kKneeCurve * ln * ln;
  return 1.0f + a * (1.0f + a * (0.5f + a * (1.0f / 6.0f + a * (1.0f / 24.0f))));
}

void Compressor::Process(float* const* channels, uint32_t channelCount, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i) {
    float peak = 0.0f;
    for (uint32_t c = 0; c < channelCount; ++c) peak = std::max(peak, std::fabs(channels[c][i]));
    const float coefficient = peak > m_envelope ? m_attack : m_release;
    m_envelope = peak + coefficient * (m_envelope - peak);
    const float w = m_mix.NextWeight();
    if (m_envelope <= kKneeStart || w == 0.0f) continue;
    const float gain = Gain(m_envelope);
    const float applied = 1.0f + w * (gain - 1.0f);
    for (uint32_t c = 0; c < channelCount; ++c) channels[c][i] *= applied;
  }
}

}  // namespace Kestrune::DSP::Processor
