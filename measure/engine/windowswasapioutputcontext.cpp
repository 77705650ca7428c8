#include "measure/engine/windowswasapioutputcontext.h"

#include <algorithm>
#include <cstring>

#include "core/audio/comerror.h"
#include "core/audio/interleavedaudiosamplebuffer.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "measure/engine/wasapiclock.h"
#include "measure/engine/wasapiendpoint.h"
#include "platform/win32/event.h"
#include "platform/win32/thread.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

// Readings of a clock that has not moved yet (the device latency) are taken again this many times, one
// endpoint buffer apart, before the start is given up as unknown.
constexpr int kClockRetries = 50;

// Longest wait on the stream's event before the stream is looked at anyway.
constexpr DWORD kStreamCheckMs = 200;

// A start that cannot be reported fails the recording it was to begin; a plain playback needs no start
// and still plays and reports on its own.
void FailStart(CAudioServer& server, const std::shared_ptr<CAudioServer::CTask>& task) {
  if (std::dynamic_pointer_cast<CAudioServer::CPlaybackAndRecordingTask>(task)) server.ReportTaskFailed(task);
}

const uint8_t* PlaybackData(CAudioServer::CPlaybackTask* task, size_t frameSize) {
  auto* buffer = task ? dynamic_cast<CInterleavedAudioSampleBufferBase*>(task->buffer.get()) : nullptr;
  if (!buffer || buffer->GetBitsPerSample() / 8 * buffer->GetChannelCount() != frameSize)
    throw CException("Interleaved audio sample buffer expected", InvalidAudioSampleBufferFormat);
  return static_cast<const uint8_t*>(buffer->GetData());
}

}  // namespace

CWindowsWasapiOutputContext::CWindowsWasapiOutputContext(CAudioServer& server, const std::shared_ptr<CAudioDevice>& device,
                                                         const CAudioStreamFormat& format)
    : COutputContextBase(server, format),
      stream_(WasapiEndpointOf(*device), format, nullptr),
      clockThread_(this, &ClockThreadProcedure, "CWindowsWasapiOutputContext::ClockThreadProcedure", THREAD_PRIORITY_TIME_CRITICAL),
      outputThread_(this, &OutputThreadProcedure, "CWindowsWasapiOutputContext::OutputThreadProcedure",
                    THREAD_PRIORITY_TIME_CRITICAL) {
  clockThread_.Start();
  outputThread_.Start();
}

CWindowsWasapiOutputContext::~CWindowsWasapiOutputContext() {
  outputThread_.Stop();
  clockThread_.Stop();
  clockTask_.reset();
}

bool CWindowsWasapiOutputContext::GetPeakLevel(float& level) { return stream_.GetPeakValue(&level); }

void CWindowsWasapiOutputContext::Schedule(const std::shared_ptr<CAudioServer::CTask>& task) {
  bool failed = false;
  {
    std::lock_guard lock(mutex);
    if (!task) {
      if (g_Logger.level >= LogLevel::Debug) g_Logger.Print("Attempt to schedule an empty playback task");
      return;
    }
    if (pendingTask && g_Logger.level >= LogLevel::Debug)
      g_Logger.Print("Attempt to schedule a playback task while another recording task is pending");
    failed = failed_;
    if (!failed) pendingTask = task;
  }
  if (failed) server.ReportTaskFailed(task);
  else scheduleEvent_.Set();
}

void CWindowsWasapiOutputContext::OutputThreadProcedure(void* context, HANDLE* startedEvent, HANDLE* stopEvent) {
  static_cast<CWindowsWasapiOutputContext*>(context)->Render(*startedEvent, *stopEvent);
}

void CWindowsWasapiOutputContext::ClockThreadProcedure(void* context, HANDLE* startedEvent, HANDLE* stopEvent) {
  static_cast<CWindowsWasapiOutputContext*>(context)->ReportStarts(*startedEvent, *stopEvent);
}

void CWindowsWasapiOutputContext::Render(HANDLE startedEvent, HANDLE stopEvent) {
  std::shared_ptr<CAudioServer::CPlaybackTask> current;
  try {
    const CComPtr<IAudioClient> client = stream_.GetAudioClient();
    const CComPtr<IAudioRenderClient> render = stream_.GetRenderClient();
    const UINT32 bufferFrames = stream_.GetBufferFrames();
    const size_t frameSize = format->bitsPerSample / 8 * format->channelCount;
    ThrowIfFailed(client->Start());
    SetEvent(startedEvent);
    uint64_t written = 0;
    const uint8_t* read = nullptr;
    uint64_t remaining = 0;
    for (;;) {
      // A stream lost without its event being signalled is found by looking at it now and then.
      const HANDLE signalled =
          WaitForAnyObject({scheduleEvent_.Get(), stream_.GetStreamEvent(), stopEvent}, kStreamCheckMs);
      if (signalled == scheduleEvent_.Get()) {
        std::shared_ptr<CAudioServer::CTask> task;
        {
          std::lock_guard lock(mutex);
          task = std::move(pendingTask);
        }
        if (!task) {
          if (g_Logger.level >= LogLevel::Debug) g_Logger.Print("Empty playback task received");
          continue;
        }
        // Cancelled while pending: it never starts, so it begins no recording either.
        if (task->cancelled) continue;
        auto playback = std::dynamic_pointer_cast<CAudioServer::CPlaybackTask>(task);
        const uint8_t* data = nullptr;
        try {
          data = PlaybackData(playback.get(), frameSize);
        } catch (const CException& e) {
          // A buffer this stream cannot play fails its own task, not the context.
          KESTRUNE_LOG_CAUGHT(e);
          server.ReportTaskFailed(task);
          continue;
        }
        current = std::move(playback);
        read = data;
        remaining = current->buffer->GetLength();
        {
          std::lock_guard lock(mutex);
          clockTask_ = current;
          clockTarget_ = written;
        }
        clockEvent_.Set();
      } else if (signalled != stream_.GetStreamEvent() && signalled != nullptr) {
        break;
      }
      for (;;) {
        UINT32 padding = 0;
        ThrowIfFailed(client->GetCurrentPadding(&padding));
        const UINT32 free = bufferFrames - std::min(padding, bufferFrames);
        if (free == 0) break;
        if (current && current->cancelled) current.reset();
        BYTE* data = nullptr;
        const HRESULT hr = render->GetBuffer(free, &data);
        if (hr != S_OK)
          throw CException(FormatString("IAudioRenderClient::GetBuffer(%d, ...) failed with 0x%x", free, static_cast<unsigned>(hr)),
                           UnexpectedError);
        if (current) {
          const uint64_t n = std::min<uint64_t>(free, remaining);
          std::memcpy(data, read, n * frameSize);
          std::memset(data + n * frameSize, 0, (free - n) * frameSize);
          ThrowIfFailed(render->ReleaseBuffer(free, 0));
          read += n * frameSize;
          remaining -= n;
        } else {
          std::memset(data, 0, free * frameSize);
          ThrowIfFailed(render->ReleaseBuffer(free, AUDCLNT_BUFFERFLAGS_SILENT));
        }
        written += free;
        if (current && remaining == 0) {
          current->status = kTaskStatusFinished;
          server.OnTaskCompleted(current);
          current.reset();
        }
      }
    }
    return;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  // Nothing will be played any more: the owners of the current and the pending playback hear of it. A
  // playback whose start is still to be reported is left to the clock thread.
  std::shared_ptr<CAudioServer::CTask> pending;
  bool starting = false;
  {
    std::lock_guard lock(mutex);
    failed_ = true;
    pending = std::move(pendingTask);
    starting = current && clockTask_ == current;
  }
  if (!starting) server.ReportTaskFailed(current);
  server.ReportTaskFailed(pending);
}

void CWindowsWasapiOutputContext::ReportStarts(HANDLE startedEvent, HANDLE stopEvent) {
  std::shared_ptr<CAudioServer::CTask> task;
  try {
    IAudioClock* clock = stream_.GetAudioClock();
    UINT64 frequency = 0;
    ThrowIfFailed(clock->GetFrequency(&frequency));
    const uint64_t rate = format->sampleRate;
    const DWORD bufferMs = static_cast<DWORD>(std::max<uint64_t>(1, uint64_t{stream_.GetBufferFrames()} * 1000 / rate));
    SetEvent(startedEvent);
    UINT64 position = 0, time = 0;
    // A reading that failed or has not moved says nothing about when the stream plays.
    auto read = [&] { return SUCCEEDED(clock->GetPosition(&position, &time)) && position != 0; };
    // Waits `ms` unless the context is being destroyed.
    auto pause = [&](DWORD ms) { return WaitForAnyObject({stopEvent}, ms) == nullptr; };
    while (WaitForAnyObject({clockEvent_.Get(), stopEvent}, INFINITE) == clockEvent_.Get()) {
      bool valid = read();
      uint64_t target = 0;
      {
        std::lock_guard lock(mutex);
        task = std::move(clockTask_);
        target = clockTarget_;
      }
      if (!task) {
        if (g_Logger.level >= LogLevel::Debug) g_Logger.Print("Empty clock task received");
        continue;
      }
      for (int i = 0; !valid && i < kClockRetries; ++i) {
        if (!pause(bufferMs)) return;
        valid = read();
      }
      if (!valid) {
        if (g_Logger.level >= LogLevel::Error) g_Logger.Print("The output clock does not run: the playback's start is unknown");
        FailStart(server, task);
        task.reset();
        continue;
      }
      uint64_t start = EstimatePositionTime(STimestamp(target, rate), STimestamp(position, frequency), time);
      if (start > time) {
        if (!pause(static_cast<DWORD>((start - time) / 10000))) return;
        if (read()) start = EstimatePositionTime(STimestamp(target, rate), STimestamp(position, frequency), time);
      }
      try {
        if (auto playback = std::dynamic_pointer_cast<CAudioServer::CPlaybackTask>(task))
          playback->OnPlaybackStarted(start, server);
      } catch (const std::exception& e) {
        // Not the starts after it.
        KESTRUNE_LOG_CAUGHT(e);
        FailStart(server, task);
      }
      task.reset();
    }
    return;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  // No start will be reported any more: the playback being started and the next one fail.
  std::shared_ptr<CAudioServer::CTask> waiting;
  {
    std::lock_guard lock(mutex);
    failed_ = true;
    waiting = std::move(clockTask_);
  }
  FailStart(server, task);
  FailStart(server, waiting);
}

}  // namespace Kestrune::Audio
