#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// The recent history of a stream's blocks, bounded by audio time. One audio thread adds entries without
// locking or allocating (a ring allocated up front); another thread takes them. Neither waits for the other.
class CAudioStreamTimeline {
 public:
  static constexpr uint64_t maxDurationMs = 10000;  // 10 seconds of audio
  // Ten seconds of 32-frame blocks at 96 kHz. Past that many entries (shorter blocks, or blocks without
  // a duration) the oldest gives way to the newest.
  static constexpr std::size_t defaultCapacity = 32768;

  // The capacity is rounded up to a power of two.
  explicit CAudioStreamTimeline(std::size_t capacity = defaultCapacity);
  CAudioStreamTimeline(const CAudioStreamTimeline&) = delete;
  CAudioStreamTimeline& operator=(const CAudioStreamTimeline&) = delete;

  // Producer, one thread at a time: drops the oldest entries until the new one fits in maxDurationMs,
  // then appends it.
  void AddTimelineEntry(uint64_t timestamp, uint64_t streamPosition, uint32_t frames, uint32_t sampleRate, bool silent);
  // Removes and returns every entry, oldest first.
  std::vector<STimelineEntry> TakeTimelineEntries();

  float GetDurationMs() const;

 private:
  // The fields are atomic because a taker may read a slot that the producer is reusing; it then finds
  // that the oldest entry has moved on and reads again.
  struct Slot {
    std::atomic<uint64_t> timestamp{0};
    std::atomic<uint64_t> streamPosition{0};
    std::atomic<uint32_t> frames{0};
    std::atomic<uint32_t> sampleRate{0};
    std::atomic<bool> silent{false};
  };

  Slot& SlotOf(uint64_t index) const { return slots_[index & mask_]; }
  // Drops the entry at `oldest` and gives its duration, unless a taker took it first; `oldest` becomes
  // the oldest entry then held.
  bool DropOldest(uint64_t& oldest, float& durationMs);

  const std::size_t mask_;
  const std::unique_ptr<Slot[]> slots_;
  std::atomic<uint64_t> oldest_{0};  // index of the oldest entry held; moved on by dropping and by taking
  std::atomic<uint64_t> end_{0};     // one past the newest entry; written by the producer only
  std::atomic<float> durationMs_{0.0f};
};

}  // namespace Kestrune::Audio
