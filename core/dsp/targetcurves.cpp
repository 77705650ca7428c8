/*
 * Supplies target gain curves as texts and turns them into AFResponse objects. The predefined list
 * is built once, on first use, and three of its tables are computed from short lists of anchor
 * rows. A lookup by name parses the stored text afresh on each call, and the custom target sends
 * two fixed shapes through the same parser before scaling and adding them.
 */
#include "core/dsp/targetcurves.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <utility>

namespace Kestrune::DSP {

const char* const BassBoostShapeText =
    "10 1.0\n 20 0.96\n 40 0.86\n 80 0.61\n 160 0.29\n 320 0.10\n 1000 0\n 22000 0\n";
// Crosses 0 at 1000 Hz and spans 1 from end to end: a tilt of 6 gives +3 at 20 Hz and -3 at 20000
// Hz.
const char* const TiltShapeText = "10 0.5\n 20 0.5\n 1000 0\n 20000 -0.5\n 22000 -0.5\n";

namespace {

using Anchors = std::vector<std::pair<double, double>>;

void AppendFixed(std::string& out, double value, int decimals) {
  char buffer[32];
  // to_chars ignores the locale, so the decimal mark stays a point, and it writes no terminating
  // zero, hence the append up to result.ptr.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  out.append(buffer, result.ptr);
}

// A table of `count` points spaced geometrically from 20 Hz to 22 kHz, each line "Hz\tdB\r\n" with the
// frequency rounded to 0.1 Hz and the gain taken linearly in ln f between the given rows.
std::string MakeTargetTable(int count, const Anchors& anchors) {
  std::string text = "#CurveType\tTarget\r\n";
  std::size_t segment = 0;
  for (int k = 0; k < count; ++k) {
    // count has to be at least 2, as the exponent divides by count - 1; the last row is 20 * 1100
    // = 22000 Hz. Since hz never falls, segment only moves forward, and it stops at the last pair
    // so that segment + 1 stays a valid index.
    double hz = std::round(20.0 * std::pow(1100.0, k / double(count - 1)) * 10.0) / 10.0;
    while (segment + 2 < anchors.size() && hz > anchors[segment + 1].first) ++segment;
    auto [f0, g0] = anchors[segment];
    auto [f1, g1] = anchors[segment + 1];
    double db = g0 + (g1 - g0) * (std::log(hz) - std::log(f0)) / (std::log(f1) - std::log(f0));
    AppendFixed(text, hz, 1);
    text += '\t';
    AppendFixed(text, db, 2);
    text += "\r\n";
  }
  return text;
}

std::vector<PredefinedTarget> MakePredefinedTargets() {
  const Anchors flat = {{20.0, 0.0}, {22000.0, 0.0}};
  const Anchors bk1974 = {{20.0, 2.50},     {49.7, 2.98},     {55.9, 3.00},     {99.3, 2.93},    {502.9, 1.75},
                          {1005.0, 0.93},   {1969.1, 0.02},   {2008.4, -0.01},  {4989.5, -1.31}, {9971.5, -2.29},
                          {19928.1, -3.20}, {20326.2, -3.62}, {21146.6, -4.65}, {22000.0, -5.68}};
  const Anchors harman = {{20.0, 4.00},     {35.8, 6.14},     {50.1, 6.00},    {100.3, 2.98},   {193.8, 0.01},
                          {195.2, 0.00},    {499.4, -0.25},   {999.6, -0.50},  {2000.9, -1.69}, {5012.4, -3.57},
                          {10033.3, -5.01}, {19943.5, -6.00}, {22000.0, -6.14}};
  return {
      {"flat", "Flat reference", MakeTargetTable(355, flat)},
      {"BK1974", "B&K 1974 speaker target", MakeTargetTable(355, bk1974)},
      {"X-Curve", "X - Curve", "20\t-4\n31.5\t-2\n50\t0\n2000\t0\n10000\t-7\n16000\t-11\n22050\t-13.75\n"},
      {"HARMAN", "Harman speaker target", MakeTargetTable(1000, harman)},
  };
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

AFResponse ParseText(const std::string& text) {
  std::istringstream stream(text);
  return ParseCurveStream(stream);
}

AFResponse Scaled(AFResponse curve, float factor) {
  for (auto& point : curve.amplitude) point.second *= factor;
  curve.maximum *= factor;
  curve.minimum *= factor;
  return curve;
}

}  // namespace

const std::vector<PredefinedTarget>& GetPredefinedTargets() {
  static const std::vector<PredefinedTarget> targets = MakePredefinedTargets();
  return targets;
}

AFResponse FindPredefinedTarget(std::string_view name) {
  const auto& targets = GetPredefinedTargets();
  for (const auto& target : targets) {
    if (target.id == name) return ParseText(target.text);
  }
  // A second pass, so that an exact id wins over any display name. "x - curve" is found here,
  // while "harman" matches neither "HARMAN" nor "Harman speaker target".
  for (const auto& target : targets) {
    if (EqualsIgnoringAsciiCase(target.displayName, name)) return ParseText(target.text);
  }
  return AFResponse();
}

// With boost 6 and tilt 2 the gain at 20 Hz is 0.96 * 6 + 0.5 * 2 = 6.76.
AFResponse MakeBoostAndTiltTarget(float boost, float tilt) {
  return AFResponse::Sum(Scaled(ParseText(BassBoostShapeText), boost), Scaled(ParseText(TiltShapeText), tilt));
}

}  // namespace Kestrune::DSP
