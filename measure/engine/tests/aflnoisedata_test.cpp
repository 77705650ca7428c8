/*
 * Checks how a measured curve is judged against a noise curve on the same frequency grid, and how
 * several curves are combined. Small curves are built from lambdas, a measurement and a noise are
 * joined into a pair, and the pair yields a window: the longest run of points whose margin over
 * the noise is at least 10 dB. Extending, subtracting and averaging pairs then work from these
 * windows, given as inclusive point indices. The last tests cover the band found around a stimulus
 * peak and a collection that averages energies instead of decibels.
 */
#include "measure/engine/aflnoisedata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/shared/tests/expectexception.h"
#include "measure/engine/afldatacollection.h"

namespace {

using Kestrune::ExpectException;
using Kestrune::UnexpectedError;
using Points = std::vector<SAflPoint>;

// A point set on the grid with response(f) and group delay f / 1000.
std::shared_ptr<CAflData> OnGrid(const SAflDataDescription& grid, const std::function<double(double)>& response,
                                 double transfer = 0.0) {
  Points points;
  for (const double f : grid.Frequencies) points.push_back({f, response(f), f / 1000.0});
  return CreateAflData(points, grid, transfer, 0.0);
}

// The frequency is the index plus one here, so 5 to 9 Hz are the indices 4 to 8 in the window
// checks below.
SAflDataDescription TenPoints() { return CreateCustomFrequencyCollection({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); }

// The pair whose measurement stands 20 dB above a silent noise where `clean` holds, 0 dB elsewhere.
std::shared_ptr<CAflNoiseData> Pair(const SAflDataDescription& grid, const std::function<bool(double)>& clean) {
  // Both curves have transfer 0, so the margin is just the difference of the responses: 20 dB
  // passes the 10 dB limit and 0 dB fails it.
  return std::make_shared<CAflNoiseData>(OnGrid(grid, [&](double f) { return clean(f) ? 20.0 : 0.0; }),
                                         OnGrid(grid, [](double) { return 0.0; }));
}

TEST(NoiseWindow, LongestCleanRun) {
  const SAflDataDescription grid = TenPoints();
  struct Case {
    const char* what;
    std::function<bool(double)> clean;
    uint64_t first, last;
  };
  // A run that reaches the last point has no noisy point after it to close it, so it must still be
  // compared at the end: 8 to 10 Hz has to beat the single point at 1 Hz. With no clean point the
  // result is 0 and 0, which reads the same as a window holding only the first point.
  const Case cases[] = {
      {"clean everywhere", [](double) { return true; }, 0, 9},
      {"the longer run", [](double f) { return f <= 2 || (f >= 5 && f <= 9); }, 4, 8},
      {"equal runs: the lower", [](double f) { return (f >= 2 && f <= 3) || (f >= 6 && f <= 7); }, 1, 2},
      {"the run open at the end", [](double f) { return f == 1 || f >= 8; }, 7, 9},
      {"no clean point", [](double) { return false; }, 0, 0},
  };
  for (const Case& c : cases) {
    const auto pair = Pair(grid, c.clean);
    EXPECT_EQ(pair->GetWindowFirst(), c.first) << c.what;
    EXPECT_EQ(pair->GetWindowLast(), c.last) << c.what;
  }
  const auto everywhere = Pair(grid, [](double) { return true; });
  EXPECT_EQ(everywhere->GetWindowedPoints(), everywhere->GetPoints());
  const auto run = Pair(grid, [](double f) { return f >= 5 && f <= 9; });
  // Both ends belong to the window: 8 - 4 + 1 = 5 points. The assertion stops the test before
  // front() and back() could be called on an empty vector.
  ASSERT_EQ(run->GetWindowedPoints().size(), 5u);
  EXPECT_EQ(run->GetWindowedPoints().front().Frequency, 5.0);
  EXPECT_EQ(run->GetWindowedPoints().back().Frequency, 9.0);
}

TEST(NoiseWindow, MarginOfExactlyTenDecibelsIsClean) {
  const SAflDataDescription grid = TenPoints();
  // Measurement response + Transfer against noise response + Transfer: (5 + 7) - (-1 + 3) = 10.
  const auto pair = std::make_shared<CAflNoiseData>(OnGrid(grid, [](double f) { return f > 5 ? 5.0 : 4.9; }, 7.0),
                                                    OnGrid(grid, [](double) { return -1.0; }, 3.0));
  // Up to 5 Hz the margin is (4.9 + 7) - (-1 + 3) = 9.9, just too little. The responses alone
  // differ by only 6 dB at the clean points, so the window would be lost if the transfers were
  // left out.
  EXPECT_EQ(pair->GetWindowFirst(), 5u);
  EXPECT_EQ(pair->GetWindowLast(), 9u);
}

TEST(NoiseWindow, LowNoiseFlagOnTheDefaultGrid) {
  const SAflDataDescription grid = CreateDefaultFrequencyCollection();
  int below = 0, above = 0;
  // The comma operator keeps both additions in the one loop body.
  for (const double f : grid.Frequencies) below += f < 150.0, above += f > 10000.0;
  EXPECT_EQ(below, 102);
  EXPECT_EQ(above, 40);
  // No clean point: 355 - 142 = 213 points left out, far more than 20.
  const auto noisy = Pair(grid, [](double) { return false; });
  EXPECT_EQ(noisy->GetWindowFirst(), 0u);
  EXPECT_EQ(noisy->GetWindowLast(), 0u);
  EXPECT_FALSE(noisy->IsLowNoise());
  // Noise below 150 Hz and above 10 kHz does not count; 20 noisy points in between still pass, 21 do not.
  EXPECT_TRUE(Pair(grid, [](double f) { return f >= 150.0 && f <= 10000.0; })->IsLowNoise());
  // The first 102 points lie below 150 Hz, so counting starts at index 102. Noisy points up to
  // index 121 make 20, and up to index 122 they make 21.
  EXPECT_TRUE(Pair(grid, [&](double f) { return f < 150.0 || f > 10000.0 || f > grid.Frequencies[121]; })->IsLowNoise());
  EXPECT_FALSE(Pair(grid, [&](double f) { return f < 150.0 || f > 10000.0 || f > grid.Frequencies[122]; })->IsLowNoise());
}

TEST(NoiseData, PairChecksAndForwarding) {
  const SAflDataDescription grid = TenPoints();
  const auto measurement = OnGrid(grid, [](double f) { return f; }, 2.0);
  const auto noise = OnGrid(grid, [](double) { return -30.0; });
  // A null noise is refused with the same error as a noise on another grid.
  ExpectException([&] { CAflNoiseData(measurement, nullptr); }, "Incompatbile frequencies", UnexpectedError);
  ExpectException([&] { CAflNoiseData(measurement, OnGrid(CreateCustomFrequencyCollection({1, 2}), [](double) { return 0.0; })); },
                  "Incompatbile frequencies", UnexpectedError);
  CAflNoiseData pair(measurement, noise);
  // The addresses are compared, not the values: the pair hands out the measurement's own points
  // and keeps no copy.
  EXPECT_EQ(&pair.GetPoints(), &measurement->GetPoints());
  EXPECT_EQ(pair.GetNoise(), noise);
  EXPECT_EQ(pair.GetNoisePoints(), noise->GetPoints());
  EXPECT_EQ(pair.GetTransfer(), 2.0);
  // The call goes through to the shared measurement, so everyone else holding that object sees the
  // new values too.
  pair.SetTransferAndDelay({5.0, 1.0});
  EXPECT_EQ(measurement->GetTransferAndDelay(), std::make_pair(5.0, 1.0));
  // On its own grid the pair returns the measurement object itself, whatever interpolation is
  // asked for. A different grid is an error.
  EXPECT_EQ(pair.Resample(grid, InterpolationType::Cubic, EndCondition::Zero, EndCondition::Zero), measurement);
  ExpectException([&] { pair.Resample(CreateDefaultFrequencyCollection(), InterpolationType::Linear, EndCondition::Flat, EndCondition::Flat); },
                  "Incompatible frequencies", UnexpectedError);
}

TEST(NoiseData, ExtendOutsideWindow) {
  const SAflDataDescription grid = TenPoints();
  const auto pair = Pair(grid, [](double f) { return f >= 4 && f <= 6; });  // window 3..5
  const auto other = OnGrid(grid, [](double f) { return -f; }, 9.0);
  const auto extended = pair->ExtendOutsideWindow(*other);
  const Points& points = extended->GetPoints();
  ASSERT_EQ(points.size(), 10u);
  // Below: the other curve shifted by 20 - (-4) at index 3; above: by 20 - (-6) at index 5. Group delays match.
  EXPECT_DOUBLE_EQ(points[0].Response, -1.0 + 24.0);
  // Inside the window the measurement stays as it is, here at 5 Hz.
  EXPECT_DOUBLE_EQ(points[4].Response, 20.0);
  // Each side has its own shift. At the upper seam, 6 Hz, the shifted curve gives -6 + 26 = 20,
  // which meets the measurement without a step, and at 10 Hz it has fallen to 16.
  EXPECT_DOUBLE_EQ(points[9].Response, -10.0 + 26.0);
  for (const SAflPoint& p : points) EXPECT_DOUBLE_EQ(p.GroupDelay, p.Frequency / 1000.0);
  EXPECT_EQ(extended->GetTransfer(), 0.0);  // the measurement's pair
  ExpectException([&] { pair->ExtendOutsideWindow(*OnGrid(CreateCustomFrequencyCollection({1}), [](double) { return 0.0; })); },
                  "Incompabile frequencies", UnexpectedError);
}

TEST(NoiseData, SubtractPairsOverlapsTheWindows) {
  const SAflDataDescription grid = TenPoints();
  const auto a = Pair(grid, [](double f) { return f >= 2 && f <= 7; });  // 1..6
  const auto b = Pair(grid, [](double f) { return f >= 4 && f <= 9; });  // 3..8
  const auto difference = SubtractAflNoiseData(*a, *b);
  // The higher of the two firsts and the lower of the two lasts: max(1, 3) = 3 and min(6, 8) = 6.
  EXPECT_EQ(difference->GetWindowFirst(), 3u);
  EXPECT_EQ(difference->GetWindowLast(), 6u);
  EXPECT_EQ(difference->IsLowNoise(), a->IsLowNoise() && b->IsLowNoise());
  // The subtraction covers the whole grid, not just the common window: 20 - 0 here, while points
  // clean in both pairs give 20 - 20 = 0.
  EXPECT_DOUBLE_EQ(difference->GetPoints()[1].Response, 20.0);  // 2 Hz: clean in a only
  EXPECT_EQ(difference->GetNoisePoints(), difference->GetPoints());
  EXPECT_EQ(difference->GetWindowedPoints().size(), 4u);
  // Windows that do not overlap leave first above last; the windowed points are then none.
  const auto apart = SubtractAflNoiseData(*Pair(grid, [](double f) { return f <= 2; }), *Pair(grid, [](double f) { return f >= 8; }));
  // The windows 0..1 and 7..9 give first 7 and last 1. A count taken as last - first + 1 would be
  // -5, so the order has to be tested before sizing or indexing anything.
  EXPECT_GT(apart->GetWindowFirst(), apart->GetWindowLast());
  EXPECT_TRUE(apart->GetWindowedPoints().empty());
  EXPECT_EQ(apart->ExtendOutsideWindow(*apart)->GetPoints(), apart->GetPoints());
  ExpectException([&] { SubtractAflNoiseData(*a, *Pair(CreateCustomFrequencyCollection({1, 2}), [](double) { return true; })); },
                  "Incompatible frequencies", UnexpectedError);
}

TEST(NoiseData, AverageOfWindows) {
  const SAflDataDescription grid = TenPoints();
  const auto a = Pair(grid, [](double f) { return f <= 5; });
  const auto b = Pair(grid, [](double f) { return f >= 5; });
  // One shared point is not enough for an average, and the answer is null rather than an
  // exception, so callers must test for it.
  EXPECT_EQ(AverageAflNoiseData({a, b}), nullptr);  // only 5 Hz in both windows
  EXPECT_EQ(AverageAflNoiseData({}), nullptr);
  const auto c = std::make_shared<CAflNoiseData>(OnGrid(grid, [](double f) { return f <= 6 ? 40.0 : 0.0; }),
                                                 OnGrid(grid, [](double) { return 0.0; }));
  // The mean is taken over decibels: (20 + 40) / 2 = 30. An energy average would give about 37 dB.
  const auto average = AverageAflNoiseData({a, c});  // 1..5 Hz shared: means 30 dB, then resampled onto the grid
  ASSERT_NE(average, nullptr);
  EXPECT_TRUE(IsSameGrid(average->GetDescription(), grid));
  const Points& points = average->GetPoints();
  EXPECT_DOUBLE_EQ(points[2].Response, 30.0);
  EXPECT_DOUBLE_EQ(points[2].GroupDelay, 0.003);
  // Both inputs are 0 dB at 10 Hz, yet the result is 30: values outside the shared window are not
  // averaged but continued from its edge.
  EXPECT_DOUBLE_EQ(points[9].Response, 30.0);  // flat above
}

TEST(NoiseData, FromResponses) {
  using Kestrune::DSP::Analysis::Spectrum;
  const SAflDataDescription grid = CreateDefaultFrequencyCollection();
  // Flat stimulus, response 2 x stimulus, noise at a hundredth of it.
  SFrequencyResponseData stimulus(Spectrum(4096, {64.0, 0.0}), 1.0, 48000.0);
  SFrequencyResponseData response(Spectrum(4096, {128.0, 0.0}), 1.0, 48000.0);
  SFrequencyResponseData noise(Spectrum(4096, {0.64, 0.0}), 1.0, 48000.0);
  CAflNoiseData withoutNoise(response, stimulus, std::nullopt, grid);
  EXPECT_TRUE(withoutNoise.GetNoisePoints().empty());
  EXPECT_EQ(withoutNoise.GetNoise(), nullptr);
  // Without a noise recording the window spans the whole grid, but the pair still does not count
  // as low noise. A full window alone therefore does not show that noise was measured.
  EXPECT_FALSE(withoutNoise.IsLowNoise());
  EXPECT_EQ(withoutNoise.GetWindowFirst(), 0u);
  EXPECT_EQ(withoutNoise.GetWindowLast(), 354u);
  EXPECT_NEAR(withoutNoise.GetTransfer(), 20.0 * std::log10(2.0), 1e-5);
  CAflNoiseData withNoise(response, stimulus, noise, grid);
  EXPECT_NEAR(withNoise.GetNoise()->GetTransfer(), 20.0 * std::log10(0.01), 2e-3);
  // The measurement lies near +6 dB and the noise near -40 dB, a margin of about 46 dB at each
  // point.
  EXPECT_EQ(withNoise.GetWindowFirst(), 0u);
  EXPECT_EQ(withNoise.GetWindowLast(), 354u);
  EXPECT_TRUE(withNoise.IsLowNoise());
}

TEST(NoiseData, StimulusBand) {
  // For a double, min() is the smallest positive normal value, not the most negative one. The two
  // limits stand for a side of the band that is open.
  const double lowest = std::numeric_limits<double>::min(), highest = std::numeric_limits<double>::max();
  EXPECT_EQ(FindStimulusBand({}), std::make_pair(lowest, highest));
  const Points points = {{10, -70}, {20, -50}, {30, 1}, {40, -58.9}, {50, -60}, {60, -10}};
  // The peak is 1 dB at 30 Hz, so the limit is -59 dB. Going outwards, 40 Hz at -58.9 still
  // belongs and 50 Hz at -60 ends the band; 60 Hz at -10 is loud again but lies beyond that end.
  EXPECT_EQ(FindStimulusBand(points), std::make_pair(20.0, 40.0));
  // A neighbour already 60 dB down leaves that side open.
  EXPECT_EQ(FindStimulusBand({{10, -59}, {20, 1}, {30, 0}}), std::make_pair(lowest, 30.0));
  // No response above the smallest positive double: the first point is the peak, at that level.
  EXPECT_EQ(FindStimulusBand({{10, -5}, {20, -3}, {30, -70}}), std::make_pair(lowest, 20.0));
}

TEST(DataCollection, EnergyAverage) {
  const SAflDataDescription grid = TenPoints();
  CAflDataCollection collection(grid);
  // A collection with nothing added already has one zero point for each grid frequency, not an
  // empty list.
  for (const SAflPoint& p : collection.GetPoints()) EXPECT_EQ(std::make_pair(p.Response, p.GroupDelay), std::make_pair(0.0, 0.0));
  EXPECT_EQ(collection.GetPoints().size(), 10u);
  EXPECT_EQ(collection.GetTransferAndDelay(), std::make_pair(0.0, 0.0));
  const auto first = OnGrid(grid, [](double f) { return -f; }, 3.0);
  // A single curve must come back unchanged apart from the rounding of the way through energies,
  // hence the tolerance on the responses.
  collection.Add(first);
  for (size_t k = 0; k < 10; ++k) {
    EXPECT_NEAR(collection.GetPoints()[k].Response, first->GetPoints()[k].Response, 1e-12);
    EXPECT_DOUBLE_EQ(collection.GetPoints()[k].GroupDelay, first->GetPoints()[k].GroupDelay);
  }
  EXPECT_NEAR(collection.GetTransfer(), 3.0, 1e-12);
  // This curve is 10 dB lower in both response and transfer. The energies 1 and 0.1 average to
  // 0.55, or -2.6 dB, where a mean of decibels would give -5. At 1 Hz the response becomes about
  // -3.6, and the transfer about 0.4.
  collection.Add(OnGrid(grid, [](double f) { return -f - 10.0; }, -7.0));
  EXPECT_NEAR(collection.GetPoints()[0].Response, -1.0 + 10.0 * std::log10((1.0 + 0.1) / 2.0), 1e-12);
  EXPECT_NEAR(10.0 * std::log10((1.0 + 0.1) / 2.0), -2.6, 0.01);
  EXPECT_NEAR(collection.GetTransfer(), 3.0 + 10.0 * std::log10((1.0 + 0.1) / 2.0), 1e-12);
  // Setting the transfer has no effect here: it remains the average of what was added, unlike in a
  // pair, which passes the new value on.
  collection.SetTransferAndDelay({100.0, 100.0});
  EXPECT_NEAR(collection.GetTransfer(), 3.0 + 10.0 * std::log10((1.0 + 0.1) / 2.0), 1e-12);
  // This must be a copy. A reference would compare the points with themselves after the failed Add
  // and could not show that they were left alone.
  const Points before = collection.GetPoints();
  ExpectException([&] { collection.Add(OnGrid(CreateCustomFrequencyCollection({1}), [](double) { return 0.0; })); },
                  "Incompatible frequencies", UnexpectedError);
  EXPECT_EQ(collection.GetPoints(), before);
  // Unlike a pair, the collection accepts a different grid. 1 Hz is already one of its points, so
  // the value is expected back without any interpolation error.
  const auto resampled = collection.Resample(CreateCustomFrequencyCollection({1.0}), InterpolationType::Linear,
                                             EndCondition::Flat, EndCondition::Flat);
  EXPECT_NEAR(resampled->GetPoints().at(0).Response, before[0].Response, 1e-12);
}

}  // namespace
