#include "measure/engine/distanceautoleveldetectorafrsimple.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "measure/engine/builtinsignals.h"
#include "measure/engine/debugdump.h"

namespace Kestrune::TestScenarios {

using DSP::Analysis::PlanarSignal;
using DSP::Analysis::Signal;

namespace {

constexpr double kNepersPerDb = 0.11512925464970228;
constexpr double kDbPerNeper = 8.685889638065037;
constexpr double kLevelOfNoBurstDb = -40.0;
// Longer gaps are a damaged setting: their samples need not fit in memory.
constexpr double kLongestGapSeconds = 10.0;

int64_t SystemTimeTicks() {
  return std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double LevelDb(double level) { return level == 0.0 ? kLevelOfNoBurstDb : std::log(level) * kDbPerNeper; }

size_t Below(size_t offset, uint64_t lag) { return offset > lag ? offset - static_cast<size_t>(lag) : 0; }

}  // namespace

CDistanceAutoLevelDetectorAFRSimple::CDistanceAutoLevelDetectorAFRSimple(
    Callback callback, const TestScenarioProperties::ISettings& settings, Audio::CAudioServer& server,
    SSynchronizationRecord* sync, std::optional<double> pinkDelaySeconds)
    : settings_(settings),
      server_(server),
      sync_(sync),
      onStatus_(std::move(callback)),
      pinkDelayOverride_(pinkDelaySeconds),
      pinkLevels_(2, std::exp(-10.361632918473205)) {
  pinkDelaySamples_ = static_cast<int32_t>(
      std::min<uint32_t>(settings.GetPinkDelaySamples(), std::numeric_limits<int32_t>::max()));
  if (pinkDelaySeconds) {
    const double frames = std::trunc(static_cast<double>(RequireOutputFormat(server).sampleRate) * *pinkDelaySeconds);
    // Beyond the range (or no number): a gap too long to build, so that the start fails.
    pinkDelaySamples_ = frames < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                        : frames <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(frames)
                                                                        : std::numeric_limits<int32_t>::max();
  }
  levels_.assign(2, std::exp(settings.GetSimpleModePeakTargetLevelDb() * kNepersPerDb));
}

CDistanceAutoLevelDetectorAFRSimple::~CDistanceAutoLevelDetectorAFRSimple() { Stop(); }

void CDistanceAutoLevelDetectorAFRSimple::Start() {
  Stop();
  WriteTestInfo(settings_, "AFRSimple::Sart()");
  running_ = true;
  PrepareSignals();
  ScheduleCycle();
}

void CDistanceAutoLevelDetectorAFRSimple::Stop() {
  if (!running_) return;
  std::lock_guard lock(taskMutex_);
  running_ = false;
  if (task_) task_->cancelled = true;
  task_.reset();
  WriteTestInfo(settings_, "AFRSimple::STOP()");
}

void CDistanceAutoLevelDetectorAFRSimple::ContinueDetection() {
  if (running_) return;
  running_ = true;
  WriteTestInfo(settings_, "AFRSimple::ContinueDetection()");
  ScheduleCycle();
}

std::vector<double> CDistanceAutoLevelDetectorAFRSimple::GetDistances() const {
  std::lock_guard lock(resultsMutex_);
  return distances_;
}

std::vector<size_t> CDistanceAutoLevelDetectorAFRSimple::GetSignalOffsets() const {
  std::lock_guard lock(resultsMutex_);
  return offsets_;
}

std::vector<double> CDistanceAutoLevelDetectorAFRSimple::GetOutputLevels() const {
  std::lock_guard lock(resultsMutex_);
  return levels_;
}

std::vector<double> CDistanceAutoLevelDetectorAFRSimple::GetSensitivities() const {
  std::lock_guard lock(resultsMutex_);
  return pinkLevels_;
}

void CDistanceAutoLevelDetectorAFRSimple::PrepareSignals() {
  reloadSignals_ = true;
  const double rate = static_cast<double>(RequireOutputFormat(server_).sampleRate);
  gapTooLong_ = pinkDelaySamples_ > kLongestGapSeconds * rate;
  gap_.assign(gapTooLong_ ? 0 : static_cast<size_t>(std::max(pinkDelaySamples_, 0)), 0.0f);
  signal_ = DSP::Analysis::Normalize(DSP::Analysis::Resample(BuiltInBurst(settings_.SignalType), kBuiltInSignalRate, rate),
                                     0.0f);
  patternLength_ = 0;
  recordMargin_ = static_cast<uint64_t>(rate);
  targetLevelDb_ = settings_.GetSimpleModePeakTargetLevelDb();
}

void CDistanceAutoLevelDetectorAFRSimple::ScheduleCycle() {
  bool failed = false;
  {
    std::lock_guard lock(taskMutex_);
    if (!running_ || task_) return;
    if (reloadSignals_) {
      std::vector<double> levels;
      {
        std::lock_guard results(resultsMutex_);
        levels = levels_;
      }
      failed = gapTooLong_ || !LoadSinesQuick(levels[0], levels[1], gap_, signal_);
      if (failed) {
        running_ = false;
      } else {
        reloadSignals_ = false;
      }
    }
    if (!failed) {
      std::shared_ptr<Audio::CAudioServer::CTask::CTaskContext> self = shared_from_this();
      task_ = server_.SchedulePlaybackAndRecording(
          playbackBuffer_, recordMargin_ + patternLength_,
          [this](const Audio::CAudioServer::CTask& task, const std::shared_ptr<Audio::CAudioServer::CTask::CTaskContext>&) {
            MainLoop(task);
          },
          self);
    }
  }
  // Reported once the lock is released, so that an owner may stop the detector from its callback.
  if (failed) onStatus_(*this, ITest::Failed);
}

bool CDistanceAutoLevelDetectorAFRSimple::LoadSinesQuick(double level0, double level1, const std::vector<float>& gap,
                                                         const std::vector<float>& signal) {
  WriteTestInfo(settings_,
                "DistanceAutoLevelDetectorAFRSimple::LoadSinesQuick - level L/R [%f / %f], pink - %zu samples, delay - "
                "%zu samples",
                level0, level1, signal.size(), gap.size());
  const auto block = [&](double level) {
    Signal out;
    for (const float x : signal) out.push_back(static_cast<float>(level) * x);
    out.insert(out.end(), gap.begin(), gap.end());
    return out;
  };
  const Signal a = block(level0), b = block(level1);
  const Signal silenceA(a.size(), 0.0f), silenceB(b.size(), 0.0f);
  PlanarSignal planar(2);
  for (int i = 0; i < 2; ++i) {
    planar[0].insert(planar[0].end(), a.begin(), a.end());
    planar[0].insert(planar[0].end(), silenceB.begin(), silenceB.end());
    planar[1].insert(planar[1].end(), silenceA.begin(), silenceA.end());
    planar[1].insert(planar[1].end(), b.begin(), b.end());
  }
  patternLength_ = planar[0].size();
  playbackBuffer_ = MakePlaybackBuffer(planar, planar[0].size());
  return patternLength_ > 0;
}

void CDistanceAutoLevelDetectorAFRSimple::MainLoop(const Audio::CAudioServer::CTask& task) {
  ITest::CDetectionStatus status = ITest::Running;
  bool again = false;
  {
    std::lock_guard lock(taskMutex_);
    if (!task_ || task.cancelled) {
      running_ = false;
      return;
    }
    task_.reset();
    if (task.status == Audio::kTaskStatusDiscontinuity) {
      WriteTestInfo(settings_, "Dropout detected");
      status = ITest::Dropout;
    } else {
      status = Analyse(task);
    }
    again = running_;
  }
  onStatus_(*this, status);
  if (again) ScheduleCycle();
}

ITest::CDetectionStatus CDistanceAutoLevelDetectorAFRSimple::Analyse(const Audio::CAudioServer::CTask& task) {
  const std::shared_ptr<Audio::CAudioStreamFormat> input = server_.GetInputStreamFormat();
  Audio::CInterleavedAudioSampleBufferBase* interleaved = RecordedPcm16(task);
  const uint32_t channel = server_.GetRecordedChannel();
  // Without an input format (closed since the recording ended) there is nothing to measure by.
  if (!input || !interleaved || channel >= interleaved->GetChannelCount()) {
    running_ = false;
    return ITest::Failed;
  }
  const auto inputRate = static_cast<uint32_t>(input->sampleRate);
  PlanarSignal planar;
  DSP::Analysis::InterleavedPcm16ToPlanarFloat(planar, static_cast<const int16_t*>(interleaved->GetData()),
                                               static_cast<uint32_t>(interleaved->GetChannelCount()),
                                               interleaved->GetLength());
  const Signal microphone = planar[channel];
  const bool silent = settings_.GetSilenceThreshold() >= RmsLevelDb(microphone);
  const SQuickBurstSearch found = Search(microphone);
  const double pinkL = LevelDb(found.levelL), pinkR = LevelDb(found.levelR);
  const uint64_t lag = CurrentLag();
  WriteTestInfo(settings_, "Approved min distance is %zu and if we use the maths here it would be [%zu/%zu]",
                static_cast<size_t>(lag), Below(found.offsetL, lag), Below(found.offsetR, lag));
  const auto left = static_cast<size_t>(settings_.GetOutputLeftChannel());
  const auto right = static_cast<size_t>(settings_.GetOutputRightChannel());
  std::vector<double> levels;
  {
    std::lock_guard results(resultsMutex_);
    // An offset before the lag is distance 0, not a wrapped count of samples.
    distances_.assign(2, 0.0);
    distances_.at(left) = OffsetToDistance(static_cast<double>(Below(found.offsetL, lag)), inputRate);
    distances_.at(right) = OffsetToDistance(static_cast<double>(Below(found.offsetR, lag)), inputRate);
    offsets_.assign(2, 0);
    offsets_.at(left) = found.offsetL;
    offsets_.at(right) = found.offsetR;
    pinkLevels_.assign(2, 0.0);
    pinkLevels_.at(left) = found.levelL;
    pinkLevels_.at(right) = found.levelR;
    levels = levels_;
  }
  const bool early = lag > found.offsetL || lag > found.offsetR;
  const ITest::CDetectionStatus status =
      DecideQuickCycle(found.Found(), early, silent, found.diff, found.spread, settings_.GetFixingDerivation(),
                       settings_.GetSimplePinkFixingError());
  if (found.Found() && !early) {
    recordMargin_ = std::min(found.offsetL, found.offsetR) + static_cast<uint64_t>(inputRate) * 50 / 1000;
  } else {
    recordMargin_ = inputRate;
  }
  if (status == ITest::Finished) running_ = false;
  WriteTestInfo(settings_,
                "DistanceAutoLevelDetectorAFRSimple::MainLoop Distance parsing - Distances = %zu/%zu, pinkVolume = "
                "%f/%f, signalGood = %s, distance detected = %s",
                found.offsetL, found.offsetR, pinkL, pinkR, found.Found() ? "true" : "false",
                status == ITest::Finished ? "true" : "false");
  if (status == ITest::Running || status == ITest::SignalBeforeLag) {
    const std::optional<std::vector<double>> next =
        CorrectQuickLevels(levels, found.Found(), pinkL, pinkR, targetLevelDb_, static_cast<int32_t>(left),
                           static_cast<int32_t>(right));
    if (next) {
      std::lock_guard results(resultsMutex_);
      levels_ = *next;
      reloadSignals_ = true;
    }
  }
  return status;
}

SQuickBurstSearch CDistanceAutoLevelDetectorAFRSimple::Search(const std::vector<float>& microphone) {
  const SQuickBurstSearch found = FindSignalQuick(microphone, gap_.size(), signal_);
  const bool debug = settings_.DebugMode;
  const std::array<size_t, 4>& o = found.offsets;
  if (found.outcome == SQuickBurstSearch::Outcome::NoRoom) {
    const std::string path = debug ? WriteDebugDump("afr", microphone.data(), microphone.size() * 4) : std::string();
    WriteTestInfo(settings_,
                  "DistanceAutoLevelDetectorAFRSimple::FindSignalQuick - offsets[%d, %d, %d, %d]. offset = %d, i = %zu, "
                  "clearStart = %d, clearEnd = %d @ '%s'",
                  static_cast<int>(o[0]), static_cast<int>(o[1]), static_cast<int>(o[2]), static_cast<int>(o[3]),
                  static_cast<int>(found.peak), found.index, static_cast<int>(found.clearStart),
                  static_cast<int>(found.clearEnd), path.c_str());
  } else if (!found.Found()) {
    const std::string path = debug ? WriteDebugDump("afr", microphone.data(), microphone.size() * 4) : std::string();
    WriteTestInfo(settings_, "DistanceAutoLevelDetectorAFRSimple::FindSignalQuick - offsets[%u, %u, %u, %u] @ '%s'",
                  static_cast<unsigned>(o[0]), static_cast<unsigned>(o[1]), static_cast<unsigned>(o[2]),
                  static_cast<unsigned>(o[3]), path.c_str());
  } else {
    const std::string path =
        debug ? WriteDebugDump("FindSignalQuick", microphone.data(), microphone.size() * 4) : std::string();
    WriteTestInfo(settings_,
                  "DistanceAutoLevelDetectorAFRSimple::FindSignalQuick - offsets[%d, %d, %d, %d], levels[%f, %f, %f, "
                  "%f]. Volume = %f/%f. Diffs = %d/%f %s",
                  static_cast<int>(o[0]), static_cast<int>(o[1]), static_cast<int>(o[2]), static_cast<int>(o[3]),
                  found.rms[0], found.rms[1], found.rms[2], found.rms[3], found.levelL, found.levelR, found.diff,
                  found.spread, path.c_str());
  }
  return found;
}

uint64_t CDistanceAutoLevelDetectorAFRSimple::CurrentLag() const {
  if (sync_ == nullptr) return 0;
  if (!sync_->TimeSet) return sync_->InputLag;
  const double elapsed = static_cast<double>(SystemTimeTicks() - sync_->TimeOfLastChange) / 1e7;
  const double lag = std::round(elapsed * sync_->Drift + static_cast<double>(sync_->InputLag));
  return lag > 0.0 ? static_cast<uint64_t>(lag) : 0;
}

}  // namespace Kestrune::TestScenarios
