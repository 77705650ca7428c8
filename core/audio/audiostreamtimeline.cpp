#include "core/audio/audiostreamtimeline.h"

#include <algorithm>
#include <bit>

namespace Kestrune::Audio {

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
                  std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the producer must never wait for a lock");

namespace {

// frames × 1000 / rate in single precision. A block without a sample rate has no measurable length and
// counts 0 ms, so that it cannot fill the history with an infinite or undefined duration.
float DurationMs(uint32_t frames, uint32_t sampleRate) {
  return sampleRate == 0 ? 0.0f : static_cast<float>(frames) * 1000.0f / static_cast<float>(sampleRate);
}

}  // namespace

CAudioStreamTimeline::CAudioStreamTimeline(std::size_t capacity)
    : mask_(std::bit_ceil(std::max<std::size_t>(capacity, 1)) - 1), slots_(std::make_unique<Slot[]>(mask_ + 1)) {}

bool CAudioStreamTimeline::DropOldest(uint64_t& oldest, float& durationMs) {
  const Slot& slot = SlotOf(oldest);
  durationMs = DurationMs(slot.frames.load(std::memory_order_relaxed), slot.sampleRate.load(std::memory_order_relaxed));
  // Fails when a taker took it, and everything up to the end, meanwhile; `oldest` then holds the new value.
  if (!oldest_.compare_exchange_strong(oldest, oldest + 1, std::memory_order_acq_rel)) return false;
  durationMs_.fetch_sub(durationMs, std::memory_order_relaxed);
  ++oldest;
  return true;
}

void CAudioStreamTimeline::AddTimelineEntry(uint64_t timestamp, uint64_t streamPosition, uint32_t frames,
                                            uint32_t sampleRate, bool silent) {
  const uint64_t end = end_.load(std::memory_order_relaxed);
  uint64_t oldest = oldest_.load(std::memory_order_acquire);
  const float d = DurationMs(frames, sampleRate);
  const float limit = static_cast<float>(maxDurationMs);
  const float duration = durationMs_.load(std::memory_order_relaxed);
  float dropped = 0.0f;
  if (d + duration > limit) {
    float excess = d + duration - limit;
    while (oldest != end && excess > 0.0f) {
      if (DropOldest(oldest, dropped)) excess -= dropped;
    }
  }
  // The slot of the new entry may still hold the oldest one.
  while (end - oldest > mask_) DropOldest(oldest, dropped);

  Slot& slot = SlotOf(end);
  slot.timestamp.store(timestamp, std::memory_order_relaxed);
  slot.streamPosition.store(streamPosition, std::memory_order_relaxed);
  slot.frames.store(frames, std::memory_order_relaxed);
  slot.sampleRate.store(sampleRate, std::memory_order_relaxed);
  slot.silent.store(silent, std::memory_order_relaxed);
  end_.store(end + 1, std::memory_order_release);
  durationMs_.fetch_add(d, std::memory_order_relaxed);
}

std::vector<STimelineEntry> CAudioStreamTimeline::TakeTimelineEntries() {
  std::vector<STimelineEntry> taken;
  uint64_t oldest = oldest_.load(std::memory_order_acquire);
  for (;;) {
    const uint64_t end = end_.load(std::memory_order_acquire);
    taken.clear();
    taken.reserve(end - oldest);
    for (uint64_t i = oldest; i < end; ++i) {
      const Slot& slot = SlotOf(i);
      taken.push_back({slot.timestamp.load(std::memory_order_relaxed), slot.streamPosition.load(std::memory_order_relaxed),
                       slot.frames.load(std::memory_order_relaxed), slot.sampleRate.load(std::memory_order_relaxed),
                       slot.silent.load(std::memory_order_relaxed)});
    }
    // Succeeds only when the producer dropped none of them meanwhile, so none was overwritten.
    if (oldest_.compare_exchange_strong(oldest, end, std::memory_order_acq_rel, std::memory_order_acquire)) break;
  }
  float sum = 0.0f;
  for (const STimelineEntry& entry : taken) sum += DurationMs(entry.frames, entry.sampleRate);
  durationMs_.fetch_sub(sum, std::memory_order_relaxed);
  return taken;
}

float CAudioStreamTimeline::GetDurationMs() const { return durationMs_.load(std::memory_order_relaxed); }

}  // namespace Kestrune::Audio
