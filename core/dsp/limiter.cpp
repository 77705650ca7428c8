#include "core/dsp/limiter.h"

#include <algorithm>
#include <cmath>

#include "core/dsp/outputmeter.h"

namespace Kestrune::DSP::Processor {

namespace {
constexpr float SnapDistance = 1.0f / 16777216.0f;  // 2^-24
}

Limiter::Limiter(uint64_t sampleRate)
    : m_releaseStep(static_cast<float>(1.0 - std::exp(-1.0 / (0.05 * static_cast<double>(sampleRate))))) {}

bool Limiter::Process(float* const* channels, uint32_t channelCount, uint32_t frames, OutputMeter& meter) {
  for (uint32_t i = 0; i < frames; ++i) {
    float peak = 0.0f;
    for (uint32_t c = 0; c < channelCount; ++c) {
      const float x = channels[c][i];
      if (!std::isfinite(x)) return false;
      const float magnitude = std::fabs(x);
      if (magnitude > 1.0f) meter.NoteClip(c);
      peak = std::max(peak, magnitude);
    }
    float gain = m_gain;
    if (gain != 1.0f) {
      gain += (1.0f - gain) * m_releaseStep;
      if (1.0f - gain < SnapDistance) gain = 1.0f;
    }
    if (peak * gain > 1.0f) gain = 1.0f / peak;
    m_gain = gain;
    if (gain == 1.0f) continue;
    for (uint32_t c = 0; c < channelCount; ++c) {
      const float y = channels[c][i] * gain;
      channels[c][i] = std::clamp(y, -1.0f, 1.0f);
    }
  }
  return true;
}

}  // namespace Kestrune::DSP::Processor
