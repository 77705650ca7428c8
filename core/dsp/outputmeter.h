#pragma once

#include <cstdint>

#include "core/dsp/inputmeter.h"

namespace Kestrune::DSP::Processor {

// Stage 9: meters the output. Its clip flag comes from the limiter's input (the limiter keeps the
// output itself within full scale), and it tells whether every channel stayed below -80 dBFS.
class OutputMeter {
 public:
  void SetSampleRate(uint64_t sampleRate);
  // A section of `frames` whose largest output magnitudes per channel were `peaks` (the limiter's).
  void Process(const float* peaks, uint32_t channelCount, uint32_t frames);
  void NoteClip(uint32_t channel) { m_clipped[channel] = true; }
  void Clear();
  // Publishes the levels and clips; returns whether every channel stayed below the threshold.
  bool Publish(MeterReadings& readings, uint32_t channelCount);

  static constexpr float BelowThreshold = 1e-4f;  // -80 dBFS

 private:
  MeterBallistics m_ballistics[2];
  bool m_clipped[2] = {false, false};
  bool m_below = true;
};

}  // namespace Kestrune::DSP::Processor
