/*
 * Plays submitted buffers through a WASAPI endpoint on a time-critical thread. Submit checks a
 * buffer on the caller's thread, passes it to the base class and sets wakeEvent; Play moves it
 * from filledBuffers to its own pending list, copies its frames out and hands the used buffer to
 * Recycle. The first buffer taken starts the client, and from then on the stream's event paces the
 * copying. The stop event ends the loop quietly, while a caught exception is logged and followed
 * by ThreadEnded.
 */
#include "core/audio/asynchronouswasapiwriter.h"

#include <algorithm>
#include <cstring>
#include <list>

#include "core/audio/comerror.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "platform/win32/event.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Kestrune::Audio {

using namespace Platform;

// Members are built in declaration order, wakeEvent and stream before thread, and destroyed in
// reverse, so the thread object goes first while the members Play uses still exist. Keep thread
// last in the class.
CAsynchronousWasapiWriter::CAsynchronousWasapiWriter(IMMDevice* device, const CAudioStreamFormat& format,
                                                     uint64_t bufferFrames, uint64_t bufferCount,
                                                     IAudioDeviceSessionEventListener* sessionListener)
    : CAsynchronousAudioWriter(format, bufferFrames, bufferCount, sessionListener, CChannelMapping()),
      stream(device, format, sessionListener),
      thread(this, &OutputThreadProcedure, "CAsynchronousWasapiWriter::OutputThreadProcedure", THREAD_PRIORITY_TIME_CRITICAL) {}

CAsynchronousWasapiWriter::~CAsynchronousWasapiWriter() = default;

void CAsynchronousWasapiWriter::Submit(std::unique_ptr<IAudioSampleBuffer>&& buffer) {
  if (buffer->GetSampleLayout() != kSampleLayoutInterleaved || !dynamic_cast<CInterleavedAudioSampleBufferBase*>(buffer.get()))
    throw CException("Unsupported audio sample buffer type", UnexpectedError);
  // The thread copies whole frames of the format into the endpoint: larger ones would run past its buffer.
  const uint64_t formatFrameSize = format.bitsPerSample / 8 * format.channelCount;
  // For example, 24-bit stereo gives 24 / 8 * 2 = 6 bytes per frame; a 16-bit stereo buffer gives
  // 4 and is refused.
  const uint64_t bufferFrameSize = buffer->GetBitsPerSample() / 8 * buffer->GetChannelCount();
  if (bufferFrameSize != formatFrameSize)
    throw CException(FormatString("Frame size from audio format (%zu) does not match frame size from buffer (%zu)",
                                  static_cast<size_t>(formatFrameSize), static_cast<size_t>(bufferFrameSize)),
                     UnexpectedError);
  CAsynchronousAudioWriter::Submit(std::move(buffer));
  // Set after the hand-over, so that the woken thread finds the buffer in the queue.
  wakeEvent.Set();
}

void CAsynchronousWasapiWriter::Start() { thread.Start(); }

// The cast must name the same class as the `this` given to thread in the constructor, since a void
// pointer keeps no type to adjust by.
void CAsynchronousWasapiWriter::OutputThreadProcedure(void* writer, HANDLE* startedEvent, HANDLE* stopEvent) {
  static_cast<CAsynchronousWasapiWriter*>(writer)->Play(*startedEvent, *stopEvent);
}

void CAsynchronousWasapiWriter::Play(HANDLE startedEvent, HANDLE stopEvent) {
  using Buffer = std::unique_ptr<CInterleavedAudioSampleBufferBase>;
  std::list<Buffer> pending;
  Buffer current;
  bool failed = false;
  try {
    // The thread's own use counts.
    const CComPtr<IAudioClient> client = stream.GetAudioClient();
    const CComPtr<IAudioRenderClient> render = stream.GetRenderClient();
    UINT32 endpointFrames = 0;
    ThrowIfFailed(client->GetBufferSize(&endpointFrames));
    SetEvent(startedEvent);
    const uint32_t rate = static_cast<uint32_t>(format.sampleRate);
    uint64_t bytesPerFrame = 0;
    uint64_t framesLeft = 0;
    const BYTE* readPosition = nullptr;
    UINT32 queued = 0;
    bool started = false;
    for (;;) {
      std::vector<HANDLE> waitSet{wakeEvent.Get(), stopEvent};
      // The stream's event joins the wait once the client has been started; before that, a
      // submission or a stop is what wakes the thread.
      if (started) waitSet.push_back(stream.GetStreamEvent());
      const HANDLE signalled = WaitForAnyObject(waitSet, INFINITE);
      if (signalled == wakeEvent.Get()) {
        if (flushRequested) Flush();
        Buffer taken;
        if (filledBuffers.try_dequeue(taken)) {
          pending.push_back(std::move(taken));
          if (!started) {
            client->Start();
            started = true;
            // A client that did not start never signals: the stop event must still end the thread.
            if (WaitForAnyObject({stream.GetStreamEvent(), stopEvent}, INFINITE) != stream.GetStreamEvent()) break;
            ThrowIfFailed(client->GetCurrentPadding(&queued));
          }
        }
      } else if (signalled == stream.GetStreamEvent()) {
        ThrowIfFailed(client->GetCurrentPadding(&queued));
      } else {
        break;
      }
      // The fill loop below ends with queued equal to endpointFrames, so a later wake just adds to
      // pending. Writing resumes when the stream's event has refreshed queued from the padding.
      if (!started) continue;
      while (queued < endpointFrames) {
        // With 480 endpoint frames and 160 queued, 320 are free. If current has 200 left, this
        // pass copies 200 and queued becomes 360; the next pass fills the last 120 from the next
        // pending buffer, or with silence.
        const UINT32 free = endpointFrames - queued;
        BYTE* data = nullptr;
        if (!current && pending.empty()) {
          ThrowIfFailed(render->GetBuffer(free, &data));
          ThrowIfFailed(render->ReleaseBuffer(free, AUDCLNT_BUFFERFLAGS_SILENT));
          queued += free;
          if (IsTimelineEnabled()) timeline.AddTimelineEntry(0, 0, free, rate, true);
          continue;
        }
        if (!current) {
          current = std::move(pending.front());
          pending.pop_front();
          bytesPerFrame = current->GetChannelCount() * current->GetBitsPerSample() / 8;
          framesLeft = current->GetLength();
          readPosition = static_cast<const BYTE*>(current->GetData());
        }
        const auto n = static_cast<UINT32>(std::min<uint64_t>(free, framesLeft));
        ThrowIfFailed(render->GetBuffer(n, &data));
        std::memcpy(data, readPosition, n * bytesPerFrame);
        ThrowIfFailed(render->ReleaseBuffer(n, 0));
        queued += n;
        framesLeft -= n;
        readPosition += n * bytesPerFrame;
        if (IsTimelineEnabled()) timeline.AddTimelineEntry(0, 0, n, rate, false);
        // The next pass tests current to decide whether to fetch another buffer, so the move must
        // leave it empty.
        if (framesLeft == 0) Recycle(std::move(current));
      }
    }
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    failed = true;
  }
  // Unplayed buffers are destroyed rather than recycled, and before ThreadEnded runs.
  current.reset();
  pending.clear();
  if (failed) ThreadEnded();
}

}  // namespace Kestrune::Audio
