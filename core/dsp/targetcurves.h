#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/dsp/afresponse.h"

namespace Kestrune::DSP {

// Curve texts ("frequency gain" per line) shared by the plug-in and the system-wide application.
extern const char* const BassBoostShapeText;
extern const char* const TiltShapeText;

struct PredefinedTarget {
  std::string id;
  std::string displayName;
  std::string text;  // "#CurveType\tTarget" table, or a plain point list
};

// The predefined targets in their display order: "flat", "BK1974", "X-Curve", "HARMAN".
const std::vector<PredefinedTarget>& GetPredefinedTargets();

// The target whose id matches exactly, else the one whose display name matches ignoring ASCII case;
// an empty curve when none does.
AFResponse FindPredefinedTarget(std::string_view name);

// The custom target: the bass-boost shape scaled by `boost` plus the tilt shape scaled by `tilt`.
AFResponse MakeBoostAndTiltTarget(float boost, float tilt);

}  // namespace Kestrune::DSP
