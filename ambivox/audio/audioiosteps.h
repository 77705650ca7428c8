#pragma once

#include <cstdint>
#include <vector>

#include "core/audio/audiostreamformat.h"

namespace Kestrune::Audio {

// What the audio I/O thread does with each buffer, decided once from the reader's format and the writer's.
struct SAudioIOSteps {
  enum Step : int { Recycle = 0, Read = 1, ConvertIn = 2, Dsp = 3, ConvertOut = 4, Write = 5 };

  bool formatsMatch = false;  // the writer takes the reader's buffers as they are
  bool inputIsDsp = false;    // the reader's format is already the DSP's (planar 32-bit float)
  bool outputIsDsp = false;   // the writer's format is the DSP's at the reader's rate and channel count
  bool writeDirect = false;   // the input is converted straight into a writer buffer and the DSP runs there
  std::vector<Step> steps;
  float bufferMs = 0.0f;
  float thresholdMs = 0.0f;  // a measured latency at or above it drops the queued audio

  static constexpr float kThresholdBuffers = 13.75f;

  static SAudioIOSteps Choose(const CAudioStreamFormat& input, const CAudioStreamFormat& output,
                              uint32_t bufferFrames, uint64_t preBufferCount);
  // A NaN latency never flushes.
  bool ShouldFlush(float latencyMs) const { return latencyMs >= thresholdMs; }
};

}  // namespace Kestrune::Audio
