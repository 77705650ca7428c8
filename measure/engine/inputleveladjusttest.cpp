/*
 * Plays one prepared sweep repeatedly and turns each recording into a status for the owner. Start
 * builds the buffer and schedules the first task; its completion converts the recording, checks it
 * for silence, classifies its level, reports, and schedules the next task until a stop is
 * requested. The state lives in a shared cycle object, so a completion can finish after the public
 * object is gone. One mutex covers the task and counts, a second one covers the status callback,
 * and the flags are atomics because Stop and completions may overlap.
 */
#include "measure/engine/inputleveladjusttest.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/shared/exception.h"
#include "measure/engine/debugdump.h"
#include "measure/engine/testscenario.h"

namespace Kestrune::TestScenarios {

using DSP::Analysis::PlanarSignal;
using DSP::Analysis::Signal;

// The test's state, shared with the callbacks of its cycles through weak references.
class CInputLevelAdjustTest::CCycle : public std::enable_shared_from_this<CCycle> {
 public:
  CCycle(const TestScenarioProperties::ISettings* settings, Audio::CAudioServer* server, StatusCallback onStatus)
      : settings_(*settings), server_(*server), onStatus_(std::move(onStatus)) {}

  // The length check comes before any state changes, so a refused Start leaves status and flags as
  // they were.
  void Start() {
    if (running_) return;
    // The sweep is as long as the recording: one the server would refuse is not built either, nor one whose
    // length (duration x rate, in 32 bits) would wrap round to another.
    const uint64_t durationMs = settings_.GetAmpSweep().Duration;
    // At 48000 Hz the 32-bit product holds up to 89478 ms, since 89479 x 48000 already exceeds
    // 4294967295.
    if (durationMs > Audio::CAudioServer::CPlaybackAndRecordingTask::kMaxRecordingSeconds * 1000 ||
        durationMs * RequireOutputFormat(server_).sampleRate > std::numeric_limits<uint32_t>::max())
      throw CException("The level test's sweep is longer than a measurement may take", InvalidArgument);
    // Must be cleared before Schedule, which returns at once while it is set.
    stopped_ = false;
    WriteTestInfo(settings_, "LEVEL TEST: Starting initial test.");
    {
      std::lock_guard lock(mutex_);
      counts_ = {};
    }
    status_ = InProgress;
    PrepareSignal();
    Schedule();
  }

  // The stop flag is raised first, so that a completion already running sees it and schedules
  // nothing more.
  void Stop() {
    stopped_ = true;
    if (!running_) return;
    {
      std::lock_guard lock(mutex_);
      if (task_) task_->cancelled = true;
      task_.reset();
    }
    // Only InProgress is replaced; a verdict already reached stays readable after the stop.
    CTestStatus expected = InProgress;
    status_.compare_exchange_strong(expected, None);
    running_ = false;
  }

  // From the owner's destructor: waits for a status call in flight, then lets none through.
  void Detach() {
    std::lock_guard gate(gate_);
    detached_ = true;
  }

  CTestStatus GetStatus() const { return status_; }
  bool IsRunning() const { return running_; }

 private:
  // Built once per Start and reused by every cycle. The volume is in dB and becomes a linear
  // amplitude: -20 gives 0.1.
  void PrepareSignal() {
    const auto rate = static_cast<uint32_t>(RequireOutputFormat(server_).sampleRate);
    const TestScenarioProperties::SSweepProperties sweep = settings_.GetAmpSweep();
    const Signal signal = DSP::Analysis::GenerateLogSweep(sweep.StartFrequency, sweep.EndFrequency, sweep.Duration, rate,
                                                          std::pow(10.0, sweep.Volume / 20.0));
    playbackBuffer_ = MakePlaybackBuffer({signal, signal}, signal.size());
  }

  // Entered from Start and again from each completion that continues. Clearing the counts here
  // means every recording is judged on its own.
  void Schedule() {
    if (stopped_) {
      running_ = false;
      return;
    }
    running_ = true;
    const uint64_t rate = RequireOutputFormat(server_).sampleRate;
    std::lock_guard lock(mutex_);
    counts_ = {};
    // Milliseconds to frames: 2000 ms at 48000 Hz gives 96000.
    const uint64_t frames = rate * settings_.GetAmpSweep().Duration / 1000;
    // Captured weakly because this object stores the task; a shared pointer in the callback could
    // keep both alive through each other.
    std::weak_ptr<CCycle> weak = weak_from_this();
    task_ = server_.SchedulePlaybackAndRecording(
        playbackBuffer_, frames,
        [weak](const Audio::CAudioServer::CTask& task, const std::shared_ptr<Audio::CAudioServer::CTask::CTaskContext>&) {
          // Held for the whole callback: the owner may drop the test meanwhile.
          if (const std::shared_ptr<CCycle> cycle = weak.lock()) cycle->OnTaskCompleted(task);
        },
        nullptr);
  }

  // The status is stored before the callback, so an owner calling GetStatus from inside it sees
  // the new value.
  void Report(CTestStatus status) {
    status_ = status;
    std::lock_guard gate(gate_);
    if (!detached_) onStatus_(status);
  }

  // A cancelled task or one without a usable recording ends here without a successor. Silence and
  // every level class, LevelGood included, lead to another cycle.
  void OnTaskCompleted(const Audio::CAudioServer::CTask& task) {
    if (task.cancelled) {
      stopped_ = true;
      return;
    }
    Audio::CInterleavedAudioSampleBufferBase* interleaved = RecordedPcm16(task);
    if (!interleaved) {
      WriteTestInfo(settings_, "Level test frame buffer is empty");
      Report(RecordingEmpty);
      return;
    }
    const auto channels = static_cast<uint32_t>(interleaved->GetChannelCount());
    const auto* samples = static_cast<const int16_t*>(interleaved->GetData());
    PlanarSignal planar;
    DSP::Analysis::InterleavedPcm16ToPlanarFloat(planar, samples, channels, interleaved->GetLength());
    if (settings_.DebugMode) {
      // The size is in bytes, two for each 16-bit sample.
      WriteDebugDump("Signal_in_RAW_Level_", samples, channels * interleaved->GetLength() * 2);
    }
    const uint32_t channel = server_.GetRecordedChannel();
    // A recorded channel the stream does not have yields an empty signal instead of an index past
    // the end.
    const Signal microphone = channel < planar.size() ? planar[channel] : Signal();
    if (settings_.GetSilenceThreshold() >= RmsLevelDb(microphone)) {
      Report(Silence);
      WriteTestInfo(settings_, "Silence detected");
    } else {
      ClassifyFrame(microphone);
    }
    // Checked again because the owner may have called Stop from the status callback.
    if (!stopped_) Schedule();
  }

  void ClassifyFrame(const Signal& microphone) {
    if (stopped_) return;
    if (microphone.empty()) {
      WriteTestInfo(settings_, "Level test frame buffer is empty");
      Report(FrameEmpty);
      return;
    }
    // With 96000 samples this is the 960th largest magnitude, so a click shorter than one percent
    // of the recording does not set the level.
    const float level = GetPercentileLevel(microphone, 0.01);
    CTestStatus status;
    {
      // Released before Report: the owner may call Stop from its callback, and Stop locks this
      // same non-recursive mutex.
      std::lock_guard lock(mutex_);
      counts_.Count(level, settings_.GetSignalLevelsMic());
      status = CheckFrame(counts_, status_);
    }
    status_ = status;
    if (status == LevelGood) {
      WriteTestInfo(settings_, "LEVEL TEST: Collected enough good frames.");
    } else if (status != None && status != InProgress) {
      WriteTestInfo(settings_, "LEVEL TEST: Got 1 bad frame of type: %d.", static_cast<int>(status));
    }
    Report(status_);
  }

  const TestScenarioProperties::ISettings& settings_;
  Audio::CAudioServer& server_;
  StatusCallback onStatus_;
  SLevelFrameCounts counts_;
  std::atomic<CTestStatus> status_{LevelTooLow};
  std::atomic<bool> running_{false};
  // The request to end, while running_ is the state shown to the owner. True at first, so nothing
  // is scheduled before Start.
  std::atomic<bool> stopped_{true};
  std::shared_ptr<Audio::IAudioSampleBuffer> playbackBuffer_;
  std::shared_ptr<Audio::CAudioServer::CTask> task_;
  std::mutex mutex_;  // scheduling and cancelling of the task, and the counts
  // Recursive because the callback may itself destroy the test: Detach then locks the gate on the
  // thread where Report already holds it.
  std::recursive_mutex gate_;  // a status call in flight against the destructor
  bool detached_ = false;
};

CInputLevelAdjustTest::CInputLevelAdjustTest(const TestScenarioProperties::ISettings* settings,
                                             Audio::CAudioServer* server, StatusCallback onStatus)
    : cycle_(std::make_shared<CCycle>(settings, server, std::move(onStatus))) {}

// Stop comes first so that no new cycle begins; Detach then waits for a callback running on
// another thread.
CInputLevelAdjustTest::~CInputLevelAdjustTest() {
  cycle_->Stop();
  cycle_->Detach();
}

void CInputLevelAdjustTest::Start() { cycle_->Start(); }
void CInputLevelAdjustTest::Stop() { cycle_->Stop(); }
CInputLevelAdjustTest::CTestStatus CInputLevelAdjustTest::GetStatus() const { return cycle_->GetStatus(); }
bool CInputLevelAdjustTest::IsRunning() const { return cycle_->IsRunning(); }

}  // namespace Kestrune::TestScenarios
