/*
 * Checks how curves are read from text, built from lists, interpolated and added. Most tests run a
 * table of named cases through one function and print the case's name on failure, so a new rule
 * usually needs just a new row. The remaining tests cover what a table can't hold: sweeps over
 * many frequencies, a changed global locale, texts of 40 MB and sums of two responses. Parsed and
 * copied values are compared exactly, interpolated ones within a tolerance.
 */
#include "core/dsp/afresponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

#include "core/shared/exception.h"

namespace {

using Kestrune::DSP::InterpolateCurve;
using Kestrune::DSP::ParseCurveStream;
using Points = std::map<float, float>;

TEST(InterpolateCurve, Cases) {
  // Four points one decade apart: in log10 f the values are 0, 10, 20, 60 at 1, 2, 3, 4, whose cubic is
  // 10 (u - 1) + 5 (u - 1)(u - 2)(u - 3).
  const Points decades = {{10.0f, 0.0f}, {100.0f, 10.0f}, {1000.0f, 20.0f}, {10000.0f, 60.0f}};
  const Points two = {{100.0f, 2.0f}, {1000.0f, -4.0f}};
  // ln 0 is not finite, so neither the segment that starts at 0 Hz nor a cubic that has this point
  // as a neighbour can work in ln f.
  const Points zeroHz = {{0.0f, 5.0f}, {100.0f, 1.0f}, {1000.0f, 0.0f}, {10000.0f, 2.0f}};
  // The two middle points are one float step apart, about 0.00006 Hz. A query at exactly 1000 Hz
  // is expected to give (1 + 3) / 2 = 2, not the stored 1.
  const Points adjacent = {{500.0f, 0.0f}, {1000.0f, 1.0f}, {std::nextafter(1000.0f, 2000.0f), 3.0f}, {2000.0f, 7.0f}};
  struct Case {
    const char* what;
    Points points;
    float hz;
    float expected;
  };
  // The expected values tell the methods apart. At u = 2.5 the cubic gives 15 - 1.875 = 13.125,
  // where a straight line would give 15. In the outer segments it is the other way round: the line
  // gives 5 and 40, where the cubic would give 6.875 and 34.375.
  const Case cases[] = {
      {"empty", {}, 1000.0f, 0.0f},
      {"below lowest", two, 20.0f, 2.0f},
      {"at lowest", two, 100.0f, 2.0f},
      {"at highest", two, 1000.0f, -4.0f},
      {"above highest", two, 20000.0f, -4.0f},
      {"linear in ln f", two, std::sqrt(100.0f * 1000.0f), -1.0f},
      {"cubic inside", decades, std::pow(10.0f, 2.5f), 13.125f},
      {"inner point", decades, 100.0f, 10.0f},
      {"first segment is linear", decades, std::pow(10.0f, 1.5f), 5.0f},
      {"last segment is linear", decades, std::pow(10.0f, 3.5f), 40.0f},
      {"below 0 Hz node linear in f", zeroHz, 50.0f, 3.0f},
      {"cubic falls back to linear beside 0 Hz", zeroHz, std::sqrt(100.0f * 1000.0f), 0.5f},
      {"nodes closer than the float epsilon give the mean", adjacent, 1000.0f, 2.0f},
      {"NaN query", two, std::numeric_limits<float>::quiet_NaN(), 2.0f},
  };
  for (const auto& c : cases) EXPECT_NEAR(InterpolateCurve(c.points, c.hz), c.expected, 1e-4f) << c.what;
}

TEST(InterpolateCurve, FiniteEverywhere) {
  // A zero-hertz point, nodes too close for the cubic, and (from a damaged file) gains near the float limits.
  const Points curves[] = {{{0.0f, 0.0f}, {1e-30f, 1.0f}, {20.0f, 3.0f}, {20.000002f, -3.0f}, {22000.0f, 0.0f}},
                           {{-5.0f, 2.0f}, {1e-30f, -3.4e38f}, {20.0f, 1.0f}, {3.4e38f, 1.0f}},
                           {{10.0f, 3.4e38f}, {10.000001f, 3.4e38f}, {100.0f, -3.4e38f}, {1000.0f, 3.4e38f}}};
  for (const Points& points : curves) {
    // The added 0.001 gets the sweep away from 0, where multiplying alone would stay; after that
    // the steps grow to about 1 percent.
    for (float hz = 0.0f; hz < 30000.0f; hz = hz * 1.01f + 0.001f)
      EXPECT_TRUE(std::isfinite(InterpolateCurve(points, hz))) << hz;
  }
}

TEST(ParseCurveStream, Cases) {
  struct Case {
    const char* what;
    const char* text;
    Points expected;
  };
  // A line that can't be read is dropped whole and alone: the "40 2" after it has to come through.
  // "20 1,5" must not be cut down to a gain of 1, whereas a third column separated by a space is
  // ignored.
  const Case cases[] = {
      {"tilt shape", "10 0.5\n 20 0.5\n 1000 0\n 20000 -0.5\n 22000 -0.5\n",
       {{10.0f, 0.5f}, {20.0f, 0.5f}, {1000.0f, 0.0f}, {20000.0f, -0.5f}, {22000.0f, -0.5f}}},
      {"header line", "#CurveType\tTarget\n20 1\n", {{20.0f, 1.0f}}},
      {"empty lines", "\n\n20 1\n\n", {{20.0f, 1.0f}}},
      {"carriage returns", "20 1\r\n40 2\r\n", {{20.0f, 1.0f}, {40.0f, 2.0f}}},
      {"no final line feed", "20 1\n40 2", {{20.0f, 1.0f}, {40.0f, 2.0f}}},
      {"comma separated", "20,1\n40 2\n", {{40.0f, 2.0f}}},
      {"decimal comma", "20 1,5\n40 2\n", {{40.0f, 2.0f}}},
      {"NaN and infinity", "nan 1\n20 nan\n30 inf\n40 2\n", {{40.0f, 2.0f}}},
      {"missing column", "20\n40 2\n", {{40.0f, 2.0f}}},
      {"extra column", "20 1 0.5\n", {{20.0f, 1.0f}}},
      {"signs, tabs and exponents", "  +20\t-1.5e0  \n2e3 .25\n", {{20.0f, -1.5f}, {2000.0f, 0.25f}}},
      {"zero hertz", "0 0\n20 1\n", {{0.0f, 0.0f}, {20.0f, 1.0f}}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(ParseCurveStream(in).amplitude, c.expected) << c.what;
  }
}

// A locale whose decimal point is a comma, as many users have.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(ParseCurveStream, DecimalPointIgnoresTheLocale) {
  // The locale object owns the new facet and deletes it with its last copy. The global locale is
  // set before the stream is built, because a stream takes the global locale at construction.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  std::istringstream in("20 1.5\n40 2,5\n");
  in.imbue(std::locale());
  const AFResponse response = ParseCurveStream(in);
  // Put back before the check, so that the comma doesn't reach the failure message or later tests.
  std::locale::global(previous);
  EXPECT_EQ(response.amplitude, (Points{{20.0f, 1.5f}}));
}

TEST(ParseCurveStream, TextBeyondTheBoundIsRefused) {
  std::string text;
  for (int i = 0; i < 20000000; ++i) text += "1,";  // 40 MB on one line: no point
  {
    // These 40,000,006 bytes are within the default bound. The endless first line yields no point,
    // yet the line after it is still read.
    std::istringstream in(text + "\n20 1\n");
    EXPECT_EQ(ParseCurveStream(in).amplitude, (Points{{20.0f, 1.0f}}));
  }
  // One bound far below the text and one a single byte short of it; with the 10-byte text at the
  // end, this fixes the bound as inclusive.
  for (const std::size_t maxBytes : {std::size_t{1} << 20, text.size() - 1}) {
    std::istringstream in(text);
    try {
      ParseCurveStream(in, maxBytes);
      // Reached only if nothing was thrown.
      ADD_FAILURE() << "read beyond " << maxBytes;
    } catch (const Kestrune::CException& e) {
      EXPECT_EQ(std::string(e.what()), "Curve text larger than " + std::to_string(maxBytes) + " bytes");
      EXPECT_EQ(e.GetErrorKind(), Kestrune::UnexpectedError);
    }
  }
  std::istringstream in("20 1\n40 2\n");
  EXPECT_EQ(ParseCurveStream(in, 10).amplitude, (Points{{20.0f, 1.0f}, {40.0f, 2.0f}}));  // exactly the bound
}

TEST(ParseCurveStream, BassBoostShapeAndLimits) {
  // The same text as BassBoostShapeText, written out again, so a change to that constant has to be
  // repeated here.
  std::istringstream in("10 1.0\n 20 0.96\n 40 0.86\n 80 0.61\n 160 0.29\n 320 0.10\n 1000 0\n 22000 0\n");
  const AFResponse response = ParseCurveStream(in);
  ASSERT_EQ(response.amplitude.size(), 8u);
  EXPECT_FLOAT_EQ(response.amplitude.at(80.0f), 0.61f);
  EXPECT_FLOAT_EQ(response.maximum, 1.0f);
  EXPECT_FLOAT_EQ(response.minimum, 0.0f);
  EXPECT_FLOAT_EQ(response.LowestFrequency(), 10.0f);
  EXPECT_FLOAT_EQ(response.HighestFrequency(), 22000.0f);
  EXPECT_TRUE(response.phase.empty());
}

TEST(AFResponse, FromPoints) {
  struct Case {
    const char* what;
    std::vector<float> hz, db;
    Points expected;
    float maximum, minimum;
  };
  // The maximum starts at -120 and only a higher gain raises it, so a lone -130 leaves it there
  // while the minimum drops to -130. With a repeated frequency the limits come from the points
  // that are kept: the overwritten 5 does not count, and the maximum is 1.
  const Case cases[] = {
      {"pairs", {10, 20}, {3, -2}, {{10.0f, 3.0f}, {20.0f, -2.0f}}, 3.0f, -2.0f},
      {"shorter list decides", {10, 20, 30}, {1}, {{10.0f, 1.0f}}, 1.0f, 1.0f},
      {"no pairs", {10}, {}, {}, 0.0f, 0.0f},
      {"limits start at -120 and 120", {10}, {-130}, {{10.0f, -130.0f}}, -120.0f, -130.0f},
      {"repeated frequency keeps the last gain", {10, 10}, {5, 1}, {{10.0f, 1.0f}}, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    const AFResponse r = AFResponse::FromPoints(c.hz, c.db);
    EXPECT_EQ(r.amplitude, c.expected) << c.what;
    EXPECT_EQ(r.maximum, c.maximum) << c.what;
    EXPECT_EQ(r.minimum, c.minimum) << c.what;
    EXPECT_EQ(r.IsEmpty(), c.expected.empty()) << c.what;
  }
  const AFResponse empty;
  EXPECT_EQ(empty.LowestFrequency(), 0.0f);
  EXPECT_EQ(empty.HighestFrequency(), 0.0f);
}

TEST(AFResponse, SumOverTheUnionOfPoints) {
  AFResponse a = AFResponse::FromPoints({100, 1000}, {1, 3});
  a.phase = {{100.0f, 0.5f}};
  // A single point makes a flat curve, so b adds 2 at every frequency. At 300 Hz, which a lacks, a
  // is interpolated to 1 + 2 * log10(3) = 1.954, and the sum is 3.954.
  const AFResponse b = AFResponse::FromPoints({300}, {2});
  const AFResponse sum = AFResponse::Sum(a, b);
  ASSERT_EQ(sum.amplitude.size(), 3u);
  EXPECT_FLOAT_EQ(sum.amplitude.at(100.0f), 3.0f);
  EXPECT_NEAR(sum.amplitude.at(300.0f), 1.0f + 2.0f * std::log10(3.0f) + 2.0f, 1e-5f);
  EXPECT_FLOAT_EQ(sum.amplitude.at(1000.0f), 5.0f);
  EXPECT_FLOAT_EQ(sum.maximum, 5.0f);
  EXPECT_FLOAT_EQ(sum.minimum, 3.0f);
  EXPECT_EQ(sum.phase, (Points{{100.0f, 0.5f}}));

  // An empty response acts as a flat curve.
  const AFResponse withEmpty = AFResponse::Sum(AFResponse(), a);
  EXPECT_EQ(withEmpty.amplitude, a.amplitude);
  EXPECT_FLOAT_EQ(withEmpty.maximum, 3.0f);
  EXPECT_FLOAT_EQ(withEmpty.minimum, 1.0f);
  // With no points at all the limits are 0, not the starting values of -120 and 120.
  const AFResponse none = AFResponse::Sum(AFResponse(), AFResponse());
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(none.maximum, 0.0f);
}

}  // namespace
