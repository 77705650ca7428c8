#pragma once

// The frequency-response test: an exponential sweep on the left channel, a gap, the same sweep on the right,
// in one stereo playback; the recording is cut into the left part, the right part and a stretch of noise
// between them. A part that clips halves its channel's gain and the cycle is repeated.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "measure/engine/testscenario.h"

namespace Kestrune::TestScenarios {

class CFFTResponseTestSimple final : public CTestScenario<ITest>, public IFFTResponseTest {
 public:
  // A channel whose part still clips after this many halvings in one measurement ends it as failed.
  static constexpr int kMaxClippingHalvings = 10;
  // Frames the recording runs past the playback, whatever the rate.
  static constexpr uint64_t kRecordingMargin = 4410;

  // Gains are limited to [VolumeMin, VolumeMax] (dB); delays are per output channel, in samples.
  CFFTResponseTestSimple(Callback callback, const TestScenarioProperties::ISettings& settings, Audio::CAudioServer& server,
                         std::optional<double> tailTimeSeconds, std::vector<double> outputGains,
                         std::vector<size_t> channelDelays);
  ~CFFTResponseTestSimple() override;

  void Start() override;
  void Stop() override;

  const std::vector<float>& GetLeftSignal() const override { return left_; }
  const std::vector<float>& GetRightSignal() const override { return right_; }
  const std::vector<float>& GetNoiseSignal() const override { return noise_; }
  const std::vector<float>& GetExcitationSignal() const override { return excitation_; }
  std::vector<double> GetOutputGains() const override { return gains_; }

  // Samples of one channel's played segment and of the gap, as the last playback built them.
  size_t GetSignalLength() const { return signalLength_; }
  size_t GetGapLength() const { return gapLength_; }
  // Frames of the last cycle's playback and recording.
  uint64_t GetPlaybackLength() const { return playbackBuffer ? playbackBuffer->GetLength() : 0; }
  uint64_t GetRecordingLength() const { return recordingLength_; }

 private:
  uint64_t BuildCycle(const Audio::CAudioStreamFormat& output) override;
  void Analyse(const DSP::Analysis::Signal& microphone, const DSP::Analysis::PlanarSignal& recording) override;
  // The sweep with its fades and tail, at `rate`.
  DSP::Analysis::Signal BuildSweepSignal(uint32_t rate) const;
  // The playback buffer; returns its length in frames.
  size_t BuildPlayback(uint32_t rate);
  void Fail();

  std::optional<double> tailTimeMs_;
  std::vector<double> gains_;
  std::vector<size_t> delays_;
  size_t signalLength_ = 0;
  size_t gapLength_ = 0;
  uint64_t recordingLength_ = 0;
  std::array<int, 2> halvings_{};  // per output channel, since Start
  std::vector<float> excitation_;
  std::vector<float> left_;
  std::vector<float> right_;
  std::vector<float> noise_;
};

}  // namespace Kestrune::TestScenarios
