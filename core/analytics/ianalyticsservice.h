#pragma once

#include <string>

#include "core/analytics/event.h"

namespace Kestrune::Analytics {

// What events are pushed to. The order of the operations is kept.
class IAnalyticsService {
 public:
  virtual ~IAnalyticsService() = default;
  // stampTime true stamps the event's time first; false keeps the event's own time. Never throws.
  virtual void PushEvent(const Event& event, bool stampTime) = 0;
  // The push of a DelayedEvent going out of scope: the event is stamped now.
  virtual void PushDelayedEvent(const Event& event) = 0;
  // Carried in the envelope of the batches begun from now on.
  virtual void SetUserId(const std::string& userId) = 0;
  virtual std::string GetPlatformVersion() const = 0;
};

}  // namespace Kestrune::Analytics
