/*
 * Checks frequency grids, resampling and curve arithmetic on curves small enough to work out by
 * hand. Each test builds its points directly, runs the operations and compares points, transfer
 * and delay with expected numbers; Grid makes custom grids, while kThree and ResponseAt serve the
 * resampling tests. Exact comparisons stand where values are carried over unchanged or follow the
 * very same formula, tolerances where rounding may differ. The tests change no shared state, so
 * their order does not matter.
 */
#include "measure/engine/afldata.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/shared/tests/expectexception.h"

namespace {

using Kestrune::ExpectException;
using Points = std::vector<SAflPoint>;

SAflDataDescription Grid(std::vector<double> frequencies) { return CreateCustomFrequencyCollection(std::move(frequencies)); }

TEST(FrequencyCollections, Default355) {
  const SAflDataDescription grid = CreateDefaultFrequencyCollection();
  ASSERT_EQ(grid.Frequencies.size(), 355u);
  EXPECT_NEAR(grid.Frequencies.front(), 20.0, 1e-12);
  EXPECT_NEAR(grid.Frequencies.back(), 22000.0, 1e-9);
  // 355 points have 354 steps, even in log f, so index 100 lies 100/354 of the way up, near 144.6
  // Hz. The comparison is exact: a rearranged formula that rounds differently fails here.
  EXPECT_EQ(grid.Frequencies[100], std::exp(std::log(20.0) + (100.0 / 354.0) * (std::log(22000.0) - std::log(20.0))));
  EXPECT_EQ(grid.StartFrequency, 20.0);
  EXPECT_EQ(grid.EndFrequency, 22000.0);
  EXPECT_EQ(grid.PointCount, 355u);
  EXPECT_EQ(grid.AssignedName, "Default 355");
  EXPECT_EQ(grid.Name, "LOG_355_20_22000");
  EXPECT_TRUE(grid.Logarithmic);
  EXPECT_FALSE(grid.Custom);
  // The name shows its limits with six significant digits: 20.5 stays, 1234567 becomes
  // 1.23457e+06.
  EXPECT_EQ(CreateLogFrequencyCollection(20.5, 1234567.0, "").Name, "LOG_355_20.5_1.23457e+06");
}

TEST(FrequencyCollections, CustomAndSameGrid) {
  const SAflDataDescription grid = Grid({1000.0, 20.0, 100.0});
  EXPECT_EQ(grid.Frequencies, (std::vector<double>{20.0, 100.0, 1000.0}));
  EXPECT_TRUE(grid.Custom);
  EXPECT_FALSE(grid.Logarithmic);
  EXPECT_EQ(grid.StartFrequency, 20.0);
  EXPECT_EQ(grid.EndFrequency, 1000.0);
  EXPECT_EQ(grid.PointCount, 3u);
  EXPECT_TRUE(grid.Name.empty() && grid.AssignedName.empty());
  SAflDataDescription renamed = grid;
  renamed.Name = "other";
  renamed.Custom = false;
  EXPECT_TRUE(IsSameGrid(grid, renamed));  // only the frequencies count
  EXPECT_FALSE(IsSameGrid(grid, Grid({20.0, 100.0})));
  // The next representable number below 1000 already makes another grid: there is no tolerance.
  EXPECT_FALSE(IsSameGrid(grid, Grid({20.0, 100.0, std::nextafter(1000.0, 0.0)})));
  // NaN equals nothing, itself included, so this grid is not even the same as itself.
  const SAflDataDescription withNan = Grid({20.0, NAN});
  EXPECT_FALSE(IsSameGrid(withNan, withNan));
  EXPECT_EQ(withNan.Frequencies.front(), 20.0);  // a NaN sorts last
  const SAflDataDescription fromHeader(SAflDataHeader{true, "n", 1.0, 2.0, 2, false, "a"}, {1.0, 2.0});
  EXPECT_EQ(fromHeader.Name, "n");
  EXPECT_EQ(fromHeader.Frequencies.size(), 2u);
}

TEST(CreateAflData, SortsPointsAndBuildsACustomGrid) {
  // The points arrive out of order and are sorted as whole rows, each response and delay staying
  // with its frequency.
  const auto data = CreateAflData({{3000.0, 3.0, 0.3}, {1000.0, 1.0, 0.1}, {20.0, 2.0, 0.2}}, std::nullopt, 1.5, 0.25);
  EXPECT_EQ(data->GetPoints(), (Points{{20.0, 2.0, 0.2}, {1000.0, 1.0, 0.1}, {3000.0, 3.0, 0.3}}));
  EXPECT_EQ(data->GetDescription().Frequencies, (std::vector<double>{20.0, 1000.0, 3000.0}));
  EXPECT_EQ(data->GetDescription().StartFrequency, 20.0);
  EXPECT_EQ(data->GetDescription().EndFrequency, 3000.0);
  EXPECT_EQ(data->GetTransferAndDelay(), std::make_pair(1.5, 0.25));
  data->SetTransferAndDelay({-2.0, 3.0});
  EXPECT_EQ(data->GetTransfer(), -2.0);
  EXPECT_EQ(data->GetDelay(), 3.0);
  // With a description the points are not compared with it.
  const auto onDefault = CreateAflData({{5.0, 1.0, 0.0}}, CreateDefaultFrequencyCollection());
  EXPECT_EQ(onDefault->GetDescription().Frequencies.size(), 355u);
  EXPECT_EQ(onDefault->GetPoints().size(), 1u);
  EXPECT_TRUE(CAflData(Grid({1.0})).GetPoints().empty());
}

// Source points at 100, 1000 and 10000 Hz (x = 2, 3, 4); those at 0 Hz and below are dropped.
const Points kThree = {{1000.0, 6.0, 0.2}, {100.0, 2.0, 0.1}, {10000.0, -6.0, 0.4}, {0.0, 99.0, 99.0}, {-50.0, 99.0, 99.0}};

double ResponseAt(const Points& source, double f, InterpolationType type, EndCondition low, EndCondition high) {
  return ResampleAflPoints(source, {f}, type, low, high).at(0).Response;
}

TEST(Resample, LinearMethodAndEndConditions) {
  using enum EndCondition;
  const auto linear = InterpolationType::Linear;
  struct Case {
    const char* what;
    double f;
    EndCondition low, high;
    double response;
  };
  // The source gives 2, 6 and -6 at 100, 1000 and 10000 Hz. 316 Hz is halfway in log10 f, so 4.
  // Roll-off falls 18 per octave: -16 at 50 Hz, -42 at 40000 Hz. Linear continues the edge slope
  // per decade: 4 gives -2 at 10 Hz, -12 gives -18 at 100000 Hz. The two edges differ: a target at
  // the first point goes through the low condition, so Zero gives 0 there, while the last point
  // counts as inside.
  const Case cases[] = {
      {"inside, linear in log10 f", std::sqrt(100.0 * 1000.0), Flat, Flat, 4.0},
      {"at an inner point", 1000.0, Zero, Zero, 6.0},
      {"roll-off one octave below", 50.0, RollOff, Flat, 2.0 - 18.0},
      {"roll-off two octaves above", 40000.0, Flat, RollOff, -6.0 - 36.0},
      {"flat below", 10.0, Flat, Flat, 2.0},
      {"linear slope below", 10.0, Linear, Flat, 2.0 - 4.0},
      {"linear slope above", 100000.0, Flat, Linear, -18.0},
      {"zero outside", 20000.0, Flat, Zero, 0.0},
      {"zero at the first point itself", 100.0, Zero, Flat, 0.0},
      {"roll-off at the first point gives that point", 100.0, RollOff, Flat, 2.0},
      {"the last point itself is inside", 10000.0, Zero, Zero, -6.0},
      {"an unknown condition counts as zero", 20000.0, Flat, static_cast<EndCondition>(9), 0.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(ResponseAt(kThree, c.f, linear, c.low, c.high), c.response, 1e-9) << c.what;
  // Group delay: interpolated inside, the edge's outside except for Zero.
  const Points out = ResampleAflPoints(kThree, {50.0, 1000.0 * std::sqrt(10.0), 40000.0}, linear, RollOff, Linear);
  // The middle target has log10 f = 3.5, halfway between delays 0.2 and 0.4. A Linear end extends
  // only the response: the delay above the range stays at 0.4.
  EXPECT_NEAR(out[0].GroupDelay, 0.1, 1e-12);
  EXPECT_NEAR(out[1].GroupDelay, 0.3, 1e-12);
  EXPECT_NEAR(out[2].GroupDelay, 0.4, 1e-12);
  EXPECT_EQ(out[1].Frequency, 1000.0 * std::sqrt(10.0));
  // One source point with Linear ends: both sides take its values.
  const Points single = ResampleAflPoints({{500.0, 2.0, 0.5}}, {100.0, 1000.0}, linear, Linear, Linear);
  EXPECT_EQ(single, (Points{{100.0, 2.0, 0.5}, {1000.0, 2.0, 0.5}}));
  // No source point above 0 Hz: every target 0.
  EXPECT_EQ(ResampleAflPoints({{0.0, 5.0, 5.0}}, {100.0}, linear, Flat, Flat), (Points{{100.0, 0.0, 0.0}}));
}

TEST(Resample, CubicMethod) {
  using enum EndCondition;
  const auto cubic = InterpolationType::Cubic;
  // Points on y = x^2 (x = log10 f from 1 to 5); inner slopes are central differences.
  Points parabola;
  for (int x = 1; x <= 5; ++x) parabola.push_back({std::pow(10.0, x), double(x * x), 0.0});
  // Inner interval 3..4: k1 = (16 - 4) / 2 = 6, k2 = (25 - 9) / 2 = 8, u = 0.5: 12.5 + 0.25 (0.5 (6 - 7) + 0.5 (7 - 8)).
  EXPECT_NEAR(ResponseAt(parabola, std::pow(10.0, 3.5), cubic, Flat, Flat), 12.25, 1e-9);
  // First interval 1..2 with a flat start: k1 = 0, k2 = (9 - 1) / 2 = 4: 2.5 + 0.25 (0.5 (0 - 3) + 0.5 (3 - 4)).
  EXPECT_NEAR(ResponseAt(parabola, std::pow(10.0, 1.5), cubic, Flat, Flat), 2.0, 1e-9);
  // Roll-off start slope 18 / log10 2 per decade.
  const double m = 18.0 / std::log10(2.0);
  // m is about 59.8, so the expected value is near 9.47: the steep start lifts the curve above
  // both neighbours, 1 and 4.
  EXPECT_NEAR(ResponseAt(parabola, std::pow(10.0, 1.5), cubic, RollOff, Flat), 2.5 + 0.25 * (0.5 * (m - 3) - 0.5),
              1e-9);
  // Last interval 4..5 with a linear end: k2 = (25 - 16) = 9, k1 = (25 - 9) / 2 = 8.
  EXPECT_NEAR(ResponseAt(parabola, std::pow(10.0, 4.5), cubic, Flat, Linear), 20.5 + 0.25 * (0.5 * (8 - 9) + 0.5 * (9 - 9)),
              1e-9);
  // Outside the range the end conditions apply as for the linear method.
  EXPECT_NEAR(ResponseAt(parabola, 1.0, cubic, Linear, Flat), 1.0 - 3.0, 1e-9);
  // Fewer than three points above 0 Hz: linear.
  EXPECT_NEAR(ResponseAt({{100.0, 0.0, 0.0}, {1000.0, 6.0, 0.0}, {0.0, 1.0, 1.0}}, std::sqrt(1e5), cubic, Flat, Flat),
              3.0, 1e-9);
}

TEST(Resample, OwnGridGivesACopyOtherwiseInterpolates) {
  const auto data = CreateAflData(kThree, std::nullopt, 2.0, 0.5);
  // Interpolation would drop the source points at 0 and -50 Hz, and their 99 could not come back.
  // Equal points therefore show that a matching grid copies them, whatever the method and end
  // conditions.
  const auto same = data->Resample(data->GetDescription(), InterpolationType::Cubic, EndCondition::Zero,
                                   EndCondition::Zero);
  EXPECT_NE(same.get(), data.get());
  EXPECT_EQ(same->GetPoints(), data->GetPoints());
  EXPECT_EQ(same->GetTransferAndDelay(), data->GetTransferAndDelay());
  const auto other = data->Resample(Grid({50.0, 316.0}), InterpolationType::Linear, EndCondition::RollOff,
                                    EndCondition::Flat);
  EXPECT_EQ(other->GetDescription().Frequencies, (std::vector<double>{50.0, 316.0}));
  EXPECT_NEAR(other->GetPoints()[0].Response, 2.0 - 18.0, 1e-9);
  EXPECT_EQ(other->GetTransferAndDelay(), std::make_pair(2.0, 0.5));
}

TEST(FreeOperations, AverageAddSubtractInvert) {
  const Points band = {{299.0, 100.0, 1.0}, {300.0, 1.0, 0.1}, {1000.0, 2.0, 0.2}, {3000.0, 3.0, 0.3}, {3001.0, 50.0, 5.0}};
  // Both limits belong to the band: 300 and 3000 count, 299 and 3001 do not, so (1 + 2 + 3) / 3 =
  // 2. A band without points gives zeros instead of 0 / 0.
  const auto [response, groupDelay] = AverageAflPointsInBand(band, 300.0, 3000.0);
  EXPECT_DOUBLE_EQ(response, 2.0);
  EXPECT_DOUBLE_EQ(groupDelay, 0.2);
  EXPECT_EQ(AverageAflPointsInBand(band, 5.0, 6.0), std::make_pair(0.0, 0.0));

  // First plus scale times second: 1 + 2 * 3 = 7 and 1 + 2 * 4 = 9, at the first list's frequency;
  // the frequencies need not match. An empty first list gives an empty result although the sizes
  // differ, whereas one point against two throws.
  EXPECT_EQ(AddScaledAflPoints({{1.0, 1.0, 1.0}}, {{2.0, 3.0, 4.0}}, 2.0), (Points{{1.0, 7.0, 9.0}}));
  EXPECT_TRUE(AddScaledAflPoints({}, {{2.0, 3.0, 4.0}}, 2.0).empty());
  ExpectException([] { AddScaledAflPoints({{1, 1, 1}}, {{1, 1, 1}, {2, 2, 2}}, 1.0); }, "Vector sizes should be equal",
                  Kestrune::InvalidArgument);

  const auto a = CreateAflData({{100.0, 3.0, 0.5}, {1000.0, -1.0, 0.25}}, std::nullopt, 4.0, 1.0);
  const auto zero = SubtractAflData(*a, *a);
  for (const SAflPoint& p : zero->GetPoints()) EXPECT_EQ(std::make_pair(p.Response, p.GroupDelay), std::make_pair(0.0, 0.0));
  EXPECT_EQ(zero->GetTransferAndDelay(), std::make_pair(0.0, 0.0));
  // B on another grid is resampled linearly with flat ends first.
  const auto b = CreateAflData({{100.0, 1.0, 0.0}, {10000.0, 3.0, 0.0}}, std::nullopt, 1.0, 0.5);
  const auto difference = SubtractAflData(*a, *b);
  EXPECT_EQ(difference->GetDescription().Frequencies, a->GetDescription().Frequencies);
  // 1000 Hz is midway between 100 and 10000 Hz on the log scale, so b counts as 2 there. Transfer
  // and delay are subtracted as well: 4 - 1 = 3 and 1 - 0.5 = 0.5.
  EXPECT_NEAR(difference->GetPoints()[1].Response, -1.0 - 2.0, 1e-12);
  EXPECT_EQ(difference->GetTransferAndDelay(), std::make_pair(3.0, 0.5));

  const auto inverted = InvertAflData(*a);
  EXPECT_EQ(inverted->GetPoints(), (Points{{100.0, -3.0, -0.5}, {1000.0, 1.0, -0.25}}));
  EXPECT_EQ(inverted->GetTransferAndDelay(), std::make_pair(-4.0, -1.0));
  ExpectException([] { InvertAflData(*CreateAflData({{1, 1, 1}}, Grid({1.0, 2.0}))); }, "Vector sizes should be equal",
                  Kestrune::InvalidArgument);
}

TEST(FreeOperations, SmoothKernelWidths) {
  // A single spike at index 40 of 81 points spreads into the kernel: 9, 15 and 33 values for widths 1, 2, 5.
  Points points;
  // With 40 points on each side of the spike, even the kernel of 33 values stays clear of the
  // ends, so the sum remains 1. The frequencies stay below 19000 Hz, which lets the group delay
  // spread exactly like the response.
  for (int k = 0; k < 81; ++k) points.push_back({100.0 + k, k == 40 ? 1.0 : 0.0, k == 40 ? 1.0 : 0.0});
  const auto spike = CreateAflData(points, std::nullopt, 1.0, 2.0);
  for (const auto& [width, length] : {std::pair{1.0, 9}, {2.0, 15}, {5.0, 33}}) {
    const auto smoothed = SmoothAflData(*spike, width);
    int nonZero = 0;
    double sum = 0.0;
    for (const SAflPoint& p : smoothed->GetPoints()) {
      nonZero += p.Response != 0.0;
      sum += p.Response;
    }
    EXPECT_EQ(nonZero, length) << width;
    EXPECT_NEAR(sum, 1.0, 1e-12) << width;
    EXPECT_NEAR(smoothed->GetPoints()[40].Response, smoothed->GetPoints()[40].GroupDelay, 1e-15);
    EXPECT_EQ(smoothed->GetTransferAndDelay(), std::make_pair(1.0, 2.0));
  }
  // Ends take the edge points; group delays from 19000 Hz up count as 0.
  const auto edges = SmoothAflData(*CreateAflData({{18000.0, 2.0, 1.0}, {19000.0, 2.0, 1.0}}), 1.0);
  // Two equal responses with repeated edges average to 2 again. The group delays enter as 1 and 0,
  // so both results mix them, and the first point, on the side of the 1, keeps more of it.
  for (const SAflPoint& p : edges->GetPoints()) EXPECT_NEAR(p.Response, 2.0, 1e-12);
  EXPECT_LT(edges->GetPoints()[0].GroupDelay, 1.0);
  EXPECT_GT(edges->GetPoints()[0].GroupDelay, edges->GetPoints()[1].GroupDelay);
  EXPECT_EQ(SmoothAflData(*spike, 0.0)->GetPoints(), spike->GetPoints());
}

TEST(FreeOperations, OffsetBaseValueCopy) {
  const auto a = CreateAflData({{100.0, 1.0, 0.5}}, std::nullopt, 2.0, 0.75);
  // Raising the points by 3 lowers the transfer by 3, so their sum stays: 1 + 2 = 4 - 1. Setting
  // the base value replaces the transfer and leaves the points, so there the sum changes.
  const auto raised = OffsetAflData(*a, 3.0);
  EXPECT_EQ(raised->GetPoints(), (Points{{100.0, 4.0, 0.5}}));
  EXPECT_EQ(raised->GetTransferAndDelay(), std::make_pair(-1.0, 0.75));
  const auto based = SetAflDataBaseValue(*a, 0.0);
  EXPECT_EQ(based->GetPoints(), a->GetPoints());
  EXPECT_EQ(based->GetTransferAndDelay(), std::make_pair(0.0, 0.75));
  const auto copy = CopyAflData(*a);
  EXPECT_EQ(copy->GetPoints(), a->GetPoints());
  EXPECT_TRUE(IsSameGrid(copy->GetDescription(), a->GetDescription()));
  EXPECT_EQ(copy->GetTransferAndDelay(), a->GetTransferAndDelay());
}

TEST(CreateAflDataFromResponse, TriangularAveragesLessTheMidBandMean) {
  // A constant magnitude of 2 on every bin: every point 20 log10 2 before the mean is taken out.
  Kestrune::DSP::Analysis::Spectrum bins(1024, {2.0 * 32.0, 0.0});
  SFrequencyResponseData response(bins, 1.0, 48000.0);  // |X| / sqrt(1024) = 2
  const auto data = CreateAflDataFromResponse(response, CreateDefaultFrequencyCollection());
  // 1e-6 is added to the magnitude before the logarithm, which keeps a magnitude of 0 finite.
  // 8.6859 is 20 / ln 10, so the transfer is about 6.02 dB; it holds the mean taken out of the
  // points, which leaves them at 0.
  EXPECT_NEAR(data->GetTransfer(), std::log(2.000001) * 8.685889638065037, 1e-12);
  EXPECT_EQ(data->GetDelay(), 0.0);
  EXPECT_EQ(data->GetDescription().Name, "LOG_355_20_22000");
  for (const SAflPoint& p : data->GetPoints()) {
    EXPECT_NEAR(p.Response, 0.0, 1e-12) << p.Frequency;
    EXPECT_EQ(p.GroupDelay, 0.0);
  }
  // A magnitude rising by bin: the triangle around a bin's own frequency gives that bin when the neighbours
  // are a bin away.
  Kestrune::DSP::Analysis::Spectrum ramp(64);
  for (size_t k = 0; k < 32; ++k) ramp[k] = {double(k), 0.0};
  SFrequencyResponseData rising(ramp, 1.0 / 64, 6400.0);  // bins every 100 Hz, magnitude = k
  const auto points = CreateAflDataFromResponse(rising, Grid({1000.0, 1100.0, 1200.0}));
  const double transfer = points->GetTransfer();
  // Adding the transfer puts back the mean that was taken out. 1100 Hz is bin 11, so the sum is 20
  // log10 11, about 20.83 dB.
  EXPECT_NEAR(points->GetPoints()[1].Response + transfer, std::log(11.000001) * 8.685889638065037, 1e-9);
  // The neighbour closer than one bin moves out: 1000 Hz averages 900..1100 symmetrically.
  EXPECT_NEAR(points->GetPoints()[0].Response + transfer, std::log(10.000001) * 8.685889638065037, 1e-6);
}

}  // namespace
