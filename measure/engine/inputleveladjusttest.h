#pragma once

// The input-level test: the same logarithmic sweep on both outputs over and over, each recording's level
// classified against the microphone levels of the settings and handed to the owner as a status. The owner
// decides when the level is right and stops the test.

#include <functional>
#include <memory>

#include "measure/configuration/testscenarioproperties.h"
#include "measure/engine/audioserver.h"
#include "measure/engine/inputlevelclassification.h"

namespace Kestrune::TestScenarios {

class CInputLevelAdjustTest : public Audio::CAudioServer::CTask::CTaskContext {
 public:
  using CTestStatus = CInputLevelTestStatus;
  using StatusCallback = std::function<void(CTestStatus)>;

  // Settings and server are borrowed and outlive the test. The test may be a plain member of its owner:
  // a cycle in flight holds only a weak reference to the test's state, and once the destructor has run no
  // status reaches the owner.
  CInputLevelAdjustTest(const TestScenarioProperties::ISettings* settings, Audio::CAudioServer* server,
                        StatusCallback onStatus);
  ~CInputLevelAdjustTest() override;
  CInputLevelAdjustTest(const CInputLevelAdjustTest&) = delete;
  CInputLevelAdjustTest& operator=(const CInputLevelAdjustTest&) = delete;

  // Nothing while running. Throws CException (kind 3) without an output format.
  void Start();
  // No further cycle; a status still InProgress becomes None. Runs no callback.
  void Stop();
  CTestStatus GetStatus() const;
  bool IsRunning() const;

  // The magnitude at least `fraction` of the samples reach, on the 16-bit grid.
  static float GetPercentileLevel(const std::vector<float>& samples, double fraction) {
    return TestScenarios::GetPercentileLevel(samples, fraction);
  }

 private:
  class CCycle;
  std::shared_ptr<CCycle> cycle_;
};

}  // namespace Kestrune::TestScenarios
