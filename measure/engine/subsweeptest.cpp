/*
 * Plays a sub-sweep on one output channel, records it and repeats this until enough cycles agree,
 * then lets the owner pick among the kept recordings. Start clears the cycle lists and calls
 * Reschedule, which builds the playback and hands the server a task; when the task completes,
 * MainLoop checks the recording, has Analyse judge it and calls Reschedule again if another cycle
 * is due. taskMutex_ guards the task and the cycle lists, statusMutex_ the reported status;
 * neither is held while the owner's callback runs.
 */
#include "measure/engine/subsweeptest.h"

#include <algorithm>
#include <cmath>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "measure/engine/builtinsignals.h"
#include "measure/engine/subsweepcycles.h"

namespace Kestrune::TestScenarios {

using DSP::Analysis::PlanarSignal;
using DSP::Analysis::Signal;

namespace {

// Reads two entries unchecked, so it relies on the constructor having sized the levels. With one
// level above 0 the result is that level: {0, 0.4} gives 0.4.
double LargestLevel(const std::vector<double>& levels) {
  return std::max({0.0, levels[0], levels[1]});
}

}  // namespace

CSubsweepTest::CSubsweepTest(Callback callback, const TestScenarioProperties::ISettings& settings,
                             Audio::CAudioServer& server, std::optional<double>, std::vector<double> levels,
                             std::vector<size_t> offsets)
    : settings_(settings),
      server_(server),
      onStatus_(std::move(callback)),
      offsets_(std::move(offsets)),
      levels_(std::move(levels)),
      collection_(CreateDefaultFrequencyCollection()) {
  // Missing entries become 0 and surplus ones are cut, so {0.5} becomes {0.5, 0} and both entries
  // can be read from here on. {0.5, 0.3} then throws; two zeros pass.
  levels_.resize(2, 0.0);
  offsets_.resize(2, 0);
  if (levels_[0] > 0.0 && levels_[1] > 0.0) {
    throw CException("Test is suitable only for single channel testing", UnexpectedError);
  }
}

CSubsweepTest::~CSubsweepTest() { Stop(); }

std::vector<double> CSubsweepTest::GetOutputGains() const {
  std::lock_guard lock(taskMutex_);
  return levels_;
}

ITest::CDetectionStatus CSubsweepTest::GetDetectionStatus() const {
  std::lock_guard lock(statusMutex_);
  return static_cast<ITest::CDetectionStatus>(detectionStatus_);
}

void CSubsweepTest::Start() {
  // An earlier cycle is cancelled first: Reschedule overwrites task_, and the old task could then
  // no longer be reached through it.
  Stop();
  WriteTestInfo(settings_, "SUB SWEEP TEST: StartFFTCollection(%f, %f, %zu, %zu)", levels_[0], levels_[1], offsets_[0],
                offsets_[1]);
  running_ = true;
  collection_ = CreateLogFrequencyCollection(20, 22000, "Default 355");
  {
    std::lock_guard lock(taskMutex_);
    cycleData_.clear();
    cycleLevels_.clear();
    cycleSignals_.clear();
    cycleNoise_.clear();
    clipCount_ = 0;
    acceptedCount_ = 0;
    requiredCycles_ = kRequiredCycles;
  }
  Reschedule();
}

void CSubsweepTest::Stop() {
  running_ = false;
  {
    std::lock_guard lock(taskMutex_);
    // MainLoop looks at this flag; dropping the pointer alone would not tell a cycle in flight to
    // end.
    if (task_) task_->cancelled = true;
    task_.reset();
  }
  WriteTestInfo(settings_, "CSubsweepTest::Stop()");
}

size_t CSubsweepTest::GetKeptCycleCount() const {
  std::lock_guard lock(taskMutex_);
  return cycleSignals_.size();
}

void CSubsweepTest::SelectCycle(size_t k) {
  std::lock_guard lock(taskMutex_);
  // Both lists are checked because cycleSignals_ already fills during a run, while keptLevels_ is
  // written only at the finish.
  if (k >= cycleSignals_.size() || k >= keptLevels_.size()) {
    throw CException(FormatString("Sub-sweep cycle %zu is not kept (%zu are)", k, cycleSignals_.size()),
                     InvalidArgument);
  }
  const auto left = static_cast<size_t>(settings_.GetOutputLeftChannel());
  const auto right = static_cast<size_t>(settings_.GetOutputRightChannel());
  // Only the channel that played takes the kept level: {0.5, 0} with a kept 0.25 gives {0.25, 0}.
  // The range check of at() also covers the unchecked reads below.
  for (const size_t c : {left, right}) levels_.at(c) = levels_.at(c) > 0.0 ? keptLevels_[k] : 0.0;
  leftSignal_ = levels_[left] > 0.0 ? cycleSignals_[k] : std::vector<float>();
  rightSignal_ = levels_[right] > 0.0 ? cycleSignals_[k] : std::vector<float>();
  noiseSignal_ = cycleNoise_[k];
}

void CSubsweepTest::SetDetectionStatus(ITest::CDetectionStatus status) {
  Callback copy;
  {
    std::lock_guard lock(statusMutex_);
    detectionStatus_ = status;
    // The callback runs after the lock is released: std::mutex is not recursive, so a callback
    // asking for GetDetectionStatus would otherwise lock it twice. The status is stored first, so
    // that getter already agrees.
    copy = onStatus_;
  }
  copy(*this, status);
}

// Fills playbackBuffer_ and returns its length in frames; 0 means that nothing was built, and
// Reschedule then fails the test. It runs before each cycle because Analyse may have halved the
// levels.
uint64_t CSubsweepTest::PrepareCycle() {
  const auto rate = static_cast<uint32_t>(RequireOutputFormat(server_).sampleRate);
  const TestScenarioProperties::SSubSweepProperties sub = settings_.GetSubSweep();
  // Silences longer than a recording may be are not built: the test fails instead.
  const uint64_t silenceMs = 2 * uint64_t{sub.SafeSilence} + sub.InterSignalSilence;
  if (silenceMs > Audio::CAudioServer::CPlaybackAndRecordingTask::kMaxRecordingSeconds * 1000) return 0;
  if (excitation_.empty()) {
    // The fades go on before the silences are joined, so they shape the ends of the sweep itself.
    // No level is applied here, so a quieter cycle needs only a new scaled copy. A SafeSilence of
    // 500 ms at 48000 Hz is 24000 zeros on each side.
    Signal sweep = DSP::Analysis::Normalize(DSP::Analysis::Resample(BuiltInSubsweep(), kBuiltInSignalRate, rate), 0.0f);
    sweep = DSP::Analysis::ApplyFadeOut(DSP::Analysis::ApplyFadeIn(sweep, sub.OutputFadeIn, rate), sub.OutputFadeOut, rate);
    const Signal silence(static_cast<size_t>(sub.SafeSilence) * rate / 1000, 0.0f);
    excitation_ = silence;
    excitation_.insert(excitation_.end(), sweep.begin(), sweep.end());
    excitation_.insert(excitation_.end(), silence.begin(), silence.end());
  }
  std::vector<double> levels;
  {
    std::lock_guard lock(taskMutex_);
    levels = levels_;
  }
  const auto gain = static_cast<float>(LargestLevel(levels));
  Signal scaled(excitation_.size());
  std::transform(excitation_.begin(), excitation_.end(), scaled.begin(), [gain](float x) { return x * gain; });
  const Signal gap(static_cast<size_t>(sub.InterSignalSilence) * rate / 1000, 0.0f);
  // Both tracks get the same length, the silent one as zeros, so the left track's size stands for
  // both. The gap is only played; excitation_ does not contain it.
  const auto track = [&](size_t channel) {
    Signal out = levels.at(channel) > 0.0 ? scaled : Signal(scaled.size(), 0.0f);
    out.insert(out.end(), gap.begin(), gap.end());
    return out;
  };
  PlanarSignal planar(2);
  const auto left = static_cast<size_t>(settings_.GetOutputLeftChannel());
  const auto right = static_cast<size_t>(settings_.GetOutputRightChannel());
  planar.at(left) = track(left);
  planar.at(right) = track(right);
  playbackBuffer_ = MakePlaybackBuffer(planar, planar[left].size());
  return planar[left].size();
}

void CSubsweepTest::Reschedule() {
  if (!running_) return;
  WriteTestInfo(settings_, "CSubsweepTest::Reschedule()");
  const uint64_t frames = PrepareCycle();
  if (frames == 0) {
    running_ = false;
    SetDetectionStatus(ITest::Failed);
    return;
  }
  // Computed once from the unscaled excitation. Its factor of 1 / size is the one Analyse gives
  // the equally long recorded segment, so both spectra share a scale.
  if (!excitationResponse_) {
    excitationResponse_.emplace(DSP::Analysis::ForwardFFTPadded(excitation_, 0),
                                1.0 / static_cast<double>(excitation_.size()),
                                static_cast<double>(RequireInputFormat(server_).sampleRate));
  }
  std::lock_guard lock(taskMutex_);
  // Leaves room for the larger offset: offsets {0, 480} and 100000 frames of playback record
  // 122530 frames.
  const uint64_t length = std::max(offsets_[0], offsets_[1]) + frames + kRecordingMargin;
  // The task holds the test, so that it outlives a cycle in flight.
  task_ = server_.SchedulePlaybackAndRecording(
      playbackBuffer_, length,
      [this](const Audio::CAudioServer::CTask& task, const std::shared_ptr<Audio::CAudioServer::CTask::CTaskContext>&) {
        MainLoop(task);
      },
      shared_from_this());
}

// Must be entered without taskMutex_, which it takes itself and which Reschedule takes again.
void CSubsweepTest::MainLoop(const Audio::CAudioServer::CTask& task) {
  {
    // The task holds the test as its context: once it has completed the test lets it go.
    std::lock_guard lock(taskMutex_);
    task_.reset();
  }
  if (task.cancelled) {
    running_ = false;
    return;
  }
  if (task.status == Audio::kTaskStatusDiscontinuity) {
    SetDetectionStatus(ITest::Dropout);
    WriteTestInfo(settings_, "Dropout detected");
    Reschedule();
    return;
  }
  const std::shared_ptr<Audio::CAudioStreamFormat> input = server_.GetInputStreamFormat();
  Audio::CInterleavedAudioSampleBufferBase* interleaved = RecordedPcm16(task);
  const uint32_t channel = server_.GetRecordedChannel();
  // Without an input format (closed since the recording ended) nothing can be measured.
  if (!input || !interleaved || channel >= interleaved->GetChannelCount()) {
    running_ = false;
    SetDetectionStatus(ITest::Failed);
    return;
  }
  PlanarSignal planar;
  DSP::Analysis::InterleavedPcm16ToPlanarFloat(planar, static_cast<const int16_t*>(interleaved->GetData()),
                                               static_cast<uint32_t>(interleaved->GetChannelCount()),
                                               interleaved->GetLength());
  const Signal& microphone = planar[channel];
  // A level equal to the threshold still counts as silence. The cycle is repeated without an entry
  // in the lists, so it does not count towards kMaxCycles.
  if (settings_.GetSilenceThreshold() >= RmsLevelDb(microphone)) {
    SetDetectionStatus(ITest::Silence);
    WriteTestInfo(settings_, "Silence detected");
    Reschedule();
    return;
  }
  SOutcome outcome;
  {
    std::lock_guard lock(taskMutex_);
    outcome = Analyse(microphone, static_cast<uint32_t>(input->sampleRate));
  }
  // Reported once the task lock is released, so that an owner may stop the test from its callback.
  for (const ITest::CDetectionStatus status : outcome.statuses) SetDetectionStatus(status);
  // If the callback has stopped the test meanwhile, Reschedule finds running_ false and schedules
  // nothing.
  if (outcome.again) Reschedule();
}

// Called with taskMutex_ held, so it must neither report a status nor reschedule; it returns both
// requests in SOutcome for MainLoop to carry out.
CSubsweepTest::SOutcome CSubsweepTest::Analyse(const std::vector<float>& microphone, uint32_t inputRate) {
  const size_t sweepLength = excitation_.size();
  if (microphone.size() <= sweepLength) {
    WriteTestInfo(settings_, "SUB SWEEP TEST: MainLoop() Fatal 1");
    running_ = false;
    return {{ITest::Failed}, false};
  }
  const TestScenarioProperties::SSubSweepProperties sub = settings_.GetSubSweep();
  std::vector<float> segment(microphone.begin(), microphone.begin() + static_cast<std::ptrdiff_t>(sweepLength));
  std::vector<float> noise =
      SubsweepNoisePart(microphone, sweepLength, inputRate, settings_.GetFFTSetup().InterSignalSilence);
  // The threshold is converted to a linear amplitude: -6 dB is about 0.501. Seven clipped cycles
  // each lead to a quieter one, the last at 1/128 of the first level; the eighth fails. Clipped
  // recordings return before anything is stored.
  if (DSP::Analysis::GetPeak(segment) > std::pow(10.0, sub.ClippingLevelDb / 20.0)) {
    for (double& level : levels_) level /= 2.0;
    if (++clipCount_ > kMaxClippedCycles) {
      WriteTestInfo(settings_, "SUB SWEEP TEST: MainLoop() cliped %i times, Fatal", clipCount_);
      running_ = false;
      return {{ITest::Failed}, false};
    }
    WriteTestInfo(settings_, "SUB SWEEP TEST: Making signal a bit quiter [%f/%f]", levels_[0], levels_[1]);
    return {{}, true};
  }
  std::optional<SFrequencyResponseData> noiseResponse;
  if (!noise.empty()) {
    double sum = 0.0;
    const Signal windowed = DSP::Analysis::ApplyHannWindow(noise, sum);
    noiseResponse.emplace(DSP::Analysis::ForwardFFTPadded(windowed, sweepLength), sum, inputRate);
  }
  SFrequencyResponseData response(DSP::Analysis::ForwardFFTPadded(segment, 0), 1.0 / static_cast<double>(sweepLength),
                                  inputRate);
  // Moved only now, as the spectra above are computed from both. The four lists grow together, so
  // one index means the same cycle in each.
  cycleSignals_.push_back(std::move(segment));
  cycleNoise_.push_back(std::move(noise));
  cycleData_.push_back(std::make_shared<CAflNoiseData>(std::move(response), *excitationResponse_,
                                                       std::move(noiseResponse), collection_));
  cycleLevels_.push_back(LargestLevel(levels_));
  const size_t n = cycleData_.size();
  if (n < requiredCycles_) return Progress();
  const LogLine log = [this](const std::string& line) { WriteTestInfo(settings_, "%s", line.c_str()); };
  const std::vector<bool> partners =
      FindPartners(n, [&](size_t i, size_t j) { return CompareSubAflData(*cycleData_[i], *cycleData_[j], log); });
  const SSubsweepVerdict verdict = JudgeSubsweepCycles(partners, requiredCycles_, kMaxCycles, acceptedCount_);
  acceptedCount_ = verdict.acceptedCount;
  if (!verdict.finish) {
    if (verdict.notEnough) {
      WriteTestInfo(settings_, "SUB SWEEP TEST: Not enough data to finish successfuly [%zu of %zu recieaved]",
                    acceptedCount_, requiredCycles_);
    }
    return Progress();
  }
  // Entries are moved out of the old list, so verdict.kept must not name an index twice. Using the
  // same order for each list keeps a cycle's signal, noise and level at one index.
  const auto pick = [&](auto& list) {
    std::remove_reference_t<decltype(list)> kept;
    for (const size_t i : verdict.kept) kept.push_back(std::move(list[i]));
    list = std::move(kept);
  };
  pick(cycleSignals_);
  pick(cycleNoise_);
  pick(cycleLevels_);
  keptLevels_ = cycleLevels_;
  // Cleared before Finished is reported, so the owner finds IsRunning false in that callback.
  running_ = false;
  progress_ = 100;
  return {{ITest::Running, ITest::Finished}, false};
}

CSubsweepTest::SOutcome CSubsweepTest::Progress() {
  progress_ = SubsweepProgress(acceptedCount_, requiredCycles_, cycleData_.size(), kMaxCycles);
  return {{ITest::Running}, true};
}

}  // namespace Kestrune::TestScenarios
