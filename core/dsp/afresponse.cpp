#include "core/dsp/afresponse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "core/shared/exception.h"
#include "core/shared/files.h"
#include "core/shared/formatstring.h"

namespace {

constexpr float kLogEpsilon = 1.1920929e-7f;

// Union of the keys of both maps, each value the sum of both curves there.
std::map<float, float> SumCurves(const std::map<float, float>& a, const std::map<float, float>& b) {
  std::map<float, float> sum;
  for (const auto* curve : {&a, &b}) {
    for (const auto& point : *curve) {
      sum.emplace(point.first, Kestrune::DSP::InterpolateCurve(a, point.first) +
                                   Kestrune::DSP::InterpolateCurve(b, point.first));
    }
  }
  return sum;
}

// Between b and a for x between x0 and x1; values near the float limits are worked in double, where the
// product cannot overflow.
float Linear(float x, float x0, float x1, float b, float a) {
  const float result = (x - x0) * (a - b) / (x1 - x0) + b;
  if (std::isfinite(result)) return result;
  return static_cast<float>((double{x} - x0) * (double{a} - b) / (double{x1} - x0) + b);
}

// Lagrange polynomial through (x[i], y[i]), i < 4, at x.
float Cubic(const float (&x)[4], const float (&y)[4], float at) {
  float result = 0.0f;
  for (int i = 0; i < 4; ++i) {
    float term = y[i];
    for (int j = 0; j < 4; ++j) {
      if (j != i) term *= (at - x[j]) / (x[i] - x[j]);
    }
    result += term;
  }
  return result;
}

bool NodesApart(const float (&x)[4]) {
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      if (std::fabs(x[i] - x[j]) < kLogEpsilon) return false;
    }
  }
  return true;
}

// One finite number filling the whole token.
bool ParseNumber(std::string_view token, float& value) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  return error == std::errc() && end == token.data() + token.size() && std::isfinite(value);
}

// The next white-space separated token of line from pos.
std::string_view NextToken(std::string_view line, std::size_t& pos) {
  constexpr std::string_view space = " \t\r\v\f";
  const std::size_t start = line.find_first_not_of(space, pos);
  if (start == std::string_view::npos) {
    pos = line.size();
    return {};
  }
  const std::size_t end = std::min(line.find_first_of(space, start), line.size());
  pos = end;
  return line.substr(start, end - start);
}

// The response of these points; its limits start from -120 and 120 dB. No points give the empty response.
AFResponse WithLimits(std::map<float, float> amplitude) {
  AFResponse response;
  if (amplitude.empty()) return response;
  response.amplitude = std::move(amplitude);
  response.maximum = -120.0f;
  response.minimum = 120.0f;
  for (const auto& point : response.amplitude) {
    response.maximum = std::max(response.maximum, point.second);
    response.minimum = std::min(response.minimum, point.second);
  }
  return response;
}

}  // namespace

AFResponse AFResponse::FromPoints(const std::vector<float>& hz, const std::vector<float>& db) {
  std::map<float, float> amplitude;
  const std::size_t count = std::min(hz.size(), db.size());
  for (std::size_t i = 0; i < count; ++i) amplitude[hz[i]] = db[i];
  return WithLimits(std::move(amplitude));
}

AFResponse AFResponse::Sum(const AFResponse& a, const AFResponse& b) {
  AFResponse sum;
  sum.amplitude = SumCurves(a.amplitude, b.amplitude);
  sum.phase = SumCurves(a.phase, b.phase);
  if (!sum.amplitude.empty()) {
    const auto [low, high] = std::minmax_element(sum.amplitude.begin(), sum.amplitude.end(),
                                                 [](const auto& x, const auto& y) { return x.second < y.second; });
    sum.minimum = low->second;
    sum.maximum = high->second;
  }
  return sum;
}

float AFResponse::LowestFrequency() const { return amplitude.empty() ? 0.0f : amplitude.begin()->first; }

float AFResponse::HighestFrequency() const { return amplitude.empty() ? 0.0f : amplitude.rbegin()->first; }

bool AFResponse::IsEmpty() const { return amplitude.empty() && phase.empty(); }

namespace Kestrune::DSP {

float InterpolateCurve(const std::map<float, float>& points, float hz) {
  if (points.empty()) return 0.0f;
  if (!(hz > points.begin()->first)) return points.begin()->second;  // also for NaN
  const auto upper = points.upper_bound(hz);
  if (upper == points.end()) return points.rbegin()->second;
  const auto lower = std::prev(upper);
  const float f0 = lower->first, f1 = upper->first, b = lower->second, a = upper->second;
  if (f0 <= 0.0f) return Linear(hz, f0, f1, b, a);  // no logarithm at or below 0 Hz
  const float l0 = std::log(f0), l1 = std::log(f1), l = std::log(hz);
  if (std::fabs(l1 - l0) < kLogEpsilon) return a / 2.0f + b / 2.0f;  // (a + b) / 2 without overflow
  const auto after = std::next(upper);
  if (lower != points.begin() && after != points.end() && std::prev(lower)->first > 0.0f) {
    const auto before = std::prev(lower);
    const float x[4] = {std::log(before->first), l0, l1, std::log(after->first)};
    const float y[4] = {before->second, b, a, after->second};
    // The cubic may overshoot beyond the float range between huge values; the line cannot.
    if (NodesApart(x)) {
      const float cubic = Cubic(x, y, l);
      if (std::isfinite(cubic)) return cubic;
    }
  }
  return Linear(l, l0, l1, b, a);
}

AFResponse ParseCurveStream(std::istream& in, std::size_t maxBytes) {
  const std::optional<std::string> text = ReadStream(in, maxBytes);
  if (!text) throw CException(FormatString("Curve text larger than %zu bytes", maxBytes), UnexpectedError);
  // The points go straight into the map (a repeated frequency keeps its last gain): nothing else grows with
  // the text.
  std::map<float, float> amplitude;
  for (std::size_t start = 0; start < text->size();) {
    const std::size_t end = std::min(text->find('\n', start), text->size());
    const std::string_view line = std::string_view(*text).substr(start, end - start);
    start = end + 1;
    std::size_t pos = 0;
    float frequency, gain;
    if (ParseNumber(NextToken(line, pos), frequency) && ParseNumber(NextToken(line, pos), gain))
      amplitude[frequency] = gain;
  }
  return WithLimits(std::move(amplitude));
}

}  // namespace Kestrune::DSP
