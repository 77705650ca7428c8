/*
 * A dedicated thread drains WASAPI packets into a ring of the newest frames and fills at most one
 * recording at a time, taking the part already past from the ring and the rest from packets as
 * they arrive. Tasks cross from Schedule to that thread through pendingTask under the mutex,
 * followed by a signal on scheduleEvent_. A recording's progress lives in locals of Capture and so
 * needs no lock. An exception ends capturing for good: failed_ is set, and Schedule then reports
 * later tasks failed itself.
 */
#include "measure/engine/windowswasapiinputcontext.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/audio/comerror.h"
#include "core/audio/interleavedaudiosamplebuffer.h"
#include "core/shared/exception.h"
#include "core/shared/logger.h"
#include "measure/engine/wasapiclock.h"
#include "measure/engine/wasapiendpoint.h"
#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/thread.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

// Longest wait on the stream's event before the stream is asked for packets anyway.
constexpr DWORD kStreamCheckMs = 200;
// A recording under way fails when the stream has delivered nothing for this long.
constexpr ULONGLONG kStallMs = 2000;

// The interleaved data of a recording in the stream's frame size, else CException kind 8.
uint8_t* RecordingData(CAudioServer::CRecordingTask* task, size_t frameSize) {
  // A null task or a buffer that is not interleaved ends up as null here and throws below; Capture
  // relies on this for tasks that are no CRecordingTask.
  auto* buffer = task ? dynamic_cast<CInterleavedAudioSampleBufferBase*>(task->buffer.get()) : nullptr;
  if (!buffer || buffer->GetBitsPerSample() / 8 * buffer->GetChannelCount() != frameSize)
    throw CException("Interleaved audio sample buffer expected", InvalidAudioSampleBufferFormat);
  return static_cast<uint8_t*>(buffer->GetData());
}

// The capture history: the newest frames, in a ring.
class CHistory {
 public:
  CHistory(uint64_t frames, size_t frameSize) : frameSize_(frameSize), ring_(frames * frameSize) {}
  uint64_t Fill() const { return fill_; }
  // write_ can stay where it is, since reads count back from it and Fill() limits how far.
  void Clear() { fill_ = 0; }
  // Appends frames (zeros for a null source).
  void Append(const uint8_t* source, uint64_t frames) {
    const uint64_t size = ring_.size() / frameSize_;
    if (size == 0) return;
    // Only the last `size` frames can survive, so the front is skipped: a ring of 480 frames given
    // 600 drops the first 120.
    if (frames > size) {
      if (source) source += (frames - size) * frameSize_;
      frames = size;
    }
    for (uint64_t done = 0; done < frames;) {
      // Each pass stops at the ring's end: with 1000 frames, write_ at 900 and 300 to add, it
      // stores 100, then 200 from index 0.
      const uint64_t n = std::min(frames - done, size - write_);
      uint8_t* to = ring_.data() + write_ * frameSize_;
      if (source) std::memcpy(to, source + done * frameSize_, n * frameSize_);
      else std::memset(to, 0, n * frameSize_);
      done += n;
      write_ = (write_ + n) % size;
    }
    fill_ = std::min(fill_ + frames, size);
  }
  // Copies `frames` of the newest `back` frames (back <= Fill()), oldest first.
  void CopyNewest(uint64_t back, uint64_t frames, uint8_t* to) const {
    const uint64_t size = ring_.size() / frameSize_;
    // Adding size before subtracting keeps the unsigned value from wrapping below zero: size 1000,
    // write_ 200 and back 300 give 900.
    uint64_t from = (write_ + size - back) % size;
    for (uint64_t done = 0; done < frames;) {
      const uint64_t n = std::min(frames - done, size - from);
      std::memcpy(to + done * frameSize_, ring_.data() + from * frameSize_, n * frameSize_);
      done += n;
      from = (from + n) % size;
    }
  }

 private:
  const size_t frameSize_;
  std::vector<uint8_t> ring_;
  uint64_t write_ = 0;
  uint64_t fill_ = 0;
};

}  // namespace

CWindowsWasapiInputContext::CWindowsWasapiInputContext(CAudioServer& server, uint64_t historyMicroseconds,
                                                       const std::shared_ptr<CAudioDevice>& device,
                                                       const CAudioStreamFormat& format, uint32_t channel)
    : CInputContextBase(server, historyMicroseconds, format),
      channel_(channel),
      stream_(WasapiEndpointOf(*device), format),
      thread_(this, &InputThreadProcedure, "CWindowsWasapiInputContext::InputThreadProcedure", THREAD_PRIORITY_TIME_CRITICAL) {
  // Started in the body, once the stream, the event and failed_, which the thread uses, have been
  // constructed.
  thread_.Start();
}

CWindowsWasapiInputContext::~CWindowsWasapiInputContext() { thread_.Stop(); }

bool CWindowsWasapiInputContext::GetPeakLevel(float& level) { return stream_.GetChannelPeakValue(channel_, &level); }

void CWindowsWasapiInputContext::Schedule(const std::shared_ptr<CAudioServer::CTask>& task) {
  bool failed = false;
  {
    // The thread's failure path sets failed_ and takes pendingTask under this same lock, so a task
    // is either collected there or refused here, not stranded between the two.
    std::lock_guard lock(mutex);
    failed = failed_;
    if (!failed) pendingTask = task;
  }
  if (failed) server.ReportTaskFailed(task);
  else scheduleEvent_.Set();
}

void CWindowsWasapiInputContext::InputThreadProcedure(void* context, HANDLE* startedEvent, HANDLE* stopEvent) {
  static_cast<CWindowsWasapiInputContext*>(context)->Capture(*startedEvent, *stopEvent);
}

void CWindowsWasapiInputContext::Capture(HANDLE startedEvent, HANDLE stopEvent) {
  std::shared_ptr<CAudioServer::CRecordingTask> current;
  try {
    const CComPtr<IAudioClient> client = stream_.GetAudioClient();
    const CComPtr<IAudioCaptureClient> capture = stream_.GetCaptureClient();
    const uint64_t rate = format->sampleRate;
    const size_t frameSize = format->bitsPerSample / 8 * format->channelCount;
    // Multiplying before dividing keeps fractions of a second: 500000 microseconds at 48000 Hz
    // give 24000 frames.
    CHistory history(historyMicroseconds * rate / 1000000, frameSize);
    ThrowIfFailed(client->Start());
    SetEvent(startedEvent);
    bool firstPacket = true;
    uint64_t endTime = 0;
    uint8_t* write = nullptr;
    uint64_t remaining = 0;
    ULONGLONG lastData = 0;  // tick count of the last packet, or of taking the current recording
    // Needs a current recording and lets go of it at the end. Only a finished one has its length
    // set, to the full capacity.
    auto complete = [&](int32_t status) {
      if (status == kTaskStatusFinished) current->buffer->SetLength(current->buffer->GetCapacity());
      current->status = status;
      server.OnTaskCompleted(current);
      current.reset();
    };
    for (;;) {
      std::vector<HANDLE> handles{stream_.GetStreamEvent(), stopEvent};
      // Until a packet has given the end time, a recording waits.
      if (!firstPacket) handles.push_back(scheduleEvent_.Get());
      // A stream lost without its event being signalled is found by looking at it now and then.
      const HANDLE signalled = WaitForAnyObject(handles, kStreamCheckMs);
      if (signalled == scheduleEvent_.Get()) {
        std::shared_ptr<CAudioServer::CTask> task;
        {
          std::lock_guard lock(mutex);
          task = std::move(pendingTask);
        }
        // When a second Schedule replaces the task after this thread woke but before it took the
        // lock, the second signal finds nothing left.
        if (!task) {
          if (g_Logger.level >= LogLevel::Debug) g_Logger.Print("Empty recording task received");
          continue;
        }
        auto recording = std::dynamic_pointer_cast<CAudioServer::CRecordingTask>(task);
        uint8_t* data = nullptr;
        try {
          data = RecordingData(recording.get(), frameSize);
        } catch (const CException& e) {
          // A buffer in another format (an input reopened meanwhile) fails its own task, not the context.
          KESTRUNE_LOG_CAUGHT(e);
          server.ReportTaskFailed(task);
          continue;
        }
        // Reached only with an accepted buffer, so a refused task leaves the recording under way
        // untouched; an accepted one replaces it unreported.
        current = std::move(recording);
        write = data;
        remaining = current->buffer->GetCapacity();
        lastData = GetTickCount64();
        if (current->startPosition < endTime) {
          // A start 10 ms before endTime at 48000 Hz gives 480 frames. With a capacity of 1000,
          // those come from the ring and the other 520 from later packets.
          const uint64_t back = TicksToFramesRounded(endTime - current->startPosition, rate);
          if (back > history.Fill()) {
            complete(kTaskStatusTooOld);
            continue;
          }
          const uint64_t n = std::min(back, remaining);
          history.CopyNewest(back, n, write);
          write += n * frameSize;
          remaining -= n;
          if (remaining == 0) complete(kTaskStatusFinished);
        }
        continue;
      }
      // Null stands for the timeout, which looks for packets just as the stream event does; the
      // stop event leaves the loop.
      if (signalled != stream_.GetStreamEvent() && signalled != nullptr) break;
      UINT32 next = 0;
      ThrowIfFailed(capture->GetNextPacketSize(&next));
      while (next != 0) {
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        UINT64 devicePosition = 0, time = 0;
        ThrowIfFailed(capture->GetBuffer(&data, &frames, &flags, &devicePosition, &time));
        // Frames before and after a gap must not be joined, so the recording ends and the history
        // starts over. Releasing 0 frames leaves the packet unread: the next GetBuffer returns it
        // again, and firstPacket lets it through despite its flag.
        if (!firstPacket && (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY)) {
          if (current) complete(kTaskStatusDiscontinuity);
          ThrowIfFailed(capture->ReleaseBuffer(0));
          firstPacket = true;
          history.Clear();
          endTime = 0;
          continue;
        }
        firstPacket = false;
        const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
        history.Append(silent ? nullptr : data, frames);
        // A cancelled recording is dropped without a report; the packet still goes into the
        // history.
        if (current && current->cancelled) current.reset();
        const uint64_t packetEnd = time + FramesToTicks(frames, rate);
        if (current && packetEnd >= current->startPosition) {
          // The nearest frame, as from the history: truncating put a start a tick short of a frame a whole frame early.
          const uint64_t offset =
              current->startPosition <= time ? 0 : TicksToFramesRounded(current->startPosition - time, rate);
          // A start 5 ms into a 10 ms packet at 48000 Hz skips 240 of 480 frames. A start on the
          // packet's end gives offset 480 and copies nothing.
          if (offset < frames) {
            const uint64_t n = std::min<uint64_t>(remaining, frames - offset);
            if (silent) std::memset(write, 0, n * frameSize);
            else std::memcpy(write, data + offset * frameSize, n * frameSize);
            write += n * frameSize;
            remaining -= n;
          }
        }
        // The packet's memory is valid only until this call, so both copies come before it.
        ThrowIfFailed(capture->ReleaseBuffer(frames));
        endTime = packetEnd;
        lastData = GetTickCount64();
        if (current && remaining == 0) complete(kTaskStatusFinished);
        ThrowIfFailed(capture->GetNextPacketSize(&next));
      }
      // Any packet refreshes lastData, even one before the recording's start, so waiting for a
      // future start is no stall. Only the recording fails; capturing goes on.
      if (current && GetTickCount64() - lastData > kStallMs) {
        if (g_Logger.level >= LogLevel::Error)
          g_Logger.Print("The input stream has delivered nothing for %u s: recording failed", static_cast<unsigned>(kStallMs / 1000));
        server.ReportTaskFailed(current);
        current.reset();
      }
    }
    return;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  // Nothing will be recorded any more: the owners of the current and the pending recording hear of it.
  std::shared_ptr<CAudioServer::CTask> pending;
  {
    std::lock_guard lock(mutex);
    failed_ = true;
    pending = std::move(pendingTask);
  }
  server.ReportTaskFailed(current);
  server.ReportTaskFailed(pending);
}

}  // namespace Kestrune::Audio
