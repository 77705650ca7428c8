#pragma once

#include <cstdint>
#include <string>

#include <juce_core/juce_core.h>

#include "plugin/source/dawhostinfo.h"

// The settings of one mode (headphones or loudspeakers): the profile in use, the target, the filter, the limits,
// the levels, the switches and the editor's curve-display choices.
struct UISettings {
  juce::String profile;  // path of the calibration profile, empty when none
  bool bypassEnabled = true;
  bool balanceEQEnabled = false;
  bool monoMixEnabled = false;
  bool avoidClippingEnabled = true;
  bool enableRenderBypassNotification = IsListedDawHost();
  int32_t targetType = 0;  // 0 flat, 1 custom (bass boost and tilt), 2 predefined curve
  std::string predefinedPresetID;  // UTF-8
  float customBassBoost = 0.0f;
  float customTilt = 0.0f;
  int32_t limitLowBoost = 2;
  int32_t limitHighBoost = 0;
  int32_t limitMaximum = 0;
  int32_t filterType = 0;  // 0 zero latency, 1 mixed phase, 2 linear phase
  float outputGain = 0.0f;  // dB
  float eqLevel = 1.0f;     // correction amount
  bool targetVisible = true;
  bool leftVisible = true;
  bool rightVisible = true;
  bool beforeVisible = false;
  bool correctionVisible = false;
  bool afterVisible = true;
  bool phaseVisible = false;
  bool limitVisible = false;

  // Every field but enableRenderBypassNotification. Profile paths that differ only in the case of ASCII letters
  // are equal when they name the same file.
  bool operator==(const UISettings& other) const;
};

// Whether two profile paths name one profile: equal texts, or texts equal but for ASCII letter case that name
// the same existing file (so on a case-sensitive file system two files stay two).
bool IsSameProfilePath(const juce::String& a, const juce::String& b);
