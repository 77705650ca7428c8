#include "core/dsp/inputmeter.h"

#include <algorithm>
#include <cmath>

namespace Kestrune::DSP::Processor {

void MeterBallistics::SetSampleRate(uint64_t sampleRate) {
  // r = 10^(-1 / (1.7 fs)) per sample.
  m_logDecayPerSample = -std::log(10.0) / (1.7 * static_cast<double>(sampleRate));
  m_holdFrames = static_cast<uint64_t>(1.5 * static_cast<double>(sampleRate));
}

void MeterBallistics::Update(float blockPeak, uint32_t frames) {
  const float decay = static_cast<float>(std::exp(m_logDecayPerSample * frames));
  m_level = std::max(blockPeak, m_level * decay);
  if (blockPeak >= m_peak) {
    m_peak = blockPeak;
    m_holdRemaining = m_holdFrames;
  } else if (m_holdRemaining > frames) {
    m_holdRemaining -= frames;
  } else {
    m_holdRemaining = 0;
    m_peak = std::max(m_level, m_peak * decay);
  }
}

float BlockPeak(const float* samples, uint32_t frames) {
  float peak = 0.0f;
  for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

void InputMeter::SetSampleRate(uint64_t sampleRate) {
  for (auto& b : m_ballistics) b.SetSampleRate(sampleRate);
}

void InputMeter::Process(float* const* channels, uint32_t channelCount, uint32_t frames) {
  for (uint32_t c = 0; c < channelCount; ++c) {
    const float peak = BlockPeak(channels[c], frames);
    m_ballistics[c].Update(peak, frames);
    if (peak > 1.0f) m_clipped[c] = true;
  }
}

void InputMeter::Clear() {
  for (auto& b : m_ballistics) b.Clear();
}

void InputMeter::Publish(MeterReadings& readings, uint32_t channelCount) {
  for (uint32_t c = 0; c < channelCount; ++c) {
    readings.level[c].store(m_ballistics[c].Level(), std::memory_order_relaxed);
    readings.peak[c].store(m_ballistics[c].Peak(), std::memory_order_relaxed);
    if (m_clipped[c]) readings.clip[c].store(true, std::memory_order_relaxed);
    m_clipped[c] = false;
  }
}

}  // namespace Kestrune::DSP::Processor
