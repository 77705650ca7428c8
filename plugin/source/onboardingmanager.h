#pragma once

#include <string>

// The onboarding tour's progress: one per processor, shared with every editor the processor opens. It outlives
// the processor as the registry text "OnboardingData" (FromJson at construction, ToJson at destruction).
//
// The numbers are stored and keep their values.
class OnboardingManager {
 public:
  enum State : int {
    NotStarted = 0,
    Finished = 1,
    Finishing = 2,
    PopupPages = 3,
    TooltipBalloons = 4,
  };
  static constexpr int NoStep = 9999;

  int GetState() const { return m_state; }
  // The tour runs while the pop-up pages or the balloons are up, or it is finishing.
  bool IsRunning() const { return m_state > Finished; }
  // The pop-up page last shown (0-3), set by the pop-up whenever it shows one.
  int GetPopupStep() const { return m_popupStep; }
  void SetPopupStep(int step) { m_popupStep = step; }
  // The balloon of the balloon state: 3 calibration switch, 4 profile loading, 5 target curve; 6 once ended.
  int GetTooltipStep() const { return m_tooltipStep; }

  // Empty when the tour has not started or has finished; otherwise the compact record
  // {"OnboardingState":..,"OnboardingWindow":..,"BlackTooltipStep":..}.
  std::string ToJson() const;
  // An empty text changes nothing. Absent keys read as not started and no steps; a text that does not read, or
  // names a state the tour does not have, starts the tour afresh.
  void FromJson(const std::string& text);

 private:
  int m_state = NotStarted;
  int m_popupStep = NoStep;
  int m_tooltipStep = NoStep;
};
