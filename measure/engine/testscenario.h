#pragma once

// What the measurement tests share: the owner's callback and the detection status, the flags, the cycle of
// one playback-and-recording task at a time, the common completion rules (dropout, empty recording,
// silence) and the stop protocol.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/audio/audiosamplebuffer.h"
#include "core/audio/audiostreamformat.h"
#include "core/audio/interleavedaudiosamplebuffer.h"
#include "measure/configuration/testscenarioproperties.h"
#include "measure/engine/analysis.h"
#include "measure/engine/audioserver.h"
#include "measure/engine/itest.h"

namespace Kestrune::TestScenarios {

// An information line, written only in debug mode and at log level 5 or more.
void WriteTestInfo(const TestScenarioProperties::ISettings& settings, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The server's stream formats; a missing one throws CException "Audio output (input) stream format is not
// available" (kind 3).
Audio::CAudioStreamFormat RequireOutputFormat(Audio::CAudioServer& server);
Audio::CAudioStreamFormat RequireInputFormat(Audio::CAudioServer& server);
// The recording of a finished task when it holds 16-bit samples; null for any other task, buffer or depth, and
// for an empty recording.
Audio::CInterleavedAudioSampleBufferBase* RecordedPcm16(const Audio::CAudioServer::CTask& task);
// A 16-bit interleaved buffer of planar.size() channels and `frames` frames holding the signal.
std::shared_ptr<Audio::IAudioSampleBuffer> MakePlaybackBuffer(const DSP::Analysis::PlanarSignal& planar, size_t frames);
// 20 log10 of the signal's RMS (minus infinity for silence).
double RmsLevelDb(const DSP::Analysis::Signal& signal);

// The base of the tests; Interface is ITest or IDistanceTest, the interface through which the owner knows
// the test and receives it in its callback.
template <class Interface>
class CTestScenario : public Interface {
 public:
  using Callback = std::function<void(Interface&, ITest::CDetectionStatus)>;

  bool IsRunning() const override { return running.load() != 0; }
  int GetStatus() const override { return progress.load(); }
  ITest::CDetectionStatus GetDetectionStatus() const override {
    std::lock_guard lock(mutex);
    return static_cast<ITest::CDetectionStatus>(detectionStatus);
  }

 protected:
  CTestScenario(Callback callback, const TestScenarioProperties::ISettings& settings, Audio::CAudioServer& server)
      : settings(settings), server(server), callback_(std::move(callback)) {}

  // The playback buffer of the next cycle for the output format; returns the recording length in frames.
  virtual uint64_t BuildCycle(const Audio::CAudioStreamFormat& output) = 0;
  // The analysis of a recording that passed the common rules: the recorded channel and the whole recording.
  virtual void Analyse(const DSP::Analysis::Signal& microphone, const DSP::Analysis::PlanarSignal& recording) = 0;
  // Before the cycle is repeated after a dropout or silence.
  virtual void OnDropout() {}
  virtual void OnSilence() {}
  // A recording without frames: halted set, running cleared, Failed reported.
  virtual void OnEmptyRecording() {
    halted = 1;
    running = 0;
    SetDetectionStatus(ITest::Failed);
  }

  // One playback-and-recording cycle, unless the test is not running, halted or asked to stop. Throws when
  // the server has no output format; std::bad_weak_ptr when no std::shared_ptr owns the test.
  void Schedule() {
    if (!running || halted || stopRequested) return;
    const Audio::CAudioStreamFormat output = RequireOutputFormat(server);
    const uint64_t frames = BuildCycle(output);
    std::lock_guard lock(mutex);
    // Stop sets the flags before it takes the mutex: one that came while the cycle was built is seen here.
    if (!running || halted || stopRequested) return;
    auto self = this->shared_from_this();
    const uint64_t cycle = ++cycle_;
    taskInFlight = server.SchedulePlaybackAndRecording(
        playbackBuffer, frames,
        [this, cycle](const Audio::CAudioServer::CTask& task,
                      const std::shared_ptr<Audio::CAudioServer::CTask::CTaskContext>&) {
          if (IsLatestCycle(cycle)) OnCycleCompleted(task);
        },
        self);
  }

  // Stop's common part: the flags, and the task in flight cancelled.
  void HaltAndCancel() {
    running = 0;
    stopRequested = 1;
    halted = 1;
    std::lock_guard lock(mutex);
    if (auto task = taskInFlight.lock()) task->cancelled = true;
  }

  // Stores the status and calls the owner's callback outside the lock (std::bad_function_call when empty).
  void SetDetectionStatus(ITest::CDetectionStatus status) {
    Callback copy;
    {
      std::lock_guard lock(mutex);
      detectionStatus = status;
      copy = callback_;
    }
    copy(*this, status);
  }

  const TestScenarioProperties::ISettings& settings;
  Audio::CAudioServer& server;
  std::atomic<uint8_t> running{0};
  std::atomic<uint8_t> stopRequested{0};
  std::atomic<uint8_t> halted{0};
  std::atomic<int> progress{0};
  std::shared_ptr<Audio::IAudioSampleBuffer> playbackBuffer;
  // Guards the task in flight, the detection status and the callback.
  mutable std::recursive_mutex mutex;
  // Weak: the task holds the test as its context, and the contexts hold the task while it can still play.
  std::weak_ptr<Audio::CAudioServer::CTask> taskInFlight;

 private:
  void OnCycleCompleted(const Audio::CAudioServer::CTask& task) {
    if (task.status == Audio::kTaskStatusDiscontinuity) {
      SetDetectionStatus(ITest::Dropout);
      WriteTestInfo(settings, "Dropout detected");
      if (running) {
        OnDropout();
        Schedule();
      }
      return;
    }
    const auto* recordingTask = dynamic_cast<const Audio::CAudioServer::CRecordingTask*>(&task);
    Audio::IAudioSampleBuffer* buffer = recordingTask ? recordingTask->buffer.get() : nullptr;
    auto* interleaved = dynamic_cast<Audio::CInterleavedAudioSampleBufferBase*>(buffer);
    const uint32_t channel = server.GetRecordedChannel();
    if (!interleaved || interleaved->GetLength() == 0 || channel >= interleaved->GetChannelCount()) {
      OnEmptyRecording();
      return;
    }
    const DSP::Analysis::PlanarSignal recording = ToPlanar(*interleaved);
    const DSP::Analysis::Signal& microphone = recording[channel];
    if (RmsLevelDb(microphone) <= settings.GetSilenceThreshold()) {
      SetDetectionStatus(ITest::Silence);
      WriteTestInfo(settings, "Silence detected");
      if (running) {
        OnSilence();
        Schedule();
      }
      return;
    }
    Analyse(microphone, recording);
  }

  // 16-bit recordings as the analysis converts them; other depths through their samples' float values.
  static DSP::Analysis::PlanarSignal ToPlanar(Audio::CInterleavedAudioSampleBufferBase& buffer) {
    DSP::Analysis::PlanarSignal planar;
    const uint64_t channels = buffer.GetChannelCount();
    if (buffer.GetBitsPerSample() == 16) {
      DSP::Analysis::InterleavedPcm16ToPlanarFloat(planar, static_cast<const int16_t*>(buffer.GetData()),
                                                   static_cast<uint32_t>(channels), buffer.GetLength());
      return planar;
    }
    planar.resize(channels);
    for (uint64_t c = 0; c < channels; ++c) {
      auto it = buffer.GetChannelIterator(c);
      for (uint64_t i = 0; i < buffer.GetLength(); ++i, it->Next()) planar[c].push_back(it->GetSample().Get());
    }
    return planar;
  }

  // A recording of an earlier cycle (stopped, then started afresh) belongs to no measurement any more.
  bool IsLatestCycle(uint64_t cycle) const {
    std::lock_guard lock(mutex);
    return cycle == cycle_;
  }

  Callback callback_;
  int detectionStatus = ITest::Running;
  uint64_t cycle_ = 0;  // under the mutex: cycles scheduled so far
};

}  // namespace Kestrune::TestScenarios
