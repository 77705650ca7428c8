#pragma once

#include <juce_core/juce_core.h>

#include "plugin/source/uisettings.h"

// What the plug-in's analytics read of the processor.
class IAnalyticsAudioProcessor {
 public:
  virtual ~IAnalyticsAudioProcessor() = default;
  // The active mode's applied settings.
  virtual const UISettings& GetCurrentSettings() const = 0;
  virtual juce::String GetProfilePath() const = 0;
  virtual bool IsHeadphoneMode() const = 0;
};
