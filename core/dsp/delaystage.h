#pragma once

#include <cstdint>
#include <vector>

#include "core/dsp/ramp.h"

namespace Kestrune::DSP::Processor {

// Stage 4: per-channel delay of up to half a second. A change of delay crossfades from the old read
// position to the new one. The history is kept even while the stage does not run, so switching it on
// crossfades into real samples. A longer delay waits until the history reaches back that far.
class DelayStage {
 public:
  DelayStage(uint64_t sampleRate, uint32_t maxBlock);

  void Configure(const uint64_t delaySamples[2], uint32_t rampFrames);
  // Clears the history. The first `silentFrames` samples to come hold no signal yet: the latency of a
  // filter cleared with it.
  void Reset(uint64_t silentFrames = 0);
  // Inline: the chain asks every call.
  bool IsActive() const {
    for (int c = 0; c < 2; ++c) {
      const Line& line = m_lines[c];
      if (line.current != 0 || line.next != 0 || m_target[c] != 0) return true;
    }
    return false;
  }
  bool IsSteady() const {  // every channel reads its target delay
    for (int c = 0; c < 2; ++c) {
      const Line& line = m_lines[c];
      if (line.current != m_target[c] || line.next != line.current) return false;
    }
    return true;
  }
  void Process(float* const* channels, uint32_t channelCount, uint32_t frames);
  // Keeps the history current without changing the samples.
  void Record(float* const* channels, uint32_t channelCount, uint32_t frames);

 private:
  struct Line {
    std::vector<float> ring;
    uint64_t current = 0;  // delay being read
    uint64_t next = 0;     // delay crossfaded to
    Ramp fade;             // 0 -> 1 while crossfading from current to next
  };
  uint64_t MaxDelay() const { return m_mask - m_maxBlock; }
  // Record and Process, built for each processor's vectors.
  void RecordChannels(float* const* channels, uint32_t channelCount, uint32_t frames);
  void ProcessChannels(float* const* channels, uint32_t channelCount, uint32_t frames);
  // Inlined into the passes above, the only callers.
  inline void Write(Line& line, const float* in, uint32_t frames) const;
  // The `frames` samples from `delay` before the write position.
  inline void Read(const Line& line, uint64_t delay, float* out, uint32_t frames) const;

  uint64_t m_mask;
  uint32_t m_maxBlock;
  uint64_t m_writePosition = 0;  // samples written so far, shared by both channels
  uint64_t m_heardFrom = 0;      // write position where the history's signal starts
  uint32_t m_rampFrames = 1;
  uint64_t m_target[2] = {0, 0};
  Line m_lines[2];
};

}  // namespace Kestrune::DSP::Processor
