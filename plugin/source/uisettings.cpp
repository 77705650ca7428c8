/*
 * Compares two settings through tuples of references, leaving the profile path to a check that may
 * ask the file system.
 */
#include "plugin/source/uisettings.h"

#include <strings.h>

#include <filesystem>
#include <tuple>

namespace {

auto FieldsButProfile(const UISettings& s) {
  // The references point into `s`, so the tuple must not outlive it. A new field takes no part in
  // the comparison until it is listed here.
  return std::tie(s.bypassEnabled, s.balanceEQEnabled, s.monoMixEnabled, s.avoidClippingEnabled, s.targetType,
                  s.predefinedPresetID, s.customBassBoost, s.customTilt, s.limitLowBoost, s.limitHighBoost,
                  s.limitMaximum, s.filterType, s.outputGain, s.eqLevel, s.targetVisible, s.leftVisible,
                  s.rightVisible, s.beforeVisible, s.correctionVisible, s.afterVisible, s.phaseVisible,
                  s.limitVisible);
}

}  // namespace

bool UISettings::operator==(const UISettings& other) const {
  return FieldsButProfile(*this) == FieldsButProfile(other) && IsSameProfilePath(profile, other.profile);
}

bool IsSameProfilePath(const juce::String& a, const juce::String& b) {
  const std::string x = a.toStdString(), y = b.toStdString();
  if (x == y) return true;
  if (strcasecmp(x.c_str(), y.c_str()) != 0) return false;  // the C library's byte comparison
  std::error_code error;
  // With an error code a missing file gives false, not an exception.
  return std::filesystem::equivalent(x, y, error);
}
