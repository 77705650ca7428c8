#pragma once

// Frequency response (amplitude in dB and phase in radians over frequency in Hz) and the curve helpers.

#include <cstddef>
#include <istream>
#include <map>
#include <vector>

struct AFResponse {
  std::map<float, float> amplitude;      // Hz -> dB
  std::map<float, float> phase;          // Hz -> radians
  float maximum = 0.0f, minimum = 0.0f;  // an empty response has 0 and 0

  // Pairs up to the shorter list; a repeated frequency keeps its last gain. No pairs give the empty response.
  static AFResponse FromPoints(const std::vector<float>& hz, const std::vector<float>& db);
  // Union of the points of both, each value the sum of both curves there; limits recomputed.
  static AFResponse Sum(const AFResponse& a, const AFResponse& b);

  float LowestFrequency() const;   // 0 when empty
  float HighestFrequency() const;  // 0 when empty
  bool IsEmpty() const;
  bool operator==(const AFResponse&) const = default;
};

namespace Kestrune::DSP {

// The curve's value at hz; 0 for an empty map, and finite wherever the points are.
float InterpolateCurve(const std::map<float, float>& points, float hz);

// The bound of ParseCurveStream unless the caller gives one: far above any curve file.
inline constexpr std::size_t DefaultMaxCurveBytes = std::size_t{64} << 20;

// Lines of "frequency gain" ("." decimal point, any locale); lines that do not start with two finite numbers
// (headers, empty lines, commas, NaN, a missing column) are skipped. The memory taken is the text and the
// points. A stream holding more than `maxBytes` throws CException "Curve text larger than %zu bytes"
// (UnexpectedError) before anything is read.
AFResponse ParseCurveStream(std::istream& in, std::size_t maxBytes = DefaultMaxCurveBytes);

}  // namespace Kestrune::DSP
