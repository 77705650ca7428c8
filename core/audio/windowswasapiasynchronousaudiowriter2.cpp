/*
 * Feeds a WASAPI endpoint from a queue of submitted buffers on a thread of its own. Submit queues
 * a buffer and sets the wake event; Play waits for that event, the stream's event or the stop
 * event, then moves queued buffers through a private list into the endpoint. The count of frames
 * written, silence included, is the common time base for timestamps, latency and the played
 * position. A failure on the thread is logged and ends playback through ThreadEnded.
 */
#include "core/audio/windowswasapiasynchronousaudiowriter2.h"

#include <algorithm>
#include <cstring>
#include <list>

#include "core/audio/comerror.h"
#include "core/audio/timestamp.h"
#include "core/audio/windowswasapihelpers.h"
#include "core/shared/logger.h"
#include "platform/coreaudio/avrt.h"
#include "platform/win32/event.h"
#include "platform/win32/thread.h"

namespace Kestrune::Audio {

using namespace Platform;

// Members are built in declaration order: the clock comes from the stream's audio client, so the
// stream must precede it, and the thread comes last because it uses all the others. The position
// listener is kept as a plain pointer and may be null.
CWindowsWasapiAsynchronousAudioWriter2::CWindowsWasapiAsynchronousAudioWriter2(
    IMMDevice* device, const CAudioStreamFormat& format, uint64_t bufferFrames, uint64_t bufferCount,
    IAudioDeviceSessionEventListener* sessionListener, CChannelMapping channelMapping,
    IAudioStreamPositionListener* positionListener)
    : CAsynchronousAudioWriter(format, bufferFrames, bufferCount, sessionListener, std::move(channelMapping)),
      positionListener(positionListener),
      stream(device, format, sessionListener),
      clock(GetAudioClock(stream.GetAudioClient())),
      thread(this, &OutputThreadProcedure, "CWindowsWasapiAsynchronousAudioWriter2::OutputThreadProcedure",
             THREAD_PRIORITY_TIME_CRITICAL) {}

CWindowsWasapiAsynchronousAudioWriter2::~CWindowsWasapiAsynchronousAudioWriter2() = default;

void CWindowsWasapiAsynchronousAudioWriter2::Submit(std::unique_ptr<IAudioSampleBuffer>&& buffer) {
  // Queue first, signal second: a thread woken by the event then finds the buffer already there.
  CAsynchronousAudioWriter::Submit(std::move(buffer));
  wakeEvent.Set();
}

void CWindowsWasapiAsynchronousAudioWriter2::Start() { thread.Start(); }

void CWindowsWasapiAsynchronousAudioWriter2::OutputThreadProcedure(void* writer, HANDLE* startedEvent, HANDLE* stopEvent) {
  static_cast<CWindowsWasapiAsynchronousAudioWriter2*>(writer)->Play(*startedEvent, *stopEvent);
}

void CWindowsWasapiAsynchronousAudioWriter2::Play(HANDLE startedEvent, HANDLE stopEvent) {
  DWORD taskIndex = 0;
  // A null result is tolerated: playback goes on without the multimedia task, and the revert at
  // the end is skipped.
  const HANDLE task = AvSetMmThreadCharacteristicsW(L"Audio", &taskIndex);
  using Buffer = std::unique_ptr<CTimestampedInterleavedAudioSampleBufferBase>;
  std::list<Buffer> pending;
  Buffer current;
  bool failed = false;
  try {
    IAudioClient* client = stream.GetAudioClient();
    IAudioRenderClient* render = stream.GetRenderClient();
    UINT32 endpointFrames = 0;
    ThrowIfFailed(client->GetBufferSize(&endpointFrames));
    UINT64 clockFrequency = 0;
    ThrowIfFailed(clock->GetFrequency(&clockFrequency));
    const uint64_t rate = format.sampleRate;
    const uint64_t frameSize = format.bitsPerSample / 8 * format.channelCount;
    uint64_t framesWritten = 0;
    uint64_t remaining = 0;
    const BYTE* readPosition = nullptr;
    bool clockStarted = false;
    uint64_t lastMeasureFrames = 0;
    uint32_t lastReported = 0;
    UINT64 devicePosition = 0, devicePositionTime = 0;
    uint64_t latency = 0;
    // Reads the device clock and, once it has moved, the latency: frames written less frames heard.
    const auto measure = [&] {
      // Until the position leaves zero there is nothing to measure against, so the caller tries
      // again at the next wake-up. Example: 12000 frames written at 48000 Hz are 0.25 s; with the
      // device at 0.125 s, the latency is 0.125 s, or 6000 frames.
      ThrowIfFailed(clock->GetPosition(&devicePosition, &devicePositionTime));
      if (devicePosition == 0) return false;
      lastMeasureFrames = framesWritten;
      const STimestamp ahead = STimestamp(framesWritten, rate) - STimestamp(devicePosition, clockFrequency);
      latency = static_cast<uint64_t>(static_cast<double>(ahead.ticks) / static_cast<double>(ahead.ticksPerSecond) *
                                      static_cast<double>(rate));
      latencyFrames = static_cast<uint32_t>(latency);
      return true;
    };
    // The counter time at which frame `framesWritten` will be heard.
    const auto heardAt = [&] {
      return STimestamp::ToHundredNanoseconds(STimestamp(devicePosition, clockFrequency), devicePositionTime,
                                              STimestamp(framesWritten, rate));
    };

    // Signalled only after the setup calls have succeeded, so a failure in them ends the thread
    // before it counts as started. A failure of the client's Start comes later and is reported
    // through ThreadEnded.
    SetEvent(startedEvent);
    const std::vector<HANDLE> waitSet{stopEvent, wakeEvent.Get(), stream.GetStreamEvent()};
    ThrowIfFailed(client->Start());
    for (;;) {
      const HANDLE signalled = WaitForAnyObject(waitSet, INFINITE);
      UINT32 queued = 0;
      if (signalled == wakeEvent.Get()) {
        if (flushRequested) Flush();
        for (Buffer b; filledBuffers.try_dequeue(b);) pending.push_back(std::move(b));
        ThrowIfFailed(client->GetCurrentPadding(&queued));
      } else if (signalled == stream.GetStreamEvent()) {
        ThrowIfFailed(client->GetCurrentPadding(&queued));
      } else {
        break;
      }
      // Without a position listener this is the only measurement, so the latency keeps its first
      // value.
      if (!clockStarted) clockStarted = measure();
      // Taken once per wake-up, so all timeline entries of this pass share one time, while each
      // buffer's timestamp is computed afresh as framesWritten grows.
      const uint64_t now = heardAt();
      while (queued < endpointFrames) {
        if (!current) {
          // Wake-ups by the stream event have not drained the queue, so it is checked here before
          // giving up.
          if (pending.empty())
            for (Buffer b; filledBuffers.try_dequeue(b);) pending.push_back(std::move(b));
          if (pending.empty()) break;
          current = std::move(pending.front());
          pending.pop_front();
          current->timestamp = heardAt();
          current->streamPosition = framesWritten;
          const uint64_t bufferFrameSize = current->GetChannelCount() * current->GetBitsPerSample() / 8;
          // The copy below counts bytes with the stream's frame size; a buffer with another frame
          // size would be read at wrong offsets or past its end.
          if (bufferFrameSize != frameSize)
            throw CException(FormatString("Frame size from audio format (%zu) does not match frame size from buffer (%zu)",
                                          static_cast<size_t>(frameSize), static_cast<size_t>(bufferFrameSize)),
                             UnexpectedError);
          remaining = current->GetLength();
          readPosition = static_cast<const BYTE*>(current->GetData());
        }
        // With 1056 endpoint frames, 576 queued and 1000 remaining, n is 480; the other 520 stay
        // in current for the next wake-up.
        const auto n = static_cast<UINT32>(std::min<uint64_t>(endpointFrames - queued, remaining));
        BYTE* data = nullptr;
        ThrowIfFailed(render->GetBuffer(n, &data));
        std::memcpy(data, readPosition, n * frameSize);
        ThrowIfFailed(render->ReleaseBuffer(n, 0));
        queued += n;
        remaining -= n;
        readPosition += n * frameSize;
        if (IsTimelineEnabled()) timeline.AddTimelineEntry(now, framesWritten, n, static_cast<uint32_t>(rate), false);
        framesWritten += n;
        // A partly copied buffer is kept, with remaining and readPosition marking where to resume.
        if (remaining == 0) Recycle(std::move(current));
      }
      // Nothing is left to play, so silence bridges the gap. The flag spares writing any samples,
      // and counting these frames keeps later stream positions and timestamps in line with the
      // device clock.
      if (queued == 0) {
        const auto n = static_cast<UINT32>(std::min<uint64_t>(bufferFrames, endpointFrames));
        BYTE* data = nullptr;
        ThrowIfFailed(render->GetBuffer(n, &data));
        ThrowIfFailed(render->ReleaseBuffer(n, AUDCLNT_BUFFERFLAGS_SILENT));
        if (IsTimelineEnabled()) timeline.AddTimelineEntry(now, framesWritten, n, static_cast<uint32_t>(rate), true);
        framesWritten += n;
      }
      if (positionListener && clockStarted) {
        // Measures again once more than one second of frames has been written since the last
        // measurement.
        if (framesWritten > lastMeasureFrames + rate) measure();
        // Clamped at zero because the subtraction is unsigned. With 48000 written and a latency of
        // 6000, the position is 42000; it is reported only when it has grown.
        const uint64_t played = framesWritten < latency ? 0 : framesWritten - latency;
        if (played > lastReported) {
          lastReported = static_cast<uint32_t>(played);
          positionListener->SetStreamPosition(lastReported);
        }
      }
    }
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    failed = true;
  }
  // Reached after a stop and after a failure alike. Buffers still held are destroyed here instead
  // of going through Recycle.
  current.reset();
  pending.clear();
  if (task) AvRevertMmThreadCharacteristics(task);
  if (failed) ThreadEnded();
}

}  // namespace Kestrune::Audio
