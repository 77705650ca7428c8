#pragma once

#include <memory>

class AurelayAnalytics;

// What the editor calls back into the processor for.
class IAudioProcessor {
 public:
  virtual ~IAudioProcessor() = default;
  // Marks the open editor for a refresh of its controls. Any thread.
  virtual void NotifyEditor() = 0;
  // The processor's analytics service, shared.
  virtual std::shared_ptr<AurelayAnalytics> GetAnalytics() = 0;
  // Opens the notice that headphone profiles are added in the system-wide application.
  virtual void ShowUseAurelayForProfiles() = 0;
};
