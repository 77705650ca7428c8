/*
 * Pairs the capture time recorded for a buffer with the time found on it later, and publishes the
 * difference. Entries are keyed by buffer address, so a new record for the same buffer replaces
 * the old one.
 */
#include "ambivox/audio/latencymeter.h"

#include <limits>

#include "core/audio/interleavedaudiosamplebuffer.h"
#include "core/audio/planaraudiosamplebuffer.h"

namespace Kestrune::Audio {

CLatencyMeter::CLatencyMeter(std::atomic<float>& latencyMs) : latencyMs_(latencyMs), captures_(8) {
  captures_.max_load_factor(1.0f);
}

void CLatencyMeter::Measure(const IAudioSampleBuffer& buffer) {
  const auto it = captures_.find(&buffer);
  if (it == captures_.end()) return;
  const uint64_t out = BufferTime(buffer);
  const uint64_t in = it->second.time;
  // Times are in 100-ns units, so a difference of 250000 gives 25 ms. The comparison comes first
  // because the unsigned subtraction would wrap.
  latencyMs_.store(out > in ? static_cast<float>(static_cast<double>(out - in) / 10000.0)
                            : std::numeric_limits<float>::quiet_NaN());
  // Each record serves one measurement; measuring again without a new Record leaves the latency as
  // it is.
  captures_.erase(it);
}

uint64_t CLatencyMeter::BufferTime(const IAudioSampleBuffer& buffer) {
  if (auto* interleaved = dynamic_cast<const CTimestampedInterleavedAudioSampleBufferBase*>(&buffer))
    return interleaved->timestamp;
  if (auto* planar = dynamic_cast<const CTimestampedPlanarAudioSampleBufferBase*>(&buffer)) return planar->timestamp;
  return 0;
}

CLatencyMeter::SCapture CLatencyMeter::CaptureOf(const IAudioSampleBuffer& buffer) {
  if (auto* interleaved = dynamic_cast<const CTimestampedInterleavedAudioSampleBufferBase*>(&buffer))
    return {interleaved->timestamp, interleaved->streamPosition};
  if (auto* planar = dynamic_cast<const CTimestampedPlanarAudioSampleBufferBase*>(&buffer))
    return {planar->timestamp, planar->streamPosition};
  return {0, 0};
}

}  // namespace Kestrune::Audio
