/*
 * Checks the plan of microphone positions around the main point: where the offsets lie, how they
 * move back when the speakers are near, and which position comes next. The plan is built from
 * settings and a main measurement, then asked about lists of taken measurements. High-noise ones
 * in those lists must not count.
 */
#include "measure/project/measurementpositionplan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Kestrune::Configuration::CAudioSettingsSectionGroup;

// The order is part of what is tested: the number of valid measurements taken is the index of the
// next position. Entry 0 is the main point itself.
const std::vector<SPoint2D> kPattern = {
    {0.0, 0.0},      {-0.172, -0.416}, {-0.15, 0.0},    {0.172, -0.416},  {-0.106, -0.106},  {0.416, -0.172},
    {0.0, -0.15},    {0.416, 0.172},   {0.106, -0.106}, {0.172, 0.416},   {0.15, 0.0},       {-0.172, 0.416},
    {0.106, 0.106},  {-0.416, 0.172},  {0.0, 0.15},     {-0.416, -0.172}, {-0.106, 0.106},   {0.0, -0.35},
    {-0.075, 0.0},   {0.35, 0.0},      {0.0, -0.075},   {0.0, 0.35},      {0.075, 0.0},      {-0.35, 0.0},
    {0.0, 0.075},    {0.0, -0.225},    {0.225, 0.0},    {0.0, 0.225},     {-0.225, 0.0},     {0.113, -0.195},
    {0.195, 0.112},  {-0.113, 0.195},  {-0.113, -0.195}, {0.195, -0.112}, {0.113, 0.195},    {-0.195, 0.112},
    {-0.195, -0.112}};

CAudioSettingsSectionGroup Settings(double frontDistance) {
  CAudioSettingsSectionGroup settings;
  settings.RoomModel.FrontMeasurementDistance = frontDistance;
  return settings;
}

CRoomMeasurement At(double x, double y) {
  CRoomMeasurement measurement;
  measurement.SetMeasurementType(MeasurementType::MainPoint);
  // The coordinates pass through text with six decimals, which is enough for the values used in
  // these tests.
  measurement.SetPosition({x, y});
  return measurement;
}

// `valid` measurements with a repeated high-noise one after each of the first `highNoise`.
std::vector<CRoomMeasurement> Taken(size_t valid, size_t highNoise) {
  std::vector<CRoomMeasurement> measurements;
  CRoomMeasurement noisy = At(0, 0);
  noisy.parameters["IsHighNoise"] = "true";
  // Taken(2, 3) gives valid, noisy, valid, noisy, noisy, so a plan that counted entries or stopped
  // at the first noisy one would be caught.
  for (size_t i = 0; i < std::max(valid, highNoise); ++i) {
    if (i < valid) measurements.push_back(At(0, 0));
    if (i < highNoise) measurements.push_back(noisy);
  }
  return measurements;
}

TEST(MeasurementPositionPlanTest, PatternAroundAMainPointFarFromTheSpeakers) {
  const CMeasurementPositionPlan plan(Settings(1.0), At(0.0, 2.0));  // limit -0.95: nothing is too close
  EXPECT_EQ(plan.Origin, (SPoint2D{0.0, 2.0}));
  EXPECT_EQ(plan.FrontShift, 0.0);
  EXPECT_EQ(plan.Offsets, kPattern);
  EXPECT_EQ(plan.AreaWidth, 1.4);
  EXPECT_EQ(plan.AreaHeight, 1.6);
  // The area is centred on the origin and given relative to it: half of 1.4 and of 1.6 to either
  // side, although the origin lies at y = 2.
  EXPECT_DOUBLE_EQ(plan.AreaMinX, -0.7);
  EXPECT_DOUBLE_EQ(plan.AreaMinY, -0.8);
  EXPECT_DOUBLE_EQ(plan.AreaMaxX, 0.7);
  EXPECT_DOUBLE_EQ(plan.AreaMaxY, 0.8);
}

TEST(MeasurementPositionPlanTest, PositionsTooCloseToTheSpeakersMoveBack) {
  const CMeasurementPositionPlan plan(Settings(1.0), At(0.0, 1.0));  // limit 0.05
  // The foremost offset, y = -0.416, has to reach the limit of 0.05, which takes 0.05 + 0.416 =
  // 0.466. Offsets in front of the limit move back by that much, so (0.15, 0) becomes (0.15,
  // 0.466); the two at x = 0.416 and -0.416 also move 0.1 inwards. Offsets already behind the
  // limit, such as (0, 0.15), stay put.
  EXPECT_NEAR(plan.FrontShift, 0.466, 1e-12);
  const struct {
    size_t index;
    SPoint2D offset;
  } cases[] = {{1, {-0.172, 0.05}}, {5, {0.316, 0.294}}, {10, {0.15, 0.466}}, {14, {0.0, 0.15}},
               {15, {-0.316, 0.294}}, {0, {0.0, 0.466}}, {9, {0.172, 0.416}}};
  for (const auto& c : cases) {
    EXPECT_NEAR(plan.Offsets[c.index].x, c.offset.x, 1e-12) << c.index;
    EXPECT_NEAR(plan.Offsets[c.index].y, c.offset.y, 1e-12) << c.index;
  }
  ASSERT_EQ(plan.Offsets.size(), 37u);
  for (size_t i = 0; i < 37; ++i) {
    EXPECT_GE(plan.Offsets[i].y, 0.05 - 1e-12) << i;
    if (kPattern[i].y >= 0.05) {
      EXPECT_EQ(plan.Offsets[i], kPattern[i]) << i;
    }
  }
}

TEST(MeasurementPositionPlanTest, OriginFromTheMainPosition) {
  CRoomMeasurement onlyX;
  onlyX.parameters["Position_X"] = "0.5";
  // With only one coordinate stored, GetPosition gives (0, 0), and the origin follows it.
  EXPECT_EQ(CMeasurementPositionPlan(Settings(0.0), onlyX).Origin, (SPoint2D{0, 0}));
  EXPECT_EQ(CMeasurementPositionPlan(Settings(0.0), At(-0.25, 3.0)).Origin, (SPoint2D{-0.25, 3.0}));
}

TEST(MeasurementPositionPlanTest, HighNoiseMeasurementsDoNotAdvanceThePlan) {
  const CMeasurementPositionPlan plan(Settings(1.0), At(0.5, 2.0));
  const struct {
    size_t valid, highNoise;
    int32_t remaining;
    std::optional<SPoint2D> next;
  } cases[] = {{0, 0, 37, SPoint2D{0.5, 2.0}},
               {0, 3, 37, SPoint2D{0.5, 2.0}},
               {1, 0, 36, SPoint2D{0.5 - 0.172, 2.0 - 0.416}},
               {5, 2, 32, SPoint2D{0.5 + 0.416, 2.0 - 0.172}},
               {36, 1, 1, SPoint2D{0.5 - 0.195, 2.0 - 0.112}},
               {37, 0, 0, std::nullopt},
               {37, 4, 0, std::nullopt},
               {40, 0, 0, std::nullopt}};
  for (const auto& c : cases) {
    const std::vector<CRoomMeasurement> taken = Taken(c.valid, c.highNoise);
    EXPECT_EQ(plan.GetRemainingPointCount(taken), c.remaining) << c.valid << "+" << c.highNoise;
    const std::optional<SPoint2D> next = plan.GetNextPosition(taken);
    ASSERT_EQ(next.has_value(), c.next.has_value()) << c.valid << "+" << c.highNoise;
    if (next) {
      EXPECT_DOUBLE_EQ(next->x, c.next->x);
      EXPECT_DOUBLE_EQ(next->y, c.next->y);
    }
  }
}

}  // namespace
