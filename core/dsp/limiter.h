#pragma once

#include <cstdint>

namespace Kestrune::DSP::Processor {

class OutputMeter;

// Stage 8: safety limiter with a full-scale ceiling, instant attack and a 50 ms release, no look-ahead.
// An idle limiter has a gain of exactly 1 and leaves the samples untouched.
//
// The gain g[n] = min(1 - (1 - g[n-1]) c, 1 / |x[n]|), c = e^(-1 / (0.05 fs)), snapped to 1 once within
// 2^-24 of it, is worked out a chunk at a time: 1 - g[n] = c^(n+1) max(1 - g[-1], max over m <= n of
// (1 - 1 / |x[m]|) c^-(m+1)), a running maximum instead of a chain of dependent steps.
class Limiter {
 public:
  explicit Limiter(uint64_t sampleRate);

  void Reset() { m_gain = 1.0f; }
  // Returns false when a sample is not finite. Samples entering above full scale are noted on the meter.
  bool Process(float* const* channels, uint32_t channelCount, uint32_t frames, class OutputMeter& meter);
  float Gain() const { return m_gain; }
  // The largest magnitude the last call output on each channel, for the output meter.
  const float* OutputPeaks() const { return m_outputPeak; }

  static constexpr uint32_t Chunk = 64;

 private:
  bool ProcessChunk(float* const* channels, uint32_t channelCount, uint32_t frames, OutputMeter& meter);
  // A chunk of `chunkFrames`, or of Chunk frames known when compiled (`Full`).
  template <bool Full>
  bool ProcessFrames(float* const* channels, uint32_t channelCount, uint32_t chunkFrames, OutputMeter& meter);

  float m_gain = 1.0f;
  float m_outputPeak[2] = {0.0f, 0.0f};
  // Frames a chunk takes: fewer than Chunk at rates so low (below about 29 Hz) that c^-Chunk would pass 2^64.
  uint32_t m_chunkFrames = Chunk;
  float m_retain[Chunk + 1] = {};  // c^k: what is left of a gain reduction after k samples, up to m_chunkFrames
  float m_grow[Chunk + 1] = {};    // c^-k
};

}  // namespace Kestrune::DSP::Processor
