/*
 * Feeds the limiter's peaks to the ballistics and gathers clip and quiet flags over the sections
 * between two Publish calls.
 */
#include "core/dsp/outputmeter.h"

namespace Kestrune::DSP::Processor {

void OutputMeter::SetSampleRate(uint64_t sampleRate) {
  for (auto& b : m_ballistics) b.SetSampleRate(sampleRate);
}

void OutputMeter::Process(const float* peaks, uint32_t channelCount, uint32_t frames) {
  for (uint32_t c = 0; c < channelCount; ++c) {
    const float peak = peaks[c];
    m_ballistics[c].Update(peak, frames);
    // One channel reaching the threshold in one section is enough.
    if (peak >= BelowThreshold) m_below = false;
  }
}

void OutputMeter::Clear() {
  for (auto& b : m_ballistics) b.Clear();
}

bool OutputMeter::Publish(MeterReadings& readings, uint32_t channelCount) {
  for (uint32_t c = 0; c < channelCount; ++c) {
    readings.level[c].store(m_ballistics[c].Level(), std::memory_order_relaxed);
    readings.peak[c].store(m_ballistics[c].Peak(), std::memory_order_relaxed);
    if (m_clipped[c]) readings.clip[c].store(true, std::memory_order_relaxed);
    m_clipped[c] = false;
  }
  const bool below = m_below;
  // Rearmed for the next round: with no Process call in between, the next Publish returns true.
  m_below = true;
  return below;
}

}  // namespace Kestrune::DSP::Processor
