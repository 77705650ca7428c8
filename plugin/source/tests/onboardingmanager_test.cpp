#include "plugin/source/onboardingmanager.h"

#include <gtest/gtest.h>

#include <string>

#include "core/shared/tests/loggedby.h"

namespace {

constexpr int kNone = OnboardingManager::NoStep;
const std::string kAtTargetBalloon = R"({"OnboardingState":4,"OnboardingWindow":3,"BlackTooltipStep":5})";

// A tour left at the target-curve balloon, as the stored text gives it.
OnboardingManager AtTargetBalloon() {
  OnboardingManager tour;
  tour.FromJson(kAtTargetBalloon);
  return tour;
}

TEST(OnboardingManagerTest, ANewTourHasNotStartedAndStoresNothing) {
  const OnboardingManager tour;
  EXPECT_EQ(tour.GetState(), OnboardingManager::NotStarted);
  EXPECT_EQ(tour.GetPopupStep(), kNone);
  EXPECT_EQ(tour.GetTooltipStep(), kNone);
  EXPECT_FALSE(tour.IsRunning());
  EXPECT_EQ(tour.ToJson(), "");
}

TEST(OnboardingManagerTest, StoredTextsReadBackToTheirProgress) {
  struct Case {
    std::string text;
    int state, popupStep, tooltipStep;
    bool running;
    std::string stored;  // ToJson afterwards
  };
  const Case cases[] = {
      {"", 4, 3, 5, true, kAtTargetBalloon},  // nothing stored: the progress stays
      {kAtTargetBalloon, 4, 3, 5, true, kAtTargetBalloon},
      {R"({"OnboardingState":3,"OnboardingWindow":0,"BlackTooltipStep":9999})", 3, 0, kNone, true,
       R"({"OnboardingState":3,"OnboardingWindow":0,"BlackTooltipStep":9999})"},
      // Keys in another order, absent keys as none; written back in the record's order.
      {R"({"BlackTooltipStep":4, "OnboardingState":4})", 4, kNone, 4, true,
       R"({"OnboardingState":4,"OnboardingWindow":9999,"BlackTooltipStep":4})"},
      {R"({"OnboardingState":2,"OnboardingWindow":3,"BlackTooltipStep":5})", 2, 3, 5, true,
       R"({"OnboardingState":2,"OnboardingWindow":3,"BlackTooltipStep":5})"},
      // A balloon step the tour does not know is kept: it shows nothing.
      {R"({"OnboardingState":4,"OnboardingWindow":3,"BlackTooltipStep":12})", 4, 3, 12, true,
       R"({"OnboardingState":4,"OnboardingWindow":3,"BlackTooltipStep":12})"},
      // Finished: the steps are read, nothing is stored.
      {R"({"OnboardingState":1,"OnboardingWindow":3,"BlackTooltipStep":6})", 1, 3, 6, false, ""},
      {"{}", 0, kNone, kNone, false, ""},
      // A state that is not a 32-bit whole number reads as absent: the tour starts afresh.
      {R"({"OnboardingState":"4","OnboardingWindow":3,"BlackTooltipStep":5})", 0, 3, 5, false, ""},
      {R"({"OnboardingState":4.5,"OnboardingWindow":3,"BlackTooltipStep":5})", 0, 3, 5, false, ""},
      {R"({"OnboardingState":99999999999,"OnboardingWindow":3,"BlackTooltipStep":5})", 0, 3, 5, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OnboardingManager tour = AtTargetBalloon();
    tour.FromJson(c.text);
    EXPECT_EQ(tour.GetState(), c.state);
    EXPECT_EQ(tour.GetPopupStep(), c.popupStep);
    EXPECT_EQ(tour.GetTooltipStep(), c.tooltipStep);
    EXPECT_EQ(tour.IsRunning(), c.running);
    EXPECT_EQ(tour.ToJson(), c.stored);
  }
}

TEST(OnboardingManagerTest, DamagedTextsStartTheTourAfresh) {
  const std::string damaged[] = {
      R"({"OnboardingState":4,"OnboardingWindow":3,)",  // cut short
      "not json at all",
      "null",
      "[4,3,5]",
      R"({"OnboardingState":7,"OnboardingWindow":3,"BlackTooltipStep":5})",
      R"({"OnboardingState":-1,"OnboardingWindow":3,"BlackTooltipStep":5})",
      std::string("\xff\xfe{\0\x01", 6),
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    OnboardingManager tour = AtTargetBalloon();
    tour.FromJson(text);
    EXPECT_EQ(tour.GetState(), OnboardingManager::NotStarted);
    EXPECT_EQ(tour.GetPopupStep(), kNone);
    EXPECT_EQ(tour.GetTooltipStep(), kNone);
    EXPECT_EQ(tour.ToJson(), "");
  }
}

TEST(OnboardingManagerTest, AnUnknownStateIsLogged) {
  OnboardingManager tour;
  const std::string log = Kestrune::Testing::LoggedBy(3, [&] { tour.FromJson(R"({"OnboardingState":7})"); });
  EXPECT_NE(log.find("Onboarding state 7 unknown"), std::string::npos);
}

}  // namespace
