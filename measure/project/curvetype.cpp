/*
 * Converts a curve type to its text and back through one table, where a text's index is its
 * number.
 */
#include "measure/project/curvetype.h"

#include <array>
#include <map>

namespace Kestrune::Project {

namespace {

// The order must follow the numbers of CurveType: Thd is 13 and stands at index 13.
constexpr std::array<const char*, 19> kCurveTypeTexts = {
    "None",        "Correction",       "CorrectionLeft",  "CorrectionRight", "Target",
    "Frame",       "ProcentualFrame",  "Measurement",     "MeasurementLeft", "MeasurementRight",
    "Left",        "Right",            "Diff",            "Thd",             "ThdP",
    "LeftErrorBand", "RightErrorBand", "TargetLeft",      "TargetRight",
};

}  // namespace

const char* CurveTypeToText(int32_t value) {
  if (value < 1 || value >= static_cast<int32_t>(kCurveTypeTexts.size())) return kCurveTypeTexts[0];
  return kCurveTypeTexts[static_cast<size_t>(value)];
}

int32_t CurveTypeFromText(const std::string& text) {
  static const std::map<std::string, int32_t> lookup = [] {
    std::map<std::string, int32_t> table;
    // Index 0 is left out because an unknown text gives 0 anyway, so "None" and "thd" both return
    // 0.
    for (size_t i = 1; i < kCurveTypeTexts.size(); ++i) table.emplace(kCurveTypeTexts[i], static_cast<int32_t>(i));
    return table;
  }();
  auto found = lookup.find(text);
  return found == lookup.end() ? 0 : found->second;
}

}  // namespace Kestrune::Project
