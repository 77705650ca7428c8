#include "core/audio/audiostreamtimeline.h"

namespace Kestrune::Audio {

namespace {

// frames × 1000 / rate in single precision. A block without a sample rate has no measurable length and
// counts 0 ms, so that it cannot fill the history with an infinite or undefined duration.
float DurationMs(uint32_t frames, uint32_t sampleRate) {
  return sampleRate == 0 ? 0.0f : static_cast<float>(frames) * 1000.0f / static_cast<float>(sampleRate);
}

}  // namespace

void CAudioStreamTimeline::AddTimelineEntry(uint64_t timestamp, uint64_t streamPosition, uint32_t frames,
                                            uint32_t sampleRate, bool silent) {
  std::lock_guard lock(mutex_);
  const float d = DurationMs(frames, sampleRate);
  const float limit = static_cast<float>(maxDurationMs);
  if (d + durationMs_ > limit) {
    float excess = d + durationMs_ - limit;
    while (!entries_.empty() && excess > 0.0f) {
      const float oldest = DurationMs(entries_.front().frames, entries_.front().sampleRate);
      excess -= oldest;
      durationMs_ -= oldest;
      entries_.pop_front();
    }
  }
  entries_.push_back({timestamp, streamPosition, frames, sampleRate, silent});
  durationMs_ += d;
}

std::vector<STimelineEntry> CAudioStreamTimeline::TakeTimelineEntries() {
  std::vector<STimelineEntry> taken;
  {
    std::lock_guard lock(mutex_);
    taken.assign(entries_.begin(), entries_.end());
    entries_.clear();
  }
  float sum = 0.0f;
  for (const STimelineEntry& entry : taken) {
    sum += DurationMs(entry.frames, entry.sampleRate);
  }
  std::lock_guard lock(mutex_);
  durationMs_ -= sum;
  return taken;
}

float CAudioStreamTimeline::GetDurationMs() const {
  std::lock_guard lock(mutex_);
  return durationMs_;
}

}  // namespace Kestrune::Audio
