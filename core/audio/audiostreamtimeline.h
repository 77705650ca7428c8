#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace Kestrune::Audio {

// One block read or written by a reader or writer.
struct STimelineEntry {
  uint64_t timestamp;       // 100-ns units on the performance-counter clock: when played or captured
  uint64_t streamPosition;  // the stream's frame count at the block's first frame
  uint32_t frames;
  uint32_t sampleRate;
  bool silent;  // silence inserted by the reader or writer

  bool operator==(const STimelineEntry&) const = default;
};

// The recent history of a stream's blocks, bounded by audio time.
class CAudioStreamTimeline {
 public:
  // Drops the oldest entries until the new one fits in maxDurationMs, then appends it.
  void AddTimelineEntry(uint64_t timestamp, uint64_t streamPosition, uint32_t frames, uint32_t sampleRate, bool silent);
  // Removes and returns every entry, oldest first.
  std::vector<STimelineEntry> TakeTimelineEntries();

  float GetDurationMs() const;

  static constexpr uint64_t maxDurationMs = 10000;  // 10 seconds of audio

 private:
  mutable std::recursive_mutex mutex_;
  float durationMs_ = 0.0f;
  std::deque<STimelineEntry> entries_;
};

}  // namespace Kestrune::Audio
