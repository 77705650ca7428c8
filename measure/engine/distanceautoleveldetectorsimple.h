#pragma once

// The simple distance and level detector: a sine burst on one channel at a time, its onset found in the
// recording, the channel's level moved toward the target, and one fixing per good cycle; five agreeing
// fixings of both channels give each channel's offset and distance.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "measure/engine/distancefixing.h"
#include "measure/engine/testscenario.h"

namespace Kestrune::TestScenarios {

class CDistanceAutoLevelDetectorSimple final : public CTestScenario<IDistanceTest> {
 public:
  // A capture window of this many ms after the playback, until a burst is found.
  static constexpr size_t kSearchWindowMs = 1000;

  // `sync` is the creator's and outlives the detector. An expected distance of 0 accepts any distance; a
  // pink delay needs the output format.
  CDistanceAutoLevelDetectorSimple(Callback callback, const TestScenarioProperties::ISettings& settings,
                                   Audio::CAudioServer& server, SSynchronizationRecord* sync,
                                   std::optional<double> pinkDelaySeconds = std::nullopt, double expectedDistance = 0.0);
  ~CDistanceAutoLevelDetectorSimple() override;

  void Start() override;
  void Stop() override;
  ITest::CDetectionStatus GetDetectionStatus() const override;

  // Copies, taken under the lock.
  std::vector<double> GetDistances() const override;
  std::vector<size_t> GetSignalOffsets() const override;
  std::vector<double> GetOutputLevels() const override;
  std::vector<double> GetSensitivities() const override;

  int GetPinkDelaySamples() const { return pinkDelay_; }

 private:
  uint64_t BuildCycle(const Audio::CAudioStreamFormat& output) override;
  void Analyse(const DSP::Analysis::Signal& microphone, const DSP::Analysis::PlanarSignal& recording) override;
  void OnDropout() override;
  void OnSilence() override;
  void OnEmptyRecording() override;

  // The channel's burst at `level`; returns its length.
  size_t BuildChannelSignal(int32_t channel, double level);
  bool BuildSignals();
  struct SFound {
    bool good = false;
    size_t offset = 0;
    double rms = 0.0;
  };
  SFound FindSignal(const DSP::Analysis::Signal& microphone, uint32_t channel, uint32_t inputRate);
  void AdjustLevel(uint32_t channel, double rms);
  // The averaged result of both channels: stores it and reports Finished, or clears the fixings when the
  // left distance is not the expected one.
  void Accept(const SDistanceFixing& left, const SDistanceFixing& right, uint32_t inputRate);
  void Measure(int32_t channel);

  SSynchronizationRecord* sync_;
  double expectedDistance_;
  int pinkDelay_ = 0;
  std::vector<double> distances_ = std::vector<double>(2, 0.0);
  std::vector<size_t> offsets_ = std::vector<size_t>(2, 0);
  std::vector<double> outputLevels_ = std::vector<double>(2, 0.0);
  std::vector<double> sensitivities_ = std::vector<double>(2, 0.0);
  double leftLevel_ = 0.0;
  double rightLevel_ = 0.0;
  std::vector<std::shared_ptr<Audio::IAudioSampleBuffer>> buffers_ = {nullptr, nullptr};
  std::vector<size_t> playbackLengths_ = std::vector<size_t>(2, 0);
  std::vector<SDistanceFixing> fixings_;
  uint32_t channel_ = 0;
  size_t captureWindowMs_ = kSearchWindowMs;
  bool synchronised_ = false;
  std::atomic<bool> reported_{false};
  std::atomic<uint8_t> done_{0};
};

}  // namespace Kestrune::TestScenarios
