/*
 * Owns one input and one output context and carries tasks between their audio threads and the
 * callbacks of the owners. A scheduled playback goes to the output context; when its first frame
 * starts, OnPlaybackStarted creates the recording and schedules it on the input context. Finished
 * or failed tasks go through OnTaskCompleted into a list that the completion thread empties. The
 * context lock guards the devices and contexts, the completion lock guards the list, and contexts
 * are built and destroyed outside the context lock because audio threads take it too.
 */
#include "measure/engine/audioserver.h"

#include <utility>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "measure/engine/windowswasapiinputcontext.h"
#include "measure/engine/windowswasapioutputcontext.h"
#include "platform/win32/event.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Kestrune::Audio {

using namespace Platform;

CAudioServer::CTask::CTask(int32_t kind, Callback callback, std::shared_ptr<CTaskContext> context)
    : kind(kind), callback(std::move(callback)), context(std::move(context)) {}

CAudioServer::CPlaybackTask::CPlaybackTask(std::shared_ptr<IAudioSampleBuffer> buffer, Callback callback,
                                           std::shared_ptr<CTaskContext> context, int32_t kind)
    : CTask(kind, std::move(callback), std::move(context)), buffer(std::move(buffer)) {}

CAudioServer::CRecordingTask::CRecordingTask(Callback callback, std::shared_ptr<CTaskContext> context,
                                             std::unique_ptr<IAudioSampleBuffer> buffer, uint64_t startPosition)
    : CTask(kRecording, std::move(callback), std::move(context)), buffer(std::move(buffer)), startPosition(startPosition) {}

// The base gets an empty callback, so OnTaskCompleted drops this task when the output finishes it;
// the owner's callback travels with the recording task instead.
CAudioServer::CPlaybackAndRecordingTask::CPlaybackAndRecordingTask(std::shared_ptr<IAudioSampleBuffer> buffer,
                                                                   uint64_t recordingLength, Callback recordingCallback,
                                                                   std::shared_ptr<CTaskContext> recordingContext)
    : CPlaybackTask(std::move(buffer), Callback(), nullptr, kPlaybackAndRecording),
      recordingLength(recordingLength),
      recordingCallback(std::move(recordingCallback)),
      recordingContext(std::move(recordingContext)) {}

void CAudioServer::CPlaybackAndRecordingTask::OnPlaybackStarted(const uint64_t& startPosition, CAudioServer& server) {
  std::shared_ptr<CRecordingTask> failed;
  {
    // The format and the context it belongs to are taken together: an input reopened in between with
    // another format never receives a recording made for the old one.
    std::lock_guard contextLock(server.contextMutex_);
    // The context mutex is recursive, so this call may lock it again. A format also proves that
    // inputContext_ is set, and it stays set until the lock is released, which the Schedule call
    // below relies on.
    const std::shared_ptr<CAudioStreamFormat> format = server.GetInputStreamFormat();
    const char* refusal = nullptr;
    // At 48000 Hz the limit is 600 x 48000 = 28,800,000 frames; exactly that many are still
    // accepted.
    if (!format) refusal = "Playback started without an input context: recording refused";
    else if (recordingLength > kMaxRecordingSeconds * format->sampleRate)
      refusal = "Recording longer than the longest a measurement may take: recording refused";
    if (!refusal) {
      auto recording = std::make_shared<CRecordingTask>(
          recordingCallback, recordingContext,
          CreateInterleavedAudioSampleBuffer(format->bitsPerSample, format->channelCount, recordingLength, format->isFloat),
          startPosition);
      {
        // The task is stored before it is scheduled, so GetRecordingTask already finds it when the
        // input context starts work. The task's own lock ends before Schedule, so the input
        // context is not entered with it held.
        std::lock_guard lock(mutex_);
        if (refused_) return;
        recordingTask_ = recording;
      }
      server.inputContext_->Schedule(recording);
      return;
    }
    // Nothing to record with: the owner hears of it instead of waiting for a recording that never comes.
    if (g_Logger.level >= LogLevel::Error) g_Logger.Print("%s", refusal);
    // A 16-bit mono buffer of zero frames stands in for the recording, so the callback finds a
    // buffer to look at rather than a null pointer.
    failed = std::make_shared<CRecordingTask>(recordingCallback, recordingContext,
                                              CreateInterleavedAudioSampleBuffer(16, 1, 0, false), startPosition);
    std::lock_guard lock(mutex_);
    if (refused_) return;
    recordingTask_ = failed;
  }
  // Both locks are released by now. The status is written before the task is queued, because the
  // completion thread may run the callback at once.
  failed->status = kTaskStatusFailed;
  server.OnTaskCompleted(failed);
}

std::shared_ptr<CAudioServer::CRecordingTask> CAudioServer::CPlaybackAndRecordingTask::GetRecordingTask() const {
  std::lock_guard lock(mutex_);
  return recordingTask_;
}

// Settles the race with OnPlaybackStarted: both set recordingTask_ under the same mutex and the
// first one wins. Later calls return false and leave the stored recording as it is.
bool CAudioServer::CPlaybackAndRecordingTask::RefuseRecording(const std::shared_ptr<CRecordingTask>& failed) {
  std::lock_guard lock(mutex_);
  if (recordingTask_) return false;
  recordingTask_ = failed;
  refused_ = true;
  return true;
}

CAudioServer::CAudioServer()
    : completionThread_(this, &CompletedTaskProcessingThreadProcedure, "CAudioServer::CompletedTaskProcessingThreadProcedure",
                        THREAD_PRIORITY_TIME_CRITICAL) {
  completionThread_.Start();
}

// The contexts go first, while the completion thread still runs, so a report made during their
// teardown is still taken in.
CAudioServer::~CAudioServer() {
  Close();
  completionThread_.Stop();
}

void CAudioServer::CompletedTaskProcessingThreadProcedure(void* server, HANDLE* startedEvent, HANDLE* stopEvent) {
  static_cast<CAudioServer*>(server)->ProcessCompletedTasks(*startedEvent, *stopEvent);
}

void CAudioServer::ProcessCompletedTasks(HANDLE startedEvent, HANDLE stopEvent) {
  SetEvent(startedEvent);
  // A wait that ends with anything but the completion event, such as the stop event, ends the
  // loop.
  while (WaitForAnyObject({completionEvent_.Get(), stopEvent}, INFINITE) == completionEvent_.Get()) {
    std::vector<std::shared_ptr<CTask>> tasks;
    {
      std::lock_guard lock(completionMutex_);
      // Taking the whole list at once lets callbacks run without the lock, so audio threads can go
      // on queuing. One wake-up may therefore deliver several tasks, in the order they were
      // queued.
      tasks.swap(completedTasks_);
    }
    for (const auto& task : tasks) {
      // Cancellation is checked at delivery: a task cancelled while it waits in the list is
      // skipped, but a callback already running is not stopped.
      if (task->cancelled || !task->callback) continue;
      // A callback that throws loses its own report, never the thread or the tasks after it.
      try {
        task->callback(*task, task->context);
      } catch (const std::exception& e) {
        KESTRUNE_LOG_CAUGHT(e);
      } catch (...) {
        if (g_Logger.level >= LogLevel::Error) g_Logger.Print("A completion callback threw an unknown exception");
      }
    }
  }
}

namespace {

[[noreturn]] void ThrowInvalidKind(int32_t kind) {
  throw CException(FormatString("invalid output device kind %d", kind), UnsupportedDeviceKind);
}

}  // namespace

void CAudioServer::OpenInputDevice(const std::shared_ptr<CAudioDevice>& device, const CAudioStreamFormat& format,
                                   uint32_t channel) {
  // Declared before the locks, so the replaced context is destroyed after they are released.
  // Destroying it under the context lock could block on an audio thread that is waiting for that
  // lock.
  std::unique_ptr<IInputContext> previous;
  try {
    const int32_t kind = device ? device->GetApiKind() : 0;
    // Made without the context lock: the audio threads take it to report a playback's start, and setting
    // up a driver waits for them.
    std::unique_ptr<IInputContext> context;
    // WASAPI keeps the chosen channel as the index inside a recorded frame; for ASIO the index
    // stays 0 whichever channel was opened.
    uint32_t recorded = 0;
    // Only the ASIO branch locks this, and it then holds until the new device and context are
    // stored below. The order is ASIO open lock first, context lock second; taking them the other
    // way round elsewhere could deadlock.
    std::unique_lock asioOpen(asioOpenMutex_, std::defer_lock);
    if (kind == kAudioDeviceKindWasapi) {
      context = std::make_unique<CWindowsWasapiInputContext>(*this, inputHistoryMicroseconds_, device, format, channel);
      recorded = channel;
    } else if (kind == kAudioDeviceKindAsio) {
      asioOpen.lock();
      context = OpenAsioInput(device, format, channel);
    } else {
      ThrowInvalidKind(kind);
    }
    std::lock_guard lock(contextMutex_);
    recordedChannel_ = recorded;
    inputDevice_ = device;
    previous = std::exchange(inputContext_, std::move(context));
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    // The locks taken in the try block are already released here. Close drops both directions, so
    // a failed input also ends a working output.
    Close();
    throw;
  }
}

void CAudioServer::OpenOutputDevice(const std::shared_ptr<CAudioDevice>& device, const CAudioStreamFormat& format,
                                    uint32_t channelPair) {
  // Outlives the locks for the same reason as in OpenInputDevice.
  std::unique_ptr<IOutputContext> previous;
  try {
    const int32_t kind = device ? device->GetApiKind() : 0;
    // Made without the context lock, as the input.
    std::unique_ptr<IOutputContext> context;
    std::unique_lock asioOpen(asioOpenMutex_, std::defer_lock);
    if (kind == kAudioDeviceKindWasapi) {
      context = std::make_unique<CWindowsWasapiOutputContext>(*this, device, format);
    } else if (kind == kAudioDeviceKindAsio) {
      asioOpen.lock();
      context = OpenAsioOutput(device, format, channelPair);
    } else {
      ThrowInvalidKind(kind);
    }
    std::lock_guard lock(contextMutex_);
    outputDevice_ = device;
    previous = std::exchange(outputContext_, std::move(context));
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    Close();
    throw;
  }
}

void CAudioServer::Close() {
  std::shared_ptr<CAudioDevice> inputDevice, outputDevice;
  std::unique_ptr<IInputContext> inputContext;
  std::unique_ptr<IOutputContext> outputContext;
  {
    // Members are only moved out under the lock and destroyed after it. A playback that starts in
    // between finds no input context, and its recording is reported failed.
    std::lock_guard lock(contextMutex_);
    inputDevice = std::move(inputDevice_);
    recordedChannel_ = 0;
    inputContext = std::move(inputContext_);
    outputDevice = std::move(outputDevice_);
    outputContext = std::move(outputContext_);
  }
  ClearCurrentAsioContext();
  // Output goes before input, and each context before this function's reference to its device.
  outputContext.reset();
  outputDevice.reset();
  inputContext.reset();
  inputDevice.reset();
}

std::shared_ptr<CAudioStreamFormat> CAudioServer::GetInputStreamFormat() {
  std::lock_guard lock(contextMutex_);
  return inputContext_ ? inputContext_->GetStreamFormat() : nullptr;
}

std::shared_ptr<CAudioStreamFormat> CAudioServer::GetOutputStreamFormat() {
  std::lock_guard lock(contextMutex_);
  return outputContext_ ? outputContext_->GetStreamFormat() : nullptr;
}

uint32_t CAudioServer::GetRecordedChannel() {
  std::lock_guard lock(contextMutex_);
  return recordedChannel_;
}

std::shared_ptr<CAudioServer::CTask> CAudioServer::SchedulePlaybackAndRecording(
    const std::shared_ptr<IAudioSampleBuffer>& buffer, uint64_t recordingFrames, const CTask::Callback& callback,
    const std::shared_ptr<CTask::CTaskContext>& context) {
  auto task = std::make_shared<CPlaybackAndRecordingTask>(buffer, recordingFrames, callback, context);
  std::lock_guard lock(contextMutex_);
  // The lock is held across Schedule so that the context cannot be replaced during the call.
  // Without an output context the task is still returned, but no callback follows.
  if (outputContext_) outputContext_->Schedule(task);
  return task;
}

void CAudioServer::SchedulePlayback(const std::shared_ptr<CPlaybackTask>& task) {
  std::lock_guard lock(contextMutex_);
  if (outputContext_) outputContext_->Schedule(task);
}

bool CAudioServer::GetInputPeakLevel(float& level) {
  std::lock_guard lock(contextMutex_);
  return inputContext_ && inputContext_->GetPeakLevel(level);
}

bool CAudioServer::GetOutputPeakLevel(float& level) {
  std::lock_guard lock(contextMutex_);
  return outputContext_ && outputContext_->GetPeakLevel(level);
}

void CAudioServer::OnTaskCompleted(const std::shared_ptr<CTask>& task) {
  if (!task || !task->callback) return;
  {
    std::lock_guard lock(completionMutex_);
    completedTasks_.push_back(task);
  }
  // Set after the lock is released, so the woken thread does not run straight into it.
  completionEvent_.Set();
}

void CAudioServer::ReportTaskFailed(const std::shared_ptr<CTask>& task) {
  if (!task || task->cancelled) return;
  // The playback's own callback is empty, so queuing it would tell nobody; a failed recording
  // carrying the owner's callback is reported in its place.
  if (auto playback = std::dynamic_pointer_cast<CPlaybackAndRecordingTask>(task)) {
    // A recording already begun belongs to the input context, which reports it.
    auto failed = std::make_shared<CRecordingTask>(playback->recordingCallback, playback->recordingContext,
                                                   CreateInterleavedAudioSampleBuffer(16, 1, 0, false), 0);
    if (!playback->RefuseRecording(failed)) return;
    failed->status = kTaskStatusFailed;
    OnTaskCompleted(failed);
    return;
  }
  // Plain playbacks and recordings report themselves, with the callback they were made with.
  task->status = kTaskStatusFailed;
  OnTaskCompleted(task);
}

}  // namespace Kestrune::Audio
