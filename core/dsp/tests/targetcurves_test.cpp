/*
 * Pins the predefined target curves and the generated boost-and-tilt curve to expected values. The
 * two table tests check the raw text from GetPredefinedTargets and the curve that
 * FindPredefinedTarget returns for the same id, so a change in either shows up. The other two
 * cover name lookup, where no match gives an empty curve, and levels read through
 * InterpolateCurve.
 */
#include "core/dsp/targetcurves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Kestrune::DSP {
namespace {

TEST(TargetCurvesTest, PredefinedTablesHaveTheirShape) {
  struct Case {
    const char* id;
    const char* displayName;
    std::size_t bytes, points;
    float firstHz, firstDb, lastHz, lastDb;
  };
  const Case cases[] = {
      {"flat", "Flat reference", 4394, 355, 20.0f, 0.0f, 22000.0f, 0.0f},
      {"BK1974", "B&K 1974 speaker target", 4516, 355, 20.0f, 2.5f, 22000.0f, -5.68f},
      {"X-Curve", "X - Curve", 58, 7, 20.0f, -4.0f, 22050.0f, -13.75f},
      {"HARMAN", "Harman speaker target", 13017, 1000, 20.0f, 4.0f, 22000.0f, -6.14f},
  };
  const auto& targets = GetPredefinedTargets();
  // Must stop the test on a mismatch: the loop pairs targets with cases by index, so a longer list
  // would run past the end of cases. It also pins the order of the tables.
  ASSERT_EQ(targets.size(), std::size(cases));
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(targets[i].id, c.id);
    EXPECT_EQ(targets[i].displayName, c.displayName);
    EXPECT_EQ(targets[i].text.size(), c.bytes) << c.id;
    const AFResponse curve = FindPredefinedTarget(c.id);
    // Ends the test on an empty curve before begin() and rbegin() are dereferenced.
    ASSERT_EQ(curve.amplitude.size(), c.points) << c.id;
    EXPECT_FLOAT_EQ(curve.amplitude.begin()->first, c.firstHz) << c.id;
    EXPECT_FLOAT_EQ(curve.amplitude.begin()->second, c.firstDb) << c.id;
    EXPECT_FLOAT_EQ(curve.amplitude.rbegin()->first, c.lastHz) << c.id;
    EXPECT_FLOAT_EQ(curve.amplitude.rbegin()->second, c.lastDb) << c.id;
  }
}

TEST(TargetCurvesTest, TablesHoldTheirTellingRowsAndLargestValue) {
  struct Case {
    const char* id;
    std::vector<const char*> rows;
    float largestHz;
  };
  const Case cases[] = {
      {"BK1974",
       {"\n49.7\t2.98\r\n", "\n55.9\t3.00\r\n", "\n502.9\t1.75\r\n", "\n1969.1\t0.02\r\n", "\n2008.4\t-0.01\r\n",
        "\n9971.5\t-2.29\r\n", "\n21146.6\t-4.65\r\n"},
       55.9f},
      {"HARMAN",
       {"\n35.8\t6.14\r\n", "\n193.8\t0.01\r\n", "\n195.2\t0.00\r\n", "\n999.6\t-0.50\r\n", "\n5012.4\t-3.57\r\n",
        "\n19943.5\t-6.00\r\n"},
       35.8f},
  };
  for (const Case& c : cases) {
    const std::string& text = [&]() -> const std::string& {
      for (const auto& t : GetPredefinedTargets())
        if (t.id == c.id) return t.text;
      throw std::logic_error("missing");
    }();
    EXPECT_EQ(text.rfind("#CurveType\tTarget\r\n", 0), 0u) << c.id;
    // The line breaks on both sides make the match a whole row; without the leading one, 49.7
    // would also match the tail of 149.7.
    for (const char* row : c.rows) EXPECT_NE(text.find(row), std::string::npos) << c.id << row;
    const AFResponse curve = FindPredefinedTarget(c.id);
    // The lookup needs the exact float key, so largestHz has to be written as in the table: for
    // BK1974 the 55.9 Hz row holds the 3.00 dB maximum.
    EXPECT_FLOAT_EQ(curve.amplitude.at(c.largestHz), curve.maximum) << c.id;
  }
}

TEST(TargetCurvesTest, FindMatchesIdsExactlyAndDisplayNamesIgnoringCase) {
  struct Case {
    const char* name;
    std::size_t points;
  };
  // "bk1974" finds nothing because ids are case-sensitive, and "Flat" because it is only the start
  // of a display name.
  const Case cases[] = {{"BK1974", 355},  {"B&K 1974 Speaker Target", 355},
                        {"x - curve", 7}, {"HARMAN SPEAKER TARGET", 1000},
                        {"bk1974", 0},    {"", 0},
                        {"Flat", 0}};
  for (const Case& c : cases) EXPECT_EQ(FindPredefinedTarget(c.name).amplitude.size(), c.points) << c.name;
}

TEST(TargetCurvesTest, BoostAndTiltScaleTheirShapes) {
  const AFResponse target = MakeBoostAndTiltTarget(6.0f, 2.0f);
  struct Case {
    float hz, db;
  };
  // At 10 Hz the expected 7 dB is the boost of 6 plus half the tilt of 2; at 20000 Hz only minus
  // half the tilt is left, and it stays level above that.
  const Case cases[] = {{10.0f, 7.0f}, {20.0f, 6.76f}, {1000.0f, 0.0f}, {20000.0f, -1.0f}, {22000.0f, -1.0f}};
  for (const Case& c : cases) EXPECT_NEAR(InterpolateCurve(target.amplitude, c.hz), c.db, 1e-4) << c.hz;
}

}  // namespace
}  // namespace Kestrune::DSP
