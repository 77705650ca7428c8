#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "core/audio/audiosamplebuffer.h"

namespace Kestrune::Audio {

// The audio I/O thread's latency bookkeeping: the capture time of the audio each writer buffer carries, and
// the capture-to-playback time measured when the writer gives the buffer back. Used by that thread only;
// the result is one atomic float that other threads read.
class CLatencyMeter {
 public:
  struct SCapture {
    uint64_t time;  // 100-ns units
    uint64_t position;
  };

  explicit CLatencyMeter(std::atomic<float>& latencyMs);

  void Record(const IAudioSampleBuffer* buffer, SCapture capture) { captures_[buffer] = capture; }
  // For a buffer back from the writer: latency = (its time − the recorded capture time) in ms, NaN when it is not
  // later. A buffer with nothing recorded changes nothing.
  void Measure(const IAudioSampleBuffer& buffer);
  void Clear() { captures_.clear(); }
  size_t Pending() const { return captures_.size(); }

  // The time a writer set on one of its buffers (timestamped buffers only, else 0).
  static uint64_t BufferTime(const IAudioSampleBuffer& buffer);
  static SCapture CaptureOf(const IAudioSampleBuffer& buffer);

 private:
  std::atomic<float>& latencyMs_;
  std::unordered_map<const IAudioSampleBuffer*, SCapture> captures_;
};

}  // namespace Kestrune::Audio
