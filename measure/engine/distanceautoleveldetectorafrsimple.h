#pragma once

// The quick-sine distance and level detector: one pattern of four bursts (left, right, left, right) per
// cycle, found in the recording by cross-correlation; a consistent pattern gives each channel's offset,
// which less the synchronisation lag is its distance. Levels are corrected between cycles until one is
// accepted.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "measure/engine/distancefixing.h"
#include "measure/engine/quickburstsearch.h"
#include "measure/engine/testscenario.h"

namespace Kestrune::TestScenarios {

class CDistanceAutoLevelDetectorAFRSimple final : public IDistanceTest {
 public:
  using Callback = std::function<void(IDistanceTest&, ITest::CDetectionStatus)>;

  // Owned by a std::shared_ptr (each cycle's task holds the detector). `sync` is the owner's and outlives
  // it. A pink delay replaces the configured gap and needs the output format.
  CDistanceAutoLevelDetectorAFRSimple(Callback callback, const TestScenarioProperties::ISettings& settings,
                                      Audio::CAudioServer& server, SSynchronizationRecord* sync,
                                      std::optional<double> pinkDelaySeconds = std::nullopt);
  ~CDistanceAutoLevelDetectorAFRSimple() override;

  bool IsRunning() const override { return running_; }
  int GetStatus() const override { return 0; }
  ITest::CDetectionStatus GetDetectionStatus() const override { return ITest::Running; }
  void Start() override;
  void Stop() override;
  // Further cycles with the signals and levels in use, unless running.
  void ContinueDetection();

  // Copies, taken under the results' lock.
  std::vector<double> GetDistances() const override;
  std::vector<size_t> GetSignalOffsets() const override;
  std::vector<double> GetOutputLevels() const override;
  // The RMS of each channel's recorded bursts.
  std::vector<double> GetSensitivities() const override;

 private:
  void PrepareSignals();
  void ScheduleCycle();
  bool LoadSinesQuick(double level0, double level1, const std::vector<float>& gap, const std::vector<float>& signal);
  void MainLoop(const Audio::CAudioServer::CTask& task);
  // The analysis of one recording, under the task lock; returns the cycle's status.
  ITest::CDetectionStatus Analyse(const Audio::CAudioServer::CTask& task);
  SQuickBurstSearch Search(const std::vector<float>& microphone);
  uint64_t CurrentLag() const;

  const TestScenarioProperties::ISettings& settings_;
  Audio::CAudioServer& server_;
  SSynchronizationRecord* sync_;
  Callback onStatus_;
  std::optional<double> pinkDelayOverride_;
  std::atomic<bool> running_{false};
  bool reloadSignals_ = false;
  bool gapTooLong_ = false;
  int32_t pinkDelaySamples_ = 0;
  std::vector<double> levels_;
  std::vector<double> distances_ = std::vector<double>(2, 0.0);
  std::vector<double> pinkLevels_;
  std::vector<size_t> offsets_ = std::vector<size_t>(2, 0);
  std::vector<float> gap_;
  std::vector<float> signal_;
  uint64_t patternLength_ = 0;
  uint64_t recordMargin_ = 0;
  double targetLevelDb_ = 0.0;
  std::shared_ptr<Audio::IAudioSampleBuffer> playbackBuffer_;
  std::shared_ptr<Audio::CAudioServer::CTask> task_;
  mutable std::mutex resultsMutex_;
  std::mutex taskMutex_;
};

}  // namespace Kestrune::TestScenarios
