/*
 * Turns raw points or a frequency response into point sets and derives new sets from them by
 * resampling, subtraction, inversion, smoothing and level shifts. A set stores its curve relative
 * to a Transfer and a Delay, so operations that move level between points and Transfer must change
 * both. Resampling goes through ToLogPoints and then, per target, through an end rule, a stored
 * point, a cubic segment or a straight line. The point arithmetic pairs points by index, so both
 * operands must first be on one grid.
 */
#include "measure/engine/afldata.h"

#include <algorithm>
#include <cmath>

#include "core/shared/exception.h"

namespace {

// 18 dB per octave as a slope in log10 of the frequency.
const double kRollOffSlope = 18.0 / std::log10(2.0);

// One source point with its frequency already converted, so that slopes and distances are taken
// per decade.
struct LogPoint {
  double x;  // log10 of the frequency
  double response;
  double groupDelay;
};

// Drops points at 0 Hz or below, and NaN frequencies, because they have no usable logarithm. The
// sort is stable, so points of equal frequency keep their input order.
std::vector<LogPoint> ToLogPoints(const std::vector<SAflPoint>& points) {
  std::vector<LogPoint> source;
  source.reserve(points.size());
  for (const SAflPoint& point : points) {
    if (point.Frequency > 0.0) source.push_back({std::log10(point.Frequency), point.Response, point.GroupDelay});
  }
  std::stable_sort(source.begin(), source.end(), [](const LogPoint& a, const LogPoint& b) { return a.x < b.x; });
  return source;
}

// The value outside the source range, from the edge point and its neighbour towards the inside.
std::pair<double, double> EndValue(EndCondition condition, const std::vector<LogPoint>& source, bool lowEnd, double d) {
  // Needs at least one source point; ResampleAflPoints returns earlier when there is none.
  const LogPoint& edge = lowEnd ? source.front() : source.back();
  switch (condition) {
    case EndCondition::RollOff:
      // The absolute distance makes the curve fall on both sides: with an edge of 0 dB at 100 Hz,
      // a target at 50 Hz gets -18 dB.
      return {edge.response - kRollOffSlope * std::fabs(d - edge.x), edge.groupDelay};
    case EndCondition::Flat:
      return {edge.response, edge.groupDelay};
    case EndCondition::Linear: {
      if (source.size() < 2) return {edge.response, edge.groupDelay};
      const LogPoint& inner = lowEnd ? source[1] : source[source.size() - 2];
      // Two edge points of equal frequency have no slope; the edge value is held instead of
      // dividing by zero.
      if (inner.x == edge.x) return {edge.response, edge.groupDelay};
      const double slope = (edge.response - inner.response) / (edge.x - inner.x);
      return {edge.response + slope * (d - edge.x), edge.groupDelay};
    }
    default:
      return {0.0, 0.0};
  }
}

// The end slope of the cubic method, taken from the response for both curves.
double EndSlope(EndCondition condition, const std::vector<LogPoint>& source, bool lowEnd) {
  // The sign differs because x grows to the right: a roll-off climbs towards the low edge and
  // descends from the high edge.
  if (condition == EndCondition::RollOff) return lowEnd ? kRollOffSlope : -kRollOffSlope;
  if (condition != EndCondition::Linear) return 0.0;
  // Reads two points without a size check, which holds because it is called only for the cubic
  // method with three or more points.
  const LogPoint& a = lowEnd ? source[0] : source[source.size() - 2];
  const LogPoint& b = lowEnd ? source[1] : source[source.size() - 1];
  return b.x == a.x ? 0.0 : (b.response - a.response) / (b.x - a.x);
}

// A straight line plus a correction that vanishes at u = 0 and u = 1, so the curve meets both
// points exactly. The slopes are per unit of x, hence the factor dx. With y0 = y1 = 0, dx = 1, k1
// = 1, k2 = 0 and u = 0.5 the result is 0.25 * 0.5 = 0.125.
double Hermite(double y0, double y1, double dx, double u, double k1, double k2) {
  const double dy = y1 - y0;
  return (1.0 - u) * y0 + u * y1 + u * (1.0 - u) * ((1.0 - u) * (k1 * dx - dy) + u * (dy - k2 * dx));
}

// The cubic segment from point i - 1 to point i (0 < i < n, n >= 3) of one curve.
double CubicValue(const std::vector<LogPoint>& s, double LogPoint::*y, size_t i, double d, double lowSlope,
                  double highSlope) {
  const size_t n = s.size();
  // Positive, since the caller comes here only when the target lies strictly between the two
  // points.
  const double dx = s[i].x - s[i - 1].x;
  const double u = (d - s[i - 1].x) / dx;
  // Inside the range the slope at a point is that of the line through its two neighbours. Adjacent
  // segments thus share the same slope at their common point and join without a kink.
  const double k1 = i == 1 ? lowSlope : (s[i].*y - s[i - 2].*y) / (s[i].x - s[i - 2].x);
  const double k2 = i == n - 1 ? highSlope : (s[i + 1].*y - s[i - 1].*y) / (s[i + 1].x - s[i - 1].x);
  return Hermite(s[i - 1].*y, s[i].*y, dx, u, k1, k2);
}

}  // namespace

CAflData::CAflData(SAflDataDescription description) : description_(std::move(description)) {}

// Stores the parts as given, neither sorting the points nor comparing them with the description;
// CreateAflData does the sorting.
CAflData::CAflData(SAflDataDescription description, std::vector<SAflPoint> points, double transfer, double delay)
    : points_(std::move(points)), transfer_(transfer), delay_(delay), description_(std::move(description)) {}

// The points stay as they are, so a new Transfer moves the absolute level of the whole curve.
void CAflData::SetTransferAndDelay(std::pair<double, double> transferAndDelay) {
  transfer_ = transferAndDelay.first;
  delay_ = transferAndDelay.second;
}

std::shared_ptr<CIAflData> CAflData::Resample(const SAflDataDescription& target, InterpolationType interpolation,
                                              EndCondition low, EndCondition high) const {
  // Equal grids skip the interpolation, so the values stay exact and the method and end conditions
  // have no effect.
  if (IsSameGrid(target, description_)) return std::make_shared<CAflData>(description_, points_, transfer_, delay_);
  return std::make_shared<CAflData>(target, ResampleAflPoints(points_, target.Frequencies, interpolation, low, high),
                                    transfer_, delay_);
}

std::vector<SAflPoint> ResampleAflPoints(const std::vector<SAflPoint>& points, const std::vector<double>& targets,
                                         InterpolationType interpolation, EndCondition low, EndCondition high) {
  const std::vector<LogPoint> source = ToLogPoints(points);
  std::vector<SAflPoint> result;
  result.reserve(targets.size());
  if (source.empty()) {
    for (const double t : targets) result.push_back({t, 0.0, 0.0});
    return result;
  }
  // From here the source holds at least one point, as EndValue requires.
  const size_t n = source.size();
  const bool cubic = interpolation == InterpolationType::Cubic && n >= 3;
  const double lowSlope = cubic ? EndSlope(low, source, true) : 0.0;
  const double highSlope = cubic ? EndSlope(high, source, false) : 0.0;
  size_t i = 0;  // carried from target to target: the targets ascend
  for (const double t : targets) {
    // The loop below stops at the first source point not under the target. With sources at 100,
    // 200 and 400 Hz and a target of 300 Hz, i becomes 2; the linear weight is then log10(1.5) /
    // log10(2), about 0.585.
    const double d = std::log10(t);
    while (i < n && source[i].x < d) ++i;
    std::pair<double, double> value;
    if (i == 0) {
      value = EndValue(low, source, true, d);
    } else if (i == n) {
      value = EndValue(high, source, false, d);
    } else if (source[i].x == d) {
      // Among source points of equal frequency the first one is taken. Handling equality here also
      // leaves the branches below with a target strictly between two different frequencies, so
      // their divisors are not zero.
      value = {source[i].response, source[i].groupDelay};
    } else if (cubic) {
      value = {CubicValue(source, &LogPoint::response, i, d, lowSlope, highSlope),
               CubicValue(source, &LogPoint::groupDelay, i, d, lowSlope, highSlope)};
    } else {
      const LogPoint& a = source[i - 1];
      const LogPoint& b = source[i];
      const double w = (d - a.x) / (b.x - a.x);
      value = {a.response + w * (b.response - a.response), a.groupDelay + w * (b.groupDelay - a.groupDelay)};
    }
    result.push_back({t, value.first, value.second});
  }
  return result;
}

std::shared_ptr<CAflData> CreateAflData(std::vector<SAflPoint> points, std::optional<SAflDataDescription> description,
                                        double transfer, double delay) {
  if (!description) {
    // The custom collection is sorted by the same FrequencyBefore order as the points below, so
    // index k means the same frequency in both. A description that is passed in must already match
    // the points.
    std::vector<double> frequencies;
    frequencies.reserve(points.size());
    for (const SAflPoint& point : points) frequencies.push_back(point.Frequency);
    description = CreateCustomFrequencyCollection(std::move(frequencies));
  }
  std::sort(points.begin(), points.end(),
            [](const SAflPoint& a, const SAflPoint& b) { return FrequencyBefore(a.Frequency, b.Frequency); });
  return std::make_shared<CAflData>(std::move(*description), std::move(points), transfer, delay);
}

std::shared_ptr<CAflData> CreateAflDataFromResponse(SFrequencyResponseData response,
                                                    const SAflDataDescription& description) {
  const std::vector<double>& frequencies = description.Frequencies;
  // Each half band is made at least this wide, slightly more than one bin, so that closely spaced
  // frequencies still reach neighbouring bins.
  const double margin = response.BinWidth + 0.00001;
  std::vector<SAflPoint> points;
  points.reserve(frequencies.size());
  for (size_t j = 0; j < frequencies.size(); ++j) {
    const double f = frequencies[j];
    // The first and last frequency lack a neighbour on one side; using f itself gives a width of
    // 0, which the margin then replaces.
    double lower = j == 0 ? f : frequencies[j - 1];
    double upper = j + 1 == frequencies.size() ? f : frequencies[j + 1];
    if (f - lower < margin) lower = f - margin;
    if (upper - f < margin) upper = f + margin;
    double s1, g1, w1, s2, g2, w2;
    response.SumBand(lower, f, s1, g1, w1);
    response.SumBand(upper, f, s2, g2, w2);
    // Adding the sums before dividing lets each side count by its own weight. Without any weight
    // the magnitude becomes 0.
    const double weight = w1 + w2;
    const double magnitude = weight > 0.0 ? (s1 + s2) / weight : 0.0;
    const double groupDelay = weight > 0.0 ? (g1 + g2) / weight : 0.0;
    // The factor is 20 / ln 10, which turns a natural logarithm into dB. The small addend keeps
    // the logarithm finite: magnitude 0 gives -120 dB.
    points.push_back({f, std::log(magnitude + 0.000001) * 8.685889638065037, groupDelay});
  }
  // The means must be known before any point is changed. With a mean of -12 dB, a point at -10 dB
  // is stored as 2 with Transfer -12. If no point lies in the band, both means are 0 and the
  // points keep their absolute values.
  const auto [transfer, delay] = AverageAflPointsInBand(points, 300.0, 3000.0);
  for (SAflPoint& point : points) {
    point.Response -= transfer;
    point.GroupDelay -= delay;
  }
  return std::make_shared<CAflData>(description, std::move(points), transfer, delay);
}

// Averages the dB values themselves, not energies, with equal weight per point, so the spacing of
// the grid influences the result.
std::pair<double, double> AverageAflPointsInBand(const std::vector<SAflPoint>& points, double low, double high) {
  double response = 0.0, groupDelay = 0.0;
  size_t count = 0;
  for (const SAflPoint& point : points) {
    if (point.Frequency >= low && point.Frequency <= high) {
      response += point.Response;
      groupDelay += point.GroupDelay;
      ++count;
    }
  }
  if (count == 0) return {0.0, 0.0};
  return {response / static_cast<double>(count), groupDelay / static_cast<double>(count)};
}

std::vector<SAflPoint> AddScaledAflPoints(const std::vector<SAflPoint>& a, const std::vector<SAflPoint>& b,
                                          double factor) {
  // Tested before the sizes, so an empty list against a filled one gives an empty result rather
  // than the exception.
  if (a.empty() || b.empty()) return {};
  if (a.size() != b.size()) throw Kestrune::CException("Vector sizes should be equal", Kestrune::InvalidArgument);
  std::vector<SAflPoint> sum(a.size());
  for (size_t k = 0; k < a.size(); ++k)
    sum[k] = {a[k].Frequency, a[k].Response + factor * b[k].Response, a[k].GroupDelay + factor * b[k].GroupDelay};
  return sum;
}

std::shared_ptr<CAflData> SubtractAflData(const CIAflData& a, const CIAflData& b) {
  // Brings B onto A's frequencies so that the index pairing is valid. Transfer and Delay are
  // subtracted separately: response 3 with Transfer 10 minus response 1 with Transfer 4 gives
  // response 2 with Transfer 6.
  const std::shared_ptr<CIAflData> onA =
      b.Resample(a.GetDescription(), InterpolationType::Linear, EndCondition::Flat, EndCondition::Flat);
  return std::make_shared<CAflData>(a.GetDescription(), AddScaledAflPoints(a.GetPoints(), onA->GetPoints(), -1.0),
                                    a.GetTransfer() - onA->GetTransfer(), a.GetDelay() - onA->GetDelay());
}

std::shared_ptr<CAflData> InvertAflData(const CIAflData& a) {
  // Negation is done as zero minus A. The zeros follow the description, so A needs one point per
  // frequency; with no points at all the result is empty too.
  std::vector<SAflPoint> zeros;
  zeros.reserve(a.GetDescription().Frequencies.size());
  for (const double f : a.GetDescription().Frequencies) zeros.push_back({f, 0.0, 0.0});
  return std::make_shared<CAflData>(a.GetDescription(), AddScaledAflPoints(zeros, a.GetPoints(), -1.0),
                                    -a.GetTransfer(), -a.GetDelay());
}

std::shared_ptr<CAflData> SmoothAflData(const CIAflData& a, double width) {
  const std::vector<SAflPoint>& points = a.GetPoints();
  // The negated comparison also catches a NaN width.
  if (!(width > 0.0) || points.empty()) return CopyAflData(a);
  // The distance at which the bell curve has dropped to 0.01 of its peak, about 3.03 times the
  // width, rounded up. Width 2 gives 6.07, so half is 7 and the kernel has 15 entries.
  const auto half = static_cast<int64_t>(std::ceil(std::sqrt(-2.0 * width * width * std::log(0.01))));
  std::vector<double> kernel(static_cast<size_t>(2 * half + 1));
  double sum = 0.0;
  for (int64_t k = 0; k < static_cast<int64_t>(kernel.size()); ++k) {
    const double offset = static_cast<double>(k - half);
    kernel[static_cast<size_t>(k)] = std::exp(-offset * offset / (2.0 * width * width));
    sum += kernel[static_cast<size_t>(k)];
  }
  // Weights that sum to 1 leave a constant response unchanged.
  for (double& c : kernel) c /= sum;
  const auto last = static_cast<int64_t>(points.size()) - 1;
  std::vector<SAflPoint> smoothed(points.size());
  for (int64_t j = 0; j <= last; ++j) {
    double response = 0.0, groupDelay = 0.0;
    for (int64_t k = 0; k < static_cast<int64_t>(kernel.size()); ++k) {
      // Indexes beyond either end repeat the edge point, so the full kernel applies there as well.
      // Signed integers are needed because j + half - k can be negative.
      const SAflPoint& p = points[static_cast<size_t>(std::clamp<int64_t>(j + half - k, 0, last))];
      const double c = kernel[static_cast<size_t>(k)];
      response += c * p.Response;
      // Group delays from 19000 Hz upwards enter as 0, so the smoothed group delay is drawn
      // towards 0 around that frequency. The response is not affected.
      groupDelay += c * (p.Frequency >= 19000.0 ? 0.0 : p.GroupDelay);
    }
    smoothed[static_cast<size_t>(j)] = {points[static_cast<size_t>(j)].Frequency, response, groupDelay};
  }
  return std::make_shared<CAflData>(a.GetDescription(), std::move(smoothed), a.GetTransfer(), a.GetDelay());
}

std::shared_ptr<CAflData> OffsetAflData(const CIAflData& a, double offset) {
  std::vector<SAflPoint> points = a.GetPoints();
  for (SAflPoint& point : points) point.Response += offset;
  // With offset 3, response 1 and Transfer 10 become 4 and 7; the sum stays 11.
  return std::make_shared<CAflData>(a.GetDescription(), std::move(points), a.GetTransfer() - offset, a.GetDelay());
}

// Replaces the Transfer without compensating in the points, unlike OffsetAflData: going from 10 to
// 4 lowers the absolute level by 6 dB.
std::shared_ptr<CAflData> SetAflDataBaseValue(const CIAflData& a, double value) {
  return std::make_shared<CAflData>(a.GetDescription(), a.GetPoints(), value, a.GetDelay());
}

// Reads through the interface, so a CAflDataCollection becomes a plain set holding its current
// averages.
std::shared_ptr<CAflData> CopyAflData(const CIAflData& a) {
  return std::make_shared<CAflData>(a.GetDescription(), a.GetPoints(), a.GetTransfer(), a.GetDelay());
}
