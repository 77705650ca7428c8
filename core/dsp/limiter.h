#pragma once

#include <cstdint>

namespace Kestrune::DSP::Processor {

class OutputMeter;

// Stage 8: safety limiter with a full-scale ceiling, instant attack and a 50 ms release, no look-ahead.
// An idle limiter has a gain of exactly 1 and leaves the samples untouched.
class Limiter {
 public:
  explicit Limiter(uint64_t sampleRate);

  void Reset() { m_gain = 1.0f; }
  // Returns false when a sample is not finite. Samples entering above full scale are noted on the meter.
  bool Process(float* const* channels, uint32_t channelCount, uint32_t frames, class OutputMeter& meter);
  float Gain() const { return m_gain; }

 private:
  float m_releaseStep;  // 1 - e^(-1 / (0.05 fs))
  float m_gain = 1.0f;
};

}  // namespace Kestrune::DSP::Processor
