#pragma once

#include <atomic>

#include "core/audio/audiostreamtimeline.h"

namespace Kestrune::Audio {

class IAudioStreamTimelineProvider {
 public:
  virtual ~IAudioStreamTimelineProvider() = default;
  virtual CAudioStreamTimeline* GetTimeline() = 0;
  virtual void SetTimelineEnabled(bool enabled) = 0;
};

// Base of every reader and writer: a timeline that records while enabled. Producers test IsTimelineEnabled()
// before they add an entry.
class CAudioStreamTimelineProvider : public IAudioStreamTimelineProvider {
 public:
  CAudioStreamTimeline* GetTimeline() override { return &timeline; }
  void SetTimelineEnabled(bool enabled) override { timelineEnabled.exchange(enabled); }
  bool IsTimelineEnabled() const { return timelineEnabled.load(); }

 protected:
  std::atomic<bool> timelineEnabled{false};
  CAudioStreamTimeline timeline;
};

}  // namespace Kestrune::Audio
