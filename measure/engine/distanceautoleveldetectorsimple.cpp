#include "measure/engine/distanceautoleveldetectorsimple.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/shared/exception.h"
#include "measure/engine/debugdump.h"

namespace Kestrune::TestScenarios {

using DSP::Analysis::PlanarSignal;
using DSP::Analysis::Signal;

namespace {

constexpr double kNepersPerDb = 0.11512925464970228;
constexpr double kGoodSignalRatio = 1.8;
constexpr size_t kMarginAfterOnsetMs = 50;
// Longer bursts are a damaged setting: their samples need not fit in memory.
constexpr uint32_t kLongestBurstMs = 10000;
// Clear of the half maximum the correlation reaches half a period before the burst.
constexpr float kOnsetFraction = 0.75f;

int64_t SystemTimeTicks() {
  return std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

}  // namespace

CDistanceAutoLevelDetectorSimple::CDistanceAutoLevelDetectorSimple(Callback callback,
                                                                   const TestScenarioProperties::ISettings& settings,
                                                                   Audio::CAudioServer& server,
                                                                   SSynchronizationRecord* sync,
                                                                   std::optional<double> pinkDelaySeconds,
                                                                   double expectedDistance)
    : CTestScenario<IDistanceTest>(
          [this, callback = std::move(callback)](IDistanceTest& test, ITest::CDetectionStatus status) {
            reported_ = true;
            callback(test, status);
          },
          settings, server),
      sync_(sync),
      expectedDistance_(expectedDistance) {
  pinkDelay_ = static_cast<int>(settings.GetPinkDelaySamples());
  if (pinkDelaySeconds) {
    pinkDelay_ = static_cast<int>(static_cast<double>(RequireOutputFormat(server).sampleRate) * *pinkDelaySeconds);
  }
  WriteTestInfo(settings, "DistanceAutoLevelDetectorSimple(): _pinkDelaySamples = %d", pinkDelay_);
  leftLevel_ = rightLevel_ = std::exp(settings.GetSimpleModePeakTargetLevelDb() * kNepersPerDb);
}

CDistanceAutoLevelDetectorSimple::~CDistanceAutoLevelDetectorSimple() { Stop(); }

void CDistanceAutoLevelDetectorSimple::Start() {
  Stop();
  progress = 0;
  WriteTestInfo(settings, "DistanceAutoLevelDectectorSimple::Start()");
  {
    std::lock_guard lock(mutex);
    synchronised_ = false;
    done_ = 0;
    halted = 0;
    running = 1;
    stopRequested = 0;
    channel_ = 0;
    captureWindowMs_ = kSearchWindowMs;
    progress = 0;
    fixings_.clear();
  }
  if (!BuildSignals()) {
    done_ = 1;
    halted = 1;
    SetDetectionStatus(ITest::Failed);
    return;
  }
  Schedule();
}

void CDistanceAutoLevelDetectorSimple::Stop() {
  if (!running || done_) return;
  HaltAndCancel();
  WriteTestInfo(settings, "DistanceAutoLevelDectectorSimple::Stop()");
}

ITest::CDetectionStatus CDistanceAutoLevelDetectorSimple::GetDetectionStatus() const {
  // Failed until the first report.
  return reported_ ? CTestScenario<IDistanceTest>::GetDetectionStatus() : ITest::Failed;
}

std::vector<double> CDistanceAutoLevelDetectorSimple::GetDistances() const {
  std::lock_guard lock(mutex);
  return distances_;
}

std::vector<size_t> CDistanceAutoLevelDetectorSimple::GetSignalOffsets() const {
  std::lock_guard lock(mutex);
  return offsets_;
}

std::vector<double> CDistanceAutoLevelDetectorSimple::GetOutputLevels() const {
  std::lock_guard lock(mutex);
  return outputLevels_;
}

std::vector<double> CDistanceAutoLevelDetectorSimple::GetSensitivities() const {
  std::lock_guard lock(mutex);
  return sensitivities_;
}

size_t CDistanceAutoLevelDetectorSimple::BuildChannelSignal(int32_t channel, double level) {
  const std::shared_ptr<Audio::CAudioStreamFormat> format = server.GetOutputStreamFormat();
  if (!format) throw CException("Could not retreave output stream format", UnexpectedError);
  const auto rate = static_cast<uint32_t>(format->sampleRate);
  const TestScenarioProperties::SSineProperties sine = settings.GetAutoLevelingSine();
  if (sine.Duration > kLongestBurstMs) return 0;
  const Signal burst =
      DSP::Analysis::GenerateSine(sine.Frequency, static_cast<size_t>(rate) * sine.Duration / 1000, rate, level, 0.0);
  PlanarSignal planar(2);
  planar.at(static_cast<size_t>(settings.GetOutputLeftChannel())) = Signal(burst.size(), 0.0f);
  planar.at(static_cast<size_t>(settings.GetOutputRightChannel())) = Signal(burst.size(), 0.0f);
  planar.at(static_cast<size_t>(channel)) = burst;
  std::shared_ptr<Audio::IAudioSampleBuffer> buffer = MakePlaybackBuffer(planar, burst.size());
  if (settings.DebugMode) {
    WriteDebugDump("Signal_", burst.data(), burst.size() * 4);
    if (auto* interleaved = dynamic_cast<Audio::CInterleavedAudioSampleBufferBase*>(buffer.get())) {
      WriteDebugDump("Signal_RAW_", interleaved->GetData(), burst.size() * 4);
    }
  }
  buffers_.at(static_cast<size_t>(channel)) = std::move(buffer);
  return burst.size();
}

bool CDistanceAutoLevelDetectorSimple::BuildSignals() {
  const int32_t left = settings.GetOutputLeftChannel(), right = settings.GetOutputRightChannel();
  playbackLengths_.at(static_cast<size_t>(right)) = BuildChannelSignal(right, rightLevel_);
  playbackLengths_.at(static_cast<size_t>(left)) = BuildChannelSignal(left, leftLevel_);
  return playbackLengths_[0] > 0 && playbackLengths_[1] > 0;
}

uint64_t CDistanceAutoLevelDetectorSimple::BuildCycle(const Audio::CAudioStreamFormat& output) {
  playbackBuffer = buffers_[channel_];
  return static_cast<uint64_t>(static_cast<uint32_t>(captureWindowMs_ * output.sampleRate / 1000)) +
         static_cast<uint32_t>(playbackLengths_[channel_]);
}

void CDistanceAutoLevelDetectorSimple::OnDropout() {
  fixings_.clear();
  channel_ = 0;
  WriteTestInfo(settings, "Clearing fixings because of audio dropout");
}

void CDistanceAutoLevelDetectorSimple::OnSilence() { captureWindowMs_ = kSearchWindowMs; }

void CDistanceAutoLevelDetectorSimple::OnEmptyRecording() {
  halted = 1;  // running stays set
  SetDetectionStatus(ITest::Failed);
}

void CDistanceAutoLevelDetectorSimple::Measure(int32_t channel) {
  channel_ = static_cast<uint32_t>(channel);
  if (running && !stopRequested) Schedule();
}

void CDistanceAutoLevelDetectorSimple::Analyse(const Signal& microphone, const PlanarSignal& recording) {
  if (settings.DebugMode) {
    std::vector<int16_t> raw(recording.size() * microphone.size());
    DSP::Analysis::PlanarFloatToInterleavedPcm16(recording, raw.data());
    WriteDebugDump("Signal_in_RAW_", raw.data(), raw.size() * 2);
  }
  const std::shared_ptr<Audio::CAudioStreamFormat> input = server.GetInputStreamFormat();
  if (!input) throw CException("Could not retreave input stream format", UnexpectedError);
  const auto inputRate = static_cast<uint32_t>(input->sampleRate);
  const int32_t left = settings.GetOutputLeftChannel(), right = settings.GetOutputRightChannel();
  const double level = channel_ == static_cast<uint32_t>(right) ? rightLevel_ : leftLevel_;
  const SFound found = FindSignal(microphone, channel_, inputRate);
  if (found.good) {
    // Never so short that a good burst could not pass the signal-to-whole ratio in the next recording,
    // which needs a recording of at least 1.8^2 bursts: 2.5 bursts beyond the playback leave a margin.
    const size_t burstMs = settings.GetAutoLevelingSine().Duration;
    captureWindowMs_ = std::max(found.offset * 1000 / inputRate + kMarginAfterOnsetMs, (burstMs * 5 + 1) / 2);
    SetDetectionStatus(ITest::Running);
  } else {
    captureWindowMs_ = kSearchWindowMs;
  }
  const std::string path = settings.DebugMode ? WriteDebugDump("AFRSimple_", microphone.data(), microphone.size() * 4)
                                              : std::string();
  WriteTestInfo(settings,
                "SIMPLE DISTANCE DETECTING: channel - %d, signal offset - %zu, distance - %zu, "
                "playResult.InputSample - %u, inputResult.StartSample - %u. [%s]\n",
                static_cast<int>(channel_), found.offset, found.offset, 0u, 0u, path.c_str());
  if (!found.good) {
    fixings_.clear();
    WriteTestInfo(settings, "Fixings cleared because of bad signal");
    Measure(0);
    return;
  }
  const double pinkLevel = settings.GetPinkLevel() * level;
  fixings_.push_back({channel_, found.offset, level, found.rms, pinkLevel, 0.0});
  const SFixingLimits limits{settings.GetFixingDerivation(), settings.GetSimplePinkFixingError(),
                             settings.GetSimpleErrorCount()};
  const LogLine log = [this](const std::string& line) { WriteTestInfo(settings, "%s", line.c_str()); };
  const SFixingAnalysis leftResult = AnalyseFixings(fixings_, static_cast<uint64_t>(left), limits, log);
  const SFixingAnalysis rightResult = AnalyseFixings(fixings_, static_cast<uint64_t>(right), limits, log);
  WriteTestInfo(settings, "Fixing logic results.... FixingCount:%zu LeftFixing:%s RightFixing:%s", fixings_.size(),
                TrueFalse(leftResult.Result.Valid), TrueFalse(rightResult.Result.Valid));
  if (leftResult.Result.Valid && rightResult.Result.Valid) {
    Accept(leftResult.Result.Fixing, rightResult.Result.Fixing, inputRate);
    return;
  }
  {
    std::lock_guard lock(mutex);
    progress = static_cast<int>(std::min<size_t>(100, 10 * (leftResult.Count + rightResult.Count)));
  }
  SetDetectionStatus(ITest::Running);
  Measure(channel_ == static_cast<uint32_t>(left) ? right : left);
}

void CDistanceAutoLevelDetectorSimple::Accept(const SDistanceFixing& left, const SDistanceFixing& right,
                                              uint32_t inputRate) {
  const double leftDistance = OffsetToDistance(static_cast<double>(left.Offset), inputRate);
  if (expectedDistance_ != 0.0 && std::fabs(expectedDistance_ - leftDistance) >= 0.25) {
    fixings_.clear();
    SetDetectionStatus(ITest::Running);
    Measure(settings.GetOutputLeftChannel());
    WriteTestInfo(settings, "Fixings cleared because of invalid recalibration distance");
    return;
  }
  {
    std::lock_guard lock(mutex);
    for (const SDistanceFixing* result : {&left, &right}) {
      const auto c = static_cast<size_t>(result->Channel);
      offsets_.at(c) = result->Offset;
      distances_.at(c) = OffsetToDistance(static_cast<double>(result->Offset), inputRate);
    }
    progress = 100;
    WriteTestInfo(settings, "Detected valid result [%zu/%zu/%f/%f]", left.Offset, right.Offset,
                  distances_[left.Channel], distances_[right.Channel]);
    sensitivities_.assign(2, 0.0);
    outputLevels_.assign(2, 0.0);
    for (const SDistanceFixing* result : {&left, &right}) {
      sensitivities_.at(result->Channel) = FixingSensitivity(*result);
    }
    outputLevels_.at(left.Channel) = leftLevel_;
    outputLevels_.at(right.Channel) = rightLevel_;
  }
  if (!synchronised_) {
    synchronised_ = true;
    if (sync_ != nullptr) {
      sync_->InputLag = 0;
      sync_->TimeOfLastChange = SystemTimeTicks();
      sync_->TimeSet = true;
    }
    WriteTestInfo(settings, "Synchronization changed. Channel - %d, inputLagSamples - %zu \n", 0, size_t{0});
  }
  done_ = 1;
  halted = 1;
  SetDetectionStatus(ITest::Finished);
}

CDistanceAutoLevelDetectorSimple::SFound CDistanceAutoLevelDetectorSimple::FindSignal(const Signal& microphone,
                                                                                      uint32_t channel,
                                                                                      uint32_t inputRate) {
  SFound found;
  const size_t length = microphone.size();
  found.offset = DSP::Analysis::FindSineOnset(microphone, inputRate, settings.GetAutoLevelingSine().Frequency, 0,
                                              length - 1, kOnsetFraction);
  const double whole = DSP::Analysis::GetRms(microphone, 0, length);
  const bool fits = found.offset + playbackLengths_[channel] < length;
  if (fits) {
    found.rms = DSP::Analysis::GetRms(microphone, found.offset, playbackLengths_[0]);
    found.good = found.rms / whole >= kGoodSignalRatio;
  }
  WriteTestInfo(settings, "SIMPLE DISTANCE DETECTING: channel - %d, signal - %zu/%f/%f/%f/[%s] [%f/%f]",
                static_cast<int>(channel), found.offset, found.rms, 0.0, whole, found.good ? "good" : "bad",
                leftLevel_, rightLevel_);
  AdjustLevel(channel, fits ? found.rms : whole);
  return found;
}

void CDistanceAutoLevelDetectorSimple::AdjustLevel(uint32_t channel, double rms) {
  double& level = channel == static_cast<uint32_t>(settings.GetOutputRightChannel()) ? rightLevel_ : leftLevel_;
  const std::optional<double> adjusted = AdjustedLevel(level, rms, settings.GetSimpleModePeakTargetLevelDb());
  if (!adjusted) return;
  level = *adjusted;
  BuildSignals();
}

}  // namespace Kestrune::TestScenarios
