#pragma once

// The measurement application's audio engine: it plays test signals through one output context and records
// the microphone through one input context, the recording starting at the moment the playback's first frame
// leaves the output. Finished tasks are handed to a completion thread that runs their callbacks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/audio/audiodevice.h"
#include "core/audio/audiosamplebuffer.h"
#include "core/audio/audioevent.h"
#include "core/audio/audiostreamformat.h"
#include "core/shared/thread.h"

namespace Kestrune::Audio {

// Task statuses a completion callback can see.
inline constexpr int32_t kTaskStatusFinished = 1;      // playback written, or recording buffer full
inline constexpr int32_t kTaskStatusTooOld = 2;        // the recording's start lies before the capture history
inline constexpr int32_t kTaskStatusFailed = 3;        // the context cannot serve the task: nothing recorded
inline constexpr int32_t kTaskStatusReset = 4;         // the driver asked for a reset while the task ran
inline constexpr int32_t kTaskStatusDiscontinuity = 6;  // the capture stream lost data while recording

class CAudioServer {
 public:
  class CTask {
   public:
    // The base of every object that owns tasks; owners pass a shared pointer to themselves as the context.
    class CTaskContext : public std::enable_shared_from_this<CTaskContext> {
     public:
      virtual ~CTaskContext() = default;
    };
    using Callback = std::function<void(const CTask&, const std::shared_ptr<CTaskContext>&)>;

    // Kinds; nothing in the server reads them.
    static constexpr int32_t kPlayback = 0;
    static constexpr int32_t kRecording = 1;
    static constexpr int32_t kPlaybackAndRecording = 2;

    CTask(int32_t kind, Callback callback, std::shared_ptr<CTaskContext> context);
    virtual ~CTask() = default;
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    const int32_t kind;
    const Callback callback;
    const std::shared_ptr<CTaskContext> context;
    std::atomic<bool> cancelled{false};
    std::atomic<int32_t> status{0};
  };

  // Plays one buffer once (interleaved in the output format for WASAPI).
  class CPlaybackTask : public CTask {
   public:
    CPlaybackTask(std::shared_ptr<IAudioSampleBuffer> buffer, Callback callback, std::shared_ptr<CTaskContext> context,
                  int32_t kind = kPlayback);
    // Called once by the output side when the playback's first frame starts: a clock time in 100 ns units
    // (WASAPI) or a sample position (ASIO).
    virtual void OnPlaybackStarted(const uint64_t& startPosition, CAudioServer& server) {}

    const std::shared_ptr<IAudioSampleBuffer> buffer;
  };

  // Records `buffer`'s capacity in frames from `startPosition` on (in the input context's time base).
  class CRecordingTask : public CTask {
   public:
    CRecordingTask(Callback callback, std::shared_ptr<CTaskContext> context, std::unique_ptr<IAudioSampleBuffer> buffer,
                   uint64_t startPosition);
    const std::unique_ptr<IAudioSampleBuffer> buffer;  // length 0 until the recording completes
    uint64_t startPosition;
  };

  // A playback whose start begins a recording of `recordingLength` frames; its own callback and context are
  // empty: the recording task reports.
  class CPlaybackAndRecordingTask : public CPlaybackTask {
   public:
    // A longer recording (at the input's rate) is reported failed instead of being allocated.
    static constexpr uint64_t kMaxRecordingSeconds = 600;

    CPlaybackAndRecordingTask(std::shared_ptr<IAudioSampleBuffer> buffer, uint64_t recordingLength,
                              Callback recordingCallback, std::shared_ptr<CTaskContext> recordingContext);
    void OnPlaybackStarted(const uint64_t& startPosition, CAudioServer& server) override;
    // The recording this playback began, or empty.
    std::shared_ptr<CRecordingTask> GetRecordingTask() const;
    // Makes `failed` this playback's recording unless one was begun, and returns whether it did; a start
    // reported after that begins nothing, so the owner hears once.
    bool RefuseRecording(const std::shared_ptr<CRecordingTask>& failed);

    const uint64_t recordingLength;
    const Callback recordingCallback;
    const std::shared_ptr<CTaskContext> recordingContext;

   private:
    mutable std::mutex mutex_;
    std::shared_ptr<CRecordingTask> recordingTask_;
    bool refused_ = false;  // under the mutex: the recording was reported failed before the start came
  };

  class IInputContext {
   public:
    virtual ~IInputContext() = default;
    virtual std::shared_ptr<CAudioStreamFormat> GetStreamFormat() = 0;
    // The measured input's current linear peak, normally 0 to 1.
    virtual bool GetPeakLevel(float& level) = 0;
    // The task becomes the context's pending recording.
    virtual void Schedule(const std::shared_ptr<CTask>& task) = 0;
  };

  class IOutputContext {
   public:
    virtual ~IOutputContext() = default;
    virtual std::shared_ptr<CAudioStreamFormat> GetStreamFormat() = 0;
    virtual bool GetPeakLevel(float& level) = 0;
    // The task becomes the context's pending playback.
    virtual void Schedule(const std::shared_ptr<CTask>& task) = 0;
  };

  // Starts the completion thread and waits until it runs.
  CAudioServer();
  // Stops the completion thread; tasks still listed are released without their callbacks.
  ~CAudioServer();
  CAudioServer(const CAudioServer&) = delete;
  CAudioServer& operator=(const CAudioServer&) = delete;

  // Replace the input (output) context by one for `device`. Failures are logged, leave the server closed
  // and reach the caller. The output's channel pair is for ASIO only (outputs 2 pair and 2 pair + 1).
  void OpenInputDevice(const std::shared_ptr<CAudioDevice>& device, const CAudioStreamFormat& format, uint32_t channel);
  void OpenOutputDevice(const std::shared_ptr<CAudioDevice>& device, const CAudioStreamFormat& format,
                        uint32_t channelPair);
  void Close();

  std::shared_ptr<CAudioStreamFormat> GetInputStreamFormat();
  std::shared_ptr<CAudioStreamFormat> GetOutputStreamFormat();
  // The channel, inside each recorded frame, that the tests analyse.
  uint32_t GetRecordedChannel();

  // The owner keeps the returned task to cancel it. Without an output context it is never started.
  std::shared_ptr<CTask> SchedulePlaybackAndRecording(const std::shared_ptr<IAudioSampleBuffer>& buffer,
                                                      uint64_t recordingFrames, const CTask::Callback& callback,
                                                      const std::shared_ptr<CTask::CTaskContext>& context);
  void SchedulePlayback(const std::shared_ptr<CPlaybackTask>& task);
  // `level` is left alone when there is no such context.
  bool GetInputPeakLevel(float& level);
  bool GetOutputPeakLevel(float& level);

  // Called by the contexts' audio threads after they wrote the task's status.
  void OnTaskCompleted(const std::shared_ptr<CTask>& task);
  // For contexts that cannot serve a task any longer: a recording (or the recording a playback was to
  // begin) ends with kTaskStatusFailed and an empty buffer, so that its owner is not left waiting.
  void ReportTaskFailed(const std::shared_ptr<CTask>& task);

  // Samples; while both are 0 the driver's own latencies are used.
  int32_t asioInputLatencyOverride = 0;
  int32_t asioOutputLatencyOverride = 0;

 private:
  static void CompletedTaskProcessingThreadProcedure(void* server, Platform::HANDLE* startedEvent,
                                                     Platform::HANDLE* stopEvent);
  void ProcessCompletedTasks(Platform::HANDLE startedEvent, Platform::HANDLE stopEvent);
  // The context for an ASIO device (kind 4); the shared driver context is found or made there. Called
  // without the context lock: setting up the driver waits for its switch, which may be reporting a start.
  // The caller holds the ASIO open lock until it has recorded the context.
  std::unique_ptr<IInputContext> OpenAsioInput(const std::shared_ptr<CAudioDevice>& device,
                                               const CAudioStreamFormat& format, uint32_t channel);
  std::unique_ptr<IOutputContext> OpenAsioOutput(const std::shared_ptr<CAudioDevice>& device,
                                                 const CAudioStreamFormat& format, uint32_t channelPair);
  // Clears the process's current ASIO context; called without the context lock.
  static void ClearCurrentAsioContext();

  const uint64_t inputHistoryMicroseconds_ = 1000000;
  std::recursive_mutex contextMutex_;
  // Held by an ASIO open from finding its driver context until the context is recorded, so that the input
  // and the output of one device opened at once find each other's and share one driver context.
  std::mutex asioOpenMutex_;
  std::shared_ptr<CAudioDevice> inputDevice_;
  uint32_t recordedChannel_ = 0;
  std::unique_ptr<IInputContext> inputContext_;
  std::shared_ptr<CAudioDevice> outputDevice_;
  std::unique_ptr<IOutputContext> outputContext_;
  std::recursive_mutex completionMutex_;
  std::vector<std::shared_ptr<CTask>> completedTasks_;
  CAudioEvent completionEvent_;
  CThread completionThread_;
};

}  // namespace Kestrune::Audio
