#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

namespace Kestrune::DSP::Processor {

// The published readings of one meter: linear magnitudes, written by the audio thread once per call.
struct MeterReadings {
  std::atomic<float> level[2] = {0.0f, 0.0f};
  std::atomic<float> peak[2] = {0.0f, 0.0f};
  std::atomic<bool> clip[2] = {false, false};  // set by the audio thread, cleared only by a reset call

  // Levels and peaks at the floor; the clip flags stay.
  void ClearLevels() {
    for (int c = 0; c < 2; ++c) {
      level[c].store(0.0f, std::memory_order_relaxed);
      peak[c].store(0.0f, std::memory_order_relaxed);
    }
  }
};

// Decaying level and held peak of one channel: the level falls 20 dB in 1.7 s, the peak holds 1.5 s
// and then falls at the same rate toward the level.
class MeterBallistics {
 public:
  void SetSampleRate(uint64_t sampleRate);
  void Update(float blockPeak, uint32_t frames);
  void Clear() { m_level = m_peak = 0.0f; m_holdRemaining = 0; }
  float Level() const { return m_level; }
  float Peak() const { return m_peak; }

 private:
  double m_logDecayPerSample = 0.0;
  uint32_t m_decayFrames = 0;  // the call size m_decay is for
  float m_decay = 1.0f;
  uint64_t m_holdFrames = 0;
  float m_level = 0.0f;
  float m_peak = 0.0f;
  uint64_t m_holdRemaining = 0;
};

// Largest magnitude of a block.
float BlockPeak(const float* samples, uint32_t frames);
// |x| as the bits of a float, which order as the magnitudes do: above 0x7f800000 for a NaN.
inline int32_t MagnitudeBits(float x) { return std::bit_cast<int32_t>(x) & 0x7fffffff; }

// Stage 1: meters the raw input.
class InputMeter {
 public:
  void SetSampleRate(uint64_t sampleRate);
  void Process(float* const* channels, uint32_t channelCount, uint32_t frames);
  void Clear();
  void Publish(MeterReadings& readings, uint32_t channelCount);

 private:
  MeterBallistics m_ballistics[2];
  bool m_clipped[2] = {false, false};
};

}  // namespace Kestrune::DSP::Processor
