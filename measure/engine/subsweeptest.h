#pragma once

// The sub-sweep test: the low-frequency response of one loudspeaker from repeated built-in sub-sweeps. Each
// cycle keeps its sweep part and the noise after it as a noise pair; the test finishes once three cycles
// agree within 2 dB, or after ten cycles. The owner then selects each kept cycle in turn.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "measure/engine/afldatadescription.h"
#include "measure/engine/aflnoisedata.h"
#include "measure/engine/frequencyresponsedata.h"
#include "measure/engine/testscenario.h"

namespace Kestrune::TestScenarios {

class CSubsweepTest final : public IFFTResponseTest, public ITest {
 public:
  using Callback = std::function<void(IFFTResponseTest&, ITest::CDetectionStatus)>;

  static constexpr size_t kMaxCycles = 10;
  static constexpr size_t kRequiredCycles = 3;
  // Clipped cycles after which the test fails.
  static constexpr int kMaxClippedCycles = 7;
  // Frames recorded beyond the playback and the largest offset, whatever the rate.
  static constexpr uint64_t kRecordingMargin = 22050;

  // Owned by a std::shared_ptr. Exactly one level may be above 0 (else CException "Test is suitable only for
  // single channel testing", kind 3); offsets in samples per output channel. The pink delay is not used.
  CSubsweepTest(Callback callback, const TestScenarioProperties::ISettings& settings, Audio::CAudioServer& server,
                std::optional<double> pinkDelaySeconds, std::vector<double> levels, std::vector<size_t> offsets);
  ~CSubsweepTest() override;

  // The selected cycle's recordings; the owner's own SelectCycle replaces them.
  const std::vector<float>& GetLeftSignal() const override { return leftSignal_; }
  const std::vector<float>& GetRightSignal() const override { return rightSignal_; }
  const std::vector<float>& GetNoiseSignal() const override { return noiseSignal_; }
  // The played sweep with its fades and silences, before the level; built by the first Start.
  const std::vector<float>& GetExcitationSignal() const override { return excitation_; }
  std::vector<double> GetOutputGains() const override;

  bool IsRunning() const override { return running_; }
  int GetStatus() const override { return progress_; }
  ITest::CDetectionStatus GetDetectionStatus() const override;
  void Start() override;
  void Stop() override;

  // After Finished: makes kept cycle k (below GetKeptCycleCount) the one the getters give. Another index
  // throws CException (kind 7).
  void SelectCycle(size_t k);
  size_t GetKeptCycleCount() const;

 private:
  uint64_t PrepareCycle();
  void Reschedule();
  void MainLoop(const Audio::CAudioServer::CTask& task);
  // The analysis of a recording's microphone channel under the task lock: the statuses to report and
  // whether another cycle follows.
  struct SOutcome {
    std::vector<ITest::CDetectionStatus> statuses;
    bool again = false;
  };
  SOutcome Analyse(const std::vector<float>& microphone, uint32_t inputRate);
  SOutcome Progress();
  void SetDetectionStatus(ITest::CDetectionStatus status);

  const TestScenarioProperties::ISettings& settings_;
  Audio::CAudioServer& server_;
  Callback onStatus_;
  std::atomic<bool> running_{false};
  std::vector<size_t> offsets_;
  std::vector<double> levels_;
  int32_t detectionStatus_ = ITest::Running;
  SAflDataDescription collection_;
  std::vector<std::shared_ptr<CAflNoiseData>> cycleData_;
  std::vector<double> cycleLevels_;
  std::vector<std::vector<float>> cycleSignals_;
  std::vector<std::vector<float>> cycleNoise_;
  std::vector<float> excitation_;
  std::vector<float> noiseSignal_, leftSignal_, rightSignal_;
  std::vector<double> keptLevels_;
  std::shared_ptr<Audio::IAudioSampleBuffer> playbackBuffer_;
  std::shared_ptr<Audio::CAudioServer::CTask> task_;
  std::optional<SFrequencyResponseData> excitationResponse_;
  int32_t clipCount_ = 0;
  size_t acceptedCount_ = 0;
  size_t requiredCycles_ = kRequiredCycles;
  std::atomic<int32_t> progress_{0};
  mutable std::mutex statusMutex_;
  mutable std::mutex taskMutex_;
};

}  // namespace Kestrune::TestScenarios
