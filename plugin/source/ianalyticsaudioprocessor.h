#pragma once

#include <juce_core/juce_core.h>

#include "plugin/source/uisettings.h"

// What the plug-in's analytics read of the processor.
class IAnalyticsAudioProcessor {
 public:
  virtual ~IAnalyticsAudioProcessor() = default;
  // The active mode's applied settings, for the thread that applies settings (the host's message thread).
  virtual const UISettings& GetCurrentSettings() const = 0;
  // A copy of them, safe on any thread.
  virtual UISettings CopyCurrentSettings() const = 0;
  virtual juce::String GetProfilePath() const = 0;
  virtual bool IsHeadphoneMode() const = 0;
};
