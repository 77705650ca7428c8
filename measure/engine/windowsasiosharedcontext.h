#pragma once

// The running ASIO driver of the measurement server, shared by its input and output contexts: one input
// channel and one output pair, serviced in the driver's buffer switch, aligned in samples.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/audio/asiocomwrapper.h"
#include "core/audio/audioevent.h"
#include "core/audio/audiostreamformat.h"
#include "core/shared/thread.h"
#include "measure/engine/asiosamples.h"
#include "measure/engine/audioserver.h"
#include "platform/asio/asio.h"

namespace Kestrune::Audio {

class CWindowsAsioSharedContext : public std::enable_shared_from_this<CWindowsAsioSharedContext> {
 public:
  // Contexts alive at once: each has a callback record of its own.
  static constexpr size_t kMaxContexts = 8;

  // Stopped, with no directions. Throws CException "CreateEvent() failed with %d" (kind 3), or (kind 3)
  // when kMaxContexts are alive (or went with a driver that failed to stop and is still loaded).
  CWindowsAsioSharedContext(CAudioServer& server, std::shared_ptr<CAsioComWrapper> driver);
  // Stops the driver (a failure is logged) and disposes its buffers.
  virtual ~CWindowsAsioSharedContext();
  CWindowsAsioSharedContext(const CWindowsAsioSharedContext&) = delete;
  CWindowsAsioSharedContext& operator=(const CWindowsAsioSharedContext&) = delete;

  // The driver's callbacks carry no user pointer: they reach the process's current context, and only from
  // its own driver, told apart by the callback record each context gives its driver. The context must be
  // held by a shared pointer. The previous current context's driver is stopped first (a failure is
  // logged), before this one's is started.
  void RegisterAsCurrentInstance();
  static void ClearCurrentInstance();

  // Each restarts the driver with the whole set-up. The input is always mono: `channel` alone is recorded.
  // Failures throw CException (kind 3; kind 7 for a negative latency override) or
  // CAsioDriverStructuredException; the driver is then stopped. A negative channel or a pair past the
  // channel numbers throws kind 7 before the driver is touched.
  void SetInput(const CAudioStreamFormat& format, int32_t channel);
  void SetOutput(const CAudioStreamFormat& format, int32_t pair);
  void RemoveInput();
  void RemoveOutput();

  std::shared_ptr<CAudioStreamFormat> GetInputFormat();
  std::shared_ptr<CAudioStreamFormat> GetOutputFormat();
  // Linear peaks of the last buffer switch.
  float GetInputPeak() const { return inputPeak.load(); }
  float GetOutputPeak() const { return outputPeak.load(); }

  // The task becomes the current playback (a CPlaybackTask) or recording (a CRecordingTask), replacing the
  // previous one unreported. A recording starts at its start position plus the input latency. Any other
  // task throws CException (kind 7).
  void SchedulePlayback(const std::shared_ptr<CAudioServer::CTask>& task);
  void ScheduleRecording(const std::shared_ptr<CAudioServer::CTask>& task);

  // The record this context's driver gets.
  const Platform::ASIOCallbacks& Callbacks() const;

 private:
  // The number of a callback record, taken for a context's life. A context whose driver failed to stop
  // leaves the record to that driver, which may still call it, until the driver is released.
  struct Route {
    Route();
    ~Route();
    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;
    const size_t number;
    std::weak_ptr<CAsioComWrapper> strayDriver;
  };
  // Under s_instanceMutex.
  struct RouteUse {
    bool taken = false;
    std::weak_ptr<CAsioComWrapper> strayDriver;
  };
  struct DeferredSwitch {
    Platform::ASIOTime time;
    long index;
  };

  template <size_t Number>
  static Platform::ASIOCallbacks RouteCallbacks();
  static void BufferSwitch(size_t route, long index, Platform::ASIOBool directProcess);
  static long AsioMessage(size_t route, long selector, long value);
  static void BufferSwitchTimeInfo(size_t route, Platform::ASIOTime* time, long index, Platform::ASIOBool directProcess);
  // Runs `call` on the current context under the instance lock when `route` is its own; a failure there
  // fails its tasks, so that no owner waits for a switch that will not come.
  template <class Call>
  static void WithCurrentInstance(size_t route, Call call);
  static void DeferredSwitchThreadProcedure(void* owner, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);

  void OnBufferSwitch(const Platform::ASIOTime& time, long index, bool directProcess);
  void OnResetRequest(long selector);
  void FailTasks(const std::exception& e) noexcept;
  // Without the lock: whether the driver is stopped; a failure is logged.
  bool StopLogged() noexcept;
  // Under the lock; Stop releases it around the driver's stop and disposeBuffers.
  void Start();
  void Stop(std::unique_lock<std::recursive_mutex>& lock);
  void PrepareChannels();
  Platform::ASIOChannelInfo DecodeChannel(bool input, long channel, uint8_t* bits, bool* isFloat);
  // Under the lock, in the switch: the output halves, then the input half; each returns its peak.
  float ServePlayback(long index);
  float ServeRecording(uint64_t position, long index);
  void EndPlayback(int32_t status);
  void EndRecording(int32_t status);
  std::string ErrorText();

  static std::recursive_mutex s_instanceMutex;
  static std::array<RouteUse, kMaxContexts> s_routeUses;
  static std::shared_ptr<CWindowsAsioSharedContext> s_currentInstance;
  static std::array<Platform::ASIOCallbacks, kMaxContexts> s_routes;

  Route route;
  CAudioServer* const server;
  const std::shared_ptr<CAsioComWrapper> driver;
  std::atomic<float> inputPeak{0.0f};
  std::atomic<float> outputPeak{0.0f};

  std::recursive_mutex mutex;
  bool running = false;
  bool outputReadySupported = false;
  std::shared_ptr<CAudioStreamFormat> inputFormat;
  int32_t inputChannel = 0;
  AsioSampleKind inputKind;
  int32_t inputLatency = 0;
  std::shared_ptr<CAudioStreamFormat> outputFormat;
  int32_t outputPair = 0;
  int32_t outputChannelCount = 0;
  AsioSampleKind outputKind;
  int32_t outputLatency = 0;
  int32_t bufferSize = 0;
  std::vector<Platform::ASIOBufferInfo> bufferList;
  std::vector<Platform::ASIOChannelInfo> channelList;

  std::shared_ptr<CAudioServer::CPlaybackTask> playbackTask;
  bool playbackStartPending = false;
  std::unique_ptr<IAudioSampleBuffer> convertedBuffer;
  const uint8_t* playbackChannels[2] = {nullptr, nullptr};
  uint64_t playbackRemaining = 0;

  std::shared_ptr<CAudioServer::CRecordingTask> recordingTask;
  uint64_t recordingStart = 0;
  bool recordingSameType = false;
  std::unique_ptr<IChannelAudioSampleIterator> recordingPosition;
  uint64_t recordingRemaining = 0;

  long lastHalfIndex = 1;
  uint32_t lastSamplePosition = 0;
  uint64_t callbackFaults = 0;

  std::recursive_mutex queueMutex;
  std::vector<DeferredSwitch> queue;
  CAudioEvent queueEvent;
  CThread deferredSwitchThread;
};

}  // namespace Kestrune::Audio
